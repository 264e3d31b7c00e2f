// The DOS command channel: the status line and the error latch, format on
// every DOS format, scratch, rename, copy, validate, the block, memory and
// user commands, and commands whose numbers lie outside the drive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disk_drive_fixture.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-command.h"
#include "media/vdrive-dir.h"
#include "media/vdrive-iec.h"
#include "media/vdrive.h"

namespace {

class VdriveCommandTest : public DiskDriveTest {
protected:
    void open(int type = DISK_IMAGE_TYPE_D64, int read_only = 0)
    {
        // A failed ASSERT inside open_formatted leaves only that function. The wrapper ends this
        // one as well, so the status is not read from a drive that did not open.
        ASSERT_NO_FATAL_FAILURE(open_formatted("disk" + std::to_string(type), type, 35, read_only));
        // Reading the status takes away the version message of a fresh drive, so later checks see
        // the result of their own command.
        disk_status(drive);
    }
    // The result is the DOS code of the command. The length is passed along, so the text needs no
    // terminator.
    int command(const std::string &text) { return vdrive_command_execute(drive, (const BYTE *)text.data(), (int)text.size()); }
    // Reading also releases the latch. While an error is latched a later one does not replace it,
    // which is why the tests read the status between commands that fail.
    std::string status() { return disk_status(drive); }
    bool exists(const char *name)
    {
        // The first call only sets up the search, with 0 accepting every file type. The second one
        // walks the directory and gives the entry or nullptr. Both use the drive's directory
        // state, so a search in progress is lost.
        vdrive_dir_find_first_slot(drive, (const BYTE *)name, (int)std::strlen(name), 0);
        return vdrive_dir_find_next_slot(drive) != nullptr;
    }
    std::vector<unsigned char> load(const char *name) { return disk_load(drive, name); }
};

TEST_F(VdriveCommandTest, FormatLeavesTheFreeBlocksOfEachFormat)
{
    struct Case {
        int type;
        // For the D64 these are its 683 blocks less the 19 of track 18, and the D71 has twice
        // that. The D81 has 79 tracks of 40 sectors outside its directory track.
        int blocks_free;
    } cases[] = {{DISK_IMAGE_TYPE_D64, 664}, {DISK_IMAGE_TYPE_D71, 1328}, {DISK_IMAGE_TYPE_D81, 3160},
                 {DISK_IMAGE_TYPE_D80, 2052}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        std::string p = dir.file("fmt" + std::to_string(c.type));
        // The image is filled with a byte other than zero, so a format that left the BAM or the
        // directory unwritten would not pass by luck.
        disk_write_bytes(p, std::vector<unsigned char>((size_t)disk_image_size_of(c.type), 0xee));
        Vdrive *d = vdrive_open_image_temporary(p.c_str(), 0);
        ASSERT_NE(d, nullptr);
        const char cmd[] = "N:NEW DISK,ND\r";
        EXPECT_EQ(vdrive_command_execute(d, (const BYTE *)cmd, (int)std::strlen(cmd)), 0);
        EXPECT_EQ(disk_status(d), "00, OK,00,00\r");
        EXPECT_EQ(vdrive_bam_get_disk_free(d), c.blocks_free);
        // The ninth byte is the padding, which shows that the name ends after its eight
        // characters.
        EXPECT_EQ(std::memcmp(d->bam + d->bam_name_offset, "NEW DISK\xa0", 9), 0);
        EXPECT_EQ(std::memcmp(d->bam + d->bam_id_offset, "ND", 2), 0);
        // The BAM on the disk says the same after the drive reads it again.
        const char init[] = "I";
        vdrive_command_execute(d, (const BYTE *)init, 1);
        EXPECT_EQ(vdrive_bam_get_disk_free(d), c.blocks_free);
        vdrive_close_image_temporary(d);
    }
}

TEST_F(VdriveCommandTest, FormatNameAndIdForms)
{
    open();
    struct Case {
        const char *cmd;
        const char *name;
        const char *id;
    } cases[] = {{"N:ONLYNAME", "ONLYNAME\xa0", "  "}, {"N:,XY", " \xa0", "XY"}, {"N:A,B", "A\xa0", "B "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(command(c.cmd), 0);
        EXPECT_EQ(std::memcmp(drive->bam + 144, c.name, std::strlen(c.name)), 0);
        EXPECT_EQ(std::memcmp(drive->bam + 162, c.id, 2), 0);
    }
    // Without a colon there is no name to take, so this is a syntax error and not a format with
    // blanks.
    EXPECT_EQ(command("N"), 30);
}

TEST_F(VdriveCommandTest, ReadOnlyImagesRefuseChanges)
{
    open(DISK_IMAGE_TYPE_D64, 1);
    // The refusal comes before the names are looked at: the disk is empty, yet scratch and rename
    // answer 26 and not 62.
    EXPECT_EQ(command("N:X,Y"), 26);
    status();
    EXPECT_EQ(command("S:*"), 26);
    status();
    EXPECT_EQ(command("R:A=B"), 26);
}

TEST_F(VdriveCommandTest, ScratchCountsTheFilesAndReportsTrackOne)
{
    open();
    for (const char *n : {"ALPHA", "ABLE", "AXE", "BETA"})
        ASSERT_EQ(disk_save(drive, n, std::vector<unsigned char>(300, 1)), 0);
    int before = vdrive_bam_get_disk_free(drive);
    EXPECT_EQ(command("S:A*"), 1);
    // The line carries the number of files in its first field, while the call itself returns 1.
    EXPECT_EQ(status(), "03,FILES SCRATCHED,01,00\r");
    // A block carries 254 data bytes, so 300 bytes take two blocks, and the three files starting
    // with A give back six.
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), before + 6);
    EXPECT_FALSE(exists("ALPHA"));
    EXPECT_TRUE(exists("BETA"));
    EXPECT_EQ(command("S:A*"), 62);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,01,00\r");
    EXPECT_EQ(command("S"), 34);
}

// A removal whose writes fail (the host refuses them) is reported, and the
// file's blocks stay in use: the entry is still on the disk.
TEST_F(VdriveCommandTest, RemovalThatCannotBeWrittenKeepsTheBlocks)
{
    open();
    ASSERT_EQ(disk_save(drive, "ALPHA", std::vector<unsigned char>(300, 1)), 0);
    // The image is opened again for reading only, so the host refuses writes. Clearing the flag
    // afterwards gets the command past the check that would answer 26, and the failure comes from
    // the write itself, as 25.
    vdrive_close_image_temporary(drive);
    drive = vdrive_open_image_temporary(path.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    disk_status(drive);
    drive->image->read_only = 0;  // the file stays open for reading only
    int free_blocks = vdrive_bam_get_disk_free(drive);

    EXPECT_EQ(command("S:ALPHA"), 25);
    EXPECT_EQ(status(), "25,WRITE ERROR,01,00\r");
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), free_blocks);

    // Save with replace has to remove the old file first. The status names 18/1, the directory
    // block that could not be written, whereas scratch reports 01,00 for the same failure.
    EXPECT_EQ(vdrive_iec_open(drive, "@0:ALPHA", 8, 1), 2);
    EXPECT_EQ(status(), "25,WRITE ERROR,18,01\r");
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), free_blocks);
    // The failed open must give its channel back, or it would stay occupied with no file behind
    // it.
    EXPECT_EQ(drive->channels[1].mode, BUFFER_NOT_IN_USE);
}

TEST_F(VdriveCommandTest, ACommandAfterAttachAnswersWithoutReadingTheVersionFirst)
{
    open();
    ASSERT_EQ(disk_save(drive, "ONE", {1, 2, 3}), 0);
    // The version message now waits in the latch. The command has to replace it with its own
    // result, unlike a second error, which leaves the first one in place.
    vdrive_setup_device(drive, 8);  // the version status is latched again
    EXPECT_EQ(command("S:ONE"), 1);
    EXPECT_EQ(status(), "01,FILES SCRATCHED,01,00\r");
}

TEST_F(VdriveCommandTest, TheFileAfterAFullDirectoryGivesDiskFull)
{
    open();
    // 144 entries fill the 18 directory blocks of track 18.
    for (int i = 0; i < 144; i++) {
        std::string n = "F" + std::to_string(i);
        ASSERT_EQ(disk_save(drive, n, {1}), 0) << n;
    }
    // The 144 files use one data block each, so 520 blocks are still free: what has run out is the
    // room for entries.
    EXPECT_EQ(disk_save(drive, "ONE MORE", {1}), 2);
    EXPECT_EQ(status().substr(0, 12), "72,DISK FULL");
    EXPECT_FALSE(exists("ONE MORE"));
}

TEST_F(VdriveCommandTest, RenameChecksBothNames)
{
    open();
    ASSERT_EQ(disk_save(drive, "OLD", {9, 8, 7}), 0);
    ASSERT_EQ(disk_save(drive, "TAKEN", {1}), 0);
    // The new name stands before the equals sign. A new name that exists gives 63, an old name
    // that does not gives 62, and neither may change the directory.
    EXPECT_EQ(command("R:TAKEN=OLD"), 63);
    status();
    EXPECT_EQ(command("R:NEW=MISSING"), 62);
    status();
    EXPECT_EQ(command("R:NEW=OLD"), 0);
    EXPECT_FALSE(exists("OLD"));
    EXPECT_EQ(load("NEW"), (std::vector<unsigned char>{9, 8, 7}));
    // A new type keeps the file closed, so it is still listed as whole.
    EXPECT_EQ(command("R:NEW,S=NEW"), 0);
    vdrive_dir_find_first_slot(drive, (const BYTE *)"NEW", 3, 0);
    BYTE *e = vdrive_dir_find_next_slot(drive);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[2], FT_CLOSED | FT_SEQ);
    EXPECT_EQ(command("R:X"), 30);
}

TEST_F(VdriveCommandTest, CopyJoinsFiles)
{
    open();
    ASSERT_EQ(disk_save(drive, "PART1", std::vector<unsigned char>(300, 0x11)), 0);
    ASSERT_EQ(disk_save(drive, "PART2", std::vector<unsigned char>(10, 0x22)), 0);
    EXPECT_EQ(command("C:BOTH=PART1,0:PART2"), 0);
    std::vector<unsigned char> both = load("BOTH");
    // PART1 ends 46 bytes into its second block, so PART2 has to continue inside that block. Index
    // 299 is the last byte of the first file and 300 the first of the second.
    ASSERT_EQ(both.size(), 310u);
    EXPECT_EQ(both[299], 0x11);
    EXPECT_EQ(both[300], 0x22);
    EXPECT_EQ(command("C:BOTH=PART1"), 63);
    status();
    EXPECT_EQ(command("C:OTHER=NOTHERE"), 62);
    status();
    EXPECT_FALSE(exists("OTHER"));
    // A source missing after the first leaves no partial file and no blocks used.
    int free_blocks = vdrive_bam_get_disk_free(drive);
    // PART1 exists, so the failure comes with the second source. Both the entry and the free count
    // must be as they were before the command.
    EXPECT_EQ(command("C:HALF=PART1,NOTHERE"), 62);
    status();
    EXPECT_FALSE(exists("HALF"));
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), free_blocks);
    EXPECT_EQ(command("C:NOEQUALS"), 30);
}

// A copy that cannot be finished is reported as failed, with the reason in
// the status line: a source that cannot be read to its end, or a new file
// whose directory entry finds no room.
TEST_F(VdriveCommandTest, CopyThatFailsIsNotReportedAsDone)
{
    open();
    ASSERT_EQ(disk_save(drive, "BROKEN", std::vector<unsigned char>(300, 0x33)), 0);
    BYTE blk[256];
    // BROKEN is the first file on the disk, so its chain starts at 17/0. Only the link's track is
    // changed; the sector stays 1, which is why the status says 36,01.
    ASSERT_EQ(disk_image_read_sector(drive->image, blk, 17, 0), 0);
    blk[0] = 36;  // the second block lies beyond the disk
    ASSERT_EQ(disk_image_write_sector(drive->image, blk, 17, 0), 0);
    int free_blocks = vdrive_bam_get_disk_free(drive);
    EXPECT_NE(command("C:COPY=BROKEN"), 0);
    EXPECT_EQ(status(), "66,ILLEGAL TRACK OR SECTOR,36,01\r");
    EXPECT_FALSE(exists("COPY"));
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), free_blocks);

    // BROKEN holds one entry already, so 143 more fill the 144 of the directory. The copy of F0
    // then finds data blocks but no entry, and has to return the blocks it used.
    for (int i = 0; i < 143; i++)
        ASSERT_EQ(disk_save(drive, "F" + std::to_string(i), {1}), 0) << i;
    // Measured again, because the files saved in between took their own blocks.
    free_blocks = vdrive_bam_get_disk_free(drive);
    EXPECT_EQ(command("C:COPY=F0"), 72);
    EXPECT_EQ(status(), "72,DISK FULL,00,00\r");
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), free_blocks);
}

TEST_F(VdriveCommandTest, ValidateDeletesFilesThatWereNeverClosed)
{
    open();
    ASSERT_EQ(disk_save(drive, "KEEP", std::vector<unsigned char>(600, 3)), 0);
    ASSERT_EQ(disk_save(drive, "OPEN", std::vector<unsigned char>(600, 4)), 0);
    int free_with_both = vdrive_bam_get_disk_free(drive);
    vdrive_dir_find_first_slot(drive, (const BYTE *)"OPEN", 4, 0);
    ASSERT_NE(vdrive_dir_find_next_slot(drive), nullptr);
    // The search leaves dir_slot at the entry it found, and byte 2 of the 32-byte entry is the
    // type. Without its closed bit the file looks like one whose writing was cut short. The change
    // reaches the disk with vdrive_dir_write_buffer.
    drive->dir_buffer[32 * drive->dir_slot + 2] &= (BYTE)~FT_CLOSED;
    vdrive_dir_write_buffer(drive);
    EXPECT_EQ(command("V"), 0);
    EXPECT_FALSE(exists("OPEN"));
    EXPECT_TRUE(exists("KEEP"));
    // 600 bytes are 254 + 254 + 92, three blocks, and those come back with the removed file.
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), free_with_both + 3);
    EXPECT_EQ(load("KEEP").size(), 600u);
}

// A validation stopped by a write that fails leaves the map it started
// with, not one that has only some files' blocks in use.
TEST_F(VdriveCommandTest, ValidateThatCannotWriteKeepsTheMap)
{
    open();
    // OPEN is saved first and so comes first in the directory. Its removal fails before KEEP has
    // been walked, when a map built from scratch would still show KEEP's blocks as free.
    ASSERT_EQ(disk_save(drive, "OPEN", std::vector<unsigned char>(600, 4)), 0);
    ASSERT_EQ(disk_save(drive, "KEEP", std::vector<unsigned char>(600, 3)), 0);
    vdrive_dir_find_first_slot(drive, (const BYTE *)"OPEN", 4, 0);
    ASSERT_NE(vdrive_dir_find_next_slot(drive), nullptr);
    drive->dir_buffer[32 * drive->dir_slot + 2] &= (BYTE)~FT_CLOSED;
    vdrive_dir_write_buffer(drive);
    vdrive_close_image_temporary(drive);
    drive = vdrive_open_image_temporary(path.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    disk_status(drive);
    drive->image->read_only = 0;  // the file stays open for reading only
    int free_blocks = vdrive_bam_get_disk_free(drive);

    EXPECT_EQ(command("V"), 25);
    EXPECT_EQ(vdrive_bam_get_disk_free(drive), free_blocks);
    // The block of the BAM itself must still be in use, or a later allocation could hand it out.
    EXPECT_EQ(vdrive_bam_sector_is_free(VDRIVE_IMAGE_FORMAT_1541, drive->bam, 18, 0), 0);
}

TEST_F(VdriveCommandTest, BlockAllocateAndFree)
{
    open();
    // The numbers are drive, track and sector.
    EXPECT_EQ(command("B-A 0 17 0"), 0);
    EXPECT_EQ(vdrive_bam_sector_is_free(drive->image_format, drive->bam, 17, 0), 0);
    // Used: the answer names the next free block and leaves it free.
    EXPECT_EQ(command("B-A 0 17 0"), 65);
    EXPECT_EQ(status(), "65,NO BLOCK,17,01\r");
    EXPECT_EQ(vdrive_bam_sector_is_free(drive->image_format, drive->bam, 17, 1), 1);
    EXPECT_EQ(command("B-F 0 17 0"), 0);
    EXPECT_EQ(vdrive_bam_sector_is_free(drive->image_format, drive->bam, 17, 0), 1);
    // The sector is missing, which is a syntax error and not taken as sector 0.
    EXPECT_EQ(command("B-A 0 17"), 30);
    status();
}

TEST_F(VdriveCommandTest, BlockReadWriteAndPointerThroughADirectChannel)
{
    open();
    ASSERT_EQ(vdrive_iec_open(drive, "#", 1, 5), 0);
    // Block commands name the channel first. After the read the buffer pointer stands at byte 0,
    // so the next byte from channel 5 is the first of the block.
    EXPECT_EQ(command("B-R 5 0 18 0"), 0);
    BYTE b = 0;
    ASSERT_EQ(vdrive_iec_read(drive, &b, 5), 0);
    EXPECT_EQ(b, 18);  // the BAM block links to 18/1
    EXPECT_EQ(command("B-P 5 144"), 0);
    ASSERT_EQ(vdrive_iec_read(drive, &b, 5), 0);
    EXPECT_EQ(b, 'T');  // the disk name
    // Write a block of our own and read it back with U1.
    EXPECT_EQ(command("B-P 5 0"), 0);
    for (int i = 0; i < 256; i++)
        vdrive_iec_write(drive, (BYTE)(255 - i), 5);
    // The colon here and the space in the U1 below are both accepted after the command.
    EXPECT_EQ(command("U2:5 0 1 3"), 0);
    BYTE raw[256];
    // Read from the image directly, so the check does not depend on the channel's buffer.
    ASSERT_EQ(disk_image_read_sector(drive->image, raw, 1, 3), 0);
    EXPECT_EQ(raw[0], 255);
    EXPECT_EQ(raw[255], 0);
    EXPECT_EQ(command("U1 5 0 18 0"), 0);
    ASSERT_EQ(vdrive_iec_read(drive, &b, 5), 0);
    EXPECT_EQ(b, 18);
    vdrive_iec_close(drive, 5);
}

TEST_F(VdriveCommandTest, NumbersOutsideTheDriveTouchNothing)
{
    open();
    ASSERT_EQ(vdrive_iec_open(drive, "#", 1, 5), 0);
    // Taken after the open, since only the commands in the table are to leave the file and the map
    // alone.
    std::vector<unsigned char> image_before = disk_read_bytes(path);
    BYTE bam_before[VDRIVE_BAM_SIZE];
    std::memcpy(bam_before, drive->bam, sizeof(bam_before));
    struct Case {
        const char *cmd;
        // Channels that are not open, do not exist or are not direct give 70. Tracks and sectors
        // off the disk give 66: track 1 ends at sector 20, so 1/21 is the first that fails. A
        // pointer stops at 255, so 256 gives 30. A number too many is ignored.
        int code;
    } cases[] = {
        {"B-R 4 0 18 0", 70},     {"B-R 99 0 18 0", 70},     {"B-R 15 0 18 0", 70},  {"B-W 5 0 36 0", 66},
        {"B-W 5 0 0 0", 66},      {"B-W 5 0 1 21", 66},      {"B-R 5 0 255 255", 66}, {"B-R 5 0 99999 0", 66},
        {"B-A 0 36 0", 66},       {"B-A 0 1 21", 66},        {"B-F 0 200 0", 66},    {"B-F 0 1 99", 66},
        {"B-P 99 0", 70},         {"B-P 5 256", 30},         {"U1 77 0 18 0", 70},   {"B-R 5 0 18 0 1", 0},
        {"B-X", 31},              {"BX", 31},                {"M-W", 30},            {"MX", 31},
        {"P", 50},                {"P\x05\x01\x01\x01", 70}, {"Q", 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(command(c.cmd), c.code);
        status();
    }
    EXPECT_EQ(std::memcmp(drive->bam, bam_before, sizeof(bam_before)), 0);
    EXPECT_EQ(disk_read_bytes(path), image_before);
}

TEST_F(VdriveCommandTest, MemoryReadAnswersAsManyBytesAsTheCommandHas)
{
    open();
    // The address comes low byte first, here 0xe000. The command is a byte array with an explicit
    // length because it contains a zero, which would end a string literal.
    const BYTE mr[] = {'M', '-', 'R', 0x00, 0xe0};
    EXPECT_EQ(vdrive_command_execute(drive, mr, 5), 4);
    std::string s = status();
    EXPECT_EQ(s, std::string(5, '\x55'));
    // The last byte asks for one byte, yet the answer has six, the length of the command. Address
    // 0x1000 answers with zeros, where 0xe000 gave 0x55.
    const BYTE low[] = {'M', '-', 'R', 0x00, 0x10, 0x01};
    EXPECT_EQ(vdrive_command_execute(drive, low, 6), 4);
    EXPECT_EQ(status(), std::string(6, '\0'));
    EXPECT_EQ(command("M-R"), 30);
}

TEST_F(VdriveCommandTest, UserCommands)
{
    open();
    EXPECT_EQ(command("U0"), 0);
    for (const char *u : {"U3", "U8", "UC"}) {
        EXPECT_EQ(command(u), 74) << u;
        status();
    }
    EXPECT_EQ(command("UJ"), 73);
    EXPECT_EQ(status(), "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    // With the minus sign UI is a setting and answers 0; without it the drive resets and gives its
    // version message.
    EXPECT_EQ(command("UI-"), 0);
    EXPECT_EQ(command("UI"), 73);
}

TEST_F(VdriveCommandTest, StatusLineAndLatch)
{
    open();
    // A carriage return at the end is not part of the command.
    EXPECT_EQ(command("I\r"), 0);
    EXPECT_EQ(status(), "00, OK,00,00\r");
    std::string long_cmd(129, 'I');
    EXPECT_EQ(command(long_cmd), 32);
    EXPECT_EQ(status(), "32,SYNTAX ERROR,00,00\r");
    // A second error before the first was read keeps the first one.
    vdrive_command_set_error(drive, 62, 5, 6);
    vdrive_command_set_error(drive, 25, 1, 2);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,05,06\r");
    // A known number gives its own text, an unknown one a fixed text and not a null pointer.
    EXPECT_STREQ(cbmdos_errortext(50), "RECORD NOT PRESENT");
    EXPECT_STREQ(cbmdos_errortext(99), "UNKNOWN ERROR NUMBER");
}

TEST_F(VdriveCommandTest, CommandsThroughTheCommandChannel)
{
    open();
    ASSERT_EQ(disk_save(drive, "GONE", {1}), 0);
    const char cmd[] = "S:GONE";
    // The command travels as the name of an open on channel 15, the way a program would send it,
    // so the channel code is tested along with the command. The status is read after the flush.
    ASSERT_EQ(vdrive_iec_open(drive, cmd, (int)std::strlen(cmd), 15), 0);
    vdrive_iec_flush(drive, 15);
    EXPECT_EQ(status(), "01,FILES SCRATCHED,01,00\r");
    vdrive_iec_close(drive, 15);
}

}  // namespace
