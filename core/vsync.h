// Speed control and frame pacing: once per emulated frame the VIC-II calls
// vsync_do_end_of_frame, which runs the outside world (window messages,
// input, keyboard-buffer feed, the machine's per-frame hook), flushes sound,
// holds the emulation to the wanted speed against the host's monotonic
// clock, decides frame skipping and reports the speed every two seconds.
//
// Times are 32-bit tick counts of the host timer (microseconds); differences
// are taken with wrap-around and compared as signed values.
#pragma once

#include "core/types.h"

typedef void (*vsync_callback_t)();

int vsync_resources_init();
int vsync_cmdline_options_init();
int vsync_init(vsync_callback_t frame_callback);
void vsync_set_machine_parameter(double refresh_rate, long cycles_per_second);
int vsync_recalc_frame_duration(int speed);
// Returns 1 to skip drawing the next frame, 0 to draw it.
int vsync_do_end_of_frame(int previous_frame_skipped);
void vsync_suspend_speed_eval();
int vsync_reset_sound_pacing();
int vsync_sound_on_hook();
void vsync_clk_overflow_callback(Clock amount, void *data);

// Host timer layer.
int vsync_platform_frequency();
DWORD vsync_platform_gettime();
void vsync_platform_sleep(int ticks);
void vsync_platform_presync();
void vsync_platform_postsync();
void vsync_platform_init();
void vsync_platform_display_speed(double percent, double frames_per_second, int warp);

// Frame durations in force (ticks), for tests and the status display.
int vsync_get_frame_duration();
int vsync_get_nominal_frame_duration();
