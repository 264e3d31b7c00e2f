// The C64's menu commands and keymap.
#pragma once

int c64ui_init();
int c64ui_keymap_init();
