// Virtual drive core: DOS file names, attaching images of every format and
// the geometry they select, temporary drives and the snapshot modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/snapshot.h"
#include "disk_fixture.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-iec.h"
#include "media/vdrive.h"

namespace {

// Gathers the result code and the values vdrive_parse_name hands back through its pointers, so a
// test can check a name in one line. The name is filled in only when result is 0; after a failed
// parse it stays empty.
struct Parsed {
    int result;
    std::string name;
    int read_mode;
    int type;
    int record_length;
};

// read_mode goes in as well as out: the caller's value is the starting mode, and an option such as
// W or READ may change it.
Parsed parse(const std::string &text, int read_mode = 0)
{
    Parsed p{};
    char out[256];
    int length = -1;
    p.read_mode = read_mode;
    p.record_length = -1;
    p.result = vdrive_parse_name(text.data(), (int)text.size(), out, &length, &p.read_mode, &p.type,
                                 &p.record_length);
    // length starts at -1, which as a size_t would be a huge count, so the copy is made only after
    // a parse that succeeded.
    if (p.result == 0)
        p.name.assign(out, (size_t)length);
    return p;
}

TEST(VdriveParseNameTest, NamesTypesAndModes)
{
    // The "0:" drive prefix is not part of the name, S selects the type, and W raises the mode
    // from 0 to 1.
    Parsed p = parse("0:FILE,S,W");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.name, "FILE");
    EXPECT_EQ(p.type, FT_SEQ);
    EXPECT_EQ(p.read_mode, 1);

    p = parse("FILE,P", 0);
    EXPECT_EQ(p.name, "FILE");
    EXPECT_EQ(p.type, FT_PRG);
    EXPECT_EQ(p.read_mode, 0);
    // Options may be spelled out as words; READ brings the mode passed in as 1 back to 0.
    EXPECT_EQ(parse("FILE,PROGRAM,READ", 1).read_mode, 0);
    EXPECT_EQ(parse("X,USR").type, FT_USR);

    // A lone "$" is a valid request with an empty name, unlike the empty text further down, which
    // fails with 2.
    EXPECT_EQ(parse("$").result, 0);
    EXPECT_EQ(parse("$").name, "");
    EXPECT_EQ(parse("$0:A*").name, "A*");
    EXPECT_EQ(parse("@0:NEW").name, "NEW");

    p = parse(std::string("REL,L,") + (char)80);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.type, FT_REL);
    EXPECT_EQ(p.record_length, 80);  // the byte 80 is 'P', but it is data here
    EXPECT_EQ(parse(std::string("REL,L,") + (char)200).result, 2);

    // A comma with nothing behind it is an error in mode 0 too, while an unknown letter there is
    // passed over and leaves the type at 0.
    EXPECT_EQ(parse("FILE,").result, 2);
    p = parse("FILE,X");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.name, "FILE");
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(parse("FILE,X", 2).result, 2);  // unknown letters are errors only for a mode above 1
    EXPECT_EQ(parse("").result, 2);
    char out[4];
    int n, mode = 0, type;
    EXPECT_EQ(vdrive_parse_name(nullptr, 3, out, &n, &mode, &type, nullptr), 2);
}

TEST(VdriveAttachTest, EveryFormatSelectsItsGeometry)
{
    DiskTempDir dir;
    // One row for each format: the geometry the attached drive must report. dir_track and
    // dir_sector give the start of the directory, name_offset the place of the disk name in
    // drive->bam. The directory track does not count as free: a D64 has 683 blocks, and 683 - 19
    // on track 18 gives 664.
    struct Case {
        int type;
        int format;
        int tracks;
        int dir_track, dir_sector, name_offset;
        int blocks_free;
    } cases[] = {
        {DISK_IMAGE_TYPE_D64, VDRIVE_IMAGE_FORMAT_1541, 35, 18, 1, 144, 664},
        {DISK_IMAGE_TYPE_D67, VDRIVE_IMAGE_FORMAT_2040, 35, 18, 1, 144, 670},
        {DISK_IMAGE_TYPE_D71, VDRIVE_IMAGE_FORMAT_1571, 70, 18, 1, 144, 1328},
        {DISK_IMAGE_TYPE_D81, VDRIVE_IMAGE_FORMAT_1581, 80, 40, 3, 4, 3160},
        {DISK_IMAGE_TYPE_D80, VDRIVE_IMAGE_FORMAT_8050, 77, 39, 1, 6, 2052},
        {DISK_IMAGE_TYPE_D82, VDRIVE_IMAGE_FORMAT_8250, 154, 39, 1, 6, 4133},
    };
    for (const Case &c : cases) {
        std::string path = dir.file("f" + std::to_string(c.type));
        disk_make_formatted(path, c.type);
        Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
        // The lines below read through the pointer, so a null drive has to end the test here.
        ASSERT_NE(drive, nullptr) << c.type;
        EXPECT_EQ(drive->image_format, c.format) << c.type;
        EXPECT_EQ(drive->num_tracks, c.tracks) << c.type;
        EXPECT_EQ(drive->dir_track, c.dir_track) << c.type;
        EXPECT_EQ(drive->dir_sector, c.dir_sector) << c.type;
        EXPECT_EQ(drive->bam_name_offset, c.name_offset) << c.type;
        // Finding the title at this offset shows both that the BAM was read from the image and
        // that the offset fits the format.
        EXPECT_EQ(std::memcmp(drive->bam + c.name_offset, "TESTDISK", 8), 0) << c.type;
        EXPECT_EQ(vdrive_bam_get_disk_free(drive), c.blocks_free) << c.type;
        vdrive_close_image_temporary(drive);
    }
}

TEST(VdriveAttachTest, BamBlockWithAReadErrorCannotBeAttached)
{
    DiskTempDir dir;
    std::string path = dir.file("bad-bam.d64");
    disk_make_formatted(path, DISK_IMAGE_TYPE_D64);
    std::vector<unsigned char> data = disk_read_bytes(path);
    // An image with error information has one byte per sector behind the data: 683 * 256 + 683 =
    // 683 * 257. The bytes added here start as 0.
    data.resize(683 * 257, 0);
    // Tracks 1 to 17 have 21 sectors each, so 18/0 is block 17 * 21 = 357, counted from 0.
    data[683 * 256 + 357] = 2;  // error byte of 18/0: header block not found
    disk_write_bytes(path, data);

    DiskImage *image = (DiskImage *)calloc(1, sizeof(DiskImage));
    image->name = strdup(path.c_str());
    // The image itself still opens; the error comes up when the attach needs the BAM block.
    ASSERT_EQ(disk_image_open(image), 0);
    Vdrive drive{};
    vdrive_setup_device(&drive, 8);
    EXPECT_EQ(vdrive_attach_image(image, 8, &drive), -1);
    vdrive_detach_image(image, 8, &drive);
    disk_image_close(image);
    free(image);
    vdrive_release(&drive);
}

TEST(VdriveAttachTest, SetupPutsTheVersionIntoTheStatus)
{
    Vdrive drive{};
    vdrive_setup_device(&drive, 9);
    EXPECT_EQ(drive.unit, 9);
    EXPECT_EQ(drive.channels[15].mode, BUFFER_COMMAND_CHANNEL);
    std::string status;
    BYTE b;
    // The loop drops the byte that comes with a nonzero result, so the closing "\r" must still
    // arrive with 0 and the end be reported by a further read.
    while (vdrive_iec_read(&drive, &b, 15) == 0)
        status += (char)b;
    EXPECT_EQ(status, "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    status.clear();
    // Reading the message to its end resets the status, so the second pass finds 00.
    while (vdrive_iec_read(&drive, &b, 15) == 0)
        status += (char)b;
    EXPECT_EQ(status, "00, OK,00,00\r");
    // Without an image every data channel is "drive not ready".
    EXPECT_EQ(vdrive_iec_open(&drive, "FILE", 4, 2), 2);
    EXPECT_EQ(drive.error_latch, 74);
    // "#" asks for a buffer and names no file, so it opens even with no image attached.
    EXPECT_EQ(vdrive_iec_open(&drive, "#", 1, 3), 0);
    vdrive_release(&drive);
}

TEST(VdriveSnapshotTest, ModulesForAttachedUnitsOnly)
{
    DiskTempDir dir;
    std::string image = dir.file("s.d64");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D64);
    attach_init();
    ASSERT_EQ(attach_disk(8, image.c_str()), 0);
    // Unit 9 stays empty between two attached units, so its module must be absent from the
    // snapshot.
    ASSERT_EQ(attach_disk(10, image.c_str()), 0);

    std::string path = dir.file("s.osf");
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // This one call is made for unit 8, yet the module of unit 10 is expected in the file too.
    EXPECT_EQ(vdrive_snapshot_write_module(s, 8), 0);
    snapshot_close(s);
    attach_detach_disk(-1);

    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    SnapshotModule *m8 = snapshot_module_open(s, "VDRIVEIMAGE8", &major, &minor);
    ASSERT_NE(m8, nullptr);
    snapshot_module_close(m8);
    EXPECT_EQ(snapshot_module_open(s, "VDRIVEIMAGE9", &major, &minor), nullptr);
    SnapshotModule *m = snapshot_module_open(s, "VDRIVEIMAGE10", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    snapshot_module_close(m);
    EXPECT_EQ(vdrive_snapshot_read_module(s, 8), 0);
    snapshot_close(s);
}

}  // namespace
