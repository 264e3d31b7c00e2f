// IRQ and NMI lines of one CPU, counted per source, and the requests that
// its loop serves between two instructions (NMI, IRQ, RESET, a queued trap,
// monitor checks, DMA). The same record serves the main CPU (16 sources) and
// each drive CPU (5 sources).
//
// Invariants: nirq is the number of sources with bit 1 set in line_state,
// nnmi the number with bit 0 set; IK_IRQ is pending exactly while nirq > 0;
// IK_NMI is set by an edge (first source to assert while none is pending)
// and stays until the CPU takes the NMI, or until a release in the very
// clock of the edge. irq_clk and nmi_clk are never earlier than
// last_stolen_clk - 1 when stamped, so an interrupt raised during cycles the
// VIC-II stole is seen as raised in the last stolen cycle.
#pragma once

#include "core/types.h"

struct SnapshotModule;

// Record of the last executed instruction: the opcode in bits 0-7 plus the
// bits that move the next interrupt check.
typedef DWORD OpcodeInfo;
constexpr DWORD OPINFO_DELAYS_INTERRUPT = 0x100;   // taken branch within its page
constexpr DWORD OPINFO_DISABLES_IRQ = 0x200;       // SEI/PLP set I: an IRQ may still come
constexpr DWORD OPINFO_ENABLES_IRQ = 0x400;        // CLI/PLP cleared I: none before the next
inline BYTE opinfo_number(OpcodeInfo info) { return (BYTE)(info & 0xff); }

constexpr int IK_NONE = 0;
constexpr int IK_NMI = 0x01;
constexpr int IK_IRQ = 0x02;
constexpr int IK_RESET = 0x04;
constexpr int IK_TRAP = 0x08;
constexpr int IK_MONITOR = 0x10;
constexpr int IK_DMA = 0x20;

// Main CPU interrupt sources.
constexpr int I_CIA1FL = 2;     // IRQ, CIA1
constexpr int I_CIA2FL = 3;     // NMI, CIA2
constexpr int I_FREEZE = 4;     // NMI, cartridge freeze
constexpr int I_RASTER = 7;     // IRQ, VIC-II
constexpr int I_RESTORE = 8;    // NMI, RESTORE key
constexpr int I_REU = 9;        // IRQ, RAM expansion unit
constexpr int INTERRUPT_MAX_SOURCES = 256;

typedef void (*interrupt_trap_func_t)(WORD addr, void *data);
typedef void (*interrupt_hook_t)();

struct InterruptStatus {
    int num_sources;
    int line_state[INTERRUPT_MAX_SOURCES];  // bit 0 NMI, bit 1 IRQ, per source
    int nirq;
    Clock irq_clk;
    int nnmi;
    Clock nmi_clk;
    interrupt_trap_func_t trap_func;
    void *trap_data;
    OpcodeInfo *last_opcode_info;
    int last_stolen_cycles;
    Clock last_stolen_clk;
    int pending;
    interrupt_hook_t nmi_hook;
    interrupt_hook_t reset_hook;
    const Clock *clk;  // the owning domain's clock (restore of NMI compares with it)
};

// Clears everything but the clock binding of interrupt_set_clock.
void interrupt_status_init(InterruptStatus *cs, int num_sources, OpcodeInfo *last_opcode_info);
// The clock that interrupt_restore_nmi compares the NMI edge with.
void interrupt_set_clock(InterruptStatus *cs, const Clock *clk);

void interrupt_set_irq(InterruptStatus *cs, int source, int value, Clock clk);
void set_nmi(InterruptStatus *cs, int source, int value, Clock clk);
void interrupt_set_int(InterruptStatus *cs, int source, int bits, Clock clk);
void interrupt_restore_irq(InterruptStatus *cs, int source, int value);
void interrupt_restore_nmi(InterruptStatus *cs, int source, int value);
int interrupt_get_irq(const InterruptStatus *cs, int source);
int interrupt_get_nmi(const InterruptStatus *cs, int source);
int interrupt_get_int(const InterruptStatus *cs, int source);

void interrupt_trigger_reset(InterruptStatus *cs);
void interrupt_ack_reset(InterruptStatus *cs);
void interrupt_trigger_trap(InterruptStatus *cs, interrupt_trap_func_t func, void *data);
void interrupt_do_trap(InterruptStatus *cs, WORD address);
void interrupt_monitor_trap_on(InterruptStatus *cs);
void interrupt_monitor_trap_off(InterruptStatus *cs);
void interrupt_trigger_dma(InterruptStatus *cs);
void interrupt_ack_dma(InterruptStatus *cs);
void interrupt_ack_nmi(InterruptStatus *cs);
void interrupt_set_nmi_hook(InterruptStatus *cs, interrupt_hook_t hook);
void interrupt_set_reset_hook(InterruptStatus *cs, interrupt_hook_t hook);

void interrupt_status_time_warp(InterruptStatus *cs, Clock amount, int direction);
int interrupt_write_snapshot(const InterruptStatus *cs, SnapshotModule *m);
int interrupt_read_snapshot(InterruptStatus *cs, SnapshotModule *m);

// Which interrupt a CPU loop takes at this instruction boundary, from the
// copy of `pending` it took for this pass: IK_NMI, IK_IRQ or IK_NONE.
// An interrupt is due two cycles after its line was asserted, three after a
// taken branch that stayed in its page. An IRQ also needs the I flag clear,
// or an SEI/PLP that set it in the instruction just run (the 6510 polled
// before the change); a CLI/PLP that just cleared it lets one more
// instruction run first.
inline int interrupt_due(const InterruptStatus *cs, int pending, Clock clk, int i_flag,
                         OpcodeInfo info)
{
    Clock delay = (info & OPINFO_DELAYS_INTERRUPT) ? 3 : 2;
    if ((pending & IK_NMI) && clk >= cs->nmi_clk + delay)
        return IK_NMI;
    if ((pending & IK_IRQ) && (!i_flag || (info & OPINFO_DISABLES_IRQ))
        && clk >= cs->irq_clk + delay && !(info & OPINFO_ENABLES_IRQ))
        return IK_IRQ;
    return IK_NONE;
}
