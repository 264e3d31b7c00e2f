// The 1351 mouse without a window system: the motion sums as the SID reads
// them (POTX, POTY), their 32-bit wrap, the options, and a Mouse setting
// that cannot take the pointer.
#include <gtest/gtest.h>

#include <climits>

#include "core/cmdline.h"
#include "core/resources.h"
#include "sound/sid.h"
#include "ui/c64ui.h"
#include "ui/mouse.h"
#include "ui/ui.h"

namespace {

class Mouse : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(mouse_resources_init(), 0);
        cmdline_init();
        ASSERT_EQ(mouse_cmdline_options_init(), 0);
    }
    void SetUp() override
    {
        ASSERT_EQ(resources_set_value("Mouse", 1), 0);
        mouse_x = 0;
        mouse_y = 0;
    }
    static int potx() { return sid_read(0xd419); }
    static int poty() { return sid_read(0xd41a); }
};

TEST_F(Mouse, MotionMovesThePotRegisters)
{
    for (int start : {0, 1, 124, 125, 1000, -3}) {
        mouse_x = start;
        mouse_y = start;
        int x0 = potx(), y0 = poty();
        mouse_add_motion(4, 0);  // 4 units right
        EXPECT_EQ(potx(), (x0 + 2) & 0x7e) << start;
        EXPECT_EQ(poty(), y0);
        mouse_add_motion(0, 4);  // 4 units down
        EXPECT_EQ(poty(), (y0 - 2) & 0x7e) << start;
        EXPECT_EQ(potx(), (x0 + 2) & 0x7e);
    }
}

TEST_F(Mouse, SumsWrapInThirtyTwoBits)
{
    mouse_x = INT_MAX - 1;
    mouse_y = INT_MIN + 1;
    int x0 = potx(), y0 = poty();
    mouse_add_motion(4, -4);
    EXPECT_EQ(mouse_x, INT_MIN + 2);
    EXPECT_EQ(mouse_y, INT_MAX - 2);
    // The registers go on as if nothing had happened.
    EXPECT_EQ(potx(), (x0 + 2) & 0x7e);
    EXPECT_EQ(poty(), (y0 + 2) & 0x7e);
}

TEST_F(Mouse, OffTheSidReadsNoMouse)
{
    mouse_x = 40;
    ASSERT_EQ(resources_set_value("Mouse", 0), 0);
    EXPECT_NE(potx(), 20);
}

TEST_F(Mouse, WithoutADesktopMouseOnMovesNothing)
{
    ASSERT_FALSE(ui_is_desktop());
    mouse_set_data_format();
    EXPECT_EQ(mouse_available(), 0);
    ASSERT_EQ(resources_set_value("Mouse", 1), 0);
    mouse_set_acquire();
    mouse_update();
    EXPECT_EQ(mouse_x, 0);
    EXPECT_EQ(mouse_y, 0);
    // Alt+Q still toggles the setting (a switch of the machine's menu layer).
    c64ui_init();
    ui_dispatch_command(0x10000 + UI_CMD_MOUSE, 0, nullptr);
    int value = -1;
    ASSERT_EQ(resources_get_value("Mouse", &value), 0);
    EXPECT_EQ(value, 0);
}

TEST_F(Mouse, OptionsSetTheSettingAndLeaveTheImageName)
{
    char prog[] = "orba", on[] = "-mouse", off[] = "+mouse", image[] = "game.d64";
    char *argv1[] = {prog, on, image, nullptr};
    int argc = 3;
    ASSERT_EQ(resources_set_value("Mouse", 0), 0);
    ASSERT_EQ(cmdline_parse(&argc, argv1), 0);
    int value = -1;
    resources_get_value("Mouse", &value);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(argc, 1);  // what is left over
    EXPECT_STREQ(argv1[1], "game.d64");
    char *argv2[] = {prog, off, nullptr};
    argc = 2;
    ASSERT_EQ(cmdline_parse(&argc, argv2), 0);
    resources_get_value("Mouse", &value);
    EXPECT_EQ(value, 0);
}

}  // namespace
