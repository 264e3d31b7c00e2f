// The drive CPU's memory map: one read and one store handler per page,
// chosen once per drive type, their watch-point variants, and the I/O
// regions the monitor shows for a drive.
#pragma once

#include "core/types.h"
#include "drive/drivecpu.h"

struct MonitorIoRegion;

// (Re)builds every table of the context for the type; ends any watch mode.
void drivemem_init(DriveCpuContext *ctx, int type);
// A new list (the caller owns it), or null for a type without chips.
MonitorIoRegion *drivemem_io_regions(int type);
MonitorIoRegion *drive0_mem_io_regions(void *context);
MonitorIoRegion *drive1_mem_io_regions(void *context);
void drivemem_free_io_regions(MonitorIoRegion *list);

BYTE drivemem_watch_read(DriveCpuContext *ctx, WORD addr);
void drivemem_watch_store(DriveCpuContext *ctx, WORD addr, BYTE value);
