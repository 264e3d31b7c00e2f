// The main program: brings every subsystem up in a fixed order, each step
// with its failure path, then enters the main CPU loop, which never returns.
//
// Order matters: every settings table is registered before any option table
// (options name settings); factory values are applied before the settings
// file is read, and the command line is parsed after it, so options win over
// the file. The log output is opened only after the command line (-logfile)
// and before machine_init opens the modules' named logs; what is logged
// before then waits in the log, and a start-up that stops earlier opens the
// log on its way out, so its reason reaches orba.log and the terminal. The
// help is printed before any display is opened or any file read.
//
// Every external step is reached through main_calls so a test can record the
// order of the calls without building a machine.
#include "app/main.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/charset.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "core/zfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "media/attach.h"
#include "media/autostart.h"
#include "media/diskimage.h"
#include "media/fsdevice.h"
#include "media/tape.h"
#include "media/vdrive.h"
#include "sound/sound.h"
#include "video/gfxoutput.h"
#include "video/palette.h"
#include "video/screenshot.h"

static char *main_autostart_name = nullptr;
static char *main_tape_name = nullptr;
static char *main_disk_names[4] = {nullptr, nullptr, nullptr, nullptr};  // units 8 to 11
static int main_do_core_dump = 0;

/* ------------------------------------------------------------------------ */
/* Setting and options */

int main_set_core_dump(int value, int /*param*/)
{
    main_do_core_dump = value;
    return 0;
}

static const Resource main_resources[] = {
    resource_int("DoCoreDump", 0, &main_do_core_dump, main_set_core_dump),
    RESOURCE_LIST_END,
};

// Every option the program takes: the registered ones, then those that only
// the player mode registers (-melo, -tune and their kin), so one help shows
// both. The second list comes from registering the player mode's tables.
static void main_show_help()
{
    cmdline_show_help(0);
    if (melo_mode)
        return;
    int count = cmdline_get_num_options();
    const char **names = (const char **)xmalloc(sizeof(char *) * (size_t)(count + 1));
    for (int i = 0; i < count; i++)
        names[i] = cmdline_get_options()[i].name;
    melo_mode = 1;
    if (main_init_cmdline_options() == 0) {
        const CmdlineOption *all = cmdline_get_options();
        CmdlineOption *own = (CmdlineOption *)xmalloc(sizeof(CmdlineOption) * (size_t)(cmdline_get_num_options() + 1));
        int n = 0;
        for (int i = 0; i < cmdline_get_num_options(); i++) {
            int known = 0;
            for (int j = 0; j < count && !known; j++)
                known = strcmp(names[j], all[i].name) == 0;
            if (!known)
                own[n++] = all[i];
        }
        printf("Options of the SID player mode (with -melo):\n\n");
        cmdline_print_options(stdout, n, own);
        fflush(stdout);
        free(own);
    }
    melo_mode = 0;
    free(names);
}

static int main_cmdline_help(const char * /*arg*/, int /*param*/)
{
    main_show_help();
    exit(0);
}

static int main_cmdline_default(const char * /*arg*/, int /*param*/)
{
    resources_set_defaults();
    return 0;
}

static int main_cmdline_autostart(const char *arg, int /*param*/)
{
    util_replace_string(&main_autostart_name, arg);
    return 0;
}

static int main_cmdline_attach(const char *arg, int unit)
{
    if (unit == 1)
        util_replace_string(&main_tape_name, arg);
    else if (unit >= 8 && unit <= 11)
        util_replace_string(&main_disk_names[unit - 8], arg);
    else
        platform_startup_error("cmdline_attach(): unexpected unit number %d?!\n", unit);
    return 0;
}

static int main_cmdline_console(const char * /*arg*/, int /*param*/)
{
    console_mode = 1;
    return 0;
}

#define MAIN_HELP_OPTIONS                                                                          \
    {"-help", CALL_FUNCTION, 0, main_cmdline_help, 0, nullptr, 0, nullptr,                         \
     "Show a list of the available options and exit normally"},                                    \
        {"-?", CALL_FUNCTION, 0, main_cmdline_help, 0, nullptr, 0, nullptr,                        \
         "Show a list of the available options and exit normally"},                                \
        {"-h", CALL_FUNCTION, 0, main_cmdline_help, 0, nullptr, 0, nullptr,                        \
         "Show a list of the available options and exit normally"}

#define MAIN_CORE_OPTIONS                                                                          \
    {"-core", SET_RESOURCE, 0, nullptr, 0, "DoCoreDump", 1, nullptr, "Allow production of core dumps"}, \
        {"+core", SET_RESOURCE, 0, nullptr, 0, "DoCoreDump", 0, nullptr, "Do not produce core dumps"}

static const CmdlineOption main_cmdline_options[] = {
    MAIN_HELP_OPTIONS,
    {"-default", CALL_FUNCTION, 0, main_cmdline_default, 0, nullptr, 0, nullptr,
     "Restore default (factory) settings"},
    {"-autostart", CALL_FUNCTION, 1, main_cmdline_autostart, 0, nullptr, 0, "<name>",
     "Attach and autostart tape/disk image <name>"},
    {"-1", CALL_FUNCTION, 1, main_cmdline_attach, 1, nullptr, 0, "<name>", "Attach <name> as a tape image"},
    {"-8", CALL_FUNCTION, 1, main_cmdline_attach, 8, nullptr, 0, "<name>",
     "Attach <name> as a disk image in drive #8"},
    {"-9", CALL_FUNCTION, 1, main_cmdline_attach, 9, nullptr, 0, "<name>",
     "Attach <name> as a disk image in drive #9"},
    {"-10", CALL_FUNCTION, 1, main_cmdline_attach, 10, nullptr, 0, "<name>",
     "Attach <name> as a disk image in drive #10"},
    {"-11", CALL_FUNCTION, 1, main_cmdline_attach, 11, nullptr, 0, "<name>",
     "Attach <name> as a disk image in drive #11"},
    {"-console", CALL_FUNCTION, 0, main_cmdline_console, 0, nullptr, 0, nullptr,
     "Console mode (for playing music)"},
    MAIN_CORE_OPTIONS,
    CMDLINE_LIST_END,
};

static const CmdlineOption main_melo_cmdline_options[] = {
    MAIN_HELP_OPTIONS,
    {"-console", CALL_FUNCTION, 0, main_cmdline_console, 0, nullptr, 0, nullptr,
     "Console mode (for music playback)"},
    MAIN_CORE_OPTIONS,
    CMDLINE_LIST_END,
};

/* ------------------------------------------------------------------------ */
/* Registration */

int main_init_resources()
{
    const MainCalls &c = main_calls;
    if (c.resources_init("C64") < 0) {
        platform_startup_error("Cannot initialize resource handling.\n");
        return -1;
    }
    if (c.log_resources_init() < 0) {
        platform_startup_error("Cannot initialize log resource handling.\n");
        return -1;
    }
    if (resources_register(main_resources) < 0) {
        platform_startup_error("Cannot initialize main resources.\n");
        return -1;
    }
    if (c.sysfile_resources_init() < 0) {
        platform_startup_error("Cannot initialize resources for the system file locator.\n");
        return -1;
    }
    if (c.ui_resources_init() < 0) {
        platform_startup_error("Cannot initialize UI-specific resources.\n");
        return -1;
    }
    if (c.attach_resources_init() < 0) {
        platform_startup_error("Cannot initialize file system-specific resources.\n");
        return -1;
    }
    if (c.fsdevice_resources_init() < 0) {
        platform_startup_error("Cannot initialize file system device-specific resources.\n");
        return -1;
    }
    if (c.machine_resources_init() < 0) {
        platform_startup_error("Cannot initialize machine-specific resources.\n");
        return -1;
    }
    if (c.joystick_resources_init() < 0) {
        platform_startup_error("Cannot initialize joystick-specific resources.\n");
        return -1;
    }
    return 0;
}

int main_init_cmdline_options()
{
    const MainCalls &c = main_calls;
    if (c.cmdline_init() < 0) {
        platform_startup_error("Cannot initialize resource handling.\n");
        return -1;
    }
    if (c.log_cmdline_options_init() < 0) {
        platform_startup_error("Cannot initialize log command-line option handling.\n");
        return -1;
    }
    if (cmdline_register_options(melo_mode ? main_melo_cmdline_options : main_cmdline_options) < 0) {
        platform_startup_error("Cannot initialize main command-line options.\n");
        return -1;
    }
    if (c.sysfile_cmdline_options_init() < 0) {
        platform_startup_error("Cannot initialize command-line options for system file locator.\n");
        return -1;
    }
    if (!melo_mode && c.ui_cmdline_options_init() < 0) {
        platform_startup_error("Cannot initialize UI-specific command-line options.\n");
        return -1;
    }
    if (!melo_mode && c.attach_cmdline_options_init() < 0) {
        platform_startup_error("Cannot initialize Attach-specific command-line options.\n");
        return -1;
    }
    if (c.machine_cmdline_options_init() < 0) {
        platform_startup_error("Cannot initialize machine-specific command-line options.\n");
        return -1;
    }
    if (!melo_mode && c.fsdevice_cmdline_options_init() < 0) {
        platform_startup_error("Cannot initialize file system-specific command-line options.\n");
        return -1;
    }
    if (!melo_mode && c.joystick_cmdline_options_init() < 0) {
        platform_startup_error("Cannot initialize joystick-specific command-line options.\n");
        return -1;
    }
    if (!melo_mode && c.keybuf_cmdline_options_init() < 0) {
        platform_startup_error("Cannot initialize keyboard buffer-specific command-line options.\n");
        return -1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Autostart name */

static int main_is_hex_digit(unsigned char c)
{
    c = (unsigned char)toupper(c);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

char *main_decode_hex_escapes(const char *text)
{
    size_t len = strlen(text);
    char *out = (char *)xmalloc(len + 1);
    char *o = out;
    const char *p = text;
    while (*p != '\0') {
        if (*p != '$') {
            *o++ = *p++;
            continue;
        }
        p++;
        int value = 0;
        for (int n = 0; n < 2 && main_is_hex_digit((unsigned char)*p); n++, p++) {
            int c = toupper((unsigned char)*p);
            value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
        }
        *o++ = (char)value;
    }
    *o = '\0';
    return out;
}

// "image:program" starts the named program of the image when the part before
// the last colon is a readable file; otherwise the whole name is the image.
// An image part that is there but no plain file (a pipe would block the test
// open) goes on to the autostart, which refuses it with the reason.
static int main_autostart(const char *name)
{
    const char *colon = strrchr(name, ':');
    if (colon != nullptr) {
        char *image = stralloc(name);
        image[colon - name] = '\0';
        char *program = image + (colon - name) + 1;
        int plain = zfile_check_plain(image) == 0;
        FILE *f = plain ? fopen(image, "r") : nullptr;
        if (f != nullptr || !plain) {
            if (f != nullptr)
                fclose(f);
            charset_convert_string(program, 0);
            char *decoded = main_decode_hex_escapes(program);
            int rc = main_calls.autostart_autodetect(image, decoded, 0, 0);
            free(decoded);
            free(image);
            return rc;
        }
        free(image);
    }
    return main_calls.autostart_autodetect(name, nullptr, 0, 0);
}

/* ------------------------------------------------------------------------ */
/* Exit handler */

void main_exit_handler()
{
    signal(SIGINT, SIG_IGN);
    log_message(LOG_HANDLE_DEFAULT, "\nExiting...");
    main_calls.machine_shutdown();
    main_calls.sound_close();
    main_calls.joystick_close();
    // Only now, with every image detached and packed again.
    zfile_shutdown();
    putchar('\n');
    fflush(stdout);
}

/* ------------------------------------------------------------------------ */
/* Start-up */

static int main_is_help_word(const char *word)
{
    return strcmp(word, "-help") == 0 || strcmp(word, "-?") == 0 || strcmp(word, "-h") == 0
           || strcmp(word, "--help") == 0;
}

// A start-up that stops before the log is open opens it now, so the reasons
// logged so far reach orba.log and the terminal. -1.
static int main_startup_failed()
{
    if (!log_is_open())
        log_init();
    return -1;
}

static void main_banner()
{
    log_message(LOG_HANDLE_DEFAULT, "*** ORBA Version %s ***", "1.8");
    log_message(LOG_HANDLE_DEFAULT, " ");
    log_message(LOG_HANDLE_DEFAULT, "Welcome to %s, a cycle-exact emulator of the Commodore %s.",
                platform_program_name(), "C64");
    log_message(LOG_HANDLE_DEFAULT, " ");
    log_message(LOG_HANDLE_DEFAULT, "Written by the ORBA developers.");
    log_message(LOG_HANDLE_DEFAULT, " ");
    log_message(LOG_HANDLE_DEFAULT, "ORBA comes with ABSOLUTELY NO WARRANTY. It is free software; the");
    log_message(LOG_HANDLE_DEFAULT, "licence file of the distribution tells what you may do with it.");
    log_message(LOG_HANDLE_DEFAULT, " ");
}

// The player mode's fixed sound settings, in place of the settings file.
static void main_melo_settings()
{
    static const struct {
        const char *name;
        int value;
    } settings[] = {
        {"Drive8Type", 0},        {"Sound", 1},          {"SidUseMirel", 1},
        {"SidModel", 0},          {"SidFilters", 1},     {"SoundSampleRate", 44100},
        {"SoundSpeedAdjustment", 2}, {"SoundBufferSize", 1000}, {"SoundSuspendTime", 0},
    };
    for (const auto &s : settings)
        main_calls.resources_set_value(s.name, s.value);
}

int main_program(int argc, char **argv)
{
    const MainCalls &c = main_calls;

    // Start from nothing even when called twice in one process (tests).
    util_replace_string(&main_autostart_name, nullptr);
    util_replace_string(&main_tape_name, nullptr);
    for (char *&name : main_disk_names)
        util_replace_string(&name, nullptr);

    // 1. Pre-scan: whole words only, every word, before anything else. The
    // help is wanted before any display is opened or any file read.
    int help = 0;
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "-console") == 0)
            console_mode = 1;
        else if (strcmp(argv[i], "-melo") == 0)
            melo_mode = 1;
        else if (main_is_help_word(argv[i]))
            help = 1;
    }
    // Without a window the terminal is the user's view of the program.
    log_set_terminal_level(console_mode || melo_mode ? LOG_LEVEL_MESSAGE : LOG_LEVEL_ERROR);

    c.platform_startup(&argc, argv);

    if (c.atexit(main_exit_handler) != 0) {
        perror("atexit");
        return -1;
    }

    c.drive_setup_context();
    c.sysfile_init("C64");

    if (main_init_resources() < 0)
        return main_startup_failed();
    if (main_init_cmdline_options() < 0)
        return main_startup_failed();

    if (help) {
        main_show_help();
        exit(0);
    }

    c.resources_set_defaults();

    if (!console_mode && c.ui_init(&argc, argv) < 0) {
        platform_startup_error("Cannot initialize the UI.\n");
        return main_startup_failed();
    }

    if (melo_mode) {
        main_melo_settings();
    } else {
        // A bad line has been reported with its number, and its setting
        // keeps the factory value; the file's other lines stand.
        int rc = c.resources_load(nullptr);
        if (rc < 0 && rc != -2)
            c.resources_set_defaults();
    }

    if (c.cmdline_parse(&argc, argv) < 0) {
        platform_startup_error("Error parsing command-line options, bailing out. For help use '-help'\n");
        return main_startup_failed();
    }

    int first_left = 1;
    if (argc >= 1 && main_autostart_name == nullptr) {
        main_autostart_name = stralloc(argv[1]);
        first_left = 2;
    }
    if (argc >= first_left) {
        char *extra = stralloc("");
        for (int i = first_left; i <= argc; i++) {
            char *n = util_join_strings(extra, " ", argv[i], nullptr);
            free(extra);
            extra = n;
        }
        platform_startup_error("Extra arguments on command-line: %s\n", extra);
        free(extra);
        return main_startup_failed();
    }

    if (c.log_init() < 0)
        platform_startup_error("Cannot startup logging system.\n");

    main_banner();

    if (!console_mode) {
        if (c.ui_init_finish() < 0)
            return -1;
        if (c.canvas_init() < 0)
            return -1;
    }

    c.platform_setup_signals(main_do_core_dump);

    if (melo_mode) {
        if (main_autostart_name != nullptr && c.machine_load_psid(main_autostart_name) < 0) {
            platform_startup_error("`%s' is not a valid PSID file.", main_autostart_name);
            return -1;
        }
    } else {
        c.joystick_init();
        c.palette_init();
        c.gfxoutput_init();
        c.screenshot_init();
        c.drivecpu_init(0);
        c.drivecpu_init(1);
    }

    if (c.machine_init() < 0) {
        // A box as well: the window is up, and without it the user sees it
        // vanish (the reasons, such as missing ROMs, are in the log).
        platform_startup_error("Machine initialization failed.");
        return -1;
    }

    if (!melo_mode && c.console_init() < 0) {
        platform_startup_error("Console initialization failed.");
        return -1;
    }

    c.keyboard_init();

    if (!melo_mode) {
        c.disk_image_init();
        c.vdrive_init();
        // What cannot be attached is said in the window too (ui_error);
        // the machine starts all the same.
        if (main_autostart_name != nullptr && main_autostart(main_autostart_name) < 0)
            ui_error("Cannot autostart `%s'.", main_autostart_name);
        for (int unit = 8; unit <= 11; unit++) {
            const char *name = main_disk_names[unit - 8];
            if (name != nullptr && c.attach_disk(unit, name) < 0)
                ui_error("Cannot attach disk image `%s' to unit %d.", name, unit);
        }
        if (main_tape_name != nullptr && c.tape_attach_image(main_tape_name) < 0)
            ui_error("Cannot attach tape image `%s'.", main_tape_name);
    }

    c.ui_init_finalize();

    // A signal during start-up ends the program here, before any emulation.
    c.platform_check_signals();

    c.machine_reset_and_run();
    return 0;  // the main CPU loop does not return
}

/* ------------------------------------------------------------------------ */
/* The real steps */

static int main_atexit(void (*handler)())
{
    return atexit(handler);
}

static int main_set_int_value(const char *name, int value)
{
    return resources_set_value(name, value);
}

static void main_palette_init()
{
    palette_init();
}

static void main_gfxoutput_init()
{
    gfxoutput_init();
}

static void main_screenshot_init()
{
    screenshot_init();
}

static void main_drivecpu_init(int dnr)
{
    drivecpu_init(dnr == 0 ? &drive0_context : &drive1_context);
}

static int main_tape_attach_image(const char *path)
{
    return tape_attach_image(path);
}

// The user interface's steps, through its hooks (console forms when no
// window user interface is linked).
static int main_ui_resources_init()
{
    return ui_hooks.resources_init();
}

static int main_joystick_resources_init()
{
    return ui_hooks.joystick_resources_init();
}

static int main_ui_cmdline_options_init()
{
    return ui_hooks.cmdline_options_init();
}

static int main_joystick_cmdline_options_init()
{
    return ui_hooks.joystick_cmdline_options_init();
}

static int main_ui_init(int *argc, char **argv)
{
    return ui_hooks.init(argc, argv);
}

static int main_ui_init_finish()
{
    return ui_hooks.init_finish();
}

static int main_canvas_init()
{
    return ui_hooks.canvas_init();
}

static void main_joystick_init()
{
    ui_hooks.joystick_init();
}

static int main_console_init()
{
    return ui_hooks.console_init();
}

static int main_ui_init_finalize()
{
    return ui_hooks.init_finalize();
}

static void main_joystick_close()
{
    ui_hooks.joystick_close();
}

static void main_reset_and_run()
{
    interrupt_trigger_reset(&maincpu_int_status);
    maincpu_run();
}

static const MainCalls main_calls_real = {
    platform_startup,
    main_atexit,
    drive_setup_context,
    sysfile_init,
    resources_init,
    log_resources_init,
    sysfile_resources_init,
    main_ui_resources_init,
    attach_resources_init,
    fsdevice_resources_init,
    machine_resources_init,
    main_joystick_resources_init,
    cmdline_init,
    log_cmdline_options_init,
    sysfile_cmdline_options_init,
    main_ui_cmdline_options_init,
    attach_cmdline_options_init,
    machine_cmdline_options_init,
    fsdevice_cmdline_options_init,
    main_joystick_cmdline_options_init,
    keybuf_cmdline_options_init,
    resources_set_defaults,
    main_ui_init,
    main_set_int_value,
    resources_load,
    cmdline_parse,
    log_init,
    main_ui_init_finish,
    main_canvas_init,
    platform_setup_signals,
    machine_load_psid,
    main_joystick_init,
    main_palette_init,
    main_gfxoutput_init,
    main_screenshot_init,
    main_drivecpu_init,
    machine_init,
    main_console_init,
    keyboard_init,
    disk_image_init,
    vdrive_init,
    autostart_autodetect,
    attach_disk,
    main_tape_attach_image,
    main_ui_init_finalize,
    platform_check_signals,
    main_reset_and_run,
    machine_shutdown,
    sound_close,
    main_joystick_close,
};

MainCalls main_calls = main_calls_real;

void main_calls_reset()
{
    main_calls = main_calls_real;
}
