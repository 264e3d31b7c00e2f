// The C64's 64 KB address space as the main CPU sees it: RAM, ROMs, the I/O
// area and the cartridge areas reached through page tables, one handler per
// 256-byte page, selected by the memory configuration (processor port and
// the expansion port's EXROM and GAME lines).
#pragma once

#include "core/types.h"

typedef BYTE (*MemReadFunc)(WORD addr);
typedef void (*MemStoreFunc)(WORD addr, BYTE value);

extern BYTE mem_ram[0x10000];
extern BYTE mem_kernal_rom[0x2000];
extern BYTE mem_basic_rom[0x2000];
extern BYTE mem_chargen_rom[0x1000];

// Current rows of the page tables (257 entries: entry 256 repeats entry 0,
// for an opcode fetch that wraps from $FFFF to $0000).
extern MemReadFunc *_mem_read_tab_ptr;
extern MemStoreFunc *_mem_write_tab_ptr;
extern BYTE **_mem_read_base_tab_ptr;
extern int *mem_read_limit_tab_ptr;

// Registers the CPU's fast-fetch pair; the memory map refreshes both for the
// CPU's window program counter (maincpu_window_pc) when the configuration
// changes.
void mem_set_bank_pointer(BYTE **base, int *limit);

BYTE mem_read(WORD addr);
void mem_store(WORD addr, BYTE value);
void mem_store_zero_page(WORD addr, BYTE value);
