// The host keyboard map's settings: none until the window reads keys.
#include "ui/kbd.h"

int kbd_resources_init()
{
    return 0;
}

int kbd_cmdline_options_init()
{
    return 0;
}
