// Host joysticks. The port settings are the real ones; until the host input
// layer exists no device is polled, so the emulated ports stay released.
#include "ui/joystick.h"

#include "core/cmdline.h"
#include "core/resources.h"

static int joystick_device[2];

static int joystick_set_device(int value, int port)
{
    if (value < 0)
        return -1;
    joystick_device[port] = value;
    return 0;
}

static const Resource joystick_resources[] = {
    resource_int("JoyDevice1", 0, &joystick_device[0], joystick_set_device, 0),
    resource_int("JoyDevice2", 0, &joystick_device[1], joystick_set_device, 1),
    RESOURCE_LIST_END,
};

int joystick_resources_init()
{
    return resources_register(joystick_resources);
}

static const CmdlineOption joystick_cmdline_options[] = {
    {"-joydev1", SET_RESOURCE, 1, nullptr, 0, "JoyDevice1", 0, "<number>",
     "Set input device for joystick #1"},
    {"-joydev2", SET_RESOURCE, 1, nullptr, 0, "JoyDevice2", 0, "<number>",
     "Set input device for joystick #2"},
    CMDLINE_LIST_END,
};

int joystick_cmdline_options_init()
{
    return cmdline_register_options(joystick_cmdline_options);
}

void joystick_init()
{
}

void joystick_close()
{
}

void joystick_update()
{
}

int joystick_handle_numpad(int /*code*/, int /*pressed*/)
{
    // No key set drives a port yet: every key reaches the keyboard map.
    return 0;
}
