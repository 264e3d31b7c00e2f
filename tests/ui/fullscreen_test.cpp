// Full screen without a window system: validation of the wanted mode
// against a mode list, the suspension brackets (a counting double stands in
// for the switch), and a toggle with no monitor known.
#include <gtest/gtest.h>

#include "core/resources.h"
#include "ui/fullscreen.h"
#include "ui/ui.h"

namespace {

struct Wanted {
    int driver, width, height, bits, refresh;
};

// Driver 0: 16 bits only at 640x480 and 1024x768; 800x600 at 32 bits with
// two rates. Driver 1: one mode.
class Modes : public ::testing::Test {
protected:
    void SetUp() override
    {
        FullscreenMode *prev = nullptr;
        for (int i = (int)(sizeof m / sizeof m[0]) - 1; i >= 0; i--) {
            m[i].next = prev;
            prev = &m[i];
        }
    }
    Wanted validate(Wanted w, const FullscreenMode *list)
    {
        result = fullscreen_validate_mode_in(list, &w.driver, &w.width, &w.height, &w.bits, &w.refresh);
        return w;
    }
    FullscreenMode m[5] = {
        {nullptr, 0, 640, 480, 16, 60},  {nullptr, 0, 1024, 768, 16, 70}, {nullptr, 0, 800, 600, 32, 60},
        {nullptr, 0, 800, 600, 32, 75},  {nullptr, 1, 1280, 1024, 32, 60},
    };
    int result = 0;
};

TEST_F(Modes, ValidationCorrectsToAnOfferedMode)
{
    struct Case {
        Wanted in, out;
    };
    const Case cases[] = {
        // A size the depth does not offer: the first of that depth.
        {{0, 800, 600, 16, 75}, {0, 640, 480, 16, 0}},
        {{0, 1024, 768, 16, 70}, {0, 1024, 768, 16, 70}},
        // A rate the mode does not offer becomes the default, 0.
        {{0, 800, 600, 32, 75}, {0, 800, 600, 32, 75}},
        {{0, 800, 600, 32, 85}, {0, 800, 600, 32, 0}},
        // A driver past the list: the first mode's driver.
        {{5, 640, 480, 16, 0}, {0, 640, 480, 16, 0}},
        // A depth the driver lacks: its first mode's depth, then its size.
        {{1, 640, 480, 8, 60}, {1, 1280, 1024, 32, 60}},
        {{0, 640, 480, 24, 0}, {0, 640, 480, 16, 0}},
    };
    for (const Case &c : cases) {
        Wanted w = validate(c.in, &m[0]);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(w.driver, c.out.driver) << c.in.driver << " " << c.in.width << "x" << c.in.height;
        EXPECT_EQ(w.width, c.out.width) << c.in.width;
        EXPECT_EQ(w.height, c.out.height) << c.in.height;
        EXPECT_EQ(w.bits, c.out.bits) << c.in.bits;
        EXPECT_EQ(w.refresh, c.out.refresh) << c.in.refresh;
    }
}

TEST_F(Modes, AnEmptyListLeavesTheValuesAlone)
{
    Wanted w = validate({3, 800, 600, 8, 75}, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(w.driver, 3);
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.bits, 8);
    EXPECT_EQ(w.refresh, 75);
}

int enters, leaves;

class Brackets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(ui_resources_init(), 0);
    }
    void SetUp() override
    {
        enters = leaves = 0;
        fullscreen_ops.enter = [](GtkWidget *) {
            enters++;
            return 0;
        };
        fullscreen_ops.leave = [](GtkWidget *) { leaves++; };
    }
    void TearDown() override
    {
        fullscreen_ops_reset();
        resources_set_value("FullscreenEnabled", 0);
    }
};

TEST_F(Brackets, NestedBracketsLeaveOnceAndReturnOnce)
{
    resources_set_value("FullscreenEnabled", 1);
    fullscreen_suspend(nullptr);
    EXPECT_EQ(leaves, 1);
    fullscreen_suspend(nullptr);
    fullscreen_resume(nullptr);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(enters, 0);  // still inside the outer box
    fullscreen_resume(nullptr);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(fullscreen_suspension_depth(), 0);
    // An extra resume does not go below zero or switch again.
    fullscreen_resume(nullptr);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(fullscreen_suspension_depth(), 0);
}

TEST_F(Brackets, WindowedBracketsDoNothing)
{
    fullscreen_suspend(nullptr);
    fullscreen_suspend(nullptr);
    fullscreen_resume(nullptr);
    fullscreen_resume(nullptr);
    EXPECT_EQ(enters + leaves, 0);
    EXPECT_EQ(fullscreen_suspension_depth(), 0);
}

TEST_F(Brackets, ToggleSwitchesBothWays)
{
    fullscreen_toggle(nullptr);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(fullscreen_is_enabled(), 1);
    fullscreen_toggle(nullptr);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(fullscreen_is_enabled(), 0);
}

TEST_F(Brackets, WithoutAMonitorFullScreenStaysOff)
{
    fullscreen_ops_reset();
    EXPECT_EQ(fullscreen_get_modes(), nullptr);
    fullscreen_toggle(nullptr);
    EXPECT_EQ(fullscreen_is_enabled(), 0);
    int driver = 0, w = 640, h = 480, bits = 8, rate = 0;
    EXPECT_EQ(fullscreen_validate_mode(&driver, &w, &h, &bits, &rate), -1);
    EXPECT_EQ(w, 640);
}

}  // namespace
