// Warp speed of the booted machine with a hardware-level 1571 on unit 8
// (no idle trap: its DOS runs on the drive CPU all the time): idle at the
// READY prompt, and while the Kernal loads a 100-block program through the
// drive's DOS, from a D64 in the power-on 1541 mode and from a D71 after
// "U0>M1" (double-sided). Reports the speed multiple over real time that
// orba-run measured.
#include <string>
#include <vector>

#include "bench_loop_disk.h"
#include "bench_speed.h"

namespace {

void bench_1571(benchmark::State &state, const std::string &typed, int type)
{
    DiskTempDir dir;
    std::vector<std::string> options = {"+sound", "-drive8type", "1571", "-truedrive"};
    if (type != 0) {
        std::string image = bench_make_loop_disk(dir, type == DISK_IMAGE_TYPE_D71 ? "bench.d71" : "bench.d64", type, 35, "71");
        if (image.empty()) {
            state.SkipWithError("could not make the disk image");
            return;
        }
        options.push_back("-8");
        options.push_back(image);
    }
    std::vector<std::string> harness_options;
    if (!typed.empty())
        harness_options = {"--type", typed};
    bench_report_speed(state, (int)state.range(0), harness_options, options);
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
