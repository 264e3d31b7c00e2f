// CIA2's binding. Port A: bits 0-1 the VIC-II bank (inverted: %11 is bank
// 0 at $0000), bit 2 the user-port printer strobe, bits 3-5 the machine's
// ATN, CLK and DATA outputs (through inverters), bits 6-7 CLK and DATA read
// back. Port B: the user port's data byte, shared by the printer and the
// parallel drive cable. Whenever the machine looks at the serial bus or the
// cable, the emulated drives first run up to the main clock so the lines
// are current.
#include "machine/c64cia2.h"

#include "drive/drive.h"
#include "drive/iecbus.h"
#include "drive/parallel.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/printer.h"
#include "video/vicii.h"

struct Cia2State {
    IecBusState *iec_bus;
    int vbank;  // the bank last passed to mem_set_vbank
};

CiaContext cia2_context;
static Cia2State cia2_state;

static inline Cia2State *cia2_state_of(CiaContext *cia)
{
    return static_cast<Cia2State *>(cia->binding_data);
}

static inline bool cia2_cable_enabled()
{
    return drive[0].parallel_cable_enabled || drive[1].parallel_cable_enabled;
}

static void cia2_line_raise(CiaContext *, Clock clk)
{
    set_nmi(&maincpu_int_status, I_CIA2FL, 1, clk);
}

static void cia2_line_release(CiaContext *, Clock clk)
{
    set_nmi(&maincpu_int_status, I_CIA2FL, 0, clk);
}

static void cia2_line_restore(CiaContext *, int asserted)
{
    interrupt_restore_nmi(&maincpu_int_status, I_CIA2FL, asserted);
}

static void cia2_store_pa(CiaContext *cia, BYTE value)
{
    Cia2State *st = cia2_state_of(cia);
    BYTE v = (BYTE)~value;  // a set bit: the port pulls the pin low
    if ((v & 3) != st->vbank) {
        st->vbank = v & 3;
        mem_set_vbank(st->vbank);
    }
    iec_cpu_write(v);
    printer_userport_write_strobe(v & 4);
}

static void cia2_store_pb(CiaContext *, BYTE, BYTE new_value)
{
    if (cia2_cable_enabled())
        parallel_cable_cpu_write(new_value);
}

static void cia2_prb_written(CiaContext *cia)
{
    if (cia2_cable_enabled())
        parallel_cable_cpu_pulse();
    printer_userport_write_data(cia->old_pb);
}

static BYTE cia2_read_pa(CiaContext *cia)
{
    // The bus runs the enabled drives up to the main clock first; without
    // drives it echoes the machine's own CLK and DATA outputs.
    BYTE value = (BYTE)((~cia->regs[2] | cia->regs[0]) & 0x3f);
    return (BYTE)(value | (iec_cpu_read() & 0xc0));
}

static BYTE cia2_port_b_value(CiaContext *cia)
{
    BYTE input = cia2_cable_enabled() ? parallel_cable_cpu_read() : 0xff;
    BYTE ddrb = cia->regs[3];
    return (BYTE)((input & ~ddrb) | (cia->regs[1] & ddrb));
}

static BYTE cia2_read_pb(CiaContext *cia)
{
    BYTE value = cia2_port_b_value(cia);
    // A read of PRB pulses the cable's handshake like a store.
    if (cia2_cable_enabled())
        parallel_cable_cpu_pulse();
    printer_userport_write_data(cia->old_pb);
    return value;
}

static void cia2_before_icr_read(CiaContext *)
{
    // A drive's cable handshake may be due to set FLAG.
    for (int dnr = 0; dnr < 2; dnr++) {
        if (drive[dnr].parallel_cable_enabled)
            iec_drive_catch_up(dnr);
    }
}

static void cia2_reset_hook(CiaContext *cia)
{
    Cia2State *st = cia2_state_of(cia);
    // The printer sees PA2 inverted, as store_pa passes it; after reset the
    // pin floats high, so the Kernal's first write makes no strobe edge.
    printer_userport_write_strobe(0);
    printer_userport_write_data(0xff);
    st->iec_bus = iec_get_bus_state();
    st->vbank = 0;
    mem_set_vbank(0);
}

static void cia2_restore_ports(CiaContext *cia)
{
    Cia2State *st = cia2_state_of(cia);
    BYTE b = (BYTE)(~cia->regs[2] | cia->regs[0]);
    st->vbank = (~b) & 3;
    mem_set_vbank(st->vbank);
    iec_cpu_restore((BYTE)~b);
    BYTE c = (BYTE)(~cia->regs[3] | cia->regs[1]);
    parallel_cable_cpu_restore(c);
    printer_userport_write_data(c);
}

static void cia2_before_store(CiaContext *)
{
    vicii_run_pending_alarms(maincpu_write_offset[opinfo_number(last_opcode_info)]);
}

static void cia2_before_read(CiaContext *)
{
    vicii_run_pending_alarms(0);
}

static const CiaBinding cia2_binding = {
    "CIA2",
    cia2_line_raise,
    cia2_line_release,
    cia2_line_restore,
    0,  // the NMI still comes for a timer event one cycle after an ICR read
    cia2_store_pa,
    cia2_store_pb,
    cia2_prb_written,
    cia2_read_pa,
    cia2_read_pb,
    cia2_port_b_value,
    cia2_before_icr_read,
    cia2_reset_hook,
    cia2_restore_ports,
    cia2_before_store,
    cia2_before_read,
};

void cia2_init()
{
    cia2_context.binding_data = &cia2_state;
    cia2_state.iec_bus = iec_get_bus_state();
    cia_setup(&cia2_context, &cia2_binding, &maincpu_clk, maincpu_alarm_context, &maincpu_rmw_flag);
    cia_init(&cia2_context, &maincpu_clk_guard);
}

void cia2_reset()
{
    cia_set_tod_clock(&cia2_context, machine_timing.cycles_per_sec, machine_timing.power_freq);
    cia_reset(&cia2_context);
}

void cia2_store(WORD addr, BYTE value)
{
    cia_store(&cia2_context, addr, value);
}

BYTE cia2_read(WORD addr)
{
    return cia_read(&cia2_context, addr);
}

BYTE cia2_peek(WORD addr)
{
    return cia_peek(&cia2_context, addr);
}

void cia2_set_flag()
{
    cia_set_flag(&cia2_context);
}

void cia2_set_sdr(BYTE data)
{
    cia_set_sdr(&cia2_context, data);
}

void cia2_set_flag_line(BYTE value)
{
    if (value == 0)
        cia2_set_flag();
}

int cia2_snapshot_write_module(Snapshot *s)
{
    return cia_snapshot_write_module(&cia2_context, s);
}

int cia2_snapshot_read_module(Snapshot *s)
{
    return cia_snapshot_read_module(&cia2_context, s);
}
