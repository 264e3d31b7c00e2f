// VIA2 of a drive: the disk controller of the 1541, 1541-II and 1571 (also
// mapped in the 2031), one instance of the VIA core (drive/viacore.h) per
// drive context. Port A is the GCR byte under the head, port B the stepper,
// spindle motor, LED, bit-rate zone, write-protect sense and SYNC; CA2 and
// CB2 in manual mode are byte-ready enable and read/write mode.
#pragma once

#include "core/types.h"

struct DriveCpuContext;
struct Snapshot;

void via2d_setup_context(DriveCpuContext *ctx);
void via2d_init(DriveCpuContext *ctx);
void via2d_reset(DriveCpuContext *ctx);

BYTE via2d_read(DriveCpuContext *ctx, WORD addr);
BYTE via2d_peek(DriveCpuContext *ctx, WORD addr);
void via2d_store(DriveCpuContext *ctx, WORD addr, BYTE value);
// Control-line input; nothing drives VIA2's lines, it is there for the
// monitor and the tests.
void via2d_signal(DriveCpuContext *ctx, int line, int edge);

int via2d_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s);
int via2d_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s);
