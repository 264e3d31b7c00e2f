// The C64's menu commands and keymap.
#pragma once

struct KeymapEntry;
typedef struct _GtkWidget GtkWidget;

// Registers the command handler and the machine's menu switches.
int c64ui_init();
// Cartridge commands, the freeze (menu and Alt+Z); other commands pass.
void c64ui_command_handler(unsigned int command, GtkWidget *window);
// Installs the C64 keyboard map (virtual shift: left SHIFT, row 1 column 7).
int c64ui_keymap_init();
// The C64 map's table of 256 entries by key code (tests).
const KeymapEntry *c64ui_keymap_table();
