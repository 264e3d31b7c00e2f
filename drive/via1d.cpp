// VIA1 wiring: what the VIA core's port hooks reach on each drive type.
//
// Serial port B (1541, 1541-II, 1571), port output value v:
//   bit 0 in  DATA IN  (1 while DATA is low)    bit 1 out DATA OUT (1 pulls)
//   bit 2 in  CLK IN   (1 while CLK is low)     bit 3 out CLK OUT  (1 pulls)
//   bit 4 out ATNA, the ATN acknowledge         bits 5-6 in device number
//   bit 7 in  ATN IN   (1 while ATN is asserted); CA1 is ATN IN too.
// The line equations live in the bus module (drive/iecbus.cpp): DATA is
// also pulled while ATNA differs from the inverted ATN line, and the bus
// recomputes that at once when the machine moves ATN, before the drive
// runs again.
//
// IEEE-488 port B (2031): bit 0 ATNA (as input: the device-number jumper
// while CA2 is low), 1 NRFD, 2 NDAC, 3 EOI, 4 talk mode, 6 DAV, 7 ATN IN;
// port A is the data byte, CA1 the bus's ATN.
//
// Port A: the parallel cable (1541 and 1541-II with the cable), or on a
// 1571 bit 5 out 2 MHz, bit 2 out side, bit 7 in byte ready (0 while
// set), bit 0 in track 0 sensor (0 on half-track 2). Everything else reads
// its own outputs and writes nowhere.
//
// Port B writes reach the lines only when the output value changes; a
// snapshot restore re-drives them whatever they were.
#include "drive/via1d.h"

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/iecbus.h"
#include "drive/parallel.h"
#include "drive/rotation.h"
#include "drive/viacore.h"
#include "media/ieee488.h"

namespace {

constexpr int VIA1D_REG_ORA = 1;
constexpr int VIA1D_REG_PCR = 12;
constexpr int VIA1D_REG_ORA_NHS = 15;

inline DriveCpuContext *via1d_ctx(ViaContext *via)
{
    return static_cast<DriveCpuContext *>(via->owner);
}

inline bool via1d_is_serial(int type)
{
    return type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II || type == DRIVE_TYPE_1571;
}

inline bool via1d_has_cable(const DriveState *d)
{
    return (d->type == DRIVE_TYPE_1541 || d->type == DRIVE_TYPE_1541II) && d->parallel_cable_enabled;
}

// ORA accesses pulse the machine's FLAG while CA2 is in pulse output mode.
inline int via1d_cable_handshake(const ViaContext *via, int reg)
{
    return reg == VIA1D_REG_ORA && (via->regs[VIA1D_REG_PCR] & 0x0e) == 0x0a;
}

inline BYTE via1d_mix_port_a(const ViaContext *via, BYTE input)
{
    BYTE ddra = via->regs[3];
    return (BYTE)((input & ~ddra) | (via->regs[VIA1D_REG_ORA] & ddra));
}

// --- the 2031's IEEE-488 lines -------------------------------------------

inline bool via1d_ieee_atn()
{
    return ieee488_bus.lines.atn != 0;
}

// The handshake lines a 2031 drives from its port B output value. The
// acknowledge circuit holds NRFD and NDAC while ATNA differs from ATN.
void via1d_ieee_drive_handshake(DriveCpuContext *ctx, BYTE v)
{
    bool listening = !ctx->via1.ieee_talk;
    bool ack = via1d_ieee_atn() ? !(v & 0x01) : (v & 0x01) != 0;
    if (ctx->ieee_nrfd)
        ctx->ieee_nrfd((listening && !(v & 0x02)) || ack);
    if (ctx->ieee_ndac)
        ctx->ieee_ndac((listening && !(v & 0x04)) || ack);
}

void via1d_ieee_data(DriveCpuContext *ctx, BYTE v)
{
    if (ctx->ieee_data)
        ctx->ieee_data(ctx->via1.ieee_talk ? v : 0xff);
}

void via1d_ieee_store_pb(DriveCpuContext *ctx, BYTE v)
{
    ViaContext *via = &ctx->via1;
    via->ieee_talk = (v & 0x10) != 0;
    bool talking = via->ieee_talk != 0;
    via1d_ieee_data(ctx, via->port_a_out);
    if (ctx->ieee_eoi)
        ctx->ieee_eoi(talking && !(v & 0x08));
    if (ctx->ieee_dav)
        ctx->ieee_dav(talking && !(v & 0x40));
    via1d_ieee_drive_handshake(ctx, v);
}

BYTE via1d_ieee_read_pb(const ViaContext *via)
{
    BYTE in = 0xff;
    if (via->ieee_talk) {
        if (ieee488_bus.lines.nrfd)
            in &= (BYTE)~0x02;
        if (ieee488_bus.lines.ndac)
            in &= (BYTE)~0x04;
    } else {
        if (ieee488_bus.lines.eoi)
            in &= (BYTE)~0x08;
        if (ieee488_bus.lines.dav)
            in &= (BYTE)~0x40;
    }
    if (!via1d_ieee_atn())
        in &= 0x7f;
    return in;
}

// With CA2 low the device-number jumpers sit on PB0 and PB1: this comes
// after the core has mixed the pins with the outputs.
inline BYTE via1d_ieee_jumpers(const DriveCpuContext *ctx, BYTE value)
{
    if (ctx->drive->type != DRIVE_TYPE_2031 || ctx->via1.ca2_level)
        return value;
    return (BYTE)((value & 0xfc) | (value & 0x01 & (BYTE)ctx->number));
}

// --- port hooks ----------------------------------------------------------

void via1d_drive_port_b(DriveCpuContext *ctx, BYTE v)
{
    ViaContext *via = &ctx->via1;
    if (ctx->drive->type == DRIVE_TYPE_2031) {
        via1d_ieee_store_pb(ctx, v);
    } else if (via->iec_state != nullptr) {
        iec_drive_write(ctx->number, (BYTE)~v);
    } else if (ctx->iec_write) {
        ctx->iec_write((BYTE)~v);
    }
}

void via1d_store_pb(ViaContext *via, BYTE v)
{
    if (v != via->port_b_out)
        via1d_drive_port_b(via1d_ctx(via), v);
}

BYTE via1d_read_pb(ViaContext *via)
{
    DriveCpuContext *ctx = via1d_ctx(via);
    if (ctx->drive->type == DRIVE_TYPE_2031)
        return via1d_ieee_read_pb(via);
    BYTE port_in;
    if (via->iec_state != nullptr)
        port_in = via->iec_state->drive[ctx->number & 1].drive_port_in;
    else
        port_in = ctx->iec_read ? ctx->iec_read() : 0xff;
    return (BYTE)((((via->regs[0] & 0x1a) | port_in) ^ 0x85) | (ctx->number ? 0x20 : 0x00));
}

// Port A output value v through register reg (1, 15 or 3); handshake is
// only asked for by a live store, never by a snapshot restore.
void via1d_drive_port_a(DriveCpuContext *ctx, BYTE v, int reg, bool changed_only)
{
    ViaContext *via = &ctx->via1;
    DriveState *d = ctx->drive;
    switch (d->type) {
    case DRIVE_TYPE_1571:
        if (!changed_only || ((v ^ via->port_a_out) & 0x20))
            drive_set_double_speed((v >> 5) & 1, ctx->number);
        if (!changed_only || ((v ^ via->port_a_out) & 0x04))
            drive_select_side((v >> 2) & 1, ctx->number);
        break;
    case DRIVE_TYPE_2031:
        via1d_ieee_data(ctx, v);
        break;
    default:
        if (via1d_has_cable(d) && ctx->parallel_write)
            ctx->parallel_write(v, via1d_cable_handshake(via, reg));
        break;
    }
}

void via1d_store_pa(ViaContext *via, BYTE v, int reg)
{
    via1d_drive_port_a(via1d_ctx(via), v, reg, true);
}

BYTE via1d_read_pa(ViaContext *via, int reg)
{
    DriveCpuContext *ctx = via1d_ctx(via);
    DriveState *d = ctx->drive;
    switch (d->type) {
    case DRIVE_TYPE_1571: {
        if (d->rotation_gate == 6)
            drive_rotate(d);
        BYTE in = (BYTE)((d->byte_ready ? 0x00 : 0x80) | (d->half_track == 2 ? 0x00 : 0x01));
        return via1d_mix_port_a(via, in);
    }
    case DRIVE_TYPE_2031:
        return via1d_mix_port_a(via, via->ieee_talk ? 0xff : ieee488_bus.lines.bus);
    default:
        if (via1d_has_cable(d))
            return parallel_cable_drive_read(via1d_cable_handshake(via, reg));
        return (BYTE)(~via->regs[3] | via->regs[VIA1D_REG_ORA]);
    }
}

// The monitor's read: the cable without its handshake, the 1571's lines
// without turning the disk.
BYTE via1d_peek_pa(ViaContext *via)
{
    DriveCpuContext *ctx = via1d_ctx(via);
    DriveState *d = ctx->drive;
    if (d->type == DRIVE_TYPE_1571) {
        BYTE in = (BYTE)((d->byte_ready ? 0x00 : 0x80) | (d->half_track == 2 ? 0x00 : 0x01));
        return via1d_mix_port_a(via, in);
    }
    return via1d_read_pa(via, VIA1D_REG_ORA_NHS);
}

void via1d_reset_tail(ViaContext *via)
{
    DriveCpuContext *ctx = via1d_ctx(via);
    if (ctx->ieee_ndac)
        ctx->ieee_ndac(0);
    if (ctx->ieee_nrfd)
        ctx->ieee_nrfd(0);
    if (ctx->ieee_dav)
        ctx->ieee_dav(0);
    if (ctx->ieee_eoi)
        ctx->ieee_eoi(0);
    if (ctx->ieee_data)
        ctx->ieee_data(0xff);
    via->ieee_talk = 1;
    via->iec_state = iec_get_bus_state();
    if (ctx->drive->type == DRIVE_TYPE_2031) {
        IecDriveLines *lines = &via->iec_state->drive[ctx->number & 1];
        lines->drive_lines = 0xff;
        lines->drive_port_out = 0xff;
        via->iec_state = nullptr;
    }
}

void via1d_restore(ViaContext *via)
{
    DriveCpuContext *ctx = via1d_ctx(via);
    if (ctx->drive->type == DRIVE_TYPE_1571 || ctx->drive->type == DRIVE_TYPE_2031
        || via1d_has_cable(ctx->drive))
        via1d_drive_port_a(ctx, via->port_a_out, VIA1D_REG_ORA_NHS, false);
    via1d_restore_port_b(ctx, via->port_b_out);
}

const ViaWiring via1d_wiring = {
    via1d_store_pa, via1d_store_pb, via1d_read_pa, via1d_peek_pa, via1d_read_pb,
    nullptr,        nullptr,        nullptr,       via1d_reset_tail, via1d_restore,
    0,
};

}  // namespace

void via1d_setup_context(DriveCpuContext *ctx)
{
    via_setup_context(&ctx->via1, ctx->number, "Drive%dVia1", "VIA1D%d", 0, &via1d_wiring, ctx);
}

void via1d_init(DriveCpuContext *ctx)
{
    if (ctx->via1.wiring == nullptr)
        via1d_setup_context(ctx);
    via_setup(&ctx->via1, ctx->clock, ctx->alarms, &ctx->interrupts, &ctx->rmw_flag, ctx->clk_guard);
}

void via1d_reset(DriveCpuContext *ctx)
{
    via_reset(&ctx->via1);
}

BYTE via1d_read(DriveCpuContext *ctx, WORD addr)
{
    BYTE value = via_read(&ctx->via1, addr);
    if ((addr & 15) == 0 && ctx->drive->type == DRIVE_TYPE_2031) {
        value = via1d_ieee_jumpers(ctx, value);
        ctx->via1.last_read_value = value;
    }
    return value;
}

BYTE via1d_peek(DriveCpuContext *ctx, WORD addr)
{
    BYTE value = via_peek(&ctx->via1, addr);
    if ((addr & 15) == 0)
        value = via1d_ieee_jumpers(ctx, value);
    return value;
}

void via1d_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    via_store(&ctx->via1, addr, value);
}

void via1d_signal(DriveCpuContext *ctx, int line, int edge)
{
    via_signal(&ctx->via1, line, edge);
}

void via1d_set_atn(DriveCpuContext *ctx, int state)
{
    if (ctx->drive->type != DRIVE_TYPE_2031)
        return;
    via_signal(&ctx->via1, 0, state);
    via1d_ieee_drive_handshake(ctx, ctx->via1.port_b_out);
}

void via1d_restore_port_b(DriveCpuContext *ctx, BYTE v)
{
    via1d_drive_port_b(ctx, v);
    ctx->via1.port_b_out = v;
}

int via1d_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s)
{
    return via_snapshot_write_module(&ctx->via1, s);
}

int via1d_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s)
{
    return via_snapshot_read_module(&ctx->via1, s);
}
