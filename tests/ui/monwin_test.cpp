// The desktop monitor window: the layout text's codec, and end to end in a
// child process running the desktop program: Alt+M opens the frame with its
// console pane, a typed "r" shows the registers, "Step into" steps in the
// same window, Esc stops a long listing, the close box lets the machine run
// and stores the layout, and the next entry opens the frame again.
//
// Also end to end: a drag and Ctrl+C in the pane put the text on the X
// clipboard, an emulation-window command typed during a long listing acts
// only after it, and tool windows come back with the layout.
//
// The end-to-end cases need a display and xdotool; they skip without them
// unless ORBA_REQUIRE_DISPLAY is set.
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>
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
#include "window_setup.h"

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
    fprintf(f, "tools %zu\n", monwin_get_tools().size());
    // Where the pane's text starts in the frame, and its character cell.
    GtkWidget *area = nullptr;
    if (monwin_get_pane() != nullptr) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(monwin_get_pane()));
        for (GList *l = children; l != nullptr; l = l->next) {
            if (GTK_IS_DRAWING_AREA(l->data))
                area = GTK_WIDGET(l->data);
        }
        g_list_free(children);
    }
    int ax = 0, ay = 0;
    if (area != nullptr && m != nullptr &&
        gtk_widget_translate_coordinates(area, gtk_widget_get_toplevel(area), 0, 0, &ax, &ay))
        fprintf(f, "area %d %d %d %d\n", ax, ay, m->char_width, m->char_height);
    if (m != nullptr) {
        char *selected = console_model_selection_text(m);
        fprintf(f, "selected %s\n", selected != nullptr ? selected : "");
        free(selected);
        fprintf(f, "rows\n");
    }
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
    // The value after "name " in the status.
    std::string status_value(const std::string &name)
    {
        std::string s = status();
        size_t at = s.find("\n" + name + " ");
        if (at == std::string::npos)
            return "";
        at += name.size() + 2;
        return s.substr(at, s.find('\n', at) - at);
    }
    std::vector<uint8_t> saved_layout()
    {
        std::vector<uint8_t> data;
        EXPECT_EQ(monwin_layout_decode(status_value("dims").c_str(), &data), 0) << status();
        return data;
    }
    // Alt+M in the emulation window; the monitor frame once it shows the
    // monitor's banner.
    std::string enter_monitor()
    {
        keys(window, "alt+m");
        std::string mon;
        EXPECT_TRUE(desktop_wait_until([&] { return !(mon = monitor_window()).empty(); }))
            << read_text_file(dir + "/stderr");
        EXPECT_TRUE(desktop_wait_until([&] { return status().find("** Monitor") != std::string::npos; })) << status();
        return mon;
    }
    std::string named_window(const std::string &name)
    {
        return first_line(run_command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" +
                                      name + "$' 2>/dev/null"));
    }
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

TEST_F(MonitorWindow, DragAndCtrlCCopyThePaneTextToTheClipboard)
{
    start();
    // After the fork: the child has a display connection of its own.
    int argc = 0;
    ASSERT_TRUE(gtk_init_check(&argc, nullptr));
    ASSERT_TRUE(desktop_wait_until([&] { return frames() > 20; })) << read_text_file(dir + "/stderr");
    std::string mon = enter_monitor();
    ASSERT_FALSE(mon.empty());
    ASSERT_TRUE(desktop_wait_until([&] { return !status_value("area").empty(); })) << status();
    int ax = 0, ay = 0, cw = 0, ch = 0;
    ASSERT_EQ(sscanf(status_value("area").c_str(), "%d %d %d %d", &ax, &ay, &cw, &ch), 4);
    // The row of the banner in the pane.
    std::string s = status();
    std::string rows = s.substr(s.find("\nrows\n") + 6);
    int row = 0;
    for (size_t at = 0; at < rows.find("** Monitor"); at = rows.find('\n', at) + 1)
        row++;
    ASSERT_GE(row, 1) << rows;
    int y = ay + row * ch + ch / 2;
    // The button is let go first: a test before may have left it held on
    // the display, and a press of a held button is never sent.
    std::string drag = "xdotool mouseup 1 mousemove --window " + mon + " " + std::to_string(ax + 1) + " " +
                       std::to_string(y) + " mousedown 1 mousemove --window " + mon + " " +
                       std::to_string(ax + 10 * cw - 2) + " " + std::to_string(y) + " mouseup 1";
    bool selected = false;
    for (int attempt = 0; attempt < 3 && !selected; attempt++) {
        run_command(drag);
        selected = desktop_wait_until([&] { return status_value("selected") == "** Monitor"; }, 5000);
    }
    ASSERT_TRUE(selected) << "row " << row << " y " << y << "\n"
                          << run_command("xdotool getmouselocation --shell") << status();
    keys(mon, "ctrl+c");
    std::string copied;
    EXPECT_TRUE(desktop_wait_until(
        [&] {
            gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            copied = text != nullptr ? text : "";
            g_free(text);
            return copied.find("** Monitor") != std::string::npos;
        },
        5000))
        << "clipboard: \"" << copied << "\"";
}

TEST_F(MonitorWindow, EmulationCommandDuringAListingActsAfterIt)
{
    start();
    ASSERT_TRUE(desktop_wait_until([&] { return frames() > 20; })) << read_text_file(dir + "/stderr");
    std::string mon = enter_monitor();
    ASSERT_FALSE(mon.empty());
    keys(mon, "m space 0 space f f f f");
    // Hard reset (Ctrl+Alt+R) asks first; its question may open only once
    // the listing has ended: opened in the middle, it would hold the
    // listing up until answered.
    run_command("xdotool key Return windowfocus --sync " + window + " key ctrl+alt+r");
    gint64 pressed = g_get_monotonic_time();
    // A status written after the key still shows the listing going on.
    ASSERT_TRUE(desktop_wait_until([&] { return atoll(status_value("clk").c_str()) > pressed; })) << status();
    ASSERT_EQ(status().find(">C:fff8"), std::string::npos) << "the listing ended before the key came";
    std::string box;
    ASSERT_TRUE(desktop_wait_until([&] { return !(box = named_window("Hard reset")).empty(); }, 60000)) << status();
    EXPECT_TRUE(desktop_wait_until([&] { return status().find(">C:fff0") != std::string::npos; })) << status();
    EXPECT_NE(status().find("(C:$"), std::string::npos) << "the prompt is back";
    send_delete_window(std::stoul(box));
}

TEST_F(MonitorWindow, BreakpointHitShowsAboveTheBannerAndLeavingPrintsNoPrompt)
{
    start();
    ASSERT_TRUE(desktop_wait_until([&] { return frames() > 20; })) << read_text_file(dir + "/stderr");
    std::string mon = enter_monitor();
    ASSERT_FALSE(mon.empty());
    // The interrupt handler runs every frame.
    keys(mon, "b r e a k space e a 3 1 Return x Return");
    // The pane as it stands once the monitor waits at the breakpoint.
    std::string rows;
    ASSERT_TRUE(desktop_wait_until([&] {
        std::string st = status();
        size_t at = st.find("\nrows\n");
        rows = at == std::string::npos ? "" : st.substr(at);
        return rows.find("(C:$ea31) ") != std::string::npos;
    })) << status();
    size_t hit = rows.find("#1 (Break) .C:ea31   20 EA FF   JSR $FFEA");
    ASSERT_NE(hit, std::string::npos) << rows;
    EXPECT_NE(rows.find("** Monitor", hit), std::string::npos) << rows;
    // "x" is followed by the hit, not by a prompt of its own.
    size_t x = rows.rfind(") x", hit);
    ASSERT_NE(x, std::string::npos) << rows;
    EXPECT_EQ(rows.find("(C:$", x + 3), rows.find("(C:$ea31)", x + 3)) << rows;
}

TEST_F(MonitorWindow, CloseBoxSavesToolWindowsAndAltMRestoresThem)
{
    start();
    ASSERT_TRUE(desktop_wait_until([&] { return frames() > 20; })) << read_text_file(dir + "/stderr");
    std::string mon = enter_monitor();
    ASSERT_FALSE(mon.empty());
    keys(mon, "alt+v r");
    ASSERT_TRUE(desktop_wait_until([&] { return !named_window("Register").empty(); })) << status();
    keys(mon, "alt+v d");
    ASSERT_TRUE(desktop_wait_until([&] { return !named_window("Disassembly").empty(); })) << status();
    EXPECT_EQ(status_value("tools"), "2");

    ASSERT_TRUE(send_delete_window(std::stoul(mon)));
    ASSERT_TRUE(desktop_wait_until([&] { return status().find("frame 0") != std::string::npos; })) << status();
    long stopped = frames();
    EXPECT_TRUE(desktop_wait_until([&] { return frames() > stopped + 10; })) << "the machine runs";
    EXPECT_TRUE(named_window("Register").empty());
    std::vector<uint8_t> data = saved_layout();
    ASSERT_EQ(data.size(), 44u + 3 * 45u);
    // Oldest first: the register window, the disassembly window, the pane.
    EXPECT_EQ(data[44], 3);
    EXPECT_EQ(data[89], 2);
    EXPECT_EQ(data[134], 1);
    // Saved once: the monitor's own close found no frame.
    std::string dims = status_value("dims");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(status_value("dims"), dims);

    mon = enter_monitor();
    ASSERT_FALSE(mon.empty());
    EXPECT_TRUE(desktop_wait_until([&] { return !named_window("Register").empty(); }));
    EXPECT_TRUE(desktop_wait_until([&] { return !named_window("Disassembly").empty(); }));
    EXPECT_EQ(status_value("tools"), "2");
    stopped = frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(frames(), stopped) << "the monitor waits for input";
}

}  // namespace

/* ------------------------------------------------------------------------ */
/* In this process: the frame's toolbar, menu and pane toggle */

class MonitorFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ready = window_setup_start(); }
    void SetUp() override { DISPLAY_REQUIRE(ready, "the window tests"); }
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

// The pane's visible text, rows ended with "\n".
std::string pane_text()
{
    const ConsoleModel *m = console_get_model(nullptr);
    std::string text;
    for (int r = 0; m != nullptr && r < m->rows; r++) {
        for (int c = 0; c < m->columns; c++)
            text += console_model_cell(m, c, r);
        text += '\n';
    }
    return text;
}

TEST_F(MonitorFrame, TextWrittenBeforeTheOpeningShowsInThePane)
{
    // A breakpoint's hit is reported before the monitor enters, while the
    // frame is closed; it belongs above the banner.
    ASSERT_EQ(resources_set_value("MonitorDimensions", ""), 0);
    ASSERT_EQ(monwin_get_frame(), nullptr);
    // Far more than the pane shows: the latest lines are kept.
    for (int i = 0; i < 5000; i++)
        EXPECT_EQ(monitor_window_out("#1 (Trace) .C:ea7e   D0 03      BNE $EA83\n"), 0);
    EXPECT_EQ(monitor_window_out("#2 (Break) .C:ea31   20 EA FF   JSR $FFEA\n"), 0);
    monitor_window_open();
    ASSERT_NE(monwin_get_pane(), nullptr);
    monitor_window_out("\n** Monitor\n");
    std::string text = pane_text();
    size_t hit = text.find("#2 (Break) .C:ea31   20 EA FF   JSR $FFEA");
    ASSERT_NE(hit, std::string::npos) << text;
    EXPECT_NE(text.find("** Monitor", hit), std::string::npos) << text;
    EXPECT_NE(text.find("#1 (Trace)"), std::string::npos) << text;
    monitor_window_close();
    // Shown once: the next opening starts without it.
    monitor_window_open();
    monitor_window_out("\n** Monitor\n");
    monitor_window_out(std::string(30, '\n').c_str());
    EXPECT_EQ(pane_text().find("#2 (Break)"), std::string::npos);
    monitor_window_close();
}

TEST_F(MonitorFrame, OutputHoldsOtherInputUntilTheMonitorIsLeft)
{
    ASSERT_EQ(resources_set_value("MonitorDimensions", ""), 0);
    monitor_window_open();
    ASSERT_NE(monwin_get_pane(), nullptr);
    // While a command prints, other windows' input waits for the next line.
    EXPECT_EQ(monitor_window_out("line\n"), 0);
    EXPECT_NE(gtk_grab_get_current(), nullptr);
    monitor_window_suspend();
    EXPECT_EQ(gtk_grab_get_current(), nullptr);
    // Kept, the machine runs: what a trace point prints holds nothing up.
    EXPECT_EQ(monitor_window_out("trace\n"), 0);
    EXPECT_EQ(gtk_grab_get_current(), nullptr);
    monitor_window_close();
}
