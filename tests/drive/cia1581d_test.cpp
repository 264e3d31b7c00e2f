// The 1581's CIA: unit number and LED on port A, the serial bus on port B
// (DATA, CLK, ATN acknowledge, write protect), FLAG on ATN assertion, the
// interrupt on the drive CPU's IRQ source 2, a serial port reaching nobody,
// and a snapshot read driving the bus again.
#include "drive_cia_fixture.h"

#include <cstring>
#include <string>

#include "core/snapshot.h"
#include "machine/interrupt.h"
#include "../support/temp_dir.h"

namespace {

// Writes the drive CIA's registers through cia1581_store and checks what comes out: the drive's
// lines in the shared bus record, its LED flag, IRQ source 2 of its CPU and the values read back.
// The port tests set the direction register first, since only output pins pass on a register bit.
// Several tests plant a marker or the opposite value beforehand, so that a match can only come
// from the call being checked.
enum { PRA = 0, PRB = 1, DDRA = 2, DDRB = 3, TAL = 4, TAH = 5, SDR = 12, ICR = 13, CRA = 14 };

class Cia1581Test : public DriveChipFixture {
protected:
    BYTE data_line(int dnr) const { return bus->drive[dnr].drive_lines & 0x80; }
    bool irq_asserted(DriveCpuContext *c) const { return (c->interrupts.line_state[2] & IK_IRQ) != 0; }
};

TEST_F(Cia1581Test, PortAReadsTheUnitNumberAndBitSixLightsTheLed)
{
    cia1581_store(ctx0, DDRA, 0x00);
    cia1581_store(ctx1, DDRA, 0x00);
    EXPECT_EQ(cia1581_read(ctx0, PRA), 0x00) << "unit 8";
    EXPECT_EQ(cia1581_read(ctx1, PRA), 0x08) << "unit 9";
    EXPECT_EQ(drive[0].led_on, 1) << "input pins leave the output value's bit 6 high";

    // Bit 6 becomes an output while the port's register holds 0 there, so the LED goes out; as an
    // input the pin had counted as high.
    cia1581_store(ctx0, DDRA, 0x40);
    EXPECT_EQ(drive[0].led_on, 0);
    cia1581_store(ctx0, PRA, 0x40);
    EXPECT_EQ(drive[0].led_on, 1);
    EXPECT_EQ(cia1581_read(ctx0, PRA), 0x40) << "output pins read their register";

    // The LED is still lit from the store above, and without this the check would pass even if the
    // reset did nothing.
    drive[0].led_on = 0;
    cia1581_reset(ctx0);
    EXPECT_EQ(drive[0].led_on, 1) << "lit from reset, before the DOS writes port A";
}

TEST_F(Cia1581Test, AtnAcknowledgeHoldsDataOnlyWhileTheMachineAssertsAtn)
{
    struct Case {
        BYTE c64_atn;  // 0: asserted
        BYTE prb;
        BYTE data;  // 0: DATA held low
    } cases[] = {
        {0x00, 0x10, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x12, 0x00},
        {0x10, 0x10, 0x80}, {0x10, 0x02, 0x00}, {0x10, 0x00, 0x80},
    };
    // Bits 1, 3 and 4 are outputs. In the table bit 1 pulls DATA whatever ATN does, and bit 4
    // pulls it only while ATN is asserted.
    cia1581_store(ctx0, DDRB, 0x1a);
    for (const Case &c : cases) {
        // Setting the field recomputes no line, so the new ATN state shows in drive_lines only
        // after a store that writes the bus.
        bus->c64_lines = (BYTE)((bus->c64_lines & ~0x10) | c.c64_atn);
        cia1581_store(ctx0, PRB, (BYTE)(c.prb ^ 0xff));  // a change, so the bus is written
        cia1581_store(ctx0, PRB, c.prb);
        EXPECT_EQ(data_line(0), c.data) << "ATN " << (int)c.c64_atn << " PRB " << (int)c.prb;
    }
    cia1581_store(ctx0, PRB, 0x08);
    EXPECT_EQ(bus->drive[0].drive_lines & 0x40, 0) << "PB3 pulls CLK";
}

TEST_F(Cia1581Test, AnUnchangedOutputValueTouchesNoBusByte)
{
    cia1581_store(ctx0, DDRB, 0x1a);
    cia1581_store(ctx0, PRB, 0x02);
    // A marker that a bus write would replace. With input pins counted as high, PRB 0x02 gives
    // 0x02 | 0xe5 = 0xe7, and 0x06 gives 0xe7 again.
    bus->drive[0].drive_port_out = 0x5a;
    cia1581_store(ctx0, PRB, 0x02 | 0x04);  // PB2 is an input: same output value
    EXPECT_EQ(bus->drive[0].drive_port_out, 0x5a);
}

TEST_F(Cia1581Test, PortBInputBits)
{
    cia1581_store(ctx0, DDRB, 0x3a);
    cia1581_store(ctx0, PRB, 0x20);  // bus written, DATA and CLK released
    EXPECT_EQ(cia1581_read(ctx0, PRB) & 0x20, 0) << "bit 5 reads 0";
    EXPECT_EQ(cia1581_read(ctx0, PRB) & 0x40, 0x40) << "writable disk";
    drive[0].read_only = 1;
    EXPECT_EQ(cia1581_read(ctx0, PRB) & 0x40, 0) << "write-protected image";
    EXPECT_EQ(cia1581_peek(ctx0, PRB) & 0x40, 0);
    drive[0].read_only = 0;

    bus->c64_lines &= (BYTE)~0x10;  // the machine asserts ATN
    iec_update_bus();
    // The input bits read 1 for a line that is low: ATN alone gives 0x80, and pulling DATA and CLK
    // adds bits 0 and 2 for 0x85. PRB bit 4 is 0 here, so ATN does not make the drive hold DATA.
    EXPECT_EQ(cia1581_read(ctx0, PRB) & 0x85, 0x80) << "ATN in on bit 7, DATA and CLK high";
    cia1581_store(ctx0, PRB, 0x0a);  // pull DATA and CLK
    EXPECT_EQ(cia1581_read(ctx0, PRB) & 0x85, 0x85);
    EXPECT_EQ(cia1581_read(ctx0, PRB) & 0x1a, 0x0a) << "bits 1, 3, 4 read PRB back";
}

TEST_F(Cia1581Test, FlagOnAtnAssertionOnlyRaisesTheIrqWhenEnabled)
{
    drive[0].type = DRIVE_TYPE_1581;
    drive[0].enable = 1;
    drive[1].enable = 0;
    iec_calculate_callback_index();
    CiaContext *cia = &cia1581_chip(0)->cia;

    iec_cpu_write(0x38);  // everything released
    // Cleared by hand so that a set bit 4 comes from the edge that follows. The values 0x38 and
    // 0x30 differ only in bit 3, which carries ATN.
    cia->icr_data = 0;
    iec_cpu_write(0x30);  // ATN asserted
    EXPECT_EQ(cia->icr_data & 0x10, 0x10);
    EXPECT_FALSE(irq_asserted(ctx0)) << "FLAG not enabled in the mask";
    cia->icr_data = 0;
    iec_cpu_write(0x38);  // released
    EXPECT_EQ(cia->icr_data & 0x10, 0) << "no FLAG on release";

    // Bit 7 set means that the other set bits are added to the mask, here bit 4 for FLAG. ATN was
    // released above, so the next write is a new assertion.
    cia1581_store(ctx0, ICR, 0x90);
    iec_cpu_write(0x30);
    EXPECT_TRUE(irq_asserted(ctx0)) << "FLAG enabled: IRQ source 2 at once";
    EXPECT_EQ(cia1581_read(ctx0, ICR) & 0x10, 0x10);
    EXPECT_FALSE(irq_asserted(ctx0)) << "the ICR read releases it";

    drive[0].enable = 0;
    drive[0].type = 0;
    iec_calculate_callback_index();
}

TEST_F(Cia1581Test, SerialPortSetsIcrBitThreeAfterEightBitsAndReachesNothing)
{
    cia1581_store(ctx0, DDRB, 0x1a);
    cia1581_store(ctx0, PRB, 0x00);
    IecBusState before = *bus;
    // A latch of 2 makes timer A underflow every 3 cycles, and two underflows shift out one bit,
    // so eight bits take about 48 cycles: 8 are too few, 68 enough.
    cia1581_store(ctx0, TAL, 2);
    cia1581_store(ctx0, TAH, 0);
    cia1581_store(ctx0, CRA, 0x51);  // load, start, serial port out
    cia1581_store(ctx0, SDR, 0xa5);
    run(0, 8);
    EXPECT_EQ(cia1581_peek(ctx0, ICR) & 0x08, 0) << "not yet";
    run(0, 60);
    EXPECT_EQ(cia1581_read(ctx0, ICR) & 0x08, 0x08);
    EXPECT_EQ(std::memcmp(&before, bus, sizeof before), 0) << "the byte went nowhere";
}

TEST_F(Cia1581Test, TimeOfDayTicksEveryHundredThousandDriveCycles)
{
    cia1581_store(ctx0, CRA, 0x80);  // the 50 Hz divider
    cia1581_store(ctx0, 8, 0);       // a write of the tenths starts the clock
    Clock start = drive_clk[0];
    run(0, 99990);
    EXPECT_EQ(cia1581_peek(ctx0, 8), 0);
    // Runs up to 100020 cycles after the start; taking off what has really passed absorbs any
    // overshoot of the first run.
    run(0, 100020 - (drive_clk[0] - start));
    EXPECT_EQ(cia1581_peek(ctx0, 8), 1);
}

TEST_F(Cia1581Test, ASnapshotReadDrivesTheBusFromTheRestoredPort)
{
    TempDir dir;
    std::string path = dir.file("cia.vsf");
    cia1581_store(ctx0, DDRB, 0x1a);
    cia1581_store(ctx0, PRB, 0x02);  // DATA pulled
    cia1581_store(ctx0, DDRA, 0x40);  // LED dark
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cia1581_snapshot_write_module(ctx0, s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    // The live state is made to differ from the file, DATA released and the LED flag set, so the
    // checks below pass only if the read drives both again.
    cia1581_store(ctx0, PRB, 0x00);
    ASSERT_EQ(data_line(0), 0x80);
    drive[0].led_on = 1;
    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cia1581_snapshot_read_module(ctx0, s), 0);
    snapshot_close(s);
    EXPECT_EQ(data_line(0), 0x00) << "the restored port pulls DATA again";
    EXPECT_EQ(drive[0].led_on, 0);
    EXPECT_EQ(cia1571_snapshot_read_module(ctx0, s = snapshot_open(path.c_str(), &major, &minor, "C64")), -1)
        << "no CIA1571D0 module in it";
    snapshot_close(s);
}

}  // namespace
