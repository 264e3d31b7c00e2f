// The desktop's window layer in the test's own process, for the tests that
// open windows and drive them directly: the display lock, the settings and
// the user interface started as the program starts them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/resources.h"
#include "display_lock.h"
#include "ui/ui.h"

// Starts the window system as the program does; false when it cannot.
inline bool window_setup_ui_init(const char *program)
{
    static int argc = 1;
    static char *argv[] = {(char *)program, nullptr};
    return ui_init(&argc, argv) >= 0;
}

// True once the user interface runs on $DISPLAY; false without a display.
inline bool window_setup_start()
{
    if (!display_named())
        return false;
    display_lock_acquire();
    resources_init("C64");
    if (ui_resources_init() < 0)
        return false;
    return window_setup_ui_init("orba_test");
}
