// What the machine's layers need of the user interface, reached through one
// table of function pointers, so that core, machine, video, sound, media and
// drive build and link without ui/ and without a window toolkit.
//
// Every entry starts as its console form (no window): messages go to the
// log and standard error, questions take their safe answer, the pump only
// looks for a recorded termination signal, canvases are off-screen records,
// status displays show nothing and the user interface's own settings and
// start-up steps register nothing. The window user interface puts its own
// functions in when it is linked (ui_register_hooks, ui/ui.h); the headless
// harness keeps the console forms. Entries are never null.
#pragma once

#include "core/types.h"

struct Canvas;
struct CmdlineOption;
struct DrawBuffer;
struct Palette;
struct Raster;

typedef void (*canvas_redraw_t)(unsigned int width, unsigned int height);

// Message boxes: styles and results (the numbers of the classic box API).
constexpr int UI_MB_OK = 0x0000;
constexpr int UI_MB_YESNO = 0x0004;
constexpr int UI_MB_ICONERROR = 0x0010;
constexpr int UI_MB_ICONQUESTION = 0x0020;
constexpr int UI_MB_ICONINFORMATION = 0x0040;
constexpr int UI_MB_DEFBUTTON2 = 0x0100;
constexpr int UI_MB_TASKMODAL = 0x2000;
constexpr int UI_IDOK = 1;
constexpr int UI_IDYES = 6;
constexpr int UI_IDNO = 7;

struct UiHooks {
    // Start-up and exit steps of the main program.
    int (*resources_init)();
    int (*cmdline_options_init)();
    int (*init)(int *argc, char **argv);
    int (*init_finish)();
    int (*init_finalize)();
    int (*canvas_init)();
    int (*console_init)();
    int (*joystick_resources_init)();
    int (*joystick_cmdline_options_init)();
    void (*joystick_init)();
    void (*joystick_close)();

    // The machine's user-interface parts: keyboard map, mouse, canvas
    // options, menus, console windows.
    int (*mouse_resources_init)();
    int (*kbd_resources_init)();
    int (*canvas_resources_init)();
    int (*canvas_cmdline_options_init)();
    int (*mouse_cmdline_options_init)();
    int (*kbd_cmdline_options_init)();
    int (*keymap_init)();
    int (*machine_ui_init)();
    void (*mouse_init)();
    void (*console_close_all)();
    // The host mouse's motion sums (the SID's POTX/POTY); null without one.
    const int *mouse_x;
    const int *mouse_y;

    // The SID-tune player's display.
    int (*melo_init)();
    void (*melo_close)();
    void (*melo_display_time)(unsigned int seconds);
    void (*melo_display_irq_type)(const char *text);
    void (*melo_display_name)(const char *text);
    void (*melo_display_author)(const char *text);
    void (*melo_display_copyright)(const char *text);
    void (*melo_display_sync)(int video_standard);
    void (*melo_display_sid_model)(int model);
    void (*melo_display_tune_number)(int number);
    void (*melo_display_default_tune)(int number);
    void (*melo_display_number_of_tunes)(int number);

    // Messages, questions and the help text.
    void (*error_string)(const char *text);
    int (*messagebox)(const char *text, const char *caption, int style);
    // 1 when the user agrees to extend a disk image to 40 tracks.
    int (*extend_image_dialog)();
    void (*cmdline_show_help)(int num_options, const CmdlineOption *options);

    // Once a frame: window events (and recorded signals), input devices.
    void (*dispatch_events)();
    void (*mouse_update)();
    void (*joystick_update)();

    // Titles, menus and the status display.
    void (*display_speed)(float percent, float framerate, int warp_flag);
    void (*display_title_note)(const char *note);
    void (*update_menus)();
    void (*enable_drive_status)(int enable, int *drive_led_color);
    void (*display_drive_track)(int drive_number, int drive_base, double track_number);
    void (*display_drive_led)(int drive_number, int status);
    void (*set_tape_status)(int tape_status);
    void (*display_tape_motor_status)(int motor);
    void (*display_tape_control_status)(int control);
    void (*display_tape_counter)(int counter);
    void (*display_drive_current_image)(unsigned int drive_number, const char *image);
    void (*display_tape_current_image)(const char *image);

    // The canvas of each video chip and its draw buffers (video/canvas.h).
    int (*canvas_register_raster)(Raster *raster);
    Canvas *(*canvas_create)(const char *title, unsigned int *width, unsigned int *height, int mapped,
                             canvas_redraw_t exposure_handler, const Palette *palette, BYTE *pixel_table,
                             DrawBuffer *draw_buffer);
    int (*canvas_set_palette)(Canvas *canvas, const Palette *palette, BYTE *pixel_table);
    void (*canvas_resize)(Canvas *canvas, unsigned int width, unsigned int height);
    void (*canvas_refresh)(Canvas *canvas, DrawBuffer *draw_buffer, unsigned int xs, unsigned int ys,
                           unsigned int xi, unsigned int yi, unsigned int w, unsigned int h);
    void (*canvas_destroy)(Canvas *canvas);
    int (*canvas_draw_buffer_alloc)(DrawBuffer **draw_buffer, unsigned int width, unsigned int height);
    void (*canvas_draw_buffer_free)(DrawBuffer *draw_buffer);
    void (*canvas_draw_buffer_clear)(DrawBuffer *draw_buffer, BYTE value);
};
extern UiHooks ui_hooks;
// Every entry back to its console form.
void uihooks_reset();

// The console forms the window user interface falls back on while no window
// system is open.
// The length of a message without its final newline: messages often end in
// "\n", and the log and the terminal add their own.
int uihooks_text_length(const char *text);
// The text on standard error, and the safe answer (No for a question).
int uihooks_console_messagebox(const char *text, const char *caption, int style);

// Formatted messages over the table. ui_error and ui_message count the time
// the user spends reading as no lag (vsync_suspend_speed_eval).
void ui_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ui_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
// 2 when the user asks for the monitor, else 1 (reset).
int ui_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));
