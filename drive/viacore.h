// One MOS 6522 VIA core for both VIAs of each drive (VIA1: serial bus,
// parallel cable, IEEE-488; VIA2: the disk controller). The chip state is a
// ViaContext passed first to every call; what the ports and control lines
// connect to is the instance's ViaWiring, so VIA1 and VIA2 differ only in
// their wiring, their names and their interrupt source.
//
// The core is timed in the cycles of its drive's clock domain and reaches
// that domain through pointers (clock, alarm context, interrupt status,
// read-modify-write flag, clock guard) given at set-up; it knows nothing of
// the drive record itself.
//
// Register map (address AND 15):
//   0 ORB/IRB  1 ORA/IRA with handshake  2 DDRB  3 DDRA
//   4/5 T1 counter low/high (writes: latch low, latch high + start)
//   6/7 T1 latch low/high  8/9 T2 counter low/high (write 9 starts T2)
//   10 SR (stored only)  11 ACR  12 PCR  13 IFR  14 IER
//   15 ORA/IRA without handshake
// IFR/IER bits: 0 CA2, 1 CA1, 2 SR, 3 CB2, 4 CB1, 5 T2, 6 T1.
//
// Not modelled: shifting (SR only holds the byte written), T2 pulse
// counting on PB6, input latching, the one-cycle pulse of CA2/CB2 pulse
// mode (only output levels exist).
#pragma once

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/log.h"
#include "core/types.h"

struct InterruptStatus;
struct IecBusState;
struct Snapshot;
struct ViaContext;

// Control lines of via_signal.
constexpr int VIA_SIG_CA1 = 0;
constexpr int VIA_SIG_CA2 = 1;
constexpr int VIA_SIG_CB1 = 2;
constexpr int VIA_SIG_CB2 = 3;
constexpr int VIA_SIG_FALL = 0;
constexpr int VIA_SIG_RISE = 1;

// What an instance is wired to. Every hook may be null: nothing is
// connected there (port inputs then read as released pins, $FF).
struct ViaWiring {
    // Port A output value v (ORA OR NOT DDRA) after a store to register 1,
    // 15 or 3 (reg tells which); port_a_out still holds the previous value
    // and takes v after the hook.
    void (*store_pa)(ViaContext *via, BYTE v, int reg);
    // Port B output value after every store to register 0 or 2, changed or
    // not; port_b_out still holds the previous value and takes v after.
    void (*store_pb)(ViaContext *via, BYTE v);
    // Result of a read of register 1 or 15 (the wiring mixes the pins with
    // ORA/DDRA itself). Null: NOT DDRA OR ORA.
    BYTE (*read_pa)(ViaContext *via, int reg);
    // The monitor's read of port A. Null: read_pa with register 15.
    BYTE (*peek_pa)(ViaContext *via);
    // Port B input pins, before the core mixes them with ORB/DDRB.
    BYTE (*read_pb)(ViaContext *via);
    // A PCR store, before the byte is stored (regs[12] is still the old
    // PCR; ca2_level and cb2_level already follow the new one).
    void (*store_pcr)(ViaContext *via, BYTE pcr);
    // The CA2 or CB2 output level changed (1 high).
    void (*ca2_changed)(ViaContext *via, int level);
    void (*cb2_changed)(ViaContext *via, int level);
    // Tail of via_reset.
    void (*reset)(ViaContext *via);
    // Tail of a snapshot read: re-drive what the ports and PCR reach from
    // port_a_out, port_b_out and regs (already restored).
    void (*restore)(ViaContext *via);
    // Nonzero: port_b_in keeps the port B value mixed with the outputs
    // (VIA2); zero: the raw input pins (VIA1).
    int port_b_in_mixed;
};

struct ViaContext {
    BYTE regs[16];
    unsigned int ifr;  // bits 0-6
    unsigned int ier;  // bits 0-6; bit 7 is never stored
    unsigned int t1_latch;
    unsigned int t2_latch;
    Clock t1_zero_clk;  // timer 1's next underflow, as last brought up to date
    Clock t2_zero_clk;  // timer 2 counter = t2_zero_clk - clock - 2
    Clock t1_irq_clk;   // pending timer 1 interrupt; 0: none
    Clock t2_irq_clk;   // pending timer 2 interrupt; 0: none
    // PB7 model of timer 1.
    int pb7_toggle;
    int pb7_underflow_now;    // underflow in the access cycle
    int pb7_oneshot_done;     // one-shot output gone high
    int pb7_reload_now;       // reload in the access cycle
    int pb7_underflow_at_acr; // pb7_underflow_now at the last ACR store
    BYTE port_a_out, port_b_out;  // output register OR NOT direction register
    BYTE port_a_in;   // last port A read result
    BYTE port_b_in;   // last port B input (mixed for VIA2, see ViaWiring)
    int ca2_level, cb2_level;
    Alarm *t1_alarm, *t2_alarm;
    LogHandle log;
    Clock last_read_clk;
    unsigned int read_extra_cycles;
    BYTE last_read_value;  // the dummy store of a read-modify-write repeats it
    int irq_source;        // 0 VIA1, 1 VIA2
    char chip_name[16];    // "Drive0Via1"; alarms "%sT1", "%sT2"
    char module_name[16];  // "VIA1D0": snapshot module and log
    int ieee_talk;           // VIA1 of a 2031: talk mode
    IecBusState *iec_state;  // VIA1 of a serial drive: the bus lines

    // Set-up: the instance and its clock domain.
    int number;  // drive 0 or 1
    const ViaWiring *wiring;
    void *owner;  // what the wiring works on (the drive's context)
    Clock *clk_ptr;
    AlarmContext *alarm_context;
    InterruptStatus *int_status;
    // The CPU sets it to 1 for the final store of a read-modify-write and
    // does not pass the dummy store on: the core repeats the old value itself.
    int *rmw_flag;
    char t1_name[24];
    char t2_name[24];
};

// Once per chip at start-up: names from the formats ("Drive%dVia1",
// "VIA1D%d") and the drive number, the interrupt source and the wiring.
void via_setup_context(ViaContext *via, int number, const char *chip_format,
                       const char *module_format, int irq_source, const ViaWiring *wiring,
                       void *owner);
// Second step, once the clock domain exists: opens the log, creates the two
// alarms and registers the clock-rebase callback (guard may be null). A
// second call keeps the alarms, log and callback of the first.
void via_setup(ViaContext *via, Clock *clk, AlarmContext *alarm_context,
               InterruptStatus *int_status, int *rmw_flag, ClkGuard *guard);
void via_reset(ViaContext *via);

void via_store(ViaContext *via, WORD addr, BYTE value);
BYTE via_read(ViaContext *via, WORD addr);
BYTE via_peek(ViaContext *via, WORD addr);
// Control-line input: line VIA_SIG_*, edge nonzero for a rising edge.
void via_signal(ViaContext *via, int line, int edge);

// Timer counters at drive clock c (for the monitor and the tests).
unsigned int via_t1_counter(const ViaContext *via, Clock c);
unsigned int via_t2_counter(const ViaContext *via, Clock c);

int via_snapshot_write_module(ViaContext *via, Snapshot *s);
int via_snapshot_read_module(ViaContext *via, Snapshot *s);
