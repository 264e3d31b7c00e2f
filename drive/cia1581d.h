// The 1581's CIA at $4000-$43FF: port A bit 6 lights the LED and input bit 3
// reads the unit number (1 on unit 9); port B carries the serial bus (PB0
// DATA in, PB1 DATA out, PB2 CLK in, PB3 CLK out, PB4 ATN acknowledge, PB6
// write protect, PB7 ATN in) and FLAG is pulsed on each ATN assertion.
#pragma once

#include "drive/cia1571d.h"

DriveCia *cia1581_chip(int dnr);
void cia1581_setup_context(DriveCpuContext *ctx);
void cia1581_init(DriveCpuContext *ctx);
void cia1581_reset(DriveCpuContext *ctx);
void cia1581_park(DriveCpuContext *ctx);
void cia1581_store(DriveCpuContext *ctx, WORD addr, BYTE value);
BYTE cia1581_read(DriveCpuContext *ctx, WORD addr);
BYTE cia1581_peek(DriveCpuContext *ctx, WORD addr);
// The machine asserted ATN (the bus calls this through DriveState).
void cia1581_set_flag(DriveCpuContext *ctx);
void cia1581_set_sdr(DriveCpuContext *ctx, BYTE data);
int cia1581_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s);
int cia1581_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s);
