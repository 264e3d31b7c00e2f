// The commands of the emulation windows: their numbers, the toggle and value
// lists that drive both the commands and the menu ticks, the accelerator
// table, the dispatcher and the quick snapshots.
//
// A command arrives as its menu number (40001 to 40210) or, from an
// accelerator, with UI_ACCELERATOR_FLAG added. ui_dispatch_command (declared
// in ui/ui.h) first offers it to the machine menu layer, then runs its own
// action, else inverts the setting a toggle list names for it.
#pragma once

#include "core/types.h"

typedef struct _GtkWidget GtkWidget;

constexpr unsigned int UI_ACCELERATOR_FLAG = 0x10000;

// A setting used as a switch, and the command that inverts it. Lists end
// with a null name.
struct UiMenuToggle {
    const char *name;
    int command;
};
// One item of a radio group; a group ends with command 0.
struct UiMenuValue {
    int value;
    int command;
};
// A setting and its group; lists end with a null name.
struct UiMenuValueList {
    const char *name;
    const UiMenuValue *values;
};
// The machine's command handler, offered every command first; the result
// is not used.
typedef void (*UiCommandHandler)(unsigned int command, GtkWidget *window);

void ui_register_command_handler(UiCommandHandler handler);
void ui_register_menu_toggles(const UiMenuToggle *toggles);
void ui_register_menu_value_lists(const UiMenuValueList *lists);

// Key modifiers of an accelerator.
constexpr int UI_ACCEL_CTRL = 1;
constexpr int UI_ACCEL_ALT = 2;
struct UiAccelerator {
    unsigned int keyval;  // the window system's key symbol, lower case
    int modifiers;        // UI_ACCEL_CTRL | UI_ACCEL_ALT
    int command;
};
constexpr int UI_NUM_ACCELERATORS = 26;
extern const UiAccelerator ui_c64_accelerators[UI_NUM_ACCELERATORS];

// The tick of a menu item as the lists say now: 1 ticked, 0 not, -1 when
// no list names the command (the item keeps its state).
int ui_menu_tick(int command);
// 0 while the command cannot act: its subsystem is not built yet, or the
// setting it switches is not registered. Its menu item is greyed out and
// the dispatcher ignores it, from the menu and from the keys.
int ui_command_available(int command);

// The services the commands call that tests replace (resets, snapshots,
// speed evaluation, the freeze). ui_command_ops_reset puts the real ones back.
struct UiCommandOps {
    void (*powerup)();
    void (*soft_reset)();
    void (*suspend_speed_eval)();
    void (*trigger_freeze)();
    int (*write_snapshot)(const char *path, int save_roms, int save_disks);
    int (*read_snapshot)(const char *path);
};
extern UiCommandOps ui_command_ops;
void ui_command_ops_reset();

// Quick snapshots: "quicksnap0.osf" to "quicksnap9.osf" in the folder "C64"
// of the per-user folder, the oldest first; saving an eleventh drops the
// oldest.
constexpr int UI_QUICKSNAP_SLOTS = 10;
// The folder (heap text, the caller frees it).
char *ui_quicksnap_dir();
void ui_quicksnap_scan();
// The highest number found by the last scan (-1 for none), and the count.
int ui_quicksnap_last();
int ui_quicksnap_count();
void ui_quicksnap_save_trap(WORD addr, void *data);
void ui_quicksnap_load_trap(WORD addr, void *data);

// The snapshot traps of the menu commands: data is the command's window.
void ui_snapshot_save_trap(WORD addr, void *data);
void ui_snapshot_load_trap(WORD addr, void *data);
