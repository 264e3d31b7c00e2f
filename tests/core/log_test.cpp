// Log: byte-exact lines, prefixes, handles, the output choice of log_init.
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/resources.h"

namespace {

std::string read_all(FILE *f)
{
    fflush(f);
    rewind(f);
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF)
        s += (char)c;
    return s;
}

// Must run before any log_open in this process (declared first; ctest runs
// each test in a process of its own).
TEST(Log, InitChoosesOutput)
{
    char dir[] = "/tmp/orba_log_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_CONFIG_HOME", dir, 1);

    resources_init("C64");
    ASSERT_EQ(log_resources_init(), 0);

    // Empty LogFileName: orba.log in the per-user folder, created.
    ASSERT_EQ(log_init(), 0);
    log_message(LOG_HANDLE_DEFAULT, "to file");
    std::string path = std::string(dir) + "/orba/orba.log";
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "to file\n");
    fclose(f);

    // "-": standard output.
    ASSERT_EQ(resources_set_value_string("LogFileName", "-"), 0);
    ASSERT_EQ(log_init(), 0);
    testing::internal::CaptureStdout();
    LogHandle h = log_open("Sound");
    log_warning(h, "x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sound: Warning - x\n");

    // Once a log is open the output can no longer change.
    EXPECT_EQ(log_init(), -1);

    unlink(path.c_str());
    rmdir((std::string(dir) + "/orba").c_str());
    rmdir(dir);
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Log, LinesAreByteExact)
{
    FILE *f = tmpfile();
    ASSERT_EQ(log_set_file(f), 0);
    LogHandle sound = log_open("Sound");
    LogHandle unnamed = log_open("");
    log_warning(sound, "x");
    log_error(sound, "bad %d", 3);
    log_message(sound, "plain");
    log_error(LOG_HANDLE_DEFAULT, "default has no level");
    log_message(unnamed, "no prefix");
    log_message(sound, "two\nlines");
    log_debug("debug %s", "line");
    EXPECT_EQ(log_message(LOG_HANDLE_NONE, "dropped"), -1);
    EXPECT_EQ(read_all(f),
              "Sound: Warning - x\n"
              "Sound: Error - bad 3\n"
              "Sound: plain\n"
              "default has no level\n"
              "no prefix\n"
              "Sound: two\nlines\n"
              "debug line\n");
    fclose(f);
}

// Runs before any log_open in its process, as log_init requires.
TEST(Log, LinesBeforeTheOutputOpensReachItAndErrorsTheTerminal)
{
    // A setting read from orba.ini before the log is open warns: the line is
    // kept and written once the output opens; errors reach stderr as well.
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::string path = "/dev/fd/" + std::to_string(fileno(f));
    resources_init("C64");
    ASSERT_EQ(log_resources_init(), 0);
    ASSERT_EQ(resources_set_value_string("LogFileName", path.c_str()), 0);
    log_set_terminal_level(LOG_LEVEL_ERROR);
    log_warning(LOG_HANDLE_DEFAULT, "Invalid oversampling factor %d.  Forcing 3.", 9);
    log_error(LOG_HANDLE_DEFAULT, "bad line");
    testing::internal::CaptureStderr();
    ASSERT_EQ(log_init(), 0);
    log_message(LOG_HANDLE_DEFAULT, "after");
    log_error(LOG_HANDLE_DEFAULT, "error after");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad line\nerror after\n");
    FILE *g = fopen(path.c_str(), "r");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(read_all(g), "Invalid oversampling factor 9.  Forcing 3.\nbad line\nafter\nerror after\n");
    fclose(g);
    fclose(f);
}

TEST(Log, ALogFileThatCannotBeOpenedIsNamedOnTheTerminal)
{
    // The start-up only says it cannot start the log; which file and why is
    // said here, and the lines logged so far still reach the terminal.
    resources_init("C64");
    ASSERT_EQ(log_resources_init(), 0);
    ASSERT_EQ(resources_set_value_string("LogFileName", "/nonexistent/orba.log"), 0);
    log_set_terminal_level(LOG_LEVEL_ERROR);
    log_error(LOG_HANDLE_DEFAULT, "before");
    testing::internal::CaptureStderr();
    EXPECT_EQ(log_init(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "before\nCannot open the log file `/nonexistent/orba.log': No such file or directory.\n");
}

TEST(Log, KeptErrorsShownEarlyReachTheTerminalOnce)
{
    // A box at start-up waits for the user before the output opens: the
    // errors kept so far are shown on the terminal first, and not again
    // when the output opens; the output still gets every line.
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::string path = "/dev/fd/" + std::to_string(fileno(f));
    resources_init("C64");
    ASSERT_EQ(log_resources_init(), 0);
    ASSERT_EQ(resources_set_value_string("LogFileName", path.c_str()), 0);
    log_set_terminal_level(LOG_LEVEL_ERROR);
    log_message(LOG_HANDLE_DEFAULT, "note");
    log_error(LOG_HANDLE_DEFAULT, "reason");
    testing::internal::CaptureStderr();
    log_show_kept_lines();
    log_error(LOG_HANDLE_DEFAULT, "later");
    log_show_kept_lines();
    ASSERT_EQ(log_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "reason\nlater\n");
    FILE *g = fopen(path.c_str(), "r");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(read_all(g), "note\nreason\nlater\n");
    fclose(g);
    fclose(f);
}

TEST(Log, StandardErrorIsWrittenThroughItsOwnStream)
{
    // "-logfile /dev/stderr" (the harness) shares the stream with everything
    // else written there, instead of a second file position over it.
    resources_init("C64");
    ASSERT_EQ(log_resources_init(), 0);
    ASSERT_EQ(resources_set_value_string("LogFileName", "/dev/stderr"), 0);
    ASSERT_EQ(log_init(), 0);
    EXPECT_EQ(log_file_descriptor(), STDERR_FILENO);
    testing::internal::CaptureStderr();
    log_error(LOG_HANDLE_DEFAULT, "once");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "once\n");  // not copied a second time
}

TEST(Log, HandlesReuseFreedSlots)
{
    LogHandle a = log_open("A");
    LogHandle b = log_open("B");
    EXPECT_NE(a, b);
    EXPECT_EQ(log_close(a), 0);
    EXPECT_EQ(log_close(a), -1);
    EXPECT_EQ(log_open("C"), a);
    EXPECT_EQ(log_message(9999, "no such log"), -1);
    EXPECT_EQ(log_set_file(nullptr), -1);
}

}  // namespace
