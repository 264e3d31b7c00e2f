// The drive settings and options as one table: every setting registered
// with its factory value, every option in the help, and the setters' rules
// (type replacement, dual drives, idle methods, extension policy, the sync
// factor, DOS ROM reloads, RAM expansions), with the shared ROM images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/wd1770.h"
#include "machine/interrupt.h"
#include "media/attach.h"
#include "media/vdrive.h"
#include "../media/disk_fixture.h"
#include "drive_core_setup.h"
#include "machine/maincpu.h"
#include "../support/harness.h"
#include "../support/log_capture.h"
#include "../support/testdata.h"

namespace {

// The factory value is a variant holding an int or a C string, and the held kind decides how a row
// is compared: numbers by value, names with a string compare.
struct SettingRow {
    const char *name;
    ResourceValue factory;
};

// In registration order.
const SettingRow drive_settings[] = {
    {"DriveTrueEmulation", 0},
    {"Drive8Type", 1541},
    {"Drive9Type", 0},
    {"Drive8ParallelCable", 0},
    {"Drive9ParallelCable", 0},
    {"Drive8ExtendImagePolicy", 0},
    {"Drive9ExtendImagePolicy", 0},
    {"Drive8IdleMethod", 2},
    {"Drive9IdleMethod", 2},
    {"VideoStandard", -1},
    {"DosName1541", "dos1541"},
    {"DosName1541ii", "d1541II"},
    {"DosName1571", "dos1571"},
    {"DosName1581", "dos1581"},
    {"DosName2031", "dos2031"},
    {"DosName2040", "dos2040"},
    {"DosName3040", "dos3040"},
    {"DosName4040", "dos4040"},
    {"DosName1001", "dos1001"},
    {"Drive8RAM2000", 0},
    {"Drive9RAM2000", 0},
    {"Drive8RAM4000", 0},
    {"Drive9RAM4000", 0},
    {"Drive8RAM6000", 0},
    {"Drive9RAM6000", 0},
    {"Drive8RAM8000", 0},
    {"Drive9RAM8000", 0},
    {"Drive8RAMA000", 0},
    {"Drive9RAMA000", 0},
};

// The core is registered once for the whole suite and restarted before each test. Settings outlive
// a single test body, so the tests that change ROM names put the factory names back as their last
// step.
class DriveSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drive_core_register(); }

    void SetUp() override
    {
        // A skip here returns from SetUp, and gtest then leaves the test body out too, so no test
        // has to check for the ROMs itself.
        if (!testdata_exists("roms/DRIVES/dos1541"))
            GTEST_SKIP() << "drive ROMs not found (set ORBA_TESTDATA to the shared data folder)";
        ASSERT_NO_FATAL_FAILURE(drive_core_restart());
        // The main clock is a global that all tests of the process share, so it goes back to 0
        // before drive_init runs.
        maincpu_clk = 0;
        // The capture lasts only until SetUp returns. A test that wants to look at log text makes
        // its own.
        LogCapture quiet;
        ASSERT_EQ(drive_init(985248, 1022730), 0);
    }

    // Runs one command line. The arguments come by value because argv needs writable strings that
    // live until cmdline_parse returns. argc counts the program name but not the closing null
    // pointer.
    static int parse(std::vector<std::string> args)
    {
        args.insert(args.begin(), "orba");
        std::vector<char *> argv;
        // The pointers are taken only after the program name is in place: inserting at the front
        // moves the strings, and a pointer taken earlier could be left dangling.
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = (int)args.size();
        return cmdline_parse(&argc, argv.data());
    }
};

TEST_F(DriveSettingsTest, EverySettingIsRegisteredInOrderWithItsFactoryValue)
{
    for (const SettingRow &row : drive_settings) {
        ResourceValue v;
        // A setting registered with the other kind of value fails as well, because std::get throws
        // when the variant does not hold the type asked for.
        ASSERT_EQ(resources_get_default_value(row.name, &v), 0) << row.name;
        if (std::holds_alternative<int>(row.factory))
            EXPECT_EQ(std::get<int>(v), std::get<int>(row.factory)) << row.name;
        else
            EXPECT_STREQ(std::get<const char *>(v), std::get<const char *>(row.factory)) << row.name;
    }
    // The settings file lists them in registration order.
    std::string written;
    for (int i = 0; i < resources_get_num(); i++) {
        // Each entry gets a temporary file of its own, which vanishes at fclose. C demands a
        // reposition such as rewind between writing and reading the same stream. Only the first
        // line of an entry is kept, and an entry that writes nothing adds nothing.
        FILE *f = std::tmpfile();
        resources_write_entry(f, i);
        std::rewind(f);
        char line[256] = {0};
        if (std::fgets(line, sizeof line, f) != nullptr)
            written += line;
        std::fclose(f);
    }
    // Each search starts where the previous name was found, so a name written too early is not
    // found any more. Other settings may stand in between. The "=" keeps "DosName1541" from
    // matching the line of "DosName1541ii".
    size_t at = 0;
    for (const SettingRow &row : drive_settings) {
        size_t next = written.find(std::string(row.name) + "=", at);
        ASSERT_NE(next, std::string::npos) << row.name << " after position " << at << "\n" << written;
        at = next;
    }
}

TEST_F(DriveSettingsTest, TheHelpListsAllFortyFourOptionsInOrder)
{
    std::vector<std::string> expected = {"-truedrive", "+truedrive", "-drive8type", "-drive9type", "-parallel8",
                                         "+parallel8", "-parallel9", "+parallel9", "-drive8idle", "-drive9idle",
                                         "-drive8extend", "-drive9extend", "-pal", "-ntsc", "-ntscold", "-dos1541",
                                         "-dos1541II", "-dos1571", "-dos1581", "-dos2031", "-dos2040", "-dos3040",
                                         "-dos4040", "-dos1001"};
    // The address is the outer loop, so the four forms for $2000 come first, then the four for
    // $4000, and so on. These 5 x 4 = 20 names and the 24 above make 44.
    for (const char *e : {"2000", "4000", "6000", "8000", "a000"})
        for (const char *form : {"-drive8ram", "+drive8ram", "-drive9ram", "+drive9ram"})
            expected.push_back(std::string(form) + e);
    ASSERT_EQ(expected.size(), 44u);
    const CmdlineOption *options = cmdline_get_options();
    int count = cmdline_get_num_options();
    int at = 0;
    // One forward pass over the option table: the index never goes back, so an option placed too
    // early counts as missing. Options that are not in the list may stand between. The assertion
    // stops the test before an index past the end is used.
    for (const std::string &name : expected) {
        while (at < count && name != options[at].name)
            at++;
        ASSERT_LT(at, count) << name << " missing or out of order";
        ASSERT_NE(options[at].description, nullptr);
    }
    for (int i = 0; i < count; i++) {
        if (std::string(options[i].name) == "+drive9rama000") {
            EXPECT_STREQ(options[i].description, "Disable 8KB RAM expansion from $A000-$BFFF");
        }
    }

    // And the program's -help shows them in that order.
    RunResult r = run_harness({"--", "-help"});
    // A name has to begin a line but is matched as a prefix. If "-dos1541" were missing, its
    // search would stop at the "-dos1541II" line. Stepping past that newline then makes the search
    // for "-dos1541II" fail, so the gap still shows.
    size_t pos = 0;
    for (const std::string &name : expected) {
        size_t next = r.output.find("\n" + name, pos);
        ASSERT_NE(next, std::string::npos) << name << "\n" << r.output;
        pos = next + 1;
    }
}

// One call of a setter: preparation, setting and value, expected result, and a look at the state
// afterwards. An empty check means that the return value is all there is to test.
struct SetterCase {
    const char *what;
    std::function<void()> before;
    const char *setting;
    ResourceValue value;
    int result;
    std::function<void(const std::string &log)> check;
};

TEST_F(DriveSettingsTest, SettersFollowTheirRules)
{
    // The cases keep a pointer into this string, so it has to live until the loop below is done.
    const std::string dos1541 = testdata_path("roms/DRIVES/dos1541");
    // The loop calls the preparation unconditionally, and an empty std::function would throw, so
    // cases without one use this.
    auto nothing = [] {};
    // The cases run in order on the same drives with no restart between them, so each inherits
    // what the earlier ones left. The RAM case, for one, has to select the 1541 again because the
    // idle method case leaves a 1541-II.
    const SetterCase cases[] = {
        {"2031 without the IEEE-488 cartridge becomes a 1541", nothing, "Drive8Type", DRIVE_TYPE_2031, 0,
         [](const std::string &) { EXPECT_EQ(drive[0].type, DRIVE_TYPE_1541); }},
        {"idle method 3 is refused", nothing, "Drive8IdleMethod", 3, -1,
         [](const std::string &) { EXPECT_EQ(drive[0].idle_method, 2); }},
        {"idle method -1 is refused", nothing, "Drive8IdleMethod", -1, -1,
         [](const std::string &) { EXPECT_EQ(drive[0].idle_method, 2); }},
        {"idle method 2 on a 1541-II patches nothing",
         [&] {
             // The 1541-II gets the 1541's ROM, so only the drive type differs from a drive that
             // would be patched. Method 0 comes first, which makes the step to 2 a real change
             // made with the new type in place.
             ASSERT_EQ(resources_set_value("DosName1541ii", dos1541.c_str()), 0);
             ASSERT_EQ(resources_set_value("Drive8IdleMethod", 0), 0);
             ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541II), 0);
         },
         "Drive8IdleMethod", 2, 0,
         [](const std::string &) {
             EXPECT_EQ(drive[0].idle_method, 2);
             // The mask turns a CPU address into an index in the ROM array: $EC9B becomes $6C9B.
             // $00 is the opcode of BRK and $EA that of NOP, the bytes that must not appear at
             // these two places.
             EXPECT_NE(drive[0].rom[0xec9b & 0x7fff], 0x00) << "no idle BRK";
             EXPECT_NE(drive[0].rom[0xeae4 & 0x7fff], 0xea);
         }},
        {"VideoStandard 0 is refused", nothing, "VideoStandard", 0, -1, nullptr},
        {"VideoStandard -4 is refused", nothing, "VideoStandard", -4, -1, nullptr},
        {"VideoStandard 64000 is a sync factor without a machine reset",
         [] { maincpu_int_status.pending &= ~IK_RESET; }, "VideoStandard", 64000, 0,
         [](const std::string &) {
             // The factor is 16.16 fixed point, split into whole cycles and a fraction. 64000 is
             // below 65536, so the whole part is 0 and the fraction carries it all. The
             // preparation cleared the reset flag, so one seen here could only come from the
             // setter.
             EXPECT_EQ((drive0_context.whole_cycles[1] << 16) | drive0_context.fraction_cycles[1], 64000u);
             EXPECT_EQ(maincpu_int_status.pending & IK_RESET, 0u);
         }},
        {"an unchanged DosName1541 loads nothing", nothing, "DosName1541", "dos1541", 0,
         [](const std::string &log) { EXPECT_EQ(log.find("Loading system file"), std::string::npos) << log; }},
        {"a new DosName1541 loads the ROM again", nothing, "DosName1541", dos1541.c_str(), 0,
         [](const std::string &log) { EXPECT_NE(log.find("Loading system file"), std::string::npos) << log; }},
        {"extension policy 3 is refused", nothing, "Drive9ExtendImagePolicy", 3, -1,
         [](const std::string &) { EXPECT_EQ(drive[1].extend_policy, 0); }},
        {"extension policy 2 is taken", nothing, "Drive9ExtendImagePolicy", 2, 0,
         [](const std::string &) { EXPECT_EQ(drive[1].extend_policy, 2); }},
        {"the parallel cable takes any value", nothing, "Drive8ParallelCable", 5, 0,
         [](const std::string &) { EXPECT_EQ(drive[0].parallel_cable_enabled, 5); }},
        {"a RAM expansion on a 1541 is mapped, cleared",
         [] { ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541), 0); }, "Drive8RAM6000", 1, 0,
         [](const std::string &) {
             // The index counts 8 KB blocks from $2000: 0 for $2000, 2 for $6000, 4 for $A000.
             EXPECT_EQ(drive[0].ram_expansion_enabled[2], 1);
             drivecpu_store(&drive0_context, 0x6123, 0x5a);
             EXPECT_EQ(drivecpu_read(&drive0_context, 0x6123), 0x5a);
             // Setting the same value again is not skipped here, unlike an unchanged DOS name: the
             // memory map is built anew and the stored $5A is lost.
             ASSERT_EQ(resources_set_value("Drive8RAM6000", 1), 0);
             EXPECT_EQ(drivecpu_read(&drive0_context, 0x6123), 0x00) << "a rebuilt map clears it";
         }},
    };
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        // The capture starts after the preparation, so ROM loads done there cannot be taken for
        // loads by the setter under test.
        LogCapture log;
        EXPECT_EQ(resources_set_value(c.setting, c.value), c.result);
        if (c.check)
            c.check(log.text());
    }
    resources_set_value("DosName1541ii", "d1541II");
    resources_set_value("DosName1541", "dos1541");
    resources_set_value("VideoStandard", -1);
}

TEST_F(DriveSettingsTest, OptionsReachTheirSettings)
{
    // One command line mixes options with and without an argument, so an option that took one
    // argument too many or too few would upset those after it.
    ASSERT_EQ(parse({"-dos1541II", "dos1541", "-drive9extend", "1", "-parallel9", "-drive8rama000", "-ntsc"}), 0);
    const char *name = nullptr;
    ASSERT_EQ(resources_get_value("DosName1541ii", &name), 0);
    EXPECT_STREQ(name, "dos1541");
    EXPECT_EQ(drive[1].extend_policy, 1);
    EXPECT_EQ(drive[1].parallel_cable_enabled, 1);
    EXPECT_EQ(drive[0].ram_expansion_enabled[4], 1);
    int standard = 0;
    ASSERT_EQ(resources_get_value("VideoStandard", &standard), 0);
    EXPECT_EQ(standard, -2);
    ASSERT_EQ(parse({"+parallel9", "+drive8rama000", "-pal"}), 0);
    EXPECT_EQ(drive[1].parallel_cable_enabled, 0);
    EXPECT_EQ(drive[0].ram_expansion_enabled[4], 0);
    resources_set_value("DosName1541ii", "d1541II");
}

// What a 1581 wrote to its D81 (through the controller, not the drive
// core) is seen by the virtual drive once true drive emulation is off.
TEST_F(DriveSettingsTest, SwitchingOffRereadsTheBamOfA1581sD81)
{
    DiskTempDir dir;
    std::string d81 = dir.file("tde.d81");
    disk_make_formatted(d81, DISK_IMAGE_TYPE_D81);
    // The type is chosen before the disk is attached, so the image goes to the WD1770 controller
    // and the GCR side of the drive stays without one, as the two checks below confirm.
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1581), 0);
    attach_init();
    ASSERT_EQ(attach_disk(8, d81.c_str()), 0);
    ASSERT_NE(wd1770_state(0)->image, nullptr);
    ASSERT_EQ(drive[0].image, nullptr);
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);

    Vdrive *vdrive = attach_get_vdrive(8);
    BYTE bam[256];
    ASSERT_EQ(disk_image_read_sector(vdrive->image, bam, 40, 1), 0);
    // Flipping all eight bits guarantees that the byte differs from the copy the virtual drive
    // already holds, so a skipped reread cannot pass unnoticed.
    bam[0x20] ^= 0xff;  // as a save by the drive's DOS would change it
    ASSERT_EQ(disk_image_write_sector(vdrive->image, bam, 40, 1), 0);
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 0), 0);
    // The virtual drive keeps the sectors of track 40 one after the other, 256 bytes each, so byte
    // $20 of sector 1 is at 256 + 32 = 288.
    EXPECT_EQ(vdrive->bam[256 + 0x20], bam[0x20]);
    attach_detach_disk(8);
    resources_set_value("Drive8Type", DRIVE_TYPE_1541);
}

// A dual drive needs the IEEE-488 bus, so this runs the whole program with
// the interface cartridge (any 4 KB image).
TEST(DriveSettingsHarnessTest, ADualDriveOnUnit8TurnsUnit9Off)
{
    if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/DRIVES/dos1001"))
        GTEST_SKIP() << "C64 or 8050 ROM images not found below " << testdata_path("roms");
    // mkstemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/orba-ieee-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<char> image(4096, 0);
    ASSERT_EQ(write(fd, image.data(), image.size()), (ssize_t)image.size());
    close(fd);
    std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    // Unit 9 is made a 1541 before unit 8 becomes an 8050, so there is a second drive for the dual
    // drive to turn off. The cartridge comes ahead of both types.
    RunResult r = run_harness({"--frames", "5", "--", "-directory", roms, "-cartieee488", path, "-drive9type",
                               "1541", "-drive8type", "8050", "-truedrive"});
    // Removed before the result is checked, so a failed assertion below leaves no file behind.
    unlink(path);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Warning - Dual disk drive disables second emulated drive"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Drive 9: RESET."), std::string::npos) << "unit 9 stays off\n" << r.output;
}

}  // namespace
