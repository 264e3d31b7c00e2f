// One test at a time on a display for the tests that open windows on it:
// keys typed by xdotool go to the window that has the focus, and a window
// or dialog that another test maps meanwhile takes the focus away. The lock
// is per display, so tests on other displays do not wait; it is released
// when the descriptor is closed or the process ends.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline int display_lock_acquire()
{
    const char *display = getenv("DISPLAY");
    std::string path = "/tmp/orba-desktop-test" + std::string(display != nullptr ? display : "") + ".lock";
    int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0)
        flock(fd, LOCK_EX);
    return fd;
}
