// Cost of the per-frame scheduling work against a warp run: re-arming the
// earliest alarm (the VIC-II's draw and fetch alarms take turns at it, about
// 514 times a frame, with a dozen other alarms pending far ahead), and the
// raster lines of a skipped frame (in warp ten frames of eleven are
// skipped). Each case times its work alone and reports it also as a share
// of one frame of an idle warp run ("orba-run --warp", sound off), measured
// by the same benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "core/alarm.h"
#include "app/main.h"
#include "video/palette.h"
#include "video/raster.h"

namespace {

constexpr int SCHEDULE_FRAME_CYCLES = 19656;
constexpr double SCHEDULE_PAL_FRAMES_PER_SECOND = 985248.0 / SCHEDULE_FRAME_CYCLES;

// Host nanoseconds of one frame of an idle warp run (measured once).
double schedule_warp_frame_ns()
{
    static double ns = 0;
    if (ns == 0) {
        const double speed = bench_harness_speed(6000, {"+sound"});
        ns = speed > 0 ? 1e9 / (SCHEDULE_PAL_FRAMES_PER_SECOND * speed) : -1;
    }
    return ns;
}

// Host nanoseconds per iteration (one frame's work) of the timed loop.
double schedule_ns_per_iteration(benchmark::State &state, std::chrono::steady_clock::time_point start)
{
    const double ns = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    return state.iterations() ? ns / (double)state.iterations() : 0;
}

void schedule_report(benchmark::State &state, double ns_per_frame)
{
    state.counters["ns_per_frame"] = ns_per_frame;
    const double frame = schedule_warp_frame_ns();
    if (frame > 0)
        state.counters["percent_of_warp_frame"] = 100.0 * ns_per_frame / frame;
}

void schedule_nop(Clock, void *) {}

// One frame of the two VIC-II alarms taking turns as the earliest: 312
// lines with a draw alarm at each line's end and about 202 fetch alarms
// between them, twelve more alarms pending beyond the frame.
void BM_AlarmRearmEarliest(benchmark::State &state)
{
    AlarmContext *context = alarm_context_new("Bench");
    Alarm *draw = alarm_new(context, "Draw", schedule_nop);
    Alarm *fetch = alarm_new(context, "Fetch", schedule_nop);
    std::vector<Alarm *> others;
    for (int i = 0; i < 12; i++) {
        others.push_back(alarm_new(context, "Other", schedule_nop));
        alarm_set(others.back(), 100000000u + (Clock)i * 1000);
    }
    Clock clk = 0;
    alarm_set(fetch, 12);
    alarm_set(draw, 63);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Each line: the fetch alarm (due at +12, the earliest) moves to the
        // next line's +12, past the draw alarm; then the draw alarm (due at
        // +63, now the earliest) moves to the next line's end. After line
        // 201 the fetch alarm waits for the next frame.
        for (int line = 0; line < 312; line++) {
            if (line <= 201)
                alarm_set(fetch, line < 201 ? clk + 63 + 12 : clk + 63 * (312 - line) + 12);
            alarm_set(draw, clk + 126);
            clk += 63;
        }
        benchmark::DoNotOptimize(context->next_pending_alarm_idx);
        if (clk > 90000000u)
            clk = 0;
    }
    const double ns = schedule_ns_per_iteration(state, start);
    alarm_context_destroy(context);
    schedule_report(state, ns);
}

int schedule_fill_cache(RasterCacheLine *, int *, int *, int) { return 0; }
void schedule_draw_cached(RasterCacheLine *, int, int) {}
void schedule_draw_line() {}
void schedule_draw_background(int, int) {}
void schedule_draw_foreground(int, int) {}

// The 312 lines of one skipped frame of a raster laid out as the VIC-II's.
void BM_RasterSkippedFrame(benchmark::State &state)
{
    console_mode = 1;
    raster_set_console_picture(1);
    static Raster raster;
    Raster *r = &raster;
    raster_init(r, 1, 0);
    raster_modes_set(&r->modes, 0, schedule_fill_cache, schedule_draw_cached, schedule_draw_line,
                     schedule_draw_background, schedule_draw_foreground);
    raster_set_geometry(r, 384, 312, 320, 200, 40, 25, 32, 51, 0, 16, 287, 120);
    raster_set_palette(r, palette_create(16, nullptr));
    raster_resize_viewport(r, 384, 272);
    r->display_top = 51;
    r->display_bottom = 251;
    raster_skip_frame(r, 1);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int line = 0; line < 312; line++)
            raster_emulate_line(r);
        benchmark::DoNotOptimize(r->current_line);
    }
    const double ns = schedule_ns_per_iteration(state, start);
    raster_destroy(r);
    schedule_report(state, ns);
}

}  // namespace

BENCHMARK(BM_AlarmRearmEarliest);
BENCHMARK(BM_RasterSkippedFrame);

BENCHMARK_MAIN();
