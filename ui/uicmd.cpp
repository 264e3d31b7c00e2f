// The dispatcher of the emulation windows' commands, the lists behind the
// switches and choices, the accelerator table and the quick snapshots.
//
// Invariants:
// - One list row drives both a command and its tick: a switch is inverted
//   through resources_toggle, its tick is "value not 0"; a radio group
//   ticks the item whose value equals the setting.
// - Actions that must fall between two instructions (pause, monitor,
//   snapshots) are queued as CPU traps; every other action runs at once.
// - Commands whose subsystem is not built yet, or whose setting is not
//   registered, do nothing, from the menu or from the keys.
// - Works without a window system (console mode, tests): the boxes take
//   their safe answers and the dialogs choose nothing.
#include "ui/uicmd.h"

#include <gdk/gdkkeysyms.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/vsync.h"
#include "machine/cart/cartridge.h"
#include "machine/interrupt.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "media/attach.h"
#include "media/autostart.h"
#include "media/datasette.h"
#include "media/fliplist.h"
#include "media/tape.h"
#include "ui/fullscreen.h"
#include "ui/joystick.h"
#include "ui/ui.h"
#include "ui/uidialog.h"
#include "ui/uipropsheet.h"
#include "ui/uisettings.h"

/* ------------------------------------------------------------------------ */
/* Lists */

static const UiMenuToggle ui_general_toggles[] = {
    {"Sound", 40019},
    {"DriveTrueEmulation", 40022},
    {"EmuID", 40185},
    {"WarpMode", 40129},
    {"WarpMode", 40129 + (int)UI_ACCELERATOR_FLAG},
    {"VirtualDevices", 40193},
    {"SaveResourcesOnExit", 40199},
    {"ConfirmOnExit", 40201},
    // Only the tick: 40200 has its own action.
    {"FullScreenEnabled", 40200},
    {nullptr, 0},
};

// The row with command 0 ends the list, not value 0, because 0 is itself a choice. The numbers run
// in step with the values, and ui_dispatch_command relies on that: it subtracts 40100, so 40103
// sets 3.
static const UiMenuValue ui_refresh_rate_values[] = {
    {0, 40100}, {1, 40101}, {2, 40102}, {3, 40103}, {4, 40104},  {5, 40105},
    {6, 40106}, {7, 40107}, {8, 40108}, {9, 40109}, {10, 40110}, {0, 0},
};

// The command numbers run against the values: 40120 is 200 and 40125 is 0. The speeds array in
// ui_dispatch_command holds the same pairs, so a change here must be made there too.
static const UiMenuValue ui_speed_values[] = {
    {0, 40125}, {10, 40124}, {20, 40123}, {50, 40122}, {100, 40121}, {200, 40120}, {0, 0},
};

// The values are negative, and ui_dispatch_command computes them instead of reading them here:
// 40142 gives -(40142 - 40140) - 1 = -3.
static const UiMenuValue ui_video_standard_values[] = {
    {-1, 40140}, {-2, 40141}, {-3, 40142}, {0, 0},
};

// These lists serve the tick and the availability check only. Choosing an item sets its value in
// the range checks at the end of ui_dispatch_command, so a new row needs a branch there as well.
static const UiMenuValueList ui_general_value_lists[] = {
    {"RefreshRate", ui_refresh_rate_values},
    {"Speed", ui_speed_values},
    {"VideoStandard", ui_video_standard_values},
    {nullptr, nullptr},
};

// Lists holding nothing but their end row. They stand in when the machine has registered none, so
// the loops below need no null check.
static const UiMenuToggle ui_no_toggles[] = {{nullptr, 0}};
static const UiMenuValueList ui_no_value_lists[] = {{nullptr, nullptr}};

// What the machine adds to the general lists. Only pointers are kept, so the registered tables
// must stay in place while commands can still arrive.
static struct {
    UiCommandHandler machine_handler;
    const UiMenuToggle *machine_toggles;
    const UiMenuValueList *machine_value_lists;
} ui_cmd = {nullptr, ui_no_toggles, ui_no_value_lists};

// A second call replaces the first handler, and null removes it.
void ui_register_command_handler(UiCommandHandler handler)
{
    ui_cmd.machine_handler = handler;
}

// The table must end with a row whose name is null; passing null goes back to the empty list.
void ui_register_menu_toggles(const UiMenuToggle *toggles)
{
    ui_cmd.machine_toggles = toggles != nullptr ? toggles : ui_no_toggles;
}

// Two end marks are needed: a null name after the last list, and command 0 after the last value of
// each list.
void ui_register_menu_value_lists(const UiMenuValueList *lists)
{
    ui_cmd.machine_value_lists = lists != nullptr ? lists : ui_no_value_lists;
}

// The same key may appear with Alt and with Ctrl+Alt for different commands, as R does for 40006
// and 40005, so modifiers must be compared as a whole. The table also decides which flagged
// numbers ui_dispatch_command turns back into plain menu commands.
const UiAccelerator ui_c64_accelerators[UI_NUM_ACCELERATORS] = {
    {GDK_KEY_z, UI_ACCEL_ALT, 40149},
    {GDK_KEY_q, UI_ACCEL_ALT, 40187},
    {GDK_KEY_r, UI_ACCEL_CTRL | UI_ACCEL_ALT, 40005},
    {GDK_KEY_r, UI_ACCEL_ALT, 40006},
    {GDK_KEY_8, UI_ACCEL_ALT, 40007},
    {GDK_KEY_9, UI_ACCEL_ALT, 40008},
    {GDK_KEY_0, UI_ACCEL_ALT, 40009},
    {GDK_KEY_1, UI_ACCEL_ALT, 40010},
    {GDK_KEY_t, UI_ACCEL_ALT, 40011},
    {GDK_KEY_l, UI_ACCEL_CTRL | UI_ACCEL_ALT, 40151},
    {GDK_KEY_s, UI_ACCEL_CTRL | UI_ACCEL_ALT, 40150},
    {GDK_KEY_l, UI_ACCEL_ALT, 40080},
    {GDK_KEY_s, UI_ACCEL_ALT, 40081},
    {GDK_KEY_m, UI_ACCEL_ALT, 40146},
    {GDK_KEY_x, UI_ACCEL_ALT, 40001},
    {GDK_KEY_w, UI_ACCEL_ALT, 40129},
    {GDK_KEY_i, UI_ACCEL_ALT, 40170},
    {GDK_KEY_k, UI_ACCEL_ALT, 40171},
    {GDK_KEY_n, UI_ACCEL_ALT, 40172},
    {GDK_KEY_n, UI_ACCEL_CTRL | UI_ACCEL_ALT, 40173},
    {GDK_KEY_j, UI_ACCEL_ALT, 40184},
    {GDK_KEY_c, UI_ACCEL_ALT, 40082},
    {GDK_KEY_u, UI_ACCEL_ALT, 40083},
    {GDK_KEY_d, UI_ACCEL_ALT, 40200},
    {GDK_KEY_Return, UI_ACCEL_ALT, 40200},
    {GDK_KEY_p, UI_ACCEL_CTRL | UI_ACCEL_ALT, 40003},
};

// Expects the number with the accelerator flag already taken off, since the table holds plain menu
// numbers.
static int ui_has_accelerator(unsigned int command)
{
    for (const UiAccelerator &a : ui_c64_accelerators) {
        if ((unsigned int)a.command == command)
            return 1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Availability and ticks */

// Asked quietly: a missing setting greys its item, it is no error.
static int ui_setting_readable(const char *name)
{
    // Only integer settings count. A setting of another type is treated like one that is not
    // registered.
    return resources_query_type(name) == RES_INTEGER;
}

// Looks for a reason to refuse and otherwise answers 1, so a number that stands in no list counts
// as available.
int ui_command_available(int command)
{
    // Dropping the accelerator flag gives a key and its menu item the same answer.
    command &= 0xffff;
    // Full screen also needs a mode list, besides the readable setting that its toggle row asks
    // for below.
    if (command == 40200 && fullscreen_get_modes() == nullptr)
        return 0;
    const UiMenuToggle *toggle_lists[] = {ui_general_toggles, ui_cmd.machine_toggles};
    for (const UiMenuToggle *list : toggle_lists) {
        for (const UiMenuToggle *t = list; t->name != nullptr; t++) {
            // The row's number is masked too, so the flagged WarpMode row matches 40129 as well as
            // the plain one.
            if ((t->command & 0xffff) == command && !ui_setting_readable(t->name))
                return 0;
        }
    }
    const UiMenuValueList *value_lists[] = {ui_general_value_lists, ui_cmd.machine_value_lists};
    for (const UiMenuValueList *list : value_lists) {
        for (const UiMenuValueList *l = list; l->name != nullptr; l++) {
            for (const UiMenuValue *v = l->values; v->command != 0; v++) {
                if (v->command == command && !ui_setting_readable(l->name))
                    return 0;
            }
        }
    }
    return 1;
}

// The lists are applied in the order the menu's ticks are set, so a later
// row for the same item has the last word.
int ui_menu_tick(int command)
{
    // Stays -1 when no row applies, which tells the caller that the item carries no tick at all; 0
    // and 1 mean unticked and ticked.
    int tick = -1;
    const UiMenuToggle *toggle_lists[] = {ui_general_toggles, ui_cmd.machine_toggles};
    for (const UiMenuToggle *list : toggle_lists) {
        for (const UiMenuToggle *t = list; t->name != nullptr; t++) {
            // Unlike the availability check, this compares the whole number, so callers pass the
            // plain menu number to get a menu item's tick.
            if (t->command != command)
                continue;
            // Starting from 0 makes a switch with an unreadable setting show as unticked rather
            // than as an item without a tick.
            int value = 0;
            if (ui_setting_readable(t->name))
                resources_get_value(t->name, &value);
            tick = value != 0;
        }
    }
    const UiMenuValueList *value_lists[] = {ui_general_value_lists, ui_cmd.machine_value_lists};
    for (const UiMenuValueList *list : value_lists) {
        for (const UiMenuValueList *l = list; l->name != nullptr; l++) {
            int value;
            // An unreadable setting skips its whole group, so its items keep whatever tick they
            // had, normally -1.
            if (!ui_setting_readable(l->name) || resources_get_value(l->name, &value) < 0)
                continue;
            // With Speed at 100, item 40121 gets 1 and the other five get 0. A value outside the
            // list, such as 150, leaves the whole group unticked.
            for (const UiMenuValue *v = l->values; v->command != 0; v++) {
                if (v->command == command)
                    tick = v->value == value;
            }
        }
    }
    // Pause has no setting behind it. Its tick comes from the running state, and being set last it
    // overrides the lists.
    if (command == UI_CMD_PAUSE)
        tick = ui_emulation_is_paused() != 0;
    return tick;
}

/* ------------------------------------------------------------------------ */
/* Services */

static void ui_soft_reset()
{
    interrupt_trigger_reset(&maincpu_int_status);
}

// The entries are matched by position, so their order must follow the fields of UiCommandOps.
static constexpr UiCommandOps ui_command_ops_default = {machine_powerup,          ui_soft_reset,
                                                        vsync_suspend_speed_eval, cartridge_trigger_freeze,
                                                        machine_write_snapshot,   machine_read_snapshot};

// Resets and quick snapshots go through this writable copy, so replacing an entry redirects the
// command without touching the dispatcher.
UiCommandOps ui_command_ops = ui_command_ops_default;

void ui_command_ops_reset()
{
    // Copies the whole table, so every replaced entry returns to its default at once.
    ui_command_ops = ui_command_ops_default;
}

/* ------------------------------------------------------------------------ */
/* Actions */

static void ui_autostart_chosen(const char *path, const char *program)
{
    // The program may be null when only an image was chosen. A negative result is the failure that
    // gets reported.
    if (autostart_autodetect(path, program, 0, 0) < 0)
        ui_error("Cannot autostart specified file.");
}

static void ui_reset_command(int hard)
{
    // Anything but an explicit yes leaves the machine running untouched.
    int answer = ui_messagebox("Do you really want to reset the emulated machine?", hard ? "Hard reset" : "Soft reset",
                               UI_MB_YESNO | UI_MB_ICONQUESTION);
    if (answer == UI_IDYES) {
        // Done before the reset, so that keys still marked as pressed do not carry over into the
        // restarted machine.
        keyboard_clear_matrix();
        if (hard)
            ui_command_ops.powerup();
        else
            ui_command_ops.soft_reset();
    }
    // The time the question stood open is not lag, whatever the answer.
    ui_command_ops.suspend_speed_eval();
}

// The dialog can return two strings, the image path and a program picked inside it. Both belong to
// this function afterwards, and both stay null on a cancel, which free accepts.
static void ui_attach_disk_command(GtkWidget *window, int unit)
{
    // Each suspend needs its resume, which is why this function has no early return between the
    // two.
    fullscreen_suspend(window);
    char *program = nullptr;
    char *path = ui_dialog_select_file(window, "Attach disk image", UI_FILTER_ALL | UI_FILTER_DISK | UI_FILTER_ZIP, 2,
                                       &program);
    if (path != nullptr) {
        // Picking a program means starting it, so the image goes to autostart and the requested
        // unit is not used.
        if (program != nullptr)
            ui_autostart_chosen(path, program);
        else if (attach_disk(unit, path) < 0)
            ui_error("Cannot attach specified file");
    }
    free(program);
    free(path);
    fullscreen_resume(window);
}

// Follows the same path as the disk command, but without a unit number. A program picked inside
// the image is autostarted instead of the tape merely being attached.
static void ui_attach_tape_command(GtkWidget *window)
{
    fullscreen_suspend(window);
    char *program = nullptr;
    char *path = ui_dialog_select_file(window, "Attach tape image", UI_FILTER_ALL | UI_FILTER_TAPE | UI_FILTER_ZIP, 1,
                                       &program);
    if (path != nullptr) {
        if (program != nullptr)
            ui_autostart_chosen(path, program);
        else if (tape_attach_image(path) < 0)
            ui_error("Cannot attach specified file");
    }
    free(program);
    free(path);
    fullscreen_resume(window);
}

static void ui_autostart_command(GtkWidget *window)
{
    // The autostart dialog is shown without leaving full screen.
    char *program = nullptr;
    // Here the image is started whether or not a program was picked; program is simply passed on
    // as null when none was.
    char *path = ui_dialog_select_file(window, "Autostart disk/tape image",
                                       UI_FILTER_ALL | UI_FILTER_DISK | UI_FILTER_TAPE | UI_FILTER_ZIP, 3, &program);
    if (path != nullptr)
        ui_autostart_chosen(path, program);
    free(program);
    free(path);
}

static const char ui_contributors_text[] =
    "ORBA is written by its founding engineers.\n"
    "\n"
    "The emulation core, the drives, the monitor and the desktop user\n"
    "interface were built together, piece by piece, each with its tests.\n";

// The project ships no licence file yet: the text says so rather than
// claim one.
static const char ui_license_text[] =
    "ORBA - a Commodore 64 emulator\n"
    "Copyright (c) 2026 the ORBA developers.\n"
    "\n"
    "The terms under which ORBA is distributed come with its source\n"
    "distribution. No licence has been published with this build yet; until\n"
    "one is, ask the developers before you copy or change it.\n";

static const char ui_warranty_text[] =
    "NO WARRANTY\n"
    "\n"
    "ORBA is provided \"as is\", without warranty of any kind, express or\n"
    "implied, including but not limited to the warranties of merchantability,\n"
    "fitness for a particular purpose and noninfringement. In no event shall\n"
    "the developers be liable for any claim, damages or other liability\n"
    "arising from, out of or in connection with the program or its use.\n";

// Default step: invert the setting a toggle list names for the command.
static void ui_toggle_command(unsigned int command)
{
    // Both lists are searched with the number exactly as it arrived, flag included. A key
    // therefore toggles a setting only if a row holds the flagged number.
    const UiMenuToggle *toggle_lists[] = {ui_general_toggles, ui_cmd.machine_toggles};
    for (const UiMenuToggle *list : toggle_lists) {
        for (const UiMenuToggle *t = list; t->name != nullptr; t++) {
            if ((unsigned int)t->command == command) {
                resources_toggle(t->name, nullptr);
                // Ends the search of this list only. A machine row with the same number would
                // invert its own setting as well.
                break;
            }
        }
    }
}

// Works in stages: the availability check, the machine's handler, the switch for commands with
// their own action, the number ranges for radio groups, and last the toggle lists. A case that
// returns keeps the later stages from acting on the same command.
void ui_dispatch_command(unsigned int wparam, long /*lparam*/, GtkWidget *window)
{
    if (!ui_command_available((int)wparam))
        return;
    // The handler sees the number with its flag and runs before the built-in actions. It cannot
    // stop them, as nothing it returns is looked at.
    if (ui_cmd.machine_handler != nullptr)
        ui_cmd.machine_handler(wparam, window);
    // An accelerator's command acts as the menu command; other numbers with
    // the flag are left to the toggle lists (Alt+W, Alt+Q).
    unsigned int command = wparam;
    // Ctrl+Alt+P arrives as 0x10000 + 40003 and becomes 40003, so it reaches the pause case. A
    // flagged number missing from the table keeps its flag and matches no case.
    if (wparam >= UI_ACCELERATOR_FLAG && ui_has_accelerator(wparam - UI_ACCELERATOR_FLAG))
        command = wparam - UI_ACCELERATOR_FLAG;

    switch (command) {
    case UI_CMD_EXIT:
        ui_close_window(window);
        return;
    case 40002:
        ui_about_dialog(window);
        return;
    case 40030:
        ui_drive_settings_dialog(window);
        return;
    case 40093:
        ui_device_manager_dialog(window);
        return;
    case UI_CMD_PAUSE:
        ui_pause_toggle();
        return;
    case 40004:
        ui_autostart_command(window);
        return;
    case 40005:
    case 40006:
        ui_reset_command(command == 40005);
        return;
    case 40007:
    case 40008:
    case 40009:
    case 40010:
        // Maps 40007 to 40010 onto units 8 to 11; 40009 gives 40009 - 40007 + 8 = 10.
        ui_attach_disk_command(window, (int)command - 40007 + 8);
        return;
    case 40011:
        ui_attach_tape_command(window);
        return;
    case 40012:
        tape_detach_image();
        return;
    case 40014:
    case 40015:
    case 40016:
    case 40017:
        attach_detach_disk((int)command - 40014 + 8);
        return;
    case 40018:
        for (int unit = 8; unit <= 11; unit++)
            attach_detach_disk(unit);
        return;
    case 40080:
        // A trap queued during a pause would wait until the pause ends, so the load dialog is
        // opened directly here.
        if (ui_emulation_is_paused()) {
            fullscreen_suspend(window);
            ui_snapshot_load_dialog(window);
            fullscreen_resume(window);
        } else {
            // The window travels as the trap's data and is first used when the trap runs, so it
            // must still exist then.
            interrupt_trigger_trap(&maincpu_int_status, ui_snapshot_load_trap, window);
        }
        return;
    case 40081:
        // While paused it runs when the pause ends.
        interrupt_trigger_trap(&maincpu_int_status, ui_snapshot_save_trap, window);
        return;
    case 40090:
        if (resources_save(nullptr) < 0)
            ui_error("Cannot save settings.");
        else
            ui_message("Settings saved successfully.");
        return;
    case 40091:
        if (resources_load(nullptr) < 0)
            ui_error("Cannot load settings.");
        else
            ui_message("Settings loaded successfully.");
        return;
    case 40092:
        resources_set_defaults();
        ui_message("Default settings restored.");
        return;
    case 40082:
        fullscreen_suspend(window);
        ui_screenshot_save_dialog(window);
        fullscreen_resume(window);
        return;
    case 40083:
        fullscreen_suspend(window);
        ui_sound_record_toggle(window);
        fullscreen_resume(window);
        return;
    // Nothing is queued during a pause; otherwise the monitor would open unexpectedly once the
    // pause ended.
    case 40146:
        if (!ui_emulation_is_paused())
            interrupt_trigger_trap(&maincpu_int_status, ui_monitor_trap, nullptr);
        return;
    case 40150:
        // The save trap picks its slot from the scan's results and does not scan itself, so this
        // must come first.
        ui_quicksnap_scan();
        interrupt_trigger_trap(&maincpu_int_status, ui_quicksnap_save_trap, nullptr);
        return;
    case 40151:
        ui_quicksnap_scan();
        // With no quick snapshot on disk the command does nothing, not even an error message.
        if (ui_quicksnap_last() >= 0)
            interrupt_trigger_trap(&maincpu_int_status, ui_quicksnap_load_trap, nullptr);
        return;
    case 40160:
        // The first two numbers are crossed, 40160 sending 1 and 40161 sending 0, so they cannot
        // share the subtraction used for the five after them.
        datasette_control(1);
        return;
    case 40161:
        datasette_control(0);
        return;
    case 40162:
    case 40163:
    case 40164:
    case 40165:
    case 40166:
        // Gives 2 to 6 for 40162 to 40166.
        datasette_control((int)command - 40160);
        return;
    case 40184:
        ui_joystick_swap();
        return;
    case 40170:
        fliplist_add_image(8);
        return;
    case 40171:
        fliplist_remove(8, nullptr);
        return;
    case 40172:
        fliplist_attach_head(8, 1);
        return;
    case 40173:
        fliplist_attach_head(8, 0);
        return;
    case 40194:
        ui_dialog_show_text(window, "ORBA contributors", "Who made what?", ui_contributors_text);
        return;
    case 40195:
        ui_dialog_show_text(window, "ORBA license", "ORBA license", ui_license_text);
        return;
    case 40196:
        ui_dialog_show_text(window, "No warranty!", "ORBA is distributed WITHOUT ANY WARRANTY!", ui_warranty_text);
        return;
    case 40197:
        ui_cmdline_show_options_dialog(window);
        return;
    case 40200:
        // Returning after this matters: FullScreenEnabled also has a toggle row, and falling
        // through would invert the setting a second way.
        fullscreen_toggle(window);
        return;
    case 40143:
        ui_joystick_settings_dialog(window);
        return;
    case 40144:
        ui_sound_settings_dialog(window);
        return;
    case 40188:
        ui_datasette_settings_dialog(window);
        return;
    case 40202:
        ui_sid_settings_dialog(window);
        return;
    default:
        break;
    }
    if (command >= 40100 && command <= 40110) {
        resources_set_value("RefreshRate", (int)command - 40100);
        return;
    }
    if (command >= 40120 && command <= 40125) {
        // Indexed by the distance from 40120, so 40123 picks entry 3, which is 20. The range check
        // above keeps the index within the six entries.
        static const int speeds[] = {200, 100, 50, 20, 10, 0};
        resources_set_value("Speed", speeds[command - 40120]);
        return;
    }
    if (command >= 40140 && command <= 40142) {
        resources_set_value("VideoStandard", -(int)(command - 40140) - 1);
        return;
    }
    // Passes the original number, not the stripped one. Alt+W arrives as 0x10000 + 40129 and finds
    // the flagged WarpMode row; a menu click finds the plain row.
    ui_toggle_command(wparam);
}

/* ------------------------------------------------------------------------ */
/* Snapshot traps */

void ui_snapshot_save_trap(WORD /*addr*/, void *data)
{
    // The data is the window that ui_dispatch_command handed over when it queued the trap.
    GtkWidget *window = (GtkWidget *)data;
    fullscreen_suspend(window);
    ui_snapshot_save_dialog(window);
    fullscreen_resume(window);
}

// Used only while the emulation runs; during a pause the dispatcher makes the same three calls
// itself.
void ui_snapshot_load_trap(WORD /*addr*/, void *data)
{
    GtkWidget *window = (GtkWidget *)data;
    fullscreen_suspend(window);
    ui_snapshot_load_dialog(window);
    fullscreen_resume(window);
}

/* ------------------------------------------------------------------------ */
/* Quick snapshots */

static struct {
    // A picture of the folder as the last ui_quicksnap_scan found it. Saving, moving and deleting
    // files do not update it, so scan again before each use. Scanned digits index exists directly,
    // so it needs room for 0 to 9.
    int exists[UI_QUICKSNAP_SLOTS];
    int last;  // highest number found, -1 for none
    int count;
} ui_quicksnap = {{0}, -1, 0};

// The caller frees the returned string.
char *ui_quicksnap_dir()
{
    return util_format("%s/%s", platform_config_dir(), "C64");
}

// The caller frees the result. The scan recognises only single-digit numbers, so a file numbered
// 10 or more would never be found again.
static char *ui_quicksnap_path(int number)
{
    char *dir = ui_quicksnap_dir();
    char *path = util_format("%s/quicksnap%d.osf", dir, number);
    free(dir);
    return path;
}

int ui_quicksnap_last()
{
    return ui_quicksnap.last;
}

int ui_quicksnap_count()
{
    return ui_quicksnap.count;
}

void ui_quicksnap_scan()
{
    // Cleared before the folder is opened, so a missing folder reads as no quick snapshots rather
    // than leaving old results.
    memset(ui_quicksnap.exists, 0, sizeof ui_quicksnap.exists);
    ui_quicksnap.last = -1;
    ui_quicksnap.count = 0;
    char *dir = ui_quicksnap_dir();
    PlatformDir *d = platform_opendir(dir);
    free(dir);
    if (d == nullptr)
        return;
    static const char prefix[] = "quicksnap";
    static const char suffix[] = ".osf";
    // Each sizeof counts the closing zero, hence the subtractions: 9 for the prefix, 1 for the
    // digit and 4 for the suffix make 14.
    const size_t length = sizeof prefix - 1 + 1 + sizeof suffix - 1;
    for (PlatformDirEntry *e = platform_readdir(d); e != nullptr; e = platform_readdir(d)) {
        // The length is tested first, because the fixed offsets used for the suffix and the digit
        // hold only for names of exactly that length.
        if (e->length != length || strncmp(e->name, prefix, sizeof prefix - 1) != 0
            || strcmp(e->name + length - (sizeof suffix - 1), suffix) != 0)
            continue;
        // Position 14 - 5 = 9, the one character between prefix and suffix.
        char digit = e->name[length - 5];
        if (digit < '0' || digit > '9')
            continue;
        int n = digit - '0';
        ui_quicksnap.exists[n] = 1;
        // The folder may list its files in any order, so the highest number is tracked instead of
        // the last one seen.
        if (n > ui_quicksnap.last)
            ui_quicksnap.last = n;
        ui_quicksnap.count++;
    }
    platform_closedir(d);
}

// Callers work upwards from the lowest number, so the target name has just been vacated and no
// snapshot is overwritten.
static void ui_quicksnap_move(int from, int to)
{
    char *a = ui_quicksnap_path(from);
    char *b = ui_quicksnap_path(to);
    platform_sys.rename(a, b);
    free(a);
    free(b);
}

// The number the next quick snapshot takes; older files move down so that
// the numbers stay in age order without gaps.
static int ui_quicksnap_make_room()
{
    if (ui_quicksnap.last < 0)
        return 0;
    // While the top slot is unused, the new file goes after the highest one and nothing moves.
    // With 0, 1 and 4 present it takes 5, and the gap stays for now.
    if (ui_quicksnap.last < UI_QUICKSNAP_SLOTS - 1)
        return ui_quicksnap.last + 1;
    // With every slot taken, number 0 is deleted and the others each move down by one, which frees
    // the top slot.
    if (ui_quicksnap.count == UI_QUICKSNAP_SLOTS) {
        char *oldest = ui_quicksnap_path(0);
        platform_sys.unlink(oldest);
        free(oldest);
        for (int k = 1; k < UI_QUICKSNAP_SLOTS; k++)
            ui_quicksnap_move(k, k - 1);
        return UI_QUICKSNAP_SLOTS - 1;
    }
    // Reached only when the top slot is taken but some lower one is free, so this search always
    // stops inside the array.
    int gap = 0;
    while (ui_quicksnap.exists[gap])
        gap++;
    for (int k = gap + 1; k < UI_QUICKSNAP_SLOTS; k++) {
        // gap is the next free place and advances with each move. With 0, 1, 3 and 9 present it
        // starts at 2; 3 moves to 2, 9 moves to 3, and 4 is returned for the new file.
        if (ui_quicksnap.exists[k])
            ui_quicksnap_move(k, gap++);
    }
    return gap;
}

void ui_quicksnap_save_trap(WORD /*addr*/, void * /*data*/)
{
    // The folder is made when missing; a failure shows as a failed write.
    char *dir = ui_quicksnap_dir();
    // An existing folder is the normal case, so EEXIST is not logged. The mkdir is tried only once
    // the configuration folder above it is in place.
    if (platform_make_config_dir() == 0 && mkdir(dir, 0777) < 0 && errno != EEXIST)
        log_error(LOG_HANDLE_DEFAULT, "Cannot create `%s': %s.", dir, strerror(errno));
    free(dir);
    // Files are moved before the write, so the returned number is free when the snapshot is
    // written.
    char *path = ui_quicksnap_path(ui_quicksnap_make_room());
    if (ui_command_ops.write_snapshot(path, 0, 0) < 0)
        ui_error("Can't write snapshot file.");
    free(path);
}

void ui_quicksnap_load_trap(WORD /*addr*/, void * /*data*/)
{
    // Checked again here because the function is also callable without the dispatcher's own check.
    if (ui_quicksnap.last < 0)
        return;
    // The highest number is the newest file, since new snapshots are placed after all the others.
    char *path = ui_quicksnap_path(ui_quicksnap.last);
    if (ui_command_ops.read_snapshot(path) < 0)
        ui_error("Cannot read snapshot image");
    free(path);
}
