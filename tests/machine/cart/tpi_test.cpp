// The TPI of the IEEE-488 interface cartridge against a test bus: the lines
// the computer drives for each port A byte, the data lines while talking and
// listening, what the ports read from the other parties, the EXROM line on
// port C, the repeated store of a read-modify-write instruction and the
// interrupt-mode views of port C and AIR.
#include "cart_fixture.h"

#include "machine/cart/tpi.h"
#include "media/ieee488.h"

namespace {

using namespace cart_test;

// The computer's side as the chip drives it, and what the other parties
// drive; the lines read back as both together.
struct TestBus {
    Ieee488Lines cpu{0, 0, 0, 0, 0, 0xff};
    Ieee488Lines others{0, 0, 0, 0, 0, 0xff};
    Ieee488Lines both{};
    int catch_ups = 0;
    std::vector<std::pair<BYTE, Clock>> data_stores;  // every data byte with its clock
};
TestBus bus;

const TpiBus test_bus = {
    [](int level) { bus.cpu.atn = level ? 2 : 0; },
    [](BYTE p) { bus.cpu.dav |= p; },
    [](BYTE m) { bus.cpu.dav &= m; },
    [](BYTE p) { bus.cpu.eoi |= p; },
    [](BYTE m) { bus.cpu.eoi &= m; },
    [](BYTE p) { bus.cpu.ndac |= p; },
    [](BYTE m) { bus.cpu.ndac &= m; },
    [](BYTE p) { bus.cpu.nrfd |= p; },
    [](BYTE m) { bus.cpu.nrfd &= m; },
    [](BYTE b) {
        bus.cpu.bus = b;
        bus.data_stores.push_back({b, maincpu_clk});
    },
    [] { bus.catch_ups++; },
    []() -> const Ieee488Lines * {
        bus.both = {(BYTE)(bus.cpu.atn | bus.others.atn),   (BYTE)(bus.cpu.dav | bus.others.dav),
                    (BYTE)(bus.cpu.eoi | bus.others.eoi),   (BYTE)(bus.cpu.ndac | bus.others.ndac),
                    (BYTE)(bus.cpu.nrfd | bus.others.nrfd), (BYTE)(bus.cpu.bus & bus.others.bus)};
        return &bus.both;
    },
};

enum Reg { PA = 0, PB, PC, DDRA, DDRB, DDRC, CR, AIR };

class TpiTest : public CartFixture {
protected:
    void SetUp() override
    {
        CartFixture::SetUp();
        bus = TestBus{};
        bus.cpu = {2, 2, 2, 2, 2, 0};  // anything the reset must release
        tpi_set_bus(&test_bus);
        tpi_init();
        tpi_reset();
        maincpu_rmw_flag = 0;
    }

    void TearDown() override
    {
        tpi_set_bus(nullptr);
        CartFixture::TearDown();
    }

    // Lines the computer drives, as "atn dav eoi ndac nrfd" 0/1 each.
    static std::string driven()
    {
        std::string s;
        for (BYTE l : {bus.cpu.atn, bus.cpu.dav, bus.cpu.eoi, bus.cpu.ndac, bus.cpu.nrfd})
            s += l ? '1' : '0';
        return s;
    }
};

TEST_F(TpiTest, ResetReleasesEveryLine)
{
    EXPECT_EQ(driven(), "00000");
    EXPECT_EQ(bus.cpu.bus, 0xff);
    for (int r = 0; r < 8; r++)
        EXPECT_EQ(tpi_peek((WORD)r), r == PA || r == PB || r == PC ? 0xff : 0x00) << r;
}

struct PortACase {
    BYTE ddra;
    BYTE pa;
    const char *lines;  // atn dav eoi ndac nrfd
    const char *why;
};

TEST_F(TpiTest, PortADrivesTheHandshakeLines)
{
    const PortACase cases[] = {
        {0x02, 0x00, "00000", "$FD: listening with NRFD/NDAC as inputs, ATN an input"},
        {0xff, 0xf2, "10000", "talker, ATN asserted, DAV and EOI released"},
        {0xff, 0xe2, "11000", "talker with DAV"},
        {0xff, 0xd2, "10100", "talker with EOI"},
        {0xff, 0xf3, "00000", "bit 0 set: ATN released again"},
        {0xff, 0xfb, "00000", "bit 0 set wins over bit 3 clear"},
        {0xff, 0x3c, "00011", "listener asserting NRFD and NDAC"},
        {0xff, 0x7c, "00001", "listener asserting NRFD only"},
        {0xff, 0xbc, "00010", "listener asserting NDAC only"},
        {0xff, 0xc8, "00000", "listener: DAV and EOI never driven"},
        {0xff, 0x30, "10011", "listener with ATN"},
    };
    for (const PortACase &c : cases) {
        SCOPED_TRACE(c.why);
        tpi_reset();
        tpi_store(DDRA, c.ddra);
        tpi_store(PA, c.pa);
        EXPECT_EQ(driven(), c.lines);
    }
}

TEST_F(TpiTest, DataLinesFollowPortBOnlyWhileTalking)
{
    tpi_store(DDRB, 0xff);
    tpi_store(PB, 0x5a);
    EXPECT_EQ(bus.cpu.bus, 0x5a) << "after reset the computer talks";

    tpi_store(DDRA, 0xff);
    tpi_store(PA, 0xfc);  // listen
    EXPECT_EQ(bus.cpu.bus, 0xff) << "a listener releases the data lines";
    tpi_store(PB, 0x33);
    EXPECT_EQ(bus.cpu.bus, 0xff);

    tpi_store(PA, 0xfe);  // talk again: the latched byte goes out
    EXPECT_EQ(bus.cpu.bus, 0x33);
    tpi_store(DDRB, 0x0f);
    EXPECT_EQ(bus.cpu.bus, 0xf3) << "input bits count as 1";
}

TEST_F(TpiTest, PortsReadTheOtherParties)
{
    tpi_store(DDRA, 0x07);  // bits 0-2 outputs: listen, ATN an input
    tpi_store(PA, 0x00);
    bus.others.dav = 1;
    bus.others.atn = 1;
    int before = bus.catch_ups;
    EXPECT_EQ(tpi_read(PA), 0xff & ~0x10 & ~0x07) << "DAV low; ATN is not read while bit 0 is 0";
    EXPECT_EQ(bus.catch_ups, before + 1) << "the drives catch up before a port read";

    tpi_store(PA, 0x01);  // ATN as an input
    EXPECT_EQ(tpi_read(PA), 0xe1) << "DAV and ATN low, bits 0-2 from the latch";
    bus.others = {0, 0, 1, 1, 1, 0x96};
    EXPECT_EQ(tpi_read(PA), 0xd9) << "EOI low; a listener ignores NRFD and NDAC";
    EXPECT_EQ(tpi_read(PB), 0x96) << "a listener reads the bus";

    tpi_store(PA, 0x03);  // talk
    EXPECT_EQ(tpi_read(PA), 0x3b) << "a talker reads NRFD and NDAC, not EOI";
    EXPECT_EQ(tpi_read(PB), 0xff) << "a talker reads its own released lines";
    EXPECT_EQ(tpi_peek(PB), 0xff);
    before = bus.catch_ups;
    tpi_peek(PA);
    EXPECT_EQ(bus.catch_ups, before) << "a peek runs nothing";
}

TEST_F(TpiTest, PortCBitThreeIsTheExromLine)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_IEEE488, 0x1000), 0);
    ASSERT_EQ(mem_read(0x8000), block_marker(0));
    mem_store(0xdf05, 0x08);  // DDRC through I/O-2; PC is 0
    EXPECT_EQ(mem_exrom, 0);
    EXPECT_EQ(mem_read(0x8000), 0x11) << "the ROM is gone, RAM shows";
    mem_store(0xdf02, 0x08);
    EXPECT_EQ(mem_exrom, 1);
    EXPECT_EQ(mem_read(0x8000), block_marker(0));
    EXPECT_EQ(mem_read(0xdf02), 0xff);
    EXPECT_EQ(mem_read(0xdf0a), 0xff) << "the chip repeats every 8 bytes";
}

TEST_F(TpiTest, ReadModifyWriteStoresTheOldValueFirst)
{
    tpi_store(DDRB, 0xff);
    tpi_store(PB, 0x40);
    ASSERT_EQ(tpi_read(PB), 0x40);
    bus.data_stores.clear();
    maincpu_clk = 5000;
    maincpu_rmw_flag = 1;  // INC PB
    tpi_store(PB, 0x41);
    ASSERT_EQ(bus.data_stores.size(), 2u);
    EXPECT_EQ(bus.data_stores[0], std::make_pair(BYTE(0x40), Clock(4999)));
    EXPECT_EQ(bus.data_stores[1], std::make_pair(BYTE(0x41), Clock(5000)));
    EXPECT_EQ(maincpu_rmw_flag, 0);

    maincpu_rmw_flag = -1;  // after a snapshot read: an ordinary store
    bus.data_stores.clear();
    tpi_store(PB, 0x42);
    EXPECT_EQ(bus.data_stores.size(), 1u);
}

TEST_F(TpiTest, InterruptModeViews)
{
    tpi_store(CR, 0x03);  // interrupt mode, priority
    EXPECT_EQ(tpi_read(PC), 0xc0) << "no latch, no active interrupt";
    tpi_store(PC, 0xff);
    tpi_store(DDRC, 0x1f);
    EXPECT_EQ(tpi_read(PC), 0xc0) << "no input is wired, so nothing latches";
    EXPECT_EQ(tpi_read(AIR), 0x00);
    tpi_store(AIR, 0x10);
    EXPECT_EQ(tpi_peek(AIR), 0x00) << "a store to AIR is not kept";
    EXPECT_EQ(tpi_read(DDRC), 0x1f);
    tpi_store(CR, 0x00);
    EXPECT_EQ(tpi_read(PC), 0xff) << "out of interrupt mode PC is a port again";
}

}  // namespace
