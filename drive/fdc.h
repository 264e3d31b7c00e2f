// The disk controller of the IEEE-488 drives (1001, 2040, 3040, 4040,
// 8050, 8250), modelled at the level of its job queue: it watches the jobs
// the DOS leaves in the shared buffer RAM and carries each one out on the
// attached disk image, sector by sector. A dual drive is always drive 0 and
// serves units 8 and 9 with its one controller.
#pragma once

#include "core/alarm.h"
#include "core/types.h"

struct DiskImage;
struct Snapshot;

struct FdcState {
    int state;  // 0 inactive, 1-3 start-up handshake, 4 running
    Alarm *alarm;
    Clock alarm_clk;
    BYTE *buffer;      // the shared RAM: drive RAM from $0100 (drive address $1000)
    const BYTE *rom;   // the ROM window from drive address $C000
    int drive_type;    // 0 or the IEEE-488 type in use
    int last_track;
    int last_sector;
    int disk_change;   // passes that still tell the DOS of a changed disk
    DiskImage *image;  // attached to this unit
    DiskImage *kept_image;  // attached again after a reset or a type change
};

// Controller 0 or 1 (tests look inside).
FdcState *fdc_state(int dnr);

// From drivecpu_init: the shared RAM and the ROM window of the drive; opens
// the log, creates the alarm ("fdc0", "fdc1") and registers the clock-rebase
// callback. A second call only takes the new pointers.
void fdc_init(int dnr, BYTE *shared_ram, const BYTE *rom);
// From the drive CPU's reset, with the drive type in use.
void fdc_reset(int dnr, int type);

// Attach layer components: 0, or -1 for another unit or an image type the
// controller does not take.
int fdc_attach_image(DiskImage *image, unsigned int unit);
int fdc_detach_image(DiskImage *image, unsigned int unit);

int fdc_snapshot_write_module(Snapshot *s, int dnr);
int fdc_snapshot_read_module(Snapshot *s, int dnr);
