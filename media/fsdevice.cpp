// The file-system device's settings and options. The device itself comes
// with the serial device layer; the settings are the real ones already.
#include "media/fsdevice.h"

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/util.h"
#include "media/serial.h"

static int fsdevice_convert_p00[4];
static int fsdevice_save_p00[4];
static int fsdevice_hide_cbm_files[4];
static char *fsdevice_dir[4];

static int fsdevice_set_convert_p00(int value, int unit)
{
    fsdevice_convert_p00[unit - 8] = value ? 1 : 0;
    return 0;
}

static int fsdevice_set_save_p00(int value, int unit)
{
    fsdevice_save_p00[unit - 8] = value ? 1 : 0;
    return 0;
}

static int fsdevice_set_hide_cbm_files(int value, int unit)
{
    fsdevice_hide_cbm_files[unit - 8] = value ? 1 : 0;
    return 0;
}

static int fsdevice_set_dir(const char *value, int unit)
{
    util_replace_string(&fsdevice_dir[unit - 8], value);
    return 0;
}

#define FSDEVICE_RESOURCES(n)                                                                      \
    resource_int("FSDevice" #n "ConvertP00", 1, &fsdevice_convert_p00[n - 8], fsdevice_set_convert_p00, n), \
        resource_string("FSDevice" #n "Dir", "", &fsdevice_dir[n - 8], fsdevice_set_dir, n),         \
        resource_int("FSDevice" #n "SaveP00", 0, &fsdevice_save_p00[n - 8], fsdevice_set_save_p00, n), \
        resource_int("FSDevice" #n "HideCBMFiles", 0, &fsdevice_hide_cbm_files[n - 8],             \
                     fsdevice_set_hide_cbm_files, n)

static const Resource fsdevice_resources[] = {
    FSDEVICE_RESOURCES(8), FSDEVICE_RESOURCES(9), FSDEVICE_RESOURCES(10), FSDEVICE_RESOURCES(11),
    RESOURCE_LIST_END,
};

int fsdevice_resources_init()
{
    return resources_register(fsdevice_resources);
}

#define FSDEVICE_OPTION(n)                                                                         \
    {"-fs" #n, SET_RESOURCE, 1, nullptr, 0, "FSDevice" #n "Dir", 0, "<name>",                       \
     "Use <name> as directory for file system device #" #n}

static const CmdlineOption fsdevice_cmdline_options[] = {
    FSDEVICE_OPTION(8), FSDEVICE_OPTION(9), FSDEVICE_OPTION(10), FSDEVICE_OPTION(11), CMDLINE_LIST_END,
};

int fsdevice_cmdline_options_init()
{
    return cmdline_register_options(fsdevice_cmdline_options);
}

// Until the host directory is served, the unit is registered with callbacks
// that answer "device not present", which is the truth.
static int fsdevice_absent_get(Vdrive *, BYTE *data, int)
{
    *data = 0xc7;
    return 0x80;
}

static int fsdevice_absent_put(Vdrive *, BYTE, int)
{
    return 0x80;
}

static int fsdevice_absent_open(Vdrive *, const char *, int, int)
{
    return 0x80;
}

static int fsdevice_absent_close(Vdrive *, int)
{
    return 0x80;
}

int fsdevice_attach(int unit, const char *name)
{
    return serial_attach_device(unit, name, fsdevice_absent_get, fsdevice_absent_put, fsdevice_absent_open,
                                fsdevice_absent_close, nullptr);
}
