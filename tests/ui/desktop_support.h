// Helpers for the tests that run the desktop program in a child process on
// a display without a window manager: the test's own fixed xdotool lines,
// polling the child, and the window manager's close request.
#pragma once

#include <dlfcn.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

// Output of a command (the test's own fixed xdotool lines).
inline std::string run_command(const std::string &cmd)
{
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "";
    std::string s;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr)
        s += buf;
    pclose(p);
    return s;
}

// The id of the child's emulation window once it is mapped; empty when
// none appears within 30 s (a child that died never maps one).
inline std::string desktop_find_window(int pid)
{
    std::string ids =
        run_command("timeout 30 xdotool search --all --sync --pid " + std::to_string(pid) + " --name 'ORBA: C64'");
    return ids.substr(0, ids.find('\n'));
}

// Polls the condition until it holds or the time is up: the child runs at
// its own pace, slower on a loaded machine.
template <class Condition>
bool desktop_wait_until(Condition condition, int ms = 15000)
{
    for (int t = 0; t < ms; t += 50) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The window manager's close request (WM_DELETE_WINDOW), sent straight to
// the window: Xvfb has no window manager to send it.
inline bool send_delete_window(unsigned long window)
{
    void *x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr)
        return false;
    auto open_display = (Display * (*)(const char *)) dlsym(x11, "XOpenDisplay");
    auto intern_atom = (Atom(*)(Display *, const char *, Bool))dlsym(x11, "XInternAtom");
    auto send_event = (Status(*)(Display *, Window, Bool, long, XEvent *))dlsym(x11, "XSendEvent");
    auto flush = (int (*)(Display *))dlsym(x11, "XFlush");
    auto close_display = (int (*)(Display *))dlsym(x11, "XCloseDisplay");
    Display *d = open_display(nullptr);
    if (d == nullptr)
        return false;
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = intern_atom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)intern_atom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    send_event(d, window, False, NoEventMask, &ev);
    flush(d);
    close_display(d);
    return true;
}

