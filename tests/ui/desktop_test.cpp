// The desktop program end to end: a child process runs the whole start-up
// with the real ROMs and opens its window on the X server; the test types
// on it with xdotool and reads the machine through a frame observer that
// the child installs before start-up (frame count, clock and the screen's
// text, written to a file every few frames).
//
// Needs a display (DISPLAY) and xdotool; skips without them unless
// ORBA_REQUIRE_DISPLAY is set (CI), where their absence is a failure.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/main.h"
#include "display_lock.h"
#include "desktop_support.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/tape_fixture.h"
#include "temp_dir.h"
#include "testdata.h"
#include "ui/canvas.h"
#include "video/vicii.h"

namespace {

std::string desktop_status_file;
long desktop_frames;

char desktop_screen_char(BYTE code)
{
    code &= 0x7f;  // reverse video reads as the plain character
    if (code == 0)
        return '@';
    if (code < 27)
        return (char)('A' + code - 1);
    if (code >= 32 && code < 64)
        return (char)code;
    return '.';
}

// Runs in the child, once a frame, between two instructions.
void desktop_observer()
{
    desktop_frames++;
    if (desktop_frames % 5 != 0)
        return;
    std::string tmp = desktop_status_file + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr)
        return;
    fprintf(f, "frames %ld clk %llu\n", desktop_frames, (unsigned long long)maincpu_clk);
    // The surface values of blue and light blue, when the chip has a canvas.
    const Canvas *canvas = vicii_get_canvas();
    if (canvas != nullptr)
        fprintf(f, "colours %lu %lu\n", (unsigned long)canvas->videoconfig.physical_colors[6],
                (unsigned long)canvas->videoconfig.physical_colors[14]);
    for (int row = 0; row < 25; row++) {
        for (int col = 0; col < 40; col++)
            fputc(desktop_screen_char(mem_ram[0x0400 + row * 40 + col]), f);
        fputc('\n', f);
    }
    fclose(f);
    rename(tmp.c_str(), desktop_status_file.c_str());
}

bool have_display()
{
    const char *d = getenv("DISPLAY");
    return d != nullptr && *d != '\0';
}

#define REQUIRE_DESKTOP()                                                                          \
    do {                                                                                           \
        bool required = getenv("ORBA_REQUIRE_DISPLAY") != nullptr;                                 \
        if (!have_display()) {                                                                     \
            if (required)                                                                          \
                FAIL() << "no DISPLAY, but ORBA_REQUIRE_DISPLAY is set";                           \
            GTEST_SKIP() << "no display (DISPLAY unset): the desktop tests run under Xvfb (.ci/run)"; \
        }                                                                                          \
        if (system("command -v xdotool >/dev/null 2>&1") != 0) {                                      \
            if (required)                                                                          \
                FAIL() << "xdotool is missing (scripts/install-deps installs it)";                 \
            GTEST_SKIP() << "xdotool not installed (scripts/install-deps installs it)";            \
        }                                                                                          \
        ORBA_REQUIRE_TESTDATA("roms/C64/kernal");                                                  \
    } while (0)

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One at a time on a display: typed keys go to the window that has
        // the focus, and each test sets the focus to its own window.
        lock_fd = display_lock_acquire();
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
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
        spawn(args);
        window = desktop_find_window(pid);
        ASSERT_FALSE(window.empty());
    }

    // The child: the whole start-up with these arguments, its standard
    // error in the file "stderr", the frame observer installed.
    void spawn(std::vector<std::string> args)
    {
        fflush(stdout);
        fflush(stderr);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
            freopen((dir + "/stderr").c_str(), "w", stderr);
            desktop_status_file = dir + "/status";
            machine_set_frame_observer(desktop_observer);
            std::vector<char *> argv;
            for (std::string &s : args)
                argv.push_back(s.data());
            argv.push_back(nullptr);
            int rc = main_program((int)args.size(), argv.data());
            _exit(rc < 0 ? 3 : 4);  // start-up failed; the loop does not return
        }
    }

    // Polls the condition until it holds or the time is up: the child runs
    // at its own pace, slower on a loaded machine.
    template <class Condition>
    static bool wait_until(Condition condition, int ms = 15000)
    {
        for (int t = 0; t < ms; t += 50) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }
    std::string status() { return read_text_file(dir + "/status"); }
    long frames()
    {
        long f = -1;
        sscanf(status().c_str(), "frames %ld", &f);
        return f;
    }
    // Waits until the screen shows the text (or the time is up).
    bool wait_for_screen(const std::string &text)
    {
        return wait_until([&] { return status().find(text) != std::string::npos; });
    }
    void keys(const std::string &k)
    {
        run_command("xdotool windowfocus --sync " + window + " 2>/dev/null");
        run_command("xdotool key --delay 80 " + k);
    }
    std::string title() { return run_command("xdotool getwindowname " + window); }
    // The exit status, or -1 when the process is still running after ms.
    int wait_exit(int ms = 15000)
    {
        for (int t = 0; t < ms; t += 20) {
            int st;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // Waits for the process's "ORBA Error!" box and presses Return in it,
    // again until it is gone (on a loaded host the first key may come
    // before the box has the focus). False when no box came or it stays.
    bool answer_error_box()
    {
        const std::string search =
            "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^ORBA Error!$'";
        std::string box;
        if (!wait_until([&] { return !(box = run_command(search)).empty(); }))
            return false;
        box = box.substr(0, box.find('\n'));
        for (int attempt = 0; attempt < 20; attempt++) {
            run_command("xdotool windowactivate --sync " + box + " 2>/dev/null; xdotool windowfocus --sync " + box
                        + " 2>/dev/null; xdotool key Return");
            if (wait_until([&] { return run_command(search).empty(); }, 500))
                return true;
        }
        return false;
    }
    std::string find_dialog()
    {
        for (int t = 0; t < 15000; t += 50) {
            std::string ids = run_command("xdotool search --all --pid " + std::to_string(pid) + " --name '^ORBA$'");
            // The dialog is the newest such window other than the leader.
            std::string last;
            size_t p = 0;
            while (p < ids.size()) {
                size_t nl = ids.find('\n', p);
                std::string id = ids.substr(p, nl - p);
                if (!id.empty() && run_command("xdotool getwindowname " + id) == "ORBA\n")
                    last = id;
                if (nl == std::string::npos)
                    break;
                p = nl + 1;
            }
            if (!last.empty())
                return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    TempDir temp;
    std::string dir;
    int lock_fd = -1;
    pid_t pid = -1;
    std::string window;
};

TEST_F(Desktop, TitleShowsTheSpeed)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    // The first reports may fall short while the machine starts up.
    std::string t;
    int percent = -1, fps = -1;
    wait_until([&] {
        t = title();
        return sscanf(t.c_str(), "ORBA: C64 emulator at %d%% speed, %d fps", &percent, &fps) == 2 && percent > 80
               && percent < 120 && fps > 40 && fps < 60;
    });
    ASSERT_EQ(sscanf(t.c_str(), "ORBA: C64 emulator at %d%% speed, %d fps", &percent, &fps), 2) << t;
    EXPECT_GT(percent, 80);
    EXPECT_LT(percent, 120);
    EXPECT_GT(fps, 40);
    EXPECT_LT(fps, 60);
}

TEST_F(Desktop, WithoutASoundDeviceTheMachineRunsAtFullSpeedWithANote)
{
    REQUIRE_DESKTOP();
    // No audio output at all: no box holds up the start, the title says
    // there is no sound, and the speed is the usual one.
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    start({"+confirmexit", "-sound"});
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    std::string t;
    int percent = -1;
    wait_until([&] {
        t = title();
        return sscanf(t.c_str(), "ORBA: C64 emulator (no sound) at %d%% speed", &percent) == 1 && percent > 80
               && percent < 120;
    });
    EXPECT_EQ(sscanf(t.c_str(), "ORBA: C64 emulator (no sound) at %d%% speed", &percent), 1) << t;
    EXPECT_GT(percent, 80) << t;
    EXPECT_LT(percent, 120) << t;
    EXPECT_EQ(run_command("xdotool search --all --pid " + std::to_string(pid) + " --name 'ORBA Error'"), "");
    std::string log = read_text_file(dir + "/config/orba/orba.log");
    EXPECT_NE(log.find("Sound: initialization failed for device `dx': cannot open the SDL audio device: "),
              std::string::npos)
        << log;
}

TEST_F(Desktop, AnImageThatCannotBeAutostartedIsShownInABox)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit", dir + "/missing.d64"});
    ASSERT_TRUE(answer_error_box()) << "no message box, or it would not go";
    // Answered, the machine starts as it would without the image.
    EXPECT_TRUE(wait_for_screen("READY.")) << status();
    std::string err = read_text_file(dir + "/stderr");
    EXPECT_NE(err.find("Cannot autostart `" + dir + "/missing.d64'."), std::string::npos) << err;
}

// A terminal's Ctrl+C or a kill ends the program while a box waits for an
// answer: the box runs a loop of its own, and goes as if closed. A box of
// the running machine, and one of a start that failed.
TEST_F(Desktop, ATerminateSignalEndsTheProgramWhileABoxIsOpen)
{
    REQUIRE_DESKTOP();
    // The running machine ends on the signal (255); the failed start goes
    // on from its box as if it was closed and gives up (3).
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"orba", "-directory", testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"), "+sound",
          "+confirmexit", dir + "/missing.d64"},
         255},
        {{"orba", "-directory", dir + "/no-roms", "+sound"}, 3},
    };
    for (const auto &c : cases) {
        spawn(c.args);
        const std::string search =
            "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^ORBA Error!$'";
        ASSERT_TRUE(wait_until([&] { return !run_command(search).empty(); })) << "no message box: " << c.args.back();
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit(5000), c.status) << c.args.back();
    }
}

TEST_F(Desktop, ABadOptionIsOnTheTerminalWhileItsBoxIsOpen)
{
    REQUIRE_DESKTOP();
    // The boxes come before the log is open; their reasons must not wait
    // for the user to answer them. Three boxes in turn: the file refused,
    // the invalid argument, giving up.
    spawn({"orba", "-directory", testdata_path("roms/C64"), "+sound", "-cartcrt", dir + "/missing.crt"});
    const std::string search =
        "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^ORBA Error!$'";
    const char *const lines[] = {"CRT file `", "Argument '", "Error parsing command-line options"};
    const std::string expected[] = {
        "CRT file `" + dir + "/missing.crt' refused: No such file or directory.\n",
        "Argument '" + dir + "/missing.crt' not valid for option `-cartcrt'.\n",
        "Error parsing command-line options, bailing out. For help use '-help'\n",
    };
    for (const std::string &text : expected) {
        std::string box;
        ASSERT_TRUE(wait_until([&] { return !(box = run_command(search)).empty(); })) << "no box for " << text;
        box = box.substr(0, box.find('\n'));
        std::string err = read_text_file(dir + "/stderr");
        EXPECT_NE(err.find(text), std::string::npos) << err;
        bool gone = false;
        for (int attempt = 0; attempt < 20 && !gone; attempt++) {
            run_command("xdotool windowfocus --sync " + box + " 2>/dev/null; xdotool key Return");
            gone = wait_until([&] { return run_command(search).find(box) == std::string::npos; }, 500);
        }
        ASSERT_TRUE(gone) << "the box stays: " << text;
    }
    EXPECT_EQ(wait_exit(), 3);
    std::string err = read_text_file(dir + "/stderr");
    for (const char *line : lines) {
        size_t first = err.find(line);
        EXPECT_NE(first, std::string::npos) << line << "\n" << err;
        EXPECT_EQ(err.find(line, first + 1), std::string::npos) << "shown twice: " << line << "\n" << err;
    }
}

TEST_F(Desktop, StartWithoutRomsSaysWhyInABoxAndOnTheTerminal)
{
    REQUIRE_DESKTOP();
    spawn({"orba", "-directory", dir + "/no-roms", "+sound"});
    ASSERT_TRUE(answer_error_box()) << "no message box, or it would not go";
    EXPECT_EQ(wait_exit(), 3);  // main_program gave -1
    std::string err = read_text_file(dir + "/stderr");
    EXPECT_NE(err.find("Couldn't load kernal ROM `kernal'."), std::string::npos) << err;
    EXPECT_NE(err.find("Machine initialization failed."), std::string::npos) << err;
}

TEST_F(Desktop, TypedLineRunsAndCloseEndsWithStatusZero)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    // Positional map: the keypad's * is the C64's *.
    keys("p r i n t space 7 KP_Multiply 6 Return");
    ASSERT_TRUE(wait_for_screen("\n 42 ")) << status();
    keys("alt+x");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Desktop, PageUpIsRestore)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("p r i n t space 1 2 3 Return");
    ASSERT_TRUE(wait_for_screen("\n 123 ")) << status();
    // RUN/STOP held with RESTORE: the Kernal's warm start clears the screen.
    run_command("xdotool windowfocus --sync " + window + " 2>/dev/null");
    run_command("xdotool keydown Escape sleep 0.5 keydown Prior sleep 0.3 keyup Prior sleep 0.2 keyup Escape");
    for (int t = 0; t < 5000 && status().find("\n 123 ") != std::string::npos; t += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string s = status();
    EXPECT_EQ(s.find("\n 123 "), std::string::npos) << s;
    EXPECT_NE(s.find("READY."), std::string::npos) << s;
}

TEST_F(Desktop, PauseStopsTheEmulatedClock)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("ctrl+alt+p");
    // The pause loop shows the title before it waits.
    ASSERT_TRUE(wait_until([&] { return title().find("(paused)") != std::string::npos; })) << title();
    long f1 = frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // nothing may move meanwhile
    long f2 = frames();
    EXPECT_EQ(f1, f2);
    keys("ctrl+alt+p");
    EXPECT_TRUE(wait_until([&] { return frames() > f2; })) << status();
    // Typing still works after the pause.
    keys("p r i n t space 5 Return");
    EXPECT_TRUE(wait_for_screen("\n 5 ")) << status();
}

TEST_F(Desktop, ConfirmOnExitAsksFirst)
{
    REQUIRE_DESKTOP();
    start({"-confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("alt+x");
    std::string dialog = find_dialog();
    ASSERT_FALSE(dialog.empty());
    // Escape leaves the question unanswered: the program goes on.
    run_command("xdotool windowfocus --sync " + dialog + " 2>/dev/null; xdotool key Escape");
    EXPECT_EQ(wait_exit(800), -1);
    long f = frames();
    EXPECT_TRUE(wait_until([&] { return frames() > f; })) << status();
    keys("alt+x");
    dialog = find_dialog();
    ASSERT_FALSE(dialog.empty());
    run_command("xdotool windowfocus --sync " + dialog + " 2>/dev/null; xdotool key alt+y");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Desktop, SaveResourcesOnExitWritesTheSettingsOnClose)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit", "-saveres"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("alt+x");
    EXPECT_EQ(wait_exit(), 0);
    std::string found = run_command("grep -rl 'SaveResourcesOnExit=1' '" + dir + "/config' 2>/dev/null");
    EXPECT_FALSE(found.empty()) << run_command("find '" + dir + "' -type f");
}

// What the program switches by itself for one run is not what the settings
// file gets on close: a sound device that fails, and the drives that
// autostarting a program file sets its own way. The user's choices stay.
TEST_F(Desktop, SettingsTheProgramChangedForTheRunAreNotSaved)
{
    REQUIRE_DESKTOP();
    // 10 PRINT "AS CHOSEN"
    const unsigned char prg[] = {0x01, 0x08, 0x12, 0x08, 0x0a, 0x00, 0x99, '"', 'A', 'S', ' ', 'C',
                                 'H', 'O', 'S', 'E', 'N', '"', 0x00, 0x00, 0x00};
    std::string program = dir + "/chosen.prg";
    FILE *f = fopen(program.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(prg, 1, sizeof prg, f);
    fclose(f);
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    start({"+confirmexit", "-saveres", "-sound", "-truedrive", program});
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(wait_for_screen("\nAS CHOSEN")) << status();
    keys("alt+x");
    EXPECT_EQ(wait_exit(), 0);
    std::string ini = read_text_file(dir + "/config/orba/orba.ini");
    EXPECT_NE(ini.find("\nSound=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nDriveTrueEmulation=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nFSDevice8Dir=\".\"\n"), std::string::npos) << ini;
}

TEST_F(Desktop, CloseButtonEndsWithStatusZero)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    ASSERT_TRUE(send_delete_window(std::stoul(window)));
    EXPECT_EQ(wait_exit(), 0);
}

// The window's pixels as the X server shows them (0x00RRGGBB).
bool grab_window(unsigned long window, int *width, int *height, std::vector<uint32_t> *pixels)
{
    void *x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr)
        return false;
    auto open_display = (Display * (*)(const char *)) dlsym(x11, "XOpenDisplay");
    auto get_attributes = (Status(*)(Display *, Window, XWindowAttributes *))dlsym(x11, "XGetWindowAttributes");
    auto get_image = (XImage * (*)(Display *, Drawable, int, int, unsigned int, unsigned int, unsigned long, int))
        dlsym(x11, "XGetImage");
    auto close_display = (int (*)(Display *))dlsym(x11, "XCloseDisplay");
    Display *d = open_display(nullptr);
    if (d == nullptr)
        return false;
    XWindowAttributes a;
    bool ok = false;
    if (get_attributes(d, window, &a)) {
        XImage *img = get_image(d, window, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
        if (img != nullptr) {
            *width = a.width;
            *height = a.height;
            pixels->clear();
            for (int y = 0; y < a.height; y++)
                for (int x = 0; x < a.width; x++)
                    pixels->push_back((uint32_t)img->f.get_pixel(img, x, y) & 0xffffff);
            img->f.destroy_image(img);
            ok = true;
        }
    }
    close_display(d);
    return ok;
}

TEST_F(Desktop, WindowShowsTheReadyScreen)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    unsigned long blue = 0, light_blue = 0;
    ASSERT_EQ(sscanf(status().c_str(), "frames %*d clk %*u\ncolours %lu %lu", &blue, &light_blue), 2)
        << "the video chip has no canvas";
    ASSERT_NE(blue, light_blue);
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    auto at = [&](int x, int y) { return (unsigned long)px[(size_t)y * (size_t)w + (size_t)x]; };
    // The picture lies between the menu bar and the status bar: the rows
    // whose left edge shows the border.
    int top = -1, bottom = -1;
    auto find_picture = [&] {
        top = bottom = -1;
        for (int y = 0; y < h; y++)
            if (at(2, y) == light_blue) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        return top >= 0;
    };
    // Border at the picture's corner, background in its middle (an empty
    // line), once the window has been painted.
    wait_until([&] {
        return grab_window(std::stoul(window), &w, &h, &px) && w > 0 && h > 0 && find_picture()
               && at(w / 2, (top + bottom) / 2) == blue;
    });
    ASSERT_TRUE(grab_window(std::stoul(window), &w, &h, &px));
    ASSERT_TRUE(find_picture());
    EXPECT_EQ(at(2, top + 2), light_blue);
    EXPECT_EQ(at(w / 2, (top + bottom) / 2), blue);
    EXPECT_GT(bottom - top, 250);  // the whole picture, above the status bar
    // The background area holds light-blue text: the banner and READY.
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (at(x, y) == blue) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    ASSERT_GT(x1 - x0, 300);  // 320 pixels of text area
    ASSERT_GT(y1 - y0, 190);
    long text = 0, other = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            if (at(x, y) == light_blue)
                text++;
            else if (at(x, y) != blue)
                other++;
        }
    EXPECT_GT(text, 500);  // three lines of text
    EXPECT_EQ(other, 0);
    // The text sits in the top rows: nothing below the second READY line.
    long low = 0;
    for (int y = y0 + 64; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            low += at(x, y) == light_blue;
    EXPECT_EQ(low, 0);
}

// The window's size as the X server has it.
std::pair<int, int> window_size(unsigned long window)
{
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    grab_window(window, &w, &h, &px);
    return {w, h};
}

TEST_F(Desktop, AltWSwitchesWarpModeInTheTitle)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("alt+w");
    // The speed is reported every two seconds.
    EXPECT_TRUE(wait_until([&] { return title().find(" fps (warp)") != std::string::npos; })) << title();
    keys("alt+w");
    EXPECT_TRUE(wait_until([&] {
        std::string t = title();
        return t.find(" fps") != std::string::npos && t.find("(warp)") == std::string::npos;
    })) << title();
}

TEST_F(Desktop, AnOpenMenuStopsTheEmulatedClock)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("alt+f");  // the File menu's mnemonic
    // Once the menu is up, no frame passes.
    long f1 = -1, f2 = -2;
    wait_until([&] {
        f1 = frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f2 = frames();
        return f1 == f2;
    });
    EXPECT_EQ(f1, f2);
    run_command("xdotool key Escape");
    EXPECT_TRUE(wait_until([&] { return frames() > f2; })) << status();
    // The keys reach the machine again.
    keys("p r i n t space 3 Return");
    EXPECT_TRUE(wait_for_screen("\n 3 ")) << status();
}

TEST_F(Desktop, FullScreenShowsThePictureOnBlackAndComesBack)
{
    REQUIRE_DESKTOP();
    start({"-confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    unsigned long blue = 0, light_blue = 0;
    ASSERT_EQ(sscanf(status().c_str(), "frames %*d clk %*u\ncolours %lu %lu", &blue, &light_blue), 2);
    unsigned long id = std::stoul(window);
    std::pair<int, int> windowed = window_size(id);
    int screen_w = 0, screen_h = 0;
    ASSERT_EQ(sscanf(run_command("xdotool getdisplaygeometry").c_str(), "%d %d", &screen_w, &screen_h), 2);
    ASSERT_LT(windowed.first, screen_w);

    keys("alt+d");
    ASSERT_TRUE(wait_until([&] { return window_size(id) == std::make_pair(screen_w, screen_h); }))
        << window_size(id).first << "x" << window_size(id).second;
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    auto at = [&](int x, int y) { return (unsigned long)px[(size_t)y * (size_t)w + (size_t)x]; };
    // No menu bar at the top, no status bar at the bottom: black corners,
    // the picture in the middle.
    wait_until([&] {
        return grab_window(id, &w, &h, &px) && w == screen_w && at(w / 2, h / 2) == blue && at(2, 2) == 0;
    });
    ASSERT_TRUE(grab_window(id, &w, &h, &px));
    EXPECT_EQ(at(2, 2), 0u);
    EXPECT_EQ(at(w - 3, 2), 0u);
    EXPECT_EQ(at(2, h - 3), 0u);
    EXPECT_EQ(at(w - 3, h - 3), 0u);
    EXPECT_EQ(at(w / 2, h / 2), blue);
    // The picture's border reaches neither edge: it is centred.
    int left = -1, right = -1;
    for (int x = 0; x < w; x++)
        if (at(x, h / 2) == light_blue) {
            if (left < 0)
                left = x;
            right = x;
        }
    ASSERT_GT(left, 0);
    EXPECT_NEAR(left, w - 1 - right, 2);

    // The accelerators still work without the menu bar.
    keys("alt+w");
    EXPECT_TRUE(wait_until([&] { return title().find("(warp)") != std::string::npos; })) << title();
    // The close question leaves full screen while it is shown; No returns.
    keys("alt+x");
    std::string dialog = find_dialog();
    ASSERT_FALSE(dialog.empty());
    EXPECT_TRUE(wait_until([&] { return window_size(id) == windowed; }))
        << window_size(id).first << "x" << window_size(id).second;
    run_command("xdotool windowfocus --sync " + dialog + " 2>/dev/null; xdotool key Escape");
    EXPECT_TRUE(wait_until([&] { return window_size(id) == std::make_pair(screen_w, screen_h); }))
        << window_size(id).first << "x" << window_size(id).second;
    EXPECT_EQ(wait_exit(100), -1);
    keys("alt+Return");
    EXPECT_TRUE(wait_until([&] { return window_size(id) == windowed; }))
        << window_size(id).first << "x" << window_size(id).second;
}

TEST_F(Desktop, QuickSnapshotSavedAndLoadedByTheirKeys)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("p r i n t space 1 1 1 Return");
    ASSERT_TRUE(wait_for_screen("\n 111 ")) << status();
    keys("ctrl+alt+s");
    std::string snap = dir + "/config/orba/C64/quicksnap0.osf";
    ASSERT_TRUE(wait_until([&] { return read_text_file(snap).rfind("ORBA Snapshot File", 0) == 0; }))
        << run_command("find '" + dir + "' -type f");
    keys("p r i n t space 2 2 2 Return");
    ASSERT_TRUE(wait_for_screen("\n 222 ")) << status();
    // Loading brings back the screen as it was saved.
    keys("ctrl+alt+l");
    EXPECT_TRUE(wait_until([&] { return status().find("\n 222 ") == std::string::npos; })) << status();
    EXPECT_NE(status().find("\n 111 "), std::string::npos) << status();
}

TEST_F(Desktop, AltEThenIOpensTheSidSettingsAndEscapeChangesNothing)
{
    REQUIRE_DESKTOP();
    start({"+confirmexit", "-saveres", "-sidstereo"});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    const std::string search =
        "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Configure SID Settings$'";
    std::string dialog;
    // On a loaded host the I may come before the menu is up: then the menu
    // is closed and opened again.
    for (int attempt = 0; attempt < 3 && dialog.empty(); attempt++) {
        keys("alt+e");  // the Settings menu
        std::this_thread::sleep_for(std::chrono::milliseconds(300 * (attempt + 1)));
        run_command("xdotool key i");  // "S&ID settings..."
        if (!wait_until([&] { return !(dialog = run_command(search)).empty(); }, 5000))
            run_command("xdotool key Escape");
    }
    ASSERT_FALSE(dialog.empty());
    dialog = dialog.substr(0, dialog.find('\n'));
    run_command("xdotool windowfocus --sync " + dialog + " 2>/dev/null; xdotool key Escape");
    EXPECT_TRUE(wait_until([&] { return run_command(search).empty(); }));
    long f = frames();
    EXPECT_TRUE(wait_until([&] { return frames() > f; })) << status();
    keys("alt+x");
    EXPECT_EQ(wait_exit(), 0);
    std::string ini = run_command("cat $(grep -rl 'SaveResourcesOnExit=1' '" + dir + "/config')");
    for (const char *line : {"\nSidStereo=1\n", "\nSidModel=0\n", "\nSidFilters=1\n", "\nSidUseMirel=0\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
}

TEST(DesktopStart, NoDisplayIsReportedAndFails)
{
    std::string exe = test_binary_dir() + "/orba";
    std::string out = run_command("env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=/nonexistent '" + exe +
                                  "' 2>&1; echo \"status $?\"");
    EXPECT_NE(out.find("No display"), std::string::npos) << out;
    EXPECT_NE(out.find("-console"), std::string::npos) << out;
    EXPECT_EQ(out.find("status 0"), std::string::npos) << out;
}

}  // namespace

// Without a session bus (a plain X session, ssh -X) the file chooser's own
// settings cannot be stored; that is no reason for lines on the terminal.
TEST_F(Desktop, FileChooserWithoutASessionBusWritesNothingToTheTerminal)
{
    REQUIRE_DESKTOP();
    std::string runtime = dir + "/runtime";
    mkdir(runtime.c_str(), 0700);
    const char *old_bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved_bus = old_bus != nullptr ? old_bus : "";
    const char *old_runtime = getenv("XDG_RUNTIME_DIR");
    std::string saved_runtime = old_runtime != nullptr ? old_runtime : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    start({"+confirmexit"});
    if (old_bus != nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
    if (old_runtime != nullptr)
        setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("alt+s");
    const std::string search =
        "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Save snapshot image$'";
    std::string chooser;
    ASSERT_TRUE(wait_until([&] { return !(chooser = run_command(search)).empty(); })) << "no chooser";
    chooser = chooser.substr(0, chooser.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run_command("xdotool windowfocus --sync " + chooser + " 2>/dev/null; xdotool key Escape");
    EXPECT_TRUE(wait_until([&] { return run_command(search).empty(); })) << "the chooser stays";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string err = read_text_file(dir + "/stderr");
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
}

TEST_F(Desktop, TheTapeMenuPressesPlay)
{
    REQUIRE_DESKTOP();
    std::string tap = dir + "/menu.tap";
    tape_write_file(tap, tap_build(1, tap_kernal_pulses("MENU TAPE", 0x0801, tape_basic_print_program("X"))));
    start({"+confirmexit", "-warp", "-1", tap});
    ASSERT_TRUE(wait_for_screen("READY.")) << status();
    keys("l o a d Return");
    ASSERT_TRUE(wait_for_screen("PRESS PLAY ON TAPE")) << status();
    // File, "Datassette contro&l", "&Start"; again if the menu was slow to
    // take the keys.
    for (int attempt = 0; attempt < 3 && status().find("\nOK") == std::string::npos; attempt++) {
        keys("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(300 * (attempt + 1)));
        run_command("xdotool key --delay 200 l s");
        if (!wait_until([&] { return status().find("\nOK") != std::string::npos; }, 3000))
            run_command("xdotool key Escape Escape");
    }
    EXPECT_TRUE(wait_for_screen("FOUND MENU TAPE")) << status();
    keys("alt+x");
    EXPECT_EQ(wait_exit(), 0);
}
