// The drive CIAs: one 6526 per drive context for the 1571 (wired to nothing
// outside the chip) and one for the 1581 (serial bus, LED, unit number; see
// drive/cia1581d.h). Both are instances of the machine's CIA core
// (machine/cia.h) on the drive's clock, alarm context and clock guard, with
// the drive CPU's IRQ source 2 as their interrupt line.
//
// This header also carries the part both families share: the per-chip
// record and its set-up, so a family file only adds its port wiring.
#pragma once

#include "core/types.h"
#include "machine/cia.h"

struct DriveCpuContext;
struct IecBusState;
struct Snapshot;

// One drive CIA. `binding` is this chip's own copy of its family's wiring,
// carrying the chip's name ("CIA1571D0" and so on).
struct DriveCia {
    CiaContext cia;
    CiaBinding binding;
    DriveCpuContext *ctx;
    IecBusState *iec_state;  // 1581 only: none until the chip's first reset
    char chip_name[16];
};

// Shared by the two families.
void drive_cia_setup_context(DriveCia *chip, DriveCpuContext *ctx, const CiaBinding *family,
                             const char *name_format);
void drive_cia_setup(DriveCia *chip);
// The family's init: a context started without the drive core's set-up
// (tests) binds the chip first.
void drive_cia_init(DriveCia *chip, DriveCpuContext *ctx, void (*setup_context)(DriveCpuContext *ctx));
// The core's reset, for a chip initialised on this context only.
void drive_cia_reset(DriveCia *chip, DriveCpuContext *ctx);
// The reset of a chip the drive's type does not have: as drive_cia_reset,
// then no alarm stays pending (the time-of-day clock does not tick).
void drive_cia_park(DriveCia *chip, DriveCpuContext *ctx);
// The interrupt line: IRQ source 2 of the drive CPU.
void drive_cia_line_raise(CiaContext *cia, Clock clk);
void drive_cia_line_release(CiaContext *cia, Clock clk);
void drive_cia_line_restore(CiaContext *cia, int asserted);
DriveCia *drive_cia_of(CiaContext *cia);

DriveCia *cia1571_chip(int dnr);
void cia1571_setup_context(DriveCpuContext *ctx);
void cia1571_init(DriveCpuContext *ctx);
void cia1571_reset(DriveCpuContext *ctx);
void cia1571_park(DriveCpuContext *ctx);
void cia1571_store(DriveCpuContext *ctx, WORD addr, BYTE value);
BYTE cia1571_read(DriveCpuContext *ctx, WORD addr);
BYTE cia1571_peek(DriveCpuContext *ctx, WORD addr);
// Inputs nothing in the system drives.
void cia1571_set_flag(DriveCpuContext *ctx);
void cia1571_set_sdr(DriveCpuContext *ctx, BYTE data);
int cia1571_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s);
int cia1571_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s);
