// Stand-in drive chips: each keeps its registers as plain bytes, so the
// drive's DOS can run its reset code against them; none counts, interrupts
// or moves a bus line. The real chips replace this whole file.
#include "drive/chip-placeholder.h"

#include <cstring>

#include "drive/drivecpu.h"

namespace {

enum { CHIP_RIOT1, CHIP_RIOT2, CHIP_COUNT };

BYTE placeholder_regs[2][CHIP_COUNT][16];

BYTE &placeholder_reg(DriveCpuContext *ctx, int chip, WORD addr)
{
    return placeholder_regs[ctx->number & 1][chip][addr & 0x0f];
}

}  // namespace

BYTE riot1d_read(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_RIOT1, addr); }
void riot1d_store(DriveCpuContext *ctx, WORD addr, BYTE value) { placeholder_reg(ctx, CHIP_RIOT1, addr) = value; }
BYTE riot2d_read(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_RIOT2, addr); }
void riot2d_store(DriveCpuContext *ctx, WORD addr, BYTE value) { placeholder_reg(ctx, CHIP_RIOT2, addr) = value; }

void drive_placeholder_chips_reset(DriveCpuContext *ctx)
{
    std::memset(placeholder_regs[ctx->number & 1], 0, sizeof placeholder_regs[0]);
}
