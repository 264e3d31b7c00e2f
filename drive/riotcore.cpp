// The 6532 RIOT core of the IEEE-488 drives: ports with direction
// registers, the interval timer with its prescaler, the timer and PA7 edge
// flags, reset, clock rebase and the snapshot module.
//
// Access clocks. Stores and counter loads act at the drive clock; reads
// take a read clock that moves on by one for each further read within the
// same clock (last_read_clk, read_extra_cycles), as the VIA core does. A
// read-modify-write store first repeats the value last read, one cycle
// earlier, with all its effects.
//
// The timer is never counted per cycle. At clock c the counter is
// (t_value - (c - t_start) div t_div) AND $FF. Once it has passed zero the
// chip runs on at one count per cycle: normalisation then moves t_start to
// the zero moment with t_value $FF and t_div 1; from then on it only keeps
// t_start within 256 cycles of the present, which leaves the count (modulo
// 256) as it was. That second step runs only in the run-on state: a count
// still running with a prescaler must never be restarted.
// Only the moment the timer reaches zero is an alarm, and only while the
// timer interrupt is enabled.
//
// Invariants:
//  - after every change of irq_flags the interrupt output (irq_line, and
//    the drive CPU's source when the chip has one) is active exactly while
//    the timer flag is set, or the PA7 flag with its interrupt enabled;
//  - t_div is 1, 8, 64 or 1024.
#include "drive/riotcore.h"

#include <cstdio>

#include "core/snapshot.h"
#include "machine/interrupt.h"

namespace {

constexpr BYTE RIOT_SNAP_MAJOR = 0;
constexpr BYTE RIOT_SNAP_MINOR = 0;

constexpr unsigned int riot_prescalers[4] = {1, 8, 64, 1024};

const RiotWiring riot_no_wiring = {};

void riot_set_flags(RiotContext *riot, BYTE flags)
{
    BYTE active = (flags & RIOT_IRQ_TIMER) || ((flags & RIOT_IRQ_PA7) && (riot->pa7_edge_control & 2)) ? 1 : 0;
    // Against the line itself: the drive CPU's reset renews its interrupt
    // lines before the chips are reset.
    if (riot->irq_source >= 0 && active != (interrupt_get_irq(riot->int_status, riot->irq_source) ? 1 : 0))
        interrupt_set_irq(riot->int_status, riot->irq_source, active, *riot->clk_ptr);
    riot->irq_line = active;
    riot->irq_flags = flags;
}

bool riot_running_on(const RiotContext *riot)
{
    return riot->t_div == 1 && riot->t_value == 0xff;
}

// Once running on, the count only wraps modulo 256: taking that for a
// second pass through zero would lose one count per turn.
void riot_normalise(RiotContext *riot, Clock c)
{
    if (!riot_running_on(riot) && (c - riot->t_start) / riot->t_div > riot->t_value) {
        riot->t_start += riot->t_value * riot->t_div;
        riot->t_value = 0xff;
        riot->t_div = 1;
    }
    if (riot_running_on(riot))
        riot->t_start += (c - riot->t_start) & 0xff00u;
}

// The moment the count reaches zero, while the timer interrupt is enabled.
void riot_schedule_timer(RiotContext *riot)
{
    if (riot->t_irq_enabled)
        alarm_set(riot->alarm, riot->t_start + riot->t_value * riot->t_div);
    else
        alarm_unset(riot->alarm);
}

void riot_alarm(Clock, void *data)
{
    RiotContext *riot = static_cast<RiotContext *>(data);
    alarm_unset(riot->alarm);
    riot_set_flags(riot, (BYTE)(riot->irq_flags | RIOT_IRQ_TIMER));
}

// Drive clock lowered by amount (already done to *clk_ptr). The clocks are
// differences modulo 2^32, so t_start may wrap below zero.
void riot_clk_overflow(Clock amount, void *data)
{
    RiotContext *riot = static_cast<RiotContext *>(data);
    riot_normalise(riot, *riot->clk_ptr + amount);
    riot->t_start -= amount;
    riot->last_read_clk = riot->last_read_clk > amount ? riot->last_read_clk - amount : 0;
}

Clock riot_take_read_clock(RiotContext *riot)
{
    Clock now = *riot->clk_ptr;
    if (now > riot->last_read_clk) {
        riot->last_read_clk = now;
        riot->read_extra_cycles = 0;
        return now;
    }
    return riot->last_read_clk + riot->read_extra_cycles++ + 1;
}

void riot_drive_port_a(RiotContext *riot)
{
    BYTE v = (BYTE)(riot->ora | ~riot->ddra);
    if (riot->wiring->store_pa)
        riot->wiring->store_pa(riot, v);
    riot->port_a_out = v;
}

void riot_drive_port_b(RiotContext *riot)
{
    BYTE v = (BYTE)(riot->orb | ~riot->ddrb);
    if (riot->wiring->store_pb)
        riot->wiring->store_pb(riot, v);
    riot->port_b_out = v;
}

void riot_load_timer(RiotContext *riot, WORD addr, BYTE value, Clock c)
{
    BYTE flags = (BYTE)(riot->irq_flags & ~RIOT_IRQ_TIMER);
    riot->t_div = riot_prescalers[addr & 3];
    riot->t_start = c;
    riot->t_irq_enabled = (addr & 8) ? 1 : 0;
    alarm_unset(riot->alarm);
    if (value == 0) {
        riot->t_value = 0xff;
        riot->t_div = 1;
        if (riot->t_irq_enabled)
            flags |= RIOT_IRQ_TIMER;
    } else {
        riot->t_value = value - 1u;
        if (riot->t_irq_enabled)
            alarm_set(riot->alarm, c + riot->t_value * riot->t_div);
    }
    riot_set_flags(riot, flags);
}

}  // namespace

BYTE riot_timer_counter(const RiotContext *riot, Clock c)
{
    return (BYTE)(riot->t_value - (c - riot->t_start) / riot->t_div);
}

BYTE riot_port_a_value(RiotContext *riot)
{
    BYTE in = riot->wiring->read_pa ? riot->wiring->read_pa(riot) : 0xff;
    return (BYTE)((in & ~riot->ddra) | (riot->ora & riot->ddra));
}

BYTE riot_port_b_value(RiotContext *riot)
{
    BYTE in = riot->wiring->read_pb ? riot->wiring->read_pb(riot) : 0xff;
    return (BYTE)((in & ~riot->ddrb) | (riot->orb & riot->ddrb));
}

// ------------------------------------------------------------------------
// Set-up and reset

void riot_setup_context(RiotContext *riot, int number, const char *name_format, int irq_source,
                        const RiotWiring *wiring, void *owner)
{
    riot->number = number;
    std::snprintf(riot->snapshot_name, sizeof riot->snapshot_name, name_format, number);
    riot->log = LOG_HANDLE_NONE;
    riot->last_read_clk = 0;
    riot->read_extra_cycles = 0;
    riot->last_read_value = 0;
    riot->irq_flags = 0;
    riot->irq_line = 0;
    riot->irq_source = irq_source;
    riot->atn_state = 0;
    riot->t_div = 1;
    riot->wiring = wiring != nullptr ? wiring : &riot_no_wiring;
    riot->owner = owner;
}

void riot_setup(RiotContext *riot, Clock *clk, AlarmContext *alarm_context, InterruptStatus *int_status,
                int *rmw_flag, ClkGuard *guard)
{
    riot->clk_ptr = clk;
    riot->int_status = int_status;
    // A context set up without its wiring (a bare test context) has a chip
    // connected to nothing.
    if (riot->wiring == nullptr)
        riot->wiring = &riot_no_wiring;
    riot->rmw_flag = rmw_flag;
    if (riot->log == LOG_HANDLE_NONE)
        riot->log = log_open(riot->snapshot_name);
    if (riot->alarm != nullptr)
        return;
    std::snprintf(riot->alarm_name, sizeof riot->alarm_name, "%sT1", riot->snapshot_name);
    riot->alarm = alarm_new(alarm_context, riot->alarm_name, riot_alarm, riot);
    if (guard != nullptr)
        clk_guard_add_callback(guard, riot_clk_overflow, riot);
}

void riot_reset(RiotContext *riot)
{
    riot->last_read_clk = 0;
    alarm_unset(riot->alarm);
    riot->port_a_out = riot->port_b_out = 0xff;
    riot->pa7_edge_control = 0;
    riot_set_flags(riot, 0);
    riot->t_start = *riot->clk_ptr;
    riot->t_value = 0xff;
    riot->t_div = 1;
    riot->t_irq_enabled = 0;
    riot->atn_state = 0;
    if (riot->wiring->reset)
        riot->wiring->reset(riot);
}

// ------------------------------------------------------------------------
// Stores and reads

void riot_store(RiotContext *riot, WORD addr, BYTE value)
{
    if (riot->rmw_flag != nullptr && *riot->rmw_flag > 0) {
        *riot->rmw_flag = 0;
        (*riot->clk_ptr)--;
        riot_store(riot, addr, riot->last_read_value);
        (*riot->clk_ptr)++;
    }
    Clock c = *riot->clk_ptr;
    addr &= 0x1f;
    if (!(addr & 4)) {
        switch (addr & 3) {
        case 0: riot->ora = value; riot_drive_port_a(riot); break;
        case 1: riot->ddra = value; riot_drive_port_a(riot); break;
        case 2: riot->orb = value; riot_drive_port_b(riot); break;
        default: riot->ddrb = value; riot_drive_port_b(riot); break;
        }
    } else if (addr & 0x10) {
        riot_load_timer(riot, addr, value, c);
    } else {
        // Enabling the PA7 interrupt with its flag already set raises it.
        riot->pa7_edge_control = (BYTE)(addr & 3);
        riot_set_flags(riot, riot->irq_flags);
    }
}

BYTE riot_read(RiotContext *riot, WORD addr)
{
    Clock r = riot_take_read_clock(riot);
    Clock c = *riot->clk_ptr;
    addr &= 0x1f;
    BYTE value;
    if (!(addr & 4)) {
        switch (addr & 3) {
        case 0: value = riot_port_a_value(riot); break;
        case 1: value = riot->ddra; break;
        case 2: value = riot_port_b_value(riot); break;
        default: value = riot->ddrb; break;
        }
    } else if (!(addr & 1)) {
        riot_set_flags(riot, (BYTE)(riot->irq_flags & ~RIOT_IRQ_TIMER));
        riot_normalise(riot, c);
        riot->t_irq_enabled = (addr & 8) ? 1 : 0;
        riot_schedule_timer(riot);
        value = riot_timer_counter(riot, r);
    } else {
        value = riot->irq_flags;
        if (riot->t_irq_enabled) {
            riot_normalise(riot, c);
            riot_schedule_timer(riot);
        }
        riot_set_flags(riot, (BYTE)(riot->irq_flags & ~RIOT_IRQ_PA7));
    }
    riot->last_read_value = value;
    return value;
}

BYTE riot_peek(RiotContext *riot, WORD addr)
{
    addr &= 0x1f;
    if (!(addr & 4)) {
        switch (addr & 3) {
        case 0: return riot_port_a_value(riot);
        case 1: return riot->ddra;
        case 2: return riot_port_b_value(riot);
        default: return riot->ddrb;
        }
    }
    if (!(addr & 1)) {
        RiotContext copy = *riot;
        riot_normalise(&copy, *riot->clk_ptr);
        return riot_timer_counter(&copy, *riot->clk_ptr);
    }
    return riot->irq_flags;
}

void riot_signal_pa7(RiotContext *riot, int level)
{
    BYTE flags = (BYTE)(riot->irq_flags & ~RIOT_IRQ_PA7);
    if ((level ? 1 : 0) == (riot->pa7_edge_control & 1))
        flags |= RIOT_IRQ_PA7;
    riot_set_flags(riot, flags);
}

// ------------------------------------------------------------------------
// Snapshot module "RIOT1D%d" / "RIOT2D%d", 12 bytes: ORA, DDRA, ORB, DDRB,
// edge control, flags (bit 0: interrupt output active), the counter at the
// drive clock, the prescaler (word), the cycles into the present count
// (word), timer interrupt enabled. The counter is stored as it reads now,
// so a restore at another clock keeps it relative to that clock.

int riot_snapshot_write_module(RiotContext *riot, Snapshot *s)
{
    Clock c = *riot->clk_ptr;
    riot_normalise(riot, c);
    SnapshotModule *m = snapshot_module_create(s, riot->snapshot_name, RIOT_SNAP_MAJOR, RIOT_SNAP_MINOR);
    if (m == nullptr)
        return -1;
    if (snapshot_module_write_byte(m, riot->ora) < 0 || snapshot_module_write_byte(m, riot->ddra) < 0
        || snapshot_module_write_byte(m, riot->orb) < 0 || snapshot_module_write_byte(m, riot->ddrb) < 0
        || snapshot_module_write_byte(m, riot->pa7_edge_control) < 0
        || snapshot_module_write_byte(m, (BYTE)(riot->irq_flags | (riot->irq_line ? 1 : 0))) < 0
        || snapshot_module_write_byte(m, riot_timer_counter(riot, c)) < 0
        || snapshot_module_write_word(m, (WORD)riot->t_div) < 0
        || snapshot_module_write_word(m, (WORD)((c - riot->t_start) % riot->t_div)) < 0
        || snapshot_module_write_byte(m, riot->t_irq_enabled ? 1 : 0) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int riot_snapshot_read_module(RiotContext *riot, Snapshot *s)
{
    BYTE major = 0, minor = 0;
    SnapshotModule *m = snapshot_module_open(s, riot->snapshot_name, &major, &minor);
    if (m == nullptr) {
        log_message(riot->log, "Could not find snapshot module %s", riot->snapshot_name);
        return -1;
    }
    if (major != RIOT_SNAP_MAJOR) {
        log_error(riot->log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor, RIOT_SNAP_MAJOR,
                  RIOT_SNAP_MINOR);
        snapshot_module_close(m);
        return -1;
    }
    BYTE ora, ddra, orb, ddrb, edge, flags, counter, enabled;
    WORD div, remainder;
    if (snapshot_module_read_byte(m, &ora) < 0 || snapshot_module_read_byte(m, &ddra) < 0
        || snapshot_module_read_byte(m, &orb) < 0 || snapshot_module_read_byte(m, &ddrb) < 0
        || snapshot_module_read_byte(m, &edge) < 0 || snapshot_module_read_byte(m, &flags) < 0
        || snapshot_module_read_byte(m, &counter) < 0 || snapshot_module_read_word(m, &div) < 0
        || snapshot_module_read_word(m, &remainder) < 0 || snapshot_module_read_byte(m, &enabled) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    if (div != 1 && div != 8 && div != 64 && div != 1024) {
        log_error(riot->log, "Snapshot module %s: invalid timer prescaler %u.", riot->snapshot_name, div);
        return -1;
    }

    Clock c = *riot->clk_ptr;
    alarm_unset(riot->alarm);
    riot->ora = ora;
    riot->ddra = ddra;
    riot_drive_port_a(riot);
    riot->orb = orb;
    riot->ddrb = ddrb;
    riot_drive_port_b(riot);
    riot->pa7_edge_control = (BYTE)(edge & 3);
    riot->irq_line = (flags & 1) ? 1 : 0;
    if (riot->irq_source >= 0)
        interrupt_restore_irq(riot->int_status, riot->irq_source, riot->irq_line);
    riot->irq_flags = (BYTE)(flags & 0xc0);
    riot->t_value = counter;
    riot->t_div = div;
    riot->t_start = c - remainder % div;
    riot->t_irq_enabled = enabled ? 1 : 0;
    if (riot->t_irq_enabled)
        alarm_set(riot->alarm, riot->t_start + riot->t_value * riot->t_div);
    riot->last_read_clk = 0;
    return 0;
}
