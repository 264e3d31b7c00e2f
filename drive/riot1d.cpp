// RIOT1 of the IEEE-488 drives (see riot1d.h): the bus's data lines on
// port A, the drive's data byte from port B. The bus turns the drive's data
// drivers off while ATN is asserted, so the byte is then $FF (released),
// whatever port B holds.
#include "drive/riot1d.h"

#include "drive/drivecpu.h"
#include "drive/riotcore.h"
#include "media/ieee488.h"

namespace {

DriveCpuContext *riot1d_owner(RiotContext *riot)
{
    return static_cast<DriveCpuContext *>(riot->owner);
}

void riot1d_put_data(DriveCpuContext *ctx, BYTE v)
{
    if (ctx->ieee_data)
        ctx->ieee_data(ieee488_bus.lines.atn ? 0xff : v);
}

void riot1d_store_pb(RiotContext *riot, BYTE v)
{
    riot1d_put_data(riot1d_owner(riot), v);
}

BYTE riot1d_read_pa(RiotContext *)
{
    return ieee488_bus.lines.bus;
}

void riot1d_reset_tail(RiotContext *riot)
{
    DriveCpuContext *ctx = riot1d_owner(riot);
    if (ctx->ieee_data)
        ctx->ieee_data(0xff);
}

const RiotWiring riot1d_wiring = {nullptr, riot1d_store_pb, riot1d_read_pa, nullptr, riot1d_reset_tail};

}  // namespace

void riot1d_setup_context(DriveCpuContext *ctx)
{
    riot_setup_context(&ctx->riot1, ctx->number, "RIOT1D%d", -1, &riot1d_wiring, ctx);
}

void riot1d_init(DriveCpuContext *ctx)
{
    riot_setup(&ctx->riot1, ctx->clock, ctx->alarms, &ctx->interrupts, &ctx->rmw_flag, ctx->clk_guard);
}

void riot1d_reset(DriveCpuContext *ctx)
{
    riot_reset(&ctx->riot1);
}

BYTE riot1d_read(DriveCpuContext *ctx, WORD addr)
{
    return riot_read(&ctx->riot1, addr);
}

BYTE riot1d_peek(DriveCpuContext *ctx, WORD addr)
{
    return riot_peek(&ctx->riot1, addr);
}

void riot1d_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    riot_store(&ctx->riot1, addr, value);
}

void riot1d_signal_pa7(DriveCpuContext *ctx, int level)
{
    riot_signal_pa7(&ctx->riot1, level);
}

void riot1d_update_data_bus(DriveCpuContext *ctx)
{
    riot1d_put_data(ctx, ctx->riot1.port_b_out);
}

int riot1d_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s)
{
    return riot_snapshot_write_module(&ctx->riot1, s);
}

int riot1d_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s)
{
    return riot_snapshot_read_module(&ctx->riot1, s);
}
