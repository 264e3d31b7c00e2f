// The user interface's start-up steps, messages, speed display and event
// pump, as the rest of the program calls them.
//
// Until the desktop window exists these are the console forms: errors go to
// standard error and the default log, the event pump is the per-frame safe
// point where a recorded SIGINT/SIGTERM ends the program.
#pragma once

#include <cstdarg>

struct CmdlineOption;

int ui_resources_init();
int ui_cmdline_options_init();
int ui_init(int *argc, char **argv);
int ui_init_finish();
int ui_init_finalize();

void ui_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ui_error_string(const char *text);
// 2 when the user asks for the monitor, else 1 (reset).
int ui_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ui_update_menus();

void ui_cmdline_show_help(int num_options, const CmdlineOption *options);
void ui_display_speed(float percent, float framerate, int warp_flag);
// Shows the image attached to drive 0-3 (unit 8-11); an empty name: none.
void ui_display_drive_current_image(unsigned int drive_number, const char *image);
// Runs once per frame from frame pacing: handles pending window events and
// ends the program here when a termination signal was recorded.
void ui_dispatch_events();
