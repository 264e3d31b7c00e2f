// The C64's 64 KB address space as the main CPU sees it: RAM, ROMs, the I/O
// area and the cartridge areas reached through page tables, one handler per
// 256-byte page, selected by the memory configuration (processor port and
// the expansion port's EXROM and GAME lines).
//
// Three source files share this interface and the mem_ prefix:
//   machine/mem.cpp        page tables, processor port, I/O dispatch, watch
//                          tables, fetch window
//   machine/c64mem.cpp     ROM loading and checksums, Kernal revision patch,
//                          RAM power-up pattern, "C64MEM"/"C64ROM" snapshot
//   machine/c64meminfo.cpp the monitor's access by bank
#pragma once

#include "core/types.h"

struct Snapshot;
struct MonitorIoRegion;
struct MonitorInterface;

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

// The 6510's on-chip port at $00/$01.
struct ProcessorPort {
    BYTE dir;       // data direction ($00), 1 = output
    BYTE data;      // data register ($01)
    BYTE data_out;  // latched output level; input bits keep their last level
                    // (bits 6 and 7 only until it falls off)
    int tape_sense; // nonzero while the datasette reports a pressed key
    BYTE last_motor;  // last (dir & data & $20) handed to the datasette
    BYTE last_write;  // last ((~dir | data) & 8) handed to the datasette
};
extern ProcessorPort mem_pport;

// Expansion-port lines, 1 = asserted (pulled low). The cartridge layer sets
// them and then calls mem_update_config.
extern BYTE mem_exrom;
extern BYTE mem_game;

// Current memory configuration 0-31:
// ((~dir | data) & 7) | exrom << 3 | game << 4.
typedef int MemConfig;
extern MemConfig mem_config;

// The setting EmuID (registered by the machine layer): the identification
// block answers at $DFA0-$DFFF while it is set and no cartridge is active.
extern int emu_id;

// --- page tables and switching (machine/mem.cpp) ---------------------------

// Build every table, reset the port to $2F/$37 and release EXROM/GAME, then
// let the cartridge set its power-on mode. Run at every machine reset.
void mem_build_tables();
// Recompute the configuration from port and lines and switch rows.
void mem_update_config();
void mem_set_tape_sense(int sense);
// Port bits 6 and 7 switched to input hold their level for a while; their
// countdowns start again from the current clock after the clock was set anew
// (reset, snapshot). The next switch re-arms them.
void mem_port_restart_falloff();
// The IEEE-488 interface's TPI drives EXROM: level 0 asserts it.
void mem_set_exrom(int level);
// CIA2 selects the 16 KB the VIC-II sees (0 = $0000-$3FFF).
void mem_set_vbank(int bank);
int mem_get_vbank();

// Registers the CPU's fast-fetch pair; the memory map refreshes both for the
// CPU's window program counter (maincpu_window_pc) when the configuration
// changes.
void mem_set_bank_pointer(BYTE **base, int *limit);

BYTE mem_read(WORD addr);
void mem_store(WORD addr, BYTE value);
void mem_store_zero_page(WORD addr, BYTE value);

// The monitor's switch: on makes the watch tables current (context: unused,
// the slot of the monitor's interface record).
void mem_toggle_watchpoints(int on, void *context);
// 1 when addr is above $DFFF and the current configuration shows the Kernal.
int mem_rom_trap_allowed(WORD addr);

// Where the port reports changes of its cassette motor and write lines: the
// datasette, unless a test puts its own listeners here (null restores).
void mem_set_datasette_callbacks(void (*motor)(int on), void (*write_bit)(int level));

// The expansion areas $DE00-$DEFF and $DF00-$DFFF.
BYTE io1_read(WORD addr);
void io1_store(WORD addr, BYTE value);
BYTE io2_read(WORD addr);
void io2_store(WORD addr, BYTE value);

// --- ROM images, power-up, snapshot (machine/c64mem.cpp) -------------------

int mem_load();
int mem_load_kernal(const char *name);
int mem_load_basic(const char *name);
int mem_load_chargen(const char *name);
int mem_kernal_checksum();
int mem_basic_checksum();
int mem_patch_kernal(const char *revision);
void mem_powerup();
BYTE mem_rom_trap_read(WORD addr);
void mem_rom_trap_store(WORD addr, BYTE value);
int mem_write_snapshot_module(Snapshot *s, int save_roms);
int mem_read_snapshot_module(Snapshot *s);

// One entry of the Kernal revision patch: count bytes at address, one
// column per target revision (0, 3, 67, 100/4064); a null column means the
// bytes of that revision are not known, so that revision is refused.
struct MemKernalPatch {
    int count;  // 0 ends the table
    WORD address;
    const BYTE *column[4];
};
// Replaces the built-in table (tests); null restores it.
void mem_set_kernal_patch_table(const MemKernalPatch *table);

// --- the monitor's access (machine/c64meminfo.cpp) -------------------------

// Banks by number: 0 "cpu" (what the CPU sees now), 1 "ram" (also
// "default"), 2 "rom", 3 "io", 4 "cart"; any other number reads as "ram".
// The context arguments belong to the monitor's interface record and are
// not used by the C64.
constexpr int MEM_BANK_CPU = 0;
constexpr int MEM_BANK_RAM = 1;
constexpr int MEM_BANK_ROM = 2;
constexpr int MEM_BANK_IO = 3;
constexpr int MEM_BANK_CART = 4;

const char **mem_bank_list();
int mem_bank_from_name(const char *name);
BYTE mem_bank_read(int bank, WORD addr, void *context);
// As mem_bank_read, but the I/O chips are read without side effects where
// they can be; bank "cpu" still reads through the current read row.
BYTE mem_bank_peek(int bank, WORD addr, void *context);
void mem_bank_write(int bank, WORD addr, BYTE value, void *context);
BYTE mem_io_read(WORD addr);
BYTE mem_io_peek(WORD addr);
void mem_io_store(WORD addr, BYTE value);
// A new list of the named I/O regions, one block the caller frees.
MonitorIoRegion *mem_io_regions_get(void *context);
void mem_get_screen_parameter(WORD *base, BYTE *rows, BYTE *columns);
void mem_get_basic_text(WORD *start, WORD *end);
void mem_set_basic_text(WORD start, WORD end);
// The main CPU's record for the monitor (registers, interrupt status, clock
// and the bank functions above), handed to mon_init by the machine.
MonitorInterface *maincpu_monitor_interface_get();
