// The drive memory map: what each page of each drive type reaches (one
// table of edges), the stack page and ROM start, the RAM expansions, the
// shared buffers of the IEEE-488 drives, the directly accessed pages, watch
// tables and I/O regions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "drive/cia1571d.h"
#include "drive/cia1581d.h"
#include "drive/wd1770.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "drive/riotcore.h"
#include "drive/via1d.h"
#include "drive/via2d.h"
#include "monitor/monitor.h"
#include "drive_fixture.h"
#include "../support/log_capture.h"

namespace {

class DriveMemTest : public DriveFixture {
protected:
    void SetUp() override
    {
        wire(false);
        // Mixing both address bytes makes ROM differ from open bus, which reads as the page
        // number: $8000 gives 0x5a and not 0x80, $C000 gives 0x1a and not 0xc0.
        for (int i = 0; i < 0x8000; i++)
            state->rom[i] = (BYTE)(i ^ (i >> 8) ^ 0x5a);
        // RAM byte 0 holds 1, so it too can be told from an open page 0, which reads 0.
        for (int i = 0; i < 0x2000; i++)
            ctx->ram[i] = (BYTE)(i * 13 + 1);
    }
    void build(int type)
    {
        state->type = type;
        drivemem_init(ctx.get(), type);
    }
    BYTE read(WORD a) { return drivecpu_read(ctx.get(), a); }
    // Both RIOTs of the test's context, registers cleared.
    void set_up_riots()
    {
        // Made on first use and kept, since one test sets the chips up again for several edges;
        // TearDown releases it.
        if (riot_alarms == nullptr)
            riot_alarms = alarm_context_new("riots");
        for (RiotContext *riot : {&ctx->riot1, &ctx->riot2}) {
            *riot = RiotContext{};
            riot_setup_context(riot, 0, "RIOT%d", -1, nullptr, ctx.get());
            riot_setup(riot, ctx->clock, riot_alarms, &ctx->interrupts, nullptr, nullptr);
        }
    }
    void TearDown() override
    {
        if (riot_alarms != nullptr)
            alarm_context_destroy(riot_alarms);
        DriveFixture::TearDown();
    }
    AlarmContext *riot_alarms = nullptr;
    // The 32 KB image stands for $8000-$FFFF, so $C000 is byte 0x4000 whatever the drive's ROM
    // start.
    BYTE rom_at(WORD a) const { return state->rom[a & 0x7fff]; }
};

// What an address reaches.
enum Reach { OPEN, ROM, RAM, VIA1, VIA2, CIA71, CIA81, WD, RIOT1, RIOT2 };

// One probe of the map: on this type, this address must reach that target. Type 0 stands for no
// drive, where the probes find open bus.
struct Edge {
    int type;
    WORD addr;
    Reach reach;
    int ram_offset;  // RAM: the drive RAM byte it reads
};

// Mostly first and last addresses of a range, where an error of one page would show. On the 2040
// the zero page RAM returns at $0110 and $0410, and the buffers are 1 KB blocks mirrored inside 4
// KB: $1000 and $1400 are both RAM 0x0100, $23FF is 0x0500 + 0x3ff = 0x08ff, and $4FFF is 0x0d00 +
// 0x3ff = 0x10ff.
const Edge edges[] = {
    {DRIVE_TYPE_1541, 0x0000, RAM, 0x0000},   {DRIVE_TYPE_1541, 0x07ff, RAM, 0x07ff},
    {DRIVE_TYPE_1541, 0x0800, OPEN, 0},       {DRIVE_TYPE_1541, 0x17ff, OPEN, 0},
    {DRIVE_TYPE_1541, 0x1800, VIA1, 0},       {DRIVE_TYPE_1541, 0x1bff, VIA1, 0},
    {DRIVE_TYPE_1541, 0x1c00, VIA2, 0},       {DRIVE_TYPE_1541, 0x1fff, VIA2, 0},
    {DRIVE_TYPE_1541, 0x2000, OPEN, 0},       {DRIVE_TYPE_1541, 0x7fff, OPEN, 0},
    {DRIVE_TYPE_1541, 0x8000, ROM, 0},        {DRIVE_TYPE_1541, 0xffff, ROM, 0},
    {DRIVE_TYPE_1541II, 0xbfff, OPEN, 0},     {DRIVE_TYPE_1541II, 0xc000, ROM, 0},
    {DRIVE_TYPE_1541II, 0x1800, VIA1, 0},     {DRIVE_TYPE_2031, 0x1c05, VIA2, 0},
    {DRIVE_TYPE_2031, 0xc000, ROM, 0},        {DRIVE_TYPE_2031, 0x8000, OPEN, 0},
    {DRIVE_TYPE_1571, 0x2000, WD, 0},         {DRIVE_TYPE_1571, 0x23ff, WD, 0},
    {DRIVE_TYPE_1571, 0x2400, OPEN, 0},       {DRIVE_TYPE_1571, 0x4000, CIA71, 0},
    {DRIVE_TYPE_1571, 0x43ff, CIA71, 0},      {DRIVE_TYPE_1571, 0x8000, ROM, 0},
    {DRIVE_TYPE_1571, 0x1800, VIA1, 0},       {DRIVE_TYPE_1581, 0x0800, RAM, 0x0800},
    {DRIVE_TYPE_1581, 0x1fff, RAM, 0x1fff},   {DRIVE_TYPE_1581, 0x2000, OPEN, 0},
    {DRIVE_TYPE_1581, 0x4000, CIA81, 0},      {DRIVE_TYPE_1581, 0x6003, WD, 0},
    {DRIVE_TYPE_1581, 0x6400, OPEN, 0},       {DRIVE_TYPE_1581, 0x8000, ROM, 0},
    {DRIVE_TYPE_2040, 0x0010, RAM, 0x0010},   {DRIVE_TYPE_2040, 0x0110, RAM, 0x0010},
    {DRIVE_TYPE_2040, 0x0410, RAM, 0x0010},   {DRIVE_TYPE_2040, 0x0205, RIOT1, 0},
    {DRIVE_TYPE_2040, 0x0285, RIOT2, 0},      {DRIVE_TYPE_2040, 0x0305, RIOT1, 0},
    {DRIVE_TYPE_2040, 0x0f85, RIOT2, 0},      {DRIVE_TYPE_2040, 0x1000, RAM, 0x0100},
    {DRIVE_TYPE_2040, 0x1400, RAM, 0x0100},   {DRIVE_TYPE_2040, 0x23ff, RAM, 0x08ff},
    {DRIVE_TYPE_2040, 0x4fff, RAM, 0x10ff},   {DRIVE_TYPE_2040, 0x50ff, RAM, 0x11ff},
    {DRIVE_TYPE_2040, 0x5100, OPEN, 0},       {DRIVE_TYPE_2040, 0xdfff, OPEN, 0},
    {DRIVE_TYPE_2040, 0xe000, ROM, 0},        {DRIVE_TYPE_3040, 0xd000, ROM, 0},
    {DRIVE_TYPE_4040, 0xcfff, OPEN, 0},       {DRIVE_TYPE_8050, 0xc000, ROM, 0},
    {DRIVE_TYPE_8250, 0x0285, RIOT2, 0},      {DRIVE_TYPE_1001, 0x3000, RAM, 0x0900},
    {0, 0x0000, OPEN, 0},                     {0, 0xffff, OPEN, 0},
};

TEST_F(DriveMemTest, EveryTypeReachesWhatItsMapSays)
{
    for (const Edge &e : edges) {
        build(e.type);
        std::string where = std::to_string(e.type) + " $" + std::to_string(e.addr);
        // For the VIAs, CIAs and WD1770 the handler's address is compared and no register is read,
        // so those chips need no set-up here.
        DriveReadFunc handler = ctx->read_table[e.addr >> 8];
        switch (e.reach) {
        case OPEN:
            // Open bus returns the high byte of the address, $17FF giving 0x17, and a store must
            // not change that.
            EXPECT_EQ(read(e.addr), e.addr >> 8) << where;
            drivecpu_store(ctx.get(), e.addr, 0x99);
            EXPECT_EQ(read(e.addr), e.addr >> 8) << where;
            break;
        case ROM: {
            EXPECT_EQ(read(e.addr), rom_at(e.addr)) << where;
            BYTE before = rom_at(e.addr);
            // The complement differs from the old byte in all eight bits, so a store that got
            // through could not go unnoticed.
            drivecpu_store(ctx.get(), e.addr, (BYTE)~before);
            EXPECT_EQ(rom_at(e.addr), before) << where << ": ROM takes no stores";
            break;
        }
        case RAM:
            EXPECT_EQ(read(e.addr), ctx->ram[e.ram_offset]) << where;
            drivecpu_store(ctx.get(), e.addr, 0xa5);
            EXPECT_EQ(ctx->ram[e.ram_offset], 0xa5) << where;
            // Puts the pattern back because build leaves RAM alone. Three edges share byte 0x0010,
            // and an old 0xa5 there would hide a store that went elsewhere.
            ctx->ram[e.ram_offset] = (BYTE)(e.ram_offset * 13 + 1);
            break;
        case VIA1: EXPECT_EQ(handler, via1d_read) << where; break;
        case VIA2: EXPECT_EQ(handler, via2d_read) << where; break;
        case CIA71: EXPECT_EQ(handler, cia1571_read) << where; break;
        case CIA81: EXPECT_EQ(handler, cia1581_read) << where; break;
        case WD: EXPECT_EQ(handler, wd1770_mem_read) << where; break;
        case RIOT1:
        case RIOT2: {
            // DDRA of the chip the address reaches: bit 7 picks RIOT2.
            RiotContext *hit = e.reach == RIOT2 ? &ctx->riot2 : &ctx->riot1;
            RiotContext *other = e.reach == RIOT2 ? &ctx->riot1 : &ctx->riot2;
            // The low five bits pick the register and 1 is DDRA: $0205 becomes $0201, $0285
            // becomes $0281 and the mirror $0F85 becomes $0F81.
            WORD ddra = (WORD)((e.addr & ~0x1f) | 1);
            set_up_riots();
            drivecpu_store(ctx.get(), ddra, 0x77);
            EXPECT_EQ(hit->ddra, 0x77) << where;
            // The other chip must stay at 0, or one store would have reached both.
            EXPECT_EQ(other->ddra, 0) << where;
            EXPECT_EQ(read(ddra), 0x77) << where;
            break;
        }
        }
        // Entry 256 must match page 0 after each build, including the types whose map is all open.
        EXPECT_EQ(ctx->read_table[256], ctx->read_table[0]) << where;
        EXPECT_EQ(ctx->store_table[256], ctx->store_table[0]) << where;
    }
}

// An offset of 0 means the stack shares RAM with the zero page, as page $01 mirrors page $00 on
// these drives. The 2031 has its stack at 0x100 like the serial drives.
TEST_F(DriveMemTest, StackPageAndRomStartFollowTheType)
{
    const struct {
        int type;
        int stack;
        WORD rom_start;
    } cases[] = {
        {DRIVE_TYPE_1541, 0x100, 0x8000}, {DRIVE_TYPE_1541II, 0x100, 0xc000}, {DRIVE_TYPE_1571, 0x100, 0x8000},
        {DRIVE_TYPE_1581, 0x100, 0x8000}, {DRIVE_TYPE_2031, 0x100, 0xc000},   {DRIVE_TYPE_2040, 0, 0xe000},
        {DRIVE_TYPE_3040, 0, 0xd000},     {DRIVE_TYPE_4040, 0, 0xd000},       {DRIVE_TYPE_1001, 0, 0xc000},
        {DRIVE_TYPE_8050, 0, 0xc000},     {DRIVE_TYPE_8250, 0, 0xc000},
    };
    for (const auto &c : cases) {
        build(c.type);
        EXPECT_EQ(ctx->stack_offset, (unsigned)c.stack) << c.type;
        EXPECT_EQ(state->rom_start, c.rom_start) << c.type;
    }
}

TEST_F(DriveMemTest, UnknownTypeIsReportedAndLeavesRomStart)
{
    // A known type first gives rom_start a value, so the check below shows that the failed build
    // kept it while the pages went to open bus.
    build(DRIVE_TYPE_1541);
    LogCapture log;
    build(1234);
    EXPECT_TRUE(log.contains("DRIVEMEM: Unknown drive type `1234'.")) << log.text();
    EXPECT_EQ(state->rom_start, 0x8000);
    EXPECT_EQ(read(0x0000), 0x00) << "open bus";
}

// The pages the CPU's bus reads and stores directly hold what the handlers
// give and change what the handlers change; the chips' pages have none.
TEST_F(DriveMemTest, DirectPagesAgreeWithTheHandlers)
{
    const int types[] = {DRIVE_TYPE_1541, DRIVE_TYPE_1541II, DRIVE_TYPE_1571, DRIVE_TYPE_1581,
                         DRIVE_TYPE_2031, DRIVE_TYPE_2040,   DRIVE_TYPE_3040, DRIVE_TYPE_4040,
                         DRIVE_TYPE_1001, DRIVE_TYPE_8050,   DRIVE_TYPE_8250};
    for (int type : types) {
        build(type);
        // Page 0x100 is included. Its address is cut to a WORD and becomes page 0, which is what
        // entry 256 must act as.
        for (int page = 0; page <= 0x100; page++) {
            std::string where = std::to_string(type) + " page " + std::to_string(page);
            // A null pointer means the page has no direct access and has to go through its
            // handler.
            if (const BYTE *p = ctx->read_page[page]) {
                for (int lo = 0; lo < 0x100; lo++) {
                    WORD a = (WORD)((page << 8) | lo);
                    ASSERT_EQ(p[lo], ctx->read_table[page](ctx.get(), a)) << where << " byte " << lo;
                }
            }
            if (BYTE *p = ctx->store_page[page]) {
                // The first, a middle and the last byte are enough to expose a wrong base pointer,
                // and keep the two whole-RAM copies per store affordable.
                for (int lo : {0x00, 0x5a, 0xff}) {
                    WORD a = (WORD)((page << 8) | lo);
                    BYTE before[sizeof ctx->ram];
                    std::memcpy(before, ctx->ram, sizeof before);
                    ctx->store_table[page](ctx.get(), a, (BYTE)(lo ^ 0xa5));
                    BYTE by_handler[sizeof ctx->ram];
                    std::memcpy(by_handler, ctx->ram, sizeof by_handler);
                    // RAM goes back to its earlier state before the direct store. Otherwise the
                    // handler's byte would still be there and the comparison would pass even if
                    // the pointer led elsewhere.
                    std::memcpy(ctx->ram, before, sizeof before);
                    p[lo] = (BYTE)(lo ^ 0xa5);
                    // The whole RAM is compared, so a direct store that also changed or hit
                    // another byte is caught.
                    ASSERT_EQ(std::memcmp(ctx->ram, by_handler, sizeof by_handler), 0) << where << " byte " << lo;
                }
            }
        }
        EXPECT_EQ(ctx->read_page[256], ctx->read_page[0]) << type;
        EXPECT_EQ(ctx->store_page[256], ctx->store_page[0]) << type;
    }
    build(DRIVE_TYPE_1571);
    // Chip registers must be reached through the handlers, so a direct pointer here would bypass
    // the chip.
    for (WORD chip : {0x1800, 0x1c00, 0x2000, 0x4000}) {
        EXPECT_EQ(ctx->read_page[chip >> 8], nullptr) << chip;
        EXPECT_EQ(ctx->store_page[chip >> 8], nullptr) << chip;
    }
    build(DRIVE_TYPE_8050);
    EXPECT_EQ(ctx->read_page[0x02], nullptr) << "RIOT";
    EXPECT_EQ(ctx->store_page[0x03], nullptr) << "RIOT";
}

// A direct access would slip past the watch handlers, so watch mode has to empty all 257 entries
// of both tables. The two assertions before the switch show that the pointers were there to begin
// with.
TEST_F(DriveMemTest, WatchModeHasNoDirectPages)
{
    build(DRIVE_TYPE_1541);
    ASSERT_NE(ctx->read_page[0x00], nullptr);
    ASSERT_NE(ctx->store_page[0x00], nullptr);
    drivecpu_toggle_watchpoints(ctx.get(), 1);
    for (int page = 0; page <= 0x100; page++) {
        EXPECT_EQ(ctx->read_page[page], nullptr) << page;
        EXPECT_EQ(ctx->store_page[page], nullptr) << page;
    }
    drivecpu_toggle_watchpoints(ctx.get(), 0);
    // Leaving watch mode brings the pointers back without a rebuild; on the 1541 page 0 is the
    // start of RAM.
    EXPECT_EQ(ctx->read_page[0x00], ctx->ram);
    EXPECT_EQ(ctx->store_page[0x00], ctx->ram);
}

TEST_F(DriveMemTest, WatchTablesQueueAndReadTheSameBytes)
{
    build(DRIVE_TYPE_1541);
    drivecpu_toggle_watchpoints(ctx.get(), 1);
    // Page $80 is ROM on this type, so both a ROM read and a RAM store are tried while watching,
    // and they must give the same result as without it.
    EXPECT_EQ(ctx->read_table[0x80], drivemem_watch_read);
    EXPECT_EQ(read(0x8123), rom_at(0x8123));
    drivecpu_store(ctx.get(), 0x0123, 0x42);
    EXPECT_EQ(ctx->ram[0x123], 0x42);
    drivecpu_toggle_watchpoints(ctx.get(), 0);
    EXPECT_NE(ctx->read_table[0x80], drivemem_watch_read);
    drivecpu_toggle_watchpoints(ctx.get(), 1);
    // drivemem_init fills the tables anew while watching is on, so whoever rebuilds the map has to
    // switch watching on again to keep it.
    build(DRIVE_TYPE_1541);
    EXPECT_NE(ctx->read_table[0x80], drivemem_watch_read) << "a rebuild ends watch mode";
}

TEST_F(DriveMemTest, IoRegionsByType)
{
    // Turns the list into one string, so that names, ranges and order are checked in a single
    // comparison. The caller owns the list and frees it after use.
    auto names = [](int type) {
        std::string s;
        MonitorIoRegion *list = drivemem_io_regions(type);
        for (MonitorIoRegion *r = list; r != nullptr; r = r->next) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%s %04X-%04X;", r->name, r->start, r->end);
            s += buf;
        }
        drivemem_free_io_regions(list);
        return s;
    };
    EXPECT_EQ(names(DRIVE_TYPE_1541), "VIA1 1800-180F;VIA2 1C00-1C0F;");
    EXPECT_EQ(names(DRIVE_TYPE_2031), "VIA1 1800-180F;VIA2 1C00-1C0F;");
    EXPECT_EQ(names(DRIVE_TYPE_1571), "VIA1 1800-180F;VIA2 1C00-1C0F;WD1770 2000-2003;CIA 4000-400F;");
    EXPECT_EQ(names(DRIVE_TYPE_1581), "CIA 4000-400F;WD1770 6000-6003;");
    // The ranges name one copy of the registers and not the mirrors: RIOT2 is listed at
    // $0280-$029F although $0F85 reaches it too, and VIA1 ends at $180F although it answers up to
    // $1BFF.
    EXPECT_EQ(names(DRIVE_TYPE_8250), "RIOT1 0200-021F;RIOT2 0280-029F;");
    LogCapture log;
    // An unknown type gives a null list, so drivemem_free_io_regions is called with null here and
    // has to accept it.
    EXPECT_EQ(names(0), "");
    EXPECT_TRUE(log.contains("DRIVEMEM: Unknown drive type `0'."));
}

}  // namespace
