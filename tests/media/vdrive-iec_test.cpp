// Virtual drive channels: LOAD and SAVE through the five callbacks, the "$"
// listing and raw directory, direct-access buffers and the status channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "disk_drive_fixture.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-command.h"
#include "media/vdrive-dir.h"
#include "media/vdrive-iec.h"
#include "media/vdrive.h"

namespace {

std::vector<unsigned char> bytes(size_t n, unsigned char seed = 1)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (unsigned char)(seed + i * 7);
    return v;
}

class VdriveIecTest : public DiskDriveTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_formatted("disk.d64", DISK_IMAGE_TYPE_D64));
        disk_status(drive);  // read the version status away
    }
    // The directory entry of a file as it is on the disk.
    bool entry_of(const char *name, BYTE *entry)
    {
        vdrive_dir_find_first_slot(drive, (const BYTE *)name, (int)std::strlen(name), 0);
        BYTE *e = vdrive_dir_find_next_slot(drive);
        if (e)
            std::memcpy(entry, e, 32);
        return e != nullptr;
    }
};

TEST_F(VdriveIecTest, SaveAndLoadRoundTripWithTheRightBlockCounts)
{
    struct Case {
        const char *name;
        size_t size;
        int blocks;
    } cases[] = {{"ONE", 254, 1}, {"TWO", 255, 2}, {"EMPTY", 0, 1}, {"BIG", 254 * 30 + 1, 31}};
    for (const Case &c : cases) {
        std::vector<unsigned char> data = bytes(c.size, (unsigned char)c.size);
        ASSERT_EQ(disk_save(drive, c.name, data), 0) << c.name;
        BYTE entry[32];
        ASSERT_TRUE(entry_of(c.name, entry)) << c.name;
        EXPECT_EQ(entry[2], 0x82) << c.name;  // closed PRG
        EXPECT_EQ(entry[30] | (entry[31] << 8), c.blocks) << c.name;
        int st;
        EXPECT_EQ(disk_load(drive, c.name, &st), data) << c.name;
        EXPECT_EQ(st, 0);
    }
    // The first file starts at 17/0 with a one-block chain: link 0, byte 1 = 255.
    BYTE entry[32], block[256];
    ASSERT_TRUE(entry_of("ONE", entry));
    EXPECT_EQ(entry[3], 17);
    EXPECT_EQ(entry[4], 0);
    ASSERT_EQ(disk_image_read_sector(drive->image, block, 17, 0), 0);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 255);
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 664 - 1 - 2 - 1 - 31);

    // The data reached the file: a fresh drive on the same image reads it.
    vdrive_close_image_temporary(drive);
    drive = vdrive_open_image_temporary(path.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(disk_load(drive, "TWO"), bytes(255, (unsigned char)255));
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 664 - 35);
}

TEST_F(VdriveIecTest, ExistingNameNeedsTheReplacePrefix)
{
    ASSERT_EQ(disk_save(drive, "PROG", bytes(300)), 0);
    EXPECT_EQ(vdrive_iec_open(drive, "PROG", 4, 1), 2);
    EXPECT_EQ(disk_status(drive), "63,FILE EXISTS,00,00\r");
    EXPECT_EQ(drive->channels[1].mode, BUFFER_NOT_IN_USE);

    ASSERT_EQ(disk_save(drive, "@0:PROG", bytes(10, 9)), 0);
    EXPECT_EQ(disk_load(drive, "PROG"), bytes(10, 9));
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 663);  // the old two blocks are free again
}

// A stored name may hold wildcard characters: replacing the file a pattern
// found must remove that very entry, not the first one its name matches.
TEST_F(VdriveIecTest, ReplaceRemovesTheEntryItFound)
{
    ASSERT_EQ(disk_save(drive, "QRS", bytes(300, 3)), 0);
    ASSERT_EQ(disk_save(drive, "ZZ", bytes(20, 5)), 0);
    // Rename ZZ to Q* behind the DOS's back (its own R command refuses it).
    BYTE dirblk[256];
    ASSERT_EQ(disk_image_read_sector(drive->image, dirblk, 18, 1), 0);
    ASSERT_EQ(std::memcmp(dirblk + 32 + 5, "ZZ", 2), 0);
    dirblk[32 + 5] = 'Q';
    dirblk[32 + 6] = '*';
    ASSERT_EQ(disk_image_write_sector(drive->image, dirblk, 18, 1), 0);

    // Q? matches Q* (the ? takes the *) but not QRS.
    ASSERT_EQ(disk_save(drive, "@0:Q?", bytes(10, 9)), 0);
    EXPECT_EQ(disk_load(drive, "QRS"), bytes(300, 3));
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), 664 - 2 - 1);
}

// The bus delivers at most 255 name bytes, but the open can also be called
// directly: a longer name is cut, never copied past the parser's buffer.
TEST_F(VdriveIecTest, OverlongNameIsCut)
{
    ASSERT_EQ(disk_save(drive, "LONGNAMEAAAAAAAA", bytes(5)), 0);
    std::string name = "LONGNAME" + std::string(8000, 'A');
    EXPECT_EQ(disk_load(drive, name, nullptr, 2), bytes(5));
    // The options after an overlong name still count.
    name = "0:" + std::string(8000, 'B') + ",S,W";
    EXPECT_EQ(disk_save(drive, name, bytes(3), 3), 0);
    BYTE entry[32];
    ASSERT_TRUE(entry_of("BBBBBBBBBBBBBBBB", entry));
    EXPECT_EQ(entry[2], 0x81);  // closed SEQ
}

TEST_F(VdriveIecTest, MissingFilesAndBusyChannels)
{
    int st;
    EXPECT_TRUE(disk_load(drive, "NOPE", &st).empty());
    EXPECT_EQ(st, 2);
    EXPECT_EQ(disk_status(drive), "62,FILE NOT FOUND,00,00\r");

    ASSERT_EQ(vdrive_iec_open(drive, "#", 1, 5), 0);
    EXPECT_EQ(vdrive_iec_open(drive, "#", 1, 5), 2);
    EXPECT_EQ(disk_status(drive), "70,NO CHANNEL,00,00\r");
    BYTE b;
    EXPECT_EQ(vdrive_iec_read(drive, &b, 6), 2);
    EXPECT_EQ(disk_status(drive), "61,FILE NOT OPEN,00,00\r");
    EXPECT_EQ(vdrive_iec_open(drive, nullptr, 0, 2), 0x80);
}

TEST_F(VdriveIecTest, ListingAndRawDirectory)
{
    ASSERT_EQ(disk_save(drive, "HELLO", bytes(20)), 0);
    std::vector<unsigned char> listing = disk_load(drive, "$");
    ASSERT_EQ(listing.size(), 2u + 3 * 32);
    EXPECT_EQ(listing[0], 0x01);
    EXPECT_EQ(listing[1], 0x04);
    EXPECT_EQ(std::memcmp(&listing[2 + 32 + 4], "   \"HELLO\"            PRG  ", 27), 0);
    int free_blocks = listing[2 + 64 + 2] | (listing[2 + 64 + 3] << 8);
    EXPECT_EQ(free_blocks, 663);
    EXPECT_EQ(std::memcmp(&listing[2 + 64 + 4], "BLOCKS FREE.", 12), 0);

    // Secondary address 2: the BAM block, then the directory behind its link.
    std::vector<unsigned char> raw = disk_load(drive, "$", nullptr, 2);
    ASSERT_EQ(raw.size(), 254u + 254u);
    EXPECT_EQ(raw[0], 0x41);  // byte 2 of 18/0
    EXPECT_EQ(raw[254], 0x82);  // byte 2 of 18/1: the entry's type
}

TEST_F(VdriveIecTest, ReadOnlyImagesRefuseWrites)
{
    vdrive_close_image_temporary(drive);
    drive = vdrive_open_image_temporary(path.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    disk_status(drive);
    EXPECT_EQ(vdrive_iec_open(drive, "NEW", 3, 1), 2);
    EXPECT_EQ(disk_status(drive), "26,WRITE PROTECT ON,00,00\r");
    ASSERT_EQ(vdrive_iec_open(drive, "#", 1, 3), 0);
    EXPECT_EQ(vdrive_iec_write(drive, 1, 3), 2);
    EXPECT_EQ(disk_status(drive), "26,WRITE PROTECT ON,00,00\r");
}

TEST_F(VdriveIecTest, EmptyFileDeliversNoByte)
{
    BYTE block[256] = {0};
    block[1] = 1;
    disk_image_write_sector(drive->image, block, 17, 5);
    BYTE dirblk[256];
    disk_image_read_sector(drive->image, dirblk, 18, 1);
    BYTE *e = dirblk;
    e[2] = 0x82;
    e[3] = 17;
    e[4] = 5;
    std::memset(e + 5, 0xa0, 16);
    std::memcpy(e + 5, "NIL", 3);
    e[30] = 1;
    disk_image_write_sector(drive->image, dirblk, 18, 1);
    ASSERT_EQ(vdrive_iec_open(drive, "NIL", 3, 0), 0);
    BYTE b = 0;
    EXPECT_EQ(vdrive_iec_read(drive, &b, 0), 0x40);
    EXPECT_EQ(b, 0xc7);
    vdrive_iec_close(drive, 0);
}

TEST_F(VdriveIecTest, FileChainThatLoopsEndsWithAnError)
{
    BYTE block[256] = {0};
    block[0] = 17;  // 17/5 links to itself
    block[1] = 5;
    disk_image_write_sector(drive->image, block, 17, 5);
    BYTE dirblk[256];
    disk_image_read_sector(drive->image, dirblk, 18, 1);
    dirblk[2] = 0x82;
    dirblk[3] = 17;
    dirblk[4] = 5;
    std::memset(dirblk + 5, 0xa0, 16);
    std::memcpy(dirblk + 5, "LOOP", 4);
    disk_image_write_sector(drive->image, dirblk, 18, 1);
    std::vector<unsigned char> data = disk_load(drive, "LOOP");
    EXPECT_LE(data.size(), 254u * 683);
    EXPECT_EQ(disk_status(drive).substr(0, 3), "66,");

    // A link beyond the disk ends the same way.
    block[0] = 36;
    block[1] = 0;
    disk_image_write_sector(drive->image, block, 17, 5);
    data = disk_load(drive, "LOOP");
    EXPECT_EQ(data.size(), 254u);
    EXPECT_EQ(disk_status(drive), "66,ILLEGAL TRACK OR SECTOR,36,00\r");
}

// A chain that comes back to a block it has delivered stops there: the file
// is not read again and again up to the size of the disk.
TEST_F(VdriveIecTest, FileChainStopsAtTheFirstBlockSeenTwice)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> blocks;  // the chain; the last links back
        std::pair<int, int> back_to;
    } cases[] = {
        {"a block that links to itself", {{17, 5}}, {17, 5}},
        {"two blocks that link to each other", {{17, 5}, {17, 6}}, {17, 5}},
        {"a loop into the middle", {{17, 5}, {17, 6}, {17, 7}}, {17, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.blocks.size(); i++) {
            BYTE block[256];
            std::memset(block, (int)(0x20 + i), sizeof block);
            auto next = i + 1 < c.blocks.size() ? c.blocks[i + 1] : c.back_to;
            block[0] = (BYTE)next.first;
            block[1] = (BYTE)next.second;
            disk_image_write_sector(drive->image, block, c.blocks[i].first, c.blocks[i].second);
        }
        BYTE dirblk[256];
        disk_image_read_sector(drive->image, dirblk, 18, 1);
        dirblk[2] = 0x82;
        dirblk[3] = 17;
        dirblk[4] = 5;
        std::memset(dirblk + 5, 0xa0, 16);
        std::memcpy(dirblk + 5, "LOOP", 4);
        disk_image_write_sector(drive->image, dirblk, 18, 1);
        std::vector<unsigned char> data = disk_load(drive, "LOOP");
        EXPECT_EQ(data.size(), 254u * c.blocks.size());
        char want[40];
        std::snprintf(want, sizeof want, "66,ILLEGAL TRACK OR SECTOR,%02d,%02d\r", c.back_to.first,
                      c.back_to.second);
        EXPECT_EQ(disk_status(drive), want);
    }
}

TEST_F(VdriveIecTest, CommandChannelCarriesCommandsAndStatus)
{
    ASSERT_EQ(vdrive_iec_open(drive, "#", 1, 4), 0);
    // "I" closes every other channel.
    EXPECT_EQ(vdrive_iec_open(drive, "I", 1, 15), 0);
    vdrive_iec_flush(drive, 15);
    EXPECT_EQ(drive->channels[4].mode, BUFFER_NOT_IN_USE);
    EXPECT_EQ(disk_status(drive), "00, OK,00,00\r");

    const char *cmd = "XYZ\r";
    for (const char *c = cmd; *c; c++)
        vdrive_iec_write(drive, (BYTE)*c, 15);
    vdrive_iec_flush(drive, 15);
    EXPECT_EQ(disk_status(drive), "31,SYNTAX ERROR,00,00\r");

    std::vector<BYTE> long_cmd(129, 'I');
    EXPECT_EQ(vdrive_command_execute(drive, long_cmd.data(), 129), 32);
    // A second error before the first was read keeps the first.
    vdrive_command_set_error(drive, 62, 0, 0);
    EXPECT_EQ(disk_status(drive), "32,SYNTAX ERROR,00,00\r");
}

TEST_F(VdriveIecTest, DirectAccessBufferHoldsTwoHundredFiftySixBytes)
{
    ASSERT_EQ(vdrive_iec_open(drive, "#", 1, 3), 0);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(vdrive_iec_write(drive, (BYTE)i, 3), 0);
    EXPECT_EQ(vdrive_iec_write(drive, 0, 3), 2);
    vdrive_iec_close(drive, 3);
}

}  // namespace
