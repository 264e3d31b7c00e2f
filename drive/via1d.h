// VIA1 of a drive: the drive's bus interface, one instance of the VIA core
// (drive/viacore.h) per drive context. What its ports reach follows the
// drive type: the serial bus on port B and CA1 (1541, 1541-II, 1571), the
// parallel cable (1541, 1541-II) or the 1571's speed, side, byte-ready and
// track-0 lines on port A, the IEEE-488 bus of the 2031.
#pragma once

#include "core/types.h"

struct DriveCpuContext;
struct Snapshot;

// Start-up: names and wiring (from drive_setup_context), then the clock
// domain (from drivecpu_init).
void via1d_setup_context(DriveCpuContext *ctx);
void via1d_init(DriveCpuContext *ctx);
void via1d_reset(DriveCpuContext *ctx);

BYTE via1d_read(DriveCpuContext *ctx, WORD addr);
BYTE via1d_peek(DriveCpuContext *ctx, WORD addr);
void via1d_store(DriveCpuContext *ctx, WORD addr, BYTE value);
// Control-line input: line VIA_SIG_*, edge nonzero for rising.
void via1d_signal(DriveCpuContext *ctx, int line, int edge);

// The IEEE-488 ATN line changed (1 asserted); acts on a 2031 only.
void via1d_set_atn(DriveCpuContext *ctx, int state);
// Re-drives the port B outputs as a port B write of v, changed or not.
void via1d_restore_port_b(DriveCpuContext *ctx, BYTE v);

int via1d_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s);
int via1d_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s);
