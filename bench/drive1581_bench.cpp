// Warp speed of the booted machine with a hardware-level 1581 on unit 8
// (which has no idle trap: its DOS runs on the drive CPU all the time):
// idle at the READY prompt, and while the Kernal loads a 100-block program
// from a D81 through the drive's DOS (typed LOAD; it takes most of the run).
// Reports the speed multiple over real time that orba-run measured.
#include <string>
#include <vector>

#include "bench_loop_disk.h"
#include "bench_speed.h"

namespace {

void bench_1581(benchmark::State &state, const std::string &typed, const std::vector<std::string> &extra)
{
    std::vector<std::string> options = {"+sound", "-drive8type", "1581", "-truedrive"};
    options.insert(options.end(), extra.begin(), extra.end());
    std::vector<std::string> harness_options;
    if (!typed.empty())
        harness_options = {"--type", typed};
    bench_report_speed(state, (int)state.range(0), harness_options, options);
}

void BM_1581IdleWarpSpeed(benchmark::State &state)
{
    bench_1581(state, "", {});
}

void BM_1581LoadingWarpSpeed(benchmark::State &state)
{
    DiskTempDir dir;
    std::string image = bench_make_loop_disk(dir, "bench.d81", DISK_IMAGE_TYPE_D81, 80, "81");
    if (image.empty()) {
        state.SkipWithError("could not make the D81 image");
        return;
    }
    bench_1581(state, "LOAD\"LOOP\",8\n", {"-8", image});
}

// 3000 frames: one minute of emulated PAL time, boot included.
BENCHMARK(BM_1581IdleWarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
// 2500 frames: the boot and then the load of 25 KB, which the Kernal's
// serial protocol spreads over the rest of the run.
BENCHMARK(BM_1581LoadingWarpSpeed)->Arg(2500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
