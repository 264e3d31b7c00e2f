// Stand-ins for the drive chips and the bus services that other modules
// provide (the VIAs, the 1571's and 1581's CIA, the WD1770, the
// IEC bus's bus list and drive index). Delete this file and its .cpp when
// the real chips arrive; the memory map already uses their final names.
#pragma once

#include "core/types.h"

struct DriveCpuContext;

BYTE via1d_read(DriveCpuContext *ctx, WORD addr);
BYTE via1d_peek(DriveCpuContext *ctx, WORD addr);
void via1d_store(DriveCpuContext *ctx, WORD addr, BYTE value);
BYTE via2d_read(DriveCpuContext *ctx, WORD addr);
BYTE via2d_peek(DriveCpuContext *ctx, WORD addr);
void via2d_store(DriveCpuContext *ctx, WORD addr, BYTE value);
BYTE cia1571_read(DriveCpuContext *ctx, WORD addr);
BYTE cia1571_peek(DriveCpuContext *ctx, WORD addr);
void cia1571_store(DriveCpuContext *ctx, WORD addr, BYTE value);
BYTE cia1581_read(DriveCpuContext *ctx, WORD addr);
BYTE cia1581_peek(DriveCpuContext *ctx, WORD addr);
void cia1581_store(DriveCpuContext *ctx, WORD addr, BYTE value);
BYTE wd1770_mem_read(DriveCpuContext *ctx, WORD addr);
void wd1770_mem_store(DriveCpuContext *ctx, WORD addr, BYTE value);
// The 1581's job queue, run at the drive CPU's trap at $C0BE.
void wd1770_handle_job_code(int dnr);
// Clears every stand-in register of the drive (the drive CPU's RESET).
void drive_placeholder_chips_reset(DriveCpuContext *ctx);

