// One MOS 6532 RIOT core for both RIOTs of the IEEE-488 drives (RIOT1: the
// data bus, RIOT2: the handshake lines, ATN, LEDs and device number). The
// chip state is a RiotContext passed first to every call; what the ports
// reach is the instance's RiotWiring, so the two RIOTs differ only in their
// wiring, their names and whether they drive an interrupt source. The
// 128-byte RAM of each chip is drive RAM, handled by the memory map.
//
// Register decode (address AND $1F):
//   bit 2 = 0: bits 1-0 select ORA, DDRA, ORB, DDRB (read: port A, DDRA,
//              port B, DDRB)
//   bit 2 = 1, write: bit 4 = 1 loads the timer (bits 1-0: prescaler 1, 8,
//              64, 1024; bit 3 enables its interrupt); bit 4 = 0 sets the
//              PA7 edge control from bits 1-0 (bit 0 rising, bit 1 enable)
//   bit 2 = 1, read: bit 0 = 0 the timer counter (bit 3 enables its
//              interrupt); bit 0 = 1 the flags (bit 7 timer, bit 6 PA7)
//
// The core is timed in its drive's clock domain, reached through the
// pointers given at set-up, like the VIA core (drive/viacore.h).
#pragma once

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/log.h"
#include "core/types.h"

struct InterruptStatus;
struct Snapshot;
struct RiotContext;

constexpr BYTE RIOT_IRQ_TIMER = 0x80;
constexpr BYTE RIOT_IRQ_PA7 = 0x40;

// What an instance is wired to; every hook may be null.
struct RiotWiring {
    // Port A / port B output value (OR OR NOT DDR) after a store to the
    // port's OR or DDR, and again when a snapshot is restored.
    void (*store_pa)(RiotContext *riot, BYTE v);
    void (*store_pb)(RiotContext *riot, BYTE v);
    // Input pins, before the core mixes them with OR/DDR. Null: $FF.
    BYTE (*read_pa)(RiotContext *riot);
    BYTE (*read_pb)(RiotContext *riot);
    // Tail of riot_reset.
    void (*reset)(RiotContext *riot);
};

struct RiotContext {
    BYTE ora, ddra, orb, ddrb;
    BYTE port_a_out, port_b_out;
    LogHandle log;
    Alarm *alarm;
    Clock last_read_clk;
    unsigned int read_extra_cycles;
    BYTE last_read_value;
    BYTE pa7_edge_control;  // bit 0 rising edge, bit 1 PA7 interrupt enabled
    BYTE irq_flags;         // RIOT_IRQ_TIMER, RIOT_IRQ_PA7
    BYTE irq_line;
    Clock t_start;  // the count was t_value at t_start
    unsigned int t_value;
    unsigned int t_div;  // 1, 8, 64 or 1024
    int t_irq_enabled;
    char snapshot_name[12];  // "RIOT1D0": snapshot module and log
    int atn_state;           // RIOT2: last ATN state from the bus
    int irq_source;          // -1: the chip drives no interrupt (RIOT1)

    // Set-up: the instance and its clock domain.
    int number;
    const RiotWiring *wiring;
    void *owner;  // what the wiring works on (the drive's context)
    Clock *clk_ptr;
    InterruptStatus *int_status;
    int *rmw_flag;
    char alarm_name[24];
};

// Once per chip at start-up: names from the format ("RIOT1D%d") and the
// drive number, the interrupt source (-1 none) and the wiring.
void riot_setup_context(RiotContext *riot, int number, const char *name_format, int irq_source,
                        const RiotWiring *wiring, void *owner);
// Second step, once the clock domain exists: opens the log, creates the
// timer alarm ("%sT1") and registers the clock-rebase callback (guard may
// be null). A second call keeps the alarm, log and callback of the first.
void riot_setup(RiotContext *riot, Clock *clk, AlarmContext *alarm_context, InterruptStatus *int_status,
                int *rmw_flag, ClkGuard *guard);
// Timer and flags back to their start; the port registers keep their values.
void riot_reset(RiotContext *riot);

void riot_store(RiotContext *riot, WORD addr, BYTE value);
BYTE riot_read(RiotContext *riot, WORD addr);
// The monitor's read: no flag cleared, no timer state changed.
BYTE riot_peek(RiotContext *riot, WORD addr);
// PA7 input level (0 or 1).
void riot_signal_pa7(RiotContext *riot, int level);

// Port values as the pins show them: input where DDR is 0, OR where 1.
BYTE riot_port_a_value(RiotContext *riot);
BYTE riot_port_b_value(RiotContext *riot);
// Timer counter at drive clock c, without changing anything.
BYTE riot_timer_counter(const RiotContext *riot, Clock c);

int riot_snapshot_write_module(RiotContext *riot, Snapshot *s);
int riot_snapshot_read_module(RiotContext *riot, Snapshot *s);
