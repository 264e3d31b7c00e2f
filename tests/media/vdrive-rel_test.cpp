// Relative files: records found through the side sectors, records that
// run across a block boundary, the second side sector, positioning past the
// end, and malformed side sectors from the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disk_drive_fixture.h"
#include "media/diskimage.h"
#include "media/vdrive-command.h"
#include "media/vdrive-dir.h"
#include "media/vdrive-iec.h"
#include "media/vdrive-rel.h"
#include "media/vdrive.h"

namespace {

BYTE data_byte(long offset)
{
    return disk_rel_data_byte(offset);
}

class VdriveRelTest : public DiskDriveTest {
protected:
    int side_track = 20;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_formatted("rel.d64", DISK_IMAGE_TYPE_D64));
        disk_status(drive);
    }

    void make_rel_file(int record_length, int blocks)
    {
        ASSERT_TRUE(disk_make_rel_file(drive, "RELF", record_length, blocks, side_track));
    }
    int open_rel(int sa = 2, const char *name = "RELF")
    {
        return vdrive_iec_open(drive, name, (int)std::strlen(name), sa);
    }
    int position(int sa, int record, int pos)
    {
        BYTE cmd[5] = {'P', (BYTE)(96 + sa), (BYTE)(record & 0xff), (BYTE)(record >> 8), (BYTE)pos};
        return vdrive_command_execute(drive, cmd, 5);
    }
    std::vector<BYTE> read_record(int sa)
    {
        std::vector<BYTE> out;
        BYTE b;
        while (out.size() < 1000 && vdrive_iec_read(drive, &b, sa) == 0)
            out.push_back(b);
        return out;
    }
    std::vector<BYTE> expected(int record_length, int record, int pos = 1)
    {
        std::vector<BYTE> v;
        long start = (long)(record - 1) * record_length;
        for (int i = pos - 1; i < record_length; i++)
            v.push_back(data_byte(start + i));
        return v;
    }
};

TEST_F(VdriveRelTest, RecordsAreFoundAcrossBlockBoundaries)
{
    make_rel_file(100, 3);
    ASSERT_EQ(open_rel(), 0);
    EXPECT_EQ(position(2, 1, 1), 0);
    EXPECT_EQ(read_record(2), expected(100, 1));
    // Record 3 starts at data offset 200 and runs 46 bytes into the second block.
    EXPECT_EQ(position(2, 3, 0), 0);
    EXPECT_EQ(read_record(2), expected(100, 3));
    EXPECT_EQ(position(2, 0, 5), 0);  // record 0 is record 1
    EXPECT_EQ(read_record(2), expected(100, 1, 5));
    EXPECT_EQ(disk_status(drive), "00, OK,00,00\r");
}

TEST_F(VdriveRelTest, PositioningPastTheEndGivesRecordNotPresent)
{
    make_rel_file(100, 3);
    ASSERT_EQ(open_rel(), 0);
    ASSERT_EQ(position(2, 2, 1), 0);
    // A position beyond the record fails and leaves the record loaded.
    EXPECT_EQ(position(2, 1, 101), 66);
    disk_status(drive);
    EXPECT_EQ(read_record(2), expected(100, 2));
    // 3 blocks hold 762 bytes: record 8 starts at 700, record 9 at 800. A
    // record that is not there reads as a lone carriage return, so INPUT#
    // returns, and the status stays readable after it.
    EXPECT_EQ(position(2, 9, 1), 50);
    EXPECT_EQ(read_record(2), std::vector<BYTE>{0x0d});
    EXPECT_EQ(disk_status(drive), "50,RECORD NOT PRESENT,00,00\r");
}

TEST_F(VdriveRelTest, RecordsPastTheLastOneInTheLastBlockAreNotPresent)
{
    make_rel_file(100, 3);
    // The last block ends with record 6 (data offsets 500-599; 600 is the
    // 93rd data byte of the third block), as the DOS leaves a file of six
    // records: byte 1 of the last block points at the last byte used.
    BYTE blk[256];
    ASSERT_EQ(disk_image_read_sector(drive->image, blk, 1, 2), 0);
    blk[1] = 93;
    ASSERT_EQ(disk_image_write_sector(drive->image, blk, 1, 2), 0);
    ASSERT_EQ(open_rel(), 0);
    EXPECT_EQ(position(2, 6, 1), 0);
    EXPECT_EQ(read_record(2), expected(100, 6));
    for (int record : {7, 8}) {
        SCOPED_TRACE(record);
        EXPECT_EQ(position(2, record, 1), 50);
        EXPECT_EQ(read_record(2), std::vector<BYTE>{0x0d});
        EXPECT_EQ(disk_status(drive), "50,RECORD NOT PRESENT,00,00\r");
    }
}

TEST_F(VdriveRelTest, TheHundredAndTwentyFirstBlockComesFromTheSecondSideSector)
{
    make_rel_file(254, 122);
    ASSERT_EQ(open_rel(3, "RELF,L"), 0);
    EXPECT_EQ(position(3, 121, 1), 0);
    EXPECT_EQ(read_record(3), expected(254, 121));
    EXPECT_EQ(position(3, 123, 1), 50);
}

TEST_F(VdriveRelTest, AMissingFileDeliversEndOfFile)
{
    const char name[] = "NOSUCH,L,\x40";
    ASSERT_EQ(vdrive_iec_open(drive, name, (int)std::strlen(name), 2), 0);
    BYTE b;
    EXPECT_EQ(vdrive_iec_read(drive, &b, 2), 0x40);
    EXPECT_EQ(position(2, 1, 1), 50);
    EXPECT_FALSE(disk_status(drive).empty());
    vdrive_iec_close(drive, 2);
}

TEST_F(VdriveRelTest, TwoRelativeChannelsKeepTheirOwnRecords)
{
    make_rel_file(100, 3);
    side_track = 21;
    ASSERT_EQ(open_rel(2), 0);
    ASSERT_EQ(open_rel(3), 0);
    EXPECT_EQ(position(2, 3, 1), 0);
    EXPECT_EQ(read_record(2), expected(100, 3));
    EXPECT_EQ(position(3, 2, 1), 0);
    EXPECT_EQ(read_record(3), expected(100, 2));
}

TEST_F(VdriveRelTest, MalformedSideSectorsGiveADosError)
{
    make_rel_file(100, 3);
    struct Case {
        const char *what;
        int offset;  // byte of side sector 20/0 to change
        BYTE value;
        int code;
    } cases[] = {
        {"record length 0", 3, 0, 50},
        {"data block outside the disk", 16, 99, 66},
        {"sector outside the track", 17, 200, 66},
        {"wrong side sector number", 2, 4, 50},
        {"link to a side sector outside the disk", 0, 250, 0},
    };
    BYTE good[256];
    ASSERT_EQ(disk_image_read_sector(drive->image, good, 20, 0), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BYTE bad[256];
        std::memcpy(bad, good, 256);
        bad[c.offset] = c.value;
        ASSERT_EQ(disk_image_write_sector(drive->image, bad, 20, 0), 0);
        ASSERT_EQ(open_rel(), 0);
        EXPECT_EQ(position(2, 1, 1), c.code);
        disk_status(drive);
        vdrive_iec_close(drive, 2);
    }
}

TEST_F(VdriveRelTest, ALastBlockLinkOutsideTheDiskEndsTheRecord)
{
    make_rel_file(200, 2);
    // The second block links far away: a record running into it still
    // reads from the blocks the side sector lists, never past the window.
    BYTE blk[256];
    ASSERT_EQ(disk_image_read_sector(drive->image, blk, 1, 0), 0);
    blk[0] = 77;
    ASSERT_EQ(disk_image_write_sector(drive->image, blk, 1, 0), 0);
    ASSERT_EQ(open_rel(), 0);
    EXPECT_EQ(position(2, 2, 1), 66);
    disk_status(drive);
    EXPECT_EQ(position(2, 1, 1), 0);
    EXPECT_EQ(read_record(2), expected(200, 1));
}

}  // namespace
