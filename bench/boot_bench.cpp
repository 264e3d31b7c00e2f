// Speed of the booted machine: runs "orba-run --warp" with the shared ROM
// images (sound off; true drive emulation is off by default) and reports the
// speed multiple over real time that the harness measured (emulated seconds /
// host seconds).
//
// BM_BootWarpSpeed is the idle machine at READY. BM_DiskProgramWarpSpeed
// stands for a disk program that loads and then idles: it writes its own D64
// holding a BASIC line that starts a short machine-code loop (screen and
// colour RAM stores, a raster register read, a SID store, a branch back),
// autostarts it and runs the same number of frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench_speed.h"

namespace {

void BM_BootWarpSpeed(benchmark::State &state)
{
    bench_report_speed(state, (int)state.range(0), {}, {"+sound"});
}

// 3000 frames: one minute of emulated PAL time, boot included.
BENCHMARK(BM_BootWarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DiskProgramWarpSpeed(benchmark::State &state)
{
    char name[] = "/tmp/orba-bench-XXXXXX.d64";
    int fd = mkstemps(name, 4);
    if (fd >= 0)
        close(fd);
    const std::string image = name;
    if (fd < 0 || !bench_write_disk_program(image)) {
        if (fd >= 0)
            std::remove(name);
        state.SkipWithError("cannot write the disk image");
        return;
    }
    bench_report_speed(state, (int)state.range(0), {}, {"+sound", "-autostart", image});
    std::remove(image.c_str());
}
BENCHMARK(BM_DiskProgramWarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// "boot_bench --write-disk-program FILE" only writes the image (for
// bench/compare-builds, which runs the harness of two builds on it).
int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-disk-program") == 0)
        return bench_write_disk_program(argv[2]) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
