// VIA2 wiring: the disk controller.
//
// Port B, output value v (every store acts, changed or not):
//   bits 0-1 out stepper phase: one phase up steps the head inwards (+1
//            half-track), one down outwards; only while the motor runs
//   bit 2 out spindle motor        bit 3 out LED
//   bit 4 in  write protect sense  bits 5-6 out bit-rate zone
//   bit 7 in  SYNC (0 while SYNC is under the head)
// Port A: the GCR byte. Stores go to the write latch, reads give the byte
// last read (0 while a freshly inserted disk is still settling).
// PCR: CA2 manual level (bits 3-1 = 11x, level in bit 1) enables byte
// ready; CB2 manual level (bits 7-5 = 11x, level in bit 5) is the head mode,
// 1 read and 0 write. A line not in manual output mode counts as high.
//
// The disk turns only while its gate is 6 (motor on, byte ready enabled);
// every access that looks at the head first turns it up to the drive clock.
#include "drive/via2d.h"

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/rotation.h"
#include "drive/viacore.h"

namespace {

constexpr int VIA2D_REG_ORA = 1;
constexpr int VIA2D_REG_DDRA = 3;
constexpr int VIA2D_REG_PCR = 12;

// Drive cycles after an attach (and after a re-attach) in which the head
// reads nothing but zeros.
constexpr Clock VIA2D_ATTACH_QUIET = 1200000;
constexpr Clock VIA2D_REATTACH_QUIET = 800000;

inline DriveCpuContext *via2d_ctx(ViaContext *via)
{
    return static_cast<DriveCpuContext *>(via->owner);
}

inline void via2d_turn(DriveState *d)
{
    if (drive_disk_turning(d))
        drive_rotate(d);
}

inline BYTE via2d_mix_port_a(const ViaContext *via, BYTE input)
{
    BYTE ddra = via->regs[VIA2D_REG_DDRA];
    return (BYTE)((input & ~ddra) | (via->regs[VIA2D_REG_ORA] & ddra));
}

void via2d_store_pa(ViaContext *via, BYTE v, int)
{
    DriveState *d = via2d_ctx(via)->drive;
    via2d_turn(d);
    d->write_latch = v;
}

BYTE via2d_read_pa(ViaContext *via, int)
{
    DriveCpuContext *ctx = via2d_ctx(via);
    DriveState *d = ctx->drive;
    Clock now = *ctx->clock;
    if (d->attach_clock != 0) {
        if (now - d->attach_clock < VIA2D_ATTACH_QUIET)
            d->read_latch = 0;
        else
            d->attach_clock = 0;
    } else if (d->reattach_clock != 0) {
        if (now - d->reattach_clock < VIA2D_REATTACH_QUIET)
            d->read_latch = 0;
        else
            d->reattach_clock = 0;
    } else {
        via2d_turn(d);
    }
    BYTE value = via2d_mix_port_a(via, d->read_latch);
    if (d->type == DRIVE_TYPE_1571)
        d->byte_ready = 0;
    return value;
}

// The monitor sees the latch as it is: no turning, no window bookkeeping.
BYTE via2d_peek_pa(ViaContext *via)
{
    return via2d_mix_port_a(via, via2d_ctx(via)->drive->read_latch);
}

void via2d_apply_port_b(DriveState *d, BYTE v, BYTE old)
{
    d->led_on = (v >> 3) & 1;
    if ((v ^ old) & 0x60)
        drive_select_zone(d, (v >> 5) & 3);
    if ((v ^ old) & 0x04)
        d->rotation_gate = (d->rotation_gate & ~0x04) | (v & 0x04);
}

void via2d_store_pb(ViaContext *via, BYTE v)
{
    DriveCpuContext *ctx = via2d_ctx(via);
    DriveState *d = ctx->drive;
    BYTE old = via->port_b_out;
    if (((v ^ old) & 0x03) && (v & 0x04)) {
        if ((old & 3) == ((v + 1) & 3))
            drive_step_head(-1, ctx->number);
        else if ((old & 3) == ((v - 1) & 3))
            drive_step_head(1, ctx->number);
    }
    via2d_apply_port_b(d, v, old);
}

BYTE via2d_read_pb(ViaContext *via)
{
    return drive_read_sense(via2d_ctx(via)->drive);
}

void via2d_store_pcr(ViaContext *via, BYTE pcr)
{
    BYTE old = via->regs[VIA2D_REG_PCR];
    if (pcr == old)
        return;
    DriveState *d = via2d_ctx(via)->drive;
    int t = pcr;
    if ((pcr & 0x0c) != 0x0c)
        t |= 0x02;
    if ((pcr & 0xc0) != 0xc0)
        t |= 0x20;
    // The bytes up to now pass under the old byte-ready enable and mode.
    via2d_turn(d);
    drive_set_controller_mode(t, d);
    if ((pcr ^ old) & 0x20)
        d->mode_change_pending = 1;
}

void via2d_reset_tail(ViaContext *via)
{
    via2d_ctx(via)->drive->led_on = 1;
    drive_update_status_display();
}

// The head keeps its place and mode change: only the levels come back.
void via2d_restore(ViaContext *via)
{
    DriveState *d = via2d_ctx(via)->drive;
    BYTE v = via->port_b_out;
    d->led_on = (v >> 3) & 1;
    drive_select_zone(d, (v >> 5) & 3);
    d->rotation_gate = (d->rotation_gate & ~0x04) | (v & 0x04);
    drive_set_controller_mode(via->regs[VIA2D_REG_PCR], d);
}

const ViaWiring via2d_wiring = {
    via2d_store_pa,  via2d_store_pb, via2d_read_pa,    via2d_peek_pa,  via2d_read_pb,
    via2d_store_pcr, nullptr,        nullptr,          via2d_reset_tail, via2d_restore,
    1,
};

}  // namespace

void via2d_setup_context(DriveCpuContext *ctx)
{
    via_setup_context(&ctx->via2, ctx->number, "Drive%dVia2", "VIA2D%d", 1, &via2d_wiring, ctx);
}

void via2d_init(DriveCpuContext *ctx)
{
    if (ctx->via2.wiring == nullptr)
        via2d_setup_context(ctx);
    via_setup(&ctx->via2, ctx->clock, ctx->alarms, &ctx->interrupts, &ctx->rmw_flag, ctx->clk_guard);
}

void via2d_reset(DriveCpuContext *ctx)
{
    via_reset(&ctx->via2);
}

BYTE via2d_read(DriveCpuContext *ctx, WORD addr)
{
    return via_read(&ctx->via2, addr);
}

BYTE via2d_peek(DriveCpuContext *ctx, WORD addr)
{
    return via_peek(&ctx->via2, addr);
}

void via2d_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    via_store(&ctx->via2, addr, value);
}

void via2d_signal(DriveCpuContext *ctx, int line, int edge)
{
    via_signal(&ctx->via2, line, edge);
}

int via2d_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s)
{
    return via_snapshot_write_module(&ctx->via2, s);
}

int via2d_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s)
{
    return via_snapshot_read_module(&ctx->via2, s);
}
