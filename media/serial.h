// The serial device layer: Kernal serial traps and the devices on units 0-15.
#pragma once

#include "core/types.h"

struct KernalTrap;

// Opens the log "Serial"; 0 or -1. receive_address: where the Kernal keeps
// the received byte ($A4 on the C64).
int serial_init(const KernalTrap *traps, WORD receive_address);
void serial_reset();
int serial_install_traps();
int serial_remove_traps();

// Trap handlers: work on the exported CPU registers and C64 memory.
void serial_trap_attention();
void serial_trap_send_byte();
void serial_trap_receive_byte();
void serial_trap_ready();
