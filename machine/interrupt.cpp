// IRQ and NMI lines per source, the CPU loop's request bits, and the
// interrupt part of a CPU snapshot module. See interrupt.h for the
// invariants; everything here runs on the emulation thread and never
// allocates.
#include "machine/interrupt.h"

#include <cstring>

#include "core/log.h"
#include "core/snapshot.h"

// Keeps a level per source for IRQ and NMI and condenses both into the request bits in pending
// that the CPU loop polls. Chips drive the lines with the set functions, which count asserting
// sources and stamp the clock that interrupt_due later measures its delay from; the trigger and
// ack pairs only flip request bits. Initialisation must come before hooks are installed, since it
// wipes them. On a snapshot load, interrupt_read_snapshot must run before the restore functions,
// which rebuild lines and counts without touching the loaded clocks.
void interrupt_status_init(InterruptStatus *cs, int num_sources, OpcodeInfo *last_opcode_info)
{
    // The clock binding belongs to the owning CPU, not to its state.
    const Clock *clk = cs->clk;
    std::memset(cs, 0, sizeof *cs);
    cs->clk = clk;
    if (num_sources < 0)
        num_sources = 0;
    // The cap keeps num_sources within line_state, because interrupt_read_snapshot loops up to it.
    // The set functions do not check source against it, so callers must pass a valid index.
    if (num_sources > INTERRUPT_MAX_SOURCES)
        num_sources = INTERRUPT_MAX_SOURCES;
    cs->num_sources = num_sources;
    cs->last_opcode_info = last_opcode_info;
}

void interrupt_set_clock(InterruptStatus *cs, const Clock *clk)
{
    cs->clk = clk;
}

// An assertion during stolen cycles counts as made in the last of them.
static Clock interrupt_stamp(const InterruptStatus *cs, Clock clk)
{
    // With last_stolen_clk at 100, an assertion at 97 is stamped 99, while one at 100 keeps 100.
    return clk < cs->last_stolen_clk ? cs->last_stolen_clk - 1 : clk;
}

void interrupt_set_irq(InterruptStatus *cs, int source, int value, Clock clk)
{
    int *line = &cs->line_state[source];
    if (value) {
        // Repeating a level changes nothing, so one source is never counted twice and the stamp of
        // its first assertion stands.
        if (*line & IK_IRQ)
            return;
        cs->nirq++;
        cs->pending |= IK_IRQ;
        *line |= IK_IRQ;
        cs->irq_clk = interrupt_stamp(cs, clk);
    } else {
        if (!(*line & IK_IRQ))
            return;
        if (cs->nirq <= 0) {
            log_error(LOG_HANDLE_DEFAULT, "interrupt_set_irq(): wrong nirq!");
            return;
        }
        *line &= ~IK_IRQ;
        // Other sources may still hold the line, so the request drops only with the last one: from
        // 2 to 1 it stays pending, from 1 to 0 it clears.
        if (--cs->nirq == 0)
            cs->pending &= ~IK_IRQ;
    }
}

void set_nmi(InterruptStatus *cs, int source, int value, Clock clk)
{
    int *line = &cs->line_state[source];
    if (value) {
        if (*line & IK_NMI)
            return;
        // Tested before nnmi is incremented, since only a first source makes an edge. An NMI still
        // waiting to be taken keeps its older stamp even if its line was released meanwhile.
        if (cs->nnmi == 0 && !(cs->pending & IK_NMI)) {
            cs->pending |= IK_NMI;
            cs->nmi_clk = interrupt_stamp(cs, clk);
        }
        // Runs for each source that newly asserts, even when no new edge is recorded, and before
        // the count and line state include that source.
        if (cs->nmi_hook)
            cs->nmi_hook();
        cs->nnmi++;
        *line |= IK_NMI;
    } else {
        if (!(*line & IK_NMI))
            return;
        if (cs->nnmi <= 0) {
            log_error(LOG_HANDLE_DEFAULT, "set_nmi(): wrong nnmi!");
            return;
        }
        cs->nnmi--;
        *line &= ~IK_NMI;
        // Asserted and released within one cycle: the CPU never sees it.
        if (cs->nmi_clk == clk)
            cs->pending &= ~IK_NMI;
    }
}

void interrupt_set_int(InterruptStatus *cs, int source, int bits, Clock clk)
{
    // Both lines are driven on every call, so a clear bit releases: bits of IK_IRQ asserts the IRQ
    // and releases the same source's NMI.
    set_nmi(cs, source, bits & IK_NMI, clk);
    interrupt_set_irq(cs, source, bits & IK_IRQ, clk);
}

void interrupt_restore_irq(InterruptStatus *cs, int source, int value)
{
    int *line = &cs->line_state[source];
    if (value) {
        if (*line & IK_IRQ)
            return;
        cs->nirq++;
        // No stamp is taken here, because irq_clk already holds the value from the snapshot and a
        // new one would shift the interrupt's timing.
        cs->pending |= IK_IRQ;
        *line |= IK_IRQ;
    } else {
        if (!(*line & IK_IRQ) || cs->nirq <= 0)
            return;
        *line &= ~IK_IRQ;
        if (--cs->nirq == 0)
            cs->pending &= ~IK_IRQ;
    }
}

void interrupt_restore_nmi(InterruptStatus *cs, int source, int value)
{
    int *line = &cs->line_state[source];
    if (value) {
        if (*line & IK_NMI)
            return;
        if (cs->nnmi == 0 && !(cs->pending & IK_NMI))
            cs->pending |= IK_NMI;
        cs->nnmi++;
        *line |= IK_NMI;
    } else {
        if (!(*line & IK_NMI) || cs->nnmi <= 0)
            return;
        cs->nnmi--;
        *line &= ~IK_NMI;
        // There is no clock argument, so the same-cycle test uses the bound clock; without a
        // binding the request stays pending.
        if (cs->clk && cs->nmi_clk == *cs->clk)
            cs->pending &= ~IK_NMI;
    }
}

int interrupt_get_irq(const InterruptStatus *cs, int source)
{
    // Yields the masked bit, so an asserted line reads as 2, not 1.
    return cs->line_state[source] & IK_IRQ;
}

int interrupt_get_nmi(const InterruptStatus *cs, int source)
{
    return cs->line_state[source] & IK_NMI;
}

int interrupt_get_int(const InterruptStatus *cs, int source)
{
    return cs->line_state[source];
}

void interrupt_trigger_reset(InterruptStatus *cs)
{
    cs->pending |= IK_RESET;
    if (cs->reset_hook)
        cs->reset_hook();
}

void interrupt_ack_reset(InterruptStatus *cs)
{
    cs->pending &= ~IK_RESET;
}

void interrupt_trigger_trap(InterruptStatus *cs, interrupt_trap_func_t func, void *data)
{
    cs->pending |= IK_TRAP;
    // There is a single slot: a second trap queued before the first is served replaces its
    // function and data.
    cs->trap_func = func;
    cs->trap_data = data;
}

void interrupt_do_trap(InterruptStatus *cs, WORD address)
{
    // Cleared before the call, so a trap function that queues another trap keeps its new request.
    cs->pending &= ~IK_TRAP;
    if (cs->trap_func)
        cs->trap_func((WORD)address, cs->trap_data);
}

void interrupt_monitor_trap_on(InterruptStatus *cs)
{
    cs->pending |= IK_MONITOR;
}

void interrupt_monitor_trap_off(InterruptStatus *cs)
{
    cs->pending &= ~IK_MONITOR;
}

void interrupt_trigger_dma(InterruptStatus *cs)
{
    cs->pending |= IK_DMA;
}

void interrupt_ack_dma(InterruptStatus *cs)
{
    cs->pending &= ~IK_DMA;
}

void interrupt_ack_nmi(InterruptStatus *cs)
{
    cs->pending &= ~IK_NMI;
}

void interrupt_set_nmi_hook(InterruptStatus *cs, interrupt_hook_t hook)
{
    cs->nmi_hook = hook;
}

void interrupt_set_reset_hook(InterruptStatus *cs, interrupt_hook_t hook)
{
    cs->reset_hook = hook;
}

void interrupt_status_time_warp(InterruptStatus *cs, Clock amount, int direction)
{
    if (direction == 0)
        return;
    Clock *clocks[] = {&cs->irq_clk, &cs->nmi_clk, &cs->last_stolen_clk};
    for (Clock *c : clocks) {
        // Moving back stops at zero instead of wrapping: a stamp of 500 moved back by 1000 becomes
        // 0.
        if (direction > 0)
            *c += amount;
        else
            *c = *c > amount ? *c - amount : 0;
    }
}

// --- snapshot -----------------------------------------------------------
// Four dwords after the owning CPU's own fields: irq_clk, nmi_clk,
// last_stolen_cycles, last_stolen_clk.

int interrupt_write_snapshot(const InterruptStatus *cs, SnapshotModule *m)
{
    // The order is the format and must match interrupt_read_snapshot. Lines, counts and pending
    // are not written.
    if (snapshot_module_write_dword(m, cs->irq_clk) < 0
        || snapshot_module_write_dword(m, cs->nmi_clk) < 0
        || snapshot_module_write_dword(m, (DWORD)cs->last_stolen_cycles) < 0
        || snapshot_module_write_dword(m, cs->last_stolen_clk) < 0)
        return -1;
    return 0;
}

int interrupt_read_snapshot(InterruptStatus *cs, SnapshotModule *m)
{
    // The chips re-assert their lines from their own modules afterwards
    // (interrupt_restore_*), so start from released lines and no requests.
    for (int i = 0; i < cs->num_sources; i++)
        cs->line_state[i] = 0;
    // The counts must drop together with the lines, or sources restored later would be added to
    // stale totals and the request could never clear.
    cs->nirq = 0;
    cs->nnmi = 0;
    cs->pending = 0;

    DWORD stolen_cycles;
    // A failure returns -1 with the lines already released and possibly some clocks replaced, so
    // the previous state is gone.
    if (snapshot_module_read_dword(m, &cs->irq_clk) < 0
        || snapshot_module_read_dword(m, &cs->nmi_clk) < 0
        || snapshot_module_read_dword(m, &stolen_cycles) < 0)
        return -1;
    cs->last_stolen_cycles = (int)stolen_cycles;
    if (snapshot_module_read_dword(m, &cs->last_stolen_clk) < 0)
        return -1;
    return 0;
}
