// CIA1 as the C64 wires it: keyboard matrix and joysticks on its ports, the
// light pen on port B bit 4, the main CPU's IRQ. Runs on the main CPU's
// clock and alarm context with the VIC-II kept idle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/snapshot.h"

#include "machine/c64cia1.h"
#include "machine/interrupt.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "tests/machine/cia_machine.h"
#include "video/vicii.h"

namespace {

enum { PRA = 0xdc00, PRB, DDRA, DDRB, TAL, TAH, ICR = 0xdc0d, CRA };

class Cia1Test : public CiaMachineTest<cia1_store, cia1_read> {
protected:
    static void SetUpTestSuite()
    {
        cia_machine_init();
        cia1_enable_extended_keyboard_rows(0);
        cia1_init();
        keyboard_init();
    }
    void SetUp() override
    {
        cia_machine_start(1000);
        cia1_reset();
        keyboard_clear_matrix();
        for (int p = 0; p < JOYSTICK_PORTS; p++)
            joystick_set_value_absolute(p, 0);
        run_to(3000);
        vicii.light_pen_triggered = 1;
    }
    static void joystick(int port, BYTE v)
    {
        joystick_set_value_absolute(port, v);
        run_to(maincpu_clk + 1000);
    }
};

// The TOD counts the mains of the machine's standard on its own clock: with
// the Kernal's 50 Hz bit a PAL second is 985248 cycles.
TEST_F(Cia1Test, TimeOfDayTakesTheMachinesClockAndMains)
{
    EXPECT_EQ(cia1_context.tod_cycles_per_sec, machine_timing.cycles_per_sec);
    EXPECT_EQ(cia1_context.tod_power_freq, machine_timing.power_freq);
    EXPECT_EQ(machine_timing.power_freq, 50);
    store(CRA, 0x80);
    run_to(cia1_context.tod_tick_clock);
    const Clock start = maincpu_clk;
    store(0xdc0b, 0x01);
    store(0xdc0a, 0x00);
    store(0xdc09, 0x00);
    store(0xdc08, 0x00);
    for (Clock c = start; c < start + 985248; c += 10000)
        run_to(c);
    run_to(start + 985247);
    EXPECT_EQ(cia1_peek(0xdc09), 0x00);
    EXPECT_EQ(cia1_peek(0xdc08), 0x09);
    run_to(start + 985248);
    EXPECT_EQ(cia1_peek(0xdc09), 0x01);
    EXPECT_EQ(cia1_peek(0xdc08), 0x00);
}

TEST_F(Cia1Test, KeyReachesPortBAfter1000Cycles)
{
    store(DDRA, 0xff);
    store(PRA, 0xfe);  // row 0
    EXPECT_EQ(read(PRB), 0xff);
    Clock t0 = maincpu_clk;
    keyboard_set_key(0, 7, 1);
    run_to(t0 + 999);
    EXPECT_EQ(cia1_read(PRB), 0xff);
    run_to(t0 + 1000);
    EXPECT_EQ(cia1_read(PRB), 0x7f);
    store(PRA, 0xfd);  // row 1: nothing
    EXPECT_EQ(read(PRB), 0xff);
}

TEST_F(Cia1Test, JoystickReachesPortsAfter1000Cycles)
{
    Clock t0 = maincpu_clk;
    joystick_set_value_absolute(2, JOYSTICK_LEFT);
    run_to(t0 + 999);
    EXPECT_EQ(cia1_read(PRA), 0xff);
    run_to(t0 + 1000);
    EXPECT_EQ(cia1_read(PRA), 0xfb);
}

TEST_F(Cia1Test, Joystick1FireHoldsPortBBit4Low)
{
    joystick(1, JOYSTICK_FIRE);
    EXPECT_EQ(read(PRB) & 0x10, 0);
    store(DDRB, 0xff);
    store(PRB, 0xff);  // even a driven high output reads low
    EXPECT_EQ(read(PRB) & 0x10, 0);
}

TEST_F(Cia1Test, KeysJoinJoystickLinesToTheOtherPort)
{
    // Joystick 1 pulls column 4 low; key (2, 4) joins it to row 2.
    keyboard_set_key_now(2, 4, 1);
    joystick(1, JOYSTICK_FIRE);
    EXPECT_EQ(read(PRA), 0xfb);
    keyboard_clear_matrix();
    joystick(1, 0);
    // Joystick 2 pulls row 0 low; key (0, 3) joins it to column 3.
    keyboard_set_key_now(0, 3, 1);
    joystick(2, JOYSTICK_UP);
    EXPECT_EQ(read(PRB), 0xf7);
}

TEST_F(Cia1Test, ExtendedRowsOnlyWhenEnabled)
{
    keyboard_set_key_now(8, 2, 1);
    cia1_set_extended_keyboard_rows(0xfe);  // row 8
    EXPECT_EQ(read(PRB), 0xff);
    cia1_enable_extended_keyboard_rows(1);
    EXPECT_EQ(read(PRB), 0xfb);
    cia1_enable_extended_keyboard_rows(0);
}

TEST_F(Cia1Test, PortBBit4ChangesTriggerTheLightPen)
{
    store(DDRB, 0x10);
    store(PRB, 0x10);  // output high: no change from $FF
    vicii.light_pen_triggered = 0;
    store(PRB, 0x00);  // 1 -> 0
    EXPECT_EQ(vicii.light_pen_triggered, 1);
    vicii.light_pen_triggered = 0;
    store(DDRB, 0x00);  // output low -> input (high)
    EXPECT_EQ(vicii.light_pen_triggered, 1);
    vicii.light_pen_triggered = 0;
    store(PRB, 0x00);  // unchanged
    EXPECT_EQ(vicii.light_pen_triggered, 0);
}

TEST_F(Cia1Test, TimerAInterruptIsTheIrqAndADropAfterIcrRead)
{
    store(TAL, 0x09);
    store(TAH, 0x00);
    store(ICR, 0x81);
    store(CRA, 0x11);
    Clock u = cia1_context.ta.alarm_clock;
    run_to(u + 1);
    EXPECT_EQ(interrupt_get_irq(&maincpu_int_status, I_CIA1FL), IK_IRQ);
    EXPECT_EQ(maincpu_int_status.irq_clk, u + 1);
    EXPECT_EQ(cia1_read(ICR), 0x81);
    EXPECT_EQ(interrupt_get_irq(&maincpu_int_status, I_CIA1FL), 0);
    // A read one cycle before the next underflow swallows its IRQ.
    run_to(u + 9);
    cia1_read(ICR);
    run_to(u + 12);
    EXPECT_EQ(interrupt_get_irq(&maincpu_int_status, I_CIA1FL), 0);
    EXPECT_EQ(cia1_peek(ICR), 0x01);
}

TEST_F(Cia1Test, SnapshotRestoresTheIrqWithoutTouchingItsClock)
{
    store(TAL, 0x09);
    store(TAH, 0x00);
    store(ICR, 0x81);
    store(CRA, 0x11);
    run_to(cia1_context.ta.alarm_clock + 1);
    ASSERT_EQ(interrupt_get_irq(&maincpu_int_status, I_CIA1FL), IK_IRQ);
    char path[] = "/tmp/cia1_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    Snapshot *s = snapshot_create(path, 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cia1_snapshot_write_module(s), 0);
    snapshot_close(s);

    // As after the CPU module was read: lines cleared, clocks as stored.
    Clock irq_clk = maincpu_int_status.irq_clk;
    interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
    interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
    maincpu_int_status.irq_clk = irq_clk;
    BYTE major, minor;
    s = snapshot_open(path, &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cia1_snapshot_read_module(s), 0);
    snapshot_close(s);
    unlink(path);
    EXPECT_EQ(interrupt_get_irq(&maincpu_int_status, I_CIA1FL), IK_IRQ);
    EXPECT_EQ(maincpu_int_status.irq_clk, irq_clk);
    EXPECT_EQ(cia1_read(ICR), 0x81);
    EXPECT_EQ(interrupt_get_irq(&maincpu_int_status, I_CIA1FL), 0);
}

}  // namespace
