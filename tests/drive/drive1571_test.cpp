// The 1571 end to end: the machine's Kernal talks over the serial bus to a
// hardware-level 1571 (its DOS on the drive CPU, the disk through VIA2 and
// the GCR surface, side and speed through VIA1 port A) serving images made
// by the test. In its power-on 1541 mode it serves a D64; after "U0>M1" on
// the command channel it is double-sided and serves a D71 whose file lies
// on the second side. What it shows and writes is compared with the
// virtual drive's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../media/disk_fixture.h"
#include "support/harness.h"
#include "support/testdata.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A one-line BASIC program at $0801 printing `text`.
Bytes print_program(const std::string &text)
{
    std::string body = std::string(1, (char)0x99) + "\"" + text + "\"";
    Bytes p = {0x01, 0x08};
    unsigned next = 0x0801 + 4 + (unsigned)body.size() + 1;
    p.push_back((unsigned char)(next & 0xff));
    p.push_back((unsigned char)(next >> 8));
    p.push_back(10);
    p.push_back(0);
    p.insert(p.end(), body.begin(), body.end());
    p.insert(p.end(), {0, 0, 0});
    return p;
}

const std::string DOUBLE_SIDED = "OPEN15,8,15,\"U0>M1\":CLOSE15\n";

class Drive1571Test : public ::testing::Test {
protected:
    DiskTempDir dir;
    std::string roms;

    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/DRIVES/dos1571"))
            GTEST_SKIP() << "C64 or 1571 ROM images not found below " << testdata_path("roms");
        roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    }

    std::string make_disk(const std::string &name, int type, const std::vector<std::pair<std::string, Bytes>> &files)
    {
        std::string path = dir.file(name);
        disk_make_formatted(path, type, 35, "ORBA 1571", "71");
        Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
        EXPECT_NE(drive, nullptr);
        if (drive == nullptr)
            return path;
        for (const auto &f : files)
            EXPECT_EQ(disk_save(drive, f.first, f.second), 0) << f.first;
        vdrive_close_image_temporary(drive);
        return path;
    }

    RunResult run(int frames, const std::string &typed, const std::string &image, bool true_drive, int unit = 8)
    {
        std::string u = std::to_string(unit);
        std::vector<std::string> args = {"--frames", std::to_string(frames), "--warp", "--screen-text", "--type",
                                         typed,      "--",  "-directory",       roms,    "-drive" + u + "type",
                                         "1571"};
        args.push_back(true_drive ? "-truedrive" : "+truedrive");
        args.push_back("-" + u);
        args.push_back(image);
        return run_harness(args);
    }

    // The screen from the typed LIST to the harness's closing line.
    static std::string listing(const std::string &output)
    {
        size_t at = output.rfind("LIST");
        size_t end = output.find("\nframes ", at);
        return at == std::string::npos ? "" : output.substr(at, end - at);
    }

    // First track of a file's directory entry (the first directory block).
    static int first_track(const std::string &image, const std::string &name)
    {
        Bytes data = disk_read_bytes(image);
        const long dir_block = (357 + 1) * 256L;  // track 18, sector 1
        for (int e = 0; e < 8 && dir_block + e * 32 + 32 <= (long)data.size(); e++) {
            const unsigned char *entry = &data[dir_block + e * 32];
            std::string n;
            for (int i = 5; i < 21 && entry[i] != 0xa0; i++)
                n += (char)entry[i];
            if (n == name)
                return entry[3];
        }
        return -1;
    }

    void expect_listing_as_virtual(const std::string &image, const std::string &before, const std::string &file)
    {
        std::string typed = before + "LOAD\"$\",8\nLIST\n";
        RunResult hw = run(2500, typed, image, true);
        ASSERT_EQ(hw.status, 0) << hw.output;
        RunResult virt = run(1000, typed, image, false);
        ASSERT_EQ(virt.status, 0) << virt.output;
        EXPECT_NE(listing(hw.output).find("\"" + file + "\""), std::string::npos) << hw.output;
        EXPECT_NE(listing(hw.output).find("BLOCKS FREE."), std::string::npos) << hw.output;
        EXPECT_EQ(listing(hw.output), listing(virt.output)) << hw.output << "\n---\n" << virt.output;
        EXPECT_EQ(hw.output.find("JAM"), std::string::npos) << hw.output;
    }

    void expect_load_and_save(const std::string &image, int type, const std::string &before)
    {
        RunResult r = run(4000,
                          before + "LOAD\"GIVEN\",8\nRUN\nNEW\n10 PRINT\"ROUND TRIP\"\nSAVE\"PROG\",8\n"
                                   "NEW\nLOAD\"PROG\",8\nLIST\n",
                          image, true);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("\nGIVEN 1571\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("10 PRINT\"ROUND TRIP\""), std::string::npos) << r.output;

        Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 1);
        ASSERT_NE(drive, nullptr);
        int status = -1;
        Bytes data = disk_load(drive, "PROG", &status);
        vdrive_close_image_temporary(drive);
        EXPECT_EQ(status, 0) << type;
        ASSERT_GE(data.size(), 4u) << r.output;
        EXPECT_EQ(data[0], 0x01);  // saved from $0801
        EXPECT_EQ(data[1], 0x08);
        EXPECT_NE(std::string(data.begin(), data.end()).find("ROUND TRIP"), std::string::npos);
    }

    // A D71 whose side 0 is full, so that "GIVEN" lies on side 1.
    std::string make_double_sided_disk()
    {
        Bytes filler(664 * 254, 0x5a);
        filler[0] = 0x00;
        filler[1] = 0x10;
        std::string image = make_disk("double.d71", DISK_IMAGE_TYPE_D71,
                                      {{"FILLER", filler}, {"GIVEN", print_program("GIVEN 1571")}});
        return image;
    }
};

TEST_F(Drive1571Test, D64DirectoryListingMatchesTheVirtualDrive)
{
    std::string image = make_disk("list.d64", DISK_IMAGE_TYPE_D64,
                                  {{"FIRST", Bytes(600, 1)}, {"SECOND", print_program("X")}});
    expect_listing_as_virtual(image, "", "SECOND");
}

TEST_F(Drive1571Test, D64ProgramLoadsAndASaveLandsInTheImage)
{
    std::string image = make_disk("save.d64", DISK_IMAGE_TYPE_D64, {{"GIVEN", print_program("GIVEN 1571")}});
    expect_load_and_save(image, DISK_IMAGE_TYPE_D64, "");
}

TEST_F(Drive1571Test, D71SecondSideListsInDoubleSidedMode)
{
    std::string image = make_double_sided_disk();
    ASSERT_GT(first_track(image, "GIVEN"), 35);
    expect_listing_as_virtual(image, DOUBLE_SIDED, "GIVEN");
}

// Drive 1 is unit 9; its side select reaches its own head.
TEST_F(Drive1571Test, D71SecondSideOnUnitNine)
{
    std::string image = make_double_sided_disk();
    RunResult hw = run(3000, "OPEN15,9,15,\"U0>M1\":CLOSE15\nLOAD\"GIVEN\",9\nRUN\n", image, true, 9);
    ASSERT_EQ(hw.status, 0) << hw.output;
    EXPECT_NE(hw.output.find("\nGIVEN 1571\n"), std::string::npos) << hw.output;
}

// Without "U0>M1" the drive stays in its power-on 1541 mode and counts
// only the first side's free blocks, which tells that the switch is the
// drive's own.
TEST_F(Drive1571Test, D71InThePowerOnModeCountsOnlyTheFirstSide)
{
    std::string image = make_double_sided_disk();
    RunResult hw = run(2500, "LOAD\"$\",8\nLIST\n", image, true);
    ASSERT_EQ(hw.status, 0) << hw.output;
    EXPECT_NE(listing(hw.output).find("\n0 BLOCKS FREE."), std::string::npos) << hw.output;
}

TEST_F(Drive1571Test, D71SecondSideLoadsAndSavesInDoubleSidedMode)
{
    std::string image = make_double_sided_disk();
    ASSERT_GT(first_track(image, "GIVEN"), 35);
    expect_load_and_save(image, DISK_IMAGE_TYPE_D71, DOUBLE_SIDED);
}

}  // namespace
