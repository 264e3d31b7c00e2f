// Settings registry and the settings file orba.ini.
#include "core/resources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/platform/platform.h"
#include "core/util.h"

#include "log_capture.h"
#include "temp_dir.h"

namespace {

// Drives the settings registry with a small table of two numbers and one text, whose setters store
// the value and note the call. The fixture registers the table afresh, applies the factory values
// and makes a temporary folder with a path for orba.ini. Tests then change settings by name, load
// or save the file, and compare the variables, the return codes, the log and the exact file text.
// Failing system calls are simulated through the platform_sys table, which the fixture resets
// before and after a test.
int int_values[4];
char *str_value;
std::vector<std::string> calls;  // setter calls, in order

// param is the slot in int_values, so one setter serves several settings. A negative value is
// turned down before anything is stored or noted, which lets tests check that a refusal leaves the
// old value.
int set_int(int value, int param)
{
    if (value < 0)
        return -1;  // refused
    int_values[param] = value;
    calls.push_back("int" + std::to_string(param) + "=" + std::to_string(value));
    return 0;
}

int set_str(const char *value, int /*param*/)
{
    util_replace_string(&str_value, value);
    // Null is noted as "(null)", because a std::string cannot be built from a null pointer.
    calls.push_back(std::string("str=") + (value ? value : "(null)"));
    return 0;
}

// Registration order matters: it fixes the index used by resources_write_entry, the order of lines
// in a saved file and the order in which defaults are applied.
const Resource test_resources[] = {
    resource_int("IntA", 1, &int_values[0], set_int, 0),
    resource_int("IntB", 2, &int_values[1], set_int, 1),
    resource_string("Str", "factory", &str_value, set_str),
    RESOURCE_LIST_END,
};

// Gives a test a clean registry and an empty folder. The folder is removed afterwards even when an
// ASSERT ended the test early, since gtest still runs TearDown then.
class Resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_syscalls_reset();
        resources_init("C64");
        ASSERT_EQ(resources_register(test_resources), 0);
        resources_set_defaults();
        // Forgets the setter calls made by the defaults just applied, so that a test sees its own
        // calls alone.
        calls.clear();
        char tmpl[] = "/tmp/orba_res_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ini = dir + "/orba.ini";
    }
    void TearDown() override
    {
        // A test that stopped early may have left a failing call in the table.
        platform_syscalls_reset();
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = readdir(d)) {
            // Deletes files only. A test that makes subfolders has to remove them itself, or the
            // rmdir below fails.
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                unlink((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
        rmdir(dir.c_str());
    }
    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        }
        closedir(d);
        // readdir gives no fixed order, so the names are sorted to be comparable with a literal
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir, ini;
};

TEST_F(Resources, LookupIgnoresCaseAndTypesAreKept)
{
    EXPECT_EQ(resources_set_value("inta", 7), 0);
    EXPECT_EQ(int_values[0], 7);
    // A leading plus sign is accepted as part of the number.
    EXPECT_EQ(resources_set_value_string("IntB", "+7"), 0);
    EXPECT_EQ(int_values[1], 7);
    EXPECT_EQ(resources_set_value_string("IntB", "12"), 0);
    EXPECT_EQ(int_values[1], 12);
    // A text that is not wholly a number is refused; the value stays.
    for (const char *bad : {"abc", "12xy", "", " 5", "99999999999"}) {
        // The texts fail for different reasons: letters, letters after digits, nothing at all, a
        // leading blank, and a number too large for a 32-bit int.
        EXPECT_EQ(resources_set_value_string("INTB", bad), -1) << bad;
        EXPECT_EQ(int_values[1], 12) << bad;
    }
    EXPECT_EQ(resources_set_value_string("str", "text"), 0);
    EXPECT_STREQ(str_value, "text");

    // A value of the other kind is refused, never reinterpreted.
    EXPECT_EQ(resources_set_value("Str", 5), -1);
    EXPECT_EQ(resources_set_value("IntA", "5"), -1);
    EXPECT_STREQ(str_value, "text");
    EXPECT_EQ(resources_set_value("Nope", 1), -1);
    // The value comes before the format here, and the format builds the name: "Int%c" with 'A'
    // addresses IntA.
    EXPECT_EQ(resources_set_value_fmt(9, "Int%c", 'A'), 0);
    EXPECT_EQ(int_values[0], 9);

    int i = 0;
    const char *s = nullptr;
    EXPECT_EQ(resources_get_value("intA", &i), 0);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(resources_get_value("Str", &s), 0);
    EXPECT_STREQ(s, "text");
    // Reading is as strict about the kind as setting: a text is not delivered into an int.
    EXPECT_EQ(resources_get_value("Str", &i), -1);
    EXPECT_EQ(resources_get_value_fmt(&i, "Int%s", "B"), 0);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(resources_get_value("Nope", &i), -1);
    ResourceValue def;
    // The factory value is independent of the current one: Str holds "text" at this point and
    // still reports "factory".
    EXPECT_EQ(resources_get_default_value("Str", &def), 0);
    EXPECT_STREQ(std::get<const char *>(def), "factory");
    EXPECT_EQ(resources_query_type("IntA"), RES_INTEGER);
    EXPECT_EQ(resources_query_type("Str"), RES_STRING);
    EXPECT_EQ(resources_query_type("Nope"), -1);
}

TEST_F(Resources, ToggleDefaultsAndRefusal)
{
    resources_set_value("IntA", 5);
    int nv = -1;
    // Any nonzero value becomes 0 and 0 becomes 1, so 5 goes to 0 and then to 1; the 5 does not
    // come back. The pointer receives the new value and may be null.
    EXPECT_EQ(resources_toggle("IntA", &nv), 0);
    EXPECT_EQ(nv, 0);
    EXPECT_EQ(int_values[0], 0);
    EXPECT_EQ(resources_toggle("IntA", nullptr), 0);
    EXPECT_EQ(int_values[0], 1);
    EXPECT_EQ(resources_toggle("Nope", nullptr), -1);

    EXPECT_EQ(resources_set_value("IntB", -5), -1);  // the setter's refusal passes through
    EXPECT_EQ(int_values[1], 2);

    calls.clear();
    resources_set_defaults();
    // Defaults pass through the setters, once per setting and in registration order, so their side
    // effects happen too.
    EXPECT_EQ(calls, (std::vector<std::string>{"int0=1", "int1=2", "str=factory"}));
}

TEST_F(Resources, RegistrationGrowsAndStopsAtABadRecord)
{
    // Starting over drops the fixture's three settings; otherwise the count below would be 104
    // instead of 101.
    resources_init("C64");
    // Static storage keeps the names, variables and records valid after the function returns, for
    // as long as the registry might still point at them.
    static char names[101][16];
    static int vars[101];
    static Resource many[102];
    for (int i = 0; i < 101; i++) {
        snprintf(names[i], sizeof(names[i]), "Many%d", i);
        // The records share the setter slot 2, so setting a value does not reach vars; the checks
        // rely on the return codes.
        many[i] = resource_int(names[i], i, &vars[i], set_int, 2);
    }
    // The end marker takes the extra element, which is why the array has 102.
    many[101] = RESOURCE_LIST_END;
    ASSERT_EQ(resources_register(many), 0);
    EXPECT_EQ(resources_get_num(), 101);
    EXPECT_EQ(resources_set_value("Many100", 3), 0);
    EXPECT_EQ(resources_set_value("Many0", 4), 0);

    resources_init("C64");
    static const Resource bad[] = {
        resource_int("First", 0, &int_values[0], set_int, 0),
        resource_int("Second", 0, &int_values[1], set_int, 1),
        resource_int("Third", 0, &int_values[2], nullptr, 2),
        resource_int("Fourth", 0, &int_values[3], set_int, 3),
        RESOURCE_LIST_END,
    };
    // The third record has no setter and ends the registration. The two before it stay registered,
    // and the fourth is never reached.
    EXPECT_EQ(resources_register(bad), -1);
    EXPECT_EQ(resources_get_num(), 2);
    EXPECT_EQ(resources_query_type("Fourth"), -1);

    // A type that is neither of the two is refused, not read as one of them.
    static const Resource odd_type[] = {
        {"Odd", (ResourceType)5, 0, nullptr, &int_values[0], nullptr, set_int, nullptr, 0},
        RESOURCE_LIST_END,
    };
    EXPECT_EQ(resources_register(odd_type), -1);
    EXPECT_EQ(resources_query_type("Odd"), -1);
}

TEST_F(Resources, WriteEntry)
{
    FILE *f = tmpfile();
    resources_set_value("Str", (const char *)nullptr);
    // The number is the registration index: 0 is IntA and 2 is Str. A null text is written with
    // nothing after the equals sign, a real text in quotes, so the two can be told apart in the
    // file.
    resources_write_entry(f, 0);
    resources_write_entry(f, 2);
    resources_set_value("Str", "q");
    // Found without regard to case, but written with the registered spelling "Str". An unknown
    // name adds nothing to the output.
    resources_print_entry(f, "str");
    EXPECT_EQ(resources_print_entry(f, "Nope"), -1);
    fflush(f);
    // The stream was written to, so it has to be flushed or repositioned before it may be read.
    rewind(f);
    char buf[128];
    size_t n = fread(buf, 1, sizeof(buf), f);
    EXPECT_EQ(std::string(buf, n), "IntA=1\nStr=\nStr=\"q\"\n");
    fclose(f);
}

// A change for this run only takes effect at once but leaves the file the
// value from before it, until an ordinary change replaces that.
TEST_F(Resources, ChangeForTheRunIsNotSaved)
{
    // Returns the lines a save would write for the three settings, taken entry by entry.
    auto written = [] {
        FILE *f = tmpfile();
        for (int i = 0; i < 3; i++)
            resources_write_entry(f, i);
        fflush(f);
        rewind(f);
        char buf[128];
        size_t n = fread(buf, 1, sizeof(buf), f);
        fclose(f);
        return std::string(buf, n);
    };
    ASSERT_EQ(resources_set_value_for_run("IntA", 7), 0);
    ASSERT_EQ(resources_set_value_for_run("Str", "run"), 0);
    // The second change for the run must not replace what is held: IntA went 1, 7, 8, and the file
    // still gets 1, not 7.
    ASSERT_EQ(resources_set_value_for_run("IntA", 8), 0);
    EXPECT_EQ(int_values[0], 8);
    EXPECT_STREQ(str_value, "run");
    EXPECT_EQ(written(), "IntA=1\nIntB=2\nStr=\"factory\"\n");
    // Refused: nothing held, nothing changed.
    EXPECT_EQ(resources_set_value_for_run("IntB", -1), -1);
    EXPECT_EQ(resources_set_value_for_run("IntB", "text"), -1);
    EXPECT_EQ(resources_set_value_for_run("Nope", 1), -1);
    // The user's own choice is saved again.
    ASSERT_EQ(resources_set_value("IntA", 5), 0);
    ASSERT_EQ(resources_set_value_string("Str", "mine"), 0);
    EXPECT_EQ(written(), "IntA=5\nIntB=2\nStr=\"mine\"\n");
    // A held null text is written as it was.
    resources_set_value("Str", (const char *)nullptr);
    // Holding null differs from holding nothing: the file gets the empty "Str=", although the
    // running value is "run".
    ASSERT_EQ(resources_set_value_for_run("Str", "run"), 0);
    EXPECT_EQ(written(), "IntA=5\nIntB=2\nStr=\n");
    // Applying the defaults counts as an ordinary change and ends the hold on Str.
    resources_set_defaults();
    EXPECT_EQ(written(), "IntA=1\nIntB=2\nStr=\"factory\"\n");
}

TEST_F(Resources, LoadReadsOnlyOurSection)
{
    // Other sections assign the same names before and after ours, so a reader that ignored headers
    // would end with other numbers. The blank line does not end a section.
    write_text_file(ini,
         "[VIC20]\nIntA=50\n"
         "[C64]\n"
         "IntA=10\n"
         "\n"
         "Str=\"quoted value\"\n"
         "IntB=20\n"
         "[PET]\nIntB=99\n");
    EXPECT_EQ(resources_load(ini.c_str()), 0);
    EXPECT_EQ(int_values[0], 10);
    EXPECT_EQ(int_values[1], 20);
    EXPECT_STREQ(str_value, "quoted value");
}

TEST_F(Resources, LoadResults)
{
    // The codes: 0 for a section read without errors, -2 when at least one line was invalid or
    // refused, -3 when our section is missing. A file that cannot be opened gives -1.
    struct Case {
        const char *text;
        int rc;
    } cases[] = {
        {"[C64]\nIntA=3\n", 0},
        {"[c64]\nIntA=3\n", -3},                      // header case counts
        {"[VIC20]\nIntA=3\n", -3},
        {"[C64]\nIntA=3\ngarbage\nIntB=4\n", -2},     // no "=": invalid, the rest applied
        {"[C64]\nIntB=-1\n", -2},                     // refused by the setter
        {"[C64]\nIntB=abc\n", -2},                    // not a number: refused, never 0
        {"[C64]\nIntA = 3\n", 0},                     // "IntA " is unknown: only a warning
        {"[C64]\nUnknown=1\nIntA=3", 0},
    };
    for (const Case &c : cases) {
        write_text_file(ini, c.text);
        EXPECT_EQ(resources_load(ini.c_str()), c.rc) << c.text;
    }
    EXPECT_EQ(resources_load((dir + "/none.ini").c_str()), -1);

    // Lines are numbered from the top of the file, other sections included.
    write_text_file(ini, "[VIC20]\nIntA=3\n[C64]\nIntA=3\ngarbage\nUnknown=1\nIntB=4\n");
    LogCapture log;
    resources_load(ini.c_str());
    EXPECT_EQ(int_values[1], 4);
    EXPECT_NE(log.text().find("Invalid resource specification at line 5."), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Unknown resource specification at line 6."), std::string::npos)
        << log.text();

    // A value that is not a number is reported with its line; that one
    // setting keeps the value it had, the lines after it are applied.
    resources_set_defaults();
    write_text_file(ini, "[C64]\nIntA=12x\nIntB=7\n");
    EXPECT_EQ(resources_load(ini.c_str()), -2);
    EXPECT_EQ(int_values[0], 1);
    EXPECT_EQ(int_values[1], 7);
    EXPECT_NE(log.text().find("`12x' is not a number for resource `IntA'."), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Invalid resource specification at line 2."), std::string::npos) << log.text();
}

TEST_F(Resources, LoadEdgeLines)
{
    // No final line feed: the last character is kept.
    write_text_file(ini, "[C64]\nIntA=42");
    EXPECT_EQ(resources_load(ini.c_str()), 0);
    EXPECT_EQ(int_values[0], 42);

    // A lone quote is opening and closing quote at once; stripping it has to leave an empty text
    // and not run past the ends.
    write_text_file(ini, "[C64]\nStr=\"\n");
    EXPECT_EQ(resources_load(ini.c_str()), 0);
    EXPECT_STREQ(str_value, "");

    // A 1500-character line is read as 1023 characters and the rest.
    std::string line = "Str=" + std::string(1496, 'a');
    // "Str=" plus 1496 letters makes 1500 characters. The first piece of 1023 holds 1023 - 4 =
    // 1019 letters of the value, and the remaining 477 are taken as a line of their own.
    write_text_file(ini, "[C64]\n" + line + "\n");
    EXPECT_EQ(resources_load(ini.c_str()), -2);  // the rest has no "="
    EXPECT_EQ(strlen(str_value), 1019u);
}

TEST_F(Resources, ParseLineResults)
{
    write_text_file(ini, "\nIntA=1\nnothing\nBogus=1\n[Next]\n");
    FILE *f = fopen(ini.c_str(), "r");
    // A call consumes one line of the stream, so the order of these checks follows the file. 1
    // means carry on, for a blank line too, -1 an invalid line, -2 an unknown name, and 0 the end,
    // be it a section header or the end of the file. The number passed in is for messages.
    EXPECT_EQ(resources_parse_line(f, ini.c_str(), 1), 1);
    EXPECT_EQ(resources_parse_line(f, ini.c_str(), 2), 1);
    EXPECT_EQ(resources_parse_line(f, ini.c_str(), 3), -1);
    EXPECT_EQ(resources_parse_line(f, ini.c_str(), 4), -2);
    EXPECT_EQ(resources_parse_line(f, ini.c_str(), 5), 0);
    EXPECT_EQ(resources_parse_line(f, ini.c_str(), 6), 0);
    fclose(f);
}

TEST_F(Resources, SaveKeepsOtherSectionsAndTheBackup)
{
    // 3005 characters, more than the 1023 read at a time when loading; lines of other sections
    // have to be copied whole whatever their length.
    std::string long_line = "Long=" + std::string(3000, 'z');
    std::string old_text =
        "[VIC20]\nIntA=50\n" + long_line + "\n"
        "[C64]\n"
        "; a comment\n"
        "Unregistered=1\n"
        "IntA=10\n"
        "[PET]\nIntB=99\n";
    write_text_file(ini, old_text);
    resources_set_value("IntA", 7);
    resources_set_value("Str", "s");
    ASSERT_EQ(resources_save(ini.c_str()), 0);
    // Our section is written anew from the registry in its old place, so its comment and the
    // unregistered name are gone, while the sections around it stay as they were.
    EXPECT_EQ(read_text_file(ini),
              "[VIC20]\nIntA=50\n" + long_line + "\n"
              "[C64]\nIntA=7\nIntB=2\nStr=\"s\"\n\n"
              "[PET]\nIntB=99\n");
    EXPECT_EQ(read_text_file(dir + "/orba.in~"), old_text);
    // Just the settings file and its backup: the temporary file used for the save is gone.
    EXPECT_EQ(files(), (std::vector<std::string>{"orba.ini", "orba.in~"}));

    // What was saved loads back.
    resources_set_defaults();
    EXPECT_EQ(resources_load(ini.c_str()), 0);
    EXPECT_EQ(int_values[0], 7);
    EXPECT_STREQ(str_value, "s");
}

TEST_F(Resources, SaveAppendsOurSectionAndCreatesNewFiles)
{
    write_text_file(ini, "[PET]\nIntB=99");
    ASSERT_EQ(resources_save(ini.c_str()), 0);
    // The old text had no final line feed. One is added first, or the header would run on behind
    // "IntB=99" and not be seen as a section.
    EXPECT_EQ(read_text_file(ini), "[PET]\nIntB=99\n[C64]\nIntA=1\nIntB=2\nStr=\"factory\"\n\n");

    std::string fresh = dir + "/fresh.ini";
    ASSERT_EQ(resources_save(fresh.c_str()), 0);
    EXPECT_EQ(read_text_file(fresh), "[C64]\nIntA=1\nIntB=2\nStr=\"factory\"\n\n");
    // read_text_file answers "<missing>" for a file that does not exist: with no earlier file
    // there is nothing to back up.
    EXPECT_EQ(read_text_file(dir + "/fresh.in~"), "<missing>");

    EXPECT_EQ(resources_save((dir + "/no/such/dir/orba.ini").c_str()), -4);
}

TEST_F(Resources, DefaultFileLivesInThePerUserFolder)
{
    setenv("XDG_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
    // A null name stands for the default file, here below a cfg folder that does not exist until
    // the save.
    EXPECT_EQ(resources_load(nullptr), -1);  // nothing saved yet: no message, factory values
    resources_set_value("IntB", 5);
    ASSERT_EQ(resources_save(nullptr), 0);  // creates the folder
    resources_set_defaults();
    EXPECT_EQ(resources_load(nullptr), 0);
    EXPECT_EQ(int_values[1], 5);
    // Unset so that later tests do not inherit a path into a deleted folder. The fixture deletes
    // files only, so the subfolders are removed here, innermost first.
    unsetenv("XDG_CONFIG_HOME");
    unlink((dir + "/cfg/orba/orba.ini").c_str());
    rmdir((dir + "/cfg/orba").c_str());
    rmdir((dir + "/cfg").c_str());
}

int fail_fflush(FILE *) { errno = ENOSPC; return EOF; }
// Really closes the stream before reporting failure, so it does not leak. errno is set last
// because the real fclose may change it.
int fail_fclose(FILE *f) { fclose(f); errno = EIO; return EOF; }
int fail_rename(const char *, const char *) { errno = EACCES; return -1; }
int fail_mkstemp(char *) { errno = EROFS; return -1; }

TEST_F(Resources, SettingsFileThatIsNoPlainFileIsNeitherReadNorWritten)
{
    // A pipe would block the start-up until a writer comes, a device never
    // end; saving would replace either with a plain file.
    std::string fifo = dir + "/pipe.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // An uncaught SIGALRM ends the process; the matching alarm(0) after the loop cancels it for
    // the tests that follow.
    alarm(20);  // a blocked open ends the test instead of hanging it
    for (const std::string &path : {fifo, std::string("/dev/zero")}) {
        LogCapture log;
        EXPECT_EQ(resources_load(path.c_str()), -1) << path;
        EXPECT_TRUE(log.contains("Configuration file `" + path + "' is not a plain file; using the factory settings."))
            << log.text();
        // Saving refuses with -3, apart from the -4 of a save that was tried and failed.
        EXPECT_EQ(resources_save(path.c_str()), -3) << path;
        EXPECT_TRUE(log.contains("Configuration file `" + path + "' is not a plain file; it is left alone."))
            << log.text();
    }
    alarm(0);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "still the pipe";
}

TEST_F(Resources, FailedSaveLeavesTheOldFileIntact)
{
    const std::string old_text = "[C64]\nIntA=10\n[PET]\nX=1\n";
    // The lambdas capture nothing, which lets them convert to plain function pointers.
    struct Fault {
        const char *name;
        void (*inject)();
    } faults[] = {
        {"fflush", [] { platform_sys.fflush = fail_fflush; }},
        {"fclose", [] { platform_sys.fclose = fail_fclose; }},
        {"rename", [] { platform_sys.rename = fail_rename; }},
        {"mkstemp", [] { platform_sys.mkstemp = fail_mkstemp; }},
    };
    for (const Fault &f : faults) {
        write_text_file(ini, old_text);
        // The previous round may have left a backup; each fault has to start from the same folder.
        unlink((dir + "/orba.in~").c_str());
        platform_syscalls_reset();
        f.inject();
        resources_set_value("IntA", 77);
        EXPECT_EQ(resources_save(ini.c_str()), -4) << f.name;
        // The real calls come back before the results are looked at.
        platform_syscalls_reset();
        // Whichever step fails, the old text must survive and the 77 must not appear. A backup may
        // or may not exist by then, so the loop below allows it.
        EXPECT_EQ(read_text_file(ini), old_text) << f.name;
        // No temporary file is left behind.
        for (const std::string &n : files())
            EXPECT_TRUE(n == "orba.ini" || n == "orba.in~") << f.name << ": " << n;
    }
}

}  // namespace
