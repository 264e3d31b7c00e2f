// The commands without a window system: every switch and choice command
// (menu and accelerator forms) against the setting it changes and the ticks
// after it, greyed-out commands, the reset question, the freeze, the
// snapshot commands while paused, and the quick snapshots in a temporary
// per-user folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/alarm.h"
#include "core/resources.h"
#include "log_capture.h"
#include "machine/interrupt.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "temp_dir.h"
#include "ui/c64ui.h"
#include "ui/fullscreen.h"
#include "ui/ui.h"
#include "ui/uicmd.h"
#include "ui/uimenu.h"

namespace {

// Stand-ins for the settings the commands switch: a setter that stores.
int values[12];
// The last argument of each row in fake_settings arrives here as param and picks the cell, so
// setting "Speed" to 50 (param 5) puts 50 into values[5]. Returning 0 accepts the value, and no
// value is refused.
int store(int value, int param)
{
    values[param] = value;
    return 0;
}

// In each row the index in &values[n] and the last number must agree. If they differed, the setter
// would fill one cell while the setting is read from another. The defaults matter to the tests
// too: the expected results are those after one command from this state, for instance Sound from 1
// to 0.
const Resource fake_settings[] = {
    resource_int("Sound", 1, &values[0], store, 0),
    resource_int("EmuID", 0, &values[1], store, 1),
    resource_int("WarpMode", 0, &values[2], store, 2),
    resource_int("VirtualDevices", 1, &values[3], store, 3),
    resource_int("RefreshRate", 0, &values[4], store, 4),
    resource_int("Speed", 100, &values[5], store, 5),
    resource_int("VideoStandard", -1, &values[6], store, 6),
    resource_int("DoubleSize", 0, &values[7], store, 7),
    resource_int("DoubleScan", 1, &values[8], store, 8),
    resource_int("DelayLoopEmulation", 0, &values[9], store, 9),
    resource_int("VideoCache", 1, &values[10], store, 10),
    resource_int("Mouse", 0, &values[11], store, 11),
    RESOURCE_LIST_END,
};

// The start value -99 is no result that a test expects, so a name whose lookup leaves v alone
// shows up as a failed comparison instead of passing for 0.
int get(const char *name)
{
    int v = -99;
    resources_get_value(name, &v);
    return v;
}

// What the replaced hooks saw. Their lambdas capture nothing, so they reach these counters as a
// global. rows_at_freeze is the OR of the eight keyboard rows at the moment of the freeze, and 0
// means that no key was down.
struct Calls {
    int powerup, soft_reset, speed_eval, freeze, writes, reads;
    int rows_at_freeze;
    std::string written, read;
} calls;

// Settings, menus and keyboard are set up once for the suite, while SetUp puts the settings, the
// counters, the hooks and the trap back before each test. The pause state is not among them, so a
// test that pauses must also end the pause.
class Commands : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(ui_resources_init(), 0);
        ASSERT_EQ(resources_register(fake_settings), 0);
        c64ui_init();
        // The keyboard is handed the context and the address of the clock, so both must outlive
        // this function. Being static also keeps it to one context when the suite derived from
        // this fixture runs the same set-up again.
        static AlarmContext *context = alarm_context_new("CommandsTest");
        static Clock clk = 0;
        keyboard_init_on(context, &clk);
    }
    void SetUp() override
    {
        resources_set_defaults();
        calls = Calls{};
        ui_command_ops.powerup = [] { calls.powerup++; };
        ui_command_ops.soft_reset = [] { calls.soft_reset++; };
        ui_command_ops.suspend_speed_eval = [] { calls.speed_eval++; };
        // The rows are read inside the hook because the order is what counts. Once the command has
        // returned, nobody could tell whether the keys were released before or after the freeze.
        ui_command_ops.trigger_freeze = [] {
            calls.freeze++;
            calls.rows_at_freeze = 0;
            for (int r = 0; r < 8; r++)
                calls.rows_at_freeze |= keyboard_matrix.key_rows[r];
        };
        // This one really writes a file. Its text "new" differs from the numbers that
        // Quicksnap::make puts into the older files, so a test can see which slot took the new
        // snapshot after the others have moved.
        ui_command_ops.write_snapshot = [](const char *path, int, int) {
            calls.writes++;
            calls.written = path;
            write_text_file(path, "new");
            return 0;
        };
        ui_command_ops.read_snapshot = [](const char *path) {
            calls.reads++;
            calls.read = path;
            return 0;
        };
        clear_trap();
    }
    void TearDown() override
    {
        ui_command_ops_reset();
        clear_trap();
    }
    // No processor loop runs in these tests to take a queued trap, so a request stays until it is
    // cleared here. Without that, a trap from one step would satisfy or spoil the check of the
    // next. Setting pending to 0 drops every pending request, not just the trap.
    static void clear_trap()
    {
        maincpu_int_status.trap_func = nullptr;
        maincpu_int_status.trap_data = nullptr;
        maincpu_int_status.pending = 0;
    }
};

// wparam is the number sent and menu_command the plain item number, and they differ only in the
// accelerator rows. The field after holds the setting after one command from the defaults. As
// these settings are 0 or 1, the value before it is !after.
struct ToggleCase {
    unsigned int wparam;
    int menu_command;  // the item whose tick follows
    const char *setting;
    int after;
};

TEST_F(Commands, SwitchesInvertTheirSettingAndTheTickFollows)
{
    const ToggleCase cases[] = {
        {40019, 40019, "Sound", 0},
        {40185, 40185, "EmuID", 1},
        {40129, 40129, "WarpMode", 1},
        {40129 + UI_ACCELERATOR_FLAG, 40129, "WarpMode", 1},  // Alt+W
        {40193, 40193, "VirtualDevices", 0},
        {40199, 40199, "SaveResourcesOnExit", 1},
        {40201, 40201, "ConfirmOnExit", 0},
        {40020, 40020, "DoubleSize", 1},
        {40021, 40021, "DoubleScan", 0},
        {40209, 40209, "DelayLoopEmulation", 1},
        {40023, 40023, "VideoCache", 0},
        {40187, 40187, "Mouse", 1},
        {40187 + UI_ACCELERATOR_FLAG, 40187, "Mouse", 1},  // Alt+Q
    };
    for (const ToggleCase &c : cases) {
        // Each case starts from the defaults, so the two WarpMode rows both go from 0 to 1 and do
        // not depend on what the row before them left.
        resources_set_defaults();
        // For Sound, after is 0, so the tick must be 1 here, 0 after the first command, and the
        // setting 1 again after the second.
        EXPECT_EQ(ui_menu_tick(c.menu_command), !c.after) << c.wparam;
        ui_dispatch_command(c.wparam, 0, nullptr);
        EXPECT_EQ(get(c.setting), c.after) << c.wparam;
        EXPECT_EQ(ui_menu_tick(c.menu_command), c.after) << c.wparam;
        // A second time puts it back.
        ui_dispatch_command(c.wparam, 0, nullptr);
        EXPECT_EQ(get(c.setting), !c.after) << c.wparam;
    }
}

// Each command is matched to its group by number range. Command 40121 falls into 40120 to 40125,
// so Speed must be 100 and, of those six items, 40121 alone may be ticked. Nothing is reset
// between cases, so each choice also has to take the tick from the one before.
TEST_F(Commands, ChoicesSetTheirValueAndTickExactlyOneItem)
{
    struct Group {
        const char *setting;
        int first, last;
    };
    const Group groups[] = {{"RefreshRate", 40100, 40110}, {"Speed", 40120, 40125}, {"VideoStandard", 40140, 40142}};
    struct Case {
        unsigned int command;
        int value;
    };
    const Case cases[] = {
        {40100, 0},   {40101, 1},   {40107, 7},   {40110, 10},  {40120, 200}, {40121, 100}, {40122, 50},
        {40123, 20},  {40124, 10},  {40125, 0},   {40140, -1},  {40141, -2},  {40142, -3},
    };
    for (const Case &c : cases) {
        ui_dispatch_command(c.command, 0, nullptr);
        for (const Group &g : groups) {
            if ((int)c.command < g.first || (int)c.command > g.last)
                continue;
            EXPECT_EQ(get(g.setting), c.value) << c.command;
            for (int item = g.first; item <= g.last; item++)
                EXPECT_EQ(ui_menu_tick(item), item == (int)c.command) << c.command << " item " << item;
        }
    }
}

// The values are set directly, as no menu item offers them: 11 is one above the highest refresh
// rate item, and 30 lies between the speed items for 50 and 20. The tick must not move to a
// nearest item. A result of 0 means unticked, and -1 means that the item has no tick at all.
TEST_F(Commands, AValueOutsideItsGroupTicksNone)
{
    resources_set_value("RefreshRate", 11);
    for (int item = 40100; item <= 40110; item++)
        EXPECT_EQ(ui_menu_tick(item), 0) << item;
    resources_set_value("Speed", 30);
    for (int item = 40120; item <= 40125; item++)
        EXPECT_EQ(ui_menu_tick(item), 0) << item;
    // Plain commands have no tick.
    EXPECT_EQ(ui_menu_tick(40004), -1);
}

TEST_F(Commands, OnlyTheTableCommandsTakeTheAcceleratorForm)
{
    // Sound has no accelerator: its flagged number is no command.
    ui_dispatch_command(40019 + UI_ACCELERATOR_FLAG, 0, nullptr);
    EXPECT_EQ(get("Sound"), 1);
    // The refresh rate commands neither.
    ui_dispatch_command(40105 + UI_ACCELERATOR_FLAG, 0, nullptr);
    EXPECT_EQ(get("RefreshRate"), 0);
    // Ctrl+Alt+P is the pause command.
    ui_dispatch_command(UI_CMD_PAUSE + UI_ACCELERATOR_FLAG, 0, nullptr);
    EXPECT_EQ(ui_emulation_is_paused(), 1);
    EXPECT_EQ(ui_menu_tick(UI_CMD_PAUSE), 1);
    // The plain form ends the pause that the accelerator form began. SetUp does not end a pause,
    // so leaving it on would change how the snapshot commands behave in later tests.
    ui_dispatch_command(UI_CMD_PAUSE, 0, nullptr);
    EXPECT_EQ(ui_menu_tick(UI_CMD_PAUSE), 0);
}

TEST_F(Commands, SettingsDialogsAreOfferedAndWithoutAWindowSystemChangeNothing)
{
    for (int command : {40143, 40144, 40188, 40202, 40130, 40180}) {
        EXPECT_EQ(ui_command_available(command), 1) << command;
        LogCapture log;
        ui_dispatch_command(command, 0, nullptr);
        EXPECT_EQ(log.text(), "") << command;
    }
    // One check after the loop covers all six commands, since SetUp cleared the trap and nothing
    // in between does so. The property sheets below are only asked whether they are available and
    // are not opened here.
    EXPECT_EQ(maincpu_int_status.trap_func, nullptr);
    for (int command : {40030, 40093, 40210})  // the property sheets
        EXPECT_EQ(ui_command_available(command), 1) << command;
}

TEST_F(Commands, CommandsWithoutTheirSubsystemAreGreyedAndDoNothing)
{
    // A switch whose setting is not registered: greyed, unticked, and no
    // complaint on the log each time a menu opens.
    {
        LogCapture log;
        EXPECT_EQ(ui_command_available(40022), 0);
        // The tick is 0 and not -1, because the item is still a switch even when its setting
        // cannot be read.
        EXPECT_EQ(ui_menu_tick(40022), 0);
        ui_dispatch_command(40022, 0, nullptr);
        EXPECT_EQ(log.text(), "");
    }
    // Full screen has no monitor without a window system.
    EXPECT_EQ(ui_command_available(40200), 0);
    // The accelerator form is sent on purpose: a key press does not pass through the greyed menu
    // item, so the command itself has to refuse.
    ui_dispatch_command(40200 + UI_ACCELERATOR_FLAG, 0, nullptr);
    EXPECT_EQ(get("FullscreenEnabled"), 0);
    // What is built is there.
    for (int command : {40001, 40003, 40005, 40040, 40080, 40129, 40150, 40170, 40187, 40197})
        EXPECT_EQ(ui_command_available(command), 1) << command;
}

// Both reset commands are sent, one in its accelerator form and one from the menu. Each adds one
// to speed_eval, giving 2, although neither reset hook is reached.
TEST_F(Commands, NoToTheResetQuestionStillRestartsSpeedEvaluation)
{
    // Without a window the question takes its safe answer, No.
    ui_dispatch_command(40005 + UI_ACCELERATOR_FLAG, 0, nullptr);
    ui_dispatch_command(40006, 0, nullptr);
    EXPECT_EQ(calls.powerup, 0);
    EXPECT_EQ(calls.soft_reset, 0);
    EXPECT_EQ(calls.speed_eval, 2);
}

TEST_F(Commands, FreezeLetsGoOfEveryKeyFirst)
{
    for (unsigned int command : {40149u, 40149u + UI_ACCELERATOR_FLAG}) {
        // The keys are pressed again on each pass, because the freeze before has released them.
        // The counters are cleared as well, so freeze must be 1 for each command and not 2 on the
        // second pass.
        keyboard_set_key(7, 2, 1);  // Alt held on the machine's CTRL
        keyboard_set_key(1, 1, 1);
        calls = Calls{};
        ui_dispatch_command(command, 0, nullptr);
        EXPECT_EQ(calls.freeze, 1) << command;
        EXPECT_EQ(calls.rows_at_freeze, 0) << command;
    }
}

TEST_F(Commands, SnapshotCommandsWhilePausedAndRunning)
{
    // Running: both are queued between two instructions.
    ui_dispatch_command(40080 + UI_ACCELERATOR_FLAG, 0, nullptr);
    EXPECT_EQ(maincpu_int_status.trap_func, ui_snapshot_load_trap);
    // There is room for one trap function, so queuing the save replaces the load that was queued
    // just before it.
    ui_dispatch_command(40081, 0, nullptr);
    EXPECT_EQ(maincpu_int_status.trap_func, ui_snapshot_save_trap);
    clear_trap();
    // Paused: loading opens its dialog at once, the monitor does nothing,
    // saving waits for the pause to end.
    ui_pause_toggle();
    // The trap is cleared after the pause begins, so whatever is found below was put there by the
    // two commands and not by the switch into the pause.
    clear_trap();
    ui_dispatch_command(40080, 0, nullptr);
    EXPECT_EQ(maincpu_int_status.trap_func, nullptr);
    ui_dispatch_command(40081, 0, nullptr);
    EXPECT_EQ(maincpu_int_status.trap_func, ui_snapshot_save_trap);
    // The emulation is set running again for the tests that follow.
    ui_pause_toggle();
}

// GTK marks the mnemonic letter with an underscore where the menu texts use "&". "Drive 1&0"
// therefore becomes "Drive 1_0", and an underscore that is part of the text has to be doubled to
// be shown. The tab separates the shortcut.
TEST(MenuText, MnemonicAndShortcut)
{
    char label[64], shortcut[32];
    ui_menu_split_text("Drive 1&0\tAlt+0", label, sizeof label, shortcut, sizeof shortcut);
    EXPECT_STREQ(label, "Drive 1_0");
    EXPECT_STREQ(shortcut, "Alt+0");
    ui_menu_split_text("Attach &previous image\tCtrl+Alt-n", label, sizeof label, shortcut, sizeof shortcut);
    EXPECT_STREQ(label, "Attach _previous image");
    EXPECT_STREQ(shortcut, "Ctrl+Alt-n");
    // This text has no tab. The shortcut buffer still holds "Ctrl+Alt-n" from the call before, so
    // the function has to write the empty string and not just leave the buffer alone.
    ui_menu_split_text("my_file", label, sizeof label, shortcut, sizeof shortcut);
    EXPECT_STREQ(label, "my__file");
    EXPECT_STREQ(shortcut, "");
}

TEST(Accelerators, TheTableHoldsTheTwentySixKeys)
{
    int alt_d = 0, alt_enter = 0, ctrl_alt = 0;
    for (const UiAccelerator &a : ui_c64_accelerators) {
        // Each comparison counts as 0 or 1, so the sums are numbers of matching entries. Command
        // 40200 has two keys, told apart by whether the key is 'd'. The ctrl_alt sum compares the
        // whole modifier value, so an entry with a further modifier would not be counted.
        alt_d += a.command == 40200 && a.keyval == 'd';
        alt_enter += a.command == 40200 && a.modifiers == UI_ACCEL_ALT && a.keyval != 'd';
        ctrl_alt += a.modifiers == (UI_ACCEL_CTRL | UI_ACCEL_ALT);
        EXPECT_TRUE(a.modifiers & UI_ACCEL_ALT) << a.command;
    }
    EXPECT_EQ(alt_d, 1);
    EXPECT_EQ(alt_enter, 1);
    EXPECT_EQ(ctrl_alt, 5);  // hard reset, quick load and save, previous image, pause
}

/* ------------------------------------------------------------------------ */
/* Quick snapshots */

class Quicksnap : public Commands {
protected:
    // The base set-up runs first, then the configuration folder is pointed at a temporary one that
    // belongs to this test. had_config keeps a variable that was not set apart from one that was
    // set but empty. The snapshot folder itself is not made here.
    void SetUp() override
    {
        Commands::SetUp();
        const char *old = getenv("XDG_CONFIG_HOME");
        saved_config = old != nullptr ? old : "";
        had_config = old != nullptr;
        setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
        dir = temp.path() + "/orba/C64";
    }
    // The environment belongs to the whole process, so it is put back for later tests. A variable
    // that did not exist is removed, not set to an empty text.
    void TearDown() override
    {
        if (had_config)
            setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        Commands::TearDown();
    }
    std::string file(int n) { return dir + "/quicksnap" + std::to_string(n) + ".osf"; }
    // Each file contains its own number, so after a save the contents tell where a file came from:
    // "3" in slot 0 is the former slot 3. The folders are made one by one, since mkdir creates a
    // single level.
    void make(std::initializer_list<int> numbers)
    {
        mkdir((temp.path() + "/orba").c_str(), 0777);
        mkdir(dir.c_str(), 0777);
        for (int n : numbers)
            write_text_file(file(n), std::to_string(n));
    }
    // Saving as the command does: scan, then the trap.
    void save()
    {
        ui_dispatch_command(40150, 0, nullptr);
        // A failed ASSERT leaves only this helper, and the test goes on with its own checks. The
        // trap is then called by hand, because no processor runs to take it.
        ASSERT_EQ(maincpu_int_status.trap_func, ui_quicksnap_save_trap);
        ui_quicksnap_save_trap(0, nullptr);
        clear_trap();
    }
    TempDir temp;
    std::string dir;
    std::string saved_config;
    bool had_config = false;
};

// make is not called, so the folder does not exist when the save begins.
TEST_F(Quicksnap, TheFirstGoesToSlotZeroAndTheFolderIsMade)
{
    save();
    EXPECT_EQ(calls.written, file(0));
    EXPECT_EQ(read_text_file(file(0)), "new");
}

TEST_F(Quicksnap, TheNextNumberFollowsTheHighest)
{
    make({0, 1});
    save();
    EXPECT_EQ(calls.written, file(2));
}

TEST_F(Quicksnap, TenFilesDropTheOldest)
{
    make({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    save();
    // Every file moves down by one: slot 0 now holds "1" and slot 8 holds "9". The old slot 0 is
    // lost and slot 9 becomes free.
    for (int n = 0; n < 9; n++)
        EXPECT_EQ(read_text_file(file(n)), std::to_string(n + 1)) << n;
    EXPECT_EQ(read_text_file(file(9)), "new");
    EXPECT_EQ(calls.written, file(9));
}

// The files close up in their old order, 3 to slot 0 and 9 to slot 1, and the new one takes slot
// 2. Just adding one to the highest number would have asked for slot 10. "<missing>" stands for a
// file that is not there.
TEST_F(Quicksnap, GapsCloseInOrder)
{
    make({3, 9});
    save();
    EXPECT_EQ(read_text_file(file(0)), "3");
    EXPECT_EQ(read_text_file(file(1)), "9");
    EXPECT_EQ(read_text_file(file(2)), "new");
    for (int n = 3; n < 10; n++)
        EXPECT_EQ(read_text_file(file(n)), "<missing>") << n;
}

TEST_F(Quicksnap, LoadingReadsTheNewestAndWithNoneDoesNothing)
{
    ui_dispatch_command(40151 + UI_ACCELERATOR_FLAG, 0, nullptr);
    EXPECT_EQ(maincpu_int_status.trap_func, nullptr);
    // The trap is also called directly, since it must cope with an empty list even though the
    // command did not queue it.
    ui_quicksnap_load_trap(0, nullptr);
    EXPECT_EQ(calls.reads, 0);
    make({0, 1, 2, 4});
    ui_dispatch_command(40151, 0, nullptr);
    ASSERT_EQ(maincpu_int_status.trap_func, ui_quicksnap_load_trap);
    ui_quicksnap_load_trap(0, nullptr);
    // The newest is the highest number, 4, even with the gap at 3. The count is the number of
    // files, also 4, and not the highest number plus one.
    EXPECT_EQ(calls.read, file(4));
    EXPECT_EQ(ui_quicksnap_count(), 4);
}

TEST_F(Quicksnap, FailuresAreReported)
{
    ui_command_ops.write_snapshot = [](const char *, int, int) { return -1; };
    ui_command_ops.read_snapshot = [](const char *) { return -1; };
    make({0});
    LogCapture log;
    save();
    // Calling the trap directly passes by the load command, so the folder is scanned by hand to
    // give the trap a file to try.
    ui_quicksnap_scan();
    ui_quicksnap_load_trap(0, nullptr);
    EXPECT_NE(log.text().find("Can't write snapshot file."), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Cannot read snapshot image"), std::string::npos) << log.text();
}

}  // namespace
