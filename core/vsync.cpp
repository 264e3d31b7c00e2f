// Speed control and frame pacing (see vsync.h).
//
// The schedule: next_frame_time advances by one frame duration per frame,
// so a late wake-up never accumulates drift; falling a full
// second behind resynchronises instead of catching up. The restart flags
// make the next frame start a fresh schedule after time spent outside the
// emulation. Nothing here allocates per frame.
#include "core/vsync.h"

#include <climits>
#include <cstdint>
#include <ctime>

#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/uihooks.h"
#include "machine/kbdbuf.h"
#include "machine/maincpu.h"
#include "sound/sound.h"

// Settings.
static int vsync_speed = 100;
static int vsync_refresh_rate_setting = 0;
static int vsync_warp_mode = 0;

// Timing of the machine.
static int vsync_ticks_per_second = 1000000;
static double vsync_refresh_frequency = 0.0;
static long vsync_cycles_per_second = 0;

static int vsync_speed_limit = 0;
static int vsync_nominal_frame_duration = 0;
static int vsync_frame_duration = 0;
static DWORD vsync_next_frame_time = 0;

static int vsync_frame_count = 0;
static int vsync_skipped_count = 0;
static int vsync_consecutive_skipped = 0;
static DWORD vsync_report_time = 0;
static Clock vsync_report_clk = 0;
static DWORD vsync_previous_time = 0;

static int vsync_restart = 1;
static int vsync_sound_restart = 1;

static DWORD vsync_sound_period_start = 0;
static int vsync_sound_period_frames = 0;
static int vsync_sound_min_headroom = INT_MAX;
static int vsync_sound_prev_min_headroom = 0;

static vsync_callback_t vsync_frame_callback = nullptr;

// ------------------------------------------------------------------------
// Settings.

int vsync_recalc_frame_duration(int speed)
{
    vsync_restart = 1;
    vsync_sound_restart = 1;
    if (speed > 0 && vsync_refresh_frequency > 0.0) {
        vsync_speed_limit = speed;
        vsync_nominal_frame_duration =
            (int)((double)vsync_ticks_per_second / vsync_refresh_frequency * 100.0 / (double)speed);
        vsync_frame_duration = vsync_nominal_frame_duration;
    } else {
        vsync_speed_limit = 0;
        vsync_frame_duration = 0;
    }
    return 0;
}

// 0 is "no limit"; a negative percentage means nothing and is refused.
static int vsync_set_speed(int value, int param)
{
    (void)param;
    if (value < 0)
        return -1;
    vsync_speed = value;
    sound_set_relative_speed(value);
    vsync_recalc_frame_duration(value);
    return 0;
}

static int vsync_set_refresh_rate(int value, int param)
{
    (void)param;
    if (value < 0)
        return -1;
    vsync_refresh_rate_setting = value;
    return 0;
}

static int vsync_set_warp_mode(int value, int param)
{
    (void)param;
    vsync_warp_mode = value;
    sound_set_warp_mode(value);
    vsync_recalc_frame_duration(vsync_speed);
    return 0;
}

static const Resource vsync_resources[] = {
    resource_int("Speed", 100, &vsync_speed, vsync_set_speed),
    resource_int("RefreshRate", 0, &vsync_refresh_rate_setting, vsync_set_refresh_rate),
    resource_int("WarpMode", 0, &vsync_warp_mode, vsync_set_warp_mode),
    RESOURCE_LIST_END,
};

int vsync_resources_init()
{
    return resources_register(vsync_resources);
}

static const CmdlineOption vsync_cmdline_options[] = {
    {"-speed", SET_RESOURCE, 1, nullptr, 0, "Speed", 0, "<percent>",
     "Limit emulation speed to specified value"},
    {"-refresh", SET_RESOURCE, 1, nullptr, 0, "RefreshRate", 0, "<value>",
     "Update every <value> frames (`0' for automatic)"},
    {"-warp", SET_RESOURCE, 0, nullptr, 0, "WarpMode", 1, nullptr, "Enable warp mode"},
    {"+warp", SET_RESOURCE, 0, nullptr, 0, "WarpMode", 0, nullptr, "Disable warp mode"},
    CMDLINE_LIST_END,
};

int vsync_cmdline_options_init()
{
    return cmdline_register_options(vsync_cmdline_options);
}

// ------------------------------------------------------------------------
// Host timer layer: CLOCK_MONOTONIC in microseconds, low 32 bits.

int vsync_platform_frequency()
{
    return 1000000;
}

// The full reading behind the last tick count, so a sleep can aim at an
// absolute deadline on the same clock.
static uint64_t vsync_last_time_ns = 0;

DWORD vsync_platform_gettime()
{
    struct timespec ts;
    if (platform_sys.clock_gettime(CLOCK_MONOTONIC, &ts) < 0) {
        ui_error("Can't get performance counter");
        return 0;
    }
    vsync_last_time_ns = (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
    return (DWORD)(vsync_last_time_ns / 1000ull);
}

// ticks after the last reading: the frame's deadline. One absolute sleep to
// it, so the thread wakes once a frame and never drifts by its own wake-ups.
void vsync_platform_sleep(int ticks)
{
    if (ticks <= vsync_ticks_per_second / 1000)
        return;
    uint64_t reading_us = vsync_last_time_ns / 1000ull;
    platform_sleep_until_ns((reading_us + (uint64_t)ticks) * 1000ull);
}

void vsync_platform_presync()
{
    ui_hooks.dispatch_events();
    ui_hooks.mouse_update();
    keybuf_flush();
    ui_hooks.joystick_update();
}

void vsync_platform_postsync()
{
}

void vsync_platform_init()
{
}

void vsync_platform_display_speed(double percent, double frames_per_second, int warp)
{
    ui_hooks.display_speed((float)percent, (float)frames_per_second, warp);
}

// ------------------------------------------------------------------------

void vsync_clk_overflow_callback(Clock amount, void *data)
{
    (void)data;
    vsync_report_clk -= amount;
}

void vsync_suspend_speed_eval()
{
    sound_suspend();
    vsync_sound_restart = 1;
    vsync_restart = 1;
}

int vsync_reset_sound_pacing()
{
    vsync_sound_restart = 1;
    return 1;
}

int vsync_sound_on_hook()
{
    return 0;
}

int vsync_init(vsync_callback_t frame_callback)
{
    vsync_frame_callback = frame_callback;
    vsync_suspend_speed_eval();
    clk_guard_add_callback(&maincpu_clk_guard, vsync_clk_overflow_callback, nullptr);
    vsync_platform_init();
    vsync_ticks_per_second = vsync_platform_frequency();
    return vsync_ticks_per_second;
}

void vsync_set_machine_parameter(double refresh_rate, long cycles_per_second)
{
    vsync_refresh_frequency = refresh_rate;
    vsync_cycles_per_second = cycles_per_second;
    vsync_recalc_frame_duration(vsync_speed);
}

int vsync_get_frame_duration()
{
    return vsync_frame_duration;
}

int vsync_get_nominal_frame_duration()
{
    return vsync_nominal_frame_duration;
}

int vsync_do_end_of_frame(int previous_frame_skipped)
{
    vsync_platform_presync();
    if (vsync_frame_callback)
        vsync_frame_callback();

    // Speed report every two seconds.
    vsync_frame_count++;
    if (!vsync_restart
        && (int)(vsync_previous_time - vsync_report_time) >= 2 * vsync_ticks_per_second) {
        double seconds = (double)(int)(vsync_previous_time - vsync_report_time)
                         / (double)vsync_ticks_per_second;
        if (vsync_speed_limit && vsync_nominal_frame_duration > 0)
            seconds /= (double)vsync_frame_duration / (double)vsync_nominal_frame_duration;
        double percent = 0.0;
        if (seconds > 0.0 && vsync_cycles_per_second > 0)
            percent = 100.0 * (double)(maincpu_clk - vsync_report_clk)
                      / (seconds * (double)vsync_cycles_per_second);
        double fps = seconds > 0.0 ? (double)(vsync_frame_count - vsync_skipped_count) / seconds : 0.0;
        vsync_platform_display_speed(percent, fps, vsync_warp_mode);
        vsync_report_clk = maincpu_clk;
        vsync_report_time = vsync_previous_time;
        vsync_frame_count = 0;
        vsync_skipped_count = 0;
    }
    if (previous_frame_skipped)
        vsync_skipped_count++;

    double headroom = sound_flush(vsync_warp_mode ? 0 : vsync_speed);

    DWORD now = vsync_platform_gettime();
    vsync_previous_time = now;

    if (vsync_restart) {
        vsync_restart = 0;
        vsync_report_clk = maincpu_clk;
        vsync_report_time = now;
        vsync_frame_count = 0;
        vsync_skipped_count = 0;
        vsync_next_frame_time = now;
        vsync_consecutive_skipped = 0;
    }
    if (vsync_sound_restart) {
        vsync_sound_restart = 0;
        vsync_sound_min_headroom = INT_MAX;
        vsync_sound_prev_min_headroom = 0;
        vsync_sound_period_start = now;
        vsync_sound_period_frames = 0;
        vsync_frame_duration = vsync_speed_limit ? vsync_nominal_frame_duration : 0;
    }

    int lateness = (int)(now - vsync_next_frame_time);
    if (!vsync_warp_mode && vsync_speed_limit && lateness < 0)
        vsync_platform_sleep(-lateness);

    int skip;
    int c = vsync_consecutive_skipped;
    if (c > 9)
        skip = 0;
    else if (vsync_warp_mode)
        skip = 1;
    else if (c < vsync_refresh_rate_setting - 1)
        skip = 1;
    else if (vsync_refresh_rate_setting >= 1)
        skip = 0;
    else
        skip = !(vsync_speed_limit && lateness <= (3 * vsync_speed_limit * vsync_frame_duration) / 100);
    if (skip)
        vsync_consecutive_skipped++;
    else
        vsync_consecutive_skipped = 0;

    if ((int)(now - vsync_next_frame_time) >= vsync_ticks_per_second) {
        if (!vsync_warp_mode && vsync_speed != 0)
            log_warning(LOG_HANDLE_DEFAULT, "Your machine is too slow for current settings!");
        vsync_sound_restart = 1;
        vsync_next_frame_time = now;
    }

    // Sound pacing: nudge the frame duration by at most 1 % a second so the
    // device neither runs dry nor overflows.
    if (vsync_sound_period_frames < INT_MAX)
        vsync_sound_period_frames++;
    if ((int)(now - vsync_sound_period_start) >= vsync_ticks_per_second) {
        if (vsync_sound_min_headroom != INT_MAX && vsync_sound_period_frames > 0) {
            int v = (vsync_sound_min_headroom / 2
                     + (vsync_sound_min_headroom - vsync_sound_prev_min_headroom))
                    / vsync_sound_period_frames;
            int limit = vsync_frame_duration / 100;
            if (v > limit)
                v = limit;
            else if (v < -limit)
                v = -limit;
            vsync_frame_duration -= v;
            vsync_sound_period_frames = 0;
            vsync_sound_prev_min_headroom = vsync_sound_min_headroom;
            vsync_sound_min_headroom = INT_MAX;
        }
        vsync_sound_period_start = now;
    } else if (headroom != 0.0) {
        int x = (int)(headroom * (double)vsync_ticks_per_second) - lateness;
        if (x < vsync_sound_min_headroom)
            vsync_sound_min_headroom = x;
    }

    vsync_next_frame_time += (DWORD)vsync_frame_duration;
    vsync_platform_postsync();
    return skip;
}
