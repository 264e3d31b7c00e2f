// Stand-ins for the drive chips that other modules provide (the RIOTs).
// Delete this file and its .cpp when the real chips arrive; the memory map
// already uses their final names. The VIAs, the drive CIAs and the WD1770
// are real (included here for the memory map).
#pragma once

#include "core/types.h"
#include "drive/cia1571d.h"
#include "drive/cia1581d.h"
#include "drive/via1d.h"
#include "drive/via2d.h"
#include "drive/wd1770.h"

struct DriveCpuContext;

BYTE riot1d_read(DriveCpuContext *ctx, WORD addr);
void riot1d_store(DriveCpuContext *ctx, WORD addr, BYTE value);
BYTE riot2d_read(DriveCpuContext *ctx, WORD addr);
void riot2d_store(DriveCpuContext *ctx, WORD addr, BYTE value);
// Clears every stand-in register of the drive (the drive CPU's RESET).
void drive_placeholder_chips_reset(DriveCpuContext *ctx);

