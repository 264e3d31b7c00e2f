// The 1351 mouse on a real X server: a child process runs the whole program
// with -mouse and reports, a few times a second, the motion sums, POTX and
// POTY as the SID reads them and port 1's latched value. The test moves and
// clicks the pointer with xdotool, and tries to grab the pointer itself to
// see whether the program holds it.
//
// Needs a display (DISPLAY) and xdotool; skips without them unless
// ORBA_REQUIRE_DISPLAY is set (CI), where their absence is a failure.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/main.h"
#include "desktop_support.h"
#include "core/resources.h"
#include "display_lock.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "media/attach.h"
#include "sound/sid.h"
#include "temp_dir.h"
#include "testdata.h"
#include "ui/mouse.h"

namespace {

std::string mouse_report_file;

void mouse_steal_grab();

// In the child, once a frame between two instructions.
void mouse_report()
{
    static long frames;
    mouse_steal_grab();
    if (++frames % 3 != 0)
        return;
    int enabled = 0;
    resources_get_value("Mouse", &enabled);
    const char *image = attach_get_disk_name(8);
    std::string tmp = mouse_report_file + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr)
        return;
    fprintf(f, "%ld %d %d %d %d %d %d %s\n", frames, mouse_x, mouse_y, sid_read(0xd419), sid_read(0xd41a),
            keyboard_matrix.latched_joystick[1], enabled, image != nullptr ? image : "-");
    fclose(f);
    rename(tmp.c_str(), mouse_report_file.c_str());
}

struct Report {
    long frames = -1;
    int x = 0, y = 0, potx = 0, poty = 0, port1 = 0, enabled = 0;
    std::string image;
};

// The X calls the test makes as a client of its own (libX11 is loaded at
// run time: the tests do not link it).
struct XClient {
    void *lib = nullptr;
    Display *d = nullptr;
    Window own = 0;
    decltype(&XOpenDisplay) open;
    decltype(&XCloseDisplay) close;
    decltype(&XGrabPointer) grab;
    decltype(&XUngrabPointer) ungrab;
    decltype(&XCreateSimpleWindow) create;
    decltype(&XMapWindow) map;
    decltype(&XSetInputFocus) focus;
    decltype(&XSync) sync;
    decltype(&XDefaultRootWindow) root;

    bool init()
    {
        lib = dlopen("libX11.so.6", RTLD_NOW);
        if (lib == nullptr)
            return false;
        open = (decltype(open))dlsym(lib, "XOpenDisplay");
        close = (decltype(close))dlsym(lib, "XCloseDisplay");
        grab = (decltype(grab))dlsym(lib, "XGrabPointer");
        ungrab = (decltype(ungrab))dlsym(lib, "XUngrabPointer");
        create = (decltype(create))dlsym(lib, "XCreateSimpleWindow");
        map = (decltype(map))dlsym(lib, "XMapWindow");
        focus = (decltype(focus))dlsym(lib, "XSetInputFocus");
        sync = (decltype(sync))dlsym(lib, "XSync");
        root = (decltype(root))dlsym(lib, "XDefaultRootWindow");
        d = open(nullptr);
        return d != nullptr;
    }
    ~XClient()
    {
        if (d != nullptr)
            close(d);
    }
    // 1 when another client holds the pointer: our own grab is refused.
    bool pointer_held()
    {
        int status = grab(d, root(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (status == GrabSuccess)
            ungrab(d, CurrentTime);
        sync(d, False);
        return status == AlreadyGrabbed;
    }
    // Gives the keyboard focus to a window of this client.
    void take_focus()
    {
        if (own == 0) {
            own = create(d, root(d), 900, 0, 40, 40, 0, 0, 0);
            map(d, own);
            sync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        focus(d, own, RevertToParent, CurrentTime);
        sync(d, False);
    }
};

// In the child, once the test asks for it (a file beside the report): the
// program's grab ends behind the mouse code's back (an ungrab through GDK,
// as another grab of the program would end it), and a second connection of
// the child holds the pointer at once, so the mouse code cannot take it
// again. GDK is looked up at run time, as libX11 is.
void mouse_steal_grab()
{
    static XClient *thief;
    if (thief != nullptr || access((mouse_report_file + ".steal").c_str(), F_OK) != 0)
        return;
    auto get_display = (void *(*)())dlsym(RTLD_DEFAULT, "gdk_display_get_default");
    auto get_seat = (void *(*)(void *))dlsym(RTLD_DEFAULT, "gdk_display_get_default_seat");
    auto ungrab = (void (*)(void *))dlsym(RTLD_DEFAULT, "gdk_seat_ungrab");
    auto sync = (void (*)(void *))dlsym(RTLD_DEFAULT, "gdk_display_sync");
    if (get_display == nullptr || get_seat == nullptr || ungrab == nullptr || sync == nullptr)
        return;
    void *display = get_display();
    ungrab(get_seat(display));
    sync(display);
    thief = new XClient;
    if (thief->init())
        thief->grab(thief->d, thief->root(thief->d), False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                    GrabModeAsync, None, None, CurrentTime);
    thief->sync(thief->d, False);
}

class MouseDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *display = getenv("DISPLAY");
        bool required = getenv("ORBA_REQUIRE_DISPLAY") != nullptr;
        if (display == nullptr || *display == '\0' || system("command -v xdotool >/dev/null 2>&1") != 0) {
            if (required)
                FAIL() << "no DISPLAY or no xdotool, but ORBA_REQUIRE_DISPLAY is set";
            GTEST_SKIP() << "no display or no xdotool: the desktop tests run under Xvfb (.ci/run)";
        }
        ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
        // One desktop test at a time on a display: the focus is shared.
        lock_fd = display_lock_acquire();
        ASSERT_TRUE(x.init()) << "cannot open the display " << display;
    }
    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (lock_fd >= 0)
            close(lock_fd);  // releases the lock
    }

    void start(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"orba", "-directory",
                                          testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"),
                                          "+sound"};
        args.insert(args.end(), extra.begin(), extra.end());
        fflush(stdout);
        fflush(stderr);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("XDG_CONFIG_HOME", temp.file("config").c_str(), 1);
            setenv("XDG_DATA_HOME", temp.file("data").c_str(), 1);
            freopen(temp.file("stderr").c_str(), "w", stderr);
            mouse_report_file = temp.file("report");
            machine_set_frame_observer(mouse_report);
            std::vector<char *> argv;
            for (std::string &s : args)
                argv.push_back(s.data());
            argv.push_back(nullptr);
            int rc = main_program((int)args.size(), argv.data());
            _exit(rc < 0 ? 3 : 4);
        }
        window = desktop_find_window(pid);
        ASSERT_FALSE(window.empty());
    }
    // Started, its window focused and holding the pointer.
    void start_holding(std::vector<std::string> extra)
    {
        ASSERT_NO_FATAL_FAILURE(start(extra));
        focus_window();
        ASSERT_TRUE(held_soon()) << "the focused window does not hold the pointer";
    }
    Report report()
    {
        Report r;
        std::string s = read_text_file(temp.file("report"));
        char image[512] = "";
        if (sscanf(s.c_str(), "%ld %d %d %d %d %d %d %511s", &r.frames, &r.x, &r.y, &r.potx, &r.poty, &r.port1,
                   &r.enabled, image)
            == 8)
            r.image = image;
        return r;
    }
    template <class Condition>
    static bool wait_until(Condition condition, int ms = 10000)
    {
        for (int t = 0; t < ms; t += 25) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return condition();
    }
    bool held_soon() { return wait_until([&] { return x.pointer_held(); }); }
    bool free_soon() { return wait_until([&] { return !x.pointer_held(); }); }
    void focus_window() { run_command("xdotool windowfocus --sync " + window + " 2>/dev/null"); }
    // Waits until two reports in a row agree (the pointer's motion has been
    // taken up); returns the last.
    Report settled()
    {
        Report a = report(), b;
        wait_until([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            b = report();
            bool same = b.frames != a.frames && b.x == a.x && b.y == a.y && b.port1 == a.port1;
            a = b;
            return same;
        });
        return b;
    }

    TempDir temp;
    XClient x;
    int lock_fd = -1;
    pid_t pid = -1;
    std::string window;
};

TEST_F(MouseDesktop, HeldPointerMovesThePotsAndButtonsDrivePortOne)
{
    // -mouse before an image name: the mouse is on and the image attached.
    std::string image = temp.file("game.d64");
    // A blank disk (any D64 of 35 tracks attaches); written without the
    // disk code, which would open its logs here before the child opens its own.
    write_text_file(image, std::string(683 * 256, '\0'));
    start({"+confirmexit", "-mouse", image});
    ASSERT_TRUE(wait_until([&] { return report().enabled == 1 && report().image == image; }))
        << read_text_file(temp.file("stderr"));

    focus_window();
    ASSERT_TRUE(held_soon()) << "the focused window does not hold the pointer";
    Report r0 = settled();
    run_command("xdotool mousemove_relative 4 0");
    ASSERT_TRUE(wait_until([&] { return report().x != r0.x; }));
    Report r1 = settled();
    EXPECT_EQ(r1.x - r0.x, 4);  // one pixel, one unit
    EXPECT_EQ(r1.y, r0.y);
    EXPECT_EQ(r1.potx, (r0.potx + 2) & 0x7e);
    run_command("xdotool mousemove_relative 0 4");
    ASSERT_TRUE(wait_until([&] { return report().y != r1.y; }));
    Report r2 = settled();
    EXPECT_EQ(r2.y - r1.y, 4);
    EXPECT_EQ(r2.poty, (r1.poty - 2) & 0x7e);

    run_command("xdotool mousedown 1");
    EXPECT_TRUE(wait_until([&] { return (report().port1 & 0x10) != 0; })) << report().port1;
    run_command("xdotool mouseup 1");
    EXPECT_TRUE(wait_until([&] { return (report().port1 & 0x10) == 0; })) << report().port1;
    run_command("xdotool mousedown 3");
    EXPECT_TRUE(wait_until([&] { return (report().port1 & 0x01) != 0; })) << report().port1;
    run_command("xdotool mouseup 3");
    EXPECT_TRUE(wait_until([&] { return report().port1 == 0; })) << report().port1;
}

TEST_F(MouseDesktop, AltQAndFocusLossGiveThePointerBack)
{
    ASSERT_NO_FATAL_FAILURE(start_holding({"+confirmexit", "-mouse"}));

    // Alt+Q turns the mouse off: another client can grab the pointer.
    run_command("xdotool key alt+q");
    EXPECT_TRUE(free_soon());
    EXPECT_TRUE(wait_until([&] { return report().enabled == 0; }));
    run_command("xdotool key alt+q");
    EXPECT_TRUE(held_soon());

    // Another window takes the focus, with the left button held: the
    // pointer is free and fire does not stay pressed.
    run_command("xdotool mousedown 1");
    ASSERT_TRUE(wait_until([&] { return (report().port1 & 0x10) != 0; }));
    x.take_focus();
    EXPECT_TRUE(free_soon());
    EXPECT_TRUE(wait_until([&] { return (report().port1 & 0x10) == 0; })) << report().port1;
    run_command("xdotool mouseup 1");
    // The pointer stays free while the focus is elsewhere, and is held
    // again once the emulation window is active again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(x.pointer_held());
    focus_window();
    EXPECT_TRUE(held_soon());
}

TEST_F(MouseDesktop, AMessageBoxGivesThePointerBack)
{
    ASSERT_NO_FATAL_FAILURE(start_holding({"-confirmexit", "-mouse"}));
    // The exit question: the box takes over while the emulation window
    // keeps the focus (no window manager moves it here).
    run_command("xdotool key alt+x");
    EXPECT_TRUE(free_soon());
    std::string box;
    ASSERT_TRUE(wait_until([&] {
        box = run_command("xdotool search --all --pid " + std::to_string(pid) + " --name '^ORBA$' | tail -1");
        return !box.empty();
    }));
    box.pop_back();
    run_command("xdotool windowfocus --sync " + box + " 2>/dev/null; xdotool key Escape");
    // Not answered: the program goes on and holds the pointer again once its
    // window is active.
    long f = report().frames;
    ASSERT_TRUE(wait_until([&] { return report().frames > f + 6; })) << "the box is still open";
    focus_window();
    EXPECT_TRUE(held_soon());
}

TEST_F(MouseDesktop, GrabLostWhileAButtonIsHeldReleasesTheButtons)
{
    ASSERT_NO_FATAL_FAILURE(start_holding({"+confirmexit", "-mouse"}));
    run_command("xdotool mousedown 1");
    ASSERT_TRUE(wait_until([&] { return (report().port1 & 0x10) != 0; })) << report().port1;
    // The grab ends and cannot be taken again while the button is still down:
    // fire must not stay pressed.
    write_text_file(temp.file("report") + ".steal", "");
    EXPECT_TRUE(wait_until([&] { return (report().port1 & 0x10) == 0; }, 3000)) << report().port1;
    run_command("xdotool mouseup 1");
}

}  // namespace
