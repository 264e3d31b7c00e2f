// The 1571's CIA: the machine's CIA core on the drive clock, wired to
// nothing: ports read back their outputs, timers interrupt the drive CPU on
// IRQ source 2 with CIA1's rule, and the chips carry their own names.
#include "drive_cia_fixture.h"

#include <cstring>

#include "core/alarm.h"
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

// A chip the drive's type does not have is parked at the drive's reset: a
// reset with no alarm left, so it never wakes its drive; its next reset
// starts the time-of-day tick again.
TEST_F(Cia1571Test, AParkedChipKeepsNoAlarmUntilItsNextReset)
{
    cia1571_store(ctx0, TAL, 10);
    cia1571_store(ctx0, TAH, 0);
    cia1571_store(ctx0, CRA, 0x11);
    for (DriveCia *chip : {cia1571_chip(0), cia1581_chip(0)})
        ASSERT_GE(chip->cia.alarm_tod->pending_idx, 0) << chip->chip_name;
    cia1571_park(ctx0);
    cia1581_park(ctx0);
    EXPECT_EQ(alarm_context_next_pending_clk(ctx0->alarms), CLOCK_MAX);
    EXPECT_EQ(cia1571_read(ctx0, CRA) & 1, 0) << "timers stopped as by a reset";
    run(0, 300000);
    EXPECT_EQ(alarm_context_next_pending_clk(ctx0->alarms), CLOCK_MAX);
    // The other drive's chips run on.
    EXPECT_GE(cia1571_chip(1)->cia.alarm_tod->pending_idx, 0);

    cia1581_reset(ctx0);
    EXPECT_EQ(alarm_context_next_pending_clk(ctx0->alarms), drive_clk[0] + 20000);
}

}  // namespace
