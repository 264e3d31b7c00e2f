// The PC keyboard as the C64's keyboard matrix: key codes, keyboard maps,
// the RESTORE key and the KeymapIndex setting.
//
// A key event carries a key code in the form of a PC key message's lParam:
// the scan code in bits 16 to 23 and the extended-key flag in bit 24. On
// the desktop the window system's hardware key code is turned into that
// form first (kbd_lparam_from_keycode), so the maps stay positional.
#pragma once

#include "core/types.h"

constexpr int KBD_NUM_KEY_CODES = 256;
constexpr int KBD_NUM_NAMED_KEYS = 108;
constexpr int KBD_KEY_PGUP = 91;  // RESTORE
constexpr BYTE KBD_NO_KEY = 255;  // row or column of an entry that presses nothing

struct KeymapEntry {
    BYTE row;
    BYTE column;
    int needs_shift;  // the map's virtual shift goes down and up with the key
};

struct Keymap {
    const KeymapEntry *table;  // KBD_NUM_KEY_CODES entries
    int vshift_row;
    int vshift_column;
};

int kbd_resources_init();
int kbd_cmdline_options_init();

// Installs count maps; for each: virtual shift row (int), virtual shift
// column (int), table (const KeymapEntry *), table size in bytes (int).
int kbd_init_keymaps(int count, ...);
int kbd_set_keymap_index(int value);

int kbd_handle_keydown(unsigned long wparam, long lparam);
int kbd_handle_keyup(unsigned long wparam, long lparam);
// Releases every key still held (the window lost the keyboard).
void kbd_release_all();

// The key code of an event in lParam form.
int kbd_key_code(long lparam);
const char *kbd_key_name(int code);
// A hardware key code of the window system (evdev code + 8, as X11 and
// Wayland give it) in lParam form; 0 for keys a PC keyboard does not have.
long kbd_lparam_from_keycode(unsigned int keycode);
