// The shell of the desktop user interface: start-up steps, the emulation
// windows, the two event pumps, window titles, message boxes, pause and the
// bridge from user actions to CPU traps, and the user-interface settings.
//
// The program has no event loop of its own: the main CPU loop never returns,
// and frame pacing calls ui_dispatch_events once a frame; every window
// callback runs inside that call or inside a blocking wait
// (ui_dispatch_next_event: the pause loop, console input). gtk_main() is
// never called.
//
// In console mode (or before ui_init) no window system is touched: messages
// go to standard error and the log, questions take their safe answer, and
// the pump only checks for a recorded termination signal.
#pragma once

#include <cstdarg>

#include "core/types.h"
#include "core/uihooks.h"

struct CmdlineOption;
typedef struct _GtkWidget GtkWidget;

int ui_resources_init();
int ui_cmdline_options_init();
// Opens the window system; fails (with a message saying why) when there is
// no display to open.
int ui_init(int *argc, char **argv);
int ui_init_finish();
int ui_init_finalize();

// 1 once ui_init has opened the window system.
int ui_is_desktop();

// Emulation windows (one per canvas, at most two).
constexpr int UI_MAX_WINDOWS = 2;
GtkWidget *ui_open_canvas_window(const char *title, unsigned int width, unsigned int height,
                                 int exposure, int no_status_bar);
void ui_resize_canvas_window(GtkWidget *window, unsigned int width, unsigned int height);
// The first emulation window, or the hidden main window when none exists.
GtkWidget *ui_get_main_hwnd();
// The drawing area of an emulation window (the canvas paints into it).
GtkWidget *ui_get_canvas_area(GtkWidget *window);
// 1 while the window is minimised.
int ui_window_is_minimised(GtkWidget *window);
// The window's picture size as last set by open or resize; 0 when unknown.
int ui_get_window_picture_size(GtkWidget *window, unsigned int *width, unsigned int *height);
// The height of the status bar under the picture (0 while there is none);
// the bar is a widget of its own, outside the drawing area.
int ui_statusbar_height();
int ui_window_count();
// The active emulation window; null while none is active (focus elsewhere,
// or a menu, box, dialog or the monitor has taken over).
GtkWidget *ui_get_active_window();

// Message pumps.
void ui_dispatch_events();
void ui_dispatch_next_event();

// Titles.
void ui_display_speed(float percent, float framerate, int warp_flag);
void ui_display_paused(int flag);
// A short note kept in the emulation windows' titles after their name, such
// as " (no sound)"; null or "" removes it.
void ui_display_title_note(const char *note);
const char *ui_get_title_note();
// The title of an emulation window as it is shown now (tests).
const char *ui_get_window_title(GtkWidget *window);

// Message boxes (styles and results in core/uihooks.h).
int ui_messagebox(const char *text, const char *caption, int style);

void ui_error_string(const char *text);
// 1 when the user agrees to extend a disk image to 40 tracks.
int ui_extend_image_dialog();

// Status display forwarders (drive LEDs, tracks, tape): each hands its
// arguments to the status bar (ui/statusbar.h).
void ui_enable_drive_status(int enable, int *drive_led_color);
void ui_display_drive_track(int drive_number, int drive_base, double track_number);
void ui_display_drive_led(int drive_number, int status);
void ui_set_tape_status(int tape_status);
void ui_display_tape_motor_status(int motor);
void ui_display_tape_control_status(int control);
void ui_display_tape_counter(int counter);
void ui_display_statustext(const char *text);
void ui_display_drive_current_image(unsigned int drive_number, const char *image);
void ui_display_tape_current_image(const char *image);
void ui_update_menus();

// Pause and CPU traps.
int ui_emulation_is_paused();
void ui_pause_toggle();
void ui_pause_trap(WORD addr, void *data);
void ui_monitor_trap(WORD addr, void *data);

// Commands of the emulation windows (menu numbers; an accelerator adds
// 0x10000).
constexpr int UI_CMD_EXIT = 40001;
constexpr int UI_CMD_PAUSE = 40003;
constexpr int UI_CMD_SWAP_JOYSTICK = 40184;
constexpr int UI_CMD_MOUSE = 40187;
void ui_dispatch_command(unsigned int wparam, long lparam, GtkWidget *window);
// Asks to close an emulation window, as its close button does (confirmation,
// settings save, then the program ends from the pump with status 0).
void ui_close_window(GtkWidget *window);

void ui_cmdline_show_help(int num_options, const CmdlineOption *options);

// Puts the window user interface's functions into the hook table
// (core/uihooks.h). Linking this file does it before main() runs, so a
// program or test that links the user interface uses it.
void ui_register_hooks();
