// The user-interface hook table and its console forms (see uihooks.h).
#include "core/uihooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"
#include "core/vsync.h"
#include "video/canvas.h"

/* ------------------------------------------------------------------------ */
/* Console forms */

static int uihooks_no_step()
{
    // Returns 0, the value the other start-up steps here give for success, so start-up goes on
    // although nothing was set up.
    return 0;
}

// Takes the command line by reference as a real toolkit start does, but leaves argc and argv
// untouched for whoever parses them next.
static int uihooks_no_init(int * /*argc*/, char ** /*argv*/)
{
    return 0;
}

// A call through a function pointer needs the exact type, hence one empty function per signature
// instead of one for the whole table.
static void uihooks_nothing()
{
}

static void uihooks_no_int(int)
{
}

static void uihooks_no_text(const char *)
{
}

static void uihooks_no_time(unsigned int)
{
}

// Drops one newline at most: "Done\n" gives 4, "Done\n\n" gives 5 and an empty text gives 0. The
// result is an int because the callers pass it as the precision of "%.*s".
int uihooks_text_length(const char *text)
{
    size_t len = strlen(text);
    // The test for len > 0 must come first, or an empty text would read the byte before its start.
    return (int)(len > 0 && text[len - 1] == '\n' ? len - 1 : len);
}

// Nobody can answer here, so the style alone decides. The Yes/No bit is tested on its own because
// icon bits may be set beside it: 0x0024 (Yes/No with a question icon) gives UI_IDNO, 0x0040 gives
// UI_IDOK.
int uihooks_console_messagebox(const char *text, const char * /*caption*/, int style)
{
    fprintf(stderr, "%.*s\n", uihooks_text_length(text), text);
    fflush(stderr);
    return (style & UI_MB_YESNO) ? UI_IDNO : UI_IDOK;
}

// The log carries the text to the terminal (see log.h).
static void uihooks_console_error_string(const char *text)
{
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    log_error(LOG_HANDLE_DEFAULT, "%.*s", uihooks_text_length(text), text);
}

static void uihooks_console_show_help(int num_options, const CmdlineOption *options)
{
    printf("\nAvailable command-line options:\n\n");
    cmdline_print_options(stdout, num_options, options);
    fflush(stdout);
}

// Asks the console box directly and not through ui_hooks, so a replaced messagebox entry has no
// effect here. With the Yes/No style that box answers No, and the result is 0.
static int uihooks_console_extend_image_dialog()
{
    return uihooks_console_messagebox("Extend image to 40-track format?", "ORBA question",
                                      UI_MB_YESNO | UI_MB_ICONQUESTION)
                   == UI_IDYES
               ? 1
               : 0;
}

static void uihooks_no_speed(float, float, int)
{
}

static void uihooks_no_drive_status(int, int *)
{
}

static void uihooks_no_drive_track(int, int, double)
{
}

static void uihooks_no_drive_led(int, int)
{
}

static void uihooks_no_drive_image(unsigned int, const char *)
{
}

// The initialisers are matched to the members of UiHooks by position. Many neighbours share a
// type, so a swapped or misplaced entry can still compile; a member added to the struct needs its
// entry at the same place here. The two mouse pointers are data and stay null, so their readers
// have to test them.
static const UiHooks uihooks_console = {
    uihooks_no_step,      // resources_init
    uihooks_no_step,      // cmdline_options_init
    uihooks_no_init,      // init
    uihooks_no_step,      // init_finish
    uihooks_no_step,      // init_finalize
    uihooks_no_step,      // canvas_init
    uihooks_no_step,      // console_init
    uihooks_no_step,      // joystick_resources_init
    uihooks_no_step,      // joystick_cmdline_options_init
    uihooks_nothing,      // joystick_init
    uihooks_nothing,      // joystick_close
    uihooks_no_step,      // mouse_resources_init
    uihooks_no_step,      // kbd_resources_init
    uihooks_no_step,      // canvas_resources_init
    uihooks_no_step,      // canvas_cmdline_options_init
    uihooks_no_step,      // mouse_cmdline_options_init
    uihooks_no_step,      // kbd_cmdline_options_init
    uihooks_no_step,      // keymap_init
    uihooks_no_step,      // machine_ui_init
    uihooks_nothing,      // mouse_init
    uihooks_nothing,      // console_close_all
    nullptr,              // mouse_x
    nullptr,              // mouse_y
    uihooks_no_step,      // melo_init
    uihooks_nothing,      // melo_close
    uihooks_no_time,      // melo_display_time
    uihooks_no_text,      // melo_display_irq_type
    uihooks_no_text,      // melo_display_name
    uihooks_no_text,      // melo_display_author
    uihooks_no_text,      // melo_display_copyright
    uihooks_no_int,       // melo_display_sync
    uihooks_no_int,       // melo_display_sid_model
    uihooks_no_int,       // melo_display_tune_number
    uihooks_no_int,       // melo_display_default_tune
    uihooks_no_int,       // melo_display_number_of_tunes
    uihooks_console_error_string,
    uihooks_console_messagebox,
    uihooks_console_extend_image_dialog,
    uihooks_console_show_help,
    platform_check_signals,  // dispatch_events
    uihooks_nothing,         // mouse_update
    uihooks_nothing,         // joystick_update
    uihooks_no_speed,        // display_speed
    uihooks_no_text,         // display_title_note
    uihooks_nothing,         // update_menus
    uihooks_no_drive_status,
    uihooks_no_drive_track,
    uihooks_no_drive_led,
    uihooks_no_int,          // set_tape_status
    uihooks_no_int,          // display_tape_motor_status
    uihooks_no_int,          // display_tape_control_status
    uihooks_no_int,          // display_tape_counter
    uihooks_no_drive_image,  // display_drive_current_image
    uihooks_no_text,         // display_tape_current_image
    canvas_console_register_raster,
    canvas_console_create,
    canvas_console_set_palette,
    canvas_console_resize,
    canvas_console_refresh,
    canvas_console_destroy,
    canvas_draw_buffer_alloc,
    canvas_console_draw_buffer_free,
    canvas_draw_buffer_clear,
};

// The live table is a writable copy. Replacing entries leaves uihooks_console as it was, which is
// what uihooks_reset relies on.
UiHooks ui_hooks = uihooks_console;

// Copies the whole struct, so functions and mouse pointers go back together and no replaced entry
// survives.
void uihooks_reset()
{
    ui_hooks = uihooks_console;
}

/* ------------------------------------------------------------------------ */
/* Formatted messages */

void ui_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    ui_hooks.error_string(text);
    free(text);
    // The time the user spends reading the message is not lag.
    vsync_suspend_speed_eval();
}

// The message is formatted first and stays owned here: it is freed as soon as the hook returns, so
// a hook that needs the text longer has to copy it.
void ui_message(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    ui_hooks.messagebox(text, "ORBA Information", UI_MB_OK | UI_MB_ICONINFORMATION);
    free(text);
    vsync_suspend_speed_eval();
}

// Formats twice: first the caller's message, then that text as an argument of the question, so
// percent signs in the finished message are not expanded again. Any answer but Yes gives 1, which
// includes the console form's No.
int ui_jam_dialog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    char *question = util_format("%s\n\nStart monitor?", text);
    int answer = ui_hooks.messagebox(question, "ORBA CPU JAM", UI_MB_YESNO);
    free(question);
    free(text);
    return answer == UI_IDYES ? 2 : 1;
}
