// The datasette on its own: pulse intervals read both ways, the alarm's
// steps while playing and winding (long gaps split, the flux changes to
// CIA1, reversing mid-interval), recording from the write line, the counter
// and the keys. The alarm is run step by step on the main CPU's context.
#include <gtest/gtest.h>

#include <vector>

#include "core/alarm.h"
#include "core/resources.h"
#include "core/uihooks.h"
#include "log_capture.h"
#include "machine/c64cia1.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/datasette.h"
#include "media/tap.h"
#include "tape_fixture.h"

namespace {

// Each test gets its own folder and a datasette with no tape, motor off and the settings at their
// defaults. insert() writes a built image to disk, opens it and hands it to the datasette; eject()
// undoes that. Tests then either read intervals directly through gaps() or press keys and drive
// the alarm by hand with step(). No CPU code runs: maincpu_clk moves only when a test or step()
// sets it.
class DatasetteTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path;
    TapImage *tap = nullptr;

    void SetUp() override
    {
        // The fixture is built anew for each test, but the settings are registered once per
        // process; setting the defaults below undoes what an earlier test changed.
        static bool registered = false;
        if (!registered) {
            resources_init("C64");
            datasette_resources_init();
            registered = true;
        }
        resources_set_defaults();
        // The processor port as after a reset: the motor line is off.
        mem_build_tables();
        maincpu_init();
        datasette_init();
        maincpu_clk = 5000;
        datasette_set_motor(0);
    }
    void TearDown() override { eject(); }
    // Expects no tape to be in, since tap is overwritten. Every insert of a test reuses the same
    // file name, so a second one replaces the first file.
    void insert(const TapeBytes &image)
    {
        path = dir.file("t.tap");
        tape_write_file(path, image);
        tap = tap_open(path.c_str());
        ASSERT_NE(tap, nullptr);
        datasette_set_tape_image(tap);
    }
    void eject()
    {
        // TearDown also runs after tests that have ejected already, so a second call must do
        // nothing.
        if (tap == nullptr)
            return;
        // The datasette lets go of the image before it is closed, so that it never holds a pointer
        // to a closed one.
        datasette_set_tape_image(nullptr);
        tap_close(tap);
        tap = nullptr;
    }
    // Collects intervals until a read returns 0, which marks the tape's end in either direction.
    // The limit of 1000 stops a decoder that never ends; the read that meets the limit is dropped,
    // so longer tapes need a loop of their own.
    std::vector<Clock> gaps(int direction)
    {
        std::vector<Clock> g;
        for (Clock c; (c = datasette_read_gap(direction)) != 0 && g.size() < 1000;)
            g.push_back(c);
        return g;
    }
    // Runs the alarm once at its clock; the cycles to its next step (0 when
    // it is no longer set) and whether a flux change reached CIA1.
    Clock step(int *flux = nullptr)
    {
        // Cleared first, so that a flag seen after the dispatch belongs to this step alone.
        cia1_context.icr_data = 0;
        Clock due = alarm_context_next_pending_clk(maincpu_alarm_context);
        // CLOCK_MAX means no alarm is set. The clock and flux are then left as they were, so
        // calling on after the tape has stopped does no harm.
        if (due == CLOCK_MAX)
            return 0;
        maincpu_clk = due;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        if (flux)
            *flux = (cia1_context.icr_data & CIA_IM_FLAG) != 0;
        Clock next = alarm_context_next_pending_clk(maincpu_alarm_context);
        return next == CLOCK_MAX ? 0 : next - due;
    }
};

TEST_F(DatasetteTest, IntervalsOfOneByteAndZeroEntries)
{
    // A byte lasts 8 cycles per unit, plus 1 with the factory speed tuning: $30 is 48 * 8 + 1 =
    // 385, or 384 without tuning. A version 0 zero lasts the zero gap delay plus 1. In version 1 a
    // zero is followed by three bytes of cycles, low byte first: $E0 $93 $04 is $0493E0 = 300000,
    // without the extra cycle. A value of zero gives 20000, and an entry with bytes missing ends
    // the tape.
    struct Case {
        const char *what;
        int version;
        TapeBytes pulses;
        const char *setting;
        int value;
        std::vector<Clock> expected;
    } cases[] = {
        {"v0 factory", 0, {0x30, 0x00, 0x30}, nullptr, 0, {385, 20001, 385}},
        {"v0 zero gap 5000", 0, {0x00, 0x01, 0x02}, "DatasetteZeroGapDelay", 5000, {5001, 9, 17}},
        {"v0 no tuning", 0, {0x30, 0xff, 0x01}, "DatasetteSpeedTuning", 0, {384, 2040, 8}},
        {"v1 long entry", 1, {0x00, 0xe0, 0x93, 0x04, 0x30}, nullptr, 0, {300000, 385}},
        {"v1 zero value", 1, {0x00, 0x00, 0x00, 0x00, 0x01}, nullptr, 0, {20000, 9}},
        {"v1 entry cut off", 1, {0x30, 0x00, 0x10, 0x10}, nullptr, 0, {385}},
    };
    for (const Case &c : cases) {
        resources_set_defaults();
        if (c.setting) {
            ASSERT_EQ(resources_set_value(c.setting, c.value), 0) << c.what;
        }
        insert(tap_build(c.version, c.pulses));
        EXPECT_EQ(gaps(1), c.expected) << c.what;
        eject();
    }
    EXPECT_EQ(datasette_read_gap(1), 0u);  // no tape
}

// Going backward, a zero may be the mark of a long entry or one of its value bytes, so the pulses
// mix both, next to ordinary bytes that could pass for value bytes.
TEST_F(DatasetteTest, BackwardDecodingGivesTheForwardIntervalsReversed)
{
    TapeBytes pulses;
    auto add = [&pulses](const TapeBytes &b) { pulses.insert(pulses.end(), b.begin(), b.end()); };
    add({0x30, 0x31, 0x32});
    add(tap_long(0x000800));  // 00 00 08 00: zeros among the value bytes
    add({0x05});
    add(tap_long(0x050007));  // 00 07 00 05
    add(tap_long(300000));
    add({0x00, 0x00, 0x00, 0x00});
    add({0x10, 0x00, 0x01, 0x01, 0x01, 0x22});
    for (int system : {0, 2}) {
        insert(tap_build(1, pulses, system));
        std::vector<Clock> forward = gaps(1);
        // The pulses hold 11 entries; with system 2 each of them gives two intervals.
        EXPECT_EQ(forward.size(), system == 2 ? 22u : 11u);
        // The position counts from the first pulse byte, without the header.
        EXPECT_EQ(tap->current_file_seek_position, (int)pulses.size());
        std::vector<Clock> backward = gaps(-1);
        std::vector<Clock> reversed(forward.rbegin(), forward.rend());
        EXPECT_EQ(backward, reversed) << "system " << system;
        EXPECT_EQ(tap->current_file_seek_position, 0);
        eject();
    }
    insert(tap_build(1, pulses));
    std::vector<Clock> f = gaps(1);
    EXPECT_EQ(f[3], 0x800u);
    EXPECT_EQ(f[5], 0x050007u);
    EXPECT_EQ(f[7], 20000u);
}

TEST_F(DatasetteTest, ReadWindowServesLongTapesBothWays)
{
    // Four-byte entries straddle the window's edges at 100000 and 200000.
    TapeBytes pulses;
    std::vector<Clock> expected;
    for (int i = 0; pulses.size() < 250000; i++) {
        // Switches to long entries from 99991 on, so they start at 99991, 99995 and 99999; the
        // last one covers 99999 to 100002 and crosses the edge. The same happens at 200000.
        if (pulses.size() % 100000 > 99990 || pulses.size() % 100000 < 6) {
            TapeBytes g = tap_long(0x000800 + (unsigned)i);
            pulses.insert(pulses.end(), g.begin(), g.end());
            expected.push_back(0x800 + (Clock)i);
        } else {
            // Runs from 1 to 255 and never gives 0, which would start a long entry and shift
            // everything after it.
            pulses.push_back((BYTE)(1 + i % 255));
            expected.push_back(1 + 8 * (Clock)(1 + i % 255));
        }
    }
    insert(tap_build(1, pulses));
    // gaps() would stop after 1000 intervals; this tape has far more.
    auto read_all = [](int direction) {
        std::vector<Clock> g;
        for (Clock c; (c = datasette_read_gap(direction)) != 0;)
            g.push_back(c);
        return g;
    };
    EXPECT_EQ(read_all(1), expected);
    EXPECT_EQ(tap->current_file_seek_position, tap->size);
    EXPECT_EQ(read_all(-1), std::vector<Clock>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(tap->current_file_seek_position, 0);
}

TEST_F(DatasetteTest, LongGapRunsInPartsWithOneFluxChange)
{
    TapeBytes pulses = {0x30};
    TapeBytes gap = tap_long(300000);
    pulses.insert(pulses.end(), gap.begin(), gap.end());
    pulses.push_back(0x30);
    insert(tap_build(1, pulses));
    datasette_control(DATASETTE_CONTROL_START);
    EXPECT_EQ(step(), 0u);  // the motor is off: nothing runs
    datasette_set_motor(1);
    Clock start = alarm_context_next_pending_clk(maincpu_alarm_context);
    EXPECT_EQ(start, maincpu_clk + 1000);
    // Each row is the wait set by a step and whether that step sent a flux change. The 300000
    // cycles run as three parts of 100000; the steps between parts send none, and only the one
    // that ends the whole gap does.
    struct Step {
        Clock next;
        int flux;
    } expected[] = {{385, 1}, {100000, 1}, {100000, 0}, {100000, 0}, {385, 1}, {0, 1}};
    for (const Step &s : expected) {
        int flux = -1;
        EXPECT_EQ(step(&flux), s.next);
        EXPECT_EQ(flux, s.flux);
    }
    EXPECT_EQ(tap->mode, DATASETTE_CONTROL_STOP);  // end of tape
    // The counter runs in units of 8 cycles: 385 counts as 48 and 300000 as 37500.
    EXPECT_EQ(tap->cycle_counter, 48 + 37500 + 48);
}

TEST_F(DatasetteTest, ReversingMidIntervalWindsBackOverTheTravelledPart)
{
    TapeBytes pulses = {0x30};
    TapeBytes gap = tap_long(250000);
    pulses.insert(pulses.end(), gap.begin(), gap.end());
    insert(tap_build(1, pulses));
    EXPECT_EQ(tap->cycle_counter_total, 48 + 31250);
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_START);
    // The first step starts the $30 interval, the second ends it and starts the first part of the
    // gap. A part is counted when it starts, hence 12500 at this point.
    step();
    step();
    EXPECT_EQ(tap->cycle_counter, 48 + 12500);  // 100000 of the 250000 cycles
    datasette_control(DATASETTE_CONTROL_REWIND);
    int flux = -1;
    Clock next = step(&flux);
    EXPECT_EQ(flux, 0);
    EXPECT_EQ(tap->cycle_counter, 48);
    // Back on the first byte of the long entry, so that the whole entry would be read again.
    EXPECT_EQ(tap->current_file_seek_position, 1);
    EXPECT_GT(next, 0u);
    EXPECT_LT(next, 100000u);  // winding is faster than playing
    step();
    EXPECT_EQ(tap->cycle_counter, 0);
    EXPECT_EQ(tap->current_file_seek_position, 0);
    step();
    EXPECT_EQ(tap->mode, DATASETTE_CONTROL_STOP);
}

// A pulse is timed from one rising edge to the next and stored as cycles / 8. 2046 cycles still
// fit a byte as 255; 2047 become a plain zero in version 0 and 0, $FF, $07, $00 in version 1. The
// 7 cycles leave no byte, and 16 give 2. Version 0 writes only three bytes, so the old fourth byte
// and the length of 4 remain; version 1 grows the data to 6.
TEST_F(DatasetteTest, RecordingWritesPulsesAndTheirLength)
{
    for (int version : {0, 1}) {
        insert(tap_build(version, {0, 0, 0, 0}));
        datasette_set_motor(1);
        datasette_control(DATASETTE_CONTROL_RECORD);
        ASSERT_EQ(tap->mode, DATASETTE_CONTROL_RECORD);
        Clock t = 10000;
        maincpu_clk = t;
        datasette_toggle_write_bit(8);  // first edge: nothing yet
        datasette_toggle_write_bit(0);
        for (Clock c : {2046u, 2047u, 7u, 16u}) {
            maincpu_clk = t += c;
            datasette_toggle_write_bit(0);  // falling edges do not count
            datasette_toggle_write_bit(8);
        }
        EXPECT_EQ(tap->has_changed, 1);
        // Closing the image first gets buffered writes into the file before it is read back.
        eject();
        TapeBytes expected = version == 1 ? TapeBytes{255, 0, 0xff, 0x07, 0x00, 2} : TapeBytes{255, 0, 2, 0};
        TapeBytes length = {(BYTE)(version == 1 ? 6 : 4), 0, 0, 0};
        TapeBytes file = tape_read_file(path);
        ASSERT_GE(file.size(), 20u);
        EXPECT_EQ(TapeBytes(file.begin() + 20, file.end()), expected) << "version " << version;
        EXPECT_EQ(TapeBytes(file.begin() + 16, file.begin() + 20), length) << "version " << version;
    }
}

TEST_F(DatasetteTest, RecordRefusedOnAReadOnlyTapeAndStoppedByAFailedWrite)
{
    insert(tap_build(1, {1, 2, 3, 4}));
    tap->read_only = 1;
    datasette_control(DATASETTE_CONTROL_RECORD);
    EXPECT_EQ(tap->mode, DATASETTE_CONTROL_STOP);
    tap->read_only = 0;

    // A file that refuses writing in place of the image's.
    FILE *writable = tap->fd;
    // read_only stays 0, so the record key is accepted and the failure only shows at the first
    // pulse written.
    tap->fd = std::fopen(path.c_str(), "rb");
    ASSERT_NE(tap->fd, nullptr);
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_RECORD);
    ASSERT_EQ(tap->mode, DATASETTE_CONTROL_RECORD);
    LogCapture log;
    maincpu_clk = 10000;
    datasette_toggle_write_bit(8);
    datasette_toggle_write_bit(0);
    maincpu_clk += 400;
    datasette_toggle_write_bit(8);
    EXPECT_EQ(tap->mode, DATASETTE_CONTROL_STOP);
    EXPECT_TRUE(log.contains("Cannot write to tap-file")) << log.text();
    std::fclose(tap->fd);
    // The image's own stream goes back in, since TearDown closes the image afterwards.
    tap->fd = writable;
}

TEST_F(DatasetteTest, CounterStartsAtZeroResetsAndWraps)
{
    TapeBytes pulses;
    for (int i = 0; i < 10; i++) {
        TapeBytes g = tap_long(0xffffff);
        pulses.insert(pulses.end(), g.begin(), g.end());
    }
    insert(tap_build(1, pulses));
    EXPECT_EQ(tap->counter, 0);
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_FORWARD);
    for (int i = 0; i < 2000; i++)
        step();
    EXPECT_GT(tap->counter, 0);
    datasette_control(DATASETTE_CONTROL_RESET_COUNTER);
    EXPECT_EQ(tap->counter, 0);

    // Near the end of a long tape the counter passes 999.
    datasette_control(DATASETTE_CONTROL_RESET);
    // Set by hand: the tape's own gaps add up to only about 21 million units.
    tap->cycle_counter = 700000000;
    datasette_control(DATASETTE_CONTROL_FORWARD);
    int before = -1, wrapped = 0;
    for (int i = 0; i < 3000 && !wrapped; i++) {
        step();
        // Counts as a wrap only when 999 was seen in the step before, so the counter must not skip
        // it; any other drop fails the check below.
        wrapped = before == 999 && tap->counter == 0;
        EXPECT_TRUE(tap->counter >= before || wrapped) << before << " -> " << tap->counter;
        before = tap->counter;
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(DatasetteTest, MachineResetRewindsOnlyWhenSetTo)
{
    insert(tap_build(0, {0x30, 0x30, 0x30}));
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_START);
    step();
    step();
    // Two entries are read though only the first has played out, as an interval is read when it
    // starts.
    ASSERT_EQ(tap->current_file_seek_position, 2);
    ASSERT_EQ(resources_set_value("DatasetteResetWithCPU", 0), 0);
    datasette_reset();
    EXPECT_EQ(tap->mode, DATASETTE_CONTROL_START);
    EXPECT_EQ(tap->current_file_seek_position, 2);
    ASSERT_EQ(resources_set_value("DatasetteResetWithCPU", 1), 0);
    datasette_reset();
    EXPECT_EQ(tap->mode, DATASETTE_CONTROL_STOP);
    EXPECT_EQ(tap->current_file_seek_position, 0);
    EXPECT_EQ(tap->cycle_counter, 0);
    // The motor is still on, but a stopped tape must leave no alarm behind.
    EXPECT_EQ(alarm_context_next_pending_clk(maincpu_alarm_context), CLOCK_MAX);
}

TEST_F(DatasetteTest, ATapeInsertedShowsTheMotorAsItIs)
{
    // Static, because the lambda captures nothing and could not reach a local variable.
    static int shown = -1;
    UiHooks saved = ui_hooks;
    ui_hooks.display_tape_motor_status = [](int motor) { shown = motor; };
    insert(tap_build(1, {0x30, 0x30, 0x30}));
    datasette_set_motor(1);
    EXPECT_EQ(shown, 1);
    // Out with the motor running; the motor stops while no tape is in.
    eject();
    datasette_set_motor(0);
    insert(tap_build(1, {0x30, 0x30, 0x30}));
    // The motor changed with no tape in, so inserting one has to show the present state, not the
    // last one shown.
    EXPECT_EQ(shown, 0);
    eject();
    datasette_set_motor(1);
    insert(tap_build(1, {0x30, 0x30, 0x30}));
    EXPECT_EQ(shown, 1);
    // The hooks are global, so later tests would otherwise keep calling this lambda.
    ui_hooks = saved;
}

}  // namespace
