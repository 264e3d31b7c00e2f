// Kernal trap manager: BRK bytes at fixed addresses inside the Kernal's
// serial and tape routines, each checked against three expected bytes
// before it is written, and the lookup that runs a trap's handler when the
// CPU executes such a BRK with the Kernal mapped in.
#pragma once

#include "core/types.h"
#include "machine/mem.h"

struct KernalTrap {
    const char *name;
    WORD address;
    WORD resume_address;
    BYTE check[3];
    void (*func)();  // works on maincpu_regs and C64 memory
    MemReadFunc readfunc;
    MemStoreFunc storefunc;
};

int traps_resources_init();
int traps_cmdline_options_init();
void traps_init();
void traps_shutdown();
int traps_add(const KernalTrap *trap);
int traps_remove(const KernalTrap *trap);
int traps_handler();
int traps_set_virtual_devices(int value);
