// The IEC serial bus: the line equations, the machine's four port A
// handlers, the drives' write and read callbacks, and the catch-up that
// runs a drive up to the main clock before the machine touches the bus.
//
// Line equations (w = complement of a drive's port B output, C = the
// machine's line byte), all bytes 1 = released:
//   1541/1541-II/1571: CLK = w bit 3; DATA = w bit 1 AND (ATNA XOR C's ATN),
//     so DATA is pulled by DATA OUT, or by the acknowledge circuit while
//     ATNA (port B bit 4) differs from the inverted ATN line;
//   1581: CLK = w bit 3; DATA = w bit 1 AND (w bit 4 OR C's ATN);
//   2031 and the IEEE-488 drives never touch the record.
// Every write on either side ends with the recompute: the bus byte is the
// AND of the three line bytes, and both drives read DATA, CLK and the
// machine's ATN from it.
#include "drive/iecbus.h"

#include <cstring>

#include "core/clkguard.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/viacore.h"
#include "machine/cart/cartridge.h"
#include "machine/maincpu.h"

namespace {

constexpr int IEC_TYPE_1541 = 1541;
constexpr int IEC_TYPE_1541II = 1542;
constexpr int IEC_TYPE_1571 = 1571;
constexpr int IEC_TYPE_1581 = 1581;
constexpr int IEC_TYPE_2031 = 2031;

}  // namespace

static IecBusState iec_bus_state;
static BYTE iec_old_atn = 0x10;  // the machine's last ATN bit, as in c64_lines
static int iec_callback_index;

// Main clock up to which each drive last ran through the bus; CLOCK_MAX
// when unknown. Lets a second access in the same cycle skip the drive.
static Clock iec_drive_synced_clk[2] = {CLOCK_MAX, CLOCK_MAX};

static void iec_forget_synced_clocks()
{
    iec_drive_synced_clk[0] = iec_drive_synced_clk[1] = CLOCK_MAX;
}

static void iec_clk_overflow(Clock, void *)
{
    iec_forget_synced_clocks();
}

static void iec_run_drive_cpu(int dnr, Clock main_clk)
{
    drivecpu_execute(dnr ? &drive1_context : &drive0_context, main_clk);
}

static iec_drive_runner_t iec_run_drive = iec_run_drive_cpu;

void iec_set_drive_runner(iec_drive_runner_t runner)
{
    iec_run_drive = runner != nullptr ? runner : iec_run_drive_cpu;
    iec_forget_synced_clocks();
}

void iec_drive_catch_up(int dnr)
{
    if (iec_drive_synced_clk[dnr] == maincpu_clk)
        return;
    iec_run_drive(dnr, maincpu_clk);
    iec_drive_synced_clk[dnr] = maincpu_clk;
}

void iec_run_enabled_drives()
{
    if (drive[0].enable)
        iec_drive_catch_up(0);
    if (drive[1].enable)
        iec_drive_catch_up(1);
}

static inline BYTE iec_lines_1541(BYTE w, BYTE c)
{
    return (BYTE)(((w << 3) & 0x40) | ((w << 6) & (((BYTE)~w ^ c) << 3) & 0x80));
}

static inline BYTE iec_lines_1581(BYTE w, BYTE c)
{
    return (BYTE)(((w << 3) & 0x40) | ((w << 6) & ((w | c) << 3) & 0x80));
}

void iec_bus_init()
{
    memset(&iec_bus_state, 0xff, sizeof(iec_bus_state));
    iec_bus_state.drive[0].drive_port_in = 0x85;
    iec_old_atn = 0x10;
    iec_forget_synced_clocks();
    // The main CPU's guard is set up afresh with each machine start-up,
    // just before this; forgetting is harmless if registered twice.
    clk_guard_add_callback(&maincpu_clk_guard, iec_clk_overflow, nullptr);
}

IecBusState *iec_get_bus_state()
{
    return &iec_bus_state;
}

BYTE iec_update_bus()
{
    IecBusState *st = &iec_bus_state;
    BYTE c = st->c64_lines;
    BYTE bus = (BYTE)(c & st->drive[0].drive_lines & st->drive[1].drive_lines);
    st->c64_bus = bus;
    BYTE port_in = (BYTE)(((bus >> 7) & 0x01) | ((bus >> 4) & 0x04) | ((c << 3) & 0x80));
    st->drive[0].drive_port_in = st->drive[1].drive_port_in = port_in;
    return (BYTE)((c << 3) & 0x80);
}

// ------------------------------------------------------------------------
// The machine's side

static inline BYTE iec_cpu_lines(BYTE a)
{
    return (BYTE)(((a << 2) & 0x80) | ((a << 2) & 0x40) | ((a << 1) & 0x10));
}

static void iec_signal_atn(int dnr, int asserted)
{
    const Drive *d = &drive[dnr];
    if (d->type == IEC_TYPE_2031)
        return;
    if (d->type == IEC_TYPE_1581) {
        if (asserted && d->cia1581_set_flag != nullptr)
            d->cia1581_set_flag(dnr);
        return;
    }
    if (d->via1 != nullptr)
        via_signal(d->via1, VIA_SIG_CA1, asserted ? VIA_SIG_RISE : VIA_SIG_FALL);
}

// The acknowledge circuit reacts to ATN at once, before the drive's code
// runs: the drive's lines follow the machine's new line byte.
static void iec_relink_drive(int dnr, BYTE c)
{
    IecDriveLines *d = &iec_bus_state.drive[dnr];
    switch (drive[dnr].type) {
    case IEC_TYPE_1541:
    case IEC_TYPE_1541II:
    case IEC_TYPE_1571:
        d->drive_lines = iec_lines_1541(d->drive_port_out, c);
        break;
    case IEC_TYPE_1581:
        d->drive_lines = iec_lines_1581(d->drive_port_out, c);
        break;
    default:
        break;
    }
}

// mask: bit 0 drive 0, bit 1 drive 1 (the drives this handler serves).
static void iec_cpu_write_drives(BYTE a, int mask)
{
    for (int dnr = 0; dnr < 2; dnr++) {
        if (mask & (1 << dnr))
            iec_drive_catch_up(dnr);
    }
    BYTE c = iec_cpu_lines(a);
    iec_bus_state.c64_lines = c;
    if ((c & 0x10) != iec_old_atn) {
        iec_old_atn = c & 0x10;
        for (int dnr = 0; dnr < 2; dnr++) {
            if (mask & (1 << dnr))
                iec_signal_atn(dnr, iec_old_atn == 0);
        }
    }
    for (int dnr = 0; dnr < 2; dnr++) {
        if (mask & (1 << dnr))
            iec_relink_drive(dnr, c);
    }
    iec_update_bus();
}

void iec_cpu_write_no_drive(BYTE a)
{
    iec_bus_state.c64_port_raw = a;
}

void iec_cpu_write_drive0(BYTE a)
{
    iec_cpu_write_drives(a, 1);
}

void iec_cpu_write_drive1(BYTE a)
{
    iec_cpu_write_drives(a, 2);
}

void iec_cpu_write_both(BYTE a)
{
    iec_cpu_write_drives(a, 3);
}

static void (*const iec_cpu_write_callbacks[4])(BYTE) = {
    iec_cpu_write_no_drive, iec_cpu_write_drive0, iec_cpu_write_drive1, iec_cpu_write_both,
};

void iec_cpu_write(BYTE a)
{
    iec_cpu_write_callbacks[iec_callback_index](a);
}

void iec_calculate_callback_index()
{
    iec_callback_index = (drive[0].enable ? 1 : 0) + (drive[1].enable ? 2 : 0);
    // A drive switched on, or a snapshot read, leaves the drive clocks
    // unrelated to what was remembered.
    iec_forget_synced_clocks();
}

BYTE iec_cpu_read()
{
    if (!drive[0].enable && !drive[1].enable) {
        // No drive: the machine sees its own CLK and DATA outputs.
        return (BYTE)((iec_bus_state.c64_port_raw & 0x30) << 2);
    }
    iec_run_enabled_drives();
    return iec_bus_state.c64_bus;
}

void iec_cpu_restore(BYTE a)
{
    iec_bus_state.c64_lines = iec_cpu_lines(a);
    iec_old_atn = iec_bus_state.c64_lines & 0x10;
    // Without drives the read echoes this byte; a stale one would show the
    // lines of the session before the snapshot.
    iec_bus_state.c64_port_raw = a;
}

int iec_available_buses()
{
    return cartridge_get_active_kind() == CARTRIDGE_IEEE488 ? 3 : 1;
}

// ------------------------------------------------------------------------
// The drive side

void iec_drive_write(int dnr, BYTE w)
{
    IecDriveLines *d = &iec_bus_state.drive[dnr];
    d->drive_port_out = w;
    d->drive_lines = iec_lines_1541(w, iec_bus_state.c64_lines);
    iec_update_bus();
}

void iec_drive_write_1581(int dnr, BYTE w)
{
    IecDriveLines *d = &iec_bus_state.drive[dnr];
    d->drive_port_out = w;
    d->drive_lines = iec_lines_1581(w, iec_bus_state.c64_lines);
    iec_update_bus();
}

void iec_drive0_write(BYTE w)
{
    iec_drive_write(0, w);
}

void iec_drive1_write(BYTE w)
{
    iec_drive_write(1, w);
}

BYTE iec_drive0_read()
{
    return iec_bus_state.drive[0].drive_port_in;
}

BYTE iec_drive1_read()
{
    return iec_bus_state.drive[1].drive_port_in;
}

void iec_fast_drive_write(BYTE)
{
}
