// The measurement of the whole-machine benchmarks: each iteration one warp
// run of orba-run, whose speed multiple over real time is reported as the
// counter "speed_x_realtime"; a failed run skips the benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_harness.h"

// harness_options go to orba-run itself (such as --type TEXT), options to
// the emulator.
inline void bench_report_speed(benchmark::State &state, int frames, const std::vector<std::string> &harness_options,
                               const std::vector<std::string> &options)
{
    double speed = 0.0;
    for (auto _ : state) {
        speed = bench_harness_speed_with(harness_options, frames, options);
        if (speed < 0) {
            state.SkipWithError("orba-run failed (ROMs or harness missing?)");
            return;
        }
    }
    state.counters["speed_x_realtime"] = speed;
}
