// The 1581 end to end: the machine's Kernal talks over the serial bus to a
// hardware-level 1581 (its DOS on the drive CPU, the bus through its CIA,
// the sectors through the job handler) serving a D81 made by the test, and
// what it shows and writes is compared with the virtual drive's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../media/disk_fixture.h"
#include "harness.h"
#include "media/vdrive-dir.h"
#include "testdata.h"

namespace {

class Drive1581HarnessTest : public ::testing::Test {
protected:
    DiskTempDir dir;

    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/DRIVES/dos1581"))
            GTEST_SKIP() << "C64 or 1581 ROM images not found below " << testdata_path("roms");
    }
    RunResult run(const std::string &typed, const std::string &image, bool true_drive, long frames)
    {
        std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
        std::vector<std::string> args = {"--frames", std::to_string(frames), "--warp", "--type", typed,
                                         "--screen-text", "--", "-directory", roms, "-drive8type", "1581"};
        args.push_back(true_drive ? "-truedrive" : "+truedrive");
        args.push_back("-8");
        args.push_back(image);
        return run_harness(args);
    }
    // The screen from the typed LIST to the end of the screen text.
    static std::string listing(const std::string &output)
    {
        size_t at = output.find("LIST");
        size_t end = output.find("\nframes ", at);
        return at == std::string::npos ? "" : output.substr(at, end - at);
    }
};

TEST_F(Drive1581HarnessTest, DirectoryListingMatchesTheVirtualDrive)
{
    std::string image = dir.file("list.d81");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D81, 80, "ORBA 1581 DISK", "81");
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(disk_save(drive, "FIRST", std::vector<unsigned char>(600, 1)), 0);
    ASSERT_EQ(disk_save(drive, "SECOND,S,W", std::vector<unsigned char>(10, 2), 2), 0);
    vdrive_close_image_temporary(drive);

    RunResult hw = run("LOAD\"$\",8\\nLIST\\n", image, true, 1500);
    ASSERT_EQ(hw.status, 0) << hw.output;
    RunResult virt = run("LOAD\"$\",8\\nLIST\\n", image, false, 600);
    ASSERT_EQ(virt.status, 0) << virt.output;
    EXPECT_NE(hw.output.find("\"ORBA 1581 DISK  \" 81 3D"), std::string::npos) << hw.output;
    EXPECT_NE(hw.output.find("\"FIRST\""), std::string::npos) << hw.output;
    EXPECT_NE(hw.output.find("BLOCKS FREE."), std::string::npos) << hw.output;
    EXPECT_EQ(listing(hw.output), listing(virt.output)) << hw.output << "\n---\n" << virt.output;
}

TEST_F(Drive1581HarnessTest, SavedProgramLoadsBackAndLandsInTheImage)
{
    std::string image = dir.file("save.d81");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D81, 80);
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    std::vector<unsigned char> program = {0x01, 0x08, 0x0b, 0x08, 0x0a, 0x00, 0x99, 0x22,
                                          'H', 'W', 0x22, 0x00, 0x00, 0x00};
    ASSERT_EQ(disk_save(drive, "GIVEN", program), 0);
    vdrive_close_image_temporary(drive);

    RunResult r = run("LOAD\"GIVEN\",8\nRUN\nNEW\n10 PRINT\"ROUND TRIP\"\nSAVE\"PROG\",8\n"
                      "NEW\nLOAD\"PROG\",8\nLIST\n",
                      image, true, 3000);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nHW\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("10 PRINT\"ROUND TRIP\""), std::string::npos) << r.output;

    drive = vdrive_open_image_temporary(image.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    std::vector<unsigned char> data = disk_load(drive, "PROG");
    vdrive_close_image_temporary(drive);
    ASSERT_GE(data.size(), 4u) << r.output;
    EXPECT_EQ(data[0], 0x01);  // saved from $0801
    EXPECT_EQ(data[1], 0x08);
    EXPECT_NE(std::string(data.begin(), data.end()).find("ROUND TRIP"), std::string::npos);
}

// With no file loaded before, "*" is the first file of the directory. The
// DOS takes that road without the disk check that other commands make, so
// it relies on the start-up having set the disk up; the command channel
// then says all is well.
TEST_F(Drive1581HarnessTest, LoadStarAsTheFirstCommandLoadsTheFirstFile)
{
    std::string image = dir.file("star.d81");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D81, 80);
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    std::vector<unsigned char> first = {0x01, 0x08, 0x0d, 0x08, 0x0a, 0x00, 0x99, 0x22,
                                        'S', 'T', 'A', 'R', '1', 0x22, 0x00, 0x00, 0x00};
    std::vector<unsigned char> second = first;
    second[12] = '2';
    ASSERT_EQ(disk_save(drive, "ONE", first), 0);
    ASSERT_EQ(disk_save(drive, "TWO", second), 0);
    vdrive_close_image_temporary(drive);

    RunResult r = run("LOAD\"*\",8\nRUN\n10 OPEN1,8,15:INPUT#1,A,B$,C,D:PRINTA;B$;C;D\nRUN\n", image, true, 1500);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("FILE NOT FOUND"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nSTAR1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n 0 OK 0  0\n"), std::string::npos) << r.output;
}

// The DOS's start-up looks for the boot file "COPYRIGHT CBM 86" (a USR
// file of blocks: address, count, bytes, sum) and runs it. This one makes
// the drive answer as unit 9 and goes on with the ordinary start.
TEST_F(Drive1581HarnessTest, TheBootFileRunsAtStartUp)
{
    std::string image = dir.file("boot.d81");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D81, 80, "BOOTS", "BT");
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    // LDA #$29 : STA $77 : LDA #$49 : STA $78 : JMP $A94C (listen and
    // talk address of unit 9, back to the start-up)
    std::vector<unsigned char> code = {0xa9, 0x29, 0x85, 0x77, 0xa9, 0x49, 0x85, 0x78, 0x4c, 0x4c, 0xa9};
    std::vector<unsigned char> boot = {0x00, 0x05, (unsigned char)code.size()};
    boot.insert(boot.end(), code.begin(), code.end());
    unsigned sum = 0;
    for (unsigned char b : boot) {
        sum += b;
        sum = (sum & 0xff) + (sum >> 8);
    }
    boot.push_back((unsigned char)sum);
    ASSERT_EQ(disk_save(drive, "COPYRIGHT CBM 86,U,W", boot, 2), 0);
    vdrive_close_image_temporary(drive);

    RunResult r = run("LOAD\"$\",9\\nLIST\\n", image, true, 1500);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"BOOTS           \" BT 3D"), std::string::npos) << r.output;
}

// A SAVE to a D81 attached read-only is refused with the DOS's own message
// and leaves the file as it was.
TEST_F(Drive1581HarnessTest, SaveToAReadOnlyImageReportsWriteProtect)
{
    std::string image = dir.file("protected.d81");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D81, 80);
    std::vector<unsigned char> before = disk_read_bytes(image);
    std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    RunResult r = run_harness({"--frames", "1500", "--warp", "--type",
                               "10 PRINT\"KEEP\"\nSAVE\"PROG\",8\n"
                               "10 OPEN1,8,15:INPUT#1,A,B$:PRINTA;B$\nRUN\n",
                               "--screen-text", "--", "-directory", roms, "-drive8type", "1581", "-truedrive",
                               "-attach8ro", "-8", image});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(" 26 WRITE PROTECT ON"), std::string::npos) << r.output;
    EXPECT_EQ(disk_read_bytes(image), before);
}

// Autostart loads through the virtual drive and switches true drive
// emulation back on from inside its Kernal trap, which removes the traps.
TEST_F(Drive1581HarnessTest, AutostartWithTheTrueDriveRunsTheProgram)
{
    std::string image = dir.file("auto.d81");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D81, 80);
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    std::vector<unsigned char> program = {0x01, 0x08, 0x0c, 0x08, 0x0a, 0x00, 0x99, 0x22,
                                          'A', 'U', 'T', 'O', 0x22, 0x00, 0x00, 0x00};
    ASSERT_EQ(disk_save(drive, "AUTO", program), 0);
    vdrive_close_image_temporary(drive);
    std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    RunResult r = run_harness({"--frames", "600", "--warp", "--screen-text", "--", "-directory", roms, "-drive8type",
                               "1581", "-truedrive", "-autostart", image});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Turning true drive emulation on."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nAUTO\n"), std::string::npos) << r.output;
}

}  // namespace
