// ROM sets: single set files and the archive of named sets.
#include "core/romset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/log.h"
#include "log_capture.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"

namespace {

// Checks loading and writing of ROM sets, which are named groups of settings, through a small
// table of two file names and a drive type. The settings registry and search path are set up once
// for the suite; each test then gets factory values, a fresh folder on the search path and an
// empty archive. Tests write a set file, load or select it, and read the effect from the
// variables, the log and the files written back. The archive is shared by the whole process, which
// is why it is cleared around every test.
char *kernal_name = nullptr;
char *dos_name = nullptr;
int drive_type = 0;

int set_kernal(const char *v, int)
{
    util_replace_string(&kernal_name, v);
    return 0;
}
int set_dos(const char *v, int)
{
    util_replace_string(&dos_name, v);
    return 0;
}
// Refuses negative numbers, which gives the failure test an entry that is well formed but not
// accepted.
int set_type(int v, int)
{
    if (v < 0)
        return -1;
    drive_type = v;
    return 0;
}

const Resource test_resources[] = {
    resource_string("KernalName", "kernal", &kernal_name, set_kernal),
    resource_string("DosName1541", "dos1541", &dos_name, set_dos),
    resource_int("Drive8Type", 1541, &drive_type, set_type),
    RESOURCE_LIST_END,
};

class RomsetTest : public ::testing::Test {
protected:
    std::string dir;

    // Runs once, ahead of the first SetUp. The table above has no "Directory" setting, so
    // sysfile_resources_init has to run before SetUp can set it.
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(resources_register(test_resources), 0);
        sysfile_init("C64");
        ASSERT_EQ(sysfile_resources_init(), 0);
    }

    void SetUp() override
    {
        char templ[] = "/tmp/orba-romset-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // Defaults come first; applied after the next line, they would reset Directory and the
        // test folder would not be searched.
        resources_set_defaults();
        ASSERT_EQ(resources_set_value("Directory", dir.c_str()), 0);
        romset_archive_clear();
    }
    void TearDown() override
    {
        romset_archive_clear();
        // The tests leave varying files behind, so the folder is removed with its contents.
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string write(const char *name, const char *text)
    {
        std::string p = dir + "/" + name;
        FILE *f = fopen(p.c_str(), "w");
        EXPECT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
        return p;
    }
    // A file that cannot be opened reads as an empty text, so a comparison with the expected
    // contents fails by itself.
    std::string read(const std::string &p)
    {
        std::string s;
        FILE *f = fopen(p.c_str(), "r");
        if (f == nullptr)
            return s;
        // An int, because EOF has to stay distinct from every byte value.
        int c;
        while ((c = fgetc(f)) != EOF)
            s += (char)c;
        fclose(f);
        return s;
    }
};

}  // namespace

TEST_F(RomsetTest, SingleSetLoadsThroughSearchPathAndDumpsBack)
{
    write("my.rom", "KernalName=\"kernal.new\"\nDrive8Type=1571\n\nNoSuchSetting=1\n[C128]\nDrive8Type=0\n");
    LogCapture log;
    EXPECT_EQ(romset_load("my.rom"), 0);  // unknown names only warn
    EXPECT_STREQ(kernal_name, "kernal.new");
    EXPECT_EQ(drive_type, 1571);  // stops at the "[" line
    std::string text = log.text();
    EXPECT_NE(text.find("Loading ROM set from file 'my.rom'"), std::string::npos);
    EXPECT_NE(text.find("Unknown resource specification at line 4."), std::string::npos);

    // A null pointer ends the list, and the dump follows the order of the list.
    const char *names[] = {"KernalName", "Drive8Type", nullptr};
    std::string out = dir + "/dump.rom";
    EXPECT_EQ(romset_dump(out.c_str(), names), 0);
    EXPECT_EQ(read(out), "KernalName=\"kernal.new\"\nDrive8Type=1571\n");
}

TEST_F(RomsetTest, SingleSetFailures)
{
    LogCapture log;
    EXPECT_EQ(romset_load(nullptr), -1);
    EXPECT_NE(log.text().find("ROM set filename is NULL!"), std::string::npos);
    EXPECT_EQ(romset_load("absent.rom"), -1);
    EXPECT_NE(log.text().find("Could not open file 'absent.rom' for reading ("), std::string::npos);

    write("bad.rom", "Drive8Type=-5\nno equals sign\n");
    // A positive 1 means the file was read but had bad entries; -1 is kept for a file that could
    // not be opened. The first line is refused by set_type, the second has no equals sign.
    EXPECT_EQ(romset_load("bad.rom"), 1);
    EXPECT_NE(log.text().find("Invalid resource specification at line 2."), std::string::npos);

    const char *names[] = {"KernalName", nullptr};
    std::string out = dir + "/no/such/dir.rom";
    EXPECT_EQ(romset_dump(out.c_str(), names), -1);
    EXPECT_NE(log.text().find("for writing ("), std::string::npos);
}

TEST_F(RomsetTest, ArchiveLoadReplacesDuplicatesAndSelectStripsQuotes)
{
    // Covers the accepted layout: a comment, a blank line, indented names and braces, quotes
    // inside a value, entries that cannot be applied, and a name used twice.
    std::string p = write("sets.orm",
                          "# ROM sets\n"
                          "\n"
                          "Default\n"
                          "{\n"
                          "\tKernalName=\"old\"\n"
                          "}\n"
                          "  Custom\n"
                          "  {\n"
                          "\tKernalName=\"my \"kernal\"\"\n"
                          "\tDrive8Type=1581\n"
                          "\tUnknownThing=3\n"
                          "\tnot an entry\n"
                          "  }\n"
                          "Default\n"
                          "{\n"
                          "\tDosName1541=\"dos-new\"\n"
                          "}\n");
    LogCapture log;
    // With 0 as second argument the sets are only stored; with 1 a set is also selected, as the
    // round trip test relies on.
    ASSERT_EQ(romset_archive_load(p.c_str(), 0), 0);
    // Three blocks but two names. The second "Default" takes the place of the first, so it keeps
    // index 0.
    ASSERT_EQ(romset_archive_get_number(), 2);
    EXPECT_STREQ(romset_archive_get_item(0), "Default");
    EXPECT_STREQ(romset_archive_get_item(1), "Custom");
    EXPECT_EQ(romset_archive_get_item(-1), nullptr);
    EXPECT_EQ(romset_archive_get_item(2), nullptr);

    // The unknown name and the line that is no entry do not make the selection fail.
    EXPECT_EQ(romset_archive_item_select("Custom"), 0);
    // All quotes are removed, the inner ones too: "my "kernal"" becomes my kernal.
    EXPECT_STREQ(kernal_name, "my kernal");
    EXPECT_EQ(drive_type, 1581);

    // The later "Default" replaced the earlier one's entries.
    EXPECT_EQ(romset_archive_item_select("Default"), 0);
    // Left over from "Custom": the replaced "Default" no longer sets KernalName, otherwise this
    // would read "old".
    EXPECT_STREQ(kernal_name, "my kernal");
    EXPECT_STREQ(dos_name, "dos-new");
    EXPECT_EQ(romset_archive_item_select("Nope"), -1);

    std::string one = dir + "/one.orm";
    EXPECT_EQ(romset_archive_item_save(one.c_str(), "Default"), 0);
    EXPECT_EQ(read(one), "Default\n{\n\tDosName1541=\"dos-new\"\n}\n");
    EXPECT_EQ(romset_archive_item_save(one.c_str(), "Nope"), -1);
}

TEST_F(RomsetTest, ArchiveParseErrorsKeepEarlierItems)
{
    LogCapture log;
    std::string p = write("cut.orm", "First\n{\nKernalName=\"a\"\n}\nSecond\n{\nKernalName=\"b\"\n");
    EXPECT_EQ(romset_archive_load(p.c_str(), 1), -1);
    EXPECT_NE(log.text().find("Parse error at line 7"), std::string::npos);
    ASSERT_EQ(romset_archive_get_number(), 1);
    EXPECT_STREQ(romset_archive_get_item(0), "First");

    romset_archive_clear();
    p = write("nobrace.orm", "First\nKernalName=\"a\"\n");
    EXPECT_EQ(romset_archive_load(p.c_str(), 0), -1);
    EXPECT_NE(log.text().find("Parse error at line 2"), std::string::npos);
    EXPECT_EQ(romset_archive_get_number(), 0);

    EXPECT_EQ(romset_archive_load((dir + "/absent.orm").c_str(), 0), -1);
    EXPECT_NE(log.text().find("for reading!"), std::string::npos);
}

TEST_F(RomsetTest, CreateSaveLoadSelectRoundTrip)
{
    resources_set_value("KernalName", "kernal-x");
    resources_set_value("Drive8Type", 1571);
    const char *names[] = {"KernalName", "Drive8Type", "NoSuchSetting", nullptr};
    // Takes the current values of the listed settings; the unknown name is left out without
    // failing the call.
    EXPECT_EQ(romset_archive_item_create("Mine", names), 0);
    EXPECT_EQ(romset_archive_item_create("Other", names), 0);
    std::string p = dir + "/all.orm";
    EXPECT_EQ(romset_archive_save(p.c_str()), 0);
    EXPECT_EQ(read(p),
              "Mine\n{\n\tKernalName=\"kernal-x\"\n\tDrive8Type=1571\n}\n"
              "Other\n{\n\tKernalName=\"kernal-x\"\n\tDrive8Type=1571\n}\n");

    EXPECT_EQ(romset_archive_item_delete("Mine"), 0);
    // Deleting the same name again finds nothing and gives -1.
    EXPECT_EQ(romset_archive_item_delete("Mine"), -1);
    ASSERT_EQ(romset_archive_get_number(), 1);
    EXPECT_STREQ(romset_archive_get_item(0), "Other");

    // Empties the archive and restores the factory values, so what is checked below can come only
    // from the file.
    romset_archive_clear();
    resources_set_defaults();
    ASSERT_EQ(romset_archive_load(p.c_str(), 1), 0);  // selects "Mine"
    EXPECT_STREQ(kernal_name, "kernal-x");
    EXPECT_EQ(drive_type, 1571);
}
