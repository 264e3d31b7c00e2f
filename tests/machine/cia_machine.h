// The part of the machine that the tests of the machine's CIAs need: the
// main CPU's clock, alarm context and interrupt lines, and a VIC-II that
// never falls due (with the PAL line length the light pen counts in).
#pragma once

#include <gtest/gtest.h>

#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "video/vicii.h"

// Once per test suite, before the chip's init.
inline void cia_machine_init()
{
    maincpu_init();
    vicii.fetch_clk = vicii.draw_clk = CLOCK_MAX;
    vicii.timing.cycles_per_line = 63;
    vicii.timing.lines_per_frame = 312;
    cia_build_timer_table();
}

// Before each test: the main clock at `clk`, fresh interrupt lines, the
// last opcode a plain store (STA abs).
inline void cia_machine_start(Clock clk)
{
    maincpu_clk = clk;
    interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
    interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
    last_opcode_info = 0x8d;
}

// The main clock at c, with every alarm due by then served.
inline void cia_machine_run_to(Clock c)
{
    maincpu_clk = c;
    alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
}

// A fixture for one CIA: its register accesses, each one cycle after the
// last, as the CPU's own stores and reads come.
template <void (*Store)(WORD, BYTE), BYTE (*Read)(WORD)>
class CiaMachineTest : public ::testing::Test {
protected:
    static void run_to(Clock c) { cia_machine_run_to(c); }
    static void store(WORD addr, BYTE v)
    {
        maincpu_clk++;
        Store(addr, v);
    }
    static BYTE read(WORD addr)
    {
        maincpu_clk++;
        return Read(addr);
    }
};
