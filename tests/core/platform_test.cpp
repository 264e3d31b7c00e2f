// Host platform layer: folders, names, spawning, listings, signals.
#include "core/platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/log.h"

#include "temp_dir.h"

namespace {

// Exercises the platform layer on the real host: it sets environment variables, creates files,
// starts programs and raises signals, then compares what the calls return or leave on disk. The
// environment, the log target and the platform_sys call table belong to the whole process, so a
// replaced call or log target is put back before its test ends. The signal tests run in a child
// process, because the code under test ends it. Where a folder comes from temp_dir, the caller
// empties it first, as rmdir refuses a folder with entries.
std::string temp_dir()
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/orba_plat_XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    return tmpl;
}

TEST(Platform, ProgramNameAndBootPath)
{
    char arg0[] = "/opt/somewhere/orba.bin";
    char *argv[] = {arg0, nullptr};
    int argc = 1;
    EXPECT_EQ(platform_startup(&argc, argv), 0);
    // Both the folder and the extension are dropped: "/opt/somewhere/orba.bin" gives "orba".
    EXPECT_STREQ(platform_program_name(), "orba");
    // The boot path is the folder of the running executable (this test).
    char exe[4096];
    // readlink adds no terminator, so one byte is kept free for it. The check that follows stops
    // the test on -1, which would otherwise index in front of the array.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    *strrchr(exe, '/') = '\0';
    EXPECT_STREQ(platform_boot_path(), exe);
}

TEST(Platform, PerUserAndSystemFolders)
{
    setenv("XDG_CONFIG_HOME", "/cfg/home", 1);
    EXPECT_STREQ(platform_config_dir(), "/cfg/home/orba");
    EXPECT_STREQ(platform_default_resource_file_name(), "/cfg/home/orba/orba.ini");
    // A relative XDG_CONFIG_HOME is passed over and the folder falls back to .config below HOME,
    // the same result as with the variable unset.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_STREQ(platform_config_dir(), "/home/u/.config/orba");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_STREQ(platform_default_save_resource_file_name(), "/home/u/.config/orba/orba.ini");

    setenv("XDG_DATA_HOME", "/data/home", 1);
    // The list ends with a null pointer and is in search order: the user's folder, the data folder
    // beside the program, then the two system folders.
    const char *const *dirs = platform_system_data_dirs();
    std::vector<std::string> d;
    for (; *dirs; dirs++)
        d.push_back(*dirs);
    // Stops the test on a wrong count, since the lines below index all four entries.
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], "/data/home/orba");
    EXPECT_EQ(d[1], std::string(platform_boot_path()) + "/data");
    EXPECT_EQ(d[2], "/usr/local/share/orba");
    EXPECT_EQ(d[3], "/usr/share/orba");

    // Each of the four data folders contributes three subfolders, the machine's own first, then
    // DRIVES and PRINTER: 4 x 3 = 12 entries joined by semicolons.
    std::string list = platform_default_sysfile_pathlist("C64");
    std::string boot = platform_boot_path();
    EXPECT_EQ(list, "/data/home/orba/C64;/data/home/orba/DRIVES;/data/home/orba/PRINTER;" + boot +
                        "/data/C64;" + boot + "/data/DRIVES;" + boot +
                        "/data/PRINTER;/usr/local/share/orba/C64;/usr/local/share/orba/DRIVES;"
                        "/usr/local/share/orba/PRINTER;/usr/share/orba/C64;/usr/share/orba/DRIVES;"
                        "/usr/share/orba/PRINTER");
}

TEST(Platform, ConfigFolderAndLogFileAreCreated)
{
    std::string dir = temp_dir();
    // None of a, b and orba exists yet, so opening the log has to create three levels of folders.
    setenv("XDG_CONFIG_HOME", (dir + "/a/b").c_str(), 1);
    FILE *f = platform_open_default_log_file();
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(read_text_file(dir + "/a/b/orba/orba.log"), "x");
    unsetenv("XDG_CONFIG_HOME");
    // Removed from the inside out, because rmdir works on empty folders only.
    unlink((dir + "/a/b/orba/orba.log").c_str());
    rmdir((dir + "/a/b/orba").c_str());
    rmdir((dir + "/a/b").c_str());
    rmdir((dir + "/a").c_str());
    rmdir(dir.c_str());
}

TEST(Platform, NamesAndPaths)
{
    // Null counts as not relative, while the empty string does count as relative.
    EXPECT_EQ(platform_path_is_relative(nullptr), 0);
    EXPECT_EQ(platform_path_is_relative("/abs"), 0);
    EXPECT_EQ(platform_path_is_relative("rel/x"), 1);
    EXPECT_EQ(platform_path_is_relative(""), 1);

    // The last character is replaced rather than one added, so the name keeps its length. The
    // caller frees the result.
    char *b = platform_make_backup_filename("orba.ini");
    EXPECT_STREQ(b, "orba.in~");
    free(b);
    char *q = platform_quote_name("a b");
    EXPECT_STREQ(q, "\"a b\"");
    free(q);
    char *e = nullptr;
    platform_expand_path(&e, "x/y");
    EXPECT_STREQ(e, "x/y");
    free(e);

    // The suffix is compared without regard to case and needs a name in front of it: "a.z" matches
    // but ".z" alone does not. A longer ending such as ".gzip" is no match.
    struct Case {
        const char *name;
        int gzip;
    } cases[] = {{"disk.d64.gz", 1}, {"disk.Z", 1}, {"disk.d6z", 1}, {"DISK.GZ", 1},
                 {"disk.zip", 0},    {"disk.gzip", 0}, {".z", 0},     {"a.z", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(platform_file_is_gzip(c.name), c.gzip) << c.name;
}

TEST(Platform, TemporaryFilesAreCreatedInTmpdir)
{
    std::string dir = temp_dir();
    setenv("TMPDIR", dir.c_str(), 1);
    char *a = platform_tmpnam();
    char *b = platform_tmpnam();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(a, b);
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(a).rfind(dir + "/", 0), 0u);
    struct stat st;
    EXPECT_EQ(stat(a, &st), 0);  // the file exists, so no one else can take the name
    // Owner access only, so other users cannot read what is put into the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(a);
    unlink(b);
    free(a);
    free(b);
    unsetenv("TMPDIR");
    rmdir(dir.c_str());
}

// A replaced file keeps what the user gave it: its mode, its group, and a
// symbolic link pointing at it.
TEST(Platform, ReplacedFileKeepsModeGroupAndLink)
{
    TempDir dir;
    std::string target = dir.file("image.d64.gz");
    std::string link = dir.file("link.d64.gz");
    write_text_file(target, "old");
    // 0640 differs from the 0600 of a fresh temporary file, so a mode that was not carried over
    // would show.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    char *temp = nullptr;
    FILE *out = platform_replace_open(link.c_str(), "w", &temp);
    ASSERT_NE(out, nullptr);
    fputs("new", out);
    // The last argument says whether the writing went well: 1 puts the new file in place, 0 drops
    // it. The test does not close the stream itself and expects the name pointer back as null,
    // ready for the next open.
    ASSERT_EQ(platform_replace_commit(out, &temp, link.c_str(), 1), 0);
    EXPECT_EQ(temp, nullptr);

    struct stat lst, st;
    // lstat looks at the link itself; the stat below follows it to the target.
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, before.st_gid);
    EXPECT_EQ(read_text_file(target), "new");

    // Given up: the old contents stay, and no temporary is left.
    out = platform_replace_open(target.c_str(), "w", &temp);
    ASSERT_NE(out, nullptr);
    fputs("half", out);
    // Giving up reports -1 even though no call failed, so a caller cannot take it for a saved
    // file.
    EXPECT_EQ(platform_replace_commit(out, &temp, target.c_str(), 0), -1);
    EXPECT_EQ(read_text_file(target), "new");
    int entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        entries++;
    }
    // The image and the link; a third entry would be a leftover temporary.
    EXPECT_EQ(entries, 2);
}

TEST(Platform, SpawnUsesAnArgumentVector)
{
    std::string dir = temp_dir();
    std::string out = dir + "/out.txt";
    std::string err = dir + "/err.txt";
    // Shell metacharacters reach the program untouched: no shell runs.
    char a0[] = "printf", a1[] = "%s|%s", a2[] = "a b;$(echo no)", a3[] = "'\"q";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    // The result is the exit status of the program, here 0, then 1 from false and 3 from sh.
    EXPECT_EQ(platform_spawn("printf", argv, out.c_str(), err.c_str()), 0);
    EXPECT_EQ(read_text_file(out), "a b;$(echo no)|'\"q");
    EXPECT_EQ(read_text_file(err), "");

    char f0[] = "false";
    char *fargv[] = {f0, nullptr};
    EXPECT_EQ(platform_spawn("false", fargv, nullptr, nullptr), 1);

    char s0[] = "sh", s1[] = "-c", s2[] = "echo oops >&2; exit 3";
    char *sargv[] = {s0, s1, s2, nullptr};
    EXPECT_EQ(platform_spawn("sh", sargv, nullptr, err.c_str()), 3);
    EXPECT_EQ(read_text_file(err), "oops\n");

    char n0[] = "orba-no-such-program";
    char *nargv[] = {n0, nullptr};
    // Only a nonzero result is asked for when the program does not exist.
    EXPECT_NE(platform_spawn("orba-no-such-program", nargv, nullptr, nullptr), 0);

    // A redirection into a missing folder: logged, the program is not run.
    std::string marker = dir + "/ran";
    char t0[] = "touch";
    std::string m = marker;
    // The vector needs writable char pointers, hence the copy m instead of marker.c_str().
    char *targv[] = {t0, m.data(), nullptr};
    FILE *log = tmpfile();
    log_set_file(log);
    EXPECT_EQ(platform_spawn("touch", targv, (dir + "/missing/out").c_str(), nullptr), -1);
    // touch would have created the marker, so its absence shows that the program never started.
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    rewind(log);
    char line[512] = "";
    fgets(line, sizeof(line), log);
    EXPECT_EQ(std::string(line), "open(\"" + dir + "/missing/out\") failed: No such file or directory.\n");
    // The log must leave this stream before it is closed, or later messages would go to a closed
    // file.
    log_set_file(stderr);
    fclose(log);

    unlink(out.c_str());
    unlink(err.c_str());
    rmdir(dir.c_str());
}

TEST(Platform, DirectoryListing)
{
    std::string dir = temp_dir();
    PlatformDir *d = platform_opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (PlatformDirEntry *e = platform_readdir(d)) {
        names.push_back(e->name);
        EXPECT_EQ(e->length, strlen(e->name));
    }
    platform_closedir(d);
    // The host lists entries in no fixed order. The two dot entries are reported as well, so
    // callers have to skip them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(platform_opendir((dir + "/none").c_str()), nullptr);
    rmdir(dir.c_str());
}

TEST(Platform, TimeMovesForward)
{
    uint64_t a = platform_time_ns();
    platform_sleep_ms(2);
    uint64_t b = platform_time_ns();
    // 2 ms are 2,000,000 ns. There is no upper bound, because a busy host may wake the thread
    // late.
    EXPECT_GE(b - a, 2000000u);
}

// The frame sleep: one absolute sleep on the monotonic clock, taken up again
// at the same deadline when a signal interrupts it.
static int platform_test_sleep_calls;
static struct timespec platform_test_sleep_deadline;
static int platform_test_sleep_flags;

// Stands in for clock_nanosleep: it records its arguments, claims an interruption the first time
// without sleeping, and hands later calls to the real function. The error is the return value, as
// with the real call, not errno.
static int platform_test_interrupted_sleep(clockid_t clock, int flags, const struct timespec *time,
                                           struct timespec *remain)
{
    platform_test_sleep_calls++;
    platform_test_sleep_deadline = *time;
    platform_test_sleep_flags = flags;
    if (platform_test_sleep_calls == 1)
        return EINTR;
    return clock_nanosleep(clock, flags, time, remain);
}

TEST(Platform, SleepUntilAbsoluteDeadline)
{
    uint64_t start = platform_time_ns();
    platform_sleep_until_ns(start + 5000000u);
    EXPECT_GE(platform_time_ns(), start + 5000000u);
    // A deadline in the past returns at once.
    uint64_t before = platform_time_ns();
    // The deadline lies 1 ms in the past, and the call has to be back within 1 ms.
    platform_sleep_until_ns(before - 1000000u);
    EXPECT_LT(platform_time_ns() - before, 1000000u);

    platform_test_sleep_calls = 0;
    platform_sys.clock_nanosleep = platform_test_interrupted_sleep;
    uint64_t deadline = platform_time_ns() + 1000000u;
    platform_sleep_until_ns(deadline);
    // Put back straight after the call, so the checks below and later tests use the real clock
    // call.
    platform_syscalls_reset();
    EXPECT_EQ(platform_test_sleep_calls, 2);
    EXPECT_EQ(platform_test_sleep_flags, TIMER_ABSTIME);
    // Joins seconds and nanoseconds again: 12 s and 345 ns make 12,000,000,345. Equality shows
    // that the retry kept the first deadline instead of computing a new one.
    EXPECT_EQ((uint64_t)platform_test_sleep_deadline.tv_sec * 1000000000u + (uint64_t)platform_test_sleep_deadline.tv_nsec,
              deadline);
    EXPECT_GE(platform_time_ns(), deadline);
}

TEST(PlatformSignals, TerminationWaitsForTheSafePoint)
{
    // The threadsafe style starts the test program afresh for the child instead of carrying on
    // from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The log is kept off stderr until "alive" is printed, which puts the two texts in a known
    // order. Exit code 3 means the signal was not recorded, 4 that platform_check_signals
    // returned; 255 can come only from the termination itself.
    EXPECT_EXIT(
        {
            FILE *log = tmpfile();
            log_set_file(log);
            platform_setup_signals(0);
            raise(SIGTERM);
            // Still running: the handler only recorded the signal.
            if (platform_signal_pending() != SIGTERM)
                _exit(3);
            fprintf(stderr, "alive\n");
            setvbuf(log, nullptr, _IONBF, 0);
            log_set_file(stderr);
            platform_check_signals();
            _exit(4);
        },
        ::testing::ExitedWithCode(255), "alive\nReceived signal 15.");
}

TEST(PlatformSignals, FaultEndsAtOnceWithoutExitHandlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fault is reported without waiting for platform_check_signals. The anchors make the message
    // the whole output, so a line from the exit handler would fail the match. Code 4 would mean
    // that raise came back.
    EXPECT_EXIT(
        {
            atexit([] { fprintf(stderr, "exit handler ran\n"); });
            platform_setup_signals(0);
            raise(SIGSEGV);
            _exit(4);
        },
        ::testing::ExitedWithCode(255), "^Received signal 11.\n$");
}

}  // namespace
