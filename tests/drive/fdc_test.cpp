// The controller of the IEEE-488 drives over a shared RAM and a ROM of the
// test's own, with images made by the test attached through the attach
// layer: the start-up handshakes, the jobs and their results, refused and
// out-of-range sectors, format only with the DOS's own routine, the
// disk-change flags, dual drives, kept images across resets, the snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/fdc.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/serial.h"
#include "../media/disk_fixture.h"

namespace {

// A job byte carries its command in the high bits and the drive number in bit 0, so READ | 1 is a
// read on drive 1. The controller answers by overwriting the same byte with a result, 1 on
// success.
enum Job : BYTE { READ = 0x80, WRITE = 0x90, VERIFY = 0xa0, SEEK = 0xb0, BUMP = 0xc0, EXEC = 0xd0, FORMAT = 0xe0,
                  CHECK_ID = 0xf0 };

// Each test lays out the shared RAM as the DOS would, calls step() and reads the answer back from
// the same RAM. No drive CPU code runs, so nothing changes between two steps except what the test
// writes.
class FdcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The resources are registered first, because resources_set_defaults() can only give
        // values to those already known.
        resources_init("C64");
        ASSERT_EQ(attach_resources_init(), 0);
        ASSERT_EQ(drive_resources_init(), 0);
        cmdline_init();
        drive_setup_context();
        resources_set_defaults();
        drivecpu_init(&drive0_context);
        drivecpu_init(&drive1_context);
        serial_init(nullptr, 0xa4);
        attach_init();
    }

    DiskTempDir dir;
    std::vector<BYTE> shared = std::vector<BYTE>(0x1400, 0);
    // Stands for the ROM from $C000 up, so a DOS address turns into an index by subtracting
    // 0xc000.
    std::vector<BYTE> rom = std::vector<BYTE>(0x4000, 0);

    void SetUp() override
    {
        // i * 7 alone would repeat every 256 bytes. Adding the page number makes the same offset
        // differ from page to page: index 0 holds 0, index 0x100 holds 1. Code copied from the
        // wrong page therefore does not compare equal.
        for (size_t i = 0; i < rom.size(); i++)
            rom[i] = (BYTE)(i * 7 + (i >> 8));
        fdc_init(0, shared.data(), rom.data());
        // The detaches of the test before count as disk changes too.
        fdc_state(0)->disk_change = fdc_state(1)->disk_change = 0;
        // The resources outlive a test, and the write-protect test leaves unit 8 read-only, so
        // both are put back here.
        resources_set_value("AttachDevice8Readonly", 0);
        resources_set_value("AttachDevice9Readonly", 0);
    }
    void TearDown() override
    {
        // The fixture's vectors are freed after this, so the last call must point the controller
        // back at the drive's own RAM and ROM. Detaching first also forgets the image, which would
        // otherwise be kept for the next test.
        attach_detach_disk(8);
        attach_detach_disk(9);
        fdc_reset(0, DRIVE_TYPE_NONE);
        fdc_init(0, drive0_context.ram + 0x100, drive[0].rom + 0x4000);
    }

    // Only makes the file; the caller attaches it. The default ID is the one job() puts in its
    // headers, so jobs pass the ID comparison unless a test asks for another.
    std::string image(const std::string &name, int type, const char *id = "AB")
    {
        std::string path = dir.file(name);
        disk_make_formatted(path, type, 35, "TESTDISK", id);
        return path;
    }
    // Runs the controller to its next alarm.
    void step()
    {
        // The clock jumps straight to the due time, so a step is one controller pass whatever the
        // delay between passes is.
        drive_clk[0] = fdc_state(0)->alarm_clk;
        alarm_context_dispatch(drive0_context.alarms, drive_clk[0]);
    }
    // Reset and the start-up handshake, played as the DOS does it, up to
    // the first running pass.
    void start(int type)
    {
        drive_clk[0] = 100;
        fdc_reset(0, type);
        step();
        // The two groups shake hands differently. The 1001, 8050 and 8250 use shared[0]
        // throughout, while the 4040 waits for an EXEC job in slot 0. The 2040 has no handshake
        // here and is in state 4 after the first step.
        bool family = type == DRIVE_TYPE_1001 || type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250;
        ASSERT_EQ(shared[0], family ? 2 : 63);
        if (type != DRIVE_TYPE_2040) {
            ASSERT_EQ(fdc_state(0)->state, 2);
            if (family)
                shared[0] = 0;
            else
                shared[3] = EXEC;
            step();
            ASSERT_EQ(fdc_state(0)->state, 3);
            if (family)
                ASSERT_EQ(shared[0], 1);
            else
                ASSERT_EQ(shared[3], 0);
            shared[0] = 0;
            step();
            ASSERT_EQ(shared[0], family ? 3 : 15);
        }
        ASSERT_EQ(fdc_state(0)->state, 4);
        // An attach raises its flag in two passes, so two steps are run and the flags cleared
        // after each. A test then starts with both flags at 0 and none pending.
        step();  // the first pass: the disk-change flags of the attach
        shared[0xa6] = shared[0xa7] = 0;
        step();
        shared[0xa6] = shared[0xa7] = 0;
    }
    // Eight bytes a slot: the two ID characters, track and sector come first. Slot 2 has its
    // header at 0x31, its buffer at 0x300 and its job byte at 5.
    BYTE *header(int slot) { return &shared[0x21 + 8 * slot]; }
    BYTE *buffer(int slot) { return &shared[0x100 + 256 * slot]; }
    // Puts a job in a slot and runs one pass; the slot's result.
    BYTE job(int slot, BYTE code, int track, int sector, const char *id = "AB")
    {
        BYTE *h = header(slot);
        h[0] = (BYTE)id[0];
        h[1] = (BYTE)id[1];
        h[2] = (BYTE)track;
        h[3] = (BYTE)sector;
        // The job byte goes in last, when the header is complete, since it is what makes the pass
        // act on the slot.
        shared[3 + slot] = code;
        step();
        return shared[3 + slot];
    }
};

TEST_F(FdcTest, TheEightyFiftyStartsAndReadsAndWritesItsSectors)
{
    ASSERT_EQ(attach_disk(8, image("disk.d80", DISK_IMAGE_TYPE_D80).c_str()), 0);
    start(DRIVE_TYPE_8050);
    EXPECT_EQ(shared[1], 14);
    EXPECT_EQ(shared[2], 45);
    EXPECT_EQ(shared[0xac], 1);
    EXPECT_EQ(shared[0xea], 1);
    EXPECT_EQ(shared[0xee], 5);

    // A pattern with every byte value once, written from slot 2 and read into the cleared buffer
    // of slot 3, so a match can only come from the image.
    for (int i = 0; i < 256; i++)
        buffer(2)[i] = (BYTE)(i ^ 0x5a);
    EXPECT_EQ(job(2, WRITE, 40, 7), 1);
    std::memset(buffer(3), 0, 256);
    EXPECT_EQ(job(3, READ, 40, 7), 1);
    EXPECT_EQ(std::memcmp(buffer(2), buffer(3), 256), 0);
    EXPECT_EQ(job(2, VERIFY, 40, 7), 1);
    // One flipped bit is enough to turn the verify result from 1 to 7.
    buffer(2)[100] ^= 1;
    EXPECT_EQ(job(2, VERIFY, 40, 7), 7);
    // The head position counts half tracks: track 40 is 80.
    EXPECT_EQ(drive[0].half_track, 80);
    EXPECT_EQ(fdc_state(0)->last_track, 40);
    EXPECT_EQ(fdc_state(0)->last_sector, 7);

    // A seek does not compare the ID but fills the header in from the disk: "ZZ" becomes the
    // disk's "AB", and sector 9 becomes 1.
    EXPECT_EQ(job(0, SEEK, 5, 9, "ZZ"), 1);
    EXPECT_EQ(header(0)[0], 'A');
    EXPECT_EQ(header(0)[3], 1);
    EXPECT_EQ(job(0, CHECK_ID, 1, 0), 1);
    EXPECT_EQ(job(0, CHECK_ID, 1, 0, "XY"), 11);
    EXPECT_EQ(job(0, BUMP, 30, 0), 1);
    EXPECT_EQ(fdc_state(0)->last_track, 1);
    // Bit 1 belongs neither to a command nor to the drive number, so 0x82 is not taken as a read.
    EXPECT_EQ(job(0, 0x82, 1, 0), 0) << "no such job";
}

TEST_F(FdcTest, JobResultsAgainstTheImage)
{
    ASSERT_EQ(attach_disk(8, image("disk.d64", DISK_IMAGE_TYPE_D64).c_str()), 0);
    start(DRIVE_TYPE_4040);
    struct Case {
        BYTE code;
        int track, sector;
        const char *id;
        BYTE result;
        bool buffer_kept;
    } cases[] = {
        {READ, 18, 0, "XY", 11, true},   // another disk's ID
        {READ, 36, 0, "AB", 15, true},   // past the image's last track
        {READ, 18, 19, "AB", 15, true},  // past the track's last sector
        {READ, 0, 0, "AB", 15, true},
        {WRITE, 36, 0, "AB", 15, true},
        {READ, 18, 0, "AB", 1, false},
        {READ | 1, 18, 0, "AB", 3, true},  // drive 1 of the dual drive: no disk there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)c.code << " T" << std::dec << c.track << " S"
                                        << c.sector);
        // The filler shows whether a refused job touched the buffer; its first and last bytes are
        // looked at afterwards.
        std::memset(buffer(5), 0xee, 256);
        EXPECT_EQ(job(5, c.code, c.track, c.sector, c.id), c.result);
        EXPECT_EQ(buffer(5)[0] == 0xee && buffer(5)[255] == 0xee, c.buffer_kept);
    }
    // 36 is track 18. Had the refused jobs moved the head, it would stand at 72 for track 36 or at
    // 0 for track 0.
    EXPECT_EQ(drive[0].half_track, 36) << "the head never went outside the disk";
}

TEST_F(FdcTest, ASectorWithAnErrorByteIsAFailedReadNotData)
{
    std::string path = image("errors.d64", DISK_IMAGE_TYPE_D64);
    std::vector<unsigned char> bytes = disk_read_bytes(path);
    // A 35-track D64 has 683 sectors and may end with one error byte for each, where 1 means no
    // error. They must be in the file before the attach, which opens the image.
    std::vector<unsigned char> errors(683, 1);
    errors[5] = 5;  // track 1 sector 5: a checksum error
    bytes.insert(bytes.end(), errors.begin(), errors.end());
    disk_write_bytes(path, bytes);
    ASSERT_EQ(attach_disk(8, path.c_str()), 0);
    start(DRIVE_TYPE_4040);
    std::memset(buffer(1), 0xee, 256);
    EXPECT_EQ(job(1, READ, 1, 5), 15);
    EXPECT_EQ(buffer(1)[0], 0xee);
    EXPECT_EQ(job(1, READ, 1, 4), 1);
    EXPECT_EQ(buffer(1)[0], 0);
}

TEST_F(FdcTest, AWriteProtectedImageAnswersEight)
{
    // Must be set before the attach for the image to be opened read-only.
    resources_set_value("AttachDevice8Readonly", 1);
    ASSERT_EQ(attach_disk(8, image("disk.d80", DISK_IMAGE_TYPE_D80).c_str()), 0);
    start(DRIVE_TYPE_8050);
    EXPECT_EQ(job(1, WRITE, 1, 0), 8);
    // The format gives 1 and not 8 even on a protected disk, as long as the buffers do not hold
    // the DOS's routine.
    EXPECT_EQ(job(1, FORMAT, 1, 0), 1) << "ordinary buffers: nothing to do";
}

TEST_F(FdcTest, DriveOneOfASingleDriveAndNoDiskGiveThree)
{
    start(DRIVE_TYPE_1001);
    EXPECT_EQ(job(0, READ, 1, 0), 3) << "no image";
    // Attached while the controller is already running: the next read finds the disk without
    // another reset.
    ASSERT_EQ(attach_disk(8, image("disk.d82", DISK_IMAGE_TYPE_D82).c_str()), 0);
    EXPECT_EQ(job(0, READ | 1, 1, 0), 3);
    EXPECT_EQ(job(0, READ, 1, 0), 1);
}

TEST_F(FdcTest, FormatOnlyRunsWithTheDosOwnRoutine)
{
    std::string path = image("disk.d80", DISK_IMAGE_TYPE_D80);
    ASSERT_EQ(attach_disk(8, path.c_str()), 0);
    start(DRIVE_TYPE_8050);
    std::vector<unsigned char> before = disk_read_bytes(path);
    // The job's ID is the one the new disk is to get, so "NW" is not refused on a disk named "AB".
    EXPECT_EQ(job(0, FORMAT, 1, 0, "NW"), 1);
    EXPECT_EQ(disk_read_bytes(path), before) << "ordinary buffers: nothing written";

    // The DOS's routine in the buffers, the 8050's zones in the tables.
    std::memcpy(buffer(0), rom.data(), 768);
    // Each limit is the first track past its zone: 78 with 23 sectors covers tracks 65 to 77, 40
    // with 29 covers 1 to 39. The four zones add up to 2083 sectors, a whole D80.
    const BYTE limits[4] = {78, 65, 54, 40}, sectors[4] = {23, 25, 27, 29};
    for (int k = 0; k < 4; k++) {
        shared[0xb0 + k] = limits[k];
        shared[0x99 + k] = sectors[k];
    }
    EXPECT_EQ(job(0, FORMAT, 1, 0, "NW"), 1);
    std::vector<unsigned char> after = disk_read_bytes(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::count(after.begin(), after.end(), 0), (long)after.size()) << "every sector zeroed";
    BYTE id[2] = {0, 0};
    // The file now holds nothing but zeros, so the new ID cannot come from its sectors; it is kept
    // with the attached image.
    ASSERT_EQ(vdrive_get_disk_id(8, id), 0);
    EXPECT_EQ(id[0], 'N');
    EXPECT_EQ(id[1], 'W');
}

TEST_F(FdcTest, EachTypeTakesItsOwnImages)
{
    std::string d64 = image("disk.d64", DISK_IMAGE_TYPE_D64);
    std::string d80 = image("disk.d80", DISK_IMAGE_TYPE_D80);
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    ASSERT_EQ(attach_disk(9, d80.c_str()), 0);
    // The images stay owned by the attach layer. Taking them from there lets the test offer each
    // one directly to a controller of either type.
    DiskImage *image64 = attach_get_vdrive(8)->image;
    DiskImage *image80 = attach_get_vdrive(9)->image;

    fdc_reset(0, DRIVE_TYPE_8050);
    EXPECT_EQ(fdc_attach_image(image64, 8), -1) << "an 8050 takes no D64";
    EXPECT_EQ(fdc_attach_image(image80, 9), 0) << "unit 9 of the dual drive";
    fdc_reset(0, DRIVE_TYPE_2040);
    EXPECT_EQ(fdc_attach_image(image80, 8), -1) << "a 2040 takes no D80";
    EXPECT_EQ(fdc_attach_image(image64, 8), 0);
    EXPECT_EQ(fdc_attach_image(image64, 10), -1);
}

TEST_F(FdcTest, AnAttachSetsTheDiskChangeFlagForTwoPasses)
{
    start(DRIVE_TYPE_8050);
    ASSERT_EQ(attach_disk(9, image("disk.d80", DISK_IMAGE_TYPE_D80).c_str()), 0);
    std::vector<int> flags;
    for (int pass = 0; pass < 3; pass++) {
        step();
        flags.push_back(shared[0xa7]);
        // Cleared after each pass, so a 1 in the next one was set anew.
        shared[0xa7] = 0;
        EXPECT_EQ(shared[0xa6], 0);
    }
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 0}));
}

TEST_F(FdcTest, ImagesStayAttachedAcrossResetsAndTypeChanges)
{
    ASSERT_EQ(attach_disk(8, image("disk.d64", DISK_IMAGE_TYPE_D64).c_str()), 0);
    // Type NONE lets go of the image but remembers it, which is why the later start finds it again
    // without an attach.
    fdc_reset(0, DRIVE_TYPE_NONE);
    EXPECT_EQ(fdc_state(0)->state, 0);
    EXPECT_EQ(fdc_state(0)->image, nullptr);
    start(DRIVE_TYPE_2040);
    EXPECT_NE(fdc_state(0)->image, nullptr) << "the kept image, attached again";
    EXPECT_EQ(job(0, READ, 18, 0), 1);
    EXPECT_EQ(job(0, BUMP, 5, 0), 1);
    // job() had put track 5 in the header; the bump replaced it with 18.
    EXPECT_EQ(header(0)[2], 18) << "the 2040's bump";
    attach_detach_disk(8);
    EXPECT_EQ(fdc_state(0)->image, nullptr);
    fdc_reset(0, DRIVE_TYPE_2040);
    EXPECT_EQ(fdc_state(0)->image, nullptr) << "a detached image is not kept";
}

TEST_F(FdcTest, TheExecuteJobRestartsTheHandshakeOnlyForKnownCode)
{
    ASSERT_EQ(attach_disk(8, image("disk.d64", DISK_IMAGE_TYPE_D64).c_str()), 0);
    start(DRIVE_TYPE_4040);
    EXPECT_EQ(job(0, EXEC, 1, 0), 15);
    // The page of the ROM at $D2F8, index 0x12f8. With it in buffer 0 the job is accepted, and
    // state 3 is where start() also stands after its EXEC job.
    std::memcpy(buffer(0), rom.data() + (0xd2f8 - 0xc000), 256);
    EXPECT_EQ(job(0, EXEC, 1, 0), 0);
    EXPECT_EQ(fdc_state(0)->state, 3);
}

TEST_F(FdcTest, TheSnapshotKeepsStateAlarmAndHead)
{
    ASSERT_EQ(attach_disk(8, image("disk.d80", DISK_IMAGE_TYPE_D80).c_str()), 0);
    start(DRIVE_TYPE_8050);
    EXPECT_EQ(job(0, READ, 12, 3), 1);
    // The time left until the next pass, not a clock value. The drive clock is moved on by 777
    // before the load, so the alarm has to be set relative to the new clock for this to hold.
    Clock due = fdc_state(0)->alarm_clk - drive_clk[0];
    std::string path = dir.file("fdc.osf");
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(fdc_snapshot_write_module(s, 0), 0);
    snapshot_close(s);

    // Spoiled on purpose, so the values checked below must come from the snapshot.
    fdc_state(0)->state = 2;
    fdc_state(0)->last_track = 0;
    drive_clk[0] += 777;
    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(fdc_snapshot_read_module(s, 0), 0);
    snapshot_close(s);
    EXPECT_EQ(fdc_state(0)->state, 4);
    EXPECT_EQ(fdc_state(0)->last_track, 12);
    EXPECT_EQ(fdc_state(0)->last_sector, 3);
    EXPECT_EQ(fdc_state(0)->alarm_clk - drive_clk[0], due);
}

}  // namespace
