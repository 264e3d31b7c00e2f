// The shell without a window system (console mode): questions take their
// safe answers, errors reach the log, pause is queued as a CPU trap, and
// the accelerator form of a command acts as the command.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "ui/ui.h"

namespace {

TEST(UiConsole, QuestionsTakeTheSafeAnswer)
{
    ASSERT_FALSE(ui_is_desktop());
    EXPECT_EQ(ui_jam_dialog("CPU JAM at $%04X", 0x1234), 1);
    EXPECT_EQ(ui_extend_image_dialog(), 0);
    EXPECT_EQ(ui_messagebox("x", "ORBA", UI_MB_OK), UI_IDOK);
    EXPECT_EQ(ui_get_main_hwnd(), nullptr);
    // Titles and pumps are harmless without windows.
    ui_display_speed(100.0f, 50.0f, 0);
    ui_display_paused(1);
    ui_dispatch_events();
}

TEST(UiConsole, ErrorsAreLoggedAsTheyStand)
{
    LogCapture log;
    ui_error("Cannot %s %d%%", "open", 5);
    ui_error_string("Plain text with %s inside\n");
    EXPECT_EQ(log.text(), "Cannot open 5%\nPlain text with %s inside\n");
}

TEST(UiConsole, PauseIsQueuedAsATrapAndResumeClearsIt)
{
    ASSERT_EQ(ui_emulation_is_paused(), 0);
    maincpu_int_status.trap_func = nullptr;
    ui_dispatch_command(0x10000 + UI_CMD_PAUSE, 0, nullptr);  // Ctrl+Alt+P
    EXPECT_EQ(ui_emulation_is_paused(), 1);
    EXPECT_EQ(maincpu_int_status.trap_func, ui_pause_trap);
    ui_dispatch_command(UI_CMD_PAUSE, 0, nullptr);  // the menu form resumes
    EXPECT_EQ(ui_emulation_is_paused(), 0);
    // The trap that runs after the resume finds the flag clear and returns.
    ui_pause_trap(0, nullptr);
    maincpu_int_status.trap_func = nullptr;
    maincpu_int_status.pending = 0;
}

}  // namespace
