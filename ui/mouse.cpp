// The host mouse. Until the window grabs the mouse there is no motion: the
// accumulators stay where they are.
#include "ui/mouse.h"

#include "core/cmdline.h"
#include "core/resources.h"

int mouse_x;
int mouse_y;
static int mouse_enabled;

static int mouse_set_enabled(int value, int /*param*/)
{
    mouse_enabled = value ? 1 : 0;
    return 0;
}

static const Resource mouse_resources[] = {
    resource_int("Mouse", 0, &mouse_enabled, mouse_set_enabled),
    RESOURCE_LIST_END,
};

int mouse_resources_init()
{
    return resources_register(mouse_resources);
}

static const CmdlineOption mouse_cmdline_options[] = {
    {"-mouse", SET_RESOURCE, 0, nullptr, 0, "Mouse", 1, nullptr,
     "Enable emulation of the 1351 proportional mouse"},
    CMDLINE_LIST_END,
};

int mouse_cmdline_options_init()
{
    return cmdline_register_options(mouse_cmdline_options);
}

void mouse_init()
{
}

void mouse_update()
{
}
