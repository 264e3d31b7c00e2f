// RIOT1 of an IEEE-488 drive: one instance of the RIOT core
// (drive/riotcore.h) per drive context. Port A reads the data lines of the
// bus, port B drives the drive's data byte; PA7 and the interrupt output are
// not connected.
#pragma once

#include "core/types.h"

struct DriveCpuContext;
struct Snapshot;

// Start-up: names and wiring (from drive_setup_context), then the clock
// domain (from drivecpu_init).
void riot1d_setup_context(DriveCpuContext *ctx);
void riot1d_init(DriveCpuContext *ctx);
void riot1d_reset(DriveCpuContext *ctx);

BYTE riot1d_read(DriveCpuContext *ctx, WORD addr);
BYTE riot1d_peek(DriveCpuContext *ctx, WORD addr);
void riot1d_store(DriveCpuContext *ctx, WORD addr, BYTE value);
void riot1d_signal_pa7(DriveCpuContext *ctx, int level);

// Drives the data byte again: $FF while ATN is asserted, else port B.
void riot1d_update_data_bus(DriveCpuContext *ctx);

int riot1d_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s);
int riot1d_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s);
