// True drive emulation, machine side. No drive is emulated yet, so every
// drive stays disabled; the VideoStandard setting already behaves as the
// machine relies on (it switches the machine's timing).
#include "drive/drive.h"

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "drive/drivecpu.h"
#include "machine/machine.h"

Drive drive[2];

static LogHandle drive_log = LOG_HANDLE_NONE;
// Start at the factory value so start-up does not change the timing before
// the machine exists.
static int drive_video_standard = -1;
static int drive_type[2];

static int drive_set_video_standard(int value, int /*param*/)
{
    if (value == 0 || value < -3)
        return -1;
    int previous = drive_video_standard;
    drive_video_standard = value;
    if (value < 0 && value != previous)
        machine_change_timing(value);
    return 0;
}

static int drive_set_type(int value, int dnr)
{
    drive_type[dnr] = value;
    return 0;
}

static const Resource drive_resources[] = {
    resource_int("VideoStandard", -1, &drive_video_standard, drive_set_video_standard),
    resource_int("Drive8Type", 1541, &drive_type[0], drive_set_type, 0),
    resource_int("Drive9Type", 0, &drive_type[1], drive_set_type, 1),
    RESOURCE_LIST_END,
};

int drive_resources_init()
{
    return resources_register(drive_resources);
}

static const CmdlineOption drive_cmdline_options[] = {
    {"-drive8type", SET_RESOURCE, 1, nullptr, 0, "Drive8Type", 0, "<type>", "Set drive type (0: no drive)"},
    {"-drive9type", SET_RESOURCE, 1, nullptr, 0, "Drive9Type", 0, "<type>", "Set drive type (0: no drive)"},
    {"-pal", SET_RESOURCE, 0, nullptr, 0, "VideoStandard", -1, nullptr, "Use PAL sync factor"},
    {"-ntsc", SET_RESOURCE, 0, nullptr, 0, "VideoStandard", -2, nullptr, "Use NTSC sync factor"},
    {"-ntscold", SET_RESOURCE, 0, nullptr, 0, "VideoStandard", -3, nullptr, "Use old NTSC sync factor"},
    CMDLINE_LIST_END,
};

int drive_cmdline_options_init()
{
    return cmdline_register_options(drive_cmdline_options);
}

void drive_setup_context()
{
    drive0_context.mynumber = 0;
    drive1_context.mynumber = 1;
}

int drive_init(long /*pal_cycles_per_sec*/, long /*ntsc_cycles_per_sec*/)
{
    if (drive_log == LOG_HANDLE_NONE) {
        log_open("Drive 8");
        log_open("Drive 9");
        drive_log = log_open("Drive");
    }
    return 0;
}

void drive_reset()
{
}

void drive_vsync_hook()
{
}

void drive_prevent_clk_overflow(Clock /*sub*/, int /*dnr*/)
{
}

int drive_snapshot_write_module(Snapshot * /*s*/, int /*save_disks*/, int /*save_roms*/)
{
    return 0;
}

int drive_snapshot_read_module(Snapshot * /*s*/)
{
    return 0;
}

MonitorInterface *drive0_monitor_interface_get()
{
    return nullptr;
}

MonitorInterface *drive1_monitor_interface_get()
{
    return nullptr;
}
