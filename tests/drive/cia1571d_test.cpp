// The 1571's CIA: the machine's CIA core on the drive clock, wired to
// nothing: ports read back their outputs, timers interrupt the drive CPU on
// IRQ source 2 with CIA1's rule, and the chips carry their own names.
#include "drive_cia_fixture.h"

#include <cstring>

#include "machine/interrupt.h"

namespace {

enum { PRA = 0, PRB = 1, DDRA = 2, DDRB = 3, TAL = 4, TAH = 5, ICR = 13, CRA = 14 };

using Cia1571Test = DriveChipFixture;

TEST_F(Cia1571Test, PortsReadTheirOutputsAndOnesOnInputsAndReachNothing)
{
    IecBusState before = *bus;
    drive[0].led_on = 0;
    cia1571_store(ctx0, DDRA, 0xf0);
    cia1571_store(ctx0, PRA, 0x5a);
    cia1571_store(ctx0, DDRB, 0x0f);
    cia1571_store(ctx0, PRB, 0x00);
    EXPECT_EQ(cia1571_read(ctx0, PRA), 0x5f);
    EXPECT_EQ(cia1571_read(ctx0, PRB), 0xf0);
    EXPECT_EQ(cia1571_peek(ctx0, PRB), 0xf0);
    EXPECT_EQ(std::memcmp(&before, bus, sizeof before), 0);
    EXPECT_EQ(drive[0].led_on, 0);
}

TEST_F(Cia1571Test, TimerAUnderflowRaisesIrqSourceTwoOfItsDriveOnly)
{
    cia1571_store(ctx1, TAL, 10);
    cia1571_store(ctx1, TAH, 0);
    cia1571_store(ctx1, ICR, 0x81);
    cia1571_store(ctx1, CRA, 0x11);
    run(1, 30);
    EXPECT_TRUE(ctx1->interrupts.line_state[2] & IK_IRQ);
    EXPECT_FALSE(ctx0->interrupts.line_state[2] & IK_IRQ);
    EXPECT_EQ(cia1571_read(ctx1, ICR), 0x81);
    EXPECT_FALSE(ctx1->interrupts.line_state[2] & IK_IRQ);
}

TEST_F(Cia1571Test, FourChipsWithTheirNames)
{
    EXPECT_STREQ(cia1571_chip(0)->chip_name, "CIA1571D0");
    EXPECT_STREQ(cia1571_chip(1)->chip_name, "CIA1571D1");
    EXPECT_STREQ(cia1581_chip(0)->chip_name, "CIA1581D0");
    EXPECT_STREQ(cia1581_chip(1)->chip_name, "CIA1581D1");
    EXPECT_STREQ(cia1581_chip(1)->cia.name_ta, "CIA1581D1_TA");
    EXPECT_STREQ(cia1571_chip(0)->cia.name_tod, "CIA1571D0_TOD");
    EXPECT_EQ(cia1571_chip(0)->cia.clk_ptr, &drive_clk[0]);
    EXPECT_EQ(cia1581_chip(1)->cia.alarm_context, ctx1->alarms);
}

}  // namespace
