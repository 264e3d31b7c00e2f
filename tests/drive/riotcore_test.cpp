// The 6532 RIOT core and its two wirings in a drive context of the test's
// own: the timer with its prescalers and interrupt, the PA7 edge flag, the
// run-on count after zero, the IEEE-488 lines of RIOT2, the data byte of
// RIOT1 under ATN, the drive number and LEDs, and the snapshot module read
// back at another clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/snapshot.h"
#include "drive/drivemem.h"
#include "drive/riot1d.h"
#include "drive/riot2d.h"
#include "drive/riotcore.h"
#include "machine/interrupt.h"
#include "media/ieee488.h"
#include "drive_fixture.h"
#include "../support/temp_dir.h"

namespace {

// The lines the drive drives, as the callbacks last left them.
struct Lines {
    // Minus one means that no callback has run since the record was last renewed, so a test can
    // tell an untouched line from one driven to 0.
    int nrfd = -1, ndac = -1, eoi = -1, dav = -1;
    int data = -1;
};
// Kept at file scope because the callbacks installed in SetUp capture nothing and need a fixed
// place to write to.
Lines lines;

constexpr WORD RIOT1 = 0x0200;
constexpr WORD RIOT2 = 0x0280;
// Offsets that store() and read() add to a chip's base address.
enum { ORA = 0, DDRA = 1, ORB = 2, DDRB = 3 };
// Timer writes: $14 + prescaler index, + 8 with the interrupt enabled.
constexpr WORD TIMER_DIV1 = 0x14;
constexpr WORD TIMER_DIV8 = 0x15;
constexpr WORD TIMER_DIV64 = 0x16;
constexpr WORD IRQ_ON = 0x08;
// Read as it stands, this offset also turns the timer interrupt off; tests that still want the
// interrupt read READ_TIMER + IRQ_ON instead.
constexpr WORD READ_TIMER = 0x04;
constexpr WORD READ_FLAGS = 0x05;

class RiotTest : public DriveFixture {
protected:
    void SetUp() override
    {
        wire(false);
        state->type = DRIVE_TYPE_8050;
        ctx->ieee_nrfd = [](int l) { lines.nrfd = l; };
        ctx->ieee_ndac = [](int l) { lines.ndac = l; };
        ctx->ieee_eoi = [](int l) { lines.eoi = l; };
        ctx->ieee_dav = [](int l) { lines.dav = l; };
        ctx->ieee_data = [](BYTE b) { lines.data = b; };
        riot1d_setup_context(ctx.get());
        riot2d_setup_context(ctx.get());
        drivecpu_setup(ctx.get());
        drivecpu_init(ctx.get());
        drivemem_init(ctx.get(), DRIVE_TYPE_8050);
        ieee488_reset();
        clock = 100;
        riot1d_reset(ctx.get());
        riot2d_reset(ctx.get());
        // The resets above already drive the lines through the callbacks, so the record is renewed
        // last and a test starts from -1.
        lines = Lines{};
    }
    void TearDown() override
    {
        // The bus is global and outlives the fixture; ATN left asserted by one test would change
        // the handshake lines in the next.
        ieee488_reset();
        DriveFixture::TearDown();
    }
    void store(WORD chip, WORD reg, BYTE v) { drivecpu_store(ctx.get(), (WORD)(chip + reg), v); }
    BYTE read(WORD chip, WORD reg) { return drivecpu_read(ctx.get(), (WORD)(chip + reg)); }
    // The drive clock moves on; the alarms due by then run.
    void run(Clock cycles)
    {
        // The clock has to move first, since the dispatch runs the alarms due at the time it is
        // given.
        clock += cycles;
        alarm_context_dispatch(ctx->alarms, clock);
    }
    bool irq() const { return interrupt_get_irq(&ctx->interrupts, RIOT2D_IRQ_SOURCE) != 0; }
    // Looks at the flags without acknowledging them, whereas read() of the same register clears
    // the PA7 flag.
    BYTE peek_flags() { return riot_peek(&ctx->riot2, READ_FLAGS); }
};

TEST_F(RiotTest, ZeroWithTheInterruptRaisesItAtOnceAndRunsOnEveryCycle)
{
    store(RIOT2, TIMER_DIV64 + IRQ_ON, 0);
    EXPECT_TRUE(irq());
    EXPECT_EQ(peek_flags() & RIOT_IRQ_TIMER, RIOT_IRQ_TIMER);
    std::vector<int> counts;
    for (int i = 0; i < 4; i++) {
        counts.push_back(riot_peek(&ctx->riot2, READ_TIMER));
        run(1);
    }
    // The prescaler of 64 no longer applies once the count has passed zero; if it did, four peeks
    // one cycle apart would show the same value.
    EXPECT_EQ(counts, (std::vector<int>{0xff, 0xfe, 0xfd, 0xfc}));
}

TEST_F(RiotTest, TenWithPrescalerEightFlagsSeventyTwoCyclesLater)
{
    store(RIOT2, TIMER_DIV8 + IRQ_ON, 10);
    // Writing 10 reads back as 9 at once, so zero is 9 * 8 = 72 cycles away. After 71 cycles 71 /
    // 8 = 8 whole counts are gone and 1 is left.
    EXPECT_EQ(read(RIOT2, READ_TIMER + IRQ_ON), 9);
    run(71);
    EXPECT_FALSE(irq());
    EXPECT_EQ(read(RIOT2, READ_TIMER + IRQ_ON), 1);
    run(1);
    EXPECT_TRUE(irq());
    EXPECT_EQ(peek_flags() & RIOT_IRQ_TIMER, RIOT_IRQ_TIMER);
    // Reading the counter acknowledges the timer flag.
    read(RIOT2, READ_TIMER + IRQ_ON);
    EXPECT_FALSE(irq());
}

TEST_F(RiotTest, ATimerReadWithBitThreeClearDisablesTheInterrupt)
{
    store(RIOT2, TIMER_DIV8 + IRQ_ON, 10);
    run(8);
    EXPECT_EQ(read(RIOT2, READ_TIMER), 8);
    // Zero would come 64 cycles into this run, so the silence afterwards is due to the read above
    // and not to a count still under way.
    run(200);
    EXPECT_FALSE(irq());
    EXPECT_EQ(peek_flags() & RIOT_IRQ_TIMER, 0);
}

TEST_F(RiotTest, ACountWithAPrescalerIsNotRestartedByReads)
{
    store(RIOT2, TIMER_DIV64 + IRQ_ON, 200);
    // 100 is no multiple of 64: a read that dropped the cycles already spent inside a count would
    // lose time on each pass and make the interrupt late.
    for (int i = 0; i < 10; i++) {
        run(100);
        read(RIOT2, READ_TIMER + IRQ_ON);  // each read normalises the timer
        read(RIOT2, READ_FLAGS);
    }
    // 1000 cycles hold 15 whole counts of 64, which leaves 199 - 15 = 184.
    EXPECT_EQ(read(RIOT2, READ_TIMER + IRQ_ON), 199 - 1000 / 64);
    run(199 * 64 - 1000 - 1);
    EXPECT_FALSE(irq());
    run(1);
    EXPECT_TRUE(irq()) << "the interrupt comes when the whole count has run";
}

TEST_F(RiotTest, PastZeroTheCountRunsOnAtOnePerCycle)
{
    store(RIOT2, TIMER_DIV8, 2);  // zero 8 cycles later
    run(8 + 8);
    BYTE a = read(RIOT2, READ_TIMER);
    run(300);
    BYTE b = read(RIOT2, READ_TIMER);
    // 300 counts are one full turn of 256 and 44 more, so the difference is compared as a byte.
    EXPECT_EQ((BYTE)(a - b), (BYTE)300) << "one count per cycle, 256 per turn";
}

TEST_F(RiotTest, Pa7EdgeFlagsAndItsInterruptEnable)
{
    // The address carries the setting, not the value: offset 5 and offset 7 are both written with
    // 0 and differ in the interrupt enable.
    store(RIOT2, 0x04 + 1, 0);  // rising edge, interrupt disabled
    riot_signal_pa7(&ctx->riot2, 1);
    EXPECT_EQ(peek_flags() & RIOT_IRQ_PA7, RIOT_IRQ_PA7);
    EXPECT_FALSE(irq());
    store(RIOT2, 0x04 + 3, 0);  // enabling it with the flag set raises it
    EXPECT_TRUE(irq());
    EXPECT_EQ(read(RIOT2, READ_FLAGS) & RIOT_IRQ_PA7, RIOT_IRQ_PA7);
    EXPECT_EQ(peek_flags() & RIOT_IRQ_PA7, 0) << "the flag read clears it";
    EXPECT_FALSE(irq());
    riot_signal_pa7(&ctx->riot2, 0);  // a falling edge does not match
    EXPECT_FALSE(irq());
}

TEST_F(RiotTest, HandshakeLinesFollowPortAAndAtn)
{
    // Expected values are 1 for a line held and 0 for one let go. Bit 0 of port A is ATNA, and
    // NRFD is held whenever it disagrees with ATN.
    struct Case {
        BYTE pa;
        bool atn;
        int nrfd, ndac, eoi, dav;
    } cases[] = {
        {0x1b, false, 1, 1, 0, 0},  // bit 2 0 asserts NRFD, bit 1 asserts NDAC
        {0x1c, false, 0, 0, 0, 0},  // everything released
        {0x1d, false, 1, 0, 0, 0},  // ATNA without ATN holds NRFD
        {0x1c, true, 1, 1, 0, 0},   // ATN without ATNA holds both
        {0x1d, true, 0, 0, 0, 0},   // acknowledged
        {0x04, false, 0, 0, 1, 1},  // EOI and DAV asserted by 0
    };
    // Bits 0 to 4 become outputs; bit 7 stays an input because ATN is read there.
    store(RIOT2, DDRA, 0x1f);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)c.pa << " atn " << c.atn);
        if (c.atn)
            ieee488_set_atn_silent(2);
        else
            ieee488_clr_atn_silent(0xfd);
        // The silent ATN calls change the bus without telling the chip, so it is this store that
        // works the lines out again with the new ATN.
        store(RIOT2, ORA, c.pa);
        EXPECT_EQ(lines.nrfd, c.nrfd);
        EXPECT_EQ(lines.ndac, c.ndac);
        EXPECT_EQ(lines.eoi, c.eoi);
        EXPECT_EQ(lines.dav, c.dav);
    }
}

TEST_F(RiotTest, AtnFromTheBusRedrivesTheAcknowledgeAndSignalsPa7)
{
    store(RIOT2, DDRA, 0x1f);
    store(RIOT2, ORA, 0x1c);
    store(RIOT2, 0x04 + 3, 0);  // PA7 rising edge, interrupt on
    ASSERT_EQ(lines.nrfd, 0);
    ieee488_set_atn_silent(2);
    // Passes the ATN change on to the chip; port A still holds ATNA at 0, so both acceptor lines
    // are pulled without a port write.
    riot2d_set_atn(ctx.get(), 1);
    EXPECT_EQ(lines.nrfd, 1);
    EXPECT_EQ(lines.ndac, 1);
    EXPECT_TRUE(irq());
    EXPECT_EQ(read(RIOT2, ORA) & 0x80, 0x80) << "PA7 reads ATN";

    state->type = DRIVE_TYPE_1541;  // the RIOTs' types only
    lines = Lines{};
    riot2d_set_atn(ctx.get(), 0);
    // Still -1: for a serial type the callback was not called at all, which is stricter than
    // finding the line released.
    EXPECT_EQ(lines.nrfd, -1);
}

TEST_F(RiotTest, ResetHoldsTheAcceptorLinesOnlyOnTheRiotTypes)
{
    state->led_on = 0;
    riot2d_reset(ctx.get());
    EXPECT_EQ(lines.nrfd, 1) << "port A $FF: ATNA without ATN";
    EXPECT_EQ(lines.ndac, 1);
    EXPECT_EQ(lines.dav, 0);
    EXPECT_EQ(lines.eoi, 0);
    EXPECT_EQ(state->led_on, 3);

    state->type = DRIVE_TYPE_1541;
    state->led_on = 0;
    riot2d_reset(ctx.get());
    EXPECT_EQ(lines.nrfd, 0) << "a serial drive lets go of the IEEE-488 bus";
    EXPECT_EQ(lines.ndac, 0);
    EXPECT_EQ(state->led_on, 0);
}

TEST_F(RiotTest, ADriveLeavingTheEmulationLetsGoOfTheBus)
{
    store(RIOT2, DDRA, 0x1f);
    store(RIOT2, ORA, 0x03);  // NRFD, NDAC, EOI and DAV all held
    store(RIOT1, DDRB, 0xff);
    store(RIOT1, ORB, 0x00);
    // The type is gone before the release is asked for, so letting go of the lines must not depend
    // on a RIOT type being set.
    state->type = DRIVE_TYPE_NONE;  // as the type setting leaves it
    riot2d_take_part(ctx.get(), 0);
    // The OR is 0 only if all four lines are 0; a callback that never ran would leave bits set.
    EXPECT_EQ(lines.nrfd | lines.ndac | lines.eoi | lines.dav, 0);
    EXPECT_EQ(lines.data, 0xff);
    state->type = DRIVE_TYPE_8050;
    riot2d_take_part(ctx.get(), 1);
    EXPECT_EQ(lines.nrfd & lines.ndac & lines.eoi & lines.dav, 1);
    EXPECT_EQ(lines.data, 0x00);
}

TEST_F(RiotTest, PortBReadsTheDriveNumberAndTheBusLines)
{
    EXPECT_EQ(read(RIOT2, ORB) & 0x3f, 0x38) << "drive 0: bit 0 clear, bits 1-2 0";
    ctx->number = 1;
    EXPECT_EQ(read(RIOT2, ORB) & 0x07, 0x01);
    set_nrfd(8);
    EXPECT_EQ(read(RIOT2, ORB) & 0xc0, 0x40) << "NRFD asserted reads 0";
    clr_nrfd(0xf7);
}

TEST_F(RiotTest, PortBDrivesTheLeds)
{
    // Makes bits 3 to 5 outputs; the value stored next sets 5 and 3 and leaves 4 clear.
    store(RIOT2, DDRB, 0x38);
    store(RIOT2, ORB, 0x28);  // bit 5 and bit 3
    EXPECT_EQ(state->led_on, 2);
    EXPECT_EQ(drive[1].led_on, 3) << "a dual drive's second LED";
}

TEST_F(RiotTest, TheDataByteStaysReleasedUnderAtn)
{
    store(RIOT1, DDRB, 0xff);
    store(RIOT1, ORB, 0x5a);
    EXPECT_EQ(lines.data, 0x5a);
    ieee488_set_atn_silent(2);
    // The byte is latched although the bus sees $FF, and it comes back once ATN has gone.
    store(RIOT1, ORB, 0x33);
    EXPECT_EQ(lines.data, 0xff);
    ieee488_clr_atn_silent(0xfd);
    riot2d_set_atn(ctx.get(), 1);
    riot2d_set_atn(ctx.get(), 0);
    EXPECT_EQ(lines.data, 0x33) << "port B again once ATN is gone";
    emu_set_bus(0x96);
    EXPECT_EQ(read(RIOT1, ORA), 0x96) << "port A reads the bus";
    emu_set_bus(0xff);
}

TEST_F(RiotTest, ASnapshotReadAtAnotherClockKeepsTheCount)
{
    TempDir dir;
    std::string path = dir.file("riot.osf");
    store(RIOT2, DDRA, 0x1f);
    store(RIOT2, ORA, 0x1b);
    store(RIOT2, TIMER_DIV64 + IRQ_ON, 50);
    // 645 cycles are 10 counts of 64 and 5 cycles into the next, so the count is 49 - 10 = 39.
    run(64 * 10 + 5);
    BYTE count = riot_peek(&ctx->riot2, READ_TIMER);
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(riot2d_snapshot_write_module(ctx.get(), s), 0);
    snapshot_close(s);

    // Port and timer are changed, and the timer interrupt switched off, so that what is checked
    // below can only come from the snapshot.
    store(RIOT2, ORA, 0x1c);
    store(RIOT2, TIMER_DIV1, 3);
    clock = 5000;
    lines = Lines{};
    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(riot2d_snapshot_read_module(ctx.get(), s), 0);
    snapshot_close(s);
    EXPECT_EQ(riot_peek(&ctx->riot2, READ_TIMER), count);
    EXPECT_EQ(lines.nrfd, 1) << "the lines are driven again";
    EXPECT_EQ(lines.ndac, 1);
    // 5 cycles of the running count were spent before the snapshot, so 59 more complete it and 39
    // becomes 38.
    run(64 - 5);
    EXPECT_EQ(riot_peek(&ctx->riot2, READ_TIMER), count - 1) << "the cycles into the count are kept";
    run((Clock)(count - 1) * 64 - 1);
    EXPECT_FALSE(irq());
    run(1);
    EXPECT_TRUE(irq());
}

}  // namespace
