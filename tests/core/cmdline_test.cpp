// Command-line options: matching, arguments, errors and leftovers.
#include "core/cmdline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"

namespace {

// Runs the option parser against a small private set of resources and options. The fixture
// registers both tables afresh for each test. A parsed option then either sets a resource, whose
// setter writes one of these globals, or calls a callback directly. The tests compare the return
// code, the exact stderr text, the globals and the arguments left in `argv`.
int do_core;
int volume;
std::string autostart_arg;

int set_core(int v, int) { do_core = v; return 0; }
// Refusing a negative value leaves `volume` as it was and makes the parser report the argument as
// not valid.
int set_volume(int v, int) { if (v < 0) return -1; volume = v; return 0; }
int cb_autostart(const char *arg, int) { autostart_arg = arg; return 0; }
int cb_refuse(const char *, int) { return -1; }
int cb_ok(const char *, int) { return 0; }

const Resource test_resources[] = {
    resource_int("DoCoreDump", 0, &do_core, set_core),
    resource_int("Volume", 50, &volume, set_volume),
    RESOURCE_LIST_END,
};

// Row order is part of the test. "-sidx" and "-sidy" stand before "-sid", so "-sid" meets two
// longer names first and is expected to be ambiguous, while "-warp" stands before "-warpmode" and
// is found as an exact match. "-core" and "+core" set the same resource to 1 and 0. The type 7 in
// "-bad" reaches the parser's invalid-type error.
const CmdlineOption test_options[] = {
    {"-autostart", CALL_FUNCTION, 1, cb_autostart, 0, nullptr, 0, "<name>", "Autostart"},
    {"-core", SET_RESOURCE, 0, nullptr, 0, "DoCoreDump", 1, nullptr, "Core dumps"},
    {"+core", SET_RESOURCE, 0, nullptr, 0, "DoCoreDump", 0, nullptr, "No core dumps"},
    {"-vol", SET_RESOURCE, 1, nullptr, 0, "Volume", 0, "<value>", "Volume"},
    {"-sidx", CALL_FUNCTION, 0, cb_ok, 0, nullptr, 0, nullptr, "x"},
    {"-sidy", CALL_FUNCTION, 0, cb_ok, 0, nullptr, 0, nullptr, "y"},
    {"-sid", CALL_FUNCTION, 0, cb_ok, 0, nullptr, 0, nullptr, "sid"},
    {"-warp", CALL_FUNCTION, 0, cb_ok, 0, nullptr, 0, nullptr, "warp"},
    {"-warpmode", CALL_FUNCTION, 0, cb_ok, 0, nullptr, 0, nullptr, "warp mode"},
    {"-refuse", CALL_FUNCTION, 0, cb_refuse, 0, nullptr, 0, nullptr, "refuses"},
    {"-bad", (CmdlineOptionType)7, 0, nullptr, 0, nullptr, 0, nullptr, "bad type"},
    CMDLINE_LIST_END,
};

struct ParseCase {
    std::vector<std::string> args;
    int rc;
    // Compared only when `rc` is 0; after an error the state of `argv` is not checked.
    std::vector<std::string> leftover;
    std::string message;  // on the start-up error output
    int core;             // DoCoreDump afterwards
};

class Cmdline : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources_init("C64");
        // Registration comes before the defaults are set, so that the defaults reach `do_core` and
        // `volume` through their setters.
        ASSERT_EQ(resources_register(test_resources), 0);
        resources_set_defaults();
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(cmdline_register_options(test_options), 0);
        autostart_arg.clear();
        // A log of its own: its error lines are copied to stderr.
        log_set_file(log.get());
    }
    struct Closer {
        void operator()(FILE *f) const { std::fclose(f); }
    };
    // Created with the fixture object, before `SetUp` runs, so the stream already exists when it
    // is handed to the log.
    std::unique_ptr<FILE, Closer> log{std::tmpfile()};
};

TEST_F(Cmdline, ParseTable)
{
    const ParseCase cases[] = {
        {{"-autostart", "x.d64"}, 0, {}, "", 0},
        {{"-autos", "x.d64"}, 0, {}, "", 0},  // unique prefix
        {{"-core"}, 0, {}, "", 1},
        {{"-core", "+core"}, 0, {}, "", 0},
        {{"-warp"}, 0, {}, "", 0},             // exact before the longer name
        {{"-sid"}, -1, {}, "Option '-sid' is ambiguous.\n", 0},
        {{"-si"}, -1, {}, "Option '-si' is ambiguous.\n", 0},
        {{"-nosuch"}, -1, {}, "Unknown option '-nosuch'.\n", 0},
        {{"-vol"}, -1, {}, "Option '-vol' requires a parameter.\n", 0},
        {{"-vo", "-3"}, -1, {}, "Argument '-3' not valid for option `-vol'.\n", 0},
        {{"-refuse"}, -1, {}, "Option '-refuse' not valid.\n", 0},
        {{"-bad"}, -1, {}, "Invalid type for option '-bad'.\n", 0},
        {{"-"}, -1, {}, "Invalid option '-'.\n", 0},
        {{"+"}, -1, {}, "Invalid option '+'.\n", 0},
        {{"-core", "-nosuch"}, -1, {}, "Unknown option '-nosuch'.\n", 1},  // applied ones stay
        {{"--", "-core"}, 0, {"-core"}, "", 0},
        {{"--anything", "x"}, 0, {"x"}, "", 0},
        {{"+-", "-core"}, 0, {"-core"}, "", 0},
        {{"file.d64", "-core"}, 0, {"file.d64", "-core"}, "", 0},
        {{"-core", "a", "b"}, 0, {"a", "b"}, "", 1},
        {{}, 0, {}, "", 0},
    };
    for (const ParseCase &c : cases) {
        std::string label;
        for (const std::string &a : c.args)
            label += a + " ";
        // Without this reset a case such as "-core" would leave `do_core` at 1 and spoil the
        // expectation of the next one.
        resources_set_defaults();
        // The first string fills the program-name slot. The vector must be complete before
        // pointers into it are taken, because growing it could move the strings and leave `argv`
        // dangling.
        std::vector<std::string> storage = {"orba"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &s : storage)
            argv.push_back(s.data());
        // Ends the array as `main` receives it. `argc` comes from `storage`, so this entry is not
        // counted.
        argv.push_back(nullptr);
        int argc = (int)storage.size();

        testing::internal::CaptureStderr();
        int rc = cmdline_parse(&argc, argv.data());
        std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(rc, c.rc) << label;
        EXPECT_EQ(err, c.message) << label;
        EXPECT_EQ(do_core, c.core) << label;
        if (rc == 0) {
            // On success `argc` no longer counts the program name, though the leftovers still
            // start at `argv[1]`. For "-core a b", `argc` goes from 4 to 2, with "a" in `argv[1]`
            // and "b" in `argv[2]`. Stopping on a wrong count keeps the loop within the expected
            // list.
            ASSERT_EQ(argc, (int)c.leftover.size()) << label;
            for (int i = 0; i < argc; i++)
                EXPECT_EQ(argv[1 + i], c.leftover[i]) << label;
        }
    }
}

TEST_F(Cmdline, SetResourceWithArgumentAndCallback)
{
    std::vector<std::string> storage = {"orba", "-vol", "77", "-autostart", "game.d64"};
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    int argc = (int)argv.size();
    ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    EXPECT_EQ(volume, 77);
    EXPECT_EQ(autostart_arg, "game.d64");
    EXPECT_EQ(argc, 0);

    // A process started without even its own name: nothing is left over.
    char *none[] = {nullptr};
    argc = 0;
    ASSERT_EQ(cmdline_parse(&argc, none), 0);
    EXPECT_EQ(argc, 0);
}

TEST_F(Cmdline, UsageTextAndHelp)
{
    char *text = cmdline_usage_text();
    std::string t = text;
    free(text);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(t.rfind("\n-autostart <name>\n\tAutostart\n-core\n\tCore dumps\n", 0), 0u) << t;
    EXPECT_NE(t.find("-vol <value>\n\tVolume\n"), std::string::npos);
    EXPECT_EQ(cmdline_get_num_options(), 11);

    testing::internal::CaptureStdout();
    cmdline_show_help(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\nAvailable command-line options:\n\n-autostart <name>\n\tAutostart\n", 0), 0u);
    EXPECT_TRUE(out.ends_with("-bad\n\tbad type\n\n")) << out;
}

TEST_F(Cmdline, RegistryGrowsPast100)
{
    // Static storage keeps the names and the table valid after the test body returns, whatever the
    // registry still points to. "-opt149" needs 8 bytes with its terminator, well within 16.
    static char names[150][16];
    static CmdlineOption many[151];
    for (int i = 0; i < 150; i++) {
        snprintf(names[i], sizeof(names[i]), "-opt%03d", i);
        many[i] = {names[i], CALL_FUNCTION, 0, cb_ok, 0, nullptr, 0, nullptr, "many"};
    }
    many[150] = CMDLINE_LIST_END;
    ASSERT_EQ(cmdline_register_options(many), 0);
    // The 11 fixture options come first, then the 150 added here, so the last one sits at index
    // 160. The list terminators are not counted.
    EXPECT_EQ(cmdline_get_num_options(), 161);
    EXPECT_STREQ(cmdline_get_options()[160].name, "-opt149");
}

}  // namespace
