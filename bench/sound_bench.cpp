// Cost of sound on the booted machine: runs "orba-run --warp" (the shared
// ROM images, BASIC idling at its prompt) with sound off, with the fast SID
// engine and with the cycle-exact engine's three sampling methods, all
// writing to the "dummy" device, and reports each speed multiple over real
// time and the fast engine's cost relative to sound off. A second group
// measures the engines alone: emulated SID seconds per host second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "core/resources.h"
#include "sound/fastsid.h"
#include "sound/mirel/sid.h"
#include "sound/sid.h"

namespace {

const std::vector<std::string> sound_off = {"+sound"};
const std::vector<std::string> sound_fast = {"-sound", "-sounddev", "dummy", "+mirel"};

// Best of three runs: the host's load only ever slows a run down.
double sound_bench_best(int frames, const std::vector<std::string> &options)
{
    double best = -1;
    for (int i = 0; i < 3; i++)
        best = std::max(best, bench_harness_speed(frames, options));
    return best;
}

void BM_BootedMachineSound(benchmark::State &state)
{
    std::vector<std::string> opts;
    switch (state.range(0)) {
    case 0: opts = sound_off; break;
    case 1: opts = sound_fast; break;
    default:
        opts = {"-sound", "-sounddev", "dummy", "-mirel", "-mirelsamp", std::to_string(state.range(0) - 2)};
        break;
    }
    // Five minutes of emulated PAL time (one for the slow resampling run).
    const int frames = state.range(0) == 4 ? 3000 : 15000;
    double speed = 0, base = 0;
    for (auto _ : state) {
        speed = sound_bench_best(frames, opts);
        if (state.range(0) == 1)
            base = sound_bench_best(frames, sound_off);
    }
    if (speed < 0) {
        state.SkipWithError("orba-run failed (ROMs or harness missing?)");
        return;
    }
    state.counters["speed_x_realtime"] = speed;
    if (base > 0)
        state.counters["fast_engine_cost_percent"] = (base / speed - 1.0) * 100.0;
}

// 0 sound off, 1 fast engine, 2..4 cycle-exact fast/interpolating/resampling.
BENCHMARK(BM_BootedMachineSound)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

// The cycle-exact chip alone, one second of PAL cycles per iteration.
void BM_MirelChip(benchmark::State &state)
{
    MirelSid sid;
    sid.set_sampling_parameters(985248, (int)state.range(0), 44100);
    const uint8_t regs[][2] = {{0x18, 0x1f}, {0x17, 0xf1}, {0x16, 0x40}, {0x01, 0x1d}, {0x06, 0xf0},
                               {0x04, 0x21}, {0x08, 0x10}, {0x0d, 0xf0}, {0x0b, 0x41}, {0x0a, 0x08}};
    for (auto &r : regs)
        sid.write(r[0], r[1]);
    static int16_t buf[50000];
    for (auto _ : state) {
        int cycles = 985248;
        benchmark::DoNotOptimize(sid.clock(&cycles, buf, 50000, 1));
    }
    state.counters["sid_seconds_per_second"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MirelChip)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The fast engine alone at 22050 Hz, one second of samples per iteration:
// idle voices (0) and three sounding voices with the filter (1).
void BM_FastSid(benchmark::State &state)
{
    static bool registered = false;
    if (!registered) {
        resources_init("C64");
        sid_resources_init();
        resources_set_defaults();
        registered = true;
    }
    BYTE regs[32] = {0};
    SidChip *chip = fastsid_open(regs);
    fastsid_init(chip, 22050, 985248);
    if (state.range(0)) {
        const BYTE r[][2] = {{0x18, 0x1f}, {0x17, 0xf1}, {0x16, 0x40}, {0x01, 0x1d}, {0x06, 0xf0}, {0x04, 0x21},
                             {0x08, 0x10}, {0x0d, 0xf0}, {0x0b, 0x41}, {0x0a, 0x08}, {0x0f, 0x30},
                             {0x14, 0xf0}, {0x12, 0x11}};
        for (auto &x : r)
            fastsid_store(chip, x[0], x[1]);
    } else {
        fastsid_store(chip, 0x18, 0x0f);
    }
    static int16_t buf[22050];
    for (auto _ : state) {
        int cycles = 0;
        benchmark::DoNotOptimize(fastsid_calculate_samples(chip, buf, 22050, 1, &cycles));
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter((double)state.iterations() * 22050, benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
    fastsid_close(chip);
}
BENCHMARK(BM_FastSid)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
