// The WD1770 floppy controller of the 1581 (at $6000-$63FF) and, in the
// 1571's address space, at $2000-$23FF: a register model without data
// transfer, and the 1581's job handler, which serves the DOS's job queue
// straight from the D81 image attached to the unit.
#pragma once

#include "core/types.h"

struct DiskImage;
struct DriveCpuContext;

// One controller per drive (unit 8 and 9). Clocks are drive clocks; 0
// means not running.
struct Wd1770State {
    BYTE status;
    BYTE track;
    BYTE sector;
    BYTE data;
    Clock access_clk;  // last register store
    Clock motor_clk;   // motor switched on, until spin-up shows
    int head_track;    // 0-79
    BYTE buffer[512];  // only bytes 0-5 are used (read address)
    int read_count;    // next buffer byte a data read hands out, counting down; -1 none
    int write_protect;
    Clock activity_clk;  // last read or write job
    Clock index_clk;     // last seek, until the index bit shows
    DiskImage *image;    // the attached D81; not owned
};

Wd1770State *wd1770_state(int dnr);

void wd1770_init(DriveCpuContext *ctx);
void wd1770_mem_store(DriveCpuContext *ctx, WORD addr, BYTE value);
BYTE wd1770_mem_read(DriveCpuContext *ctx, WORD addr);
void wd1770_reset_context(DriveCpuContext *ctx);

void wd1770_store(int reg, BYTE value, int dnr);
BYTE wd1770_read(int reg, int dnr);
void wd1770_reset(int dnr);
// The 1581 DOS's job loop, run at its BRK at $C0BE.
void wd1770_handle_job_code(int dnr);
// Once per frame: each 1581's LED from its job activity.
void wd1770_vsync_hook();

// Attach layer components: 0 when the image is a D81 for unit 8 or 9.
int wd1770_attach_image(DiskImage *image, unsigned int unit);
int wd1770_detach_image(DiskImage *image, unsigned int unit);
