// The 6525 TPI (tri-port interface) of the IEEE-488 interface cartridge,
// in I/O-2 at register = address AND 7.
//
//   reg  name  meaning
//   0    PA    port A latch: the bus handshake and the driver direction
//   1    PB    port B latch: the eight data lines
//   2    PC    port C latch (bit 3 drives EXROM); interrupt mode: latches
//   3    DDRA  1 = output
//   4    DDRB
//   5    DDRC  interrupt mode: the interrupt mask
//   6    CR    0 interrupt mode, 1 priority mode, 2-3 edges, 4-7 CA/CB
//   7    AIR   active interrupt register
//
// Port A output byte o = NOT DDRA OR PA:
//   bit 0  1: ATN is an input (the computer does not drive it)
//   bit 1  1: talk (the computer drives DAV, EOI and the data lines),
//          0: listen (it drives NRFD and NDAC)
//   bit 3  ATN out (0 asserts)     bit 4  DAV out     bit 5  EOI out
//   bit 6  NDAC out                bit 7  NRFD out    (0 asserts each)
// Read back, the same bits show the lines the other parties drive.
//
// No interrupt input, CA or CB line is wired on the cartridge, so the
// latches only ever lose bits; the interrupt logic follows the chip anyway.
// The chip is not part of a snapshot. The bus side goes through one TpiBus
// record, the IEEE-488 bus unless a test installs its own.
#include "machine/cart/tpi.h"

#include "core/log.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/ieee488.h"

namespace {

constexpr int TPI_PA = 0;
constexpr int TPI_PB = 1;
constexpr int TPI_PC = 2;
constexpr int TPI_DDRA = 3;
constexpr int TPI_DDRB = 4;
constexpr int TPI_DDRC = 5;
constexpr int TPI_CR = 6;
constexpr int TPI_AIR = 7;

constexpr BYTE CR_INTERRUPT_MODE = 0x01;
constexpr BYTE CR_PRIORITY = 0x02;

constexpr BYTE PARTY = 2;        // the computer's bit on every bus line
constexpr BYTE RELEASE = 0xfd;   // ... and the mask that releases it

void tpi_catch_up_drives()
{
    if (drive[0].enable)
        drivecpu_execute(&drive0_context, maincpu_clk);
    if (drive[1].enable)
        drivecpu_execute(&drive1_context, maincpu_clk);
}

const Ieee488Lines *tpi_ieee488_lines()
{
    return &ieee488_bus.lines;
}

const TpiBus tpi_ieee488_bus = {
    ieee488_cpu_set_atn, set_dav, clr_dav, set_eoi, clr_eoi, set_ndac, clr_ndac, set_nrfd, clr_nrfd,
    cpu_set_bus, tpi_catch_up_drives, tpi_ieee488_lines,
};

struct Tpi {
    BYTE regs[8];  // AIR lives in `air`, PC and DDRC keep what was stored
    BYTE latches;  // interrupt latches, bits 4-0
    BYTE mask;     // interrupt mask
    BYTE stack;    // interrupts waiting behind the active one
    BYTE air;      // active interrupt bit, or 0
    BYTE pa_out;   // last port A output byte
    BYTE pb_out;
    BYTE pc_out;
    bool atn_input;  // port A bit 0: ATN is read, not driven
    bool talking;    // port A bit 1
    BYTE last_read;  // for the repeated store of a read-modify-write
};

Tpi tpi;
const TpiBus *tpi_bus = &tpi_ieee488_bus;
LogHandle tpi_log = LOG_HANDLE_NONE;

bool tpi_interrupt_mode()
{
    return tpi.regs[TPI_CR] & CR_INTERRUPT_MODE;
}

bool tpi_priority_mode()
{
    return tpi.regs[TPI_CR] & CR_PRIORITY;
}

BYTE tpi_highest_bit(BYTE bits)
{
    for (BYTE b = 0x10; b != 0; b >>= 1)
        if (bits & b)
            return b;
    return 0;
}

void tpi_set_latch_bit(BYTE bit)
{
    tpi.latches |= bit;
    if (tpi_priority_mode()) {
        if (tpi_highest_bit(tpi.latches) == bit)
            tpi.air = bit;
    } else if (tpi.air == 0) {
        tpi.air = bit;
    }
    tpi.stack |= bit;
}

// A read of AIR acknowledges the active interrupt.
BYTE tpi_push_irq_state()
{
    BYTE active = tpi.air;
    tpi.latches &= (BYTE)~active;
    tpi.stack &= (BYTE)~active;
    if (tpi_priority_mode()) {
        tpi.air = 0;
    } else {
        tpi.air = tpi.stack;
        tpi.stack = 0;
    }
    return active;
}

// A store to AIR brings the next waiting interrupt forward.
void tpi_pop_irq_state()
{
    if (tpi_priority_mode() && tpi.stack != 0)
        tpi.air = tpi_highest_bit(tpi.stack);
}

void tpi_drive_port_a(BYTE o)
{
    tpi.atn_input = o & 0x01;
    tpi.talking = o & 0x02;
    tpi_bus->set_data(tpi.talking ? tpi.pb_out : 0xff);
    if (tpi.talking) {
        tpi_bus->clr_ndac(RELEASE);
        tpi_bus->clr_nrfd(RELEASE);
        if (o & 0x10)
            tpi_bus->clr_dav(RELEASE);
        else
            tpi_bus->set_dav(PARTY);
        if (o & 0x20)
            tpi_bus->clr_eoi(RELEASE);
        else
            tpi_bus->set_eoi(PARTY);
    } else {
        if (o & 0x80)
            tpi_bus->clr_nrfd(RELEASE);
        else
            tpi_bus->set_nrfd(PARTY);
        if (o & 0x40)
            tpi_bus->clr_ndac(RELEASE);
        else
            tpi_bus->set_ndac(PARTY);
        tpi_bus->clr_dav(RELEASE);
        tpi_bus->clr_eoi(RELEASE);
    }
    tpi_bus->set_atn((o & 0x01) ? 0 : (~o & 0x08));
    tpi.pa_out = o;
}

// Port C bit 3 is the cartridge's EXROM line: 1 asserts it.
void tpi_drive_port_c()
{
    tpi.pc_out = (BYTE)(~tpi.regs[TPI_DDRC] | tpi.regs[TPI_PC]);
    mem_set_exrom((tpi.pc_out & 0x08) ? 0 : 1);  // the memory map's level 0 asserts
}

// Each latched, now unmasked input becomes active, highest input first.
void tpi_apply_mask(BYTE mask)
{
    tpi.mask = mask;
    for (BYTE bit = 0x10; bit != 0; bit >>= 1)
        if (tpi.latches & tpi.mask & bit)
            tpi_set_latch_bit(bit);
}

BYTE tpi_port_a_input()
{
    const Ieee488Lines *l = tpi_bus->lines();
    BYTE i = 0xff;
    if (tpi.talking) {
        if (l->nrfd)
            i &= 0x7f;
        if (l->ndac)
            i &= 0xbf;
    } else {
        if (l->dav)
            i &= 0xef;
        if (l->eoi)
            i &= 0xdf;
    }
    if (tpi.atn_input && l->atn)
        i &= 0xf7;
    return i;
}

BYTE tpi_port_b_input()
{
    return tpi.talking ? 0xff : tpi_bus->lines()->bus;
}

// The register as a read shows it, without side effects.
BYTE tpi_value(int reg)
{
    switch (reg) {
    case TPI_PA:
        return (BYTE)((~tpi.regs[TPI_DDRA] & tpi_port_a_input()) | (tpi.regs[TPI_DDRA] & tpi.regs[TPI_PA]));
    case TPI_PB:
        return (BYTE)((~tpi.regs[TPI_DDRB] & tpi_port_b_input()) | (tpi.regs[TPI_DDRB] & tpi.regs[TPI_PB]));
    case TPI_PC:
        if (tpi_interrupt_mode())
            return (BYTE)(0xc0 | (tpi.latches & 0x1f) | (tpi.air ? 0x20 : 0));
        return (BYTE)(~tpi.regs[TPI_DDRC] | tpi.regs[TPI_PC]);
    case TPI_AIR:
        return tpi.air;
    default:
        return tpi.regs[reg];
    }
}

void tpi_store_register(int reg, BYTE value)
{
    if (reg != TPI_AIR)
        tpi.regs[reg] = value;
    switch (reg) {
    case TPI_PA:
    case TPI_DDRA: {
        BYTE o = (BYTE)(~tpi.regs[TPI_DDRA] | tpi.regs[TPI_PA]);
        if (o != tpi.pa_out)
            tpi_drive_port_a(o);
        break;
    }
    case TPI_PB:
    case TPI_DDRB:
        tpi.pb_out = (BYTE)(~tpi.regs[TPI_DDRB] | tpi.regs[TPI_PB]);
        tpi_bus->set_data(tpi.talking ? tpi.pb_out : 0xff);
        break;
    case TPI_PC:
        if (tpi_interrupt_mode())
            tpi.latches &= value;
        else
            tpi_drive_port_c();
        break;
    case TPI_DDRC:
        if (tpi_interrupt_mode())
            tpi_apply_mask(value);
        else
            tpi_drive_port_c();
        break;
    case TPI_AIR:
        tpi_pop_irq_state();
        break;
    default:  // CR: stored only; CA and CB drive nothing
        break;
    }
}

}  // namespace

void tpi_set_bus(const TpiBus *bus)
{
    tpi_bus = bus != nullptr ? bus : &tpi_ieee488_bus;
}

void tpi_init()
{
    if (tpi_log == LOG_HANDLE_NONE)
        tpi_log = log_open("TPI");
}

void tpi_reset()
{
    tpi = Tpi{};
    tpi.pa_out = tpi.pb_out = tpi.pc_out = 0xff;
    tpi.atn_input = true;
    tpi.talking = true;
    tpi_bus->set_atn(0);
    tpi_bus->clr_ndac(RELEASE);
    tpi_bus->clr_nrfd(RELEASE);
    tpi_bus->clr_dav(RELEASE);
    tpi_bus->clr_eoi(RELEASE);
    tpi_bus->set_data(0xff);
}

BYTE tpi_peek(WORD reg)
{
    return tpi_value(reg & 7);
}

BYTE tpi_read(WORD reg)
{
    int r = reg & 7;
    if (r == TPI_PA || r == TPI_PB)
        tpi_bus->catch_up();
    BYTE value = r == TPI_AIR ? tpi_push_irq_state() : tpi_value(r);
    tpi.last_read = value;
    return value;
}

void tpi_store(WORD reg, BYTE value)
{
    // A read-modify-write instruction writes the unchanged value one cycle
    // before the new one; 0 and -1 (after a snapshot read) are no such store.
    if (maincpu_rmw_flag > 0) {
        maincpu_rmw_flag = 0;
        maincpu_clk--;
        tpi_store_register(reg & 7, tpi.last_read);
        maincpu_clk++;
    }
    tpi_store_register(reg & 7, value);
}
