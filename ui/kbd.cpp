// The host keyboard map's settings. The index is kept for the keymaps that
// come with the window's keyboard input.
#include "ui/kbd.h"

#include "core/cmdline.h"
#include "core/resources.h"

static int kbd_keymap_index;

static int kbd_set_keymap_index(int value, int /*param*/)
{
    kbd_keymap_index = value;
    return 0;
}

static const Resource kbd_resources[] = {
    resource_int("KeymapIndex", 0, &kbd_keymap_index, kbd_set_keymap_index),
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
