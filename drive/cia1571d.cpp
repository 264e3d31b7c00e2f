// The 1571's CIA, and the set-up that the 1571's and the 1581's CIAs share.
//
// Each drive context has one chip of each family; the memory map hands the
// pages $40-$43 only to the family of the drive's type, so the other chip
// is parked: reset, with no alarm pending (its time-of-day tick would wake
// a drive waiting in the idle trap at a moment no snapshot keeps).
// Differences from the machine's CIAs: the drive clock domain, no VIC-II
// catch-up (no before_store/before_read), IRQ source 2 of the drive CPU
// with CIA1's rule (a timer interrupt one cycle after an ICR read is
// dropped), a TOD tenth every 100000 drive cycles, and a serial port whose
// bytes reach nobody.
//
// The 1571's ports are not connected: an output pin reads its register,
// an input pin reads 1 (the core's default of PRx OR NOT DDRx).
#include "drive/cia1571d.h"

#include <cstddef>
#include <cstdio>

#include "drive/drivecpu.h"
#include "machine/interrupt.h"

// The drive CIA's TOD input: five ticks make the tenth of a 50 Hz setting,
// one every 20000 drive cycles, so a tenth lasts 100000 drive cycles.
constexpr DWORD DRIVE_CIA_TOD_CYCLES_PER_SEC = 1000000;
constexpr int DRIVE_CIA_TOD_POWER_FREQ = 50;
constexpr int DRIVE_CIA_IRQ_SOURCE = 2;

DriveCia *drive_cia_of(CiaContext *cia)
{
    return reinterpret_cast<DriveCia *>(reinterpret_cast<char *>(cia) - offsetof(DriveCia, cia));
}

void drive_cia_line_raise(CiaContext *cia, Clock clk)
{
    interrupt_set_irq(&drive_cia_of(cia)->ctx->interrupts, DRIVE_CIA_IRQ_SOURCE, 1, clk);
}

void drive_cia_line_release(CiaContext *cia, Clock clk)
{
    interrupt_set_irq(&drive_cia_of(cia)->ctx->interrupts, DRIVE_CIA_IRQ_SOURCE, 0, clk);
}

void drive_cia_line_restore(CiaContext *cia, int asserted)
{
    interrupt_restore_irq(&drive_cia_of(cia)->ctx->interrupts, DRIVE_CIA_IRQ_SOURCE, asserted);
}

void drive_cia_setup_context(DriveCia *chip, DriveCpuContext *ctx, const CiaBinding *family,
                             const char *name_format)
{
    chip->ctx = ctx;
    snprintf(chip->chip_name, sizeof chip->chip_name, name_format, ctx->number);
    chip->binding = *family;
    chip->binding.name = chip->chip_name;
    chip->iec_state = nullptr;
    // Before init the log is none and the read-clock state cleared.
    if (chip->cia.alarm_ta == nullptr)
        chip->cia.log = LOG_HANDLE_NONE;
    chip->cia.read_clock = 0;
    chip->cia.read_offset = 0;
    chip->cia.last_read = 0;
}

void drive_cia_setup(DriveCia *chip)
{
    DriveCpuContext *ctx = chip->ctx;
    // A context set up again on fresh alarms (tests) needs fresh alarms and
    // a callback on its new guard: the core keeps them only while they live.
    if (chip->cia.alarm_ta != nullptr && chip->cia.alarm_context != ctx->alarms)
        chip->cia.alarm_ta = chip->cia.alarm_tb = chip->cia.alarm_tod = nullptr;
    cia_setup(&chip->cia, &chip->binding, ctx->clock, ctx->alarms, &ctx->rmw_flag);
    cia_set_tod_clock(&chip->cia, DRIVE_CIA_TOD_CYCLES_PER_SEC, DRIVE_CIA_TOD_POWER_FREQ);
    cia_init(&chip->cia, ctx->clk_guard);
}

void drive_cia_init(DriveCia *chip, DriveCpuContext *ctx, void (*setup_context)(DriveCpuContext *ctx))
{
    if (chip->ctx != ctx)
        setup_context(ctx);
    drive_cia_setup(chip);
}

void drive_cia_reset(DriveCia *chip, DriveCpuContext *ctx)
{
    // A context that was never started has no alarms to set.
    if (chip->ctx == ctx && chip->cia.alarm_ta != nullptr)
        cia_reset(&chip->cia);
}

void drive_cia_park(DriveCia *chip, DriveCpuContext *ctx)
{
    if (chip->ctx != ctx || chip->cia.alarm_ta == nullptr)
        return;
    cia_reset(&chip->cia);
    // The reset left the timers stopped; its time-of-day tick is the only
    // alarm, and without it the chip never wakes its drive.
    alarm_unset(chip->cia.alarm_tod);
    chip->cia.tod_tick_clock = 0;
}

// --- the 1571's chip ---------------------------------------------------------

static DriveCia cia1571_chips[2];

static BYTE cia1571_read_pa(CiaContext *cia)
{
    return (BYTE)(cia->regs[0] | ~cia->regs[2]);
}

static BYTE cia1571_read_pb(CiaContext *cia)
{
    return (BYTE)(cia->regs[1] | ~cia->regs[3]);
}

static const CiaBinding cia1571_family = {
    "CIA1571D",
    drive_cia_line_raise,
    drive_cia_line_release,
    drive_cia_line_restore,
    1,
    nullptr,  // port A output: not connected
    nullptr,  // port B output: not connected
    nullptr,
    cia1571_read_pa,
    cia1571_read_pb,
    cia1571_read_pb,
    nullptr,
    nullptr,
    nullptr,  // restore: the core sets the outputs; nobody else is told
    nullptr,  // no VIC-II catch-up
    nullptr,
};

DriveCia *cia1571_chip(int dnr)
{
    return &cia1571_chips[dnr & 1];
}

static CiaContext *cia1571_of(DriveCpuContext *ctx)
{
    return &cia1571_chips[ctx->number & 1].cia;
}

void cia1571_setup_context(DriveCpuContext *ctx)
{
    drive_cia_setup_context(cia1571_chip(ctx->number), ctx, &cia1571_family, "CIA1571D%d");
}

void cia1571_init(DriveCpuContext *ctx)
{
    drive_cia_init(cia1571_chip(ctx->number), ctx, cia1571_setup_context);
}

void cia1571_reset(DriveCpuContext *ctx)
{
    drive_cia_reset(cia1571_chip(ctx->number), ctx);
}

void cia1571_park(DriveCpuContext *ctx)
{
    drive_cia_park(cia1571_chip(ctx->number), ctx);
}

void cia1571_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    cia_store(cia1571_of(ctx), addr & 15, value);
}

BYTE cia1571_read(DriveCpuContext *ctx, WORD addr)
{
    return cia_read(cia1571_of(ctx), addr & 15);
}

BYTE cia1571_peek(DriveCpuContext *ctx, WORD addr)
{
    return cia_peek(cia1571_of(ctx), addr & 15);
}

void cia1571_set_flag(DriveCpuContext *ctx)
{
    cia_set_flag(cia1571_of(ctx));
}

void cia1571_set_sdr(DriveCpuContext *ctx, BYTE data)
{
    cia_set_sdr(cia1571_of(ctx), data);
}

// --- snapshot -------------------------------------------------------------

int cia1571_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s)
{
    return cia_snapshot_write_module(cia1571_of(ctx), s);
}

int cia1571_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s)
{
    return cia_snapshot_read_module(cia1571_of(ctx), s);
}
