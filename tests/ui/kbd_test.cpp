// Keyboard mapping: key messages (lParam form) to C64 matrix positions,
// the virtual shift, RESTORE, the hardware key codes of the window system
// and the key names.
#include <gtest/gtest.h>

#include "core/alarm.h"
#include "machine/interrupt.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "ui/c64ui.h"
#include "ui/kbd.h"

namespace {

// Builds the lParam of a key message: repeat count 1 in the low word, the scan code from bit 16 up
// and the extended flag in bit 24. Cursor up, key(0x48, true), gives 0x01480001; without the flag
// the same scan code is keypad 8.
long key(int scan, bool extended = false)
{
    return ((long)scan << 16) | (extended ? (1L << 24) : 0) | 1;
}

bool down(int row, int column)
{
    // Each row is a bit mask with one bit per column, so row 1, column 2 is bit 2 of key_rows[1].
    return (keyboard_matrix.key_rows[row] >> column) & 1;
}

int keys_down()
{
    int n = 0;
    // Counts over the whole matrix, so a test also notices a key pressed at a position it did not
    // name. The mask limits the count to the eight columns of a row.
    for (int r = 0; r < 8; r++)
        n += __builtin_popcount((unsigned)keyboard_matrix.key_rows[r] & 0xff);
    return n;
}

class Kbd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The matrix latches through its alarm, on a clock of our own.
        static AlarmContext *context = alarm_context_new("KbdTest");
        // Static, so that the address passed on stays valid from one test to the next, after each
        // fixture object is gone.
        static Clock clk = 0;
        keyboard_init_on(context, &clk);
        ASSERT_EQ(c64ui_keymap_init(), 0);
        // A test may change the map index, so each one starts again from 0.
        ASSERT_EQ(kbd_set_keymap_index(0), 0);
        keyboard_clear_matrix();
    }
    void TearDown() override
    {
        // Lets go of RESTORE too, which acts on the NMI and has no bit in the matrix cleared next.
        kbd_release_all();
        keyboard_clear_matrix();
    }
};

struct MappedKey {
    const char *name;
    long lparam;
    int row, column;
    // The key also needs the C64's shift at row 1, column 7: F2 is F1's position 0/4 with shift,
    // and Up is Down's 0/7 with shift.
    bool shifted;
};

TEST_F(Kbd, KeysPressTheirPositionAndTheVirtualShift)
{
    const MappedKey cases[] = {
        {"A", key(0x1e), 1, 2, false},          {"Esc", key(0x01), 7, 7, false},
        {"Backspace", key(0x0e), 0, 0, false},  {"Tab", key(0x0f), 7, 2, false},
        {"Enter", key(0x1c), 0, 1, false},      {"Left Ctrl", key(0x1d), 7, 5, false},
        {"`", key(0x29), 7, 1, false},          {"Right Shift", key(0x36), 6, 4, false},
        {"Numpad *", key(0x37), 6, 1, false},   {"Space", key(0x39), 7, 4, false},
        {"F1", key(0x3b), 0, 4, false},         {"F2", key(0x3c), 0, 4, true},
        {"F8", key(0x42), 0, 3, true},          {"Home", key(0x47, true), 6, 3, false},
        {"Up", key(0x48, true), 0, 7, true},    {"Left", key(0x4b, true), 0, 2, true},
        {"Right", key(0x4d, true), 0, 2, false}, {"Down", key(0x50, true), 0, 7, false},
        {"Ins", key(0x52, true), 6, 0, false},  {"Del", key(0x53, true), 6, 6, false},
    };
    for (const MappedKey &c : cases) {
        SCOPED_TRACE(c.name);
        kbd_handle_keydown(0, c.lparam);
        EXPECT_TRUE(down(c.row, c.column));
        // The shift must be down for the shifted cases and up for the others, unless a case's own
        // position is the shift's.
        EXPECT_EQ(down(1, 7), c.shifted || (c.row == 1 && c.column == 7));
        // The total rules out stray keys at positions not tested by name.
        EXPECT_EQ(keys_down(), c.shifted ? 2 : 1);
        kbd_handle_keyup(0, c.lparam);
        EXPECT_EQ(keys_down(), 0);
    }
}

TEST_F(Kbd, UnmappedKeysPressNothing)
{
    const long cases[] = {
        key(0x43),        // F9
        key(0x58),        // F12
        key(0x38, true),  // Right Alt: not in the extended table
        key(0x37, true),  // PrtScr
        key(0x46, true),  // Pause / Break
        key(0x49),        // Numpad 9 (no keypad joystick)
        key(0x49, true),  // PgUp: RESTORE only
        key(0x38),        // Left Alt
    };
    for (long l : cases) {
        kbd_handle_keydown(0, l);
        EXPECT_EQ(keys_down(), 0) << std::hex << l;
        kbd_handle_keyup(0, l);
    }
    kbd_handle_keyup(0, key(0x49, true));
}

TEST_F(Kbd, PageUpHoldsRestore)
{
    kbd_handle_keydown(0, key(0x49, true));
    EXPECT_TRUE(interrupt_get_nmi(&maincpu_int_status, I_RESTORE));
    kbd_handle_keydown(0, key(0x49, true));  // repeat
    EXPECT_TRUE(interrupt_get_nmi(&maincpu_int_status, I_RESTORE));
    // One release is enough after two key-downs: repeats are not counted.
    kbd_handle_keyup(0, key(0x49, true));
    EXPECT_FALSE(interrupt_get_nmi(&maincpu_int_status, I_RESTORE));
}

TEST_F(Kbd, ReleasingAShiftedKeyReleasesTheVirtualShift)
{
    kbd_handle_keydown(0, key(0x2a));  // Left Shift
    kbd_handle_keydown(0, key(0x48, true));  // Up
    EXPECT_TRUE(down(0, 7));
    EXPECT_TRUE(down(1, 7));
    // Left Shift and the virtual shift share row 1, column 7, and the matrix holds one bit per
    // position, not a count of holders. Lifting Up therefore clears it for both.
    kbd_handle_keyup(0, key(0x48, true));
    EXPECT_FALSE(down(0, 7));
    EXPECT_FALSE(down(1, 7));  // although the PC key is still held
}

TEST_F(Kbd, ReleaseAllLetsGoOfHeldKeys)
{
    // One key of each kind: a plain one, F2 with its virtual shift, and RESTORE, which has to be
    // checked through the NMI because keys_down() cannot see it.
    kbd_handle_keydown(0, key(0x1e));
    kbd_handle_keydown(0, key(0x3c));
    kbd_handle_keydown(0, key(0x49, true));
    kbd_release_all();
    EXPECT_EQ(keys_down(), 0);
    EXPECT_FALSE(interrupt_get_nmi(&maincpu_int_status, I_RESTORE));
}

TEST_F(Kbd, HardwareKeyCodesBecomeKeyCodes)
{
    const struct {
        unsigned int keycode;  // X11 / Wayland: evdev + 8
        int code;
    } cases[] = {
        {9, 1},     // Escape
        {38, 30},   // a
        {36, 28},   // Return
        {63, 55},   // KP_Multiply
        {65, 57},   // space
        {95, 87},   // F11
        {112, 91},  // Prior
        {111, 90},  // Up
        {104, 99},  // KP_Enter
        {105, 100}, // Control_R
        {119, 98},  // Delete
        {108, 0},   // Alt_R
        {127, 0},   // Pause
        {133, 106}, // Super_L
        {3, 0},     // below the range
        {200, 0},   // no PC key
    };
    // The code passes through the lParam form: 38 less 8 is scan code 30 (0x1e), which is also key
    // code 30. Extended keys get codes of their own: 112 less 8 is 104, which ends up as 91. A
    // result of 0 means no key.
    for (const auto &c : cases)
        EXPECT_EQ(kbd_key_code(kbd_lparam_from_keycode(c.keycode)), c.code) << c.keycode;
}

TEST(KbdNames, NamesByKeyCode)
{
    EXPECT_STREQ(kbd_key_name(0), "None");
    EXPECT_STREQ(kbd_key_name(14), "Backspace");
    EXPECT_STREQ(kbd_key_name(43), "\\");
    EXPECT_STREQ(kbd_key_name(59), "F1");
    EXPECT_STREQ(kbd_key_name(68), "F10");
    EXPECT_STREQ(kbd_key_name(84), "SysReq");
    EXPECT_STREQ(kbd_key_name(91), "PgUp");
    EXPECT_STREQ(kbd_key_name(107), "Right Win95");
    // The names end at 107. Outside the table the result is a null pointer, not an empty name, so
    // a caller has to test it before use.
    EXPECT_EQ(kbd_key_name(108), nullptr);
    EXPECT_EQ(kbd_key_name(-1), nullptr);
}

TEST_F(Kbd, KeymapIndexMustNameAnInstalledMap)
{
    EXPECT_EQ(kbd_set_keymap_index(1), 0);  // map 0 as well
    EXPECT_EQ(kbd_set_keymap_index(2), -1);
    EXPECT_EQ(kbd_set_keymap_index(-1), -1);
    // The refused indexes leave a working map in place: A still presses row 1, column 2.
    kbd_handle_keydown(0, key(0x1e));
    EXPECT_TRUE(down(1, 2));
}

}  // namespace
