// VIA2 wiring through the chip's registers on drive 0's context: the
// stepper phases, motor and LED, the head mode from PCR, the GCR byte with
// its quiet time after an attach, and the 1571's byte-ready clear.
#include <gtest/gtest.h>

#include <cstring>

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/gcr.h"
#include "drive/via2d.h"
#include "drive/viacore.h"
#include "machine/interrupt.h"

namespace {

// Each test either stores to a VIA2 register at $1C00 plus its number and checks the shared
// drive[0] record, or prepares that record and reads a port back. SetUp rebuilds the record, the
// interrupt status and the chip before each test, so no test relies on what another left behind.
// Time stands still unless a test moves drive_clk[0] itself, which the settling test does to reach
// exact cycle limits.
enum { ORB = 0, ORA = 1, DDRB = 2, DDRA = 3, PCR = 12, ORA_NHS = 15 };

class Via2dTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        drive_setup_context();
        drivecpu_init(&drive0_context);
        if (drive[0].gcr == nullptr)
            drive[0].gcr = gcr_image_new();
        // Each track gets a length, because the stepper test moves the head off the track that
        // SetUp selects.
        for (int t = 0; t < GCR_NUM_TRACKS; t++)
            drive[0].gcr->track_size[t] = 7692;
    }
    void SetUp() override
    {
        DriveState *d = &drive[0];
        d->type = DRIVE_TYPE_1541;
        d->half_track = 36;
        // Half-track 36 is track 18, so its data starts after 17 track blocks: 36 / 2 - 1 = 17.
        d->track_data = d->gcr->data + 17 * GCR_MAX_TRACK_SIZE;
        d->track_size = 7692;
        d->head_offset = 0;
        d->rotation_gate = 0;
        d->attach_clock = d->detach_clock = d->reattach_clock = 0;
        d->mode_change_pending = 0;
        d->byte_ready = 0;
        drive_clk[0] = 100;
        // The interrupt status gets its sources and clock before the chip reset, because a VIA
        // reset also drops the chip's interrupt line.
        interrupt_status_init(&ctx()->interrupts, DRIVECPU_SOURCES, &ctx()->opcode_info);
        interrupt_set_clock(&ctx()->interrupts, ctx()->clock);
        via2d_reset(ctx());
        // This must follow the reset, which makes all port B pins inputs; $6F leaves just bits 7
        // and 4 as inputs.
        store(DDRB, 0x6f);  // the DOS's directions: all but SYNC and write protect
    }
    void TearDown() override { drive[0].type = DRIVE_TYPE_NONE; }

    static DriveCpuContext *ctx() { return &drive0_context; }
    static void store(int reg, BYTE v) { via2d_store(ctx(), (WORD)(0x1c00 + reg), v); }
    static BYTE read(int reg) { return via2d_read(ctx(), (WORD)(0x1c00 + reg)); }
    static int half_track() { return drive[0].half_track; }
};

TEST_F(Via2dTest, StepperPhasesMoveTheHeadOnlyWithTheMotorOn)
{
    const BYTE motor = 0x04;
    store(ORB, motor | 0);
    // The start is taken after phase 0 is stored, so a step caused by that first store would not
    // count.
    int start = half_track();
    for (BYTE phase : {1, 2, 3})
        store(ORB, (BYTE)(motor | phase));
    EXPECT_EQ(half_track(), start + 3) << "one phase up each: three half-tracks inwards";
    store(ORB, motor | 2);
    EXPECT_EQ(half_track(), start + 2) << "one phase down: outwards";
    store(ORB, motor | 0);
    EXPECT_EQ(half_track(), start + 2) << "two phases at once move nothing";
    store(ORB, 0x01);
    store(ORB, 0x02);
    store(ORB, 0x03);
    EXPECT_EQ(half_track(), start + 2) << "the motor is off";
    // 3 -> 0 wraps to one phase up.
    store(ORB, motor | 3);
    // Switching the motor on with phase 3 already stored adds no step; then 0 - 3 is +1 modulo 4,
    // which gives start + 3.
    store(ORB, motor | 0);
    EXPECT_EQ(half_track(), start + 3);
}

TEST_F(Via2dTest, MotorAndLedFollowPortBAndTheResetLightsTheLed)
{
    // Clearing the LED first proves that the 1 below comes from this reset and not from the one in
    // SetUp.
    drive[0].led_on = 0;
    via2d_reset(ctx());
    EXPECT_EQ(drive[0].led_on, 1) << "the reset lights the LED";
    store(DDRB, 0x6f);
    store(ORB, 0x00);
    EXPECT_EQ(drive[0].led_on, 0);
    EXPECT_EQ(drive[0].rotation_gate & 0x04, 0);
    // $0C sets bit 3 for the LED and bit 2 for the motor; $08 below drops the motor alone.
    store(ORB, 0x0c);
    EXPECT_EQ(drive[0].led_on, 1);
    EXPECT_EQ(drive[0].rotation_gate & 0x04, 0x04);
    store(ORB, 0x08);
    EXPECT_EQ(drive[0].rotation_gate & 0x04, 0);
}

TEST_F(Via2dTest, PcrSetsTheHeadModeAndByteReadyEnable)
{
    DriveState *d = &drive[0];
    store(PCR, 0xee);  // CB2 high: read; CA2 high: byte ready on
    EXPECT_EQ(d->pending_mode, 0x20);
    EXPECT_EQ(d->rotation_gate & 0x02, 0x02);
    EXPECT_EQ(d->mode_change_pending, 1);
    // The request flag is cleared by hand, so a 1 after the next store can only be a new request.
    d->mode_change_pending = 0;
    store(PCR, 0xce);  // CB2 low: write
    EXPECT_EQ(d->pending_mode, 0x00);
    EXPECT_EQ(d->mode_change_pending, 1);
    d->mode_change_pending = 0;
    store(PCR, 0xce);
    EXPECT_EQ(d->mode_change_pending, 0) << "the same PCR again changes nothing";
    store(PCR, 0x0c);  // CB2 an input, CA2 low: read mode, byte ready off
    EXPECT_EQ(d->pending_mode, 0x20);
    EXPECT_EQ(d->rotation_gate & 0x02, 0x00);
    store(PCR, 0x00);  // CA2 an input counts as high
    EXPECT_EQ(d->rotation_gate & 0x02, 0x02);
}

TEST_F(Via2dTest, PortAReadsZeroWhileAFreshDiskSettles)
{
    DriveState *d = &drive[0];
    store(DDRA, 0x00);
    d->read_latch = 0x55;
    d->attach_clock = 50;
    // The clock is 1199999 cycles past the attach, the last cycle that still reads 0; one more
    // ends the quiet time and clears attach_clock.
    drive_clk[0] = 50 + 1199999;
    EXPECT_EQ(read(ORA_NHS), 0x00);
    d->read_latch = 0x55;
    drive_clk[0] = 50 + 1200000;
    EXPECT_EQ(read(ORA_NHS), 0x55);
    EXPECT_EQ(d->attach_clock, 0u);
    // A reattach has its own shorter quiet time of 800000 cycles, tested at the same two edges.
    d->reattach_clock = drive_clk[0];
    drive_clk[0] += 799999;
    EXPECT_EQ(read(ORA), 0x00);
    d->read_latch = 0x12;
    drive_clk[0] += 1;
    EXPECT_EQ(read(ORA), 0x12);
    EXPECT_EQ(d->reattach_clock, 0u);
    // Outputs mix with the latch as on any port.
    store(DDRA, 0xf0);
    store(ORA_NHS, 0xa0);
    // The upper four bits come from ORA and the lower four from the latch: $A0 | ($12 & $0F) =
    // $A2.
    EXPECT_EQ(read(ORA_NHS), 0xa2);
}

TEST_F(Via2dTest, PortAStoresGoToTheWriteLatch)
{
    store(DDRA, 0xff);
    store(ORA, 0x5a);
    EXPECT_EQ(drive[0].write_latch, 0x5a);
    store(DDRA, 0x0f);
    // Bits that became inputs count as 1 in the output value: ($5A & $0F) | $F0 = $FA.
    EXPECT_EQ(drive[0].write_latch, 0xfa) << "a direction change drives the new output value";
}

TEST_F(Via2dTest, OnlyThe1571ClearsByteReadyOnAPortARead)
{
    DriveState *d = &drive[0];
    d->byte_ready = 1;
    read(ORA);
    EXPECT_EQ(d->byte_ready, 1);
    d->type = DRIVE_TYPE_1571;
    read(ORA);
    EXPECT_EQ(d->byte_ready, 0);
}

TEST_F(Via2dTest, PortBBitsFiveAndSixSelectTheZone)
{
    // The zones are out of order and no two neighbours are equal, so each store has to change the
    // zone.
    for (int zone : {3, 0, 2, 1}) {
        store(ORB, (BYTE)(zone << 5));
        EXPECT_EQ(drive[0].zone, zone);
    }
}

TEST_F(Via2dTest, PortBReadsSyncAndWriteProtectFromTheHead)
{
    DriveState *d = &drive[0];
    d->image_loaded = 1;
    d->read_only = 0;
    d->wps_flip_pending = 0;
    d->mode = 1;
    // A run of $FF under the head is SYNC: bit 7 low.
    std::memset(d->track_data, 0xff, 16);
    d->head_offset = 8;
    EXPECT_EQ(read(ORB) & 0x90, 0x10);
    d->read_only = 1;
    std::memset(d->track_data, 0x55, 16);
    // $55 has no run of 1 bits, so bit 7 is high again, while the read-only disk pulls bit 4 low.
    EXPECT_EQ(read(ORB) & 0x90, 0x80);
}

}  // namespace
