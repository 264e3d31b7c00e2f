// The C64 memory map: page tables for every memory configuration, the 6510
// processor port, the I/O area dispatch with the expansion areas and the
// emulator identification, the monitor's watch tables and the fetch window
// that lets the CPU take opcodes straight from host memory.
//
// Address map (what each configuration shows is the table below):
//   $0000-$0001  processor port (dir, data), mirrored into RAM[0], RAM[1]
//   $0000-$7FFF  RAM (Ultimax too)
//   $8000-$9FFF  RAM or ROML
//   $A000-$BFFF  RAM, BASIC, ROMH or the open Ultimax gap
//   $C000-$CFFF  RAM
//   $D000-$DFFF  RAM, character ROM or I/O:
//                $D000 VIC-II, $D400 SID, $D800 colour RAM, $DC00 CIA1,
//                $DD00 CIA2, $DE00 I/O-1, $DF00 I/O-2 (identification block
//                at $DFA0-$DFFF)
//   $E000-$FFFF  RAM, Kernal or ROMH
//
// Invariants:
// - Every table is precomputed by mem_build_tables; switching the
//   configuration only assigns row pointers and refreshes the CPU's window.
// - RAM[0] and RAM[1] always hold the values the port reads, so the CPU may
//   read the zero page straight from RAM; stores to $00/$01 never write RAM
//   directly.
// - Entry 256 of every row repeats entry 0 (opcode fetch wrapping at $FFFF);
//   its fetch limit is -1.
// - The store rows exist per VIC bank, so stores into the 16 KB the VIC-II
//   sees go through its handlers and let it catch up first.
// - Nothing here allocates after the first table build (which creates the
//   port's two fall-off alarms); handlers never log.
#include "machine/mem.h"

#include <cstdint>
#include <cstdlib>

#include "core/util.h"
#include "machine/c64cia1.h"
#include "machine/c64cia2.h"
#include "machine/cart/cartridge.h"
#include "machine/cart/reu.h"
#include "machine/maincpu.h"
#include "media/datasette.h"
#include "monitor/monitor.h"
#include "sound/sid.h"
#include "video/vicii.h"

BYTE mem_ram[0x10000];
BYTE mem_kernal_rom[0x2000];
BYTE mem_basic_rom[0x2000];
BYTE mem_chargen_rom[0x1000];

ProcessorPort mem_pport = {0, 0, 0, 0, 0xff, 0xff};
BYTE mem_exrom;
BYTE mem_game;
MemConfig mem_config;
int emu_id;

MemReadFunc *_mem_read_tab_ptr;
MemStoreFunc *_mem_write_tab_ptr;
BYTE **_mem_read_base_tab_ptr;
int *mem_read_limit_tab_ptr;

constexpr int MEM_CONFIGS = 32;
constexpr int MEM_PAGES = 257;
constexpr int MEM_VBANKS = 4;
constexpr int MEM_EXPERT_KIND = 6;

static MemReadFunc mem_read_tab[MEM_CONFIGS][MEM_PAGES];
static MemStoreFunc mem_write_tab[MEM_VBANKS][MEM_CONFIGS][MEM_PAGES];
static BYTE *mem_read_base_tab[MEM_CONFIGS][MEM_PAGES];
static int mem_read_limit_tab[MEM_CONFIGS][MEM_PAGES];
static MemReadFunc mem_read_tab_watch[MEM_PAGES];
static MemStoreFunc mem_write_tab_watch[MEM_PAGES];
// Copies taken before the Expert wrappers go in; the wrappers call these.
static MemReadFunc mem_read_tab_orig[MEM_CONFIGS][MEM_PAGES];
static MemStoreFunc mem_write_tab_orig[MEM_VBANKS][MEM_CONFIGS][MEM_PAGES];

static void (*mem_datasette_motor)(int) = datasette_set_motor;
static void (*mem_datasette_write)(int) = datasette_toggle_write_bit;

static int mem_vbank;
static int mem_watchpoints_on;
static BYTE **mem_bank_base;
static int *mem_bank_limit;

// What the configurations map. Bit 0 LORAM, 1 HIRAM, 2 CHAREN of the port
// as the PLA sees it, bit 3 EXROM, bit 4 GAME (1 = asserted).
enum : unsigned {
    MAP_BASIC = 1,
    MAP_CHARGEN = 2,
    MAP_IO = 4,
    MAP_KERNAL = 8,
    MAP_ROML = 16,
    MAP_ROMH_A000 = 32,
    MAP_ROMH_E000 = 64,
    MAP_ULTIMAX = 128,
};

static constexpr unsigned MAP_ULTIMAX_ROW = MAP_IO | MAP_ROML | MAP_ROMH_E000 | MAP_ULTIMAX;

static constexpr unsigned mem_config_map[MEM_CONFIGS] = {
    /* 0 */ 0,
    /* 1 */ MAP_CHARGEN,
    /* 2 */ MAP_CHARGEN | MAP_KERNAL,
    /* 3 */ MAP_BASIC | MAP_CHARGEN | MAP_KERNAL,
    /* 4 */ 0,
    /* 5 */ MAP_IO,
    /* 6 */ MAP_IO | MAP_KERNAL,
    /* 7 */ MAP_BASIC | MAP_IO | MAP_KERNAL,
    /* 8 */ 0,
    /* 9 */ MAP_CHARGEN,
    /* 10 */ MAP_CHARGEN | MAP_KERNAL,
    /* 11 */ MAP_ROML | MAP_BASIC | MAP_CHARGEN | MAP_KERNAL,
    /* 12 */ 0,
    /* 13 */ MAP_IO,
    /* 14 */ MAP_IO | MAP_KERNAL,
    /* 15 */ MAP_ROML | MAP_BASIC | MAP_IO | MAP_KERNAL,
    /* 16-23: Ultimax, the port does not matter */
    MAP_ULTIMAX_ROW, MAP_ULTIMAX_ROW, MAP_ULTIMAX_ROW, MAP_ULTIMAX_ROW,
    MAP_ULTIMAX_ROW, MAP_ULTIMAX_ROW, MAP_ULTIMAX_ROW, MAP_ULTIMAX_ROW,
    /* 24 */ 0,
    /* 25 */ MAP_CHARGEN,
    /* 26 */ MAP_ROMH_A000 | MAP_CHARGEN | MAP_KERNAL,
    /* 27 */ MAP_ROML | MAP_ROMH_A000 | MAP_CHARGEN | MAP_KERNAL,
    /* 28 */ 0,
    /* 29 */ MAP_IO,
    /* 30 */ MAP_ROMH_A000 | MAP_IO | MAP_KERNAL,
    /* 31 */ MAP_ROML | MAP_ROMH_A000 | MAP_IO | MAP_KERNAL,
};

// Direct opcode fetch limits per configuration and region: the CPU fetches
// the three bytes of an instruction from host memory while pc < limit, so
// $xFFD keeps them inside the run of plain memory that ends at $xFFF. The
// limits are conservative: some ROM and RAM regions go through handlers.
// Regions: $0000-$7FFF, $8000-$9FFF, $A000-$BFFF, $C000-$CFFF,
// $D000-$DFFF, $E000-$FFFF.
static constexpr int mem_config_limits[MEM_CONFIGS][6] = {
    /* 0 */ {0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd},
    /* 1 */ {0xcffd, 0xcffd, 0xcffd, 0xcffd, 0xdffd, 0xfffd},
    /* 2 */ {0xcffd, 0xcffd, 0xcffd, 0xcffd, 0xdffd, 0xfffd},
    /* 3 */ {0x9ffd, 0x9ffd, 0xbffd, 0xcffd, 0xdffd, 0xfffd},
    /* 4 */ {0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd},
    /* 5 */ {0xcffd, 0xcffd, 0xcffd, 0xcffd, -1, 0xfffd},
    /* 6 */ {0xcffd, 0xcffd, 0xcffd, 0xcffd, -1, 0xfffd},
    /* 7 */ {0x9ffd, 0x9ffd, 0xbffd, 0xcffd, -1, 0xfffd},
    /* 8 */ {0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd},
    /* 9 */ {0xcffd, 0xcffd, 0xcffd, 0xcffd, 0xdffd, 0xfffd},
    /* 10 */ {0x9ffd, 0x9ffd, -1, 0xcffd, 0xdffd, 0xfffd},
    /* 11 */ {0x7ffd, -1, -1, 0xcffd, 0xdffd, 0xfffd},
    /* 12 */ {0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd},
    /* 13 */ {0xcffd, 0xcffd, 0xcffd, 0xcffd, -1, 0xfffd},
    /* 14 */ {0x9ffd, 0x9ffd, -1, 0xcffd, -1, 0xfffd},
    /* 15 */ {0x7ffd, -1, -1, 0xcffd, -1, 0xfffd},
    /* 16 */ {0x7ffd, -1, -1, 0xcffd, -1, -1},
    /* 17 */ {0x7ffd, -1, -1, 0xcffd, -1, -1},
    /* 18 */ {0x7ffd, -1, -1, 0xcffd, -1, -1},
    /* 19 */ {0x7ffd, -1, -1, 0xcffd, -1, -1},
    /* 20 */ {0x7ffd, -1, -1, 0xcffd, -1, -1},
    /* 21 */ {0x7ffd, -1, -1, 0xcffd, -1, -1},
    /* 22 */ {0x7ffd, -1, -1, 0xcffd, -1, -1},
    /* 23 */ {0x7ffd, -1, -1, 0xcffd, -1, -1},
    /* 24 */ {0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd},
    /* 25 */ {0xcffd, 0xcffd, 0xcffd, 0xcffd, 0xdffd, 0xfffd},
    /* 26 */ {0x9ffd, 0x9ffd, -1, 0xcffd, 0xdffd, 0xfffd},
    /* 27 */ {0x7ffd, -1, -1, 0xcffd, 0xdffd, 0xfffd},
    /* 28 */ {0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd},
    /* 29 */ {0xcffd, 0xcffd, 0xcffd, 0xcffd, -1, 0xfffd},
    /* 30 */ {0x9ffd, 0x9ffd, -1, 0xcffd, -1, 0xfffd},
    /* 31 */ {0x7ffd, -1, -1, 0xcffd, -1, 0xfffd},
};

// Emulator identification at $DFA0-$DFFF: 89 characters of text, three
// zeros, 1, 1, $4F and the byte at $DFFF that every read inverts (its value
// persists for the life of the program).
struct MemEmuIdBlock {
    BYTE bytes[0x60];
};

static constexpr MemEmuIdBlock mem_emu_id_make()
{
    constexpr char text[] =
        "ORBA 1.6  "
        "CYCLE-EXACT COMMODORE 64 EMULATOR - WRITTEN BY THE ORBA DEVELOPERS - GREETINGS!";
    static_assert(sizeof(text) - 1 == 89, "identification text must fill $DFA0-$DFF8");
    MemEmuIdBlock block{};
    for (int i = 0; i < 89; i++)
        block.bytes[i] = (BYTE)text[i];
    block.bytes[0x5c] = 1;
    block.bytes[0x5d] = 1;
    block.bytes[0x5e] = 0x4f;
    block.bytes[0x5f] = 0x55;
    return block;
}

static MemEmuIdBlock mem_emu_id = mem_emu_id_make();

static BYTE mem_emu_id_read(WORD addr)
{
    addr &= 0xff;
    if (addr == 0xff)
        mem_emu_id.bytes[0x5f] ^= 0xff;
    return mem_emu_id.bytes[addr - 0xa0];
}

// Pseudo-random byte of an address that nothing answers.
static BYTE mem_unconnected_read()
{
    return (BYTE)(util_random() & 0xff);
}

// --- page handlers ----------------------------------------------------------

static BYTE zero_page_read(WORD addr)
{
    return mem_ram[addr & 0xff];
}

static BYTE ram_read(WORD addr)
{
    return mem_ram[addr];
}

static void ram_store(WORD addr, BYTE value)
{
    mem_ram[addr] = value;
}

// Page $FF: a store to $FF00 starts a RAM expansion unit transfer that was
// armed to wait for it.
static void ram_store_ff(WORD addr, BYTE value)
{
    mem_ram[addr] = value;
    if (addr == 0xff00)
        reu_dma(-1);
}

static BYTE basic_read(WORD addr)
{
    return mem_basic_rom[addr & 0x1fff];
}

static BYTE kernal_read(WORD addr)
{
    return mem_kernal_rom[addr & 0x1fff];
}

static BYTE chargen_read(WORD addr)
{
    return mem_chargen_rom[addr & 0x0fff];
}

static BYTE mem_watch_read(WORD addr)
{
    mon_watch_push_load(addr, e_comp_space);
    return mem_read_tab[mem_config][addr >> 8](addr);
}

static void mem_watch_store(WORD addr, BYTE value)
{
    mon_watch_push_store(addr, e_comp_space);
    mem_write_tab[mem_vbank][mem_config][addr >> 8](addr, value);
}

static BYTE mem_expert_read(WORD addr)
{
    cartridge_access_hook(addr);
    return mem_read_tab_orig[mem_config][addr >> 8](addr);
}

static void mem_expert_store(WORD addr, BYTE value)
{
    cartridge_access_hook(addr);
    mem_write_tab_orig[mem_vbank][mem_config][addr >> 8](addr, value);
}

// --- expansion areas --------------------------------------------------------

BYTE io1_read(WORD addr)
{
    if (sid_in_stereo_range(addr))
        return sid2_read(addr);
    if (cartridge_get_active_kind() == CARTRIDGE_NONE)
        return mem_unconnected_read();
    return cartridge_read_io1(addr);
}

void io1_store(WORD addr, BYTE value)
{
    if (sid_in_stereo_range(addr))
        sid2_store(addr, value);
    if (cartridge_get_active_kind() != CARTRIDGE_NONE)
        cartridge_store_io1(addr, value);
}

BYTE io2_read(WORD addr)
{
    if (sid_in_stereo_range(addr))
        return sid2_read(addr);
    if (cartridge_get_active_kind() != CARTRIDGE_NONE)
        return cartridge_read_io2(addr);
    if (emu_id && addr >= 0xdfa0)
        return mem_emu_id_read(addr);
    if (reu_enabled)
        return reu_read((WORD)(addr & 0x0f));
    return mem_unconnected_read();
}

void io2_store(WORD addr, BYTE value)
{
    if (sid_in_stereo_range(addr))
        sid2_store(addr, value);
    if (cartridge_get_active_kind() != CARTRIDGE_NONE)
        cartridge_store_io2(addr, value);
    else if (reu_enabled)
        reu_store((WORD)(addr & 0x0f), value);
}

// --- processor port and switching -------------------------------------------

// Port bits 6 and 7 have no pins on the C64: switched to input they keep
// the level they last drove on the line's own capacitance until it leaks
// away. A 6510 holds a 1 for about a third of a second: 350000 cycles,
// some 18 PAL frames.
constexpr Clock MEM_PORT_FALLOFF_CYCLES = 350000;

// One alarm per floating bit (index 0 bit 6, 1 bit 7), created with the
// first table build once the main CPU has its alarm context; without them
// the bits keep their level.
static Alarm *mem_port_falloff_alarm[2];

static void mem_port_update(int tape_sense);

static void mem_port_falloff(Clock, void *data)
{
    BYTE bit = (BYTE)(uintptr_t)data;
    ProcessorPort *p = &mem_pport;
    if (!(p->dir & bit))
        p->data_out &= (BYTE)~bit;
    mem_port_update(p->tape_sense);
}

// A floating bit that holds a 1 starts (or keeps) its countdown; a driven
// bit, or one that has dropped, has none.
static void mem_port_schedule_falloff(const ProcessorPort *p)
{
    for (int i = 0; i < 2; i++) {
        Alarm *alarm = mem_port_falloff_alarm[i];
        if (alarm == nullptr)
            continue;
        BYTE bit = (BYTE)(0x40 << i);
        if ((p->dir & bit) || !(p->data_out & bit))
            alarm_unset(alarm);
        else if (alarm->pending_idx < 0)
            alarm_set(alarm, maincpu_clk + MEM_PORT_FALLOFF_CYCLES);
    }
}

void mem_port_restart_falloff()
{
    if (mem_port_falloff_alarm[0] == nullptr && maincpu_alarm_context != nullptr) {
        mem_port_falloff_alarm[0] =
            alarm_new(maincpu_alarm_context, "PortBit6", mem_port_falloff, (void *)(uintptr_t)0x40);
        mem_port_falloff_alarm[1] =
            alarm_new(maincpu_alarm_context, "PortBit7", mem_port_falloff, (void *)(uintptr_t)0x80);
    }
    for (Alarm *alarm : mem_port_falloff_alarm)
        if (alarm != nullptr)
            alarm_unset(alarm);
}

// Recompute what the port reads at $01 and tell the datasette about changes
// of its motor and write lines (only on change). Input bits 0-2 and 4 have
// pull-ups and read 1; input bits 3, 6 and 7 read the level they last drove
// (6 and 7 until it falls off); input bit 5 reads 0.
static void mem_port_update(int tape_sense)
{
    ProcessorPort *p = &mem_pport;
    p->data_out = (BYTE)((~p->dir & p->data_out) | (p->data & p->dir));
    mem_port_schedule_falloff(p);

    BYTE value = (BYTE)((~p->dir | p->data) & (p->data_out | 0x17));
    if (!(p->dir & 0x20))
        value &= (BYTE)~0x20;
    if (tape_sense && !(p->dir & 0x10))
        value &= (BYTE)~0x10;
    mem_ram[1] = value;

    BYTE motor = (BYTE)(p->dir & p->data & 0x20);
    if (motor != p->last_motor) {
        p->last_motor = motor;
        // The motor runs while the output line is low.
        mem_datasette_motor(motor == 0);
    }
    BYTE write = (BYTE)((~p->dir | p->data) & 0x08);
    if (write != p->last_write) {
        p->last_write = write;
        mem_datasette_write(write);
    }
    mem_ram[0] = p->dir;
}

static void mem_refresh_fetch_window()
{
    if (mem_bank_base == nullptr)
        return;
    unsigned page = (maincpu_window_pc & 0xffff) >> 8;
    BYTE *p = _mem_read_base_tab_ptr[page];
    *mem_bank_base = p ? p - (page << 8) : nullptr;
    *mem_bank_limit = mem_read_limit_tab_ptr[page];
}

static void mem_select_rows()
{
    if (mem_watchpoints_on) {
        _mem_read_tab_ptr = mem_read_tab_watch;
        _mem_write_tab_ptr = mem_write_tab_watch;
    } else {
        _mem_read_tab_ptr = mem_read_tab[mem_config];
        _mem_write_tab_ptr = mem_write_tab[mem_vbank][mem_config];
    }
}

static void mem_switch()
{
    const ProcessorPort *p = &mem_pport;
    // The lines count as one bit each whatever byte a caller left there.
    mem_config = ((~p->dir | p->data) & 7) | ((mem_exrom & 1) << 3) | ((mem_game & 1) << 4);
    mem_port_update(p->tape_sense);
    mem_select_rows();
    _mem_read_base_tab_ptr = mem_read_base_tab[mem_config];
    mem_read_limit_tab_ptr = mem_read_limit_tab[mem_config];
    mem_refresh_fetch_window();
}

void mem_update_config()
{
    mem_switch();
}

void mem_set_tape_sense(int sense)
{
    mem_pport.tape_sense = sense;
    mem_switch();
}

void mem_set_exrom(int level)
{
    mem_exrom = level ? 0 : 1;
    mem_switch();
}

void mem_set_vbank(int bank)
{
    mem_vbank = bank & 3;
    // The watch store handler looks the bank up at each store.
    if (!mem_watchpoints_on)
        _mem_write_tab_ptr = mem_write_tab[mem_vbank][mem_config];
    vicii_set_vbank(mem_vbank);
}

int mem_get_vbank()
{
    return mem_vbank;
}

void mem_store_zero_page(WORD addr, BYTE value)
{
    switch (addr & 0xff) {
    case 0:
        if (mem_pport.dir != value) {
            mem_pport.dir = value;
            mem_switch();
        }
        break;
    case 1:
        if (mem_pport.data != value) {
            mem_pport.data = value;
            mem_switch();
        }
        break;
    default:
        mem_ram[addr & 0xff] = value;
        break;
    }
}

void mem_toggle_watchpoints(int on, void *)
{
    mem_watchpoints_on = on ? 1 : 0;
    mem_select_rows();
}

int mem_rom_trap_allowed(WORD addr)
{
    return addr >= 0xe000 && (mem_config_map[mem_config] & MAP_KERNAL) ? 1 : 0;
}

void mem_set_datasette_callbacks(void (*motor)(int on), void (*write_bit)(int level))
{
    mem_datasette_motor = motor ? motor : datasette_set_motor;
    mem_datasette_write = write_bit ? write_bit : datasette_toggle_write_bit;
}

void mem_set_bank_pointer(BYTE **base, int *limit)
{
    mem_bank_base = base;
    mem_bank_limit = limit;
}

BYTE mem_read(WORD addr)
{
    return _mem_read_tab_ptr[addr >> 8](addr);
}

void mem_store(WORD addr, BYTE value)
{
    _mem_write_tab_ptr[addr >> 8](addr, value);
}

// --- building the tables ----------------------------------------------------

static int mem_limit_region(int page)
{
    if (page < 0x80)
        return 0;
    if (page < 0xa0)
        return 1;
    if (page < 0xc0)
        return 2;
    if (page < 0xd0)
        return 3;
    if (page < 0xe0)
        return 4;
    return 5;
}

static void mem_limit_init()
{
    for (int c = 0; c < MEM_CONFIGS; c++) {
        for (int page = 0; page < 0x100; page++)
            mem_read_limit_tab[c][page] = mem_config_limits[c][mem_limit_region(page)];
        mem_read_limit_tab[c][0x100] = -1;
    }
}

static void mem_set_read(int c, int first, int last, MemReadFunc f, BYTE *base)
{
    for (int page = first; page <= last; page++) {
        mem_read_tab[c][page] = f;
        mem_read_base_tab[c][page] = base ? base + ((page - first) << 8) : nullptr;
    }
}

static void mem_set_store(int c, int first, int last, MemStoreFunc f)
{
    for (int b = 0; b < MEM_VBANKS; b++)
        for (int page = first; page <= last; page++)
            mem_write_tab[b][c][page] = f;
}

static void mem_build_ram(int c)
{
    mem_read_tab[c][0] = zero_page_read;
    mem_read_base_tab[c][0] = mem_ram;
    for (int b = 0; b < MEM_VBANKS; b++)
        mem_write_tab[b][c][0] = mem_store_zero_page;

    for (int page = 1; page <= 0xfe; page++) {
        mem_read_tab[c][page] = ram_read;
        mem_read_base_tab[c][page] = mem_ram + (page << 8);
        for (int b = 0; b < MEM_VBANKS; b++) {
            MemStoreFunc f = ram_store;
            if ((page & 0xc0) == (b << 6)) {
                if ((page & 0x3f) == 0x39)
                    f = vicii_mem_store_page39;
                else if ((page & 0x3f) == 0x3f)
                    f = vicii_mem_store_page3f;
                else
                    f = vicii_mem_store;
            }
            mem_write_tab[b][c][page] = f;
        }
    }

    mem_read_tab[c][0xff] = ram_read;
    mem_read_base_tab[c][0xff] = mem_ram + 0xff00;
    for (int b = 0; b < MEM_VBANKS; b++)
        mem_write_tab[b][c][0xff] = ram_store_ff;
}

static void mem_build_io(int c)
{
    mem_set_read(c, 0xd0, 0xd3, vicii_read, nullptr);
    mem_set_store(c, 0xd0, 0xd3, vicii_store);
    mem_set_read(c, 0xd4, 0xd7, sid_read, nullptr);
    mem_set_store(c, 0xd4, 0xd7, sid_store);
    mem_set_read(c, 0xd8, 0xdb, vicii_colorram_read, nullptr);
    mem_set_store(c, 0xd8, 0xdb, vicii_colorram_store);
    mem_set_read(c, 0xdc, 0xdc, cia1_read, nullptr);
    mem_set_store(c, 0xdc, 0xdc, cia1_store);
    mem_set_read(c, 0xdd, 0xdd, cia2_read, nullptr);
    mem_set_store(c, 0xdd, 0xdd, cia2_store);
    mem_set_read(c, 0xde, 0xde, io1_read, nullptr);
    mem_set_store(c, 0xde, 0xde, io1_store);
    mem_set_read(c, 0xdf, 0xdf, io2_read, nullptr);
    mem_set_store(c, 0xdf, 0xdf, io2_store);
}

static void mem_install_expert(int c, int first, int last)
{
    for (int page = first; page <= last; page++) {
        mem_read_tab[c][page] = mem_expert_read;
        for (int b = 0; b < MEM_VBANKS; b++)
            mem_write_tab[b][c][page] = mem_expert_store;
    }
}

void mem_build_tables()
{
    mem_limit_init();

    for (int page = 0; page < MEM_PAGES; page++) {
        mem_read_tab_watch[page] = mem_watch_read;
        mem_write_tab_watch[page] = mem_watch_store;
    }

    for (int c = 0; c < MEM_CONFIGS; c++) {
        unsigned map = mem_config_map[c];
        mem_build_ram(c);
        if (map & MAP_BASIC)
            mem_set_read(c, 0xa0, 0xbf, basic_read, mem_basic_rom);
        if (map & MAP_CHARGEN)
            mem_set_read(c, 0xd0, 0xdf, chargen_read, mem_chargen_rom);
        if (map & MAP_IO)
            mem_build_io(c);
        if (map & MAP_KERNAL)
            mem_set_read(c, 0xe0, 0xff, kernal_read, mem_kernal_rom);
        if (map & MAP_ROML)
            mem_set_read(c, 0x80, 0x9f, cartridge_read_roml, nullptr);
        if (map & MAP_ULTIMAX) {
            mem_set_store(c, 0x80, 0x9f, cartridge_store_roml);
            mem_set_read(c, 0xa0, 0xbf, cartridge_read_ultimax_a000, nullptr);
            mem_set_store(c, 0xa0, 0xbf, cartridge_store_ultimax_a000);
        }
        if (map & MAP_ROMH_E000)
            mem_set_read(c, 0xe0, 0xff, cartridge_read_romh, nullptr);
        if (map & MAP_ROMH_A000)
            mem_set_read(c, 0xa0, 0xbf, cartridge_read_romh, nullptr);

        mem_read_tab[c][0x100] = mem_read_tab[c][0];
        mem_read_base_tab[c][0x100] = mem_read_base_tab[c][0];
        for (int b = 0; b < MEM_VBANKS; b++)
            mem_write_tab[b][c][0x100] = mem_write_tab[b][c][0];
    }

    for (int c = 0; c < MEM_CONFIGS; c++) {
        for (int page = 0; page < MEM_PAGES; page++) {
            mem_read_tab_orig[c][page] = mem_read_tab[c][page];
            for (int b = 0; b < MEM_VBANKS; b++)
                mem_write_tab_orig[b][c][page] = mem_write_tab[b][c][page];
        }
    }

    mem_pport.dir = 0x2f;
    mem_pport.data = 0x37;
    mem_port_restart_falloff();
    mem_exrom = 0;
    mem_game = 0;

    // The Expert cartridge watches the bus in the areas it can claim. Fetch
    // base and limit stay as they are: opcode bytes fetched straight from
    // host memory do not reach the hook.
    if (cartridge_get_active_kind() == MEM_EXPERT_KIND) {
        for (int c = 0; c < MEM_CONFIGS; c++) {
            if (c < 16) {
                mem_install_expert(c, 0x80, 0x9f);
                mem_install_expert(c, 0xe0, 0xff);
            } else {
                mem_install_expert(c, 0x00, 0x7f);
                mem_install_expert(c, 0xa0, 0xff);
            }
        }
    }

    mem_switch();
    cartridge_config_init();
}
