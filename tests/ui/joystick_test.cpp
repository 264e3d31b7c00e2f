// The joystick ports fed from the host: keypad and key sets through the
// keyboard handler, the settings' clamps, "Swap Joystick", and a PC joystick
// played by an SDL virtual joystick (directions, fire, autofire, the device
// choice, unplugging and the look-again delay).
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/alarm.h"
#include "core/resources.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "ui/c64ui.h"
#include "ui/joystick.h"
#include "ui/kbd.h"
#include "ui/ui.h"

namespace {

long key(int scan, bool extended = false)
{
    return ((long)scan << 16) | (extended ? (1L << 24) : 0) | 1;
}

int port(int p)
{
    return keyboard_matrix.joystick_value[p];
}

int matrix_keys_down()
{
    int n = 0;
    for (int r = 0; r < 8; r++)
        n += __builtin_popcount((unsigned)keyboard_matrix.key_rows[r] & 0xff);
    return n;
}

void set(const char *name, int value)
{
    ASSERT_EQ(resources_set_value(name, value), 0) << name;
}

int get(const char *name)
{
    int v = -12345;
    EXPECT_EQ(resources_get_value(name, &v), 0) << name;
    return v;
}

class Joystick : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(joystick_resources_init(), 0);
        ASSERT_EQ(kbd_resources_init(), 0);
        // The ports latch through their alarm, on a clock of our own.
        static AlarmContext *context = alarm_context_new("JoystickTest");
        static Clock clk = 0;
        keyboard_init_on(context, &clk);
        ASSERT_EQ(c64ui_keymap_init(), 0);
    }
    void SetUp() override
    {
        resources_set_defaults();
        keyboard_clear_matrix();
        joystick_clear(1);
        joystick_clear(2);
    }
    void TearDown() override { kbd_release_all(); }
};

TEST_F(Joystick, KeypadKeysGiveTheirBitsAndStayOffTheMatrix)
{
    set("JoyDevice1", JOYDEV_NUMPAD);
    const struct {
        const char *name;
        long lparam;
        int bits;
    } cases[] = {
        {"keypad 7", key(0x47), 5},  {"keypad 8", key(0x48), 1},  {"keypad 9", key(0x49), 9},
        {"keypad 4", key(0x4b), 4},  {"keypad 5", key(0x4c), 2},  {"keypad 6", key(0x4d), 8},
        {"keypad 1", key(0x4f), 6},  {"keypad 2", key(0x50), 2},  {"keypad 3", key(0x51), 10},
        {"keypad 0", key(0x52), 16}, {"right Ctrl", key(0x1d, true), 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kbd_handle_keydown(0, c.lparam);
        EXPECT_EQ(port(1), c.bits);
        EXPECT_EQ(port(2), 0);
        EXPECT_EQ(matrix_keys_down(), 0);
        kbd_handle_keyup(0, c.lparam);
        EXPECT_EQ(port(1), 0);
    }
    // Other keys pass: keypad * still types the C64's *, and the cursor-up
    // key (the same scan code as keypad 8, extended) is no joystick.
    kbd_handle_keydown(0, key(0x37));
    EXPECT_EQ(matrix_keys_down(), 1);
    kbd_handle_keyup(0, key(0x37));
    EXPECT_EQ(joystick_handle_numpad(90, 1), 0);
    EXPECT_EQ(port(1), 0);
}

TEST_F(Joystick, KeypadDrivesEveryPortOnItAndNothingWithoutIt)
{
    set("JoyDevice1", JOYDEV_NUMPAD);
    set("JoyDevice2", JOYDEV_NUMPAD);
    kbd_handle_keydown(0, key(0x4b));
    EXPECT_EQ(port(1), 4);
    EXPECT_EQ(port(2), 4);
    kbd_handle_keyup(0, key(0x4b));
    // No port on the keypad (or a device number that names nothing): the
    // keypad types on the emulated keyboard.
    for (int device : {JOYDEV_NONE, 6, -1, 99}) {
        set("JoyDevice1", device);
        set("JoyDevice2", device);
        EXPECT_EQ(get("JoyDevice1"), device);  // any value is kept
        EXPECT_EQ(joystick_handle_numpad(76, 1), 0) << device;
        kbd_handle_keydown(0, key(0x37));
        EXPECT_EQ(matrix_keys_down(), 1) << device;
        kbd_handle_keyup(0, key(0x37));
        EXPECT_EQ(port(1), 0);
        EXPECT_EQ(port(2), 0);
    }
}

TEST_F(Joystick, KeySetsMatchInTheirOrderAndTakeTheKey)
{
    // W A S D and Space, with W also on NorthWest: the first match wins.
    set("KeySet1NorthWest", 17);
    set("KeySet1North", 17);
    set("KeySet1West", 30);
    set("KeySet1South", 31);
    set("KeySet1East", 32);
    set("KeySet1Fire", 57);
    // A set no port uses takes nothing: W types.
    kbd_handle_keydown(0, key(0x11));
    EXPECT_EQ(matrix_keys_down(), 1);
    EXPECT_EQ(port(1), 0);
    kbd_handle_keyup(0, key(0x11));

    set("JoyDevice1", JOYDEV_KEYSET1);
    set("JoyDevice2", JOYDEV_KEYSET1);
    const struct {
        int scan, bits;
    } cases[] = {{0x11, 5}, {0x1e, 4}, {0x1f, 2}, {0x20, 8}, {0x39, 16}};
    for (const auto &c : cases) {
        kbd_handle_keydown(0, key(c.scan));
        EXPECT_EQ(port(1), c.bits) << c.scan;
        EXPECT_EQ(port(2), c.bits) << c.scan;  // both ports on set A
        EXPECT_EQ(matrix_keys_down(), 0) << c.scan;
        kbd_handle_keyup(0, key(c.scan));
        EXPECT_EQ(port(1), 0);
    }
    // Unset entries hold key code 0, which is no key: a key without a code
    // of its own (right Alt) does not press NorthEast.
    kbd_handle_keydown(0, key(0x38, true));
    EXPECT_EQ(port(1), 0);
    kbd_handle_keyup(0, key(0x38, true));
    EXPECT_EQ(joystick_handle_keyset(JOYDEV_KEYSET2, 1, 17, 1), 0);
}

TEST_F(Joystick, AutofireSettingsClamp)
{
    const struct {
        const char *name;
        int value, stored;
    } cases[] = {
        {"JoyAutofire1Speed", 0, 1},   {"JoyAutofire1Speed", 40, 32}, {"JoyAutofire1Speed", -7, 1},
        {"JoyAutofire1Speed", 17, 17}, {"JoyAutofire2Speed", 33, 32}, {"JoyAutofire1Axis", 7, 4},
        {"JoyAutofire1Axis", -1, 0},   {"JoyAutofire2Axis", 3, 3},    {"JoyAutofire2Axis", 5, 4},
    };
    for (const auto &c : cases) {
        set(c.name, c.value);
        EXPECT_EQ(get(c.name), c.stored) << c.name << " " << c.value;
    }
}

TEST_F(Joystick, SwapExchangesEveryPairAndKeySetsMoveWithTheirPort)
{
    static const char *const names[] = {"JoyDevice", "JoyAutofire%dSpeed", "JoyAutofire%dAxis",
                                        "KeySet%dNorthWest", "KeySet%dNorth", "KeySet%dNorthEast",
                                        "KeySet%dEast", "KeySet%dSouthEast", "KeySet%dSouth",
                                        "KeySet%dSouthWest", "KeySet%dWest", "KeySet%dFire"};
    auto name = [](const char *pattern, int n) {
        char buf[64];
        if (strchr(pattern, '%') != nullptr)
            snprintf(buf, sizeof buf, pattern, n);
        else
            snprintf(buf, sizeof buf, "%s%d", pattern, n);
        return std::string(buf);
    };
    // Distinct values that every setting keeps as they are.
    for (int i = 0; i < 12; i++) {
        int a = i < 3 ? 1 + i : 10 + i, b = i < 3 ? 4 - i : 40 + i;
        if (i == 1) {
            a = 5;
            b = 9;
        }
        set(name(names[i], 1).c_str(), a);
        set(name(names[i], 2).c_str(), b);
    }
    int before[12][2];
    for (int i = 0; i < 12; i++) {
        before[i][0] = get(name(names[i], 1).c_str());
        before[i][1] = get(name(names[i], 2).c_str());
    }
    ui_dispatch_command(0x10000 + UI_CMD_SWAP_JOYSTICK, 0, nullptr);  // Alt+J
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(get(name(names[i], 1).c_str()), before[i][1]) << names[i];
        EXPECT_EQ(get(name(names[i], 2).c_str()), before[i][0]) << names[i];
    }

    // Port 1 on set A (W A S D), port 2 on set B (cursor keys).
    resources_set_defaults();
    set("JoyDevice1", JOYDEV_KEYSET1);
    set("JoyDevice2", JOYDEV_KEYSET2);
    set("KeySet1North", 17);
    set("KeySet1West", 30);
    set("KeySet2North", 90);
    set("KeySet2West", 92);
    ui_joystick_swap();
    EXPECT_EQ(get("JoyDevice1"), JOYDEV_KEYSET2);
    EXPECT_EQ(get("KeySet2North"), 17);
    kbd_handle_keydown(0, key(0x11));  // W
    EXPECT_EQ(port(1), 1);
    EXPECT_EQ(port(2), 0);
    kbd_handle_keyup(0, key(0x11));
    kbd_handle_keydown(0, key(0x4b, true));  // cursor left
    EXPECT_EQ(port(2), 4);
    EXPECT_EQ(port(1), 0);
    kbd_handle_keyup(0, key(0x4b, true));
}

// A direction held while the port's device changes (here by the swap, with
// one key-set joystick in port 1): its release no longer reaches that port,
// so the change itself must let go of what the keys had set.
TEST_F(Joystick, APortThatChangesDeviceKeepsNoHeldDirection)
{
    set("JoyDevice1", JOYDEV_KEYSET1);
    set("KeySet1North", 17);
    kbd_handle_keydown(0, key(0x11));  // W
    ASSERT_EQ(port(1), 1);
    ui_joystick_swap();
    kbd_handle_keyup(0, key(0x11));
    EXPECT_EQ(port(1), 0);
    EXPECT_EQ(port(2), 0);
    EXPECT_EQ(matrix_keys_down(), 0);
}

TEST(JoystickCalibration, IsNeverAvailable)
{
    EXPECT_EQ(joystick_calibration_available(), 0);
    joystick_calibrate(nullptr);  // does nothing, also without a window
}

/* ------------------------------------------------------------------------ */
/* A PC joystick: an SDL virtual stick with six axes and two buttons */

class PcJoystick : public Joystick {
protected:
    static void SetUpTestSuite()
    {
        Joystick::SetUpTestSuite();
        // Only the virtual stick: no HID devices of the host.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        // Open before the module does, to attach the virtual stick first.
        sdl_ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        joystick_init();
    }
    static void TearDownTestSuite()
    {
        joystick_close();
        if (sdl_ok)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void SetUp() override
    {
        Joystick::SetUp();
        if (!sdl_ok)
            GTEST_SKIP() << "no SDL joystick subsystem: " << SDL_GetError();
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 2, 0);
        if (index < 0)
            GTEST_SKIP() << "no SDL virtual joystick: " << SDL_GetError();
        if (index != 0 || SDL_NumJoysticks() != 1)
            GTEST_SKIP() << "the host has joysticks of its own; the virtual one is not joystick 0";
        stick = SDL_JoystickOpen(index);
        ASSERT_NE(stick, nullptr) << SDL_GetError();
        set("JoyDevice1", JOYDEV_HW1);
        maincpu_clk = 0;
    }
    void TearDown() override
    {
        if (stick != nullptr)
            SDL_JoystickClose(stick);
        if (index >= 0 && SDL_JoystickIsVirtual(index))
            SDL_JoystickDetachVirtual(index);
        // No poll here: the next test's first poll finds its own stick at
        // once, where a poll now would start the one-second wait.
        Joystick::TearDown();
    }
    void axis(int n, int value) { SDL_JoystickSetVirtualAxis(stick, n, (Sint16)value); }
    void button(int n, bool down) { SDL_JoystickSetVirtualButton(stick, n, down ? 1 : 0); }
    // Port 1 at a clock value.
    int port1_at(Clock clk)
    {
        maincpu_clk = clk;
        joystick_update();
        return port(1);
    }

    static inline bool sdl_ok = false;
    int index = -1;
    SDL_Joystick *stick = nullptr;
};

TEST_F(PcJoystick, AxesGiveDirectionsAtAQuarterOfTheirTravel)
{
    const struct {
        int x, y, bits;
    } cases[] = {
        {0, 0, 0},          {-32768, 0, 4},     {-16385, 0, 4},  {-16384, 0, 0}, {16380, 0, 0},
        {16381, 0, 8},      {32767, 0, 8},      {0, -32768, 1},  {0, 32767, 2},  {-32768, -32768, 5},
        {32767, 32767, 10},
    };
    for (const auto &c : cases) {
        axis(0, c.x);
        axis(1, c.y);
        joystick_update();
        EXPECT_EQ(port(1), c.bits) << c.x << "," << c.y;
    }
}

TEST_F(PcJoystick, ButtonOneFiresButtonTwoAutofiresBothFireSteadily)
{
    button(0, true);
    for (Clock clk : {0u, 65536u, 100000u, 131072u})
        EXPECT_EQ(port1_at(clk), 16) << clk;
    button(1, true);
    for (Clock clk : {0u, 65536u, 100000u, 131072u})
        EXPECT_EQ(port1_at(clk), 16) << clk;
    // Button 2 alone at speed 16: fire toggles every 65536 cycles.
    button(0, false);
    const struct {
        Clock clk;
        int fire;
    } wave[] = {{0, 0}, {65535, 0}, {65536, 16}, {131071, 16}, {131072, 0}, {196608, 16}};
    for (const auto &w : wave)
        EXPECT_EQ(port1_at(w.clk), w.fire) << w.clk;
    // Speed 1: every 4096 cycles.
    set("JoyAutofire1Speed", 1);
    EXPECT_EQ(port1_at(4095), 0);
    EXPECT_EQ(port1_at(4096), 16);
    EXPECT_EQ(port1_at(8192), 0);
}

TEST_F(PcJoystick, AutofireAxisSetsThePeriodAcrossItsTravel)
{
    button(1, true);
    // Settings 1 to 4 are Z, V, U and R: SDL axes 2, 5, 4 and 3.
    const int sdl_axis[] = {0, 2, 5, 4, 3};
    for (int setting = 1; setting <= 4; setting++) {
        SCOPED_TRACE(setting);
        set("JoyAutofire1Axis", setting);
        for (int a = 2; a < 6; a++)
            axis(a, a == sdl_axis[setting] ? -32768 : 32767);
        // At the low end every 16 cycles.
        EXPECT_EQ(port1_at(15), 0);
        EXPECT_EQ(port1_at(16), 16);
        EXPECT_EQ(port1_at(32), 0);
        // At the high end every 16 x 8193 cycles.
        axis(sdl_axis[setting], 32767);
        EXPECT_EQ(port1_at(131087), 0);
        EXPECT_EQ(port1_at(131088), 16);
        EXPECT_EQ(port1_at(262175), 16);
        EXPECT_EQ(port1_at(262176), 0);
    }
}

TEST_F(PcJoystick, BothPortsOnOneStickDriveOnlyPortOne)
{
    set("JoyDevice2", JOYDEV_HW1);
    joystick_set_value_absolute(2, 0);
    axis(0, -32768);
    joystick_update();
    EXPECT_EQ(port(1), 4);
    EXPECT_EQ(port(2), 0);
    // On port 2 alone the stick drives port 2.
    set("JoyDevice1", JOYDEV_NONE);
    joystick_update();
    EXPECT_EQ(port(2), 4);
    // A stick no port names, or a port naming a stick that is not there,
    // changes nothing.
    joystick_clear(1);
    joystick_clear(2);
    set("JoyDevice2", JOYDEV_HW2);
    joystick_update();
    EXPECT_EQ(port(1), 0);
    EXPECT_EQ(port(2), 0);
}

TEST_F(PcJoystick, UnpluggedStickLeavesThePortAndIsLookedForOnceASecond)
{
    axis(0, -32768);
    joystick_update();
    ASSERT_EQ(port(1), 4);
    SDL_JoystickClose(stick);
    stick = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    joystick_update();
    joystick_update();
    EXPECT_EQ(port(1), 4);  // left as it was

    // Plugged in again: found on the next look, at most a second later.
    index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 2, 0);
    ASSERT_EQ(index, 0);
    stick = SDL_JoystickOpen(index);
    axis(0, 32767);
    joystick_update();
    EXPECT_EQ(port(1), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    joystick_update();
    EXPECT_EQ(port(1), 8);
}

}  // namespace
