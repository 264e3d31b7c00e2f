// Attaching disk images. Until disk image access exists no image can be
// attached: attach_disk refuses every image and says why on the "Attach" log.
// The per-unit settings are already the real ones, so settings files keep
// them.
#include "media/attach.h"

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"

static LogHandle attach_log = LOG_HANDLE_NONE;
static int attach_readonly[4];
static int attach_fsdevice[4];

static int attach_set_readonly(int value, int unit)
{
    attach_readonly[unit - 8] = value ? 1 : 0;
    return 0;
}

static int attach_set_fsdevice(int value, int unit)
{
    attach_fsdevice[unit - 8] = value ? 1 : 0;
    return 0;
}

static const Resource attach_resources[] = {
    resource_int("AttachDevice8Readonly", 0, &attach_readonly[0], attach_set_readonly, 8),
    resource_int("AttachDevice9Readonly", 0, &attach_readonly[1], attach_set_readonly, 9),
    resource_int("AttachDevice10Readonly", 0, &attach_readonly[2], attach_set_readonly, 10),
    resource_int("AttachDevice11Readonly", 0, &attach_readonly[3], attach_set_readonly, 11),
    resource_int("FileSystemDevice8", 1, &attach_fsdevice[0], attach_set_fsdevice, 8),
    resource_int("FileSystemDevice9", 1, &attach_fsdevice[1], attach_set_fsdevice, 9),
    resource_int("FileSystemDevice10", 1, &attach_fsdevice[2], attach_set_fsdevice, 10),
    resource_int("FileSystemDevice11", 1, &attach_fsdevice[3], attach_set_fsdevice, 11),
    RESOURCE_LIST_END,
};

int attach_resources_init()
{
    return resources_register(attach_resources);
}

#define ATTACH_OPTIONS(n)                                                                          \
    {"-attach" #n "ro", SET_RESOURCE, 0, nullptr, 0, "AttachDevice" #n "Readonly", 1, nullptr,      \
     "Attach disk image for drive #" #n " read only"},                                             \
        {"-attach" #n "rw", SET_RESOURCE, 0, nullptr, 0, "AttachDevice" #n "Readonly", 0, nullptr,  \
         "Attach disk image for drive #" #n " read write (if possible)"}

static const CmdlineOption attach_cmdline_options[] = {
    ATTACH_OPTIONS(8), ATTACH_OPTIONS(9), ATTACH_OPTIONS(10), ATTACH_OPTIONS(11), CMDLINE_LIST_END,
};

int attach_cmdline_options_init()
{
    return cmdline_register_options(attach_cmdline_options);
}

void attach_init()
{
    if (attach_log == LOG_HANDLE_NONE)
        attach_log = log_open("Attach");
}

int attach_disk(int unit, const char *path)
{
    log_error(attach_log, "Cannot attach `%s' to unit %d: disk images are not supported yet.",
              path != nullptr ? path : "", unit);
    return -1;
}

void attach_shutdown()
{
}
