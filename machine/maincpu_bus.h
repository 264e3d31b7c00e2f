// The bus that connects the 6510 core (machine/cpu6510.h) to the C64's
// memory map for the main CPU loop (machine/maincpu.cpp).
//
// Clock rule: the core reports every handler access with the number of
// cycles after the instruction's first cycle at which it falls; the bus adds
// the cycles not yet counted to maincpu_clk right before the handler call and
// the rest at the end of the instruction. It adds to the shared clock, so
// cycles the VIC-II steals inside a handler stay counted. Stores through the
// handlers happen with the clock at the end of the instruction;
// maincpu_write_offset says how far before that the 6510's write lies.
//
// What reaches the handlers: the opcode fetch (three bytes at the first
// cycle, unless the fetch window serves them), reads and stores of data
// outside page 0 and 1, the uncarried read of an indexed access, the page-0
// store handler (the processor port) for zero-page stores, the page-$FF
// handler for vectors. Zero-page reads and the stack go straight to RAM (the
// memory map keeps RAM $00/$01 equal to the port); the other dummy cycles of
// the NMOS part do not reach memory at all. A read-modify-write instruction
// stores once, with maincpu_rmw_flag set; handlers that must see the
// unchanged value written first do that themselves. Where the installed
// handler would do nothing but write RAM, the bus writes it itself: a
// zero-page store above the port, and a store to the VIC-II's bank when the
// chip has nothing due by the store's cycle.
#pragma once

#include "core/types.h"
#include "machine/cpu6510.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "video/vicii.h"

// The fetch window: maincpu_fetch_base + pc is the host byte at pc while
// pc < maincpu_fetch_limit (-1: none). The memory map rewrites both
// (registered with mem_set_bank_pointer) for maincpu_window_pc when the
// configuration changes.
extern BYTE *maincpu_fetch_base;
extern int maincpu_fetch_limit;
// The first address of the window's page (maincpu_window_pc & $FF00).
extern int maincpu_fetch_start;

// Recompute the window for pc (after a jump, an interrupt, a reset, an
// import).
void maincpu_set_window(DWORD pc);
// Copy the loop's registers to maincpu_regs and back (import also
// recomputes the window).
void maincpu_export(const Cpu6510Regs &r);
void maincpu_import(Cpu6510Regs &r);
// BRK, its seven cycles already counted by the bus: exports, and runs the
// Kernal trap at pc if there is one (then imports and returns true).
bool maincpu_brk_trap(Cpu6510Regs &r);
// JAM: asks the machine layer and acts on the answer; owns the clock.
void maincpu_jam(Cpu6510Regs &r);

#define MAINCPU_BUS_INLINE inline __attribute__((always_inline))

struct MaincpuBus {
    // Full-width words, so that the compiler does not pack the two bytes
    // into one register and take it apart again at each use.
    unsigned arg1 = 0;
    unsigned arg2 = 0;
    int done = 0;  // cycles of this instruction already added to maincpu_clk

    MAINCPU_BUS_INLINE void add(int at)
    {
        maincpu_clk += (Clock)(at - done);
        done = at;
    }

    // The opcode and the next two bytes, all at the instruction's first
    // cycle: straight from the window when pc lies in it, else through the
    // handlers (the table's entry 256 serves bytes past $FFFF). The lower
    // bound keeps a program counter that wrapped past $FFFF off a window
    // computed for the top of memory.
    MAINCPU_BUS_INLINE BYTE fetch_opcode(WORD pc)
    {
        if ((int)pc >= maincpu_fetch_limit || (int)pc < maincpu_fetch_start) {
            maincpu_set_window(pc);
            if ((int)pc >= maincpu_fetch_limit) {
                unsigned a = pc;
                BYTE op = _mem_read_tab_ptr[a >> 8]((WORD)a);
                arg1 = _mem_read_tab_ptr[(a + 1) >> 8]((WORD)(a + 1));
                arg2 = _mem_read_tab_ptr[(a + 2) >> 8]((WORD)(a + 2));
                return op;
            }
        }
        const BYTE *p = maincpu_fetch_base + pc;
        arg1 = p[1];
        arg2 = p[2];
        return p[0];
    }
    MAINCPU_BUS_INLINE BYTE fetch_arg1(WORD) { return (BYTE)arg1; }
    MAINCPU_BUS_INLINE BYTE fetch_arg2(WORD) { return (BYTE)arg2; }
    MAINCPU_BUS_INLINE void idle(WORD) {}
    MAINCPU_BUS_INLINE BYTE read(WORD a, int at)
    {
        add(at);
        return _mem_read_tab_ptr[a >> 8](a);
    }
    // A store to the VIC-II's bank while the chip has nothing due by the
    // store's cycle (its next fetch and its line end both lie later) is a
    // plain RAM write: the handler would only find nothing to catch up.
    MAINCPU_BUS_INLINE bool plain_vicii_store(MemStoreFunc f, Clock t)
    {
        return f == vicii_mem_store && t < vicii.fetch_clk && t < vicii.draw_clk && vicii.initialized;
    }
    MAINCPU_BUS_INLINE void write(WORD a, BYTE v, int at)
    {
        add(at);
        MemStoreFunc f = _mem_write_tab_ptr[a >> 8];
        if (plain_vicii_store(f, maincpu_clk - (Clock)(maincpu_rmw_flag + 1))) {
            vicii.ram_base_phi2[a] = v;
            return;
        }
        f(a, v);
    }
    MAINCPU_BUS_INLINE void write_rmw_dummy(WORD, BYTE) {}
    MAINCPU_BUS_INLINE void write_rmw(WORD a, BYTE v, int at)
    {
        add(at);
        MemStoreFunc f = _mem_write_tab_ptr[a >> 8];
        if (plain_vicii_store(f, maincpu_clk - 2)) {
            vicii.ram_base_phi2[a] = v;
            maincpu_rmw_flag = 0;
            return;
        }
        maincpu_rmw_flag = 1;
        f(a, v);
        maincpu_rmw_flag = 0;
    }
    MAINCPU_BUS_INLINE BYTE read_zp(BYTE a) { return mem_ram[a]; }
    // Zero-page stores above the processor port are plain RAM writes for
    // the page-0 handler too (unless watchpoints replaced it).
    MAINCPU_BUS_INLINE bool plain_zp_store(MemStoreFunc f, BYTE a)
    {
        return a >= 2 && f == mem_store_zero_page;
    }
    MAINCPU_BUS_INLINE void write_zp(BYTE a, BYTE v, int at)
    {
        add(at);
        MemStoreFunc f = _mem_write_tab_ptr[0];
        if (plain_zp_store(f, a))
            mem_ram[a] = v;
        else
            f(a, v);
    }
    MAINCPU_BUS_INLINE void write_zp_rmw(BYTE a, BYTE v, int at)
    {
        add(at);
        MemStoreFunc f = _mem_write_tab_ptr[0];
        if (plain_zp_store(f, a)) {
            mem_ram[a] = v;
            maincpu_rmw_flag = 0;
            return;
        }
        maincpu_rmw_flag = 1;
        f(a, v);
        maincpu_rmw_flag = 0;
    }
    MAINCPU_BUS_INLINE BYTE read_stack(BYTE sp) { return mem_ram[0x100 + sp]; }
    MAINCPU_BUS_INLINE void write_stack(BYTE sp, BYTE v) { mem_ram[0x100 + sp] = v; }
    // High byte first, through the page $FF handler, without moving the
    // clock: an interrupt sequence reads its vector at its first cycle, BRK
    // after its seven cycles (brk_trap has counted them).
    MAINCPU_BUS_INLINE WORD read_vector(WORD a)
    {
        BYTE hi = _mem_read_tab_ptr[0xff]((WORD)(a + 1));
        return (WORD)((hi << 8) | _mem_read_tab_ptr[0xff](a));
    }
    // Inside the window's page the window stays what it is: the memory map
    // recomputes it for the window's page whenever the configuration
    // changes, so only a new page needs the tables.
    MAINCPU_BUS_INLINE void jumped(WORD pc)
    {
        if (((pc ^ maincpu_window_pc) & 0xff00) == 0)
            maincpu_window_pc = pc;
        else
            maincpu_set_window(pc);
    }
    MAINCPU_BUS_INLINE bool brk_trap(Cpu6510Regs &r)
    {
        add(7);
        return maincpu_brk_trap(r);
    }
    // BRK started seven cycles ago and fetches its vector at its sixth and
    // seventh cycle. An NMI due by then (asserted two cycles before, as at
    // an instruction boundary) takes the vector over and is served. One due
    // only after that point waits for the poll of the next instruction, as
    // BRK does not poll at its end: the handler's first instruction runs.
    // The chips' alarms of BRK's cycles run first, so that a CIA underflow
    // inside BRK has raised its NMI.
    MAINCPU_BUS_INLINE bool nmi_takes_over_brk()
    {
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        InterruptStatus *cs = &maincpu_int_status;
        if (!(cs->pending & IK_NMI))
            return false;
        Clock start = maincpu_clk - (Clock)done;
        if (start + 5 >= cs->nmi_clk + 2) {
            interrupt_ack_nmi(cs);
            return true;
        }
        if (start + 7 >= cs->nmi_clk + 2)
            cs->nmi_clk = start + 6;
        return false;
    }
    MAINCPU_BUS_INLINE void jam(Cpu6510Regs &r)
    {
        maincpu_jam(r);
        done = 0;
    }
    MAINCPU_BUS_INLINE void finish(int cycles)
    {
        maincpu_clk += (Clock)(cycles - done);
        done = 0;
    }
};

#undef MAINCPU_BUS_INLINE
