// The C64's menu commands and keymap.
#pragma once

struct KeymapEntry;

int c64ui_init();
// Installs the C64 keyboard map (virtual shift: left SHIFT, row 1 column 7).
int c64ui_keymap_init();
// The C64 map's table of 256 entries by key code (tests).
const KeymapEntry *c64ui_keymap_table();
