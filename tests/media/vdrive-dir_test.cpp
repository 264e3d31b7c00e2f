// Directory slots and the "$" listing: patterns, entry lines, growing the
// directory, removing files and directories that loop.
#include <gtest/gtest.h>

#include <cstring>

#include "disk_drive_fixture.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-command.h"
#include "media/vdrive-dir.h"
#include "media/vdrive.h"

namespace {

class VdriveDirTest : public DiskDriveTest {
protected:
    void open(int type)
    {
        ASSERT_NO_FATAL_FAILURE(open_formatted("dir" + std::to_string(type), type));
        disk_status(drive);
    }
    // Puts an entry into slot i of the first directory block.
    void put_entry(int i, const char *name, BYTE type, int blocks = 1, int track = 0, int sector = 0)
    {
        BYTE blk[256];
        disk_image_read_sector(drive->image, blk, drive->dir_track, drive->dir_sector);
        BYTE *e = blk + 32 * i;
        // Bytes 0 and 1 are left alone, because in slot 0 they are the link to the next directory
        // block.
        std::memset(e + 2, 0, 30);
        e[2] = type;
        e[3] = (BYTE)track;
        e[4] = (BYTE)sector;
        std::memset(e + 5, 0xa0, 16);
        std::memcpy(e + 5, name, std::strlen(name));
        e[30] = (BYTE)blocks;
        disk_image_write_sector(drive->image, blk, drive->dir_track, drive->dir_sector);
    }
    // Starts a new search every time, so entries placed since the last one are seen.
    bool matches(const char *pattern)
    {
        vdrive_dir_find_first_slot(drive, (const BYTE *)pattern, (int)std::strlen(pattern), 0);
        return vdrive_dir_find_next_slot(drive) != nullptr;
    }
};

TEST_F(VdriveDirTest, PatternsMatchAsTheDosDoes)
{
    open(DISK_IMAGE_TYPE_D64);
    struct Case {
        const char *name;
        const char *pattern;
        // A question mark also accepts the padding after a name, so "A?" finds "A" but not "ABC".
        // Without a wildcard the lengths must agree, even for a 15-character pattern against a
        // name that fills all 16.
        bool match;
    } cases[] = {
        {"ALPHA", "A*", true},  {"A", "A*", true},       {"AB", "A?", true},
        {"A", "A?", true},      {"ABC", "A?", false},    {"FILE2", "FILE", false},
        {"FILE", "FILE", true}, {"FILE", "FILE2", false}, {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", true},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO", false},
    };
    for (const Case &c : cases) {
        put_entry(0, c.name, 0x82);
        EXPECT_EQ(matches(c.pattern), c.match) << c.name << " / " << c.pattern;
    }
    put_entry(0, "GONE", 0x00);  // a free entry never matches
    EXPECT_FALSE(matches("*"));
    put_entry(0, "SEQFILE", 0x81);
    // The last argument narrows the search to one file type. It is compared without the closed
    // flag: the entry's 0x81 is found as FT_SEQ.
    vdrive_dir_find_first_slot(drive, (const BYTE *)"*", 1, FT_PRG);
    EXPECT_EQ(vdrive_dir_find_next_slot(drive), nullptr);
    vdrive_dir_find_first_slot(drive, (const BYTE *)"*", 1, FT_SEQ);
    EXPECT_NE(vdrive_dir_find_next_slot(drive), nullptr);
}

TEST_F(VdriveDirTest, ListingLinesShowCountNameTypeAndFlags)
{
    open(DISK_IMAGE_TYPE_D64);
    BYTE out[VDRIVE_LISTING_SIZE];
    int n = vdrive_dir_create_directory_listing(drive, (const BYTE *)"", 0, 0, out);
    // Two bytes of load address, the 32-byte header line, and a last part of 32 bytes that holds
    // the line of free blocks and the two zeros ending the program.
    ASSERT_EQ(n, 66);
    // Link, line number 0, reverse on, then name, ID and DOS type. The length is given because the
    // text contains zero bytes.
    EXPECT_EQ(std::memcmp(out + 2, "\x01\x01\x00\x00\x12\"TESTDISK        \" AB 2A", 29), 0);
    EXPECT_EQ(out[2 + 31], 0);
    EXPECT_EQ(out[34 + 2] | (out[34 + 3] << 8), 664);
    EXPECT_EQ(std::memcmp(out + 34 + 4, "BLOCKS FREE.             ", 25), 0);
    EXPECT_EQ(out[64], 0);
    EXPECT_EQ(out[65], 0);

    put_entry(0, "TEST", 0x82, 5);
    // Three variants of the same entry: 0x82 is a closed file, 0x02 lacks the closed bit and is
    // listed with a star, and 0xc2 has the lock bit, shown as "<".
    put_entry(1, "TEST", 0x02, 5);
    put_entry(2, "TEST", 0xc2, 5);
    put_entry(3, "SIXTEENCHARSNAME", 0x81, 123);
    n = vdrive_dir_create_directory_listing(drive, (const BYTE *)"$", 1, 0, out);
    ASSERT_EQ(n, 2 + 32 * 6);
    const char *lines[] = {
        "   \"TEST\"             PRG  ",
        "   \"TEST\"            *PRG  ",
        "   \"TEST\"             PRG< ",
        " \"SIXTEENCHARSNAME\" SEQ    ",
    };
    for (int i = 0; i < 4; i++) {
        const BYTE *line = out + 2 + 32 * (i + 1);
        EXPECT_EQ(line[0], 1);
        EXPECT_EQ(line[1], 1);
        EXPECT_EQ(std::string((const char *)line + 4, 27), lines[i]) << i;
        EXPECT_EQ(line[31], 0);
    }
    EXPECT_EQ(out[2 + 32 * 4 + 2], 123);
    // A pattern narrows the listing.
    n = vdrive_dir_create_directory_listing(drive, (const BYTE *)"$:S*", 4, 0, out);
    // Header, the one matching file and the line of free blocks.
    EXPECT_EQ(n, 2 + 32 * 3);
}

TEST_F(VdriveDirTest, DirectoryGrowsUntilTheTrackIsFull)
{
    open(DISK_IMAGE_TYPE_D64);
    for (int i = 0; i < 144; i++) {
        std::string name = "F" + std::to_string(i);
        ASSERT_EQ(disk_save(drive, name, {1, 2, 3}), 0) << i;
    }
    // Only data blocks count here. The directory blocks that were added lie on track 18, which the
    // figure leaves out.
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 664 - 144);
    EXPECT_EQ(drive->bam[4 * 18], 0);  // all 19 sectors of track 18 in use
    EXPECT_EQ(disk_save(drive, "ONEMORE", {1}), 2);
    EXPECT_EQ(disk_status(drive), "72,DISK FULL,00,00\r");
}

TEST_F(VdriveDirTest, A1571DirectoryContinuesOnTrack53)
{
    open(DISK_IMAGE_TYPE_D71);
    // With 18/2 to 18/18 taken, the directory has just 18/1 and its eight entries. The ninth file,
    // G8, needs a new block, and the search for one has to go on to track 53.
    for (int s = 2; s < 19; s++)
        vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1571, drive->bam, 18, s);
    // 53/0 holds the second side's BAM; the rest of the track is made free.
    for (int s = 1; s < 19; s++)
        vdrive_bam_free_sector(VDRIVE_IMAGE_FORMAT_1571, drive->bam, 53, s);
    for (int i = 0; i < 9; i++)
        ASSERT_EQ(disk_save(drive, "G" + std::to_string(i), {7}), 0) << i;
    BYTE blk[256];
    ASSERT_EQ(disk_image_read_sector(drive->image, blk, 18, 1), 0);
    EXPECT_EQ(blk[0], 53);
    EXPECT_EQ(blk[1], 1);
    ASSERT_EQ(disk_image_read_sector(drive->image, blk, 53, 1), 0);
    EXPECT_EQ(blk[2], 0x82);
    // G8 must be the first entry of the new block, which the link of 18/1 now points to.
    EXPECT_EQ(std::memcmp(blk + 5, "G8", 2), 0);
}

TEST_F(VdriveDirTest, RemovingALoopingFileFreesEachBlockOnce)
{
    open(DISK_IMAGE_TYPE_D64);
    BYTE blk[256] = {0};
    blk[0] = 1;  // 1/0 -> 1/1 -> 1/0
    blk[1] = 1;
    disk_image_write_sector(drive->image, blk, 1, 0);
    blk[1] = 0;
    disk_image_write_sector(drive->image, blk, 1, 1);
    vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1541, drive->bam, 1, 0);
    vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1541, drive->bam, 1, 1);
    // The entry starts at 1/0 and is written without touching the map, so both blocks of the ring
    // had to be allocated by hand above.
    put_entry(0, "RING", 0x82, 2, 1, 0);
    BYTE entry[32];
    vdrive_dir_find_first_slot(drive, (const BYTE *)"RING", 4, 0);
    std::memcpy(entry, vdrive_dir_find_next_slot(drive), 32);
    // Freeing 1/0 and 1/1 leads back to 1/0, which is free by then. The walk has to stop there,
    // and counting that block again would put track 1 above its 21 sectors.
    EXPECT_EQ(vdrive_dir_remove_slot(drive, entry), 0);
    EXPECT_EQ(drive->bam[4 * 1], 21);
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 664);
    EXPECT_FALSE(matches("RING"));
}

TEST_F(VdriveDirTest, DirectoryChainThatLoopsEndsWithAnError)
{
    open(DISK_IMAGE_TYPE_D64);
    BYTE blk[256];
    disk_image_read_sector(drive->image, blk, 18, 1);
    blk[0] = 18;  // 18/1 -> 18/1
    blk[1] = 1;
    disk_image_write_sector(drive->image, blk, 18, 1);
    // put_entry keeps the first two bytes of the block, so the link to itself set above survives.
    put_entry(0, "ONLY", 0x82);
    BYTE out[VDRIVE_LISTING_SIZE];
    int n = vdrive_dir_create_directory_listing(drive, (const BYTE *)"", 0, 0, out);
    EXPECT_EQ(n, 2 + 32 * 3);  // the entry once, then the walk ends
    EXPECT_EQ(disk_status(drive), "66,ILLEGAL TRACK OR SECTOR,18,01\r");
    EXPECT_FALSE(matches("OTHER"));
    // With every entry of the looping block in use, the search for a free
    // entry ends too: the file cannot be added, and nothing hangs.
    for (int i = 1; i < 8; i++)
        put_entry(i, ("E" + std::to_string(i)).c_str(), 0x82);
    EXPECT_EQ(disk_save(drive, "NEW", {1}), 2);
    EXPECT_EQ(disk_status(drive).substr(0, 3), "66,");
}

// A first directory block that does not read (an error byte of the image)
// must not be replaced by an empty one when a file is added: the block
// buffered from an earlier walk is no part of this search.
TEST_F(VdriveDirTest, UnreadableFirstBlockIsNeverOverwritten)
{
    path = dir.file("errors.d64");
    disk_make_formatted(path, DISK_IMAGE_TYPE_D64);
    std::vector<unsigned char> image = disk_read_bytes(path);
    // 683 blocks of 256 bytes plus one error byte for each. Zero marks a block that reads well, so
    // the disk starts without errors.
    image.resize(683 * 257, 0);  // the same disk with an error byte per block
    disk_write_bytes(path, image);
    drive = vdrive_open_image_temporary(path.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    ASSERT_NE(drive->image->error_info, nullptr);
    disk_status(drive);
    // This save also leaves 18/1 in the drive's directory buffer, the old copy that the failing
    // search below must not use.
    ASSERT_EQ(disk_save(drive, "KEEP", {1, 2, 3}), 0);
    BYTE before[256], after[256];
    ASSERT_EQ(disk_image_read_sector(drive->image, before, 18, 1), 0);

    // Tracks 1 to 17 have 21 sectors each, 357 in all, so index 357 is 18/0 and 358 is 18/1.
    drive->image->error_info[358] = 2;  // 18/1 now reads with error 20
    EXPECT_EQ(disk_save(drive, "NEW", {4}), 2);
    // Cleared again so that the block can be read for the comparison.
    drive->image->error_info[358] = 0;
    ASSERT_EQ(disk_image_read_sector(drive->image, after, 18, 1), 0);
    EXPECT_EQ(std::memcmp(before, after, 256), 0);
    EXPECT_TRUE(matches("KEEP"));
}

}  // namespace
