// The 6526 CIA core: register file, ports, the two interval timers with
// their control pipeline, interrupt control, time-of-day clock, serial
// output and the snapshot module. One implementation for every instance;
// the per-chip state is the CiaContext passed first to every call.
//
// Access timing. A store takes effect at the write clock, one cycle before
// the domain's clock; a read at the clock itself, and further reads within
// the same clock count as the following cycles (read_clock/read_offset). A
// read-modify-write store first repeats the value just read one cycle
// earlier (the 6510's dummy write).
//
// Timers. Each timer's control pipeline is a 13-bit state word (CIA_T_* in
// cia.h) whose next value per cycle is CiaTimerTable[state]. After each step
// three rules apply, in this order:
//   R1 counter 0 and CNT3: underflow (set OUT and LOAD, count one);
//   R2 LOAD: counter = latch, clear CNT3;
//   R3 OUT with ONESHOT0 or ONESHOT: clear START and CNT2 (one-shot stop).
// Nothing runs per cycle: cia_timer_update crosses plain counting in one
// step, skips whole reload periods by division and steps the table only
// through the few pipeline cycles after a start, stop, load or underflow.
// A timer alarm is set only for an underflow that must be seen at its cycle
// (enabled interrupt not yet signalled, serial output, PB6/PB7, timer B
// cascade); all other underflows are counted when somebody next looks.
//
// Invariants:
//  - a timer's alarm_clock is its alarm's pending clock, or CIA_NO_ALARM and
//    the alarm unset; it is always later than the timer's clock;
//  - an alarm callback works at its own clock (the clock it was set for),
//    however late the dispatcher runs it;
//  - stored timer state has the rules applied for its clock, so a steady
//    counter is never 0;
//  - before a timer is brought up to an access, the overdue alarms of both
//    timers run in time order, so events reach the interrupt line in the
//    order they happened whichever register is touched.
#include "machine/cia.h"

#include <cstdio>
#include <cstring>

#include "core/snapshot.h"

WORD CiaTimerTable[CIA_TIMER_TABLE_SIZE];

enum {
    CIA_PRA = 0, CIA_PRB, CIA_DDRA, CIA_DDRB, CIA_TAL, CIA_TAH, CIA_TBL, CIA_TBH,
    CIA_TOD_TEN, CIA_TOD_SEC, CIA_TOD_MIN, CIA_TOD_HR, CIA_SDR, CIA_ICR, CIA_CRA, CIA_CRB
};

constexpr BYTE CIA_SNAP_MAJOR = 1;
constexpr BYTE CIA_SNAP_MINOR = 2;
// The TOD input until the machine says otherwise.
constexpr DWORD CIA_TOD_DEFAULT_CYCLES_PER_SEC = 1000000;
constexpr int CIA_TOD_DEFAULT_POWER_FREQ = 50;

// ------------------------------------------------------------------------
// Timer state table and state classes

void cia_build_timer_table()
{
    for (int s = 0; s < CIA_TIMER_TABLE_SIZE; s++) {
        int n = s & (CIA_T_START | CIA_T_CR_ONESHOT | CIA_T_PHI2);
        if ((s & CIA_T_START) && (s & CIA_T_PHI2))
            n |= CIA_T_CNT2;
        if ((s & CIA_T_CNT2) || ((s & CIA_T_START) && (s & CIA_T_STEP)))
            n |= CIA_T_CNT3;
        if (s & CIA_T_CNT3)
            n |= CIA_T_CNT;
        if (s & CIA_T_CR_FLOAD)
            n |= CIA_T_LOAD1;
        if (s & CIA_T_LOAD1)
            n |= CIA_T_LOAD;
        if (s & CIA_T_CR_ONESHOT)
            n |= CIA_T_ONESHOT0;
        if (s & CIA_T_ONESHOT0)
            n |= CIA_T_ONESHOT;
        CiaTimerTable[s] = (WORD)n;
    }
}

static inline WORD cia_table_next(WORD s)
{
    return CiaTimerTable[s & (CIA_TIMER_TABLE_SIZE - 1)];
}

static inline bool cia_oneshot_settled(WORD s)
{
    WORD o = s & (CIA_T_CR_ONESHOT | CIA_T_ONESHOT0 | CIA_T_ONESHOT);
    return o == 0 || o == (CIA_T_CR_ONESHOT | CIA_T_ONESHOT0 | CIA_T_ONESHOT);
}

// Counting every cycle with nothing else in flight. A zero counter is not
// steady (it would underflow in this very cycle), which keeps a corrupt
// restored state from producing an alarm at the present.
static inline bool cia_steady(WORD s, WORD c)
{
    return (s & 0x0af3) == 0x0863 && cia_oneshot_settled(s) && c != 0;
}

// Nothing will count without an outside event.
static inline bool cia_idle(WORD s)
{
    if (s & (CIA_T_CNT2 | CIA_T_CNT3 | CIA_T_CNT))
        return false;
    if ((s & CIA_T_START) && (s & (CIA_T_PHI2 | CIA_T_STEP)))
        return false;
    return cia_oneshot_settled(s);
}

static inline bool cia_resting(WORD s)
{
    return cia_idle(s) && !(s & (CIA_T_CR_FLOAD | CIA_T_LOAD1 | CIA_T_LOAD));
}

// Free-running Phi2 timer in its underflow cycle: latch 1 underflows every
// second cycle, latch 0 every cycle. Both repeat exactly, so long stretches
// are crossed without stepping.
constexpr WORD CIA_STATE_LATCH1_UNDERFLOW = 0x0e23;
constexpr WORD CIA_STATE_LATCH0_UNDERFLOW = 0x0623;

// Advances a timer to target; returns the number of underflows (only its
// parity and whether it is 0 matter to callers).
static Clock cia_timer_advance(CiaTimer *timer, Clock target)
{
    WORD s = timer->state;
    WORD c = timer->counter;
    Clock t = timer->clock;
    const WORD latch = timer->latch;
    Clock n = 0;

    while (t < target) {
        if (cia_steady(s, c)) {
            // At least one cycle passes; the table drops a one-cycle STEP.
            s &= (WORD)~CIA_T_STEP;
            Clock u = t + c;
            if (u > target) {
                c = (WORD)(c - (target - t));
                t = target;
            } else if (s & (CIA_T_CR_ONESHOT | CIA_T_ONESHOT0)) {
                t = u;
                c = 0;
            } else {
                t = u;
                c = 0;
                // With latch 0 the state after an underflow never gets back
                // to steady (CNT stays clear); the latch-0 case below crosses
                // those cycles instead, so the state word stays exact.
                Clock p = (Clock)latch + 1;
                if (latch != 0 && target - u >= p) {
                    Clock k = (target - u) / p;
                    n += k;
                    t = u + k * p;
                }
            }
        } else if (!cia_resting(s)) {
            if (s == CIA_STATE_LATCH1_UNDERFLOW && c == 1 && latch == 1) {
                Clock d = (target - t) & ~(Clock)1;
                if (d > 0) {
                    t += d;
                    n += d / 2;
                } else {
                    t++;
                    s = cia_table_next(s);
                }
            } else if (s == CIA_STATE_LATCH0_UNDERFLOW && c == 0 && latch == 0) {
                n += target - t;
                t = target;
            } else {
                if (c != 0 && (s & CIA_T_CNT3))
                    c--;
                t++;
                s = cia_table_next(s);
            }
        } else {
            // One table step drops the one-cycle bits (STEP); a resting state
            // is a fixed point of the table after that.
            s = cia_table_next(s);
            t = target;
        }

        if (c == 0 && (s & CIA_T_CNT3)) {
            s |= CIA_T_OUT | CIA_T_LOAD;
            n++;
        }
        if (s & CIA_T_LOAD) {
            c = latch;
            s &= (WORD)~CIA_T_CNT3;
        }
        if ((s & CIA_T_OUT) && (s & (CIA_T_ONESHOT0 | CIA_T_ONESHOT)))
            s &= (WORD)~(CIA_T_START | CIA_T_CNT2);
    }

    timer->state = s;
    timer->counter = c;
    timer->clock = t;
    return n;
}

static void cia_timer_count(CiaContext *cia, CiaTimer *timer, Clock n)
{
    if (n == 0)
        return;
    if (timer == &cia->ta) {
        cia->icr_data |= CIA_IM_TA;
        cia->toggle_a ^= (int)(n & 1);
    } else {
        cia->icr_data |= CIA_IM_TB;
        cia->toggle_b ^= (int)(n & 1);
    }
}

void cia_timer_update(CiaContext *cia, CiaTimer *timer, Clock target)
{
    cia_timer_count(cia, timer, cia_timer_advance(timer, target));
}

void cia_timer_schedule(CiaContext *, CiaTimer *timer)
{
    WORD s = timer->state;
    WORD c = timer->counter;
    Clock t = timer->clock;
    Clock result;

    for (;;) {
        if (cia_steady(s, c)) {
            result = t + c;
            break;
        }
        if (cia_idle(s)) {
            result = CIA_NO_ALARM;
            break;
        }
        if (c != 0 && (s & CIA_T_CNT3))
            c--;
        t++;
        s = cia_table_next(s);
        if (c == 0 && (s & CIA_T_CNT3)) {
            result = t;
            break;
        }
        if (s & CIA_T_LOAD) {
            c = timer->latch;
            s &= (WORD)~CIA_T_CNT3;
        }
    }

    timer->alarm_clock = result;
    if (result == CIA_NO_ALARM)
        alarm_unset(timer->alarm);
    else
        alarm_set(timer->alarm, result);
}

// ------------------------------------------------------------------------
// Interrupt signalling

static inline void cia_line_raise(CiaContext *cia, Clock clk)
{
    if (cia->binding->line_raise)
        cia->binding->line_raise(cia, clk);
}

static inline void cia_line_release(CiaContext *cia, Clock clk)
{
    if (cia->binding->line_release)
        cia->binding->line_release(cia, clk);
}

// Was the ICR read in the cycle before t?
static inline bool cia_icr_read_before(const CiaContext *cia, Clock t)
{
    return cia->icr_read_clock == t - 1 || cia->icr_prev_read_clock == t - 1;
}

void cia_set_int(CiaContext *cia, Clock t)
{
    // The 6526 of CIA1's kind loses a timer interrupt that coincides with
    // the cycle after an ICR read: the flag stays, IR and the line do not.
    if (cia->binding->drop_int_after_icr_read && cia_icr_read_before(cia, t))
        return;
    if (cia->icr_data & cia->regs[CIA_ICR] & 0x7f) {
        cia_line_raise(cia, t + 1);
        if (cia->icr_read_clock != t)
            cia->icr_data |= CIA_IM_IR;
    }
}

// ------------------------------------------------------------------------
// Timer alarms and catch-up

static void cia_sdr_output_step(CiaContext *cia)
{
    if (cia->sdr_count != 0) {
        if (--cia->sdr_count != 0)
            return;
        cia->icr_data |= CIA_IM_SDR;
    }
    if (cia->sdr_pending) {
        cia->sdr_shift = cia->regs[CIA_SDR];
        cia->sdr_pending = 0;
        cia->sdr_count = 8;
    }
}

static void cia_timer_a_alarm_at(CiaContext *cia, Clock t);
static void cia_timer_b_alarm_at(CiaContext *cia, Clock t);

// Runs the overdue alarms of both timers in time order (timer A first on a
// tie, as the cascade within one cycle), each at its own clock. Whatever
// register is accessed, events then reach the interrupt line in the order
// they happened, even when the dispatcher has not run them yet.
static void cia_run_due_alarms(CiaContext *cia, Clock clk)
{
    for (;;) {
        Clock a = cia->ta.alarm_clock;
        Clock b = cia->tb.alarm_clock;
        if (a <= clk && a <= b)
            cia_timer_a_alarm_at(cia, a);
        else if (b <= clk)
            cia_timer_b_alarm_at(cia, b);
        else
            break;
    }
}

void cia_catch_up_ta(CiaContext *cia, Clock clk)
{
    cia_run_due_alarms(cia, clk);
    cia_timer_update(cia, &cia->ta, clk);
}

void cia_catch_up_tb(CiaContext *cia, Clock clk)
{
    cia_run_due_alarms(cia, clk);
    if ((cia->regs[CIA_CRB] & 0x41) == 0x41)
        cia_timer_update(cia, &cia->ta, clk);
    cia_timer_update(cia, &cia->tb, clk);
}

static void cia_catch_up_both(CiaContext *cia, Clock clk)
{
    cia_run_due_alarms(cia, clk);
    cia_timer_update(cia, &cia->ta, clk);
    cia_timer_update(cia, &cia->tb, clk);
}

static void cia_timer_b_step(CiaContext *cia)
{
    cia->tb.state |= CIA_T_STEP;
    cia_timer_schedule(cia, &cia->tb);
}

static void cia_timer_a_alarm_at(CiaContext *cia, Clock t)
{
    cia_timer_update(cia, &cia->ta, t);
    alarm_unset(cia->alarm_ta);
    cia->ta.alarm_clock = CIA_NO_ALARM;

    BYTE cra = cia->regs[CIA_CRA];
    if ((cra & 0x29) == 0x01
        && (((cia->regs[CIA_ICR] & CIA_IM_TA) && !(cia->icr_data & CIA_IM_IR)) || (cra & 0x40)
            || (cra & 0x02) || (cia->regs[CIA_CRB] & 0x40)))
        cia_timer_schedule(cia, &cia->ta);

    if (cra & 0x40)
        cia_sdr_output_step(cia);

    if ((cia->regs[CIA_CRB] & 0x41) == 0x41) {
        cia_catch_up_tb(cia, t);
        cia_timer_b_step(cia);
    }

    cia_set_int(cia, t);
}

static void cia_timer_b_alarm_at(CiaContext *cia, Clock t)
{
    Clock n = cia_timer_advance(&cia->tb, t);
    // An ICR read in the cycle before a timer B underflow swallows it: no
    // flag and no toggle.
    if (!cia_icr_read_before(cia, t))
        cia_timer_count(cia, &cia->tb, n);
    alarm_unset(cia->alarm_tb);
    cia->tb.alarm_clock = CIA_NO_ALARM;

    if ((cia->regs[CIA_CRB] & 0x69) == 0x01 && (cia->regs[CIA_ICR] & CIA_IM_TB))
        cia_timer_schedule(cia, &cia->tb);

    cia_set_int(cia, t);
}

static void cia_timer_a_alarm(Clock offset, void *data)
{
    CiaContext *cia = static_cast<CiaContext *>(data);
    cia_timer_a_alarm_at(cia, *cia->clk_ptr - offset);
}

static void cia_timer_b_alarm(Clock offset, void *data)
{
    CiaContext *cia = static_cast<CiaContext *>(data);
    cia_timer_b_alarm_at(cia, *cia->clk_ptr - offset);
}

// ------------------------------------------------------------------------
// Timer registers and port B timer outputs

static BYTE cia_apply_pb_outputs(CiaContext *cia, BYTE value, Clock a)
{
    BYTE cra = cia->regs[CIA_CRA];
    BYTE crb = cia->regs[CIA_CRB];
    if (cra & 0x02) {
        cia_catch_up_ta(cia, a);
        int bit = (cra & 0x04) ? cia->toggle_a : ((cia->ta.state & CIA_T_OUT) != 0);
        value = (BYTE)((value & ~0x40) | (bit ? 0x40 : 0));
    }
    if (crb & 0x02) {
        cia_catch_up_tb(cia, a);
        int bit = (crb & 0x04) ? cia->toggle_b : ((cia->tb.state & CIA_T_OUT) != 0);
        value = (BYTE)((value & ~0x80) | (bit ? 0x80 : 0));
    }
    return value;
}

static void cia_store_latch(CiaContext *cia, CiaTimer *timer, int high, BYTE value)
{
    if (high) {
        timer->latch = (WORD)((timer->latch & 0x00ff) | (value << 8));
        // A stopped or loading timer takes the new latch at once.
        if (!(timer->state & CIA_T_START) || (timer->state & CIA_T_LOAD))
            timer->counter = timer->latch;
    } else {
        timer->latch = (WORD)((timer->latch & 0xff00) | value);
        if (timer->state & CIA_T_LOAD)
            timer->counter = (WORD)((timer->counter & 0xff00) | value);
    }
    cia_timer_schedule(cia, timer);
}

static WORD cia_control_state(WORD state, BYTE value, bool phi2)
{
    state &= (WORD)~(CIA_T_START | CIA_T_CR_ONESHOT | CIA_T_CR_FLOAD | CIA_T_PHI2);
    if (value & 0x01)
        state |= CIA_T_START;
    if (value & 0x08)
        state |= CIA_T_CR_ONESHOT;
    if (value & 0x10)
        state |= CIA_T_CR_FLOAD;
    if (phi2)
        state |= CIA_T_PHI2;
    return state;
}

static void cia_store_cra(CiaContext *cia, BYTE value, Clock a)
{
    cia_catch_up_ta(cia, a);
    // Starting a stopped timer (also one whose one-shot has run out) sets
    // the PB6 toggle; done after the catch-up so that underflows before the
    // store cannot flip it back.
    if ((value & 0x01) && !(cia->ta.state & CIA_T_START))
        cia->toggle_a = 1;
    cia->ta.state = cia_control_state(cia->ta.state, value, !(value & 0x20));
    cia_timer_schedule(cia, &cia->ta);
    cia->regs[CIA_CRA] = value & (BYTE)~0x10;
}

static void cia_store_crb(CiaContext *cia, BYTE value, Clock a)
{
    cia_catch_up_ta(cia, a);
    cia_catch_up_tb(cia, a);
    if ((value & 0x01) && !(cia->tb.state & CIA_T_START))
        cia->toggle_b = 1;
    if (value & 0x40) {
        // Timer A's alarm must now come at each of its underflows.
        cia_timer_schedule(cia, &cia->ta);
        cia->tb.state = cia_control_state(cia->tb.state, value, false);
    } else {
        cia->tb.state = cia_control_state(cia->tb.state, value, !(value & 0x20));
    }
    cia_timer_schedule(cia, &cia->tb);
    cia->regs[CIA_CRB] = value & (BYTE)~0x10;
}

// ------------------------------------------------------------------------
// Time-of-day clock

static void cia_tod_check_alarm(CiaContext *cia)
{
    if (memcmp(&cia->regs[CIA_TOD_TEN], cia->tod_alarm, 4) != 0)
        return;
    cia->icr_data |= CIA_IM_TOD;
    if (cia->regs[CIA_ICR] & CIA_IM_TOD) {
        cia->icr_data |= CIA_IM_IR;
        cia_line_raise(cia, *cia->clk_ptr);
    }
}

static inline int cia_bcd_value(BYTE b)
{
    return (b >> 4) * 10 + (b & 0x0f);
}

static inline BYTE cia_to_bcd(int v)
{
    return (BYTE)(((v / 10) << 4) | (v % 10));
}

static void cia_tod_advance(CiaContext *cia)
{
    BYTE *r = &cia->regs[CIA_TOD_TEN];

    int v = cia_bcd_value(r[0]) + 1;
    r[0] = (BYTE)(v % 10);
    if (v <= 9)
        return;
    v = cia_bcd_value(r[1]) + 1;
    r[1] = cia_to_bcd(v % 60);
    if (v <= 59)
        return;
    v = cia_bcd_value(r[2]) + 1;
    r[2] = cia_to_bcd(v % 60);
    if (v <= 59)
        return;

    int h = r[3] & 0x1f;
    int pm = r[3] & 0x80;
    if (h == 0x11)
        pm ^= 0x80;
    if (h == 0x12) {
        h = 0x01;
    } else {
        h++;
        if (h == 0x0a)
            h = 0x10;
    }
    r[3] = (BYTE)(pm | (h & 0x1f));
}

// Cycles to the next mains tick: the whole part of cycles per second over
// the mains frequency, one more whenever the remainders add up to a cycle,
// so the ticks keep the mains' exact rate on the machine's clock.
static Clock cia_tod_period(CiaContext *cia)
{
    const DWORD hz = (DWORD)cia->tod_power_freq;
    Clock period = cia->tod_cycles_per_sec / hz;
    cia->tod_tick_fraction += cia->tod_cycles_per_sec % hz;
    if (cia->tod_tick_fraction >= hz) {
        cia->tod_tick_fraction -= hz;
        period++;
    }
    return period;
}

// The longest period, for turning "cycles to the next tenth" into ticks.
static Clock cia_tod_max_period(const CiaContext *cia)
{
    const DWORD hz = (DWORD)cia->tod_power_freq;
    return (cia->tod_cycles_per_sec + hz - 1) / hz;
}

static int cia_tod_ticks_per_tenth(const CiaContext *cia)
{
    return (cia->regs[CIA_CRA] & 0x80) ? 5 : 6;
}

// One mains tick. The next is counted from this one's own clock, so a late
// callback does not delay the ones after it. While stopped the divider is
// held at 0: the first tenth after the restart takes a full tenth.
static void cia_tod_alarm(Clock, void *data)
{
    CiaContext *cia = static_cast<CiaContext *>(data);
    cia->tod_tick_clock += cia_tod_period(cia);
    alarm_set(cia->alarm_tod, cia->tod_tick_clock);
    if (cia->tod_stopped) {
        cia->tod_mains_count = 0;
        return;
    }
    // Reached or passed: CRA bit 7 may have lowered the count needed while
    // the divider stood at 5.
    if (++cia->tod_mains_count < cia_tod_ticks_per_tenth(cia))
        return;
    cia->tod_mains_count = 0;
    cia_tod_advance(cia);
    cia_tod_check_alarm(cia);
}

// The snapshot keeps the cycles to the next tenth: the next tick plus the
// ticks still to count, each taken at the longest period so that reading
// it back finds the same tick and count.
static DWORD cia_tod_cycles_to_tenth(const CiaContext *cia, Clock now)
{
    int left = cia_tod_ticks_per_tenth(cia) - 1 - cia->tod_mains_count;
    if (left < 0)
        left = 0;
    return (DWORD)(cia->tod_tick_clock - now + (Clock)left * cia_tod_max_period(cia));
}

static void cia_tod_restore_cycles_to_tenth(CiaContext *cia, Clock now, DWORD cycles)
{
    const Clock max_period = cia_tod_max_period(cia);
    Clock left = cycles > 0 ? (cycles - 1) / max_period : 0;
    const Clock most = (Clock)cia_tod_ticks_per_tenth(cia) - 1;
    if (left > most)
        left = most;
    cia->tod_mains_count = (int)(most - left);
    cia->tod_tick_fraction = 0;
    cia->tod_tick_clock = now + cycles - left * max_period;
    alarm_set(cia->alarm_tod, cia->tod_tick_clock);
}

void cia_set_tod_clock(CiaContext *cia, DWORD cycles_per_sec, int power_freq)
{
    if (cycles_per_sec == 0 || power_freq <= 0)
        return;
    cia->tod_cycles_per_sec = cycles_per_sec;
    cia->tod_power_freq = power_freq;
    cia->tod_tick_fraction = 0;
}

static void cia_tod_store(CiaContext *cia, int reg, BYTE value)
{
    if (reg == 3) {
        value &= 0x9f;
        // The chip flips AM/PM when 12 is written to the clock.
        if ((value & 0x1f) == 0x12 && !(cia->regs[CIA_CRB] & 0x80))
            value ^= 0x80;
    }
    if (cia->regs[CIA_CRB] & 0x80) {
        cia->tod_alarm[reg] = value;
    } else {
        if (reg == 0)
            cia->tod_stopped = 0;
        if (reg == 3) {
            cia->tod_stopped = 1;
            cia->tod_mains_count = 0;
        }
        cia->regs[CIA_TOD_TEN + reg] = value;
    }
    if (!cia->tod_stopped)
        cia_tod_check_alarm(cia);
}

static BYTE cia_tod_read(CiaContext *cia, int reg)
{
    if (!cia->tod_latched)
        memcpy(cia->tod_latch, &cia->regs[CIA_TOD_TEN], 4);
    if (reg == 0)
        cia->tod_latched = 0;
    if (reg == 3)
        cia->tod_latched = 1;
    return cia->tod_latch[reg];
}

// ------------------------------------------------------------------------
// Ports

static void cia_update_pa(CiaContext *cia)
{
    BYTE value = (BYTE)(~cia->regs[CIA_DDRA] | cia->regs[CIA_PRA]);
    if (value != cia->old_pa) {
        cia->old_pa = value;
        if (cia->binding->store_pa)
            cia->binding->store_pa(cia, value);
    }
}

static void cia_update_pb(CiaContext *cia, Clock a)
{
    BYTE value = (BYTE)(~cia->regs[CIA_DDRB] | cia->regs[CIA_PRB]);
    value = cia_apply_pb_outputs(cia, value, a);
    if (value != cia->old_pb) {
        BYTE old = cia->old_pb;
        cia->old_pb = value;
        if (cia->binding->store_pb)
            cia->binding->store_pb(cia, old, value);
    }
}

// ------------------------------------------------------------------------
// Register access

static void cia_store_at(CiaContext *cia, int reg, BYTE value, Clock w)
{
    switch (reg) {
    case CIA_PRA:
    case CIA_DDRA:
        cia->regs[reg] = value;
        cia_update_pa(cia);
        break;
    case CIA_PRB:
        cia->regs[reg] = value;
        cia_update_pb(cia, w);
        if (cia->binding->prb_written)
            cia->binding->prb_written(cia);
        break;
    case CIA_DDRB:
        cia->regs[reg] = value;
        cia_update_pb(cia, w);
        break;
    case CIA_TAL:
    case CIA_TAH:
        cia_catch_up_ta(cia, w);
        cia_store_latch(cia, &cia->ta, reg == CIA_TAH, value);
        break;
    case CIA_TBL:
    case CIA_TBH:
        cia_catch_up_tb(cia, w);
        cia_store_latch(cia, &cia->tb, reg == CIA_TBH, value);
        break;
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        cia_tod_store(cia, reg - CIA_TOD_TEN, value);
        break;
    case CIA_SDR:
        // Underflows before the write cycle still shift the old byte.
        if (cia->regs[CIA_CRA] & 0x40)
            cia_catch_up_ta(cia, w);
        cia->regs[CIA_SDR] = value;
        if (cia->regs[CIA_CRA] & 0x40) {
            cia->sdr_pending = 1;
            cia_timer_schedule(cia, &cia->ta);
        }
        break;
    case CIA_ICR:
        cia_catch_up_both(cia, w);
        if (value & 0x80)
            cia->regs[CIA_ICR] |= value & 0x7f;
        else
            cia->regs[CIA_ICR] &= (BYTE)~(value & 0x7f);
        // Clearing mask bits never releases the line; only the read does.
        if (cia->icr_data & cia->regs[CIA_ICR] & 0x7f)
            cia_set_int(cia, w + 1);
        if (cia->regs[CIA_ICR] & CIA_IM_TA)
            cia_timer_schedule(cia, &cia->ta);
        if (cia->regs[CIA_ICR] & CIA_IM_TB)
            cia_timer_schedule(cia, &cia->tb);
        break;
    case CIA_CRA:
        cia_store_cra(cia, value, w);
        break;
    case CIA_CRB:
        cia_store_crb(cia, value, w);
        break;
    }
}

void cia_store(CiaContext *cia, WORD addr, BYTE value)
{
    int reg = addr & 15;

    // Only a store made by a read-modify-write instruction (flag 1) repeats
    // the value read; -1 after a snapshot read is not such a store.
    if (cia->rmw_flag != nullptr && *cia->rmw_flag > 0) {
        *cia->rmw_flag = 0;
        (*cia->clk_ptr)--;
        cia_store(cia, addr, cia->last_read);
        (*cia->clk_ptr)++;
    }

    if (cia->binding->before_store)
        cia->binding->before_store(cia);
    cia_store_at(cia, reg, value, *cia->clk_ptr - 1);
}

static Clock cia_take_read_clock(CiaContext *cia)
{
    Clock now = *cia->clk_ptr;
    if (now > cia->read_clock) {
        cia->read_clock = now;
        cia->read_offset = 0;
        return now;
    }
    Clock r = cia->read_clock + (Clock)cia->read_offset + 1;
    cia->read_offset++;
    return r;
}

static BYTE cia_icr_peek_at(CiaContext *cia, Clock a)
{
    cia_catch_up_both(cia, a);
    cia_timer_schedule(cia, &cia->ta);
    cia_timer_schedule(cia, &cia->tb);
    return (BYTE)cia->icr_data;
}

BYTE cia_read(CiaContext *cia, WORD addr)
{
    int reg = addr & 15;
    BYTE value = 0xff;

    if (cia->binding->before_read)
        cia->binding->before_read(cia);
    Clock r = cia_take_read_clock(cia);

    switch (reg) {
    case CIA_PRA:
        value = cia->binding->read_pa ? cia->binding->read_pa(cia) : 0xff;
        break;
    case CIA_PRB:
        value = cia->binding->read_pb ? cia->binding->read_pb(cia) : 0xff;
        value = cia_apply_pb_outputs(cia, value, r);
        break;
    case CIA_DDRA:
    case CIA_DDRB:
    case CIA_SDR:
        value = cia->regs[reg];
        break;
    case CIA_TAL:
    case CIA_TAH:
        cia_catch_up_ta(cia, r);
        value = (BYTE)(reg == CIA_TAL ? cia->ta.counter : cia->ta.counter >> 8);
        break;
    case CIA_TBL:
    case CIA_TBH:
        cia_catch_up_tb(cia, r);
        value = (BYTE)(reg == CIA_TBL ? cia->tb.counter : cia->tb.counter >> 8);
        break;
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        value = cia_tod_read(cia, reg - CIA_TOD_TEN);
        break;
    case CIA_ICR:
        cia->icr_prev_read_clock = cia->icr_read_clock;
        cia->icr_read_clock = r;
        cia_catch_up_both(cia, r);
        if (cia->binding->before_icr_read)
            cia->binding->before_icr_read(cia);
        cia_timer_schedule(cia, &cia->ta);
        cia_timer_schedule(cia, &cia->tb);
        value = (BYTE)cia->icr_data;
        cia->icr_data = 0;
        cia_line_release(cia, r + 1);
        break;
    case CIA_CRA:
        cia_catch_up_ta(cia, r);
        value = (BYTE)((cia->regs[CIA_CRA] & 0xfe) | (cia->ta.state & CIA_T_START));
        break;
    case CIA_CRB:
        cia_catch_up_tb(cia, r);
        value = (BYTE)((cia->regs[CIA_CRB] & 0xfe) | (cia->tb.state & CIA_T_START));
        break;
    }

    cia->last_read = value;
    return value;
}

BYTE cia_peek(CiaContext *cia, WORD addr)
{
    int reg = addr & 15;
    Clock now = *cia->clk_ptr;

    switch (reg) {
    case CIA_PRB: {
        BYTE value = cia->binding->peek_pb ? cia->binding->peek_pb(cia) : 0xff;
        return cia_apply_pb_outputs(cia, value, now);
    }
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        if (!cia->tod_latched)
            memcpy(cia->tod_latch, &cia->regs[CIA_TOD_TEN], 4);
        return cia->regs[reg];
    case CIA_ICR:
        return cia_icr_peek_at(cia, now);
    default:
        return cia_read(cia, addr);
    }
}

// ------------------------------------------------------------------------
// FLAG and serial input

void cia_set_flag(CiaContext *cia)
{
    cia->icr_data |= CIA_IM_FLAG;
    if (cia->regs[CIA_ICR] & CIA_IM_FLAG)
        cia_line_raise(cia, *cia->clk_ptr);
}

void cia_set_sdr(CiaContext *cia, BYTE data)
{
    cia->regs[CIA_SDR] = data;
    cia->icr_data |= CIA_IM_SDR;
    if (cia->regs[CIA_ICR] & CIA_IM_SDR)
        cia_line_raise(cia, *cia->clk_ptr);
}

// ------------------------------------------------------------------------
// Set-up, reset, rebase

void cia_setup(CiaContext *cia, const CiaBinding *binding, Clock *clk, AlarmContext *alarm_context,
               int *rmw_flag)
{
    cia->binding = binding;
    cia->clk_ptr = clk;
    cia->alarm_context = alarm_context;
    cia->rmw_flag = rmw_flag;
    snprintf(cia->name_ta, sizeof(cia->name_ta), "%s_TA", binding->name);
    snprintf(cia->name_tb, sizeof(cia->name_tb), "%s_TB", binding->name);
    snprintf(cia->name_tod, sizeof(cia->name_tod), "%s_TOD", binding->name);
    cia->tod_cycles_per_sec = CIA_TOD_DEFAULT_CYCLES_PER_SEC;
    cia->tod_power_freq = CIA_TOD_DEFAULT_POWER_FREQ;
}

static void cia_timer_init(CiaTimer *timer, const char *name, Alarm *alarm, Clock clk)
{
    timer->name = name;
    timer->alarm = alarm;
    timer->clock = clk;
    timer->alarm_clock = CIA_NO_ALARM;
    timer->counter = 0xffff;
    timer->latch = 0xffff;
}

void cia_init(CiaContext *cia, ClkGuard *guard)
{
    // A second machine set-up (tests build it more than once) keeps the log,
    // the alarms and the one rebase callback of the first.
    if (cia->alarm_ta == nullptr) {
        cia->log = log_open(cia->binding->name);
        cia->alarm_ta = alarm_new(cia->alarm_context, cia->name_ta, cia_timer_a_alarm, cia);
        cia->alarm_tb = alarm_new(cia->alarm_context, cia->name_tb, cia_timer_b_alarm, cia);
        cia->alarm_tod = alarm_new(cia->alarm_context, cia->name_tod, cia_tod_alarm, cia);
        if (guard != nullptr)
            clk_guard_add_callback(guard, cia_clk_overflow_callback, cia);
    }
    cia_timer_init(&cia->ta, cia->name_ta, cia->alarm_ta, *cia->clk_ptr);
    cia_timer_init(&cia->tb, cia->name_tb, cia->alarm_tb, *cia->clk_ptr);
}

static void cia_timer_reset(CiaTimer *timer, Clock clk)
{
    timer->clock = clk;
    timer->counter = 0xffff;
    timer->latch = 0xffff;
    timer->state = 0;
    timer->alarm_clock = CIA_NO_ALARM;
    alarm_unset(timer->alarm);
}

void cia_reset(CiaContext *cia)
{
    Clock now = *cia->clk_ptr;

    memset(cia->regs, 0, sizeof(cia->regs));

    cia_timer_reset(&cia->ta, now);
    cia->icr_read_clock = 0;
    cia->icr_prev_read_clock = 0;
    cia->sdr_count = 0;
    cia->read_clock = 0;
    cia->read_offset = 0;
    cia_timer_reset(&cia->tb, now);

    cia->sdr_pending = 0;
    memset(cia->tod_alarm, 0, sizeof(cia->tod_alarm));
    memset(cia->tod_latch, 0, sizeof(cia->tod_latch));
    cia->tod_latched = 0;
    cia->tod_stopped = 1;
    cia->regs[CIA_TOD_HR] = 1;

    cia->tod_mains_count = 0;
    cia->tod_tick_fraction = 0;
    cia->tod_tick_clock = now + cia_tod_period(cia);
    alarm_set(cia->alarm_tod, cia->tod_tick_clock);

    cia->icr_data = 0;
    cia_line_release(cia, now);

    cia->old_pa = 0xff;
    cia->old_pb = 0xff;

    if (cia->binding->reset)
        cia->binding->reset(cia);
}

static inline Clock cia_rebase_clock(Clock clk, Clock amount)
{
    return clk > amount ? clk - amount : 0;
}

void cia_clk_overflow_callback(Clock amount, void *data)
{
    CiaContext *cia = static_cast<CiaContext *>(data);

    cia_catch_up_both(cia, *cia->clk_ptr + amount);

    cia->ta.clock -= amount;
    cia->tb.clock -= amount;
    if (cia->ta.alarm_clock != CIA_NO_ALARM)
        cia->ta.alarm_clock -= amount;
    if (cia->tb.alarm_clock != CIA_NO_ALARM)
        cia->tb.alarm_clock -= amount;

    cia->icr_read_clock = cia_rebase_clock(cia->icr_read_clock, amount);
    cia->icr_prev_read_clock = cia_rebase_clock(cia->icr_prev_read_clock, amount);
    cia->read_clock = cia_rebase_clock(cia->read_clock, amount);
    if (cia->tod_tick_clock != 0)
        cia->tod_tick_clock -= amount;
}

// ------------------------------------------------------------------------
// Diagnostics

void cia_timer_print(const CiaTimer *timer)
{
    static const char *const bit_names[] = {
        "start ", "cnt2 ", "step ", "cr_oneshot ", "cr_fload ", "Phi2 ", "cnt3 ",
        "load1 ", "oneshot0 ", "load ", "out ", "cnt ", "oneshot ",
    };
    // Printed in this order, whatever the bit positions.
    static const WORD order[] = {
        CIA_T_START, CIA_T_CR_ONESHOT, CIA_T_CR_FLOAD, CIA_T_PHI2, CIA_T_STEP,
        CIA_T_CNT2, CIA_T_CNT3, CIA_T_CNT, CIA_T_LOAD1, CIA_T_LOAD,
        CIA_T_ONESHOT0, CIA_T_ONESHOT, CIA_T_OUT,
    };
    const char *names[13];
    for (int i = 0; i < 13; i++) {
        int bit = 0;
        while ((1 << bit) != order[i])
            bit++;
        names[i] = (timer->state & order[i]) ? bit_names[bit] : "";
    }
    printf("%s print: clk=%ld, cnt=%04x (%d), latch=%04x (%d)\n", timer->name,
           (long)timer->clock, timer->counter, timer->counter, timer->latch, timer->latch);
    printf("          state=%04x = %s%s%s%s%s%s%s%s%s%s%s%s%s\n", timer->state, names[0],
           names[1], names[2], names[3], names[4], names[5], names[6], names[7], names[8],
           names[9], names[10], names[11], names[12]);
    printf("          alarm at %ld\n", (long)timer->alarm_clock);
}

// ------------------------------------------------------------------------
// Snapshot module (43 bytes, version 1.2). Fields in file order; write and
// read below list them in the same order.

int cia_snapshot_write_module(CiaContext *cia, Snapshot *s)
{
    Clock now = *cia->clk_ptr;

    cia_catch_up_both(cia, now);

    SnapshotModule *m = snapshot_module_create(s, cia->binding->name, CIA_SNAP_MAJOR, CIA_SNAP_MINOR);
    if (m == nullptr)
        return -1;

    snapshot_module_write_byte(m, cia->regs[CIA_PRA]);
    snapshot_module_write_byte(m, cia->regs[CIA_PRB]);
    snapshot_module_write_byte(m, cia->regs[CIA_DDRA]);
    snapshot_module_write_byte(m, cia->regs[CIA_DDRB]);
    snapshot_module_write_word(m, cia->ta.counter);
    snapshot_module_write_word(m, cia->tb.counter);
    for (int r = CIA_TOD_TEN; r <= CIA_CRB; r++)
        snapshot_module_write_byte(m, cia->regs[r]);
    snapshot_module_write_word(m, cia->ta.latch);
    snapshot_module_write_word(m, cia->tb.latch);
    snapshot_module_write_byte(m, cia_icr_peek_at(cia, now));
    snapshot_module_write_byte(m, (BYTE)(((cia->ta.state & CIA_T_OUT) ? 0x04 : 0)
                                         | ((cia->tb.state & CIA_T_OUT) ? 0x08 : 0)
                                         | (cia->toggle_a ? 0x40 : 0) | (cia->toggle_b ? 0x80 : 0)));
    snapshot_module_write_byte(m, (BYTE)(cia->sdr_count * 2));
    snapshot_module_write_byte_array(m, cia->tod_alarm, 4);
    BYTE age = 0;
    if (cia->icr_read_clock != 0 && now - cia->icr_read_clock <= 120)
        age = (BYTE)(128 + (now - cia->icr_read_clock));
    snapshot_module_write_byte(m, age);
    snapshot_module_write_byte(m, (BYTE)((cia->tod_latched ? 1 : 0) | (cia->tod_stopped ? 2 : 0)));
    snapshot_module_write_byte_array(m, cia->tod_latch, 4);
    snapshot_module_write_dword(m, cia_tod_cycles_to_tenth(cia, now));
    snapshot_module_write_word(m, cia->ta.state);
    snapshot_module_write_word(m, cia->tb.state);
    snapshot_module_write_byte(m, cia->sdr_shift);
    snapshot_module_write_byte(m, (BYTE)cia->sdr_pending);

    snapshot_module_close(m);
    return 0;
}

// The state a version 1.0 module implies: what a control store derives, a
// running timer already counting, a one-shot already in force.
static WORD cia_state_from_control(BYTE cr, bool phi2)
{
    WORD s = cia_control_state(0, cr, phi2);
    if (cr & 0x01)
        s |= CIA_T_CNT2 | CIA_T_CNT3 | CIA_T_CNT;
    if (cr & 0x08)
        s |= CIA_T_ONESHOT0 | CIA_T_ONESHOT;
    return s;
}

int cia_snapshot_read_module(CiaContext *cia, Snapshot *s)
{
    BYTE major = 0, minor = 0;
    SnapshotModule *m = snapshot_module_open(s, cia->binding->name, &major, &minor);
    if (m == nullptr)
        return -1;
    if (major != CIA_SNAP_MAJOR) {
        log_error(cia->log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                  CIA_SNAP_MAJOR, CIA_SNAP_MINOR);
        snapshot_module_close(m);
        return -1;
    }

    Clock t0 = *cia->clk_ptr;
    cia_reset(cia);

    cia->ta.state = cia_control_state(cia->ta.state, 0, true);
    cia->tb.state = cia_control_state(cia->tb.state, 0, true);
    cia_timer_schedule(cia, &cia->ta);
    cia_timer_schedule(cia, &cia->tb);
    alarm_unset(cia->alarm_tod);

    // A module shorter than its version promises leaves zeros: the results
    // of the single reads are not checked.
    BYTE b[4] = {0, 0, 0, 0};
    for (int r = CIA_PRA; r <= CIA_DDRB; r++) {
        b[0] = 0;
        snapshot_module_read_byte(m, &b[0]);
        cia->regs[r] = b[0];
    }
    cia->old_pa = (BYTE)(~cia->regs[CIA_DDRA] | cia->regs[CIA_PRA]);
    cia->old_pb = (BYTE)(~cia->regs[CIA_DDRB] | cia->regs[CIA_PRB]);
    if (cia->binding->restore_ports)
        cia->binding->restore_ports(cia);

    WORD ta_counter = 0, tb_counter = 0, ta_latch = 0, tb_latch = 0;
    snapshot_module_read_word(m, &ta_counter);
    snapshot_module_read_word(m, &tb_counter);
    for (int r = CIA_TOD_TEN; r <= CIA_CRB; r++) {
        b[0] = 0;
        snapshot_module_read_byte(m, &b[0]);
        cia->regs[r] = b[0];
    }
    cia->regs[CIA_ICR] &= 0x7f;
    snapshot_module_read_word(m, &ta_latch);
    snapshot_module_read_word(m, &tb_latch);

    BYTE icr = 0, outputs = 0, sdr_steps = 0, age = 0, tod_flags = 0;
    snapshot_module_read_byte(m, &icr);
    cia->icr_data = icr;
    snapshot_module_read_byte(m, &outputs);
    cia->toggle_a = (outputs >> 6) & 1;
    cia->toggle_b = (outputs >> 7) & 1;
    snapshot_module_read_byte(m, &sdr_steps);
    cia->sdr_count = sdr_steps / 2;
    snapshot_module_read_byte_array(m, cia->tod_alarm, 4);
    snapshot_module_read_byte(m, &age);
    cia->icr_read_clock = (age == 0) ? 0 : t0 - (Clock)(age - 128);
    snapshot_module_read_byte(m, &tod_flags);
    cia->tod_latched = tod_flags & 1;
    cia->tod_stopped = (tod_flags >> 1) & 1;
    snapshot_module_read_byte_array(m, cia->tod_latch, 4);
    DWORD tod_delta = 0;
    snapshot_module_read_dword(m, &tod_delta);
    cia_tod_restore_cycles_to_tenth(cia, t0, tod_delta);

    WORD ta_state = 0, tb_state = 0;
    if (minor >= 1) {
        snapshot_module_read_word(m, &ta_state);
        snapshot_module_read_word(m, &tb_state);
    } else {
        BYTE cra = cia->regs[CIA_CRA], crb = cia->regs[CIA_CRB];
        ta_state = cia_state_from_control(cra, !(cra & 0x20));
        tb_state = cia_state_from_control(crb, !(crb & 0x40) && !(crb & 0x20));
    }

    cia->ta.clock = t0;
    cia->ta.counter = ta_counter;
    cia->ta.latch = ta_latch;
    cia->ta.state = ta_state & 0x1fff;
    cia_timer_schedule(cia, &cia->ta);
    cia->tb.clock = t0;
    cia->tb.counter = tb_counter;
    cia->tb.latch = tb_latch;
    cia->tb.state = tb_state & 0x1fff;
    cia_timer_schedule(cia, &cia->tb);

    if (minor >= 2) {
        BYTE shift = 0, pending = 0;
        snapshot_module_read_byte(m, &shift);
        snapshot_module_read_byte(m, &pending);
        cia->sdr_shift = shift;
        cia->sdr_pending = pending ? 1 : 0;
    }

    // The line is not stored. It was raised by every signalled enabled event
    // (IR set) and by enabled FLAG and serial-input events, which set no IR.
    int asserted = (cia->icr_data & CIA_IM_IR)
                   || (cia->icr_data & cia->regs[CIA_ICR] & (CIA_IM_FLAG | CIA_IM_SDR));
    if (cia->binding->line_restore)
        cia->binding->line_restore(cia, asserted ? 1 : 0);

    return snapshot_module_close(m) < 0 ? -1 : 0;
}
