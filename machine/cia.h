// One MOS 6526 CIA core serving every instance: CIA1 and CIA2 of the C64
// and, later, the drives' CIAs. All per-chip state lives in CiaContext; the
// instance's wiring (ports, interrupt line, name, clock domain) is its
// CiaBinding. Every call takes the context first.
//
// The core never runs per cycle. Timer underflows and time-of-day ticks that
// somebody must see at their exact cycle are alarms on the clock domain's
// AlarmContext; everything else is brought up to the cycle of an access when
// the access happens (see cia.cpp for the timer pipeline and the rules).
//
// Register map (address AND 15):
//   0 PRA   1 PRB   2 DDRA   3 DDRB   4/5 TA LO/HI   6/7 TB LO/HI
//   8-11 TOD tenths, seconds, minutes, hours (BCD, bit 7 of hours = PM)
//   12 SDR  13 ICR  14 CRA   15 CRB
#pragma once

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/log.h"
#include "core/types.h"

struct Snapshot;
struct CiaContext;

// Timer pipeline state bits (one 13-bit word per timer).
constexpr WORD CIA_T_START = 0x0001;       // control bit 0: runs
constexpr WORD CIA_T_CNT2 = 0x0002;        // count pipeline, second stage
constexpr WORD CIA_T_STEP = 0x0004;        // one outside count in this cycle
constexpr WORD CIA_T_CR_ONESHOT = 0x0008;  // control bit 3
constexpr WORD CIA_T_CR_FLOAD = 0x0010;    // control bit 4 (one-cycle strobe)
constexpr WORD CIA_T_PHI2 = 0x0020;        // counts system cycles
constexpr WORD CIA_T_CNT3 = 0x0040;        // decrements in the step out of this cycle
constexpr WORD CIA_T_LOAD1 = 0x0080;       // load pipeline, first stage
constexpr WORD CIA_T_ONESHOT0 = 0x0100;    // one-shot pipeline, first stage
constexpr WORD CIA_T_LOAD = 0x0200;        // counter takes the latch in this cycle
constexpr WORD CIA_T_OUT = 0x0400;         // underflow in this cycle
constexpr WORD CIA_T_CNT = 0x0800;         // count pipeline, last stage
constexpr WORD CIA_T_ONESHOT = 0x1000;     // one-shot in force

constexpr int CIA_TIMER_TABLE_SIZE = 16384;
extern WORD CiaTimerTable[CIA_TIMER_TABLE_SIZE];

constexpr Clock CIA_NO_ALARM = 0xffffffffu;

// ICR bits.
constexpr int CIA_IM_TA = 0x01;
constexpr int CIA_IM_TB = 0x02;
constexpr int CIA_IM_TOD = 0x04;
constexpr int CIA_IM_SDR = 0x08;
constexpr int CIA_IM_FLAG = 0x10;
constexpr int CIA_IM_IR = 0x80;

struct CiaTimer {
    const char *name;  // diagnostics only
    WORD state;
    WORD latch;
    WORD counter;       // value at `clock`
    Clock alarm_clock;  // CIA_NO_ALARM when the alarm is not set
    Clock clock;        // cycle up to which state and counter are current
    Alarm *alarm;
};

// What an instance is wired to. Hooks may be null where the instance has
// nothing there (read hooks then read as released lines, $FF).
struct CiaBinding {
    const char *name;  // "CIA1", "CIA2": log, alarms, snapshot module
    void (*line_raise)(CiaContext *cia, Clock clk);
    void (*line_release)(CiaContext *cia, Clock clk);
    void (*line_restore)(CiaContext *cia, int asserted);
    int drop_int_after_icr_read;  // a timer event one cycle after an ICR read is dropped
    void (*store_pa)(CiaContext *cia, BYTE value);
    void (*store_pb)(CiaContext *cia, BYTE old_value, BYTE new_value);
    void (*prb_written)(CiaContext *cia);
    BYTE (*read_pa)(CiaContext *cia);
    BYTE (*read_pb)(CiaContext *cia);  // before the timer outputs are applied
    BYTE (*peek_pb)(CiaContext *cia);
    void (*before_icr_read)(CiaContext *cia);
    void (*reset)(CiaContext *cia);
    void (*restore_ports)(CiaContext *cia);
    // Bring other chips up to the access cycle before a store or a read (the
    // C64 lets the VIC-II catch up); null when nothing needs it.
    void (*before_store)(CiaContext *cia);
    void (*before_read)(CiaContext *cia);
};

struct CiaContext {
    int icr_data;  // low byte only
    Clock icr_read_clock;
    int toggle_a;
    int toggle_b;
    Clock tod_tick_clock;
    int sdr_count;
    BYTE sdr_shift;
    int sdr_pending;
    BYTE old_pa;
    BYTE old_pb;
    BYTE tod_alarm[4];
    BYTE tod_latch[4];
    BYTE tod_stopped;
    BYTE tod_latched;
    BYTE regs[16];
    void *binding_data;  // the binding's own state
    CiaTimer ta;
    CiaTimer tb;
    Alarm *alarm_ta;
    Alarm *alarm_tb;
    Alarm *alarm_tod;
    // The TOD input: mains ticks at tod_power_freq Hz of a machine clocked
    // at tod_cycles_per_sec; tod_tick_clock is the next one. CRA bit 7 says
    // how many make a tenth: 5 (50 Hz) when set, 6 (60 Hz) when clear.
    DWORD tod_cycles_per_sec;
    int tod_power_freq;
    int tod_mains_count;      // ticks counted toward the next tenth
    DWORD tod_tick_fraction;  // the period's remainder, in 1/tod_power_freq cycles
    LogHandle log;
    Clock read_clock;
    int read_offset;
    BYTE last_read;
    // The ICR read before the last one: two reads in consecutive cycles must
    // both keep their effect on the events of the second read's cycle.
    Clock icr_prev_read_clock;

    // Clock domain and wiring, fixed by cia_setup.
    const CiaBinding *binding;
    Clock *clk_ptr;
    AlarmContext *alarm_context;
    int *rmw_flag;  // the CPU's read-modify-write flag (may be null)
    char name_ta[24];
    char name_tb[24];
    char name_tod[24];
};

// Fills the timer state table; once, before any CIA is initialised.
void cia_build_timer_table();

// Wires an instance (zero-initialised before its first set-up) to its
// binding and clock domain. Called before cia_init.
void cia_setup(CiaContext *cia, const CiaBinding *binding, Clock *clk, AlarmContext *alarm_context,
               int *rmw_flag);
// Opens the log, creates the three alarms, registers the rebase callback
// with guard (may be null) and sets the timers' initial values.
void cia_init(CiaContext *cia, ClkGuard *guard);
void cia_reset(CiaContext *cia);
// The machine's clock and mains frequency for the TOD input (1 MHz and
// 50 Hz until set); takes effect from the next mains tick.
void cia_set_tod_clock(CiaContext *cia, DWORD cycles_per_sec, int power_freq);

void cia_store(CiaContext *cia, WORD addr, BYTE value);
BYTE cia_read(CiaContext *cia, WORD addr);
BYTE cia_peek(CiaContext *cia, WORD addr);

// Falling edge on FLAG; a byte received by the serial port.
void cia_set_flag(CiaContext *cia);
void cia_set_sdr(CiaContext *cia, BYTE data);

// Clock rebase: the domain's clock was just lowered by amount. data is the
// CiaContext. Must run between instructions, after the due alarms ran.
void cia_clk_overflow_callback(Clock amount, void *data);

// The timer machinery, exposed for the bindings, the snapshot and tests.
void cia_timer_update(CiaContext *cia, CiaTimer *timer, Clock target);
void cia_timer_schedule(CiaContext *cia, CiaTimer *timer);
void cia_catch_up_ta(CiaContext *cia, Clock clk);
void cia_catch_up_tb(CiaContext *cia, Clock clk);
void cia_set_int(CiaContext *cia, Clock clk);
void cia_timer_print(const CiaTimer *timer);

// Snapshot module named like the binding, version 1.2.
int cia_snapshot_write_module(CiaContext *cia, Snapshot *s);
int cia_snapshot_read_module(CiaContext *cia, Snapshot *s);
