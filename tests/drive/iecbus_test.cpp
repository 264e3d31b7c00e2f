// The serial bus and the parallel cable between the machine's CIA2 and the
// drives: the line equations, the four port A handlers, the start values,
// ATN reaching a drive's VIA1 at once, and the cable's AND and handshakes.
// The drives' ports are set directly through the bus's drive side; a
// recorder stands in for the drive CPUs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alarm.h"
#include "drive/drive.h"
#include "drive/iecbus.h"
#include "drive/parallel.h"
#include "drive/viacore.h"
#include "machine/c64cia2.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "video/vicii.h"
#include "cia2_machine.h"

namespace {

std::vector<std::string> runs;

void record_run(int dnr, Clock main_clk)
{
    runs.push_back(std::to_string(dnr) + "@" + std::to_string(main_clk));
}

// A drive's VIA1 on its own clock domain, unwired: the bus only signals
// its control lines.
struct DriveVia {
    Clock clk = 500;
    AlarmContext *actx = alarm_context_new("drive");
    InterruptStatus ints{};
    OpcodeInfo opinfo = 0;
    ViaContext via{};

    explicit DriveVia(int dnr)
    {
        interrupt_status_init(&ints, 5, &opinfo);
        interrupt_set_clock(&ints, &clk);
        via_setup_context(&via, dnr, "Drive%dVia1", "VIA1D%d", 0, nullptr, nullptr);
        via_setup(&via, &clk, actx, &ints, nullptr, nullptr);
        via_reset(&via);
    }
    ~DriveVia() { alarm_context_destroy(actx); }
    DriveVia(const DriveVia &) = delete;
    DriveVia &operator=(const DriveVia &) = delete;

    BYTE ifr() { return via_peek(&via, 13); }
    void pcr(BYTE v) { via_store(&via, 12, v); }
    void clear() { via_store(&via, 13, 0x7f); }
};

int flags_1581;

// Port B output value of a serial drive as its VIA1 would drive it with
// DDRB $1A: bit 1 DATA OUT, bit 3 CLK OUT, bit 4 ATNA.
BYTE drive_port(BYTE orb)
{
    return (BYTE)(orb | ~0x1a);
}

// The machine's side as CIA2 passes it: a set bit leaves the line released.
constexpr BYTE C64_RELEASED = 0x38;
constexpr BYTE C64_ATN = 0x30;   // ATN asserted
constexpr BYTE C64_CLK = 0x28;   // CLK asserted
constexpr BYTE C64_DATA = 0x18;  // DATA asserted

class IecBusTest : public ::testing::Test {
protected:
    DriveVia via0{0}, via1{1};

    static void SetUpTestSuite()
    {
        cia2_machine_init();
    }
    void SetUp() override
    {
        cia2_machine_start(1000);
        for (int dnr = 0; dnr < 2; dnr++) {
            drive[dnr] = Drive{};
            drive[dnr].type = 1541;
            drive[dnr].via1 = dnr ? &via1.via : &via0.via;
        }
        iec_set_drive_runner(record_run);
        iec_bus_init();
        iec_calculate_callback_index();
        parallel_cable_cpu_restore(0xff);
        parallel_cable_drive0_write(0xff, 0);
        parallel_cable_drive1_write(0xff, 0);
        cia2_reset();
        runs.clear();
        flags_1581 = 0;
    }
    void TearDown() override
    {
        for (Drive &d : drive)
            d = Drive{};
        iec_calculate_callback_index();
        iec_set_drive_runner(nullptr);
    }
    static void enable(int dnr)
    {
        drive[dnr].enable = 1;
        iec_calculate_callback_index();
    }
    static IecBusState *bus() { return iec_get_bus_state(); }
    static bool data_low() { return !(iec_cpu_read() & 0x80); }
    static bool clk_low() { return !(iec_cpu_read() & 0x40); }
};

TEST_F(IecBusTest, StartValues)
{
    EXPECT_EQ(iec_drive0_read(), 0x85);
    EXPECT_EQ(iec_drive1_read(), 0xff);
    EXPECT_EQ(bus()->drive[0].drive_lines, 0xff);
    EXPECT_EQ(bus()->drive[1].drive_port_out, 0xff);
    EXPECT_EQ(bus()->c64_lines, 0xff);
    EXPECT_EQ(bus()->c64_bus, 0xff);
    EXPECT_EQ(bus()->c64_port_raw, 0xff);
    enable(0);
    iec_cpu_write(C64_RELEASED);
    // The first recompute gives both drives the same port byte.
    EXPECT_EQ(iec_drive0_read(), 0x85);
    EXPECT_EQ(iec_drive1_read(), 0x85);
}

TEST_F(IecBusTest, WithoutDrivesTheMachineSeesItsOwnOutputsAndTheCableReadsZero)
{
    iec_cpu_write(C64_CLK);
    EXPECT_EQ(iec_cpu_read(), 0x80);
    iec_cpu_write(C64_DATA);
    EXPECT_EQ(iec_cpu_read(), 0x40);
    iec_cpu_write(C64_ATN);
    EXPECT_EQ(iec_cpu_read(), 0xc0);
    EXPECT_EQ(bus()->c64_lines, 0xff);  // the lines themselves stay untouched
    parallel_cable_cpu_write(0x12);
    EXPECT_EQ(parallel_cable_cpu_read(), 0x00);
    parallel_cable_cpu_pulse();
    EXPECT_EQ(via0.ifr(), 0x00);
    EXPECT_TRUE(runs.empty());
}

TEST_F(IecBusTest, OnlyDrive1RunsAndDrive0KeepsItsStartLines)
{
    enable(1);
    iec_drive_write(1, (BYTE)~drive_port(0x08));  // drive 1 pulls CLK
    maincpu_clk = 1234;
    iec_cpu_write(C64_DATA);
    EXPECT_EQ(runs, (std::vector<std::string>{"1@1234"}));
    EXPECT_EQ(bus()->drive[0].drive_lines, 0xff);
    EXPECT_EQ(bus()->c64_bus, 0x00);  // machine DATA, drive 1 CLK
    EXPECT_TRUE(data_low());
    EXPECT_TRUE(clk_low());
}

TEST_F(IecBusTest, DriveOutputsReachTheMachineAndTheMachinesLinesReachTheDrive)
{
    enable(0);
    iec_cpu_write(C64_RELEASED);
    struct Case {
        BYTE orb;
        bool data, clk;
    };
    const Case cases[] = {
        {0x00, false, false}, {0x02, true, false}, {0x08, false, true}, {0x0a, true, true},
    };
    for (const Case &c : cases) {
        iec_drive0_write((BYTE)~drive_port(c.orb));
        EXPECT_EQ(data_low(), c.data) << (int)c.orb;
        EXPECT_EQ(clk_low(), c.clk) << (int)c.orb;
    }
    iec_drive0_write((BYTE)~drive_port(0x00));
    iec_cpu_write(C64_CLK);
    EXPECT_EQ(iec_drive0_read(), 0x81);  // bus CLK low: bit 2 clear
    iec_cpu_write(C64_DATA);
    EXPECT_EQ(iec_drive0_read(), 0x84);
    iec_cpu_write(C64_ATN);
    EXPECT_EQ(iec_drive0_read() & 0x80, 0x00);
}

TEST_F(IecBusTest, AtnPullsDataAtOnceAndReachesCa1)
{
    enable(0);
    iec_cpu_write(C64_RELEASED);
    iec_drive_write(0, (BYTE)~drive_port(0x00));  // ATNA 0, DATA OUT 0
    EXPECT_FALSE(data_low());
    via0.pcr(0x01);  // CA1 on the rising edge
    runs.clear();
    maincpu_clk = 2000;
    iec_cpu_write(C64_ATN);
    EXPECT_EQ(runs, (std::vector<std::string>{"0@2000"}));  // the drive ran first
    EXPECT_TRUE(data_low());  // in the same access, before any drive code
    EXPECT_EQ(via0.ifr(), 0x02);
    // The drive acknowledges: ATNA = 1 releases DATA.
    iec_drive_write(0, (BYTE)~drive_port(0x10));
    EXPECT_FALSE(data_low());
    // Releasing ATN is a falling edge; with ATNA still 1 DATA is pulled.
    via0.pcr(0x00);
    via0.clear();
    iec_cpu_write(C64_RELEASED);
    EXPECT_EQ(via0.ifr(), 0x02);
    EXPECT_TRUE(data_low());
    // The same ATN level again is no edge.
    via0.clear();
    iec_cpu_write(C64_CLK);
    EXPECT_EQ(via0.ifr(), 0x00);
}

TEST_F(IecBusTest, A1581GetsFlagOnlyWhenAtnIsAssertedAndItsOwnEquation)
{
    drive[0].type = 1581;
    drive[0].cia1581_set_flag = [](int dnr) { flags_1581 += dnr == 0 ? 1 : 100; };
    enable(0);
    iec_cpu_write(C64_RELEASED);
    iec_drive_write_1581(0, (BYTE)~0xf5);  // port B bit 4 set, DATA and CLK out clear
    EXPECT_FALSE(data_low());
    iec_cpu_write(C64_ATN);
    EXPECT_EQ(flags_1581, 1);
    EXPECT_TRUE(data_low());
    iec_cpu_write(C64_RELEASED);
    EXPECT_EQ(flags_1581, 1);
    EXPECT_FALSE(data_low());
    EXPECT_EQ(via0.ifr(), 0x00);
}

TEST_F(IecBusTest, A2031GetsNoAtnAndKeepsItsLinesReleased)
{
    drive[0].type = 2031;
    enable(0);
    iec_cpu_write(C64_RELEASED);
    iec_cpu_write(C64_ATN);
    iec_cpu_write(C64_RELEASED);
    EXPECT_EQ(via0.ifr(), 0x00);
    EXPECT_EQ(bus()->drive[0].drive_lines, 0xff);
    EXPECT_FALSE(data_low());
}

TEST_F(IecBusTest, BothDrivesRunInOrderAndShareTheLines)
{
    enable(0);
    enable(1);
    maincpu_clk = 3000;
    iec_cpu_write(C64_RELEASED);
    EXPECT_EQ(runs, (std::vector<std::string>{"0@3000", "1@3000"}));
    iec_drive_write(1, (BYTE)~drive_port(0x02));
    EXPECT_TRUE(data_low());
    iec_drive_write(1, (BYTE)~drive_port(0x00));
    iec_drive_write(0, (BYTE)~drive_port(0x08));
    EXPECT_FALSE(data_low());
    EXPECT_TRUE(clk_low());
    EXPECT_EQ(iec_drive1_read(), iec_drive0_read());
}

TEST_F(IecBusTest, ARunIsSkippedWithinTheSameMainCycle)
{
    enable(0);
    maincpu_clk = 4000;
    iec_cpu_read();
    iec_cpu_read();
    iec_cpu_write(C64_RELEASED);
    EXPECT_EQ(runs.size(), 1u);
    maincpu_clk++;
    iec_cpu_read();
    EXPECT_EQ(runs.size(), 2u);
    iec_calculate_callback_index();  // the drive's clock may have moved
    iec_cpu_read();
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(IecBusTest, RestoreSetsTheLinesWithoutRunningOrSignalling)
{
    enable(0);
    iec_cpu_write(C64_RELEASED);
    via0.pcr(0x01);
    runs.clear();
    iec_cpu_restore(C64_ATN);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(bus()->c64_lines & 0x10, 0x00);
    EXPECT_EQ(via0.ifr(), 0x00);
    iec_cpu_write(C64_ATN);  // already asserted: no edge now
    EXPECT_EQ(via0.ifr(), 0x00);
    EXPECT_EQ(iec_update_bus(), 0x00);
    iec_cpu_restore(C64_RELEASED);
    EXPECT_EQ(iec_update_bus(), 0x80);
}

TEST_F(IecBusTest, HandlerChangesOnlyWithTheIndex)
{
    drive[0].enable = 1;  // not yet recalculated: the no-drive handler stays
    iec_cpu_write(C64_ATN);
    EXPECT_EQ(bus()->c64_port_raw, C64_ATN);
    EXPECT_EQ(bus()->c64_lines, 0xff);
    iec_calculate_callback_index();
    iec_cpu_write(C64_ATN);
    EXPECT_EQ(bus()->c64_lines & 0x10, 0x00);
}

TEST_F(IecBusTest, CableIsTheAndOfThreeBytes)
{
    enable(0);
    parallel_cable_cpu_write(0xf0);
    parallel_cable_drive0_write(0x3c, 0);
    EXPECT_EQ(parallel_cable_cpu_read(), 0x30);
    EXPECT_EQ(parallel_cable_drive_read(0), 0x30);
    parallel_cable_drive1_write(0x00, 0);  // a drive at $00 hides the machine's byte
    EXPECT_EQ(parallel_cable_cpu_read(), 0x00);
    parallel_cable_drive1_write(0xff, 0);
    parallel_cable_cpu_restore(0x0f);
    EXPECT_EQ(parallel_cable_cpu_read(), 0x0c);
    EXPECT_EQ(runs.size(), 1u);  // reads run the drive; the restore does not
}

TEST_F(IecBusTest, CableHandshakesReachFlagAndBothCb1)
{
    enable(0);
    maincpu_clk = 5000;
    cia2_store(0xdd0d, 0x90);  // FLAG interrupt on
    parallel_cable_drive0_write(0x55, 0);
    EXPECT_EQ(interrupt_get_nmi(&maincpu_int_status, I_CIA2FL), 0);
    parallel_cable_drive0_write(0x55, 1);
    EXPECT_EQ(interrupt_get_nmi(&maincpu_int_status, I_CIA2FL), IK_NMI);
    maincpu_clk++;
    EXPECT_EQ(cia2_read(0xdd0d) & 0x10, 0x10);
    maincpu_clk++;
    EXPECT_EQ(cia2_read(0xdd0d) & 0x10, 0x00);
    EXPECT_EQ(parallel_cable_drive_read(1), 0x55);
    maincpu_clk++;
    EXPECT_EQ(cia2_read(0xdd0d) & 0x10, 0x10);

    parallel_cable_cpu_pulse();  // CB1 falling edge, PCR 0: active
    EXPECT_EQ(via0.ifr(), 0x10);
    EXPECT_EQ(via1.ifr(), 0x10);
}

TEST_F(IecBusTest, Cia2PortADrivesAndReadsTheBus)
{
    drive[0].parallel_cable_enabled = 1;
    enable(0);
    iec_drive_write(0, (BYTE)~drive_port(0x00));
    maincpu_clk = 6000;
    cia2_store(0xdd02, 0x3f);
    cia2_store(0xdd00, 0x08);  // ATN out: the line asserted
    EXPECT_EQ(bus()->c64_lines & 0x10, 0x00);
    runs.clear();
    maincpu_clk++;
    BYTE pa = cia2_read(0xdd00);
    EXPECT_EQ(runs, (std::vector<std::string>{"0@6001"}));
    EXPECT_EQ(pa & 0xc0, 0x40);  // DATA low: the drive's acknowledge circuit
    EXPECT_EQ(pa & 0x3f, 0x08);
    // An ICR read brings a drive with the cable up to date first.
    maincpu_clk++;
    cia2_read(0xdd0d);
    EXPECT_EQ(runs.back(), "0@6002");
}

TEST_F(IecBusTest, OnlyTheSerialBusWithoutTheIeeeCartridge)
{
    EXPECT_EQ(iec_available_buses(), 1);
}

}  // namespace
