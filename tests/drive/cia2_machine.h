// The part of the machine that the serial bus tests need: the main CPU's
// clock and interrupt lines, a VIC-II that never runs, and CIA2 (the
// machine's side of the bus and the cable's FLAG).
#pragma once

#include "machine/c64cia2.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "video/vicii.h"

// Once per test suite.
inline void cia2_machine_init()
{
    maincpu_init();
    vicii.fetch_clk = vicii.draw_clk = CLOCK_MAX;
    vicii.timing.cycles_per_line = 63;
    vicii.timing.lines_per_frame = 312;
    cia_build_timer_table();
    cia2_init();
}

// Before each test: the main clock at `clk`, fresh interrupt lines.
inline void cia2_machine_start(Clock clk)
{
    maincpu_clk = clk;
    interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
    interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
    last_opcode_info = 0x8d;
}
