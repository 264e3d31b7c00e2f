// The 6522 VIA core of the drives: registers, ports with their handshake
// lines, the two timers with timer 1's PB7 output, interrupt flags and
// enables, reset, clock rebase and the snapshot module.
//
// Access clocks. A store acts at r = drive clock - 1 (the write cycle of a
// store is the last one, and the CPU has already counted it). Counter
// reads use the drive clock itself. Several reads within one clock (the
// monitor, the wiring) see successive cycles through last_read_clk and
// read_extra_cycles; that read clock serves only the PB7 catch-up of a
// port B read. A read-modify-write store first repeats the value last read
// one cycle earlier, as the 6502's dummy write does, with all its effects.
//
// Timers are never counted per cycle. Timer 1 is described by
// t1_zero_clk, the clock of its next underflow as of the last catch-up:
// before it the counter reads t1_zero_clk - c - 1 (so $FFFF in the
// underflow cycle), after it the counter runs through periods of latch + 2
// cycles. Timer 2 counts down from t2_zero_clk and keeps counting through
// $FFFF. Only the interrupt moments are alarms (t1_irq_clk, t2_irq_clk; 0
// means none pending); free-running timer 1 costs one alarm per period.
// PB7 is worked out only when port B is read or a timer 1 register or ACR
// is written (via_t1_catch_up).
//
// Invariants:
//  - t1_irq_clk / t2_irq_clk are nonzero exactly while their alarm is set,
//    and the alarm is set at that clock;
//  - t1_latch equals the latch registers 6/7 after every store;
//  - after every change of ifr or ier the interrupt source is asserted
//    exactly while ifr AND ier is nonzero.
#include "drive/viacore.h"

#include <cstdio>

#include "core/snapshot.h"
#include "machine/interrupt.h"

enum {
    VIA_PRB = 0, VIA_PRA, VIA_DDRB, VIA_DDRA, VIA_T1CL, VIA_T1CH, VIA_T1LL, VIA_T1LH,
    VIA_T2CL, VIA_T2CH, VIA_SR, VIA_ACR, VIA_PCR, VIA_IFR, VIA_IER, VIA_PRA_NHS
};

constexpr unsigned int VIA_IM_CA2 = 0x01;
constexpr unsigned int VIA_IM_CA1 = 0x02;
constexpr unsigned int VIA_IM_CB2 = 0x08;
constexpr unsigned int VIA_IM_CB1 = 0x10;
constexpr unsigned int VIA_IM_T2 = 0x20;
constexpr unsigned int VIA_IM_T1 = 0x40;

constexpr BYTE VIA_SNAP_MAJOR = 1;
constexpr BYTE VIA_SNAP_MINOR = 0;

static const ViaWiring via_no_wiring = {};

// ------------------------------------------------------------------------
// Interrupt output and control-line levels

static inline void via_update_irq(ViaContext *via)
{
    // Most accesses leave the line as it was: skip the call then.
    int asserted = (via->ifr & via->ier & 0x7f) != 0;
    int now = (via->int_status->line_state[via->irq_source] & IK_IRQ) != 0;
    if (asserted != now)
        interrupt_set_irq(via->int_status, via->irq_source, asserted, *via->clk_ptr);
}

static inline void via_set_ca2(ViaContext *via, int level)
{
    if (via->ca2_level == level)
        return;
    via->ca2_level = level;
    if (via->wiring->ca2_changed)
        via->wiring->ca2_changed(via, level);
}

static inline void via_set_cb2(ViaContext *via, int level)
{
    if (via->cb2_level == level)
        return;
    via->cb2_level = level;
    if (via->wiring->cb2_changed)
        via->wiring->cb2_changed(via, level);
}

// An access to ORA/IRA (register 1): clears CA1, and CA2 unless CA2 is an
// independent-interrupt input; in handshake output mode CA2 goes low (and
// straight back high in pulse mode, whose pulse is not modelled).
static void via_port_a_handshake(ViaContext *via)
{
    BYTE pcr = via->regs[VIA_PCR];
    via->ifr &= ~VIA_IM_CA1;
    if ((pcr & 0x0a) != 0x02)
        via->ifr &= ~VIA_IM_CA2;
    if ((pcr & 0x0c) == 0x08)
        via_set_ca2(via, (pcr & 0x0e) == 0x0a);
    via_update_irq(via);
}

// The same for ORB/IRB (register 0) with CB1 and CB2. Only a store drives
// CB2 in handshake mode.
static void via_port_b_handshake(ViaContext *via, bool store)
{
    BYTE pcr = via->regs[VIA_PCR];
    via->ifr &= ~VIA_IM_CB1;
    if ((pcr & 0xa0) != 0x20)
        via->ifr &= ~VIA_IM_CB2;
    if (store && (pcr & 0xc0) == 0x80)
        via_set_cb2(via, (pcr & 0xe0) == 0xa0);
    via_update_irq(via);
}

// ------------------------------------------------------------------------
// Timers

unsigned int via_t1_counter(const ViaContext *via, Clock c)
{
    if (c < via->t1_zero_clk + 1)
        return (via->t1_zero_clk - c - 1) & 0xffff;
    return (via->t1_latch - ((c - via->t1_zero_clk - 1) % (via->t1_latch + 2))) & 0xffff;
}

unsigned int via_t2_counter(const ViaContext *via, Clock c)
{
    return (via->t2_zero_clk - c - 2) & 0xffff;
}

// Brings timer 1 and its PB7 state up to access clock r, then puts the
// latch registers in effect.
static void via_t1_catch_up(ViaContext *via, Clock r)
{
    via->pb7_underflow_now = 0;
    via->pb7_reload_now = 0;
    if (r > via->t1_zero_clk) {
        unsigned int period = via->t1_latch + 2;
        unsigned int n = (r - via->t1_zero_clk + via->t1_latch + 1) / period;
        if (!(via->regs[VIA_ACR] & 0x40)
            && (n - (unsigned int)via->pb7_underflow_at_acr > 1 || !via->pb7_toggle)) {
            via->pb7_oneshot_done = 1;
            via->pb7_underflow_at_acr = 0;
        }
        via->pb7_toggle ^= (int)(n & 1);
        via->t1_zero_clk = r - ((r - via->t1_zero_clk - 1) % period) + via->t1_latch + 1;
        if (r == via->t1_zero_clk - via->t1_latch - 1)
            via->pb7_reload_now = 1;
    }
    if (via->t1_zero_clk == r)
        via->pb7_underflow_now = 1;
    via->t1_latch = (unsigned int)via->regs[VIA_T1LL] | ((unsigned int)via->regs[VIA_T1LH] << 8);
}

static inline BYTE via_pb7_level(const ViaContext *via)
{
    return ((via->pb7_toggle ^ via->pb7_underflow_now) | via->pb7_oneshot_done) ? 0x80 : 0x00;
}

// Timer 1 interrupt at t1_irq_clk: free-running re-arms one period later.
static void via_t1_fire(ViaContext *via)
{
    if (via->regs[VIA_ACR] & 0x40) {
        via->t1_irq_clk += via->t1_latch + 2;
        alarm_set(via->t1_alarm, via->t1_irq_clk);
    } else {
        alarm_unset(via->t1_alarm);
        via->t1_irq_clk = 0;
    }
    via->ifr |= VIA_IM_T1;
    via_update_irq(via);
}

static void via_t2_fire(ViaContext *via)
{
    alarm_unset(via->t2_alarm);
    via->t2_irq_clk = 0;
    via->ifr |= VIA_IM_T2;
    via_update_irq(via);
}

static void via_t1_alarm(Clock, void *data)
{
    via_t1_fire(static_cast<ViaContext *>(data));
}

static void via_t2_alarm(Clock, void *data)
{
    via_t2_fire(static_cast<ViaContext *>(data));
}

// Flags and counters must be current even before the drive CPU's alarm
// dispatcher has run the interrupts that fell due within this instruction.
static inline void via_fire_due_timers(ViaContext *via)
{
    Clock now = *via->clk_ptr;
    if (via->t1_irq_clk != 0 && via->t1_irq_clk <= now)
        via_t1_fire(via);
    if (via->t2_irq_clk != 0 && via->t2_irq_clk <= now)
        via_t2_fire(via);
}

// Drive clock lowered by amount (already done to *clk_ptr).
static void via_clk_overflow(Clock amount, void *data)
{
    ViaContext *via = static_cast<ViaContext *>(data);
    Clock c = *via->clk_ptr;
    // Timer 1 is first brought to its next underflow, which is then never
    // in the past: the counter and PB7 read the same after the rebase.
    via_t1_catch_up(via, c + amount);
    via->t1_zero_clk -= amount;
    // Timer 2 is a plain 16-bit down-counter: only its phase matters.
    via->t2_zero_clk = c + ((via->t2_zero_clk - (amount + c)) & 0xffff);
    if (via->t1_irq_clk != 0)
        via->t1_irq_clk -= amount;
    if (via->t2_irq_clk != 0)
        via->t2_irq_clk -= amount;
    via->last_read_clk = via->last_read_clk > amount ? via->last_read_clk - amount : 0;
}

// ------------------------------------------------------------------------
// Set-up and reset

void via_setup_context(ViaContext *via, int number, const char *chip_format,
                       const char *module_format, int irq_source, const ViaWiring *wiring,
                       void *owner)
{
    via->number = number;
    snprintf(via->chip_name, sizeof(via->chip_name), chip_format, number);
    snprintf(via->module_name, sizeof(via->module_name), module_format, number);
    via->last_read_clk = 0;
    via->read_extra_cycles = 0;
    via->last_read_value = 0;
    via->log = LOG_HANDLE_NONE;
    via->irq_source = irq_source;
    via->ieee_talk = 1;
    via->wiring = wiring != nullptr ? wiring : &via_no_wiring;
    via->owner = owner;
}

void via_setup(ViaContext *via, Clock *clk, AlarmContext *alarm_context,
               InterruptStatus *int_status, int *rmw_flag, ClkGuard *guard)
{
    via->clk_ptr = clk;
    via->int_status = int_status;
    via->rmw_flag = rmw_flag;
    if (via->log == LOG_HANDLE_NONE)
        via->log = log_open(via->module_name);
    if (via->t1_alarm != nullptr)
        return;
    via->alarm_context = alarm_context;
    snprintf(via->t1_name, sizeof(via->t1_name), "%sT1", via->chip_name);
    snprintf(via->t2_name, sizeof(via->t2_name), "%sT2", via->chip_name);
    via->t1_alarm = alarm_new(alarm_context, via->t1_name, via_t1_alarm, via);
    via->t2_alarm = alarm_new(alarm_context, via->t2_name, via_t2_alarm, via);
    if (guard != nullptr)
        clk_guard_add_callback(guard, via_clk_overflow, via);
}

void via_reset(ViaContext *via)
{
    for (int i = 0; i < 4; i++)
        via->regs[i] = 0;
    for (int i = 4; i < 10; i++)
        via->regs[i] = 0xff;
    // The shift register keeps its byte.
    for (int i = 11; i < 16; i++)
        via->regs[i] = 0;

    via->t1_latch = 0;
    via->t2_latch = 0;
    via->last_read_clk = 0;
    via->ier = 0;
    via->ifr = 0;
    via->t1_irq_clk = 0;
    via->t2_irq_clk = 0;
    via->t1_zero_clk = via->t2_zero_clk = *via->clk_ptr;
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    via_update_irq(via);

    via->port_a_out = via->port_b_out = 0xff;
    via_set_ca2(via, 1);
    via_set_cb2(via, 1);

    if (via->wiring->reset)
        via->wiring->reset(via);
}

// ------------------------------------------------------------------------
// Stores

static void via_store_port_a(ViaContext *via, int reg)
{
    BYTE v = (BYTE)(via->regs[VIA_PRA] | ~via->regs[VIA_DDRA]);
    if (via->wiring->store_pa)
        via->wiring->store_pa(via, v, reg);
    via->port_a_out = v;
}

static void via_store_port_b(ViaContext *via)
{
    BYTE v = (BYTE)(via->regs[VIA_PRB] | ~via->regs[VIA_DDRB]);
    if (via->wiring->store_pb)
        via->wiring->store_pb(via, v);
    via->port_b_out = v;
}

static void via_store_acr(ViaContext *via, BYTE value, Clock r)
{
    via_t1_catch_up(via, r);
    BYTE old = via->regs[VIA_ACR];
    BYTE changed = (BYTE)(old ^ value);
    if ((changed & 0x80) && (value & 0x80))
        via->pb7_toggle = via->pb7_underflow_now ^ 1;
    if (changed & 0x40) {
        int p = via->pb7_toggle;
        via->pb7_toggle = p ^ via->pb7_underflow_at_acr;
        if ((value & 0x40) && (via->pb7_underflow_now || via->pb7_reload_now)) {
            if (via->t1_latch != 0) {
                via->pb7_oneshot_done = 1;
            } else {
                via->pb7_oneshot_done = 0;
                if ((old & 0x80) && via->pb7_underflow_now && !via->pb7_reload_now)
                    via->pb7_toggle = p ^ via->pb7_underflow_at_acr ^ 1;
            }
        }
    }
    via->pb7_underflow_at_acr = via->pb7_underflow_now;
    via->regs[VIA_ACR] = value;
}

void via_store(ViaContext *via, WORD addr, BYTE value)
{
    int reg = addr & 15;

    if (via->rmw_flag != nullptr && *via->rmw_flag > 0) {
        *via->rmw_flag = 0;
        (*via->clk_ptr)--;
        via_store(via, (WORD)reg, via->last_read_value);
        (*via->clk_ptr)++;
    }

    Clock r = *via->clk_ptr - 1;
    switch (reg) {
    case VIA_PRB:
        via_port_b_handshake(via, true);
        [[fallthrough]];
    case VIA_DDRB:
        via->regs[reg] = value;
        via_store_port_b(via);
        break;
    case VIA_PRA:
        via_port_a_handshake(via);
        [[fallthrough]];
    case VIA_PRA_NHS:
        via->regs[VIA_PRA_NHS] = via->regs[VIA_PRA] = value;
        via_store_port_a(via, reg);
        break;
    case VIA_DDRA:
        via->regs[VIA_DDRA] = value;
        via_store_port_a(via, reg);
        break;
    case VIA_T1CL:
    case VIA_T1LL:
        via->regs[VIA_T1LL] = value;
        via_t1_catch_up(via, r);
        break;
    case VIA_T1CH:
        via->regs[VIA_T1LH] = value;
        via_t1_catch_up(via, r);
        via->t1_zero_clk = via->t1_irq_clk = r + via->t1_latch + 2;
        alarm_set(via->t1_alarm, via->t1_irq_clk);
        via->pb7_toggle = 0;
        via->pb7_oneshot_done = 0;
        via->ifr &= ~VIA_IM_T1;
        via_update_irq(via);
        break;
    case VIA_T1LH:
        via->regs[VIA_T1LH] = value;
        via_t1_catch_up(via, r);
        via->ifr &= ~VIA_IM_T1;
        via_update_irq(via);
        break;
    case VIA_T2CL:
        via->regs[VIA_T2CL] = value;
        via->t2_latch = ((unsigned int)via->regs[VIA_T2CH] << 8) | value;
        break;
    case VIA_T2CH:
        via->regs[VIA_T2CH] = value;
        via->t2_latch = ((unsigned int)value << 8) | via->regs[VIA_T2CL];
        via->t2_zero_clk = r + via->t2_latch + 3;
        via->t2_irq_clk = r + via->t2_latch + 2;
        alarm_set(via->t2_alarm, via->t2_irq_clk);
        via->ifr &= ~VIA_IM_T2;
        via_update_irq(via);
        break;
    case VIA_SR:
        via->regs[VIA_SR] = value;
        break;
    case VIA_ACR:
        via_store_acr(via, value, r);
        break;
    case VIA_PCR:
        via_set_ca2(via, (value & 0x0e) != 0x0c);
        via_set_cb2(via, (value & 0xe0) != 0xc0);
        if (via->wiring->store_pcr)
            via->wiring->store_pcr(via, value);
        via->regs[VIA_PCR] = value;
        break;
    case VIA_IFR:
        via->ifr &= ~(unsigned int)value;
        via_update_irq(via);
        break;
    case VIA_IER:
        if (value & 0x80)
            via->ier |= value & 0x7fu;
        else
            via->ier &= ~(unsigned int)value;
        via_update_irq(via);
        break;
    }
}

// ------------------------------------------------------------------------
// Reads

static Clock via_take_read_clock(ViaContext *via)
{
    Clock now = *via->clk_ptr;
    if (now > via->last_read_clk) {
        via->last_read_clk = now;
        via->read_extra_cycles = 0;
        return now;
    }
    return via->last_read_clk + via->read_extra_cycles++ + 1;
}

// Port B pins as the CPU sees them: input where DDRB is 0, ORB where 1.
static inline BYTE via_port_b_mix(const ViaContext *via, BYTE input)
{
    BYTE ddrb = via->regs[VIA_DDRB];
    return (BYTE)((input & ~ddrb) | (via->regs[VIA_PRB] & ddrb));
}

// Timer 1 drives PB7 while ACR bit 7 is set.
static inline BYTE via_port_b_pb7(ViaContext *via, BYTE value, Clock rclk)
{
    if (!(via->regs[VIA_ACR] & 0x80))
        return value;
    via_t1_catch_up(via, rclk);
    return (BYTE)((value & 0x7f) | via_pb7_level(via));
}

static inline BYTE via_read_port_a(ViaContext *via, int reg)
{
    if (via->wiring->read_pa)
        return via->wiring->read_pa(via, reg);
    return (BYTE)(~via->regs[VIA_DDRA] | via->regs[VIA_PRA]);
}

static inline BYTE via_port_b_input(ViaContext *via)
{
    return via->wiring->read_pb ? via->wiring->read_pb(via) : 0xff;
}

// Reads without side effects, shared by the read and the peek.
static BYTE via_read_plain(const ViaContext *via, int reg, Clock now)
{
    switch (reg) {
    case VIA_T1CL:
        return (BYTE)via_t1_counter(via, now);
    case VIA_T1CH:
        return (BYTE)(via_t1_counter(via, now) >> 8);
    case VIA_T2CL:
        return (BYTE)via_t2_counter(via, now);
    case VIA_T2CH:
        return (BYTE)(via_t2_counter(via, now) >> 8);
    case VIA_IFR:
        return (BYTE)(via->ifr | ((via->ifr & via->ier) ? 0x80 : 0));
    case VIA_IER:
        return (BYTE)(via->ier | 0x80);
    default:
        return via->regs[reg];
    }
}

BYTE via_read(ViaContext *via, WORD addr)
{
    int reg = addr & 15;
    Clock rclk = via_take_read_clock(via);
    if (reg >= VIA_T1CL && reg <= VIA_IER)
        via_fire_due_timers(via);

    BYTE value;
    switch (reg) {
    case VIA_PRB: {
        via_port_b_handshake(via, false);
        BYTE input = via_port_b_input(via);
        BYTE mixed = via_port_b_mix(via, input);
        via->port_b_in = via->wiring->port_b_in_mixed ? mixed : input;
        value = via_port_b_pb7(via, mixed, rclk);
        break;
    }
    case VIA_PRA:
        via_port_a_handshake(via);
        [[fallthrough]];
    case VIA_PRA_NHS:
        value = via_read_port_a(via, reg);
        via->port_a_in = value;
        break;
    case VIA_T1CL:
        via->ifr &= ~VIA_IM_T1;
        via_update_irq(via);
        value = via_read_plain(via, reg, *via->clk_ptr);
        break;
    case VIA_T2CL:
        via->ifr &= ~VIA_IM_T2;
        via_update_irq(via);
        value = via_read_plain(via, reg, *via->clk_ptr);
        break;
    default:
        value = via_read_plain(via, reg, *via->clk_ptr);
        break;
    }
    via->last_read_value = value;
    return value;
}

BYTE via_peek(ViaContext *via, WORD addr)
{
    int reg = addr & 15;
    via_fire_due_timers(via);
    switch (reg) {
    case VIA_PRB:
        return via_port_b_pb7(via, via_port_b_mix(via, via_port_b_input(via)), *via->clk_ptr);
    case VIA_PRA:
    case VIA_PRA_NHS:
        if (via->wiring->peek_pa)
            return via->wiring->peek_pa(via);
        return via_read_port_a(via, VIA_PRA_NHS);
    default:
        return via_read_plain(via, reg, *via->clk_ptr);
    }
}

// ------------------------------------------------------------------------
// Control-line inputs

void via_signal(ViaContext *via, int line, int edge)
{
    BYTE pcr = via->regs[VIA_PCR];
    int rising = edge ? 1 : 0;
    switch (line) {
    case VIA_SIG_CA1:
        if (rising != (pcr & 0x01))
            return;
        if ((pcr & 0x0e) == 0x08 && !via->ca2_level)
            via_set_ca2(via, 1);
        via->ifr |= VIA_IM_CA1;
        break;
    case VIA_SIG_CA2:
        if (pcr & 0x08)
            return;
        if (rising == ((pcr >> 2) & 1))
            via->ifr |= VIA_IM_CA2;
        break;
    case VIA_SIG_CB1:
        if (rising != ((pcr >> 4) & 1))
            return;
        if ((pcr & 0xe0) == 0x80 && !via->cb2_level)
            via_set_cb2(via, 1);
        via->ifr |= VIA_IM_CB1;
        break;
    case VIA_SIG_CB2:
        if (pcr & 0x80)
            return;
        if (rising == ((pcr >> 6) & 1))
            via->ifr |= VIA_IM_CB2;
        break;
    default:
        return;
    }
    via_update_irq(via);
}

// ------------------------------------------------------------------------
// Snapshot module "VIA1D%d" / "VIA2D%d", 22 bytes:
//   ORA DDRA ORB DDRB, T1 latch (word), T1 counter (word), T2 latch low,
//   T2 counter (word), running timers (bit 7 T1, bit 6 T2), SR ACR PCR IFR
//   IER, PB7 level, 0, CA2/CB2 levels (bits 7/6), port A in, port B in.
// Counters are stored as read at the drive clock, so a restore at another
// clock keeps the counters and the pending interrupts relative to it.

int via_snapshot_write_module(ViaContext *via, Snapshot *s)
{
    via_fire_due_timers(via);
    SnapshotModule *m = snapshot_module_create(s, via->module_name, VIA_SNAP_MAJOR, VIA_SNAP_MINOR);
    if (m == nullptr)
        return -1;

    Clock now = *via->clk_ptr;
    snapshot_module_write_byte(m, via->regs[VIA_PRA]);
    snapshot_module_write_byte(m, via->regs[VIA_DDRA]);
    snapshot_module_write_byte(m, via->regs[VIA_PRB]);
    snapshot_module_write_byte(m, via->regs[VIA_DDRB]);
    snapshot_module_write_word(m, (WORD)via->t1_latch);
    snapshot_module_write_word(m, (WORD)via_t1_counter(via, now));
    snapshot_module_write_byte(m, via->regs[VIA_T2CL]);
    snapshot_module_write_word(m, (WORD)via_t2_counter(via, now));
    snapshot_module_write_byte(m, (BYTE)((via->t1_irq_clk ? 0x80 : 0) | (via->t2_irq_clk ? 0x40 : 0)));
    snapshot_module_write_byte(m, via->regs[VIA_SR]);
    snapshot_module_write_byte(m, via->regs[VIA_ACR]);
    snapshot_module_write_byte(m, via->regs[VIA_PCR]);
    snapshot_module_write_byte(m, (BYTE)via->ifr);
    snapshot_module_write_byte(m, (BYTE)via->ier);
    snapshot_module_write_byte(m, via_pb7_level(via));
    snapshot_module_write_byte(m, 0);
    snapshot_module_write_byte(m, (BYTE)((via->ca2_level ? 0x80 : 0) | (via->cb2_level ? 0x40 : 0)));
    snapshot_module_write_byte(m, via->port_a_in);
    snapshot_module_write_byte(m, via->port_b_in);
    snapshot_module_close(m);
    return 0;
}

int via_snapshot_read_module(ViaContext *via, Snapshot *s)
{
    BYTE major = 0, minor = 0;
    SnapshotModule *m = snapshot_module_open(s, via->module_name, &major, &minor);
    if (m == nullptr)
        return -1;
    if (major != VIA_SNAP_MAJOR) {
        log_error(via->log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                  VIA_SNAP_MAJOR, VIA_SNAP_MINOR);
        snapshot_module_close(m);
        return -1;
    }

    Clock c = *via->clk_ptr;
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    via->t1_irq_clk = via->t2_irq_clk = 0;

    // A module shorter than it should be reads as zeros past its end.
    BYTE b = 0;
    WORD w = 0;
    snapshot_module_read_byte(m, &b);
    via->regs[VIA_PRA] = via->regs[VIA_PRA_NHS] = b;
    b = 0;
    snapshot_module_read_byte(m, &b);
    via->regs[VIA_DDRA] = b;
    b = 0;
    snapshot_module_read_byte(m, &b);
    via->regs[VIA_PRB] = b;
    b = 0;
    snapshot_module_read_byte(m, &b);
    via->regs[VIA_DDRB] = b;
    via->port_a_out = (BYTE)(via->regs[VIA_PRA] | ~via->regs[VIA_DDRA]);
    via->port_b_out = (BYTE)(via->regs[VIA_PRB] | ~via->regs[VIA_DDRB]);

    snapshot_module_read_word(m, &w);
    via->t1_latch = w;
    via->regs[VIA_T1LL] = (BYTE)(w & 0xff);
    via->regs[VIA_T1LH] = (BYTE)(w >> 8);
    w = 0;
    snapshot_module_read_word(m, &w);
    via->t1_zero_clk = via->t1_irq_clk = w + c + 1;
    b = 0;
    snapshot_module_read_byte(m, &b);
    via->regs[VIA_T2CL] = b;
    w = 0;
    snapshot_module_read_word(m, &w);
    via->t2_zero_clk = w + c + 2;
    via->t2_irq_clk = w + c + 1;

    b = 0;
    snapshot_module_read_byte(m, &b);
    if (b & 0x80)
        alarm_set(via->t1_alarm, via->t1_irq_clk);
    else
        via->t1_irq_clk = 0;
    if (b & 0x40)
        alarm_set(via->t2_alarm, via->t2_irq_clk);
    else
        via->t2_irq_clk = 0;

    BYTE sr = 0, acr = 0, pcr = 0, ifr = 0, ier = 0;
    snapshot_module_read_byte(m, &sr);
    snapshot_module_read_byte(m, &acr);
    snapshot_module_read_byte(m, &pcr);
    snapshot_module_read_byte(m, &ifr);
    snapshot_module_read_byte(m, &ier);
    via->regs[VIA_SR] = sr;
    via->regs[VIA_ACR] = acr;
    via->regs[VIA_PCR] = pcr;
    via->ifr = ifr & 0x7fu;
    via->ier = ier & 0x7fu;
    interrupt_set_int(via->int_status, via->irq_source, (via->ifr & via->ier) ? IK_IRQ : 0, c);

    b = 0;
    snapshot_module_read_byte(m, &b);
    via->pb7_toggle = b != 0;
    via->pb7_underflow_now = 0;
    via->pb7_oneshot_done = 0;
    snapshot_module_read_byte(m, &b);  // always 0
    b = 0;
    snapshot_module_read_byte(m, &b);
    via->ca2_level = (b & 0x80) != 0;
    via->cb2_level = (b & 0x40) != 0;

    b = 0;
    snapshot_module_read_byte(m, &b);
    via->port_a_in = b;
    b = 0;
    snapshot_module_read_byte(m, &b);
    via->port_b_in = b;
    snapshot_module_close(m);

    if (via->wiring->restore)
        via->wiring->restore(via);
    return 0;
}
