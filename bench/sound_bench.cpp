// Cost of sound on the booted machine: runs "orba-run --warp" (the shared
// ROM images) with sound off, with the fast SID engine and with the
// cycle-exact engine's three sampling methods, all writing to the "dummy"
// device, and reports each speed multiple over real time and the fast
// engine's cost relative to sound off: once with BASIC idling at its prompt,
// once with a program of its own that keeps all three voices and the filter
// busy. A second group measures the engines alone: emulated SID seconds per
// host second.
//
// Each whole-machine figure is the median of ORBA_BENCH_ROUNDS runs (5 when
// unset). With ORBA_BENCH_BASE_DIR naming the build tree of the code before
// a change, every round also runs that tree's harness right after this
// one's, and the case reports the base figure and the ratio to it as well:
// both measured in one run, under the same load. BM_OutputMatchesBase then
// also checks that both trees give byte-identical recordings, memory and
// screen for the busy program, every engine and method.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_harness.h"
#include "core/resources.h"
#include "sound/fastsid.h"
#include "sound/mirel/sid.h"
#include "sound/sid.h"

namespace {

const std::vector<std::string> sound_off = {"+sound"};
const std::vector<std::string> sound_fast = {"-sound", "-sounddev", "dummy", "+mirel"};

std::vector<std::string> sound_bench_mirel(int method)
{
    return {"-sound", "-sounddev", "dummy", "-mirel", "-mirelsamp", std::to_string(method)};
}

int sound_bench_rounds()
{
    const char *env = std::getenv("ORBA_BENCH_ROUNDS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 5;
}

const char *sound_bench_base_dir()
{
    const char *env = std::getenv("ORBA_BENCH_BASE_DIR");
    return env && *env ? env : nullptr;
}

double sound_bench_median(std::vector<double> v)
{
    if (v.empty() || *std::min_element(v.begin(), v.end()) < 0)
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct SoundBenchFigure {
    double speed = -1;
    double base = -1;  // the base tree's, when one is named
};

// Rounds of this tree's harness and, right after each, the base tree's.
SoundBenchFigure sound_bench_measure(int frames, const std::vector<std::string> &options)
{
    std::vector<double> now, before;
    const char *base_dir = sound_bench_base_dir();
    for (int i = 0; i < sound_bench_rounds(); i++) {
        now.push_back(bench_harness_speed(frames, options));
        if (base_dir)
            before.push_back(bench_harness_speed_in(base_dir, frames, {}, options));
    }
    SoundBenchFigure f;
    f.speed = sound_bench_median(now);
    if (base_dir)
        f.base = sound_bench_median(before);
    return f;
}

bool sound_bench_report(benchmark::State &state, const SoundBenchFigure &f)
{
    if (f.speed < 0) {
        state.SkipWithError("orba-run failed (ROMs or harness missing?)");
        return false;
    }
    state.counters["speed_x_realtime"] = f.speed;
    if (f.base > 0) {
        state.counters["base_speed_x_realtime"] = f.base;
        state.counters["ratio_to_base"] = f.speed / f.base;
    }
    return true;
}

// A program that keeps the chip busy: "10 SYS2061", then a loop that every
// 1300 cycles or so moves all three frequencies and the cutoff, steps voice
// 1 through every waveform with its gate toggling, voice 2 through sync and
// ring modulation, voice 3 through every waveform, and the filter through
// its modes (resonance 15, all voices filtered).
const unsigned char sound_bench_busy_prg[] = {
    0x01, 0x08, 0x0b, 0x08, 0x0a, 0x00, 0x9e, 0x32, 0x30, 0x36, 0x31, 0x00, 0x00, 0x00,  // 10 SYS2061
    0xa2, 0x18, 0xbd, 0x57, 0x08, 0x9d, 0x00, 0xd4, 0xca, 0x10, 0xf7,                    // registers from the table
    0xe6, 0xfb, 0xa5, 0xfb, 0x8d, 0x01, 0xd4, 0x49, 0x5a, 0x8d, 0x08, 0xd4, 0x0a, 0x8d, 0x0f, 0xd4,
    0x8d, 0x16, 0xd4, 0xa5, 0xfb, 0x29, 0xf1, 0x8d, 0x04, 0xd4, 0xa5, 0xfb, 0x4a, 0x29, 0xf7, 0x8d,
    0x0b, 0xd4, 0xa5, 0xfb, 0x0a, 0x0a, 0x0a, 0x0a, 0x09, 0x01, 0x8d, 0x12, 0xd4, 0xa5, 0xfb, 0x4a,
    0x29, 0x70, 0x09, 0x0f, 0x8d, 0x18, 0xd4, 0xa0, 0x00, 0x88, 0xd0, 0xfd, 0x4c, 0x18, 0x08,
    0x00, 0x10, 0x00, 0x08, 0x00, 0x09, 0xa8, 0x00, 0x20, 0x00, 0x04, 0x00, 0x00, 0xf0,  // $D400-$D40D
    0x00, 0x30, 0x00, 0x0c, 0x00, 0x1a, 0x6a, 0x07, 0x40, 0xf7, 0x1f,                    // $D40E-$D418
};

std::string sound_bench_dir;

// The folder and what the cases wrote into it go at exit.
void sound_bench_remove_dir()
{
    for (const char *name : {"sidbusy.prg", "this.wav", "this.ram", "this.png", "base.wav", "base.ram", "base.png"})
        unlink((sound_bench_dir + "/" + name).c_str());
    rmdir(sound_bench_dir.c_str());
}

// The program, written once into a folder of its own.
std::string sound_bench_busy_dir()
{
    if (sound_bench_dir.empty()) {
        char name[] = "/tmp/orba-sound-bench-XXXXXX";
        if (!mkdtemp(name))
            return "";
        sound_bench_dir = name;
        std::atexit(sound_bench_remove_dir);
        std::ofstream(sound_bench_dir + "/sidbusy.prg", std::ios::binary)
            .write(reinterpret_cast<const char *>(sound_bench_busy_prg), sizeof sound_bench_busy_prg);
    }
    return sound_bench_dir;
}

std::vector<std::string> sound_bench_options(int which)
{
    switch (which) {
    case 0: return sound_off;
    case 1: return sound_fast;
    default: return sound_bench_mirel(which - 2);
    }
}

void BM_BootedMachineSound(benchmark::State &state)
{
    const std::vector<std::string> opts = sound_bench_options((int)state.range(0));
    // Two minutes of emulated PAL time (one for the slow resampling run).
    const int frames = state.range(0) == 4 ? 3000 : 6000;
    SoundBenchFigure speed, base;
    for (auto _ : state) {
        speed = sound_bench_measure(frames, opts);
        if (state.range(0) == 1)
            base = sound_bench_measure(frames, sound_off);
    }
    if (!sound_bench_report(state, speed))
        return;
    if (base.speed > 0)
        state.counters["fast_engine_cost_percent"] = (base.speed / speed.speed - 1.0) * 100.0;
}

// 0 sound off, 1 fast engine, 2..4 cycle-exact fast/interpolating/resampling.
BENCHMARK(BM_BootedMachineSound)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same engines with the busy program running (one minute of PAL time).
void BM_BusySidSound(benchmark::State &state)
{
    const std::string dir = sound_bench_busy_dir();
    std::vector<std::string> opts = sound_bench_options((int)state.range(0));
    opts.push_back(dir + "/sidbusy.prg");
    SoundBenchFigure speed;
    for (auto _ : state)
        speed = sound_bench_measure(3000, opts);
    sound_bench_report(state, speed);
}
BENCHMARK(BM_BusySidSound)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string sound_bench_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Recording, memory and screen of the busy program after 1500 frames, by
// this tree and the base tree, for each engine, method and a few settings:
// the count of configurations whose three files are byte-identical.
void BM_OutputMatchesBase(benchmark::State &state)
{
    const char *base_dir = sound_bench_base_dir();
    if (!base_dir) {
        state.SkipWithError("ORBA_BENCH_BASE_DIR names no base build tree");
        return;
    }
    const std::string dir = sound_bench_busy_dir();
    const std::vector<std::vector<std::string>> configs = {
        {"+mirel"},
        {"-mirel", "-mirelsamp", "0"},
        {"-mirel", "-mirelsamp", "1"},
        {"-mirel", "-mirelsamp", "2"},
        {"-mirel", "-mirelsamp", "0", "+sidfilters", "-sidmodel", "1"},
        {"-mirel", "-mirelsamp", "1", "+sidfilters"},
        {"-mirel", "-mirelsamp", "1", "-sidmodel", "1"},
        {"-mirel", "-mirelsamp", "2", "-sidmodel", "1", "-soundrate", "22050"},
    };
    int identical = 0;
    for (auto _ : state) {
        identical = 0;
        for (const auto &config : configs) {
            std::string files[2];
            for (int t = 0; t < 2; t++) {
                const std::string stem = dir + (t ? "/base" : "/this");
                std::vector<std::string> opts = {"-sound", "-sounddev", "wav", "-soundarg", stem + ".wav"};
                opts.insert(opts.end(), config.begin(), config.end());
                opts.push_back(dir + "/sidbusy.prg");
                const std::vector<std::string> args = {"--dump", "0:65536", stem + ".ram", "--screenshot", stem + ".png"};
                if (bench_harness_speed_in(t ? std::string(base_dir) : bench_binary_dir(), 1500, args, opts) < 0) {
                    state.SkipWithError("orba-run failed (ROMs or harness missing?)");
                    return;
                }
                files[t] = sound_bench_file(stem + ".wav") + sound_bench_file(stem + ".ram") + sound_bench_file(stem + ".png");
            }
            if (files[0] == files[1] && files[0].size() > 65536)
                identical++;
        }
    }
    state.counters["configurations"] = (double)configs.size();
    state.counters["identical"] = identical;
    if (identical != (int)configs.size())
        state.SkipWithError("output differs from the base tree's");
}
BENCHMARK(BM_OutputMatchesBase)->Unit(benchmark::kMillisecond)->Iterations(1);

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
