// Buses for running the 6510 core alone on a flat 64 KB RAM: RamBus for
// long runs (the functional tests), TraceBus which also records every bus
// cycle (address, data, read or write) for comparison with cycle tables.
#pragma once

#include <cstring>

#include "machine/cpu6510.h"

// Two buses offer the core the same member functions, so the core template runs unchanged on
// either, and each access ends in rd() or wr() on a flat array. RamBus only adds up the cycle
// counts given to finish(), which can then serve as a clock. TraceBus also logs each access; a
// test calls begin(), runs one instruction, and compares the logged accesses with the cycles the
// core reported.
struct RamBus {
    BYTE ram[0x10000];
    unsigned long long cycles = 0;
    bool jammed = false;

    RamBus() { std::memset(ram, 0, sizeof ram); }

    BYTE rd(WORD a) { return ram[a]; }
    void wr(WORD a, BYTE v) { ram[a] = v; }

    BYTE fetch_opcode(WORD pc) { return rd(pc); }
    BYTE fetch_arg1(WORD a) { return rd(a); }
    BYTE fetch_arg2(WORD a) { return rd(a); }
    void idle(WORD a) { rd(a); }
    BYTE read(WORD a, int) { return rd(a); }
    void write(WORD a, BYTE v, int) { wr(a, v); }
    void write_rmw_dummy(WORD a, BYTE v) { wr(a, v); }
    void write_rmw(WORD a, BYTE v, int) { wr(a, v); }
    BYTE read_zp(BYTE a) { return rd(a); }
    void write_zp(BYTE a, BYTE v, int) { wr(a, v); }
    void write_zp_rmw(BYTE a, BYTE v, int) { wr(a, v); }
    // sp is a byte, so the address stays within $0100-$01FF whatever the stack pointer does.
    BYTE read_stack(BYTE sp) { return rd((WORD)(0x100 + sp)); }
    void write_stack(BYTE sp, BYTE v) { wr((WORD)(0x100 + sp), v); }
    WORD read_vector(WORD a)
    {
        BYTE lo = rd(a);
        return (WORD)(lo | (rd((WORD)(a + 1)) << 8));
    }
    void jumped(WORD) {}
    bool brk_trap(Cpu6510Regs &) { return false; }
    void jam(Cpu6510Regs &) { jammed = true; }
    void finish(int n) { cycles += (unsigned)n; }
};

struct BusCycle {
    WORD addr;
    BYTE data;
    char kind;  // 'r' or 'w'
    int at;     // clock offset passed with a handler access, -1 otherwise
};

struct TraceBus {
    BYTE ram[0x10000];
    BusCycle trace[16];
    int ntrace = 0;
    int finished = 0;  // cycles reported by the last finish()
    unsigned long long cycles = 0;
    bool jammed = false;
    int jumps = 0;

    TraceBus() { std::memset(ram, 0, sizeof ram); }

    // RAM and the running cycles total survive; only the record of a single instruction is reset.
    void begin()
    {
        ntrace = 0;
        finished = 0;
        jammed = false;
        jumps = 0;
    }
    void log(WORD a, BYTE v, char kind, int at = -1)
    {
        // Accesses past the sixteenth are not stored but still counted, so an overlong instruction
        // shows in ntrace. Code that walks the trace must stop at 16.
        if (ntrace < 16)
            trace[ntrace] = {a, v, kind, at};
        ntrace++;
    }
    BYTE rd(WORD a, int at = -1)
    {
        log(a, ram[a], 'r', at);
        return ram[a];
    }
    void wr(WORD a, BYTE v, int at = -1)
    {
        ram[a] = v;
        log(a, v, 'w', at);
    }

    BYTE fetch_opcode(WORD pc) { return rd(pc); }
    BYTE fetch_arg1(WORD a) { return rd(a); }
    BYTE fetch_arg2(WORD a) { return rd(a); }
    void idle(WORD a) { rd(a); }
    BYTE read(WORD a, int at) { return rd(a, at); }
    void write(WORD a, BYTE v, int at) { wr(a, v, at); }
    // Logged without an offset, so of the two writes of a read-modify-write only the final one
    // counts as a handler access.
    void write_rmw_dummy(WORD a, BYTE v) { wr(a, v); }
    void write_rmw(WORD a, BYTE v, int at) { wr(a, v, at); }
    BYTE read_zp(BYTE a) { return rd(a); }
    void write_zp(BYTE a, BYTE v, int at) { wr(a, v, at); }
    void write_zp_rmw(BYTE a, BYTE v, int at) { wr(a, v, at); }
    BYTE read_stack(BYTE sp) { return rd((WORD)(0x100 + sp)); }
    void write_stack(BYTE sp, BYTE v) { wr((WORD)(0x100 + sp), v); }
    WORD read_vector(WORD a)
    {
        // Read in a statement of its own, since the operands of | have no fixed order and the
        // trace must show the low byte first.
        BYTE lo = rd(a);
        return (WORD)(lo | (rd((WORD)(a + 1)) << 8));
    }
    void jumped(WORD) { jumps++; }
    bool brk_trap(Cpu6510Regs &) { return false; }
    void jam(Cpu6510Regs &) { jammed = true; }
    void finish(int n)
    {
        // Adds up until begin(), so a count reported in parts still compares with ntrace.
        finished += n;
        cycles += (unsigned)n;
    }
};
