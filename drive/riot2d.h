// RIOT2 of an IEEE-488 drive: one instance of the RIOT core
// (drive/riotcore.h) per drive context, on interrupt source 4 of the drive
// CPU.
//
//   port A out  bit 0 ATNA (ATN acknowledge), bit 1 NDAC (1 asserts),
//               bit 2 NRFD, bit 3 EOI, bit 4 DAV (0 asserts each)
//   port A in   bit 5 EOI, bit 6 DAV (0 while asserted), bit 7 ATN (1 while
//               asserted, also the PA7 edge input); other bits 1
//   port B out  bits 4-5 the LED; a dual drive's second LED on bits 3 and 5
//   port B in   bit 0 the drive number, bits 1-2 0, bits 3-5 1, bit 6 NDAC,
//               bit 7 NRFD (0 while asserted)
//
// While ATN is asserted and ATNA is 0 the drive holds NRFD and NDAC at
// once, without its DOS running: that is how the computer sees a device.
#pragma once

#include "core/types.h"

struct DriveCpuContext;
struct Snapshot;

constexpr int RIOT2D_IRQ_SOURCE = 4;

// The types whose DOS talks to the bus through the two RIOTs.
bool riot2d_type_has_riots(int type);

void riot2d_setup_context(DriveCpuContext *ctx);
void riot2d_init(DriveCpuContext *ctx);
void riot2d_reset(DriveCpuContext *ctx);

BYTE riot2d_read(DriveCpuContext *ctx, WORD addr);
BYTE riot2d_peek(DriveCpuContext *ctx, WORD addr);
void riot2d_store(DriveCpuContext *ctx, WORD addr, BYTE value);

// The bus's ATN changed (nonzero asserted); acts on the RIOT types only.
void riot2d_set_atn(DriveCpuContext *ctx, int state);
// The drive leaves true drive emulation (0: every line and the data byte
// released) or comes back to it (1: driven again from the RIOTs' outputs).
void riot2d_take_part(DriveCpuContext *ctx, int on);

int riot2d_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s);
int riot2d_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s);
