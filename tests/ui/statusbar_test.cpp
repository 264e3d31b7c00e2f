// The status bar's layout and texts, as pure functions of its state.
#include <gtest/gtest.h>

#include "ui/statusbar.h"

namespace {

TEST(StatusbarLayout, Cases)
{
    struct Case {
        int tape, mask;
        int parts;
        int right[4];
        int part8, part9;  // parts of units 8 and 9, -1 when not shown
        int slot0, slot1;  // drives of the slots
    };
    const Case cases[] = {
        // Nothing shown: one part over the whole width.
        {0, 0, 1, {500}, -1, -1, -1, -1},
        // Tape and both drives: four parts, the last three 110 wide.
        {1, 3, 4, {170, 280, 390, 500}, 2, 3, 0, 1},
        {0, 3, 3, {280, 390, 500}, 1, 2, 0, 1},
        // Only unit 9: slot 0 and part 1, or part 2 with the tape.
        {0, 2, 2, {390, 500}, -1, 1, 1, -1},
        {1, 2, 3, {280, 390, 500}, -1, 2, 1, -1},
        {1, 0, 2, {390, 500}, -1, -1, -1, -1},
    };
    for (const Case &c : cases) {
        StatusbarLayout l;
        statusbar_compute_layout(500, c.tape, c.mask, &l);
        ASSERT_EQ(l.parts, c.parts) << c.tape << " " << c.mask;
        for (int i = 0; i < c.parts; i++)
            EXPECT_EQ(l.right[i], c.right[i]) << c.tape << " " << c.mask << " part " << i;
        EXPECT_EQ(l.drive_part[0], c.part8) << c.tape << " " << c.mask;
        EXPECT_EQ(l.drive_part[1], c.part9) << c.tape << " " << c.mask;
        EXPECT_EQ(l.slot_drive[0], c.slot0);
        EXPECT_EQ(l.slot_drive[1], c.slot1);
    }
}

TEST(StatusbarText, TrackAndCounter)
{
    char buf[64];
    statusbar_format_track(0, 18.5, buf, sizeof buf);
    EXPECT_STREQ(buf, "8: Track: 18.5");
    statusbar_format_track(1, 1.0, buf, sizeof buf);
    EXPECT_STREQ(buf, "9: Track: 1.0");
    statusbar_format_counter(7, buf, sizeof buf);
    EXPECT_STREQ(buf, "007");
    statusbar_format_counter(1234, buf, sizeof buf);
    EXPECT_STREQ(buf, "1234");
}

// A part's text wider than its box ("8: Track: 18.0" in a desktop font is
// wider than the 82 pixels before the LED) gets a smaller size, never a
// larger one.
TEST(StatusbarText, FontSizeFitsTheBox)
{
    const struct {
        int size, text_width, box_width, fitted;
    } cases[] = {
        {10240, 95, 82, 8838},  // shrunk in proportion
        {10240, 82, 82, 10240}, // fits exactly
        {10240, 40, 82, 10240}, // narrower: unchanged
        {10240, 0, 82, 10240},  // no text
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusbar_fitted_font_size(c.size, c.text_width, c.box_width), c.fitted) << c.text_width;
}

TEST(StatusbarState, ReportsWithoutABarAreKept)
{
    // No bar (console mode, full screen): nothing drawn, nothing lost.
    long before = statusbar_redraw_count();
    statusbar_display_tape_counter(5);
    statusbar_display_drive_led(0, 1);
    statusbar_display_statustext("Recording wav...");
    EXPECT_EQ(statusbar_redraw_count(), before);
    EXPECT_EQ(statusbar_get_height(), 0);
}

}  // namespace
