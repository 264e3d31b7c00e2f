// RIOT2 of the IEEE-488 drives (see riot2d.h): the handshake lines, the
// ATN edge interrupt, the LEDs and the drive number. Lines go to the bus
// through the context's callbacks (1 asserts, 0 releases).
//
// A drive of another type never maps its RIOTs; their reset then lets go
// of every line the drive could hold, so a drive that was an IEEE-488 type
// before does not keep the bus busy.
#include "drive/riot2d.h"

#include <initializer_list>

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/riot1d.h"
#include "drive/riotcore.h"
#include "media/ieee488.h"

namespace {

DriveCpuContext *riot2d_owner(RiotContext *riot)
{
    return static_cast<DriveCpuContext *>(riot->owner);
}

void riot2d_line(void (*line)(int), bool asserted)
{
    if (line)
        line(asserted ? 1 : 0);
}

// NRFD and NDAC from the port A output value p, with the ATN acknowledge:
// while ATNA differs from ATN both are held.
void riot2d_drive_acceptor(DriveCpuContext *ctx, BYTE p)
{
    bool atn = ieee488_bus.lines.atn != 0;
    bool atna = p & 0x01;
    riot2d_line(ctx->ieee_nrfd, (atn && !atna) || (!atn && atna) || !(p & 0x04));
    riot2d_line(ctx->ieee_ndac, (p & 0x02) || (!atna && atn));
}

void riot2d_store_pa(RiotContext *riot, BYTE p)
{
    DriveCpuContext *ctx = riot2d_owner(riot);
    if (!riot2d_type_has_riots(ctx->drive->type))
        return;
    riot2d_drive_acceptor(ctx, p);
    riot2d_line(ctx->ieee_eoi, !(p & 0x08));
    riot2d_line(ctx->ieee_dav, !(p & 0x10));
}

void riot2d_store_pb(RiotContext *riot, BYTE v)
{
    DriveCpuContext *ctx = riot2d_owner(riot);
    ctx->drive->led_on = (v >> 4) & 3;
    if (ctx->number == 0 && drive_type_is_dual(ctx->drive->type))
        drive[1].led_on = ((v >> 3) & 1) | ((v >> 4) & 2);
}

BYTE riot2d_read_pa(RiotContext *)
{
    const Ieee488Lines &l = ieee488_bus.lines;
    return (BYTE)(0x1f | (l.eoi ? 0 : 0x20) | (l.dav ? 0 : 0x40) | (l.atn ? 0x80 : 0));
}

BYTE riot2d_read_pb(RiotContext *riot)
{
    const Ieee488Lines &l = ieee488_bus.lines;
    return (BYTE)((riot2d_owner(riot)->number & 1) | 0x38 | (l.ndac ? 0 : 0x40) | (l.nrfd ? 0 : 0x80));
}

void riot2d_reset_tail(RiotContext *riot)
{
    DriveCpuContext *ctx = riot2d_owner(riot);
    riot2d_line(ctx->ieee_dav, false);
    riot2d_line(ctx->ieee_eoi, false);
    if (riot2d_type_has_riots(ctx->drive->type)) {
        riot2d_drive_acceptor(ctx, riot->port_a_out);
        ctx->drive->led_on = 3;
    } else {
        riot2d_line(ctx->ieee_nrfd, false);
        riot2d_line(ctx->ieee_ndac, false);
    }
}

const RiotWiring riot2d_wiring = {riot2d_store_pa, riot2d_store_pb, riot2d_read_pa, riot2d_read_pb,
                                  riot2d_reset_tail};

}  // namespace

bool riot2d_type_has_riots(int type)
{
    return drive_type_is_ieee(type) && type != DRIVE_TYPE_2031;
}

void riot2d_setup_context(DriveCpuContext *ctx)
{
    riot_setup_context(&ctx->riot2, ctx->number, "RIOT2D%d", RIOT2D_IRQ_SOURCE, &riot2d_wiring, ctx);
}

void riot2d_init(DriveCpuContext *ctx)
{
    riot_setup(&ctx->riot2, ctx->clock, ctx->alarms, &ctx->interrupts, &ctx->rmw_flag, ctx->clk_guard);
}

void riot2d_reset(DriveCpuContext *ctx)
{
    riot_reset(&ctx->riot2);
}

BYTE riot2d_read(DriveCpuContext *ctx, WORD addr)
{
    return riot_read(&ctx->riot2, addr);
}

BYTE riot2d_peek(DriveCpuContext *ctx, WORD addr)
{
    return riot_peek(&ctx->riot2, addr);
}

void riot2d_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    riot_store(&ctx->riot2, addr, value);
}

void riot2d_set_atn(DriveCpuContext *ctx, int state)
{
    // Also before the drive contexts exist: the bus may run without drives.
    if (ctx->drive == nullptr || !riot2d_type_has_riots(ctx->drive->type))
        return;
    RiotContext *riot = &ctx->riot2;
    if (!riot->atn_state && state)
        riot_signal_pa7(riot, 1);
    else if (riot->atn_state && !state)
        riot_signal_pa7(riot, 0);
    riot->atn_state = state;
    riot1d_update_data_bus(ctx);
    riot2d_drive_acceptor(ctx, riot->port_a_out);
}

// Leaving, every line goes whatever the type: the type may already be 0.
void riot2d_take_part(DriveCpuContext *ctx, int on)
{
    if (ctx->drive == nullptr)
        return;
    if (on) {
        if (riot2d_type_has_riots(ctx->drive->type)) {
            riot2d_store_pa(&ctx->riot2, ctx->riot2.port_a_out);
            riot1d_update_data_bus(ctx);
        }
        return;
    }
    for (void (*line)(int) : {ctx->ieee_nrfd, ctx->ieee_ndac, ctx->ieee_eoi, ctx->ieee_dav})
        riot2d_line(line, false);
    if (ctx->ieee_data)
        ctx->ieee_data(0xff);
}

int riot2d_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s)
{
    return riot_snapshot_write_module(&ctx->riot2, s);
}

int riot2d_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s)
{
    return riot_snapshot_read_module(&ctx->riot2, s);
}
