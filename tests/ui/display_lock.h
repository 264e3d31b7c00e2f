// One test at a time on a display for the tests that open windows on it:
// keys typed by xdotool go to the window that has the focus, and a window
// or dialog that another test maps meanwhile takes the focus away. The lock
// is per display, so tests on other displays do not wait; it is released
// when the descriptor is closed or the process ends.
//
// The holder also keeps a connection of its own to the display until the
// process ends. An X server that is not told otherwise resets when its last
// client leaves, and a client connecting during the reset is refused
// (EAGAIN): exactly what happens when one test process ends and the next,
// which waited for its lock, connects at once. The held connection is made
// with retries over a few seconds (the reset, or a loaded host), and while
// it is open the server does not reset under the test's own clients.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// 1 once this process holds a connection to $DISPLAY. libX11 is loaded at
// run time: the tests do not link it.
inline bool display_hold()
{
    static void *held;
    const char *display = getenv("DISPLAY");
    if (held != nullptr || display == nullptr || *display == '\0')
        return held != nullptr;
    void *lib = dlopen("libX11.so.6", RTLD_NOW);
    if (lib == nullptr)
        return false;
    auto open_display = (void *(*)(const char *))dlsym(lib, "XOpenDisplay");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((held = open_display(display)) == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return held != nullptr;
}

inline int display_lock_acquire()
{
    const char *display = getenv("DISPLAY");
    std::string path = "/tmp/orba-desktop-test" + std::string(display != nullptr ? display : "") + ".lock";
    int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0)
        flock(fd, LOCK_EX);
    display_hold();
    return fd;
}

// True when $DISPLAY names a display.
inline bool display_named()
{
    const char *d = getenv("DISPLAY");
    return d != nullptr && *d != '\0';
}

// In SetUp: skips the test when ready is false (no display), or fails it
// when ORBA_REQUIRE_DISPLAY says there must be one (CI); what names the
// tests in the message.
#define DISPLAY_REQUIRE(ready, what)                                                         \
    do {                                                                                     \
        if (!(ready)) {                                                                      \
            if (getenv("ORBA_REQUIRE_DISPLAY") != nullptr)                                   \
                FAIL() << "no display, but ORBA_REQUIRE_DISPLAY is set";                     \
            GTEST_SKIP() << "no display (DISPLAY unset): " what " run under Xvfb (.ci/run)"; \
        }                                                                                    \
    } while (0)
