// The C64's part of the user interface: its keyboard map, its menu
// command handler (cartridges, freeze) and its menu switches.
//
// The map is positional: each PC key presses the C64 key in its place.
// (row, column) are matrix positions as keyboard_set_key takes them; the
// virtual shift is the left SHIFT key (1, 7).
#include "ui/c64ui.h"

#include <cstdlib>

#include "machine/cart/cartridge.h"
#include "machine/keyboard.h"
#include "ui/kbd.h"
#include "ui/ui.h"
#include "ui/uicmd.h"
#include "ui/uidialog.h"
#include "ui/uipropsheet.h"
#include "ui/uisettings.h"

namespace {

struct C64Key {
    BYTE code;
    BYTE row;
    BYTE column;
    int shifted;
};

constexpr C64Key c64ui_keys[] = {
    {1, 7, 7, 0},   // Esc: RUN/STOP
    {2, 7, 0, 0},   {3, 7, 3, 0},   {4, 1, 0, 0},   {5, 1, 3, 0},   {6, 2, 0, 0},   // 1 to 5
    {7, 2, 3, 0},   {8, 3, 0, 0},   {9, 3, 3, 0},   {10, 4, 0, 0},  {11, 4, 3, 0},  // 6 to 0
    {12, 5, 0, 0},  // -: +
    {13, 5, 3, 0},  // =: minus
    {14, 0, 0, 0},  // Backspace: INST/DEL
    {15, 7, 2, 0},  // Tab: CTRL
    {16, 7, 6, 0},  {17, 1, 1, 0},  {18, 1, 6, 0},  {19, 2, 1, 0},  {20, 2, 6, 0},  // Q W E R T
    {21, 3, 1, 0},  {22, 3, 6, 0},  {23, 4, 1, 0},  {24, 4, 6, 0},  {25, 5, 1, 0},  // Y U I O P
    {26, 5, 6, 0},  // {: at sign
    {27, 6, 1, 0},  // }: *
    {28, 0, 1, 0},  // Enter: RETURN
    {29, 7, 5, 0},  // Left Ctrl: C=
    {30, 1, 2, 0},  {31, 1, 5, 0},  {32, 2, 2, 0},  {33, 2, 5, 0},  {34, 3, 2, 0},  // A S D F G
    {35, 3, 5, 0},  {36, 4, 2, 0},  {37, 4, 5, 0},  {38, 5, 2, 0},                  // H J K L
    {39, 5, 5, 0},  // ;: colon
    {40, 6, 2, 0},  // ': semicolon
    {41, 7, 1, 0},  // `: left arrow
    {42, 1, 7, 1},  // Left Shift
    {43, 6, 5, 0},  // \: =
    {44, 1, 4, 0},  {45, 2, 7, 0},  {46, 2, 4, 0},  {47, 3, 7, 0},  {48, 3, 4, 0},  // Z X C V B
    {49, 4, 7, 0},  {50, 4, 4, 0},                                                  // N M
    {51, 5, 7, 0},  {52, 5, 4, 0},  {53, 6, 7, 0},                                  // , . /
    {54, 6, 4, 0},  // Right Shift
    {55, 6, 1, 0},  // Numpad *
    {57, 7, 4, 0},  // Space
    {58, 7, 7, 0},  // Caps Lock: RUN/STOP
    {59, 0, 4, 0},  {60, 0, 4, 1},  {61, 0, 5, 0},  {62, 0, 5, 1},                  // F1 to F4
    {63, 0, 6, 0},  {64, 0, 6, 1},  {65, 0, 3, 0},  {66, 0, 3, 1},                  // F5 to F8
    {89, 6, 3, 0},  // Home: CLR/HOME
    {90, 0, 7, 1},  // Up: shifted CRSR DOWN
    {92, 0, 2, 1},  // Left: shifted CRSR RIGHT
    {93, 0, 2, 0},  // Right
    {95, 0, 7, 0},  // Down
    {97, 6, 0, 0},  // Ins: pound
    {98, 6, 6, 0},  // Del: up arrow
};

struct C64Keymap {
    KeymapEntry entries[KBD_NUM_KEY_CODES];
};

constexpr C64Keymap c64ui_make_keymap()
{
    C64Keymap map{};
    for (KeymapEntry &e : map.entries)
        e = {KBD_NO_KEY, KBD_NO_KEY, 0};
    for (const C64Key &k : c64ui_keys)
        map.entries[k.code] = {k.row, k.column, k.shifted};
    return map;
}

constexpr C64Keymap c64ui_keymap = c64ui_make_keymap();

}  // namespace

const KeymapEntry *c64ui_keymap_table()
{
    return c64ui_keymap.entries;
}

/* ------------------------------------------------------------------------ */
/* Menu commands */

namespace {

struct C64Cartridge {
    int command;
    int kind;
    const char *title;
    int filter_mask;
};

constexpr int C64UI_RAW_FILTERS = UI_FILTER_ALL | UI_FILTER_RAW;

constexpr C64Cartridge c64ui_cartridges[] = {
    {40040, CARTRIDGE_CRT, "Attach CRT cartridge image", UI_FILTER_ALL | UI_FILTER_CRT},
    {40041, CARTRIDGE_GENERIC_8KB, "Attach raw 8KB cartridge image", C64UI_RAW_FILTERS},
    {40042, CARTRIDGE_GENERIC_16KB, "Attach raw 16KB cartridge image", C64UI_RAW_FILTERS},
    {40043, CARTRIDGE_ACTION_REPLAY, "Attach Action Replay cartridge image", C64UI_RAW_FILTERS},
    {40044, CARTRIDGE_ATOMIC_POWER, "Attach Atomic Power cartridge image", C64UI_RAW_FILTERS},
    {40045, CARTRIDGE_EPYX_FASTLOAD, "Attach Epyx fastload cartridge image", C64UI_RAW_FILTERS},
    {40046, CARTRIDGE_IEEE488, "Attach IEEE interface cartridge image", C64UI_RAW_FILTERS},
    {40047, CARTRIDGE_RETRO_REPLAY, "Attach Retro Replay cartridge image", C64UI_RAW_FILTERS},
    {40048, CARTRIDGE_SUPER_SNAPSHOT, "Attach Super Snapshot 4 cartridge image", C64UI_RAW_FILTERS},
    {40049, CARTRIDGE_SUPER_SNAPSHOT_V5, "Attach Super Snapshot 5 cartridge image", C64UI_RAW_FILTERS},
};

constexpr UiMenuToggle c64ui_toggles[] = {
    {"DoubleSize", 40020},
    {"DoubleScan", 40021},
    {"DelayLoopEmulation", 40209},
    {"VideoCache", 40023},
    {"Mouse", 40187},
    {"Mouse", 40187 + (int)UI_ACCELERATOR_FLAG},
    {nullptr, 0},
};

constexpr UiMenuValueList c64ui_value_lists[] = {{nullptr, nullptr}};

void c64ui_attach_cartridge(unsigned int command, GtkWidget *window)
{
    const C64Cartridge *row = nullptr;
    for (const C64Cartridge &c : c64ui_cartridges) {
        if ((unsigned int)c.command == command) {
            row = &c;
            break;
        }
    }
    if (row == nullptr) {
        ui_error("Bad cartridge config in UI!");
        return;
    }
    char *path = ui_dialog_select_file(window, row->title, row->filter_mask, 0, nullptr);
    if (path == nullptr)
        return;
    if (cartridge_attach_image(row->kind, path) < 0)
        ui_error("Invalid cartridge image");
    free(path);
}

}  // namespace

void c64ui_command_handler(unsigned int command, GtkWidget *window)
{
    switch (command) {
    case 40040:
    case 40041:
    case 40042:
    case 40043:
    case 40044:
    case 40045:
    case 40046:
    case 40047:
    case 40048:
    case 40049:
        c64ui_attach_cartridge(command, window);
        break;
    case 40058:
        cartridge_set_default();
        break;
    case 40059:
        cartridge_detach_image();
        break;
    case 40149:
    case 40149 + UI_ACCELERATOR_FLAG:
        // The keys held for the shortcut must not stay down in the machine.
        keyboard_clear_matrix();
        ui_command_ops.trigger_freeze();
        break;
    case 40130:
        ui_vicii_settings_dialog(window);
        break;
    case 40180:
        ui_reu_settings_dialog(window);
        break;
    case 40210:
        ui_video_settings_dialog(window);
        break;
    default:
        break;
    }
}

int c64ui_init()
{
    ui_register_command_handler(c64ui_command_handler);
    ui_register_menu_toggles(c64ui_toggles);
    ui_register_menu_value_lists(c64ui_value_lists);
    return 0;
}

int c64ui_keymap_init()
{
    return kbd_init_keymaps(1, 1, 7, c64ui_keymap.entries, (int)sizeof(c64ui_keymap.entries));
}
