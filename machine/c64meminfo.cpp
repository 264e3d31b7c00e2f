// The monitor's view of C64 memory: named banks over the memory images,
// read, peek and store by bank, the I/O area by page with the chips' peek
// functions, the named I/O regions, the screen location for the screen dump
// and the BASIC program pointers; and the main CPU's record for the monitor.
//
// Banks:
//   0 "cpu"   what the CPU sees now (current read and store rows)
//   1 "ram"   the 64 KB RAM ("default" names the same bank)
//   2 "rom"   BASIC $A000-$BFFF, character ROM $D000-$DFFF, Kernal
//             $E000-$FFFF, RAM elsewhere; stores to the ROM areas are dropped
//   3 "io"    the I/O chips at $D000-$DFFF, elsewhere as "cart" (stores as "rom")
//   4 "cart"  ROML bank 0 at $8000-$9FFF, ROMH bank 0 at $A000-$BFFF, then
//             as "rom"; stores go to RAM
// A peek differs from a read only in bank "io": there the VIC-II and the
// CIAs are read through their peek functions. The SID, colour RAM and the
// expansion areas have none, so peeking $DFFF still toggles the
// identification byte.
#include <cstring>

#include "core/util.h"
#include "machine/c64cia1.h"
#include "machine/c64cia2.h"
#include "machine/cart/cartridge.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "monitor/monitor.h"
#include "sound/sid.h"
#include "video/vicii.h"

static const char *mem_bank_names[] = {"default", "cpu", "ram", "rom", "io", "cart", nullptr};
static const int mem_bank_numbers[] = {MEM_BANK_RAM, MEM_BANK_CPU, MEM_BANK_RAM,
                                       MEM_BANK_ROM, MEM_BANK_IO,  MEM_BANK_CART};

const char **mem_bank_list()
{
    return mem_bank_names;
}

int mem_bank_from_name(const char *name)
{
    for (int i = 0; mem_bank_names[i] != nullptr; i++)
        if (strcmp(mem_bank_names[i], name) == 0)
            return mem_bank_numbers[i];
    return -1;
}

// --- the I/O area by page ---------------------------------------------------

BYTE mem_io_read(WORD addr)
{
    if (addr < 0xd000 || addr > 0xdfff)
        return 0xff;
    switch ((addr >> 8) & 0x0f) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        return vicii_read(addr);
    case 0x4: case 0x5: case 0x6: case 0x7:
        return sid_read(addr);
    case 0x8: case 0x9: case 0xa: case 0xb:
        return vicii_colorram_read(addr);
    case 0xc:
        return cia1_read(addr);
    case 0xd:
        return cia2_read(addr);
    case 0xe:
        return io1_read(addr);
    default:
        return io2_read(addr);
    }
}

BYTE mem_io_peek(WORD addr)
{
    if (addr < 0xd000 || addr > 0xdfff)
        return 0xff;
    switch ((addr >> 8) & 0x0f) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        return vicii_peek(addr);
    case 0xc:
        return cia1_peek(addr);
    case 0xd:
        return cia2_peek(addr);
    default:
        return mem_io_read(addr);
    }
}

void mem_io_store(WORD addr, BYTE value)
{
    if (addr < 0xd000 || addr > 0xdfff)
        return;
    switch ((addr >> 8) & 0x0f) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        vicii_store(addr, value);
        break;
    case 0x4: case 0x5: case 0x6: case 0x7:
        sid_store(addr, value);
        break;
    case 0x8: case 0x9: case 0xa: case 0xb:
        vicii_colorram_store(addr, value);
        break;
    case 0xc:
        cia1_store(addr, value);
        break;
    case 0xd:
        cia2_store(addr, value);
        break;
    case 0xe:
        io1_store(addr, value);
        break;
    default:
        io2_store(addr, value);
        break;
    }
}

// --- banks --------------------------------------------------------------------

static BYTE mem_bank_rom_read(WORD addr)
{
    if (addr >= 0xa000 && addr <= 0xbfff)
        return mem_basic_rom[addr & 0x1fff];
    if (addr >= 0xd000 && addr <= 0xdfff)
        return mem_chargen_rom[addr & 0x0fff];
    if (addr >= 0xe000)
        return mem_kernal_rom[addr & 0x1fff];
    return mem_ram[addr];
}

static BYTE mem_bank_cart_read(WORD addr)
{
    if (addr >= 0x8000 && addr <= 0x9fff)
        return cartridge_roml_banks[addr & 0x1fff];
    if (addr >= 0xa000 && addr <= 0xbfff)
        return cartridge_romh_banks[addr & 0x1fff];
    return mem_bank_rom_read(addr);
}

static BYTE mem_bank_access(int bank, WORD addr, bool peek)
{
    switch (bank) {
    case MEM_BANK_CPU:
        return mem_read(addr);
    case MEM_BANK_ROM:
        return mem_bank_rom_read(addr);
    case MEM_BANK_IO:
        if (addr >= 0xd000 && addr <= 0xdfff)
            return peek ? mem_io_peek(addr) : mem_io_read(addr);
        return mem_bank_cart_read(addr);
    case MEM_BANK_CART:
        return mem_bank_cart_read(addr);
    default:
        return mem_ram[addr];
    }
}

BYTE mem_bank_read(int bank, WORD addr, void *)
{
    return mem_bank_access(bank, addr, false);
}

BYTE mem_bank_peek(int bank, WORD addr, void *)
{
    return mem_bank_access(bank, addr, true);
}

void mem_bank_write(int bank, WORD addr, BYTE value, void *)
{
    switch (bank) {
    case MEM_BANK_CPU:
        mem_store(addr, value);
        return;
    case MEM_BANK_IO:
        if (addr >= 0xd000 && addr <= 0xdfff) {
            mem_io_store(addr, value);
            return;
        }
        [[fallthrough]];
    case MEM_BANK_ROM:
        if (addr >= 0xa000 && addr <= 0xbfff)
            return;
        if (addr >= 0xd000)
            return;
        mem_ram[addr] = value;
        return;
    default:
        mem_ram[addr] = value;
        return;
    }
}

// --- regions, screen, BASIC ---------------------------------------------------

MonitorIoRegion *mem_io_regions_get(void *)
{
    static const struct {
        const char *name;
        WORD start, end;
    } regions[] = {
        {"VIC-II", 0xd000, 0xd02e},
        {"SID", 0xd400, 0xd41f},
        {"CIA1", 0xdc00, 0xdc0f},
        {"CIA2", 0xdd00, 0xdd0f},
    };
    constexpr int n = sizeof regions / sizeof regions[0];
    MonitorIoRegion *list = (MonitorIoRegion *)xmalloc(sizeof(MonitorIoRegion) * n);
    for (int i = 0; i < n; i++) {
        list[i].name = regions[i].name;
        list[i].start = regions[i].start;
        list[i].end = regions[i].end;
        list[i].next = i + 1 < n ? &list[i + 1] : nullptr;
    }
    return list;
}

void mem_get_screen_parameter(WORD *base, BYTE *rows, BYTE *columns)
{
    unsigned matrix = (vicii_peek(0xd018) & 0xf0) << 6;
    unsigned bank = (unsigned)(~cia2_peek(0xdd00) & 0xff) << 14;
    *base = (WORD)(matrix | bank);
    *rows = 25;
    *columns = 40;
}

void mem_get_basic_text(WORD *start, WORD *end)
{
    if (start != nullptr)
        *start = (WORD)(mem_ram[0x2b] | (mem_ram[0x2c] << 8));
    if (end != nullptr)
        *end = (WORD)(mem_ram[0x2d] | (mem_ram[0x2e] << 8));
}

static void mem_put_word(WORD addr, WORD value)
{
    mem_ram[addr] = (BYTE)(value & 0xff);
    mem_ram[addr + 1] = (BYTE)(value >> 8);
}

void mem_set_basic_text(WORD start, WORD end)
{
    mem_put_word(0x2b, start);
    mem_put_word(0x2d, end);
    mem_put_word(0x2f, end);
    mem_put_word(0x31, end);
    mem_put_word(0xac, start);
    mem_put_word(0xae, end);
}

// --- the main CPU's record for the monitor -------------------------------------

static MonitorInterface mem_maincpu_monitor_interface = {
    &maincpu_regs,
    nullptr,
    &maincpu_int_status,
    &maincpu_clk,
    MEM_BANK_CPU,
    mem_bank_list,
    mem_bank_from_name,
    mem_bank_read,
    mem_bank_peek,
    mem_bank_write,
    mem_io_regions_get,
    mem_toggle_watchpoints,
    nullptr,
};

MonitorInterface *maincpu_monitor_interface_get()
{
    return &mem_maincpu_monitor_interface;
}
