// The drive CPU's memory map. Every decision is taken when the tables are
// built: an access is one indirect call through the page's handler, with no
// range test. Entry 256 (the page after $FF) equals entry 0, so the
// three-byte fetch at $FFFE/$FFFF wraps safely. Beside each handler the
// tables keep the page's host bytes where the handler does no more than
// read or store a plain byte (RAM, ROM, open bus, an ignored store), so
// that the CPU's bus need not call it; watch mode clears them.
//
// Address map by type (later rows overwrite earlier ones; everything else is
// open bus: a read gives the address's high byte, a store is ignored):
//
//   1541, 1571, 1581        $8000-$FFFF ROM window
//   1541-II, 2031, 1001,    $C000-$FFFF ROM
//   8050, 8250
//   2040                    $E000-$FFFF ROM
//   3040, 4040              $D000-$FFFF ROM
//   1541, 1541-II, 1571,    $0000-$07FF RAM (2 KB; the 1581 $0000-$1FFF)
//   1581, 2031
//   IEEE-488 types          each 1 KB of $0000-$0FFF: $x000-$x1FF RIOT RAM
//                           (RAM $00-$FF), $x200-$x3FF the RIOTs (bit 7 of
//                           the address picks RIOT2); $1000-$50FF the shared
//                           buffers: block $n000 is RAM ($n-1) * $400 + $100,
//                           1 KB repeated four times; page $50 is RAM
//                           $1100-$11FF
//   1541, 1541-II, 1571,    $1800-$1BFF VIA1, $1C00-$1FFF VIA2
//   2031
//   1571                    $2000-$23FF WD1770, $4000-$43FF CIA
//   1581                    $4000-$43FF CIA, $6000-$63FF WD1770
//   1541, 1541-II           the enabled 8 KB RAM expansions at $2000,
//                           $4000, $6000, $8000, $A000 (after start-up)
//
// The stack page is drive RAM + $100, or RAM + 0 for the IEEE-488 types,
// whose page 1 is page 0's RIOT RAM.
#include "drive/drivemem.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "drive/cia1571d.h"
#include "drive/cia1581d.h"
#include "drive/via1d.h"
#include "drive/via2d.h"
#include "drive/iecbus.h"
#include "drive/drive.h"
#include "drive/riot1d.h"
#include "drive/riot2d.h"
#include "drive/wd1770.h"
#include "monitor/monitor.h"

namespace {

BYTE drivemem_open_bus_read(DriveCpuContext *, WORD addr)
{
    return (BYTE)(addr >> 8);
}

void drivemem_store_ignore(DriveCpuContext *, WORD, BYTE)
{
}

BYTE drivemem_rom_read(DriveCpuContext *ctx, WORD addr)
{
    return ctx->drive->rom[addr & 0x7fff];
}

BYTE drivemem_ram_read(DriveCpuContext *ctx, WORD addr)
{
    return ctx->ram[addr & 0x1fff];
}

void drivemem_ram_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    ctx->ram[addr & 0x1fff] = value;
}

BYTE drivemem_riot_ram_read(DriveCpuContext *ctx, WORD addr)
{
    return ctx->ram[addr & 0xff];
}

void drivemem_riot_ram_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    ctx->ram[addr & 0xff] = value;
}

BYTE drivemem_riot_read(DriveCpuContext *ctx, WORD addr)
{
    return (addr & 0x80) ? riot2d_read(ctx, addr) : riot1d_read(ctx, addr);
}

void drivemem_riot_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    if (addr & 0x80)
        riot2d_store(ctx, addr, value);
    else
        riot1d_store(ctx, addr, value);
}

unsigned drivemem_buffer_offset(WORD addr)
{
    return ((addr >> 12) & 7) * 0x400u + (addr & 0x3ffu) - 0x300u;
}

BYTE drivemem_buffer_read(DriveCpuContext *ctx, WORD addr)
{
    return ctx->ram[drivemem_buffer_offset(addr)];
}

void drivemem_buffer_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    ctx->ram[drivemem_buffer_offset(addr)] = value;
}

template <int E>
BYTE drivemem_ram_expansion_read(DriveCpuContext *ctx, WORD addr)
{
    return ctx->drive->ram_expansion[E][addr & 0x1fff];
}

template <int E>
void drivemem_ram_expansion_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    ctx->drive->ram_expansion[E][addr & 0x1fff] = value;
}

const DriveReadFunc drivemem_expansion_reads[DRIVE_RAM_EXPANSIONS] = {
    drivemem_ram_expansion_read<0>, drivemem_ram_expansion_read<1>, drivemem_ram_expansion_read<2>,
    drivemem_ram_expansion_read<3>, drivemem_ram_expansion_read<4>,
};
const DriveStoreFunc drivemem_expansion_stores[DRIVE_RAM_EXPANSIONS] = {
    drivemem_ram_expansion_store<0>, drivemem_ram_expansion_store<1>, drivemem_ram_expansion_store<2>,
    drivemem_ram_expansion_store<3>, drivemem_ram_expansion_store<4>,
};

// Open bus as bytes: every byte of row p reads p. Filled once.
BYTE drivemem_open_bus[256][256];
bool drivemem_open_bus_filled = false;
// Where ignored stores go; never read.
BYTE drivemem_store_sink[256];

// The host bytes of a page that the read handler f serves as plain bytes,
// or null for a page with a chip behind it.
const BYTE *drivemem_plain_read_page(DriveCpuContext *ctx, int page, DriveReadFunc f)
{
    WORD addr = (WORD)(page << 8);
    if (f == drivemem_ram_read)
        return ctx->ram + (addr & 0x1fff);
    if (f == drivemem_riot_ram_read)
        return ctx->ram;
    if (f == drivemem_buffer_read)
        return ctx->ram + drivemem_buffer_offset(addr);
    if (f == drivemem_rom_read)
        return ctx->drive->rom + (addr & 0x7fff);
    if (f == drivemem_open_bus_read)
        return drivemem_open_bus[page & 0xff];
    for (int e = 0; e < DRIVE_RAM_EXPANSIONS; e++)
        if (f == drivemem_expansion_reads[e] && ctx->drive->ram_expansion[e] != nullptr)
            return ctx->drive->ram_expansion[e] + (addr & 0x1fff);
    return nullptr;
}

BYTE *drivemem_plain_store_page(DriveCpuContext *ctx, int page, DriveStoreFunc f)
{
    WORD addr = (WORD)(page << 8);
    if (f == drivemem_ram_store)
        return ctx->ram + (addr & 0x1fff);
    if (f == drivemem_riot_ram_store)
        return ctx->ram;
    if (f == drivemem_buffer_store)
        return ctx->ram + drivemem_buffer_offset(addr);
    if (f == drivemem_store_ignore)
        return drivemem_store_sink;
    for (int e = 0; e < DRIVE_RAM_EXPANSIONS; e++)
        if (f == drivemem_expansion_stores[e] && ctx->drive->ram_expansion[e] != nullptr)
            return ctx->drive->ram_expansion[e] + (addr & 0x1fff);
    return nullptr;
}

void drivemem_fill_open_bus()
{
    if (drivemem_open_bus_filled)
        return;
    for (int page = 0; page < 256; page++)
        std::memset(drivemem_open_bus[page], page, sizeof drivemem_open_bus[page]);
    drivemem_open_bus_filled = true;
}

void drivemem_map(DriveCpuContext *ctx, int first, int last, DriveReadFunc read, DriveStoreFunc store)
{
    for (int page = first; page <= last; page++) {
        ctx->read_table_normal[page] = read;
        ctx->store_table_normal[page] = store;
    }
}

void drivemem_map_rom(DriveCpuContext *ctx, int first)
{
    for (int page = first; page <= 0xff; page++)
        ctx->read_table_normal[page] = drivemem_rom_read;
}

void drivemem_unknown_type(int type)
{
    log_error(LOG_HANDLE_DEFAULT, "DRIVEMEM: Unknown drive type `%i'.", type);
}

bool drivemem_is_ieee_type(int type)
{
    return drive_type_is_ieee(type) && type != DRIVE_TYPE_2031;
}

}  // namespace

void drivemem_init(DriveCpuContext *ctx, int type)
{
    DriveState *d = ctx->drive;

    for (int page = 0; page <= 0x100; page++) {
        ctx->read_table_watch[page] = drivemem_watch_read;
        ctx->store_table_watch[page] = drivemem_watch_store;
        ctx->read_table_normal[page] = drivemem_open_bus_read;
        ctx->store_table_normal[page] = drivemem_store_ignore;
    }

    switch (type) {
    case DRIVE_TYPE_1541II: case DRIVE_TYPE_2031: case DRIVE_TYPE_1001:
    case DRIVE_TYPE_8050: case DRIVE_TYPE_8250:
        drivemem_map_rom(ctx, 0xc0);
        break;
    case DRIVE_TYPE_2040:
        drivemem_map_rom(ctx, 0xe0);
        break;
    case DRIVE_TYPE_3040: case DRIVE_TYPE_4040:
        drivemem_map_rom(ctx, 0xd0);
        break;
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1571: case DRIVE_TYPE_1581:
        drivemem_map_rom(ctx, 0x80);
        break;
    default:
        break;
    }

    switch (type) {
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1541II: case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1581: case DRIVE_TYPE_2031:
        ctx->stack_offset = 0x100;
        drivemem_map(ctx, 0x00, type == DRIVE_TYPE_1581 ? 0x1f : 0x07, drivemem_ram_read,
                     drivemem_ram_store);
        break;
    default:
        if (drivemem_is_ieee_type(type)) {
            ctx->stack_offset = 0;
            for (int k = 0; k <= 4; k++) {
                drivemem_map(ctx, 4 * k, 4 * k + 1, drivemem_riot_ram_read, drivemem_riot_ram_store);
                drivemem_map(ctx, 4 * k + 2, 4 * k + 3, drivemem_riot_read, drivemem_riot_store);
            }
            drivemem_map(ctx, 0x10, 0x50, drivemem_buffer_read, drivemem_buffer_store);
        }
        break;
    }

    switch (type) {
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1541II: case DRIVE_TYPE_1571: case DRIVE_TYPE_2031:
        drivemem_map(ctx, 0x18, 0x1b, via1d_read, via1d_store);
        drivemem_map(ctx, 0x1c, 0x1f, via2d_read, via2d_store);
        break;
    default:
        break;
    }
    if (type == DRIVE_TYPE_1571) {
        drivemem_map(ctx, 0x40, 0x43, cia1571_read, cia1571_store);
        drivemem_map(ctx, 0x20, 0x23, wd1770_mem_read, wd1770_mem_store);
    } else if (type == DRIVE_TYPE_1581) {
        drivemem_map(ctx, 0x40, 0x43, cia1581_read, cia1581_store);
        drivemem_map(ctx, 0x60, 0x63, wd1770_mem_read, wd1770_mem_store);
    }

    // Every rebuild hands out cleared expansion RAM.
    if (drive_is_initialised() && (type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II)) {
        for (int e = 0; e < DRIVE_RAM_EXPANSIONS; e++) {
            if (!d->ram_expansion_enabled[e])
                continue;
            std::free(d->ram_expansion[e]);
            d->ram_expansion[e] = (BYTE *)xcalloc(1, 0x2000);
            int first = 0x20 + 0x20 * e;
            drivemem_map(ctx, first, first + 0x1f, drivemem_expansion_reads[e],
                         drivemem_expansion_stores[e]);
        }
    }

    ctx->read_table_normal[0x100] = ctx->read_table_normal[0];
    ctx->store_table_normal[0x100] = ctx->store_table_normal[0];
    drivemem_fill_open_bus();
    for (int page = 0; page <= 0x100; page++) {
        ctx->read_page_normal[page] = drivemem_plain_read_page(ctx, page, ctx->read_table_normal[page]);
        ctx->store_page_normal[page] = drivemem_plain_store_page(ctx, page, ctx->store_table_normal[page]);
    }
    drivecpu_toggle_watchpoints(ctx, 0);

    switch (type) {
    case DRIVE_TYPE_1001: case DRIVE_TYPE_2031: case DRIVE_TYPE_8050:
    case DRIVE_TYPE_1541II: case DRIVE_TYPE_8250:
        d->rom_start = 0xc000;
        break;
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1581: case DRIVE_TYPE_1571:
        d->rom_start = 0x8000;
        break;
    case DRIVE_TYPE_2040:
        d->rom_start = 0xe000;
        break;
    case DRIVE_TYPE_3040: case DRIVE_TYPE_4040:
        d->rom_start = 0xd000;
        break;
    case DRIVE_TYPE_NONE:
        break;
    default:
        drivemem_unknown_type(type);
        break;
    }
}

BYTE drivemem_watch_read(DriveCpuContext *ctx, WORD addr)
{
    mon_watch_push_load(addr, ctx->memspace);
    return ctx->read_table_normal[addr >> 8](ctx, addr);
}

void drivemem_watch_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    mon_watch_push_store(addr, ctx->memspace);
    ctx->store_table_normal[addr >> 8](ctx, addr, value);
}

namespace {

struct DrivememRegionRow {
    const char *name;
    WORD start;
    WORD end;
};

const DrivememRegionRow drivemem_regions_via[] = {{"VIA1", 0x1800, 0x180f}, {"VIA2", 0x1c00, 0x1c0f}};
const DrivememRegionRow drivemem_regions_1571[] = {
    {"VIA1", 0x1800, 0x180f}, {"VIA2", 0x1c00, 0x1c0f}, {"WD1770", 0x2000, 0x2003}, {"CIA", 0x4000, 0x400f}};
const DrivememRegionRow drivemem_regions_1581[] = {{"CIA", 0x4000, 0x400f}, {"WD1770", 0x6000, 0x6003}};
const DrivememRegionRow drivemem_regions_riot[] = {{"RIOT1", 0x0200, 0x021f}, {"RIOT2", 0x0280, 0x029f}};

template <size_t N>
MonitorIoRegion *drivemem_make_regions(const DrivememRegionRow (&rows)[N])
{
    // One block for the whole list.
    MonitorIoRegion *list = (MonitorIoRegion *)xcalloc(N, sizeof(MonitorIoRegion));
    for (size_t i = 0; i < N; i++) {
        list[i].name = rows[i].name;
        list[i].start = rows[i].start;
        list[i].end = rows[i].end;
        list[i].next = i + 1 < N ? &list[i + 1] : nullptr;
    }
    return list;
}

}  // namespace

MonitorIoRegion *drivemem_io_regions(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1541II: case DRIVE_TYPE_2031:
        return drivemem_make_regions(drivemem_regions_via);
    case DRIVE_TYPE_1571:
        return drivemem_make_regions(drivemem_regions_1571);
    case DRIVE_TYPE_1581:
        return drivemem_make_regions(drivemem_regions_1581);
    case DRIVE_TYPE_1001: case DRIVE_TYPE_2040: case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040: case DRIVE_TYPE_8050: case DRIVE_TYPE_8250:
        return drivemem_make_regions(drivemem_regions_riot);
    default:
        drivemem_unknown_type(type);
        return nullptr;
    }
}

void drivemem_free_io_regions(MonitorIoRegion *list)
{
    std::free(list);
}

MonitorIoRegion *drive0_mem_io_regions(void *)
{
    return drivemem_io_regions(drive[0].type);
}

MonitorIoRegion *drive1_mem_io_regions(void *)
{
    return drivemem_io_regions(drive[1].type);
}
