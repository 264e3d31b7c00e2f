// Stand-in drive chips: each keeps its registers as plain bytes, so the
// drive's DOS can run its reset code against them; none counts, interrupts
// or moves a bus line. The real chips replace this whole file.
#include "drive/chip-placeholder.h"

#include <cstring>

#include "drive/drivecpu.h"

namespace {

// Every access goes through one shared table, picked by drive number, chip and register, so a
// stored byte reads back unchanged until it is overwritten or the drive is reset. CHIP_COUNT sizes
// that table and must stay last.
enum { CHIP_VIA1, CHIP_VIA2, CHIP_CIA1571, CHIP_CIA1581, CHIP_WD1770, CHIP_COUNT };

BYTE placeholder_regs[2][CHIP_COUNT][16];

// Returns a reference, so the same lookup serves reads and stores. The masks keep both indexes in
// range: registers repeat every 16 addresses, so $1C12 reaches register 2.
BYTE &placeholder_reg(DriveCpuContext *ctx, int chip, WORD addr)
{
    return placeholder_regs[ctx->number & 1][chip][addr & 0x0f];
}

}  // namespace

BYTE via1d_read(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_VIA1, addr); }
// Peek can share the read path because reading changes nothing here.
BYTE via1d_peek(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_VIA1, addr); }
void via1d_store(DriveCpuContext *ctx, WORD addr, BYTE value) { placeholder_reg(ctx, CHIP_VIA1, addr) = value; }
BYTE via2d_read(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_VIA2, addr); }
BYTE via2d_peek(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_VIA2, addr); }
void via2d_store(DriveCpuContext *ctx, WORD addr, BYTE value) { placeholder_reg(ctx, CHIP_VIA2, addr) = value; }
BYTE cia1571_read(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_CIA1571, addr); }
BYTE cia1571_peek(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_CIA1571, addr); }
void cia1571_store(DriveCpuContext *ctx, WORD addr, BYTE value) { placeholder_reg(ctx, CHIP_CIA1571, addr) = value; }
BYTE cia1581_read(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_CIA1581, addr); }
BYTE cia1581_peek(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_CIA1581, addr); }
void cia1581_store(DriveCpuContext *ctx, WORD addr, BYTE value) { placeholder_reg(ctx, CHIP_CIA1581, addr) = value; }
// Only two address bits count, so four registers repeat: $6006 reaches register 2.
BYTE wd1770_mem_read(DriveCpuContext *ctx, WORD addr) { return placeholder_reg(ctx, CHIP_WD1770, addr & 3); }
void wd1770_mem_store(DriveCpuContext *ctx, WORD addr, BYTE value) { placeholder_reg(ctx, CHIP_WD1770, addr & 3) = value; }

// Does nothing, so a queued job stays as it was.
void wd1770_handle_job_code(int)
{
}

void drive_placeholder_chips_reset(DriveCpuContext *ctx)
{
    // The size is one drive's 5 x 16 = 80 bytes, so the other drive keeps its registers.
    std::memset(placeholder_regs[ctx->number & 1], 0, sizeof placeholder_regs[0]);
}
