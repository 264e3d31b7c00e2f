// Keyboard mapping: key code -> RESTORE, the keypad joystick or a position
// of the current keyboard map (with its virtual shift).
//
// Invariants: the maps are copied at install time and never change; a held
// key is remembered by key code, so every press gets its release even when
// the window loses the keyboard in between. Pressing a position that is
// already down changes nothing in the matrix (key repeat).
#include "ui/kbd.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "ui/joystick.h"

static struct {
    Keymap *maps;
    int num_maps;
    const Keymap *current;
    int keymap_index;
    BYTE held[KBD_NUM_KEY_CODES];
} kbd_state;

/* ------------------------------------------------------------------------ */
/* Key codes */

static const char *const kbd_key_names[KBD_NUM_NAMED_KEYS] = {
    "None", "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "{", "}", "Enter", "Left Ctrl", "A", "S",
    "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "Left Shift", "\\", "Z", "X", "C", "V",
    "B", "N", "M", ",", ".", "/", "Right Shift", "Numpad *", "Left Alt", "Space", "Caps Lock",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Num Lock", "Scroll Lock",
    "Numpad 7", "Numpad 8", "Numpad 9", "Numpad -", "Numpad 4", "Numpad 5", "Numpad 6", "Numpad +",
    "Numpad 1", "Numpad 2", "Numpad 3", "Numpad 0", "Numpad .", "SysReq", "85", "86", "F11", "F12",
    "Home", "Up", "PgUp", "Left", "Right", "End", "Down", "PgDown", "Ins", "Del", "Numpad Enter",
    "Right Ctrl", "Pause", "PrtScr", "Numpad /", "Right Alt", "Break", "Left Win95", "Right Win95",
};

// Scan code of an extended key -> key code; 0 ("None") for the rest.
static constexpr BYTE kbd_extended_table_entry(int scan)
{
    switch (scan) {
    case 0x1c: return 99;   // Numpad Enter
    case 0x1d: return 100;  // Right Ctrl
    case 0x35: return 103;  // Numpad /
    case 0x45: return 69;   // Num Lock
    case 0x47: return 89;   // Home
    case 0x48: return 90;   // Up
    case 0x49: return 91;   // PgUp
    case 0x4b: return 92;   // Left
    case 0x4d: return 93;   // Right
    case 0x4f: return 94;   // End
    case 0x50: return 95;   // Down
    case 0x51: return 96;   // PgDown
    case 0x52: return 97;   // Ins
    case 0x53: return 98;   // Del
    case 0x5b: return 106;  // Left Win95
    case 0x5c: return 107;  // Right Win95
    default: return 0;
    }
}

struct KbdExtendedTable {
    BYTE code[256];
};

static constexpr KbdExtendedTable kbd_make_extended_table()
{
    KbdExtendedTable t{};
    for (int i = 0; i < 256; i++)
        t.code[i] = kbd_extended_table_entry(i);
    return t;
}

static constexpr KbdExtendedTable kbd_extended = kbd_make_extended_table();

int kbd_key_code(long lparam)
{
    int scan = (int)((lparam >> 16) & 0xff);
    if (lparam & (1L << 24))
        return kbd_extended.code[scan];
    return scan;
}

const char *kbd_key_name(int code)
{
    if (code < 0 || code >= KBD_NUM_NAMED_KEYS)
        return nullptr;
    return kbd_key_names[code];
}

// The hardware key codes of Linux (evdev) number the main block and the
// keypad as the PC scan codes do; the keys a PC keyboard sends with the
// extended prefix have codes of their own.
long kbd_lparam_from_keycode(unsigned int keycode)
{
    static const struct {
        unsigned short evdev;
        BYTE scan;
    } extended[] = {
        {96, 0x1c},  {97, 0x1d},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47}, {103, 0x48},
        {104, 0x49}, {105, 0x4b}, {106, 0x4d}, {107, 0x4f}, {108, 0x50}, {109, 0x51}, {110, 0x52},
        {111, 0x53}, {119, 0x46}, {125, 0x5b}, {126, 0x5c}, {127, 0x5d},
    };
    if (keycode < 8)
        return 0;
    unsigned int evdev = keycode - 8;
    if (evdev >= 1 && evdev <= 88)
        return ((long)evdev << 16) | 1;
    for (const auto &e : extended) {
        if (e.evdev == evdev)
            return ((long)e.scan << 16) | (1L << 24) | 1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Maps and the setting */

static void kbd_select_map()
{
    if (kbd_state.num_maps == 0) {
        kbd_state.current = nullptr;
        return;
    }
    int n = kbd_state.keymap_index / 2;
    if (n < 0 || n >= kbd_state.num_maps) {
        log_warning(LOG_HANDLE_DEFAULT, "Keymap index %d names no keyboard map; using the first.",
                    kbd_state.keymap_index);
        n = 0;
    }
    kbd_state.current = &kbd_state.maps[n];
}

int kbd_set_keymap_index(int value)
{
    if (value < 0)
        return -1;
    // Once maps exist, an index must name one of them.
    if (kbd_state.num_maps > 0 && value / 2 >= kbd_state.num_maps)
        return -1;
    kbd_release_all();
    kbd_state.keymap_index = value;
    kbd_select_map();
    return 0;
}

static int kbd_set_keymap_index_resource(int value, int /*param*/)
{
    return kbd_set_keymap_index(value);
}

int kbd_init_keymaps(int count, ...)
{
    kbd_release_all();
    free(kbd_state.maps);
    kbd_state.maps = (Keymap *)xcalloc((size_t)(count > 0 ? count : 1), sizeof(Keymap));
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; i++) {
        kbd_state.maps[i].vshift_row = va_arg(ap, int);
        kbd_state.maps[i].vshift_column = va_arg(ap, int);
        kbd_state.maps[i].table = va_arg(ap, const KeymapEntry *);
        (void)va_arg(ap, int);  // table size: the tables are full-sized
    }
    va_end(ap);
    kbd_state.num_maps = count;
    kbd_select_map();
    return 0;
}

static const Resource kbd_resources[] = {
    resource_int("KeymapIndex", 0, &kbd_state.keymap_index, kbd_set_keymap_index_resource),
    RESOURCE_LIST_END,
};

int kbd_resources_init()
{
    return resources_register(kbd_resources);
}

static const CmdlineOption kbd_cmdline_options[] = {
    {"-keymap", SET_RESOURCE, 1, nullptr, 0, "KeymapIndex", 0, "<number>", "Specify index of used keymap"},
    CMDLINE_LIST_END,
};

int kbd_cmdline_options_init()
{
    return cmdline_register_options(kbd_cmdline_options);
}

/* ------------------------------------------------------------------------ */
/* Key events */

static void kbd_key(int code, int pressed)
{
    if (code == KBD_KEY_PGUP)
        machine_set_restore_key(pressed);
    if (joystick_handle_numpad(code, pressed))
        return;
    const Keymap *map = kbd_state.current;
    if (map == nullptr)
        return;
    const KeymapEntry *e = &map->table[code];
    if (e->row != KBD_NO_KEY && e->column != KBD_NO_KEY)
        keyboard_set_key(e->row, e->column, pressed);
    if (e->needs_shift)
        keyboard_set_key(map->vshift_row, map->vshift_column, pressed);
}

int kbd_handle_keydown(unsigned long /*wparam*/, long lparam)
{
    int code = kbd_key_code(lparam);
    kbd_state.held[code] = 1;
    kbd_key(code, 1);
    return 0;
}

int kbd_handle_keyup(unsigned long /*wparam*/, long lparam)
{
    int code = kbd_key_code(lparam);
    kbd_state.held[code] = 0;
    kbd_key(code, 0);
    return 0;
}

void kbd_release_all()
{
    for (int code = 0; code < KBD_NUM_KEY_CODES; code++) {
        if (kbd_state.held[code]) {
            kbd_state.held[code] = 0;
            kbd_key(code, 0);
        }
    }
}
