// VIA1 wiring through the chip's own registers on the program's two drive
// contexts: the serial port B with its ATN acknowledge, the device number,
// the start values, the parallel cable with its handshakes, the 1571's
// port A and the 2031's IEEE-488 port. A recorder stands in for the drive
// CPUs, so the bus never runs drive code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/iecbus.h"
#include "drive/parallel.h"
#include "drive/via1d.h"
#include "drive/viacore.h"
#include "machine/c64cia2.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/ieee488.h"
#include "video/vicii.h"
#include "cia2_machine.h"
#include "../media/disk_fixture.h"

namespace {

std::vector<int> runs;

void record_run(int dnr, Clock)
{
    runs.push_back(dnr);
}

// The machine's side as CIA2 passes it: a set bit leaves the line released.
constexpr BYTE C64_RELEASED = 0x38;
constexpr BYTE C64_ATN = 0x30;
constexpr BYTE C64_CLK = 0x28;

enum { ORB = 0, ORA = 1, DDRB = 2, DDRA = 3, PCR = 12, IFR = 13, ORA_NHS = 15 };

class Via1dTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cia2_machine_init();
        drive_setup_context();
        drivecpu_init(&drive0_context);
        drivecpu_init(&drive1_context);
    }
    void SetUp() override
    {
        cia2_machine_start(1000);
        iec_set_drive_runner(record_run);
        iec_bus_init();
        ieee488_bus.lines = Ieee488Lines{0, 0, 0, 0, 0, 0xff};
        for (int dnr = 0; dnr < 2; dnr++) {
            drive[dnr].type = DRIVE_TYPE_1541;
            drive[dnr].enable = 0;
            drive[dnr].parallel_cable_enabled = 0;
            drive_clk[dnr] = 100;
            DriveCpuContext *c = drivecpu_context(dnr);
            interrupt_status_init(&c->interrupts, DRIVECPU_SOURCES, &c->opcode_info);
            interrupt_set_clock(&c->interrupts, c->clock);
            via1d_reset(c);
        }
        iec_calculate_callback_index();
        parallel_cable_cpu_restore(0xff);
        parallel_cable_drive0_write(0xff, 0);
        parallel_cable_drive1_write(0xff, 0);
        cia2_reset();
        runs.clear();
    }
    void TearDown() override
    {
        for (DriveState &d : drive) {
            d.enable = 0;
            d.type = DRIVE_TYPE_NONE;
            d.parallel_cable_enabled = 0;
        }
        iec_calculate_callback_index();
        iec_set_drive_runner(nullptr);
    }

    static DriveCpuContext *ctx(int dnr) { return drivecpu_context(dnr); }
    static void store(int dnr, int reg, BYTE v) { via1d_store(ctx(dnr), (WORD)(0x1800 + reg), v); }
    static BYTE read(int dnr, int reg) { return via1d_read(ctx(dnr), (WORD)(0x1800 + reg)); }
    static BYTE ifr(int dnr) { return via1d_peek(ctx(dnr), 0x1800 + IFR); }
    static void enable(int dnr)
    {
        drive[dnr].enable = 1;
        iec_calculate_callback_index();
    }
    // The DOS's port B set-up: DATA OUT, CLK OUT and ATNA are outputs.
    static void serial_outputs(int dnr, BYTE orb)
    {
        store(dnr, DDRB, 0x1a);
        store(dnr, ORB, orb);
    }
    static bool data_low() { return !(iec_cpu_read() & 0x80); }
    static bool clk_low() { return !(iec_cpu_read() & 0x40); }
};

TEST_F(Via1dTest, PortBOutputsPullDataAndClk)
{
    enable(0);
    iec_cpu_write(C64_RELEASED);
    const struct {
        BYTE orb;
        bool data, clk;
    } cases[] = {{0x00, false, false}, {0x02, true, false}, {0x08, false, true}, {0x0a, true, true}};
    for (const auto &c : cases) {
        serial_outputs(0, c.orb);
        EXPECT_EQ(data_low(), c.data) << (int)c.orb;
        EXPECT_EQ(clk_low(), c.clk) << (int)c.orb;
    }
    serial_outputs(0, 0x02);
    EXPECT_EQ(iec_get_bus_state()->drive[0].drive_lines & 0x80, 0x00);
    // Outputs written back read as written; the inputs show the bus.
    iec_cpu_write(C64_CLK);
    EXPECT_EQ(read(0, ORB) & 0x1f, 0x02 | 0x04 | 0x01);  // DATA OUT, CLK IN, DATA IN
}

TEST_F(Via1dTest, AtnPullsDataAtOnceUntilTheDriveAcknowledges)
{
    enable(0);
    iec_cpu_write(C64_RELEASED);
    serial_outputs(0, 0x00);
    store(0, PCR, 0x01);  // CA1 on the rising edge, as the DOS sets it
    EXPECT_FALSE(data_low());
    iec_cpu_write(C64_ATN);
    EXPECT_TRUE(data_low()) << "the acknowledge circuit acts before any drive code";
    EXPECT_EQ(ifr(0) & 0x02, 0x02);
    EXPECT_EQ(read(0, ORB) & 0x80, 0x80);  // ATN IN
    serial_outputs(0, 0x10);  // ATNA
    EXPECT_FALSE(data_low());
    // ATN released with ATNA still set: DATA is pulled again.
    iec_cpu_write(C64_RELEASED);
    EXPECT_TRUE(data_low());
    serial_outputs(0, 0x00);
    EXPECT_FALSE(data_low());
}

TEST_F(Via1dTest, DeviceNumberBitsAndStartValues)
{
    // Before the first recompute drive 0 reads $85 and drive 1 $FF from the
    // bus record: drive 0 sees every line released, drive 1 reads unit 11.
    EXPECT_EQ(read(0, ORB), 0x00);
    EXPECT_EQ(read(1, ORB) & 0x60, 0x60);
    EXPECT_EQ(read(1, ORB) & 0x85, 0x00);
    enable(0);
    enable(1);
    iec_cpu_write(C64_RELEASED);
    EXPECT_EQ(read(0, ORB) & 0x60, 0x00);
    EXPECT_EQ(read(1, ORB) & 0x60, 0x20);
    EXPECT_EQ(read(1, ORB) & 0x85, 0x00);
}

TEST_F(Via1dTest, WithoutADriveTheMachineSeesOnlyItself)
{
    serial_outputs(0, 0x0a);
    iec_cpu_write(C64_RELEASED);
    EXPECT_FALSE(data_low());
    EXPECT_FALSE(clk_low());
    iec_cpu_write(C64_CLK);
    EXPECT_TRUE(clk_low());
    EXPECT_TRUE(runs.empty());
}

TEST_F(Via1dTest, OnlyDrive1RunsAndSignals)
{
    enable(1);
    store(0, PCR, 0x01);
    store(1, PCR, 0x01);
    serial_outputs(1, 0x10);  // ATNA set: no acknowledge pull when ATN comes
    iec_cpu_write(C64_RELEASED);
    EXPECT_TRUE(data_low()) << "ATNA without ATN pulls DATA";
    runs.clear();
    maincpu_clk++;
    iec_cpu_write(C64_ATN);
    EXPECT_EQ(runs, std::vector<int>{1});
    EXPECT_FALSE(data_low());
    EXPECT_EQ(ifr(1) & 0x02, 0x02);
    EXPECT_EQ(ifr(0) & 0x02, 0x00);
    EXPECT_EQ(iec_get_bus_state()->drive[0].drive_lines, 0xff);
}

TEST_F(Via1dTest, AnUnchangedPortBStoreLeavesTheLinesAlone)
{
    enable(0);
    serial_outputs(0, 0x02);
    // Something else moved the drive's line byte; the same output again
    // must not write it back.
    iec_get_bus_state()->drive[0].drive_lines = 0xff;
    store(0, ORB, 0x02);
    EXPECT_EQ(iec_get_bus_state()->drive[0].drive_lines, 0xff);
    via1d_restore_port_b(ctx(0), ctx(0)->via1.port_b_out);
    EXPECT_EQ(iec_get_bus_state()->drive[0].drive_lines & 0x80, 0x00);
}

TEST_F(Via1dTest, CableIsTheAndOfThreeBytesWithItsHandshakes)
{
    drive[0].parallel_cable_enabled = 1;
    drive[1].parallel_cable_enabled = 1;
    enable(0);
    enable(1);
    cia2_store(0xdd0d, 0x90);  // FLAG interrupt on
    store(0, DDRA, 0xff);
    store(0, ORA_NHS, 0x3c);
    EXPECT_EQ(interrupt_get_nmi(&maincpu_int_status, I_CIA2FL), 0) << "register 15 gives no FLAG";
    parallel_cable_cpu_write(0xf0);
    EXPECT_EQ(parallel_cable_cpu_read(), 0x30);
    store(0, PCR, 0x0a);  // CA2 pulse output
    store(0, ORA, 0x3c);
    EXPECT_EQ(interrupt_get_nmi(&maincpu_int_status, I_CIA2FL), IK_NMI);
    // The drive's reads are the cable itself, not its own outputs.
    store(1, DDRA, 0x00);
    EXPECT_EQ(read(1, ORA_NHS), 0x30);
    store(0, ORA_NHS, 0xff);
    EXPECT_EQ(read(1, ORA_NHS), 0xf0);
    // The machine's PC2 pulse is a falling edge on both drives' CB1.
    parallel_cable_cpu_pulse();
    EXPECT_EQ(ifr(0) & 0x10, 0x10);
    EXPECT_EQ(ifr(1) & 0x10, 0x10);
}

TEST_F(Via1dTest, WithoutTheCablePortAReadsItsOwnOutputs)
{
    enable(0);
    parallel_cable_cpu_write(0x00);
    store(0, DDRA, 0x0f);
    store(0, ORA_NHS, 0x05);
    EXPECT_EQ(read(0, ORA_NHS), 0xf5);
    EXPECT_EQ(parallel_cable_cpu_read(), 0x00);
}

TEST_F(Via1dTest, The1571PortAShowsByteReadyAndTrackZero)
{
    DriveState *d = &drive[0];
    d->type = DRIVE_TYPE_1571;
    d->rotation_gate = 0;
    d->half_track = 2;
    d->byte_ready = 1;
    store(0, DDRA, 0x00);
    EXPECT_EQ(read(0, ORA_NHS) & 0x81, 0x00);
    d->half_track = 36;
    d->byte_ready = 0;
    EXPECT_EQ(read(0, ORA_NHS) & 0x81, 0x81);
}

// PA2 selects the side when it changes: the head keeps its track and
// moves into the other side's half-track numbering (70 apart).
TEST_F(Via1dTest, The1571PortABit2SelectsTheSideOnAChange)
{
    DriveState *d = &drive[0];
    d->type = DRIVE_TYPE_1571;
    d->rotation_gate = 0;
    d->side = 0;
    d->half_track = 36;
    store(0, ORA, 0x00);
    store(0, DDRA, 0x24);  // side and speed are outputs, both low
    EXPECT_EQ(d->side, 0);
    EXPECT_EQ(d->half_track, 36);
    store(0, ORA, 0x04);
    EXPECT_EQ(d->side, 1);
    EXPECT_EQ(d->half_track, 106);
    d->half_track = 108;  // the DOS steps on side 1
    store(0, ORA_NHS, 0x06);  // PA2 unchanged: the head stays
    EXPECT_EQ(d->half_track, 108);
    store(0, ORA, 0x02);
    EXPECT_EQ(d->side, 0);
    EXPECT_EQ(d->half_track, 38);
    store(0, DDRA, 0x20);  // PA2 an input again: it floats high, side 1
    EXPECT_EQ(d->side, 1);
    EXPECT_EQ(d->half_track, 108);
}

TEST_F(Via1dTest, The2031DrivesTheIeeeLinesAndReadsItsJumpers)
{
    for (int dnr = 0; dnr < 2; dnr++) {
        drive[dnr].type = DRIVE_TYPE_2031;
        via1d_reset(ctx(dnr));
    }
    EXPECT_EQ(ctx(0)->via1.iec_state, nullptr);
    EXPECT_EQ(iec_get_bus_state()->drive[0].drive_lines, 0xff);
    // Listening (bit 4 clear) with NRFD and NDAC outputs low: both asserted.
    store(0, DDRB, 0x1f);
    store(0, ORB, 0x01);  // ATNA 1 while ATN is released: acknowledge pull too
    EXPECT_EQ(ieee488_bus.lines.nrfd & 4, 4);
    EXPECT_EQ(ieee488_bus.lines.ndac & 4, 4);
    EXPECT_EQ(ieee488_bus.lines.dav & 4, 0);
    store(0, ORB, 0x06);  // NRFD and NDAC released, ATNA 0
    EXPECT_EQ(ieee488_bus.lines.nrfd & 4, 0);
    EXPECT_EQ(ieee488_bus.lines.ndac & 4, 0);
    // ATN asserted with ATNA 0: the acknowledge circuit holds both.
    ieee488_bus.lines.atn = 2;
    via1d_set_atn(ctx(0), 1);
    EXPECT_EQ(ieee488_bus.lines.nrfd & 4, 4);
    EXPECT_EQ(ieee488_bus.lines.ndac & 4, 4);
    EXPECT_EQ(read(0, ORB) & 0x80, 0x80);

    // CA2 held low: bit 1 reads 0 and bit 0 the drive number.
    for (int dnr = 0; dnr < 2; dnr++) {
        store(dnr, DDRB, 0x00);
        store(dnr, PCR, 0x0c);
        EXPECT_EQ(read(dnr, ORB) & 0x03, dnr) << dnr;
        store(dnr, PCR, 0x00);
        EXPECT_EQ(read(dnr, ORB) & 0x03, 0x03) << dnr;
    }

    // Port A is the data byte, on the bus only while talking.
    store(0, DDRA, 0xff);
    store(0, ORA_NHS, 0x5a);
    EXPECT_EQ(ieee488_bus.lines.bus, 0x5a);
    store(0, DDRB, 0x10);
    store(0, ORB, 0x00);  // listen
    EXPECT_EQ(ieee488_bus.lines.bus, 0xff);
    cpu_set_bus(0x3c);
    EXPECT_EQ(read(0, ORA_NHS), 0x5a) << "the outputs win where DDRA is set";
    store(0, DDRA, 0x00);
    EXPECT_EQ(read(0, ORA_NHS), 0x3c);
    cpu_set_bus(0xff);
}

// The 2031 reads the handshake lines of the other side: NRFD and NDAC while
// it talks, EOI and DAV while it listens, each 0 while asserted; ATN reads 1
// while asserted.
TEST_F(Via1dTest, The2031ReadsTheOtherSidesLines)
{
    drive[0].type = DRIVE_TYPE_2031;
    via1d_reset(ctx(0));
    store(0, PCR, 0x0e);  // CA2 high: no jumpers on PB0 and PB1
    store(0, DDRB, 0x11);  // talk mode and ATNA 0 (no acknowledge pull) out
    struct Case {
        BYTE orb;
        BYTE Ieee488Lines::*line;
        BYTE bit;
    } cases[] = {
        {0x10, &Ieee488Lines::nrfd, 0x02}, {0x10, &Ieee488Lines::ndac, 0x04},
        {0x10, &Ieee488Lines::eoi, 0x00},  {0x10, &Ieee488Lines::dav, 0x00},
        {0x00, &Ieee488Lines::eoi, 0x08},  {0x00, &Ieee488Lines::dav, 0x40},
        {0x00, &Ieee488Lines::nrfd, 0x00}, {0x00, &Ieee488Lines::ndac, 0x00},
    };
    for (const Case &c : cases) {
        store(0, ORB, c.orb);
        BYTE idle = read(0, ORB);
        EXPECT_EQ(idle & 0x7f, 0x6e | c.orb) << "ORB " << (int)c.orb;
        ieee488_bus.lines.*c.line |= 2;
        EXPECT_EQ(read(0, ORB), idle & (BYTE)~c.bit) << "ORB " << (int)c.orb << " bit " << (int)c.bit;
        ieee488_bus.lines.*c.line &= (BYTE)~2;
    }
    EXPECT_EQ(read(0, ORB) & 0x80, 0x00);
    ieee488_bus.lines.atn = 2;
    EXPECT_EQ(read(0, ORB) & 0x80, 0x80);
    ieee488_bus.lines = Ieee488Lines{0, 0, 0, 0, 0, 0xff};
}

TEST_F(Via1dTest, ResetReleasesTheIeeeLines)
{
    drive[0].type = DRIVE_TYPE_2031;
    set_nrfd(4);
    set_ndac(4);
    set_dav(4);
    set_eoi(4);
    via1d_reset(ctx(0));
    EXPECT_EQ(ieee488_bus.lines.nrfd | ieee488_bus.lines.ndac | ieee488_bus.lines.dav | ieee488_bus.lines.eoi, 0);
    EXPECT_EQ(ctx(0)->via1.ieee_talk, 1);
    drive[0].type = DRIVE_TYPE_1541;
    via1d_reset(ctx(0));
    EXPECT_EQ(ctx(0)->via1.iec_state, iec_get_bus_state());
}

TEST_F(Via1dTest, ASnapshotReadDrivesThePortsAgain)
{
    DiskTempDir dir;
    std::string path = dir.file("via1.osf");
    drive[0].parallel_cable_enabled = 1;
    enable(0);
    iec_cpu_write(C64_RELEASED);
    serial_outputs(0, 0x08);  // CLK OUT
    store(0, DDRA, 0xff);
    store(0, ORA_NHS, 0x81);
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(via1d_snapshot_write_module(ctx(0), s), 0);
    snapshot_close(s);

    via1d_reset(ctx(0));
    iec_drive_write(0, 0xff);  // every line released
    parallel_cable_drive0_write(0xff, 0);
    EXPECT_FALSE(clk_low());

    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(via1d_snapshot_read_module(ctx(0), s), 0);
    snapshot_close(s);
    EXPECT_TRUE(clk_low());
    EXPECT_FALSE(data_low());
    parallel_cable_cpu_write(0xff);
    EXPECT_EQ(parallel_cable_cpu_read(), 0x81);
}

}  // namespace
