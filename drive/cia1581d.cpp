// The 1581's CIA: the machine's CIA core on the drive clock (set-up shared
// with the 1571's chip, drive/cia1571d.cpp), wired to the serial bus, the
// activity LED and the unit-number input.
//
// Port B output w := NOT (PRB OR NOT DDRB): bit 1 pulls DATA, bit 3 pulls
// CLK, bit 4 (ATN acknowledge) pulls DATA while the machine asserts ATN;
// the bus module works the lines out (iec_drive_write_1581). Port B input:
// ((PRB AND $1A) OR port byte) XOR $85, so bits 0, 2 and 7 read 1 while
// DATA, CLK and ATN are low, bits 1, 3, 4 read PRB back and bit 5 reads 0;
// bit 6 is 1 while the disk may be written.
//
// After a snapshot read the chip drives the bus again from its restored
// port B, so a resumed machine never sees the lines the bus had before.
#include "drive/cia1581d.h"

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/iecbus.h"

static DriveCia cia1581_chips[2];

static DriveCpuContext *cia1581_ctx(CiaContext *cia)
{
    return drive_cia_of(cia)->ctx;
}

static void cia1581_store_pa(CiaContext *cia, BYTE value)
{
    cia1581_ctx(cia)->drive->led_on = (value >> 6) & 1;
}

static BYTE cia1581_read_pa(CiaContext *cia)
{
    BYTE ddra = cia->regs[2];
    BYTE unit_bits = (BYTE)(cia1581_ctx(cia)->number * 8);
    return (BYTE)((cia->regs[0] & ddra) | (~ddra & unit_bits));
}

static void cia1581_drive_bus(CiaContext *cia, BYTE value)
{
    DriveCia *chip = drive_cia_of(cia);
    BYTE w = (BYTE)~value;
    if (chip->iec_state == nullptr) {
        if (chip->ctx->iec_write != nullptr)
            chip->ctx->iec_write(w);
        return;
    }
    iec_drive_write_1581(chip->ctx->number, w);
}

static void cia1581_store_pb(CiaContext *cia, BYTE /*old_value*/, BYTE new_value)
{
    cia1581_drive_bus(cia, new_value);
}

static BYTE cia1581_read_pb(CiaContext *cia)
{
    DriveCia *chip = drive_cia_of(cia);
    BYTE p;
    if (chip->iec_state != nullptr)
        p = chip->iec_state->drive[chip->ctx->number].drive_port_in;
    else
        p = chip->ctx->iec_read != nullptr ? chip->ctx->iec_read() : 0xff;
    BYTE value = (BYTE)(((cia->regs[1] & 0x1a) | p) ^ 0x85);
    if (!chip->ctx->drive->read_only)
        value |= 0x40;
    return value;
}

static void cia1581_reset_wiring(CiaContext *cia)
{
    drive_cia_of(cia)->iec_state = iec_get_bus_state();
    cia1581_ctx(cia)->drive->led_on = 1;
}

static void cia1581_restore_ports(CiaContext *cia)
{
    cia1581_ctx(cia)->drive->led_on = (cia->old_pa >> 6) & 1;
    cia1581_drive_bus(cia, cia->old_pb);
}

static const CiaBinding cia1581_family = {
    "CIA1581D",
    drive_cia_line_raise,
    drive_cia_line_release,
    drive_cia_line_restore,
    1,  // CIA1's rule: a timer interrupt one cycle after an ICR read is dropped
    cia1581_store_pa,
    cia1581_store_pb,
    nullptr,
    cia1581_read_pa,
    cia1581_read_pb,
    cia1581_read_pb,
    nullptr,
    cia1581_reset_wiring,
    cia1581_restore_ports,
    nullptr,  // no VIC-II catch-up
    nullptr,
};

DriveCia *cia1581_chip(int dnr)
{
    return &cia1581_chips[dnr & 1];
}

static CiaContext *cia1581_of(DriveCpuContext *ctx)
{
    return &cia1581_chips[ctx->number & 1].cia;
}

static void cia1581_flag_of_drive(int dnr)
{
    cia_set_flag(&cia1581_chips[dnr & 1].cia);
}

void cia1581_setup_context(DriveCpuContext *ctx)
{
    drive_cia_setup_context(cia1581_chip(ctx->number), ctx, &cia1581_family, "CIA1581D%d");
    if (ctx->drive != nullptr)
        ctx->drive->cia1581_set_flag = cia1581_flag_of_drive;
}

void cia1581_init(DriveCpuContext *ctx)
{
    drive_cia_init(cia1581_chip(ctx->number), ctx, cia1581_setup_context);
}

void cia1581_reset(DriveCpuContext *ctx)
{
    drive_cia_reset(cia1581_chip(ctx->number), ctx);
}

void cia1581_park(DriveCpuContext *ctx)
{
    drive_cia_park(cia1581_chip(ctx->number), ctx);
}

void cia1581_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    cia_store(cia1581_of(ctx), addr & 15, value);
}

BYTE cia1581_read(DriveCpuContext *ctx, WORD addr)
{
    return cia_read(cia1581_of(ctx), addr & 15);
}

BYTE cia1581_peek(DriveCpuContext *ctx, WORD addr)
{
    return cia_peek(cia1581_of(ctx), addr & 15);
}

void cia1581_set_flag(DriveCpuContext *ctx)
{
    cia_set_flag(cia1581_of(ctx));
}

void cia1581_set_sdr(DriveCpuContext *ctx, BYTE data)
{
    cia_set_sdr(cia1581_of(ctx), data);
}

// --- snapshot -------------------------------------------------------------

int cia1581_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s)
{
    return cia_snapshot_write_module(cia1581_of(ctx), s);
}

int cia1581_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s)
{
    return cia_snapshot_read_module(cia1581_of(ctx), s);
}
