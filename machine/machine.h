// The machine layer's interface: what the main program, the CPU loops,
// frame pacing, the user interface and the devices call on "the machine".
// The C64 implements it in machine/c64.cpp.
#pragma once

#include "core/types.h"

struct Canvas;
struct ScreenshotDescriptor;
struct Snapshot;

// Answer to a CPU JAM.
enum JamAction {
    JAM_NONE = 0,
    JAM_RESET = 1,
    JAM_HARD_RESET = 2,
    JAM_MONITOR = 3,
};

// Timing of the current video standard.
struct MachineTiming {
    DWORD cycles_per_sec;
    DWORD cycles_per_rfsh;  // cycles per frame
    double rfsh_per_sec;    // frames per second
    int power_freq;         // mains of the standard's countries (Hz): the TOD clocks' input
};

extern MachineTiming machine_timing;
extern const char machine_name[];

int machine_resources_init();
int machine_cmdline_options_init();
int machine_init();
void machine_reset();
void machine_reset_chips();
void machine_powerup();
void machine_shutdown();
void machine_change_timing(int video_standard);
DWORD machine_get_cycles_per_second();
void machine_vsync_hook();
int machine_write_snapshot(const char *path, int save_roms, int save_disks);
int machine_read_snapshot(const char *path);
int machine_set_restore_key(int pressed);
JamAction machine_jam(const char *format, ...) __attribute__((format(printf, 1, 2)));
void machine_run_pending_alarms(int cycles);
void machine_refresh_memory_pointers();
int machine_in_second_sid_range(unsigned int address);
int machine_screenshot(ScreenshotDescriptor *screenshot, int canvas_number);
int machine_canvas_screenshot(ScreenshotDescriptor *screenshot, Canvas *canvas);
void machine_video_refresh();
void machine_trigger_flux_change(int on);
void machine_set_tape_sense(int sense);
int machine_load_psid(const char *path);
void machine_play_psid(int tune);

// Called at the end of every per-frame hook, after the machine's own work;
// the run harness uses it to stop after a number of frames. One observer;
// null removes it.
typedef void (*machine_frame_observer_t)();
void machine_set_frame_observer(machine_frame_observer_t observer);
