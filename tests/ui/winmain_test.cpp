// The orba program as a user starts it: help, a bad option, extra arguments.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/platform/platform.h"
#include "temp_dir.h"
#include "testdata.h"

namespace {

// Starts the orba binary as a child process with real command lines and checks its exit status and
// what it writes to standard output and standard error. The fixture gives every test a fresh
// temporary directory for settings, log and captured streams. run() suits command lines after
// which the program ends by itself and leaves both streams in out and err; run_until() suits a
// program that keeps playing, so it polls standard error and then sends SIGTERM. Environment
// changes are made in the test process and inherited by the child, so they must come before the
// start.
class Orba : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. With an empty path the names
        // below would become "/config" and "/data" at the root of the file system.
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        // Keep the user's own settings and log out of it.
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    }
    // Returns the result of platform_spawn() and overwrites out and err, so a test must check one
    // run before it starts the next.
    int run(std::vector<std::string> args)
    {
        std::string exe = test_binary_dir() + "/orba";
        // Owns the characters that argv points into. It has to be complete before the pointers are
        // taken, because a growing vector moves its strings and a short string keeps its text
        // inside the object.
        std::vector<std::string> storage = {exe};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &s : storage)
            argv.push_back(s.data());
        // The argument list ends with a null pointer: run({"-help"}) passes the path, "-help" and
        // null.
        argv.push_back(nullptr);
        int rc = platform_spawn(exe.c_str(), argv.data(), (dir + "/out").c_str(), (dir + "/err").c_str());
        out = read_text_file(dir + "/out");
        err = read_text_file(dir + "/err");
        return rc;
    }
    TempDir temp;
    std::string dir, out, err;
};

TEST_F(Orba, HelpListsEveryOptionAndExitsNormally)
{
    ASSERT_EQ(run({"-console", "-logfile", "-", "-help"}), 0) << err;
    EXPECT_NE(out.find("\nAvailable command-line options:\n\n"), std::string::npos) << out;
    // Each option must stand on a line of its own with a tab-indented text below it. The newline
    // put in front stops "-help" from matching the tail of a longer word.
    for (const char *option : {"-help\n", "-?\n", "-logfile <name>\n", "-autostart <name>\n", "-8 <name>\n",
                               "-console\n", "+core\n", "-directory <path>\n", "-saveres\n",
                               "-attach8ro\n", "-fs11 <name>\n", "-joydev2 <number>\n"})
        EXPECT_NE(out.find(std::string("\n") + option + "\t"), std::string::npos) << option;
}

TEST_F(Orba, HelpNeedsNoDisplayAndListsThePlayerOptions)
{
    // A terminal without a desktop: the help is printed all the same.
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const char *word : {"-help", "-?", "--help", "-h"}) {
        EXPECT_EQ(run({word}), 0) << word << ": " << err;
        EXPECT_NE(out.find("\nAvailable command-line options:\n\n"), std::string::npos) << word;
        for (const char *option : {"-melo\n", "-tune <number>\n", "-speed <percent>\n", "-8 <name>\n"})
            EXPECT_NE(out.find(std::string("\n") + option + "\t"), std::string::npos) << word << " " << option;
        // Asked-for help belongs on standard output alone, so a stray warning on standard error
        // fails here.
        EXPECT_EQ(err, "") << word;
    }
    // Listed once each.
    EXPECT_EQ(out.find("\n+reu\n"), out.rfind("\n+reu\n"));
    // The first and the last position are the same only when there is no second entry. out still
    // holds the text of the last word in the loop, "-h".
    EXPECT_EQ(out.find("\n-console\n"), out.rfind("\n-console\n"));
    // The texts say what the options do and the factory values they show.
    for (const char *text : {"\n-virtualdev\n\tDisable general", "\n+virtualdev\n\tEnable general",
                             "\n-brightness <0-2000>\n\tSet brightness of "
                             "internal calculated palette [1000]\n",
                             "\n-contrast <0-2000>\n\tSet contrast of internal calculated palette [1000]\n",
                             "\n-gamma <0-2000>\n\tSet gamma of internal calculated palette [880]\n"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    // The variable belongs to the whole test process, so it is put back for the tests that run
    // later.
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(Orba, BadNumbersAreRefusedNamingTheOption)
{
    // "12x" begins with a valid number, so the whole word has to be numeric. "-5" looks like an
    // option but is still taken as the value of -speed.
    for (const char *value : {"abc", "-5", "12x"}) {
        EXPECT_NE(run({"-console", "-speed", value}), 0) << value;
        EXPECT_NE(err.find(std::string("Argument '") + value + "' not valid for option `-speed'."),
                  std::string::npos)
            << value << ": " << err;
    }
}

TEST_F(Orba, NoDisplayIsSaidOnTheTerminalAndFails)
{
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // With WAYLAND_DISPLAY unset, a Wayland client still tries the default socket in this
    // directory. Pointing it at the temporary directory hides the socket of a running desktop.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    EXPECT_NE(run({}), 0);
    EXPECT_NE(err.find("No display"), std::string::npos) << err;
    // The check above wants the text present, so equal first and last positions here mean exactly
    // once.
    EXPECT_EQ(err.find("No display"), err.rfind("No display")) << err;  // once
    // ... and in the log.
    EXPECT_NE(read_text_file(dir + "/config/orba/orba.log").find("No display"), std::string::npos);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(Orba, MissingRomsAreSaidOnTheTerminalAndFail)
{
    // The no-roms directory is not created, so the kernal cannot be found there.
    EXPECT_NE(run({"-console", "-directory", dir + "/no-roms"}), 0);
    EXPECT_NE(err.find("Couldn't load kernal ROM `kernal'."), std::string::npos) << err;
    EXPECT_NE(err.find("Machine initialization failed."), std::string::npos) << err;
    EXPECT_EQ(err.find("Machine initialization failed."), err.rfind("Machine initialization failed."));
}

// Runs orba until the terminal shows the text (or 10 s pass), then ends it
// as a user would with SIGTERM. What it wrote on standard error.
std::string run_until(const std::string &dir, std::vector<std::string> args, const std::string &text)
{
    std::string exe = test_binary_dir() + "/orba";
    std::string err_file = dir + "/run-err";
    // The program path becomes argv[0]. It goes in before the pointers are collected, since an
    // insert moves the strings.
    args.insert(args.begin(), exe);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    unlink(err_file.c_str());  // what an earlier run wrote must not count
    pid_t pid = fork();
    if (pid == 0) {
        int out = open("/dev/null", O_WRONLY);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard output is thrown away; only standard error is kept for the caller.
        dup2(out, 1);
        dup2(err, 2);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    // 200 rounds of 50 ms make the 10 s limit. On a timeout the loop just ends, and the caller's
    // checks then show what was written so far.
    for (int t = 0; t < 200 && read_text_file(err_file).find(text) == std::string::npos; t++)
        usleep(50000);
    kill(pid, SIGTERM);
    // Waiting reaps the child and makes sure it has written its last before the file is read.
    waitpid(pid, nullptr, 0);
    return read_text_file(err_file);
}

TEST_F(Orba, PlayerModeTellsTheTerminalWhatItPlays)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    // A two-tune PSID whose init and play routines return at once.
    std::vector<unsigned char> f = {'P', 'S', 'I', 'D', 0, 2, 0, 0x7C, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00,
                                    0, 2, 0, 1, 0, 0, 0, 0};
    // Name, author and release fields of the PSID header, each 32 bytes and filled up with zeros.
    for (const char *text : {"Quiet tune", "Somebody", "2026"}) {
        std::string t(text);
        t.resize(32, '\0');
        f.insert(f.end(), t.begin(), t.end());
    }
    // 22 bytes of fields, 96 of text and these 6 make 124, or 0x7C, the data offset given in the
    // header.
    f.insert(f.end(), {0, 0, 0, 0, 0, 0});
    // 0x60 is the RTS instruction. The data loads at 0x1000, where init and play both point, so
    // each call returns at its first byte.
    f.insert(f.end(), 0x100, 0x60);
    std::string tune = dir + "/quiet.sid";
    write_text_file(tune, std::string(f.begin(), f.end()));
    std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");

    // This err is a local that hides the fixture's member, which run_until() does not fill.
    std::string err = run_until(dir, {"-melo", "-console", "-directory", roms, "+sound", tune}, "Playing tune");
    for (const char *line : {"Name: Quiet tune", "Author: Somebody", "Playing tune 1 out of 2 (default=1)"})
        EXPECT_NE(err.find(line), std::string::npos) << line << ": " << err;
    // A tune number outside the tune's range is said and the default played.
    err = run_until(dir, {"-melo", "-console", "-directory", roms, "+sound", "-tune", "5", tune}, "Playing tune");
    // The file holds two tunes, so 5 is out of range and the player falls back to tune 1.
    EXPECT_NE(err.find("Tune out of range."), std::string::npos) << err;
    EXPECT_NE(err.find("Playing tune 1 out of 2"), std::string::npos) << err;
}

TEST_F(Orba, UnknownOptionFails)
{
    int rc = run({"-console", "-nosuchoption"});
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find("Unknown option '-nosuchoption'."), std::string::npos) << err;
    EXPECT_NE(err.find("Error parsing command-line options, bailing out. For help use '-help'"),
              std::string::npos);
}

TEST_F(Orba, ExtraArgumentsFail)
{
    // The first file name is accepted as the one to start with; only the second is reported as
    // extra.
    int rc = run({"-console", "one.d64", "two.d64"});
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find("Extra arguments on command-line:  two.d64"), std::string::npos) << err;
}

}  // namespace
