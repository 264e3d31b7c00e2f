// The C64 as one machine (see machine/machine.h for the interface): the
// order in which its modules register, initialise, reset and write their
// snapshot modules, its timing per video standard, its per-frame hook and
// its own settings (ROM names, emulator identification, Kernal revision).
#pragma once

#include "machine/machine.h"
#include "machine/traps.h"

// Keyboard buffer of the C64 Kernal.
constexpr WORD C64_KBDBUF_ADDRESS = 0x0277;
constexpr WORD C64_KBDBUF_COUNT = 0x00c6;
constexpr int C64_KBDBUF_SIZE = 10;

// The serial and tape trap tables handed to those layers.
extern const KernalTrap c64_serial_traps[];
extern const KernalTrap c64_tape_traps[];

int c64_resources_init();
int c64_cmdline_options_init();
