// Block availability map: entries of every format, allocation order, the
// free-block figure and chains.
#include <gtest/gtest.h>

#include <cstring>

#include "disk_drive_fixture.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-command.h"
#include "media/vdrive.h"

namespace {

class VdriveBamTest : public DiskDriveTest {
protected:
    void open_formatted(int type, int tracks = 35)
    {
        // Type and track count go into the image's file name, so a test that formats two disks in
        // turn gets a separate file for each.
        DiskDriveTest::open_formatted("bam" + std::to_string(type) + "_" + std::to_string(tracks), type, tracks);
    }
};

TEST_F(VdriveBamTest, FirstFileBlocksFollowTheDosOrder)
{
    open_formatted(DISK_IMAGE_TYPE_D64);
    int t, s;
    ASSERT_EQ(vdrive_bam_alloc_first_free_sector(drive, drive->bam, &t, &s), 0);
    EXPECT_EQ(t, 17);
    EXPECT_EQ(s, 0);
    ASSERT_EQ(vdrive_bam_alloc_next_free_sector(drive, drive->bam, &t, &s), 0);
    EXPECT_EQ(t, 17);
    EXPECT_EQ(s, 1);
    // Two blocks of track 17 are taken already, so these 19 calls use up its remaining sectors 2
    // to 20. The call after them has to leave the track, and below the directory the search moves
    // down, to 16/0.
    for (int i = 2; i < 21; i++)
        ASSERT_EQ(vdrive_bam_alloc_next_free_sector(drive, drive->bam, &t, &s), 0);
    EXPECT_EQ(t, 17);
    EXPECT_EQ(s, 20);
    ASSERT_EQ(vdrive_bam_alloc_next_free_sector(drive, drive->bam, &t, &s), 0);
    EXPECT_EQ(t, 16);
    EXPECT_EQ(s, 0);
    // The first block of the next file: track 17 is full, so 19.
    ASSERT_EQ(vdrive_bam_alloc_first_free_sector(drive, drive->bam, &t, &s), 0);
    EXPECT_EQ(t, 19);
    // With the directory track as the starting point the call fails and must take nothing: the
    // free figure then shows just the 23 blocks handed out so far, 21 on track 17 and one each on
    // 16 and 19.
    t = 18;
    EXPECT_EQ(vdrive_bam_alloc_next_free_sector(drive, drive->bam, &t, &s), -1);
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 664 - 23);
}

TEST_F(VdriveBamTest, AboveTheDirectoryTheSearchGoesOutwardThenWraps)
{
    open_formatted(DISK_IMAGE_TYPE_D64);
    // Tracks 34 and 35 have 17 sectors each. With both full, a search from 34 finds nothing up to
    // the last track and starts again next to the directory, at 19/0, not at track 1.
    for (int t = 34; t <= 35; t++)
        for (int s = 0; s < 17; s++)
            vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1541, drive->bam, t, s);
    int t = 34, s;
    ASSERT_EQ(vdrive_bam_alloc_next_free_sector(drive, drive->bam, &t, &s), 0);
    EXPECT_EQ(t, 19);
    EXPECT_EQ(s, 0);
}

TEST_F(VdriveBamTest, AllocateAndFreeChangeTheCountOnce)
{
    open_formatted(DISK_IMAGE_TYPE_D64);
    BYTE *bam = drive->bam;
    int before = bam[4 * 5];
    // The return value tells whether the bit changed: 1 for the first call, 0 for the repeat. The
    // count may move only together with the bit, or the free-block figure would drift from the
    // bitmap.
    EXPECT_EQ(vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1541, bam, 5, 9), 1);
    EXPECT_EQ(vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1541, bam, 5, 9), 0);
    EXPECT_EQ(bam[4 * 5], before - 1);
    EXPECT_EQ(bam[4 * 5 + 1 + 1] & 0x02, 0);  // sector 9: bit 1 of the second bitmap byte
    EXPECT_EQ(vdrive_bam_free_sector(VDRIVE_IMAGE_FORMAT_1541, bam, 5, 9), 1);
    EXPECT_EQ(vdrive_bam_free_sector(VDRIVE_IMAGE_FORMAT_1541, bam, 5, 9), 0);
    EXPECT_EQ(bam[4 * 5], before);
    // Outside every entry: nothing changes.
    EXPECT_EQ(vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1541, bam, 43, 0), 0);
    EXPECT_EQ(vdrive_bam_free_sector(VDRIVE_IMAGE_FORMAT_1541, bam, 0, 0), 0);
    // An entry has three bitmap bytes, which is room for sectors 0 to 23. Sector 24 would fall on
    // byte 4 * 1 + 1 + 3 = 8, the count of track 2.
    EXPECT_EQ(vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1541, bam, 1, 24), 0);
}

TEST_F(VdriveBamTest, FortyTrackDiskKeepsTheExtraTracksAt192)
{
    open_formatted(DISK_IMAGE_TYPE_D64, 40);
    EXPECT_EQ(drive->num_tracks, 40);
    for (int t = 36; t <= 40; t++) {
        EXPECT_EQ(drive->bam[192 + 4 * (t - 36)], 17) << t;
        EXPECT_EQ(drive->bam[193 + 4 * (t - 36)], 0xff) << t;
    }
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 664 + 5 * 17);
}

TEST_F(VdriveBamTest, SecondSideOfA1571)
{
    open_formatted(DISK_IMAGE_TYPE_D71);
    EXPECT_EQ(drive->bam[221], 21);  // track 36's count in block 18/0
    EXPECT_EQ(drive->bam[256], 0xff);  // its bitmap in block 53/0
    EXPECT_EQ(drive->bam[185 + 53], 0);  // track 53 is kept for the BAM
    // Second-side counts lie at 185 + track, so track 70 uses byte 255, the last of the first
    // block. Its 17 sectors drop to 16.
    EXPECT_EQ(vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_1571, drive->bam, 70, 16), 1);
    EXPECT_EQ(drive->bam[185 + 70], 16);
}

TEST_F(VdriveBamTest, EmptyBamsCarryNameIdAndDosType)
{
    open_formatted(DISK_IMAGE_TYPE_D81);
    EXPECT_EQ(drive->bam[2], 0x44);
    // The literal is split because a hex escape takes in every hex digit after it, so "\xa03D"
    // would be read as one character.
    EXPECT_EQ(std::memcmp(drive->bam + 22, "AB\xa0" "3D", 5), 0);
    // This byte is the complement of the DOS version byte 0x44: 0xff - 0x44 = 0xbb.
    EXPECT_EQ(drive->bam[256 + 3], 0xbb);
    EXPECT_EQ(drive->bam[256 + 16], 40);  // track 1 of 40/1: all 40 free
    // Tracks 41 to 80 have their six-byte entries in the second BAM block, so track 80 is entry 39
    // there.
    EXPECT_EQ(drive->bam[512 + 16 + 6 * (80 - 41)], 40);
    vdrive_close_image_temporary(drive);
    drive = nullptr;

    open_formatted(DISK_IMAGE_TYPE_D82);
    // Each row holds the block's index in the buffer, the track and sector it links to, its first
    // track and the track after its last. The blocks cover 50 tracks each until the last, which
    // ends at track 154 and links on to the directory at 39/1.
    const int rows[][5] = {{1, 38, 3, 1, 51}, {2, 38, 6, 51, 101}, {3, 38, 9, 101, 151}, {4, 39, 1, 151, 155}};
    for (const auto &r : rows) {
        const BYTE *b = drive->bam + 256 * r[0];
        EXPECT_EQ(b[0], r[1]);
        EXPECT_EQ(b[1], r[2]);
        EXPECT_EQ(b[4], r[3]);
        EXPECT_EQ(b[5], r[4]);
    }
    // The second side repeats the zones of the first after 77 tracks, so track 78 has the 29
    // sectors of track 1.
    EXPECT_EQ(vdrive_get_max_sectors(VDRIVE_IMAGE_FORMAT_8250, 78), 29);
}

TEST_F(VdriveBamTest, TrackRangesFromImageBytesStayInsideTheBuffer)
{
    open_formatted(DISK_IMAGE_TYPE_D80);
    // A damaged BAM block that claims tracks 1 to 254: entries past its end
    // do not exist.
    drive->bam[256 + 5] = 255;
    // With the second block zeroed, the damaged first block is the only one that still claims
    // track 60. Its five-byte entry would start at 6 + 5 * 59 = 301, beyond the 256 bytes of the
    // block.
    std::memset(drive->bam + 512, 0, 256);
    BYTE before[VDRIVE_BAM_SIZE];
    std::memcpy(before, drive->bam, sizeof(before));
    EXPECT_EQ(vdrive_bam_sector_is_free(VDRIVE_IMAGE_FORMAT_8050, drive->bam, 60, 0), -1);
    EXPECT_EQ(vdrive_bam_free_sector(VDRIVE_IMAGE_FORMAT_8050, drive->bam, 60, 0), 0);
    EXPECT_EQ(vdrive_bam_free_sector(VDRIVE_IMAGE_FORMAT_8050, drive->bam, 254, 0), 0);
    vdrive_bam_clear_all(VDRIVE_IMAGE_FORMAT_8050, drive->bam);
    // Clearing walks the claimed range as well, so the comparison starts where the damaged block
    // ends.
    EXPECT_EQ(std::memcmp(drive->bam + 512, before + 512, VDRIVE_BAM_SIZE - 512), 0);
}

TEST_F(VdriveBamTest, AllocatingAChainStopsAtAnAllocatedBlock)
{
    open_formatted(DISK_IMAGE_TYPE_D64);
    BYTE buf[256] = {0};
    // 1/0 -> 1/1 -> 1/0 (a loop)
    buf[0] = 1;
    buf[1] = 1;
    disk_image_write_sector(drive->image, buf, 1, 0);
    buf[1] = 0;
    disk_image_write_sector(drive->image, buf, 1, 1);
    vdrive_command_set_error(drive, 0, 0, 0);  // the version status of a fresh drive is latched
    // The walk takes 1/0 and 1/1, then meets 1/0 again, now in use. That ends the loop, and the
    // status names this block.
    EXPECT_EQ(vdrive_bam_allocate_chain(drive, 1, 0), 65);
    EXPECT_EQ(drive->error_latch, 65);
    // The channel's length is the index of its last byte, so one is added to include the carriage
    // return.
    std::string status((const char *)drive->channels[15].buffer, (size_t)drive->channels[15].length + 1);
    EXPECT_EQ(status, "65,NO BLOCK,01,00\r");

    vdrive_setup_device(drive, 100);
    buf[0] = 40;  // beyond a 35-track disk
    buf[1] = 0;
    disk_image_write_sector(drive->image, buf, 2, 0);
    EXPECT_EQ(vdrive_bam_allocate_chain(drive, 2, 0), 66);
}

TEST_F(VdriveBamTest, WriteAndReadBackEveryBamBlock)
{
    open_formatted(DISK_IMAGE_TYPE_D80);
    vdrive_bam_allocate_sector(VDRIVE_IMAGE_FORMAT_8050, drive->bam, 60, 3);
    ASSERT_EQ(vdrive_bam_write(drive), 0);
    // Wiping the buffer makes sure that the checks below see what came back from the disk. Track
    // 60 belongs to the second BAM block, so that one must have been written too.
    std::memset(drive->bam, 0, VDRIVE_BAM_SIZE);
    ASSERT_EQ(vdrive_bam_read(drive), 0);
    EXPECT_EQ(vdrive_bam_sector_is_free(VDRIVE_IMAGE_FORMAT_8050, drive->bam, 60, 3), 0);
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 2051);
}

}  // namespace
