// Speed of the booted machine: runs "orba-run --warp" with the shared ROM
// images (sound off; true drive emulation is off by default) and reports the speed multiple over real
// time that the harness measured (emulated seconds / host seconds).
#include <benchmark/benchmark.h>

#include "bench_harness.h"

namespace {

void BM_BootWarpSpeed(benchmark::State &state)
{
    double speed = 0.0;
    for (auto _ : state) {
        speed = bench_harness_speed((int)state.range(0), {"+sound"});
        if (speed < 0) {
            state.SkipWithError("orba-run failed (ROMs or harness missing?)");
            return;
        }
    }
    state.counters["speed_x_realtime"] = speed;
}

// 3000 frames: one minute of emulated PAL time, boot included.
BENCHMARK(BM_BootWarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
