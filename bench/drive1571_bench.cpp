// Warp speed of the booted machine with a hardware-level 1571 on unit 8
// (no idle trap: its DOS runs on the drive CPU all the time): idle at the
// READY prompt, and while the Kernal loads a 100-block program through the
// drive's DOS, from a D64 in the power-on 1541 mode and from a D71 after
// "U0>M1" (double-sided). Reports the speed multiple over real time that
// orba-run measured.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_harness.h"
#include "tests/media/disk_fixture.h"

namespace {

// An image holding "LOOP" (10 GOTO 10), padded to 100 blocks.
std::string bench_make_image(DiskTempDir &dir, int type, const char *name)
{
    std::string path = dir.file(name);
    disk_make_formatted(path, type, 35, "BENCH", "71");
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    if (drive == nullptr)
        return "";
    std::vector<unsigned char> program = {0x01, 0x08, 0x08, 0x08, 0x0a, 0x00, 0x89, '1', '0', 0x00, 0x00, 0x00};
    program.resize(100 * 254, 0xea);
    int rc = disk_save(drive, "LOOP", program);
    vdrive_close_image_temporary(drive);
    return rc == 0 ? path : "";
}

void bench_1571(benchmark::State &state, const std::string &typed, int type)
{
    DiskTempDir dir;
    std::vector<std::string> options = {"+sound", "-drive8type", "1571", "-truedrive"};
    if (type != 0) {
        std::string image = bench_make_image(dir, type, type == DISK_IMAGE_TYPE_D71 ? "bench.d71" : "bench.d64");
        if (image.empty()) {
            state.SkipWithError("could not make the disk image");
            return;
        }
        options.push_back("-8");
        options.push_back(image);
    }
    double speed = 0.0;
    for (auto _ : state) {
        speed = typed.empty() ? bench_harness_speed((int)state.range(0), options)
                              : bench_harness_speed_with({"--type", typed}, (int)state.range(0), options);
        if (speed < 0) {
            state.SkipWithError("orba-run failed (ROMs or harness missing?)");
            return;
        }
    }
    state.counters["speed_x_realtime"] = speed;
}

void BM_1571IdleWarpSpeed(benchmark::State &state)
{
    bench_1571(state, "", 0);
}

void BM_1571LoadingD64WarpSpeed(benchmark::State &state)
{
    bench_1571(state, "LOAD\"LOOP\",8\n", DISK_IMAGE_TYPE_D64);
}

void BM_1571LoadingD71WarpSpeed(benchmark::State &state)
{
    bench_1571(state, "OPEN15,8,15,\"U0>M1\":CLOSE15\nLOAD\"LOOP\",8\n", DISK_IMAGE_TYPE_D71);
}

// 3000 frames: one minute of emulated PAL time, boot included.
BENCHMARK(BM_1571IdleWarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
// 3000 frames: the boot and then the load of 25 KB, which the 1541-mode
// serial protocol spreads over the whole run.
BENCHMARK(BM_1571LoadingD64WarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_1571LoadingD71WarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
