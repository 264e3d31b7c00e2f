// The part of the machine that the serial bus tests need: the main CPU's
// clock and interrupt lines, a VIC-II that never runs, and CIA2 (the
// machine's side of the bus and the cable's FLAG).
#pragma once

#include "machine/c64cia2.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "tests/machine/cia_machine.h"
#include "video/vicii.h"

// Once per test suite.
inline void cia2_machine_init()
{
    cia_machine_init();
    cia2_init();
}

// Before each test: the main clock at `clk`, fresh interrupt lines.
inline void cia2_machine_start(Clock clk)
{
    cia_machine_start(clk);
}
