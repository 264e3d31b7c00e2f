// CIA1's binding: the keyboard matrix scan through both ports, the joystick
// ports pulling port lines low, the light pen trigger and the IRQ line.
//
// Port A drives the rows (bit i = row i), port B reads the columns, and a
// pressed key joins its row and column line, so either port can scan the
// other. Joystick 2 sits on the port A lines, joystick 1 on port B. The
// matrix and joystick values come from the keyboard module's latched copies.
#include "machine/c64cia1.h"

#include "machine/interrupt.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "video/vicii.h"

struct Cia1State {
    int ext_rows_enabled;
    BYTE ext_rows_select;  // a clear bit 0, 1, 2 selects row 8, 9, 10
};

CiaContext cia1_context;
static Cia1State cia1_state;

static void cia1_line_raise(CiaContext *, Clock clk)
{
    interrupt_set_irq(&maincpu_int_status, I_CIA1FL, 1, clk);
}

static void cia1_line_release(CiaContext *, Clock clk)
{
    interrupt_set_irq(&maincpu_int_status, I_CIA1FL, 0, clk);
}

static void cia1_line_restore(CiaContext *, int asserted)
{
    interrupt_restore_irq(&maincpu_int_status, I_CIA1FL, asserted);
}

static void cia1_store_pb(CiaContext *, BYTE old_value, BYTE new_value)
{
    if ((old_value ^ new_value) & 0x10)
        vicii_trigger_light_pen(maincpu_clk);
}

static BYTE cia1_read_pa(CiaContext *cia)
{
    BYTE lines_b = (BYTE)(cia->old_pb & ~joystick_latched_value(1));
    BYTE value = cia->old_pa;
    for (int j = 0; j < 8; j++)
        if (!(lines_b & (1 << j)))
            value &= (BYTE)~keyboard_latched_column(j);
    return (BYTE)(value & ~joystick_latched_value(2));
}

static BYTE cia1_read_pb(CiaContext *cia)
{
    const Cia1State *st = static_cast<const Cia1State *>(cia->binding_data);
    BYTE ddrb = cia->regs[3];
    BYTE lines_a = (BYTE)(cia->old_pa & ~joystick_latched_value(2));
    BYTE value = (BYTE)~ddrb;
    for (int i = 0; i < 8; i++)
        if (!(lines_a & (1 << i)))
            value &= (BYTE)~keyboard_latched_row(i);
    if (st->ext_rows_enabled)
        for (int i = 0; i < 3; i++)
            if (!(st->ext_rows_select & (1 << i)))
                value &= (BYTE)~keyboard_latched_row(8 + i);
    value = (BYTE)((cia->regs[1] & ddrb) | value);
    return (BYTE)(value & ~joystick_latched_value(1));
}

// The VIC-II catches up to the CPU's write cycle, or to the read.
static void cia1_before_store(CiaContext *)
{
    vicii_run_pending_alarms(maincpu_write_offset[opinfo_number(last_opcode_info)]);
}

static void cia1_before_read(CiaContext *)
{
    vicii_run_pending_alarms(0);
}

static const CiaBinding cia1_binding = {
    "CIA1",
    cia1_line_raise,
    cia1_line_release,
    cia1_line_restore,
    1,  // this chip drops a timer interrupt one cycle after an ICR read
    nullptr,
    cia1_store_pb,
    nullptr,
    cia1_read_pa,
    cia1_read_pb,
    cia1_read_pb,
    nullptr,
    nullptr,
    nullptr,
    cia1_before_store,
    cia1_before_read,
};

void cia1_init()
{
    cia1_context.binding_data = &cia1_state;
    cia_setup(&cia1_context, &cia1_binding, &maincpu_clk, maincpu_alarm_context, &maincpu_rmw_flag);
    cia_init(&cia1_context, &maincpu_clk_guard);
}

void cia1_reset()
{
    cia_set_tod_clock(&cia1_context, machine_timing.cycles_per_sec, machine_timing.power_freq);
    cia_reset(&cia1_context);
}

void cia1_store(WORD addr, BYTE value)
{
    cia_store(&cia1_context, addr, value);
}

BYTE cia1_read(WORD addr)
{
    return cia_read(&cia1_context, addr);
}

BYTE cia1_peek(WORD addr)
{
    return cia_peek(&cia1_context, addr);
}

void cia1_set_flag()
{
    cia_set_flag(&cia1_context);
}

void cia1_set_sdr(BYTE data)
{
    cia_set_sdr(&cia1_context, data);
}

int cia1_snapshot_write_module(Snapshot *s)
{
    return cia_snapshot_write_module(&cia1_context, s);
}

int cia1_snapshot_read_module(Snapshot *s)
{
    return cia_snapshot_read_module(&cia1_context, s);
}

void cia1_enable_extended_keyboard_rows(int flag)
{
    cia1_state.ext_rows_enabled = flag;
}

void cia1_set_extended_keyboard_rows(BYTE value)
{
    cia1_state.ext_rows_select = value;
}
