// Speed of the booted machine with a 1541 under true drive emulation (idle
// method 2), idle at READY and while loading a 100-block file, each beside
// the same run on the virtual drive. "orba-run --warp" reports the speed
// multiple over real time; the disk is a D64 made here.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/media/disk_fixture.h"
#include "bench_speed.h"

namespace {

// A disk with one program of `blocks` full blocks.
struct BenchDisk {
    DiskTempDir dir;
    std::string path;

    explicit BenchDisk(int blocks)
    {
        path = dir.file("bench.d64");
        disk_make_formatted(path, DISK_IMAGE_TYPE_D64, 35, "BENCH", "BE");
        Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
        if (drive == nullptr)
            return;
        std::vector<unsigned char> data((size_t)blocks * 254, 0);
        data[0] = 0x00;
        data[1] = 0x10;  // load address $1000
        for (size_t i = 2; i < data.size(); i++)
            data[i] = (unsigned char)(i * 7);
        disk_save(drive, "BIG", data);
        vdrive_close_image_temporary(drive);
    }
};

void bench_run(benchmark::State &state, const std::vector<std::string> &harness_options, bool true_drive)
{
    BenchDisk disk(100);
    std::vector<std::string> options = {"+sound", "-drive8idle", "2", "-8", disk.path};
    if (true_drive)
        options.insert(options.begin(), "-truedrive");
    bench_report_speed(state, (int)state.range(0), harness_options, options);
}

void BM_TrueDriveIdle(benchmark::State &state)
{
    bench_run(state, {}, true);
}

void BM_VirtualDriveIdle(benchmark::State &state)
{
    bench_run(state, {}, false);
}

// The 1541's own serial routines move about 400 bytes a second: 3000
// frames (one emulated minute) are almost all spent inside the LOAD.
void BM_TrueDriveLoad100Blocks(benchmark::State &state)
{
    bench_run(state, {"--type", "LOAD\"BIG\",8,1\n"}, true);
}

void BM_VirtualDriveLoad100Blocks(benchmark::State &state)
{
    bench_run(state, {"--type", "LOAD\"BIG\",8,1\n"}, false);
}

BENCHMARK(BM_TrueDriveIdle)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VirtualDriveIdle)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TrueDriveLoad100Blocks)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VirtualDriveLoad100Blocks)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
