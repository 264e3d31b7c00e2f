// The user interface's start-up steps, messages and event pump, in their
// console form: no window is opened. Errors are written to standard error and
// as a line on the default log; ui_dispatch_events is the per-frame safe
// point at which a recorded termination signal ends the program.
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/vsync.h"

static int ui_fullscreen_device;
static int ui_fullscreen_bitdepth;
static int ui_fullscreen_width;
static int ui_fullscreen_height;
static int ui_fullscreen_refresh_rate;
static int ui_fullscreen_enabled;
static int ui_save_resources_on_exit;
static int ui_confirm_on_exit;
static char *ui_monitor_dimensions;

static int ui_set_int(int value, int param)
{
    static int *const vars[] = {&ui_fullscreen_device,      &ui_fullscreen_bitdepth, &ui_fullscreen_width,
                                &ui_fullscreen_height,      &ui_fullscreen_refresh_rate,
                                &ui_fullscreen_enabled,     &ui_save_resources_on_exit,
                                &ui_confirm_on_exit};
    *vars[param] = value;
    return 0;
}

static int ui_set_monitor_dimensions(const char *value, int /*param*/)
{
    util_replace_string(&ui_monitor_dimensions, value != nullptr ? value : "");
    return 0;
}

static const Resource ui_resources[] = {
    resource_int("FullscreenDevice", 0, &ui_fullscreen_device, ui_set_int, 0),
    resource_int("FullscreenBitdepth", 8, &ui_fullscreen_bitdepth, ui_set_int, 1),
    resource_int("FullscreenWidth", 640, &ui_fullscreen_width, ui_set_int, 2),
    resource_int("FullscreenHeight", 480, &ui_fullscreen_height, ui_set_int, 3),
    resource_int("FullscreenRefreshRate", 0, &ui_fullscreen_refresh_rate, ui_set_int, 4),
    resource_int("FullscreenEnabled", 0, &ui_fullscreen_enabled, ui_set_int, 5),
    resource_int("SaveResourcesOnExit", 0, &ui_save_resources_on_exit, ui_set_int, 6),
    resource_int("ConfirmOnExit", 1, &ui_confirm_on_exit, ui_set_int, 7),
    resource_string("MonitorDimensions", "", &ui_monitor_dimensions, ui_set_monitor_dimensions),
    RESOURCE_LIST_END,
};

int ui_resources_init()
{
    return resources_register(ui_resources);
}

static const CmdlineOption ui_cmdline_options[] = {
    {"-saveres", SET_RESOURCE, 0, nullptr, 0, "SaveResourcesOnExit", 1, nullptr,
     "Save settings (resources) on exit"},
    {"+saveres", SET_RESOURCE, 0, nullptr, 0, "SaveResourcesOnExit", 0, nullptr,
     "Never save settings (resources) on exit"},
    // "-" asks for confirmation, as its help says (and as "-saveres" switches on).
    {"-confirmexit", SET_RESOURCE, 0, nullptr, 0, "ConfirmOnExit", 1, nullptr,
     "Confirm quiting ORBA"},
    {"+confirmexit", SET_RESOURCE, 0, nullptr, 0, "ConfirmOnExit", 0, nullptr,
     "Never confirm quiting ORBA"},
    CMDLINE_LIST_END,
};

int ui_cmdline_options_init()
{
    return cmdline_register_options(ui_cmdline_options);
}

int ui_init(int * /*argc*/, char ** /*argv*/)
{
    return 0;
}

int ui_init_finish()
{
    return 0;
}

int ui_init_finalize()
{
    return 0;
}

void ui_error_string(const char *text)
{
    // Messages often end in "\n"; the log and the terminal add their own.
    size_t len = strlen(text);
    int trim = (len > 0 && text[len - 1] == '\n') ? 1 : 0;
    fprintf(stderr, "%.*s\n", (int)(len - (size_t)trim), text);
    fflush(stderr);
    log_message(LOG_HANDLE_DEFAULT, "%.*s", (int)(len - (size_t)trim), text);
}

void ui_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    ui_error_string(text);
    free(text);
    // The time the user spends reading the message is not lag.
    vsync_suspend_speed_eval();
}

int ui_jam_dialog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    ui_error_string(text);
    free(text);
    return 1;  // no one to ask: reset
}

void ui_update_menus()
{
}

void ui_cmdline_show_help(int num_options, const CmdlineOption *options)
{
    printf("\nAvailable command-line options:\n\n");
    for (int i = 0; i < num_options; i++) {
        const CmdlineOption *o = &options[i];
        fputs(o->name, stdout);
        if (o->need_arg && o->param_name != nullptr)
            printf(" %s", o->param_name);
        printf("\n\t%s\n", o->description);
    }
    putchar('\n');
    fflush(stdout);
}

void ui_display_speed(float /*percent*/, float /*framerate*/, int /*warp_flag*/)
{
}

void ui_dispatch_events()
{
    platform_check_signals();
}
