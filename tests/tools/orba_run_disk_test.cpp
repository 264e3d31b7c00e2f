// Disks through the DOS end to end: the real Kernal talks to the virtual
// drive over the serial traps while the harness types at the keyboard. The
// images are made by the tests; the ROMs come from the shared test data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "../media/disk_fixture.h"
#include "media/vdrive-dir.h"
#include "harness.h"
#include "testdata.h"

namespace {

// Each test makes its image in dir, closes it, runs the harness on it and checks the screen text;
// some then reopen the image to check what was stored. Without the kernal, basic and chargen ROMs
// the tests are skipped.
class DiskHarnessTest : public ::testing::Test {
protected:
    DiskTempDir dir;

    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/C64/basic")
            || !testdata_exists("roms/C64/chargen"))
            GTEST_SKIP() << "C64 ROM images not found below " << testdata_path("roms/C64");
    }
    // Options before the "--" belong to the harness, those after it to the emulator, which gets
    // the image as unit 8. Warp keeps the run short; frames must leave time for the boot, the
    // typing and the disk work, so longer scripts ask for 1500.
    RunResult run(const std::string &typed, const std::string &image, long frames = 1200)
    {
        std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
        return run_harness({"--frames", std::to_string(frames), "--warp", "--type", typed, "--screen-text", "--",
                            "-directory", roms, "-8", image});
    }
};

TEST_F(DiskHarnessTest, DirectoryListingOfATestDisk)
{
    std::string image = dir.file("list.d64");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D64, 35, "ORBA TEST DISK", "OT");
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    // A 1541 block holds 254 bytes of a file, so 300 bytes take 2 blocks and the 10 bytes below
    // take 1; a fresh 35-track disk has 664 free, and 664 - 3 gives the 661 checked at the end.
    ASSERT_EQ(disk_save(drive, "FIRST", std::vector<unsigned char>(300, 1)), 0);
    ASSERT_EQ(disk_save(drive, "SECOND,S,W", std::vector<unsigned char>(10, 2), 2), 0);
    vdrive_close_image_temporary(drive);

    RunResult r = run("LOAD\"$\",8\\nLIST\\n", image);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("0 \"ORBA TEST DISK  \" OT 2A"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2    \"FIRST\"            PRG"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1    \"SECOND\"           SEQ"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("661 BLOCKS FREE."), std::string::npos) << r.output;
}

TEST_F(DiskHarnessTest, SaveThenLoadRoundTripsABasicProgram)
{
    std::string image = dir.file("save.d64");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D64);
    // The first SAVE, NEW and LOAD prove the round trip by listing and running. The second SAVE
    // must be refused, and since BASIC allows INPUT# only in a program, a new one is typed to read
    // the error channel.
    RunResult r = run("10 PRINT\"ROUND TRIP\"\\nSAVE\"PROG\",8\\nNEW\\nLOAD\"PROG\",8\\nLIST\\nRUN\\n"
                      "SAVE\"PROG\",8\\nNEW\\n10 OPEN1,8,15:INPUT#1,A,B$:PRINTA;B$\\nRUN\\n",
                      image, 1500);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("10 PRINT\"ROUND TRIP\""), std::string::npos) << r.output;
    // The leading newline matches the line RUN prints, not the listing or the typed text, where a
    // quote stands before the words.
    EXPECT_NE(r.output.find("\nROUND TRIP"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" 63 FILE EXISTS"), std::string::npos) << r.output;  // the second SAVE: file exists

    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    vdrive_dir_find_first_slot(drive, (const BYTE *)"PROG", 4, 0);
    BYTE *entry = vdrive_dir_find_next_slot(drive);
    ASSERT_NE(entry, nullptr);
    // $82 marks a closed PRG file, and byte 30 is the low byte of its length in blocks.
    EXPECT_EQ(entry[2], 0x82);
    EXPECT_EQ(entry[30], 1);
    std::vector<unsigned char> data = disk_load(drive, "PROG");
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(data[0], 0x01);  // saved from $0801
    EXPECT_EQ(data[1], 0x08);
    EXPECT_EQ(vdrive_dir_find_next_slot(drive), nullptr);  // only one PROG
    vdrive_close_image_temporary(drive);
}

TEST_F(DiskHarnessTest, LoopingDirectoryGivesAnErrorAndTheMachineGoesOn)
{
    std::string image = dir.file("loop.d64");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D64);
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    // Eight entries of 32 bytes fill one 256-byte directory block, so F7 sits in the last slot and
    // the listing still shows it before the bad link is followed.
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(disk_save(drive, "F" + std::to_string(i), {1, 8, 0, 0}), 0);
    BYTE blk[256];
    disk_image_read_sector(drive->image, blk, 18, 1);
    blk[0] = 18;  // the only directory block links to itself
    blk[1] = 1;
    disk_image_write_sector(drive->image, blk, 18, 1);
    vdrive_close_image_temporary(drive);

    RunResult r = run("LOAD\"$\",8\\nLIST\\nNEW\\n10 OPEN1,8,15:INPUT#1,A,B$,C,D:PRINTA;B$;C;D\\nRUN\\n"
                      "PRINT\"STILL HERE\"\\n",
                      image, 1500);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"F7\""), std::string::npos) << r.output;
    // PRINT puts a space before and after a positive number, hence two spaces between track 18 and
    // sector 1.
    EXPECT_NE(r.output.find(" 66 ILLEGAL TRACK OR SECTOR 18  1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nSTILL HERE"), std::string::npos) << r.output;
}

// A packed image written to is packed again when the harness ends: the exit
// handler detaches the image before the unpacked copy is removed.
TEST_F(DiskHarnessTest, SaveToAGzippedImageIsPackedBackAtExit)
{
    std::string plain = dir.file("packed.d64");
    disk_make_formatted(plain, DISK_IMAGE_TYPE_D64);
    std::vector<unsigned char> bytes = disk_read_bytes(plain);
    std::string packed = dir.file("packed.d64.gz");
    gzFile gz = gzopen(packed.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), (unsigned)bytes.size()), (int)bytes.size());
    gzclose(gz);
    dir.file("packed.d64.g~");  // a backup, should one be made

    RunResult r = run("10 PRINT\"PACKED\"\nSAVE\"KEPT\",8\n", packed, 900);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("changes are lost"), std::string::npos) << r.output;

    gz = gzopen(packed.c_str(), "rb");
    ASSERT_NE(gz, nullptr);
    // One byte more than the image, so that a repacked file that has grown gives n one too large
    // instead of passing as the right size.
    std::vector<unsigned char> back(bytes.size() + 1);
    int n = gzread(gz, back.data(), (unsigned)back.size());
    gzclose(gz);
    ASSERT_EQ(n, (int)bytes.size());
    back.resize((size_t)n);
    // The unpacked bytes replace the plain image, which was written before the run and does not
    // hold KEPT.
    disk_write_bytes(plain, back);
    Vdrive *drive = vdrive_open_image_temporary(plain.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    std::vector<unsigned char> data = disk_load(drive, "KEPT");
    vdrive_close_image_temporary(drive);
    ASSERT_GE(data.size(), 2u) << r.output;
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x08);
}

}  // namespace
