// Attach: units 8 to 11 between the file-system device and the virtual
// drive, failed attaches that keep the previous image, read-only re-attach.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

#include "core/resources.h"
#include "attach_setup.h"
#include "disk_fixture.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/serial.h"
#include "media/vdrive-iec.h"
#include "media/vdrive.h"

namespace {

class AttachTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        attach_setup_virtual_drives();
    }
    DiskTempDir dir;
    std::string d64;

    void SetUp() override
    {
        resources_set_value("FileSystemDevice8", 1);
        resources_set_value("AttachDevice8Readonly", 0);
        d64 = dir.file("a.d64");
        disk_make_formatted(d64, DISK_IMAGE_TYPE_D64, 35, "FIRST");
    }
    void TearDown() override { attach_detach_disk(-1); }

    // Opens a file on the unit through its serial slot, as the bus would.
    int open_on_unit(int unit, const char *name, int sa)
    {
        SerialDevice *d = serial_get_device(unit);
        int st = d->open_channel(attach_get_vdrive(unit), name, (int)std::strlen(name), sa);
        d->close_channel(attach_get_vdrive(unit), sa);
        return st;
    }
};

TEST_F(AttachTest, UnitMovesBetweenFileSystemDeviceAndImage)
{
    EXPECT_EQ(open_on_unit(8, "$", 0), 0);  // the host folder
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    EXPECT_STREQ(attach_get_disk_name(8), d64.c_str());
    EXPECT_STREQ(serial_get_device(8)->name, "CBM Disk Drive");
    EXPECT_EQ(open_on_unit(8, "$", 0), 0);
    attach_detach_disk(8);
    EXPECT_EQ(attach_get_disk_name(8), nullptr);
    EXPECT_STREQ(serial_get_device(8)->name, "FS Drive");

    ASSERT_EQ(resources_set_value("FileSystemDevice8", 0), 0);
    EXPECT_STREQ(serial_get_device(8)->name, "CBM Disk Drive");
    EXPECT_EQ(open_on_unit(8, "$", 0), 2);
    EXPECT_EQ(attach_get_vdrive(8)->error_latch, 74);
}

TEST_F(AttachTest, FailedAttachKeepsThePreviousImage)
{
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    std::string junk = dir.file("junk.txt");
    disk_write_bytes(junk, std::vector<unsigned char>(1000, 'x'));
    EXPECT_EQ(attach_disk(8, junk.c_str()), -1);
    EXPECT_EQ(attach_disk(8, (dir.path + "/missing.d64").c_str()), -1);
    EXPECT_EQ(attach_disk(8, nullptr), -1);
    EXPECT_STREQ(attach_get_disk_name(8), d64.c_str());
    ASSERT_NE(attach_get_vdrive(8)->image, nullptr);
    EXPECT_EQ(open_on_unit(8, "$", 0), 0);

    // A second image replaces the first.
    std::string other = dir.file("b.d64");
    disk_make_formatted(other, DISK_IMAGE_TYPE_D64, 35, "SECOND");
    ASSERT_EQ(attach_disk(8, other.c_str()), 0);
    EXPECT_EQ(std::memcmp(attach_get_vdrive(8)->bam + 144, "SECOND", 6), 0);
}

TEST_F(AttachTest, ReadOnlySettingReattaches)
{
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    ASSERT_EQ(resources_set_value("AttachDevice8Readonly", 1), 0);
    Vdrive *drive = attach_get_vdrive(8);
    ASSERT_NE(drive->image, nullptr);
    EXPECT_EQ(drive->image->read_only, 1);
    EXPECT_EQ(open_on_unit(8, "NEW", 1), 2);
    EXPECT_EQ(drive->error_latch, 26);
    ASSERT_EQ(resources_set_value("AttachDevice8Readonly", 0), 0);
    EXPECT_EQ(attach_get_vdrive(8)->image->read_only, 0);
}

TEST_F(AttachTest, EveryUnitAndTheirLimits)
{
    for (int unit = 8; unit <= 11; unit++)
        ASSERT_EQ(attach_disk(unit, d64.c_str()), 0) << unit;
    attach_detach_disk(-1);
    for (int unit = 8; unit <= 11; unit++)
        EXPECT_EQ(attach_get_disk_name(unit), nullptr) << unit;
    EXPECT_EQ(attach_disk(7, d64.c_str()), -1);
    EXPECT_EQ(attach_disk(12, d64.c_str()), -1);
    EXPECT_EQ(attach_get_vdrive(12), nullptr);
    EXPECT_EQ(attach_get_disk_name(3), nullptr);
    attach_detach_disk(5);  // logged, nothing else
}

TEST_F(AttachTest, AD81IsAcceptedByTheVirtualDrive)
{
    std::string d81 = dir.file("c.d81");
    disk_make_formatted(d81, DISK_IMAGE_TYPE_D81);
    ASSERT_EQ(attach_disk(9, d81.c_str()), 0);
    EXPECT_EQ(attach_get_vdrive(9)->image_format, VDRIVE_IMAGE_FORMAT_1581);
}

TEST_F(AttachTest, ImageAttachedForWritingOnTwoUnitsIsWrittenThroughOneOnly)
{
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    ASSERT_EQ(attach_disk(9, d64.c_str()), 0);
    EXPECT_EQ(attach_get_vdrive(8)->image->read_only, 0);
    EXPECT_EQ(attach_get_vdrive(9)->image->read_only, 1);
    EXPECT_EQ(disk_save(attach_get_vdrive(9), "NINE", {1, 8, 0}), 2);
    EXPECT_EQ(disk_status(attach_get_vdrive(9)).substr(0, 3), "26,");
    EXPECT_EQ(disk_save(attach_get_vdrive(8), "EIGHT", {1, 8, 0}), 0);
    // Once unit 8 lets go, unit 9 takes the image for writing at its next attach.
    attach_detach_disk(8);
    ASSERT_EQ(attach_disk(9, d64.c_str()), 0);
    EXPECT_EQ(attach_get_vdrive(9)->image->read_only, 0);
}

// Attaching the image a unit already holds (autostarting the disk in the
// drive) takes the place of the old attachment: the unit's own lock is no
// other program's, so the image stays writable.
TEST_F(AttachTest, ReattachingTheSameImageKeepsItWritable)
{
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    ASSERT_NE(attach_get_vdrive(8)->image, nullptr);
    EXPECT_EQ(attach_get_vdrive(8)->image->read_only, 0);
    EXPECT_EQ(disk_save(attach_get_vdrive(8), "AGAIN", {1, 8, 0}), 0);
}

// A packed image that is attached and detached without a write, or that is
// refused, is never written back: the user's file stays the same file.
TEST_F(AttachTest, PackedImageIsLeftAloneUnlessWritten)
{
    std::vector<unsigned char> plain = disk_read_bytes(d64);
    std::string packed = dir.file("a.d64.gz");
    std::string junk = dir.file("junk.d64.gz");
    for (const std::string &p : {packed, junk}) {
        gzFile gz = gzopen(p.c_str(), "wb9");
        ASSERT_NE(gz, nullptr);
        if (p == packed)
            gzwrite(gz, plain.data(), (unsigned)plain.size());
        else
            gzwrite(gz, "not a disk", 10);
        gzclose(gz);
    }
    struct stat before[2];
    ASSERT_EQ(stat(packed.c_str(), &before[0]), 0);
    ASSERT_EQ(stat(junk.c_str(), &before[1]), 0);

    ASSERT_EQ(attach_disk(8, packed.c_str()), 0);
    EXPECT_EQ(attach_get_vdrive(8)->image->read_only, 0);
    EXPECT_EQ(open_on_unit(8, "$", 0), 0);
    attach_detach_disk(8);
    EXPECT_EQ(attach_disk(8, junk.c_str()), -1);

    int i = 0;
    for (const std::string &p : {packed, junk}) {
        struct stat after;
        ASSERT_EQ(stat(p.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before[i].st_ino) << p;
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << p;
        i++;
    }
}

}  // namespace
