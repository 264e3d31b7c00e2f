// Image contents: the list of a disk's directory and its text in both
// modes, a looping directory, files by number and the T64 directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "disk_fixture.h"
#include "media/imagecontents.h"
#include "media/vdrive-dir.h"

namespace {

// Builds small disk and tape images, some byte by byte and some through a virtual drive, reads
// their directories back as a list, and compares the list and its printed text with exact strings.
// Each test writes its image into its own temporary directory and closes any drive it opened
// before reading, so the result comes from the file. Printed text goes through one helper that
// copies the returned C string and frees it, with "(null)" standing for no text. Lists and names
// handed back belong to the caller, who destroys or frees them.
std::string text_of(const ImageContents *c, int mode)
{
    char *t = image_contents_to_string(c, mode);
    std::string s = t ? t : "(null)";
    std::free(t);
    return s;
}

TEST(ImageContentsTest, EmptyDiskRendersHeaderEmptyTextAndBlocksFree)
{
    DiskTempDir dir;
    std::string path = dir.file("empty.d64");
    disk_make_formatted(path, DISK_IMAGE_TYPE_D64, 35, "EMPTY", "E1");
    ImageContents *c = image_contents_read_disk(path.c_str());
    ASSERT_NE(c, nullptr);
    // A 35-track disk has 683 sectors; the 19 on directory track 18 do not count as free, which
    // leaves 664.
    EXPECT_EQ(c->blocks_free, 664);
    EXPECT_EQ(c->file_list, nullptr);
    // The name is filled up to 16 characters with shifted spaces (0xa0), here eleven after five
    // letters. The literal is split before 2A because the compiler would otherwise take those
    // characters as further digits of the hex escape.
    EXPECT_EQ(text_of(c, IMAGE_CONTENTS_STRING_PETSCII),
              "0 \"EMPTY\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\" E1\xa0" "2A\n(EMPTY IMAGE.)\n664 BLOCKS FREE.\n");
    EXPECT_EQ(text_of(c, IMAGE_CONTENTS_STRING_ASCII),
              "0 \"empty           \" e1 2a\n(Empty image.)\n664 BLOCKS FREE.\n");
    image_contents_destroy(c);
}

TEST(ImageContentsTest, FilesAreListedInDirectoryOrderWithTheirTypeText)
{
    DiskTempDir dir;
    std::string path = dir.file("files.d64");
    disk_make_formatted(path, DISK_IMAGE_TYPE_D64, 35, "FILES", "F1");
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    // A block holds 254 data bytes, so 600 bytes take 3 blocks and SECOND takes 1; 664 - 4 gives
    // the 660 free blocks expected below.
    ASSERT_EQ(disk_save(drive, "FIRST", std::vector<unsigned char>(600, 1)), 0);
    ASSERT_EQ(disk_save(drive, "SECOND", {1, 2}), 0);
    // Lock SECOND and make a closed DEL entry.
    vdrive_dir_find_first_slot(drive, (const BYTE *)"SECOND", 6, 0);
    ASSERT_NE(vdrive_dir_find_next_slot(drive), nullptr);
    drive->dir_buffer[32 * drive->dir_slot + 2] |= FT_LOCKED;
    // An entry is 32 bytes, with its type at offset 2 and its name at offset 5. The new one takes
    // the next slot of the same buffered sector; clearing starts at offset 2, so the slot's first
    // two bytes stay as they are.
    BYTE *third = drive->dir_buffer + 32 * (drive->dir_slot + 1);
    std::memset(third + 2, 0, 30);
    third[2] = FT_CLOSED | FT_DEL;
    std::memset(third + 5, 0xa0, 16);
    std::memcpy(third + 5, "GONE", 4);
    // Both edits exist only in the drive's directory buffer until this write, so it must come
    // before the image is closed.
    vdrive_dir_write_buffer(drive);
    vdrive_close_image_temporary(drive);

    // The comparison below skips the header line, which is 26 characters: "0 " (2), the quoted
    // name (18), a space and the five of the ID and "2A".
    ImageContents *c = image_contents_read_disk(path.c_str());
    ASSERT_NE(c, nullptr);
    // Size in five columns, the name in quotes padded to 16, the type text.
    EXPECT_EQ(text_of(c, IMAGE_CONTENTS_STRING_PETSCII).substr(26),
              "\n3     \"FIRST\"             PRG "
              "\n1     \"SECOND\"            PRG<"
              "\n0     \"GONE\"              DEL "
              "\n660 BLOCKS FREE.\n");
    image_contents_destroy(c);

    // Files are numbered from 1 and the name keeps its 0xa0 padding. With three entries, 0 and 4
    // are both out of range and give null.
    char *name = image_contents_disk_filename_by_number(path.c_str(), 2);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), "SECOND\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0");
    std::free(name);
    EXPECT_EQ(image_contents_disk_filename_by_number(path.c_str(), 0), nullptr);
    EXPECT_EQ(image_contents_disk_filename_by_number(path.c_str(), 4), nullptr);
}

TEST(ImageContentsTest, ALoopingDirectoryGivesNoContents)
{
    DiskTempDir dir;
    std::string path = dir.file("loop.d64");
    disk_make_formatted(path, DISK_IMAGE_TYPE_D64);
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    BYTE blk[256] = {0};
    // The first two bytes of a sector link to the next one. Sector 18/1 points to 18/2 and that
    // one back to 18/1, so a reader that just follows links would not come to an end.
    blk[0] = 18;
    blk[1] = 2;
    disk_image_write_sector(drive->image, blk, 18, 1);
    blk[1] = 1;
    disk_image_write_sector(drive->image, blk, 18, 2);
    vdrive_close_image_temporary(drive);
    EXPECT_EQ(image_contents_read_disk(path.c_str()), nullptr);
    EXPECT_EQ(image_contents_read_disk((dir.path + "/missing.d64").c_str()), nullptr);
}

TEST(ImageContentsTest, TapeDirectoryOfAT64Image)
{
    DiskTempDir dir;
    std::string path = dir.file("tape.t64");
    std::vector<unsigned char> t64(64 + 2 * 32, 0);
    std::memcpy(t64.data(), "C64 tape image file", 19);
    t64[34] = 2;  // entries
    t64[36] = 1;  // used
    std::memcpy(t64.data() + 40, "MY TAPE                 ", 24);
    unsigned char *rec = t64.data() + 64;
    rec[0] = 1;
    rec[1] = 0x82;
    rec[2] = 0x01;
    rec[3] = 0x08;
    rec[4] = 0x00;
    rec[5] = 0x10;
    std::memcpy(rec + 16, "GAME            ", 16);
    disk_write_bytes(path, t64);

    ImageContents *c = image_contents_read_tape(path.c_str());
    ASSERT_NE(c, nullptr);
    // A tape has no free-block count; -1 marks that, and the text below ends without a BLOCKS FREE
    // line.
    EXPECT_EQ(c->blocks_free, -1);
    ASSERT_NE(c->file_list, nullptr);
    EXPECT_EQ(c->file_list->size, 8);  // (0x1000 - 0x0801) / 254
    EXPECT_STREQ((const char *)c->file_list->type, " PRG ");
    // The second record is all zeros, so it adds no list entry although the header has room for
    // two.
    EXPECT_EQ(c->file_list->next, nullptr);
    EXPECT_EQ(text_of(c, IMAGE_CONTENTS_STRING_PETSCII),
              "0 \"MY TAPE         \" \n8     \"GAME            \"  PRG \n");
    image_contents_destroy(c);
    char *name = image_contents_tape_filename_by_number(path.c_str(), 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), "GAME            ");
    std::free(name);
    EXPECT_EQ(image_contents_read_tape(dir.file("not.t64").c_str()), nullptr);
}

// Only what the tape traps would load is listed, so a program picked from
// the list is one LOAD finds: a TAP image (whose magic also begins with
// "C64") has no list, and a T64 record that is no file is left out.
TEST(ImageContentsTest, TapeListHoldsOnlyTheFilesOfAT64)
{
    DiskTempDir dir;
    std::string tap = dir.file("pulses.tap");
    std::vector<unsigned char> pulses(20, 0);
    std::memcpy(pulses.data(), "C64-TAPE-RAW", 12);
    pulses[12] = 1;
    pulses.resize(20 + 2000, 0x30);
    disk_write_bytes(tap, pulses);
    // The magic shares its first three characters with a T64, so a test of "C64" alone would
    // wrongly accept this file.
    EXPECT_EQ(image_contents_read_tape(tap.c_str()), nullptr);
    EXPECT_EQ(image_contents_tape_filename_by_number(tap.c_str(), 1), nullptr);

    std::string path = dir.file("two.t64");
    std::vector<unsigned char> t64(64 + 2 * 32, 0);
    std::memcpy(t64.data(), "C64 tape image file", 19);
    t64[34] = 2;
    t64[36] = 2;
    const char *names[] = {"SNAPSHOT        ", "GAME            "};
    for (int i = 0; i < 2; i++) {
        unsigned char *rec = t64.data() + 64 + 32 * i;
        rec[0] = i == 0 ? 3 : 1;  // 3: a memory snapshot, not a file
        rec[2] = 0x01;
        rec[3] = 0x08;
        rec[5] = 0x10;
        std::memcpy(rec + 16, names[i], 16);
    }
    disk_write_bytes(path, t64);
    // Numbers count the listed files, not the records: GAME sits in the second record but is
    // number 1, and number 2 does not exist.
    char *name = image_contents_tape_filename_by_number(path.c_str(), 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), "GAME            ");
    std::free(name);
    EXPECT_EQ(image_contents_tape_filename_by_number(path.c_str(), 2), nullptr);
}

}  // namespace
