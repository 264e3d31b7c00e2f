// The desktop's window layer in the test's own process, for the tests that
// open windows and drive them directly: the display lock, the settings and
// the user interface started as the program starts them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/resources.h"
#include "display_lock.h"
#include "ui/ui.h"

// True once the user interface runs on $DISPLAY; false without a display.
inline bool window_setup_start()
{
    const char *d = getenv("DISPLAY");
    if (d == nullptr || *d == '\0')
        return false;
    display_lock_acquire();
    resources_init("C64");
    if (ui_resources_init() < 0)
        return false;
    static int argc = 1;
    static char name[] = "orba_test";
    static char *argv[] = {name, nullptr};
    return ui_init(&argc, argv) == 0;
}

// In SetUp: skips (or fails, with ORBA_REQUIRE_DISPLAY) when not started.
#define WINDOW_SETUP_REQUIRE(ready)                                                                       \
    do {                                                                                                  \
        if (!(ready)) {                                                                                   \
            if (getenv("ORBA_REQUIRE_DISPLAY") != nullptr)                                                \
                FAIL() << "no display, but ORBA_REQUIRE_DISPLAY is set";                                  \
            GTEST_SKIP() << "no display (DISPLAY unset): the window tests run under Xvfb (.ci/run)";      \
        }                                                                                                 \
    } while (0)
