// The player's display hooks: the exact log lines, and the hooks that show
// nothing.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "ui/meloui.h"

namespace {

TEST(MeloUi, HooksWriteTheirLinesOnTheDefaultLog)
{
    // Has to exist before the first hook runs, to catch its line.
    LogCapture log;
    EXPECT_EQ(melo_ui_init(), 0);
    melo_ui_display_name("Tune");
    melo_ui_display_author("Someone");
    melo_ui_display_copyright("1987 Firm");
    // Of these three values only -1 reports PAL; 0 and 1 both report NTSC.
    melo_ui_display_sync(-1);
    melo_ui_display_sync(0);
    melo_ui_display_sync(1);
    melo_ui_display_sid_model(0);
    melo_ui_display_sid_model(1);
    melo_ui_display_default_tune(2);
    melo_ui_display_tune_number(3);
    melo_ui_display_number_of_tunes(9);
    melo_ui_display_time(12);
    melo_ui_display_irq_type("VBI");
    melo_ui_close();
    // The whole text is compared, so the order counts and an extra line fails. Init, time, IRQ
    // type and close have no line here, which is how the test shows that they write nothing.
    EXPECT_EQ(log.text(),
              "Name: Tune\n"
              "Author: Someone\n"
              "Copyright by: 1987 Firm\n"
              "Using PAL sync\n"
              "Using NTSC sync\n"
              "Using NTSC sync\n"
              "Using MOS6581 emulation\n"
              "Using MOS8580 emulation\n"
              "Default Tune: 2\n"
              "Playing Tune: 3\n"
              "Number of Tunes: 9\n");
}

}  // namespace
