// The C64's main CPU: its clock, registers, scheduling objects and loop.
#pragma once

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/types.h"
#include "machine/interrupt.h"

struct Snapshot;

// The register block shared with Kernal traps, queued traps and the monitor.
// It holds the live registers only while the loop has exported them.
struct CpuRegisters {
    DWORD pc;
    BYTE a;
    BYTE x;
    BYTE y;
    BYTE sp;
    BYTE p;  // flags other than N and Z
    BYTE n;  // N is bit 7
    BYTE z;  // Z is set when this byte is 0
};

inline BYTE cpu_registers_status(const CpuRegisters *r)
{
    return (BYTE)((r->n & 0x80) | r->p | 0x20 | (r->z == 0 ? 0x02 : 0));
}

// Splits a whole status byte into P, N and Z.
inline void cpu_registers_set_status(CpuRegisters *r, BYTE status)
{
    r->p = (BYTE)(status & 0x7d);
    r->n = status;
    r->z = (status & 0x02) ? 0 : 1;
}

extern Clock maincpu_clk;
extern InterruptStatus maincpu_int_status;
extern AlarmContext *maincpu_alarm_context;
extern ClkGuard maincpu_clk_guard;
extern CpuRegisters maincpu_regs;
extern OpcodeInfo last_opcode_info;
extern int maincpu_rmw_flag;
// Program counter at which the fetch window was last computed (read by the
// memory map when it switches configuration).
extern DWORD maincpu_window_pc;
extern const int maincpu_write_offset[256];

void maincpu_init();
void maincpu_run();
void maincpu_steal_cycles(Clock start, int n);
void maincpu_clk_overflow_callback(Clock amount, void *data);
int maincpu_write_snapshot_module(Snapshot *s);
int maincpu_read_snapshot_module(Snapshot *s);
