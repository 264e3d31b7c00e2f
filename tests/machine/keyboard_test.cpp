// Keyboard matrix and joystick latches on a test-owned clock and alarm
// context: changes reach the latched copies 1000 cycles after the last
// change of a burst.
#include <gtest/gtest.h>

#include "core/alarm.h"
#include "machine/keyboard.h"

namespace {

// The module is given this variable's address, so a plain assignment here moves the time it works
// with.
Clock test_clk;
AlarmContext *test_context;

class KeyboardTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the context, both alarms and the matrix carry over from
    // test to test; SetUp has to bring them back to a known state.
    static void SetUpTestSuite()
    {
        test_context = alarm_context_new("KeyboardTest");
        keyboard_init_on(test_context, &test_clk);
    }
    void SetUp() override
    {
        // The clock restarts at 1000 for each test. Setting the joysticks arms their latch for
        // 2000, and running on to 3000 lets it fire, so a test body begins at 3000 with zero
        // latches and no alarm pending.
        test_clk = 1000;
        keyboard_clear_matrix();
        for (int p = 0; p < JOYSTICK_PORTS; p++)
            joystick_set_value_absolute(p, 0);
        run_to(test_clk + 2000);
    }
    // The clock is set before dispatching, so the callbacks run with the new time already in
    // place. An alarm due exactly at c runs too, which the checks at t0 + 1000 depend on.
    static void run_to(Clock c)
    {
        test_clk = c;
        alarm_context_dispatch(test_context, test_clk);
    }
};

TEST_F(KeyboardTest, KeyIsLatched1000CyclesLater)
{
    Clock t0 = test_clk;
    keyboard_set_key(1, 4, 1);
    // The live matrix changes at once and holds each key twice: row 1 gets bit 4 (0x10), column 4
    // gets bit 1 (0x02).
    EXPECT_EQ(keyboard_matrix.key_rows[1], 0x10);
    EXPECT_EQ(keyboard_matrix.key_columns[4], 0x02);
    run_to(t0 + 999);
    EXPECT_EQ(keyboard_latched_row(1), 0);
    run_to(t0 + 1000);
    EXPECT_EQ(keyboard_latched_row(1), 0x10);
    EXPECT_EQ(keyboard_latched_column(4), 0x02);
}

TEST_F(KeyboardTest, PressAndReleaseWithinTheDelayIsNeverSeen)
{
    Clock t0 = test_clk;
    keyboard_set_key(2, 2, 1);
    run_to(t0 + 500);
    // The release at 500 puts the latch off to 1500, by which time the live matrix is empty again.
    keyboard_set_key(2, 2, 0);
    run_to(t0 + 1000);
    EXPECT_EQ(keyboard_latched_row(2), 0);  // the first alarm was moved
    run_to(t0 + 1500);
    EXPECT_EQ(keyboard_latched_row(2), 0);
    EXPECT_EQ(keyboard_matrix.keyboard_alarm->pending_idx, -1);
}

TEST_F(KeyboardTest, SecondKeyMovesTheLatch)
{
    Clock t0 = test_clk;
    keyboard_set_key(0, 1, 1);
    run_to(t0 + 600);
    keyboard_set_key(0, 2, 1);
    run_to(t0 + 1000);
    EXPECT_EQ(keyboard_latched_row(0), 0);
    run_to(t0 + 1600);
    EXPECT_EQ(keyboard_latched_row(0), 0x06);  // both together
}

TEST_F(KeyboardTest, NegativeRowOrColumnChangesNothing)
{
    keyboard_set_key(-1, 3, 1);
    keyboard_set_key(3, -1, 1);
    keyboard_set_key_now(-1, 3, 1);
    // An index of -1 means the alarm is not scheduled, so the ignored calls did not even arm the
    // latch.
    EXPECT_EQ(keyboard_matrix.keyboard_alarm->pending_idx, -1);
    for (int r = 0; r < KEYBOARD_ROWS; r++)
        EXPECT_EQ(keyboard_matrix.key_rows[r], 0);
}

TEST_F(KeyboardTest, SetKeyNowAndClearActAtOnce)
{
    keyboard_set_key_now(7, 7, 1);
    EXPECT_EQ(keyboard_latched_row(7), 0x80);
    EXPECT_EQ(keyboard_latched_column(7), 0x80);
    keyboard_clear_matrix();
    EXPECT_EQ(keyboard_latched_row(7), 0);
    EXPECT_EQ(keyboard_matrix.key_rows[7], 0);
}

TEST_F(KeyboardTest, JoystickLatchesLikewise)
{
    Clock t0 = test_clk;
    joystick_set_value_absolute(2, JOYSTICK_UP);
    joystick_set_value_or(2, JOYSTICK_FIRE);
    run_to(t0 + 999);
    EXPECT_EQ(joystick_latched_value(2), 0);
    run_to(t0 + 1000);
    EXPECT_EQ(joystick_latched_value(2), JOYSTICK_UP | JOYSTICK_FIRE);
    // The complement is computed as an int; the cast cuts it back to a byte mask.
    joystick_set_value_and(2, (BYTE)~JOYSTICK_UP);
    run_to(t0 + 2000);
    EXPECT_EQ(joystick_latched_value(2), JOYSTICK_FIRE);
    // A clear does not arm the latch: the old value stays visible.
    joystick_clear(2);
    run_to(t0 + 4000);
    EXPECT_EQ(joystick_latched_value(2), JOYSTICK_FIRE);
    // OR with 0 changes no bits but does arm the latch, so the value cleared earlier comes through
    // 1000 cycles later.
    joystick_set_value_or(1, 0);
    run_to(t0 + 5000);
    EXPECT_EQ(joystick_latched_value(2), 0);
}

}  // namespace

// Before keyboard_init there are no alarms: changes are latched at once.
TEST_F(KeyboardTest, ChangesBeforeInitLatchAtOnce)
{
    Alarm *keys = keyboard_matrix.keyboard_alarm;
    Alarm *joys = keyboard_matrix.joystick_alarm;
    keyboard_matrix.keyboard_alarm = nullptr;
    keyboard_matrix.joystick_alarm = nullptr;

    keyboard_set_key(1, 2, 1);
    joystick_set_value_absolute(1, 0x10);
    bool key_latched = (keyboard_matrix.latched_rows[1] & (1 << 2)) != 0;
    bool joy_latched = keyboard_matrix.latched_joystick[1] == 0x10;

    // The suite shares these alarms, so they go back before the results are checked.
    keyboard_matrix.keyboard_alarm = keys;
    keyboard_matrix.joystick_alarm = joys;
    EXPECT_TRUE(key_latched);
    EXPECT_TRUE(joy_latched);
}
