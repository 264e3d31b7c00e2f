// The virtual drive: only its logs exist until DOS emulation is built.
#include "media/vdrive.h"

#include "core/log.h"

static LogHandle vdrive_log = LOG_HANDLE_NONE;

void vdrive_init()
{
    if (vdrive_log != LOG_HANDLE_NONE)
        return;
    vdrive_log = log_open("VDrive");
    static const char *const parts[] = {"VDriveCommand", "VDriveDIR", "VDriveIEC", "VDriveREL",
                                        "VDriveSnapshot"};
    for (const char *p : parts)
        log_open(p);
}
