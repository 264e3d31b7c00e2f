// Start-up of the run harness: the wall time from exec to the end of the
// first frame and the process's exit (sound off, the shared ROM images). The
// dynamic loader's share shows here: the harness links no window toolkit and
// maps the sound library only when a stream opens.
#include <benchmark/benchmark.h>

#include "bench_harness.h"

namespace {

void BM_HarnessFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        if (bench_harness_run(1, {"+sound"}, nullptr) < 0) {
            state.SkipWithError("orba-run failed (ROMs or harness missing?)");
            return;
        }
    }
}

BENCHMARK(BM_HarnessFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
