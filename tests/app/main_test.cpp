// Start-up: the order of the calls (normal and player mode), each failure
// path with its message, leftover arguments, autostart names, hex escapes.
#include "app/main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"

namespace {

// Drives main_program through the main_calls table, whose entries are replaced by recorders that
// append a step to rec. Many of them return the result planned in fail, and a few go on to the
// real resource, log and command-line functions, so that options and defaults are handled for
// real. The main loop entry throws, which brings control back to run(). The tests then compare
// rec, the captured stderr and the log file with what they expect. These globals outlive a run, so
// SetUp has to come before each new one.
std::vector<std::string> rec;
// A step missing here succeeds with 0. Some recorders, such as attach_disk, only ask whether their
// key is present and return -1 whatever the value.
std::map<std::string, int> fail;  // step -> result to return
// Carries no data: its type alone tells run() that start-up got as far as machine_reset_and_run.
struct MainLoopReached {};

// Records the step before looking up its result, so a failing step is itself the last entry of
// rec. The failure tests rely on that.
int result(const char *name)
{
    rec.push_back(name);
    // find() rather than operator[], which would insert a key and make the later fail.count()
    // checks see a failure nobody planned.
    auto it = fail.find(name);
    return it == fail.end() ? 0 : it->second;
}

// The generic lambda takes any argument list, so one macro serves entries of different signatures;
// #name turns the entry's name into the text that goes into rec.
#define REC_INT(name) [](auto...) -> int { return result(#name); }
// The planned result is dropped here: a failure entered in fail for such a step has no effect.
#define REC_VOID(name) [](auto...) -> void { result(#name); }

// Lets the real parser accept -melo. The player mode is already in force before parsing:
// PlayerModeOrder expects a different sequence of steps ahead of cmdline_parse, and SetUp has
// cleared the flag.
int melo_option(const char *, int)
{
    melo_mode = 1;
    return 0;
}

// Registered by the machine_cmdline_options_init recorder below. Without it the real parser would
// have no -melo in its tables.
const CmdlineOption machine_options[] = {
    {"-melo", CALL_FUNCTION, 0, melo_option, 0, nullptr, 0, nullptr, "Player mode"},
    CMDLINE_LIST_END,
};

// Runs in every SetUp, so an entry that a test has replaced by hand, as ImagesAndAutostart does,
// gets its recorder back for the next run.
void install_recorders()
{
    MainCalls &c = main_calls;
    c.platform_startup = REC_INT(platform_startup);
    c.atexit = REC_INT(atexit);
    c.drive_setup_context = REC_VOID(drive_setup_context);
    c.sysfile_init = REC_INT(sysfile_init);
    // A planned failure returns before the real function is reached; otherwise the real one runs,
    // because the later steps that are not faked build on its tables. The log and command-line
    // entries below follow the same pattern.
    c.resources_init = [](const char *m) -> int {
        int r = result("resources_init");
        return r < 0 ? r : resources_init(m);
    };
    c.log_resources_init = [] {
        int r = result("log_resources_init");
        return r < 0 ? r : log_resources_init();
    };
    c.sysfile_resources_init = REC_INT(sysfile_resources_init);
    c.ui_resources_init = REC_INT(ui_resources_init);
    c.attach_resources_init = REC_INT(attach_resources_init);
    c.fsdevice_resources_init = REC_INT(fsdevice_resources_init);
    c.machine_resources_init = REC_INT(machine_resources_init);
    c.joystick_resources_init = REC_INT(joystick_resources_init);
    c.cmdline_init = [] {
        int r = result("cmdline_init");
        return r < 0 ? r : cmdline_init();
    };
    c.log_cmdline_options_init = [] {
        int r = result("log_cmdline_options_init");
        return r < 0 ? r : log_cmdline_options_init();
    };
    c.sysfile_cmdline_options_init = REC_INT(sysfile_cmdline_options_init);
    c.ui_cmdline_options_init = REC_INT(ui_cmdline_options_init);
    c.attach_cmdline_options_init = REC_INT(attach_cmdline_options_init);
    c.machine_cmdline_options_init = [] {
        int r = result("machine_cmdline_options_init");
        return r < 0 ? r : cmdline_register_options(machine_options);
    };
    c.fsdevice_cmdline_options_init = REC_INT(fsdevice_cmdline_options_init);
    c.joystick_cmdline_options_init = REC_INT(joystick_cmdline_options_init);
    c.keybuf_cmdline_options_init = REC_INT(keybuf_cmdline_options_init);
    // Ignores any planned result and returns what the real function says; the call is recorded so
    // that BadSettingsLineKeepsTheFileOtherwise can see whether it follows resources_load.
    c.resources_set_defaults = [] {
        result("resources_set_defaults");
        return resources_set_defaults();
    };
    c.ui_init = REC_INT(ui_init);
    // The setting goes into the trace only and is not stored, for instance "set Sound=1", so a
    // test can check name, value and order in one comparison.
    c.resources_set_value = [](const char *name, int value) {
        rec.push_back(std::string("set ") + name + "=" + std::to_string(value));
        return 0;
    };
    c.resources_load = REC_INT(resources_load);
    // The real parser works on the caller's argc and argv through the pointers, so main_program
    // sees the true leftover arguments. A planned result is ignored; errors come from the
    // arguments themselves.
    c.cmdline_parse = [](int *argc, char **argv) {
        result("cmdline_parse");
        return cmdline_parse(argc, argv);
    };
    // Only recorded, so the log stays on the temporary file that SetUp handed to log_set_file.
    c.log_init = REC_INT(log_init);
    c.ui_init_finish = REC_INT(ui_init_finish);
    c.canvas_init = REC_INT(canvas_init);
    // The argument is part of the entry, which lets the tests tell a start with -core (1) from one
    // without (0).
    c.platform_setup_signals = [](int core) { rec.push_back("platform_setup_signals " + std::to_string(core)); };
    c.machine_load_psid = [](const char *path) {
        rec.push_back(std::string("machine_load_psid ") + path);
        return fail.count("machine_load_psid") ? -1 : 0;
    };
    c.joystick_init = REC_VOID(joystick_init);
    c.palette_init = REC_VOID(palette_init);
    c.gfxoutput_init = REC_VOID(gfxoutput_init);
    c.screenshot_init = REC_VOID(screenshot_init);
    c.drivecpu_init = [](int d) { rec.push_back("drivecpu_init " + std::to_string(d)); };
    c.machine_init = REC_INT(machine_init);
    c.console_init = REC_INT(console_init);
    c.keyboard_init = REC_VOID(keyboard_init);
    c.disk_image_init = REC_VOID(disk_image_init);
    c.vdrive_init = REC_VOID(vdrive_init);
    // A null program means that no name was given. It is written as "(none)", since a null pointer
    // must not be appended to a string.
    c.autostart_autodetect = [](const char *path, const char *program, int, int) {
        rec.push_back(std::string("autostart ") + path + " " + (program ? program : "(none)"));
        return 0;
    };
    c.attach_disk = [](int unit, const char *path) {
        rec.push_back("attach_disk " + std::to_string(unit) + " " + path);
        return fail.count("attach_disk") ? -1 : 0;
    };
    c.tape_attach_image = [](const char *path) {
        rec.push_back(std::string("tape_attach_image ") + path);
        return fail.count("tape_attach_image") ? -1 : 0;
    };
    c.ui_init_finalize = REC_INT(ui_init_finalize);
    c.platform_check_signals = REC_VOID(platform_check_signals);
    // Throwing unwinds through main_program into run(), so the test gets control back where the
    // emulator would start running. fail is not consulted here.
    c.machine_reset_and_run = [] {
        rec.push_back("machine_reset_and_run");
        throw MainLoopReached();
    };
    // The last three entries belong to the way out and are checked by the ExitHandler test through
    // main_exit_handler.
    c.machine_shutdown = REC_VOID(machine_shutdown);
    c.sound_close = REC_VOID(sound_close);
    c.joystick_close = REC_VOID(joystick_close);
}

// Fixture that gives each run clean globals, fresh recorders and its own log file. Tests with
// several runs call SetUp by hand between them; those that also call TearDown finish with another
// SetUp, because the framework calls TearDown once more after the body.
class MainProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        rec.clear();
        fail.clear();
        // Both flags are globals that a run may set; a leftover 1 would turn the next normal start
        // into a console or player start.
        melo_mode = console_mode = 0;
        install_recorders();
        // A file from tmpfile has no name to clean up and vanishes when it is closed.
        log_file = tmpfile();
        log_set_file(log_file);
    }
    void TearDown() override
    {
        main_calls_reset();
        fclose(log_file);
    }
    // Runs main_program; 1 when the main loop was reached, else its result.
    int run(std::vector<std::string> args)
    {
        // The strings are members, so the pointers in argv remain valid after run() returns. The
        // first one takes the place of the program name.
        storage = {"orba"};
        storage.insert(storage.end(), args.begin(), args.end());
        argv.clear();
        // The pointers are taken only once storage is complete: growing the vector could move the
        // strings and leave earlier pointers dangling.
        for (std::string &s : storage)
            argv.push_back(s.data());
        // C programs expect argv[argc] to be null. The count passed on is that of storage, which
        // leaves this entry out.
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        int rc;
        try {
            rc = main_program((int)storage.size(), argv.data());
        } catch (MainLoopReached &) {
            rc = 1;
        }
        // Reached on both ways out of the try block. The capture has to be ended each time, since
        // googletest allows only one stderr capture at once.
        err = testing::internal::GetCapturedStderr();
        return rc;
    }
    // Returns the whole log so far: pending output is flushed, then the file is read from its
    // start. Reading ends at the end of the file, so lines logged later are appended.
    std::string log_text()
    {
        fflush(log_file);
        rewind(log_file);
        std::string s;
        // An int, not a char, so that a byte of 0xff is not taken for EOF.
        int c;
        while ((c = fgetc(log_file)) != EOF)
            s += (char)c;
        return s;
    }
    std::vector<std::string> storage;
    std::vector<char *> argv;
    // Holds only what the last run() wrote to stderr; lines logged afterwards need a capture of
    // their own.
    std::string err;
    FILE *log_file = nullptr;
};

// The steps both modes share. After the last one they part: a normal start goes on with
// ui_cmdline_options_init, the player mode with machine_cmdline_options_init.
const std::vector<std::string> registration = {
    "platform_startup", "atexit", "drive_setup_context", "sysfile_init", "resources_init",
    "log_resources_init", "sysfile_resources_init", "ui_resources_init", "attach_resources_init",
    "fsdevice_resources_init", "machine_resources_init", "joystick_resources_init", "cmdline_init",
    "log_cmdline_options_init", "sysfile_cmdline_options_init",
};

// Takes the first list by value, so the shared registration list is left unchanged.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MainProgram, StartUpOrder)
{
    ASSERT_EQ(run({}), 1);
    // Comparing the whole list makes an added, missing or swapped step fail alike.
    EXPECT_EQ(rec, concat(registration, {
                                            "ui_cmdline_options_init", "attach_cmdline_options_init",
                                            "machine_cmdline_options_init", "fsdevice_cmdline_options_init",
                                            "joystick_cmdline_options_init", "keybuf_cmdline_options_init",
                                            "resources_set_defaults", "ui_init", "resources_load",
                                            "cmdline_parse", "log_init", "ui_init_finish", "canvas_init",
                                            "platform_setup_signals 0", "joystick_init", "palette_init",
                                            "gfxoutput_init", "screenshot_init", "drivecpu_init 0",
                                            "drivecpu_init 1", "machine_init", "console_init",
                                            "keyboard_init", "disk_image_init", "vdrive_init",
                                            "ui_init_finalize", "platform_check_signals",
                                            "machine_reset_and_run",
                                        }));
    EXPECT_EQ(err, "");
    std::string log = log_text();
    // rfind with position 0 can match only at the very start, so this is a prefix test. The name
    // between "Welcome to " and the comma is left open by the two checks.
    EXPECT_EQ(log.rfind("*** ORBA Version 1.8 ***\n \nWelcome to ", 0), 0u) << log;
    EXPECT_NE(log.find(", a cycle-exact emulator of the Commodore C64.\n \n"), std::string::npos);
}

// The player mode sets its own values instead of loading the settings file, and does so before
// cmdline_parse, so options are handled after them. The leftover argument is the tune, loaded
// before machine_init.
TEST_F(MainProgram, PlayerModeOrder)
{
    ASSERT_EQ(run({"-melo", "-core", "tune.sid"}), 1);
    EXPECT_EQ(rec, concat(registration, {
                                            "machine_cmdline_options_init", "resources_set_defaults",
                                            "ui_init", "set Drive8Type=0", "set Sound=1",
                                            "set SidUseMirel=1", "set SidModel=0", "set SidFilters=1",
                                            "set SoundSampleRate=44100", "set SoundSpeedAdjustment=2",
                                            "set SoundBufferSize=1000", "set SoundSuspendTime=0",
                                            "cmdline_parse", "log_init", "ui_init_finish", "canvas_init",
                                            "platform_setup_signals 1", "machine_load_psid tune.sid",
                                            "machine_init", "keyboard_init", "ui_init_finalize",
                                            "platform_check_signals", "machine_reset_and_run",
                                        }));
    // The player mode's own option table.
    bool found = false;
    // Walks the real option table left by the run: -console must be there with the player mode's
    // description, and -autostart must not be.
    for (int i = 0; i < cmdline_get_num_options(); i++) {
        const CmdlineOption &o = cmdline_get_options()[i];
        if (strcmp(o.name, "-console") == 0)
            found = strcmp(o.description, "Console mode (for music playback)") == 0;
        EXPECT_STRNE(o.name, "-autostart");
    }
    EXPECT_TRUE(found);
}

TEST_F(MainProgram, PlayerModeWithBadTune)
{
    fail["machine_load_psid"] = -1;
    EXPECT_EQ(run({"-melo", "bad.sid"}), -1);
    // As the last entry, the failed load shows that machine_init and everything after it were not
    // called.
    EXPECT_EQ(rec.back(), "machine_load_psid bad.sid");
    EXPECT_NE(log_text().find("`bad.sid' is not a valid PSID file.\n"), std::string::npos);
}

TEST_F(MainProgram, PlayerModeWithoutTuneStartsTheMachine)
{
    ASSERT_EQ(run({"-melo"}), 1);
    // The recorder appends the path to the step name, so the check is for the prefix and not for
    // an equal string.
    for (const std::string &r : rec)
        EXPECT_EQ(r.rfind("machine_load_psid", 0), std::string::npos);
}

TEST_F(MainProgram, BadSettingsLineKeepsTheFileOtherwise)
{
    // A bad line (-2) was reported and its setting kept its factory value:
    // the other lines stand. No file (-1) or no section (-3): factory values.
    for (int rc : {-2, -1, -3}) {
        SetUp();
        fail["resources_load"] = rc;
        ASSERT_EQ(run({"-console"}), 1);
        // The defaults are also set earlier in start-up, so only the entry right after
        // resources_load tells whether they were set again.
        auto it = std::find(rec.begin(), rec.end(), "resources_load");
        ASSERT_NE(it, rec.end());
        // Compares two truth values: for -1 and -3 the defaults must follow, for -2 they must not.
        EXPECT_EQ(*(it + 1) == "resources_set_defaults", rc != -2) << rc;
        TearDown();
    }
    // The loop has closed its last log file; this opens a new one for the framework's own TearDown
    // to close.
    SetUp();
}

// Each case makes one step fail and expects -1, no step after it, the exact text on stderr and a
// log that ends with the same message. Cases with an empty message check that stderr stays empty
// and leave the log alone.
TEST_F(MainProgram, FailurePaths)
{
    struct Case {
        // Used both as the key in fail and as the expected last entry of rec, so it must match the
        // recorder's name exactly.
        const char *step;
        const char *message;  // on the start-up error output and the log; "" for none
        bool to_stderr;
    } cases[] = {
        {"resources_init", "Cannot initialize resource handling.\n", true},
        {"log_resources_init", "Cannot initialize log resource handling.\n", true},
        {"sysfile_resources_init", "Cannot initialize resources for the system file locator.\n", true},
        {"ui_resources_init", "Cannot initialize UI-specific resources.\n", true},
        {"attach_resources_init", "Cannot initialize file system-specific resources.\n", true},
        {"fsdevice_resources_init", "Cannot initialize file system device-specific resources.\n", true},
        {"machine_resources_init", "Cannot initialize machine-specific resources.\n", true},
        {"joystick_resources_init", "Cannot initialize joystick-specific resources.\n", true},
        {"cmdline_init", "Cannot initialize resource handling.\n", true},
        {"log_cmdline_options_init", "Cannot initialize log command-line option handling.\n", true},
        {"sysfile_cmdline_options_init", "Cannot initialize command-line options for system file locator.\n", true},
        {"ui_cmdline_options_init", "Cannot initialize UI-specific command-line options.\n", true},
        {"attach_cmdline_options_init", "Cannot initialize Attach-specific command-line options.\n", true},
        {"machine_cmdline_options_init", "Cannot initialize machine-specific command-line options.\n", true},
        {"fsdevice_cmdline_options_init", "Cannot initialize file system-specific command-line options.\n", true},
        {"joystick_cmdline_options_init", "Cannot initialize joystick-specific command-line options.\n", true},
        {"keybuf_cmdline_options_init", "Cannot initialize keyboard buffer-specific command-line options.\n", true},
        {"ui_init", "Cannot initialize the UI.\n", true},
        {"ui_init_finish", "", false},
        {"canvas_init", "", false},
        // Errors logged after the log is open reach the terminal too.
        {"machine_init", "Machine initialization failed.\n", true},
        {"console_init", "Console initialization failed.\n", true},
    };
    for (const Case &c : cases) {
        SetUp();
        fail[c.step] = -1;
        EXPECT_EQ(run({}), -1) << c.step;
        EXPECT_EQ(rec.back(), c.step);
        std::string expected_err = c.to_stderr ? c.message : "";
        EXPECT_EQ(err, expected_err) << c.step;
        if (*c.message) {
            EXPECT_TRUE(log_text().ends_with(c.message)) << c.step << ": " << log_text();
        }
        TearDown();
    }
    SetUp();
}

TEST_F(MainProgram, AtexitFailure)
{
    fail["atexit"] = -1;
    EXPECT_EQ(run({}), -1);
    // Only the start of the message is fixed; the rest may vary.
    EXPECT_EQ(err.rfind("atexit", 0), 0u) << err;
    EXPECT_EQ(rec.back(), "atexit");
}

// Unlike the steps in FailurePaths, a failing log_init does not end start-up: the main loop is
// still reached.
TEST_F(MainProgram, LogFailureIsReportedAndStartUpGoesOn)
{
    fail["log_init"] = -1;
    EXPECT_EQ(run({"-console"}), 1);
    // Console mode copies every line, the banner after it too.
    EXPECT_EQ(err.rfind("Cannot startup logging system.\n*** ORBA Version", 0), 0u) << err;
}

TEST_F(MainProgram, CommandLineErrors)
{
    EXPECT_EQ(run({"-console", "-nosuchoption"}), -1);
    EXPECT_EQ(err, "Unknown option '-nosuchoption'.\n"
                   "Error parsing command-line options, bailing out. For help use '-help'\n");
    EXPECT_EQ(rec.back(), "cmdline_parse");

    SetUp();
    // The first leftover argument is taken as the image to autostart, so only the second and third
    // are reported.
    EXPECT_EQ(run({"-console", "first.d64", "second.d64", "third"}), -1);
    EXPECT_EQ(err, "Extra arguments on command-line:  second.d64 third\n");

    SetUp();
    // Here -autostart has already named the image, so even a single leftover argument is one too
    // many.
    EXPECT_EQ(run({"-console", "-autostart", "x.d64", "left"}), -1);
    EXPECT_EQ(err, "Extra arguments on command-line:  left\n");
}

TEST_F(MainProgram, ImagesAndAutostart)
{
    ASSERT_EQ(run({"-console", "-8", "a.d64", "-11", "d.d64", "-1", "t.t64", "game.d64"}), 1);
    // Gives the position of an entry in rec. A missing entry yields rec.size(), beyond all
    // recorded ones, so it fails wherever it stands on the left of a comparison.
    auto at = [&](const std::string &s) { return std::find(rec.begin(), rec.end(), s) - rec.begin(); };
    EXPECT_LT(at("vdrive_init"), at("autostart game.d64 (none)"));
    EXPECT_LT(at("autostart game.d64 (none)"), at("attach_disk 8 a.d64"));
    EXPECT_LT(at("attach_disk 8 a.d64"), at("attach_disk 11 d.d64"));
    EXPECT_LT(at("attach_disk 11 d.d64"), at("tape_attach_image t.t64"));
    EXPECT_LT(at("tape_attach_image t.t64"), at("ui_init_finalize"));

    SetUp();
    // The value is not looked at by these two recorders; the key's presence makes every disk and
    // tape attachment of this run fail.
    fail["attach_disk"] = -1;
    fail["tape_attach_image"] = -1;
    ASSERT_EQ(run({"-console", "-9", "b.d64", "-1", "t.tap"}), 1);  // reported, passed over
    std::string log = log_text();
    EXPECT_NE(log.find("Cannot attach disk image `b.d64' to unit 9.\n"), std::string::npos);
    EXPECT_NE(log.find("Cannot attach tape image `t.tap'.\n"), std::string::npos);
    // The terminal gets the same lines.
    EXPECT_NE(err.find("Cannot attach disk image `b.d64' to unit 9.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Cannot attach tape image `t.tap'.\n"), std::string::npos) << err;

    // An image that cannot be autostarted is reported; the machine starts.
    SetUp();
    // Must follow SetUp, which would otherwise put the recorder back over it.
    main_calls.autostart_autodetect = [](const char *, const char *, int, int) { return -1; };
    ASSERT_EQ(run({"-console", "missing.d64"}), 1);
    EXPECT_NE(log_text().find("Cannot autostart `missing.d64'.\n"), std::string::npos) << log_text();
    EXPECT_NE(err.find("Cannot autostart `missing.d64'.\n"), std::string::npos) << err;
}

TEST_F(MainProgram, ConsoleModeCopiesEveryLogLineToTheTerminal)
{
    // Console and player mode have no window: what the log says (a tune's
    // name, its author) is the user's view, so every line reaches stderr.
    ASSERT_EQ(run({"-console"}), 1);
    log_message(LOG_HANDLE_DEFAULT, "Name: a tune");
    // The capture inside run() has ended, so a new one is needed. It starts after the first
    // message, hence only the second line is expected.
    testing::internal::CaptureStderr();
    log_message(LOG_HANDLE_DEFAULT, "Author: someone");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Author: someone\n");

    // With a window only errors do.
    SetUp();
    ASSERT_EQ(run({}), 1);
    testing::internal::CaptureStderr();
    log_message(LOG_HANDLE_DEFAULT, "plain");
    // Of these two lines only the error is expected on stderr, as the run had no -console and
    // SetUp had cleared the flag.
    log_error(LOG_HANDLE_DEFAULT, "bad");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad\n");
}

// The part after the last colon is a program name only if the part before it exists; otherwise the
// whole argument is the image path. That is why a real file and a real pipe are created here.
TEST_F(MainProgram, AutostartProgramNames)
{
    char image[] = "/tmp/orba_main_XXXXXX";
    int fd = mkstemp(image);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string img = image;
    // A pipe as the image part is handed on (to be refused there), not
    // opened here, where the open would wait for a writer.
    std::string fifo = img + ".pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(20);  // a blocked open ends the test instead of hanging it

    // Letters of the program name are converted and $ escapes take two digits: in "ab$20cd" a and
    // b become 41 and 42, $20 is one space, and c and d become 43 and 44 although they are hex
    // digits too.
    struct Case {
        std::string arg;
        std::string expected;
    } cases[] = {
        {img + ":ab$20cd", "autostart " + img + " \x41\x42\x20\x43\x44"},
        {img + ":$41bc", "autostart " + img + " \x41\x42\x43"},
        {img + ":dir:prog", "autostart " + img + ":dir:prog (none)"},  // "img:dir" is no file
        {"C:games/x.d64", "autostart C:games/x.d64 (none)"},
        {"/no/such:prog", "autostart /no/such:prog (none)"},
        {fifo + ":prog", "autostart " + fifo + " PROG"},
    };
    for (const Case &c : cases) {
        SetUp();
        ASSERT_EQ(run({"-console", c.arg}), 1) << c.arg;
        EXPECT_NE(std::find(rec.begin(), rec.end(), c.expected), rec.end()) << c.arg;
        TearDown();
    }
    // Cancels the pending alarm, which would otherwise end the test program during a later test.
    alarm(0);
    SetUp();
    unlink(image);
    unlink(fifo.c_str());
}

TEST_F(MainProgram, ConsolePreScan)
{
    // Only the whole word counts, wherever it stands.
    ASSERT_EQ(run({"-autostart", "-console"}), 1);
    // The parser takes -console as the value of -autostart here, yet the flag is set, because the
    // scan looks at the bare words.
    EXPECT_EQ(console_mode, 1);
    EXPECT_EQ(std::find(rec.begin(), rec.end(), "ui_init"), rec.end());

    // A shortened -console: the window starts, the option then sets the
    // flag and the second stage is skipped.
    SetUp();
    ASSERT_EQ(run({"-cons"}), 1);
    EXPECT_EQ(console_mode, 1);
    EXPECT_NE(std::find(rec.begin(), rec.end(), "ui_init"), rec.end());
    // ui_init has run but ui_init_finish has not, which shows that the flag was set between the
    // two, during parsing.
    EXPECT_EQ(std::find(rec.begin(), rec.end(), "ui_init_finish"), rec.end());
}

TEST_F(MainProgram, ExitHandler)
{
    // Called directly, without run(): the recorders from SetUp are enough. The machine is shut
    // down before sound and joystick are closed.
    main_exit_handler();
    EXPECT_EQ(rec, (std::vector<std::string>{"machine_shutdown", "sound_close", "joystick_close"}));
    EXPECT_EQ(log_text(), "\nExiting...\n");
}

TEST(MainHexEscapes, Decode)
{
    // An escape takes at most two hex digits: "$4142" gives the byte 41 and then the text "42".
    // One digit is enough, as in "$1$2", and with none, as in "$g", a zero byte is produced and
    // the g is kept.
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"A$41", "A\x41"},
        {"$4142", std::string("\x41") + "42"},
        {"$", std::string(1, '\0')},
        {"$g", std::string(1, '\0') + "g"},
        {"$1$2", "\x01\x02"},
        {"x$ff", "x\xff"},
    };
    for (const Case &c : cases) {
        char *r = main_decode_hex_escapes(c.in);
        // Counts the terminator, so n - 1 is the input's length. For "A$41" that is 4 while the
        // expected text has 2 bytes, and 2 are compared. strlen on the result would stop at a
        // decoded zero byte.
        size_t n = strlen(c.in) + 1;
        // Compare up to the input's length: a zero byte may stand inside.
        std::string got(r, r + std::min(n - 1, c.out.size()));
        EXPECT_EQ(got, c.out) << c.in;
        // The caller owns the decoded string and releases it with free().
        free(r);
    }
}

}  // namespace
