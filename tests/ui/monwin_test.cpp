// The desktop monitor window: the layout text's codec, and end to end in a
// child process running the desktop program: Alt+M opens the frame with its
// console pane, a typed "r" shows the registers, "Step into" steps in the
// same window, Esc stops a long listing, the close box lets the machine run
// and stores the layout, and the next entry opens the frame again.
//
// The end-to-end case needs a display and xdotool; it skips without them
// unless ORBA_REQUIRE_DISPLAY is set.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "core/resources.h"
#include "display_lock.h"
#include "machine/machine.h"
#include "temp_dir.h"
#include "testdata.h"
#include "desktop_support.h"
#include "ui/console_model.h"
#include "ui/console_window.h"
#include "ui/monwin.h"
#include "ui/ui.h"

namespace {

std::vector<uint8_t> bytes(const char *s)
{
    return std::vector<uint8_t>(s, s + strlen(s));
}

TEST(MonwinLayout, ThreeBytesEncodeAndDecode)
{
    EXPECT_EQ(monwin_layout_encode(bytes("xyz")), "B?wOwxyT");
    std::vector<uint8_t> data;
    ASSERT_EQ(monwin_layout_decode("B?wOwxyT", &data), 0);
    EXPECT_EQ(data, bytes("xyz"));
}

TEST(MonwinLayout, BadTextsGiveNoLayout)
{
    std::vector<uint8_t> data;
    for (const char *text : {"", "B?w", "B?wOwxy", "B>wOwxyT", "B?wOwx\x7fT", "B?wOwxzT", "B?wO"}) {
        EXPECT_EQ(monwin_layout_decode(text, &data), -1) << text;
        EXPECT_TRUE(data.empty()) << text;
    }
}

TEST(MonwinLayout, RandomLayoutsRoundTrip)
{
    std::mt19937 rng(34);
    for (size_t n : {0, 1, 2, 44, 89, 500, 988, 989}) {
        std::vector<uint8_t> data(n);
        for (uint8_t &b : data)
            b = (uint8_t)rng();
        std::string text = monwin_layout_encode(data);
        EXPECT_EQ(text.size(), 4 + 4 * ((n + 2) / 3));
        for (char c : text)
            ASSERT_TRUE(c >= '?' && c <= '~');
        std::vector<uint8_t> back;
        ASSERT_EQ(monwin_layout_decode(text.c_str(), &back), 0) << n;
        EXPECT_EQ(back, data);
    }
}

/* ------------------------------------------------------------------------ */
/* End to end */

std::string monwin_status_file;

// In the child, from the event pump (also while the monitor waits for a
// line): whether the frame is open, the layout setting, the pane's text.
gboolean monwin_dump(gpointer)
{
    std::string tmp = monwin_status_file + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr)
        return G_SOURCE_CONTINUE;
    const char *dims = nullptr;
    resources_get_value("MonitorDimensions", &dims);
    fprintf(f, "frame %d\ndims %s\nclk %ld\n", monwin_get_frame() != nullptr, dims ? dims : "",
            (long)g_get_monotonic_time());
    const ConsoleModel *m = monwin_get_pane() ? console_get_model(nullptr) : nullptr;
    for (int r = 0; m != nullptr && r < m->rows; r++) {
        for (int c = 0; c < m->columns; c++)
            fputc(console_model_cell(m, c, r), f);
        fputc('\n', f);
    }
    fclose(f);
    rename(tmp.c_str(), monwin_status_file.c_str());
    return G_SOURCE_CONTINUE;
}

long monwin_frames;
void monwin_observer()
{
    monwin_frames++;
    if (monwin_frames % 5 == 0) {
        FILE *f = fopen((monwin_status_file + ".frames").c_str(), "w");
        if (f != nullptr) {
            fprintf(f, "%ld\n", monwin_frames);
            fclose(f);
        }
    }
}

class MonitorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *d = getenv("DISPLAY");
        bool required = getenv("ORBA_REQUIRE_DISPLAY") != nullptr;
        if (d == nullptr || *d == '\0') {
            if (required)
                FAIL() << "no DISPLAY, but ORBA_REQUIRE_DISPLAY is set";
            GTEST_SKIP() << "no display (DISPLAY unset): the desktop tests run under Xvfb (.ci/run)";
        }
        if (system("command -v xdotool >/dev/null 2>&1") != 0) {
            if (required)
                FAIL() << "xdotool is missing (scripts/install-deps installs it)";
            GTEST_SKIP() << "xdotool not installed (scripts/install-deps installs it)";
        }
        ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
        lock_fd = display_lock_acquire();
        dir = temp.path();
    }
    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (lock_fd >= 0)
            close(lock_fd);
    }
    void start()
    {
        std::vector<std::string> args = {"orba", "-directory",
                                          testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"), "+sound"};
        fflush(stdout);
        fflush(stderr);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
            freopen((dir + "/stderr").c_str(), "w", stderr);
            monwin_status_file = dir + "/status";
            machine_set_frame_observer(monwin_observer);
            g_timeout_add(100, monwin_dump, nullptr);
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
    static std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }
    std::string status() { return read_text_file(dir + "/status"); }
    long frames() { return atol(read_text_file(dir + "/status.frames").c_str()); }
    void keys(const std::string &target, const std::string &k)
    {
        run_command("xdotool windowfocus --sync " + target + " 2>/dev/null");
        run_command("xdotool key --delay 60 " + k);
    }
    std::string monitor_window()
    {
        return first_line(run_command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^ORBA monitor$' 2>/dev/null"));
    }

    TempDir temp;
    std::string dir;
    int lock_fd = -1;
    pid_t pid = -1;
    std::string window;
};

TEST_F(MonitorWindow, AltMOpensThePaneRShowsRegistersCloseBoxRunsOn)
{
    start();
    ASSERT_TRUE(desktop_wait_until([&] { return frames() > 20; })) << read_text_file(dir + "/stderr");
    keys(window, "alt+m");
    std::string mon;
    ASSERT_TRUE(desktop_wait_until([&] { return !(mon = monitor_window()).empty(); })) << read_text_file(dir + "/stderr");
    std::string geometry = run_command("xdotool getwindowgeometry " + mon);
    EXPECT_NE(geometry.find("472x354"), std::string::npos) << geometry;
    ASSERT_TRUE(desktop_wait_until([&] { return status().find("** Monitor") != std::string::npos; })) << status();
    EXPECT_NE(status().find("frame 1"), std::string::npos);

    keys(mon, "r Return");
    ASSERT_TRUE(desktop_wait_until([&] { return status().find("ADDR AC XR YR SP") != std::string::npos; })) << status();
    // The machine stands still in the monitor.
    long stopped = frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(frames(), stopped);

    // "Step into" from the menu: one instruction, its line shown in the
    // same window.
    auto count = [&](const std::string &text) {
        std::string st = status();
        size_t n = 0;
        for (size_t p = st.find(text); p != std::string::npos; p = st.find(text, p + 1))
            n++;
        return n;
    };
    size_t lines = count(".C:");
    keys(mon, "alt+d i");
    EXPECT_TRUE(desktop_wait_until([&] { return count(".C:") > lines; })) << status();
    EXPECT_EQ(monitor_window(), mon);

    // Esc stops a long listing at its next line; the prompt comes back.
    keys(mon, "m space 0 space f f f f Return Escape");
    EXPECT_TRUE(desktop_wait_until([&] { return status().find(">C:") != std::string::npos; })) << status();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(desktop_wait_until([&] {
        std::string st = status();
        return st.find(">C:fff0") == std::string::npos && st.find("(C:$") != std::string::npos;
    })) << status();

    ASSERT_TRUE(send_delete_window(std::stoul(mon)));
    ASSERT_TRUE(desktop_wait_until([&] { return status().find("frame 0") != std::string::npos; })) << status();
    EXPECT_TRUE(desktop_wait_until([&] { return frames() > stopped + 10; }));
    std::string s = status();
    size_t at = s.find("dims ");
    ASSERT_NE(at, std::string::npos);
    std::string dims = s.substr(at + 5, s.find('\n', at) - at - 5);
    std::vector<uint8_t> data;
    ASSERT_EQ(monwin_layout_decode(dims.c_str(), &data), 0) << dims;
    // The frame's placement and the pane's record.
    ASSERT_EQ(data.size(), 44u + 45u);
    EXPECT_EQ(data[0], 44);
    EXPECT_EQ(data[44], 1);

    // The next entry opens a new frame from that layout and waits for a line.
    keys(window, "alt+m");
    ASSERT_TRUE(desktop_wait_until([&] { return !(mon = monitor_window()).empty(); }));
    ASSERT_TRUE(desktop_wait_until([&] { return status().find("frame 1") != std::string::npos; })) << status();
    EXPECT_NE(run_command("xdotool getwindowgeometry " + mon).find("472x354"), std::string::npos);
    EXPECT_NE(status().find("** Monitor"), std::string::npos);
    stopped = frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(frames(), stopped);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/* In this process: the frame's toolbar, menu and pane toggle */

class MonitorFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char *d = getenv("DISPLAY");
        if (d == nullptr || *d == '\0')
            return;
        display_lock_acquire();
        resources_init("C64");
        if (ui_resources_init() < 0)
            return;
        static int argc = 1;
        static char name[] = "monwin_test";
        static char *argv[] = {name, nullptr};
        ready = ui_init(&argc, argv) == 0;
    }
    void SetUp() override
    {
        if (!ready) {
            if (getenv("ORBA_REQUIRE_DISPLAY") != nullptr)
                FAIL() << "no display, but ORBA_REQUIRE_DISPLAY is set";
            GTEST_SKIP() << "no display (DISPLAY unset): the window tests run under Xvfb (.ci/run)";
        }
    }
    static bool ready;
};
bool MonitorFrame::ready = false;

TEST_F(MonitorFrame, ToolbarMenuAndPaneToggle)
{
    ASSERT_EQ(resources_set_value("MonitorDimensions", ""), 0);
    Console *console = monitor_window_open();
    ASSERT_NE(console, nullptr);
    ASSERT_NE(monwin_get_frame(), nullptr);
    EXPECT_NE(monwin_get_pane(), nullptr);
    // 20 buttons and 6 separators.
    EXPECT_EQ(monwin_toolbar_entries(), 26);
    // Greyed: the files, the window arrangement, the memory spaces without
    // a tool window.
    for (int command : {42000, 42020, 42023, 42016})
        EXPECT_EQ(monwin_command(command), -1) << command;
    // Output reaches the pane; without a pane it is dropped.
    EXPECT_EQ(monitor_window_out("hello\n"), 0);
    EXPECT_EQ(console_model_cell(console_get_model(nullptr), 0, 0), 'h');
    ASSERT_EQ(monwin_command(42015), 0);
    EXPECT_EQ(monwin_get_pane(), nullptr);
    EXPECT_EQ(console->console_yres, 5);
    EXPECT_EQ(monitor_window_out("dropped\n"), 0);
    // Reopened, the pane keeps its text.
    ASSERT_EQ(monwin_command(42015), 0);
    ASSERT_NE(monwin_get_pane(), nullptr);
    EXPECT_EQ(console_model_cell(console_get_model(nullptr), 0, 0), 'h');
    // Over 1999 characters: written whole, never cut.
    const ConsoleModel *m = console_get_model(nullptr);
    ASSERT_EQ(m->cursor_x, 0);
    std::string text(2500, 'x');
    EXPECT_EQ(console_out(console, "%s", text.c_str()), 0);
    EXPECT_EQ(m->cursor_x, 2500 % m->columns);
    EXPECT_EQ(console_model_cell(m, m->cursor_x - 1, m->cursor_y), 'x');
    // Kept: the commands that hand a text to the monitor are insensitive.
    monitor_window_suspend();
    EXPECT_EQ(monwin_command(42006), -1);
    monitor_window_close();
    EXPECT_EQ(monwin_get_frame(), nullptr);
    std::vector<uint8_t> data;
    const char *dims = nullptr;
    ASSERT_EQ(resources_get_value("MonitorDimensions", &dims), 0);
    ASSERT_EQ(monwin_layout_decode(dims, &data), 0);
    EXPECT_EQ(data.size(), 44u + 45u);
    // A second close finds no frame and saves nothing.
    resources_set_value("MonitorDimensions", "");
    monitor_window_close();
    ASSERT_EQ(resources_get_value("MonitorDimensions", &dims), 0);
    EXPECT_STREQ(dims, "");
}
