// The machine-independent main program: start-up in a fixed order with a
// failure path for each step, the main program's setting and options, the
// exit handler. main() hands its arguments to main_program.
#pragma once

#include "core/runmode.h"

// -1 when start-up fails; never returns once the main CPU loop runs.
int main_program(int argc, char **argv);

int main_init_resources();
int main_init_cmdline_options();
char *main_decode_hex_escapes(const char *text);
int main_set_core_dump(int value, int param);
void main_exit_handler();

// Every external step of start-up and of the exit handler, in call order.
// main_calls holds the real functions; a test replaces entries to record the
// order of the calls (and main_calls_reset puts the real ones back).
struct MainCalls {
    int (*platform_startup)(int *argc, char **argv);
    int (*atexit)(void (*handler)());
    void (*drive_setup_context)();
    int (*sysfile_init)(const char *machine_name);
    int (*resources_init)(const char *machine_name);
    int (*log_resources_init)();
    int (*sysfile_resources_init)();
    int (*ui_resources_init)();
    int (*attach_resources_init)();
    int (*fsdevice_resources_init)();
    int (*machine_resources_init)();
    int (*joystick_resources_init)();
    int (*cmdline_init)();
    int (*log_cmdline_options_init)();
    int (*sysfile_cmdline_options_init)();
    int (*ui_cmdline_options_init)();
    int (*attach_cmdline_options_init)();
    int (*machine_cmdline_options_init)();
    int (*fsdevice_cmdline_options_init)();
    int (*joystick_cmdline_options_init)();
    int (*keybuf_cmdline_options_init)();
    int (*resources_set_defaults)();
    int (*ui_init)(int *argc, char **argv);
    int (*resources_set_value)(const char *name, int value);
    int (*resources_load)(const char *path);
    int (*cmdline_parse)(int *argc, char **argv);
    int (*log_init)();
    int (*ui_init_finish)();
    int (*canvas_init)();
    void (*platform_setup_signals)(int do_core_dumps);
    int (*machine_load_psid)(const char *path);
    void (*joystick_init)();
    void (*palette_init)();
    void (*gfxoutput_init)();
    void (*screenshot_init)();
    void (*drivecpu_init)(int drive_number);
    int (*machine_init)();
    int (*console_init)();
    void (*keyboard_init)();
    void (*disk_image_init)();
    void (*vdrive_init)();
    int (*autostart_autodetect)(const char *path, const char *program, int file_number, int run);
    int (*attach_disk)(int unit, const char *path);
    int (*tape_attach_image)(const char *path);
    int (*ui_init_finalize)();
    void (*platform_check_signals)();
    // interrupt_trigger_reset on the main CPU, then maincpu_run.
    void (*machine_reset_and_run)();
    // Exit handler.
    void (*machine_shutdown)();
    void (*sound_close)();
    void (*joystick_close)();
};
extern MainCalls main_calls;
void main_calls_reset();
