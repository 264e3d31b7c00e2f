// The virtual drives as the program starts them, for the tests that attach
// images and reach the drives through the serial or IEEE-488 paths: the
// attach settings, the memory map the traps read, the serial layer with
// its traps at the Kernal's addresses, and the attach layer. Once per test
// suite.
#pragma once

#include "machine/mem.h"
#include "media/attach.h"
#include "media/serial.h"

inline void attach_setup_virtual_drives()
{
    attach_resources_init();
    mem_build_tables();
    serial_init(nullptr, 0xa4);
    attach_init();
}
