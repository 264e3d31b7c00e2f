// The C64's menus and keymap: nothing to install without a window.
#include "ui/c64ui.h"

int c64ui_init()
{
    return 0;
}

int c64ui_keymap_init()
{
    return 0;
}
