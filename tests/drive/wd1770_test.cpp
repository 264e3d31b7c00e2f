// The WD1770 model: the timed status bits worked out from clock
// differences, the type I commands moving the head within 0-79, the read
// address bytes, and the 1581 job handler serving the DOS's job slots from a
// D81 made by the test (and the LED that follows its activity).
#include "drive_cia_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../media/disk_fixture.h"
#include "../support/log_capture.h"
#include "drive/drivemem.h"
#include "media/diskimage.h"

namespace {

// A read of register 0 gives the status bits, while a store to it is taken as a command, so the
// tests write command bytes to STATUS.
enum { STATUS = 0, TRACK = 1, SECTOR = 2, DATA = 3 };

class Wd1770Test : public DriveChipFixture {
protected:
    DiskTempDir dir;
    // State 0 belongs to unit 8 and state 1 to unit 9: attach and detach take the unit number, the
    // other calls here the index.
    Wd1770State *w = wd1770_state(0);

    void TearDown() override
    {
        // A failed ASSERT leaves a test before its detach, so both pointers are dropped here, or a
        // later test could meet this test's image.
        wd1770_state(0)->image = nullptr;
        wd1770_state(1)->image = nullptr;
    }
    BYTE status() { return wd1770_read(STATUS, 0); }
    void at(Clock c) { drive_clk[0] = c; }

    // A formatted D81 whose sector (40, 3) holds 0, 1, 2 ... 255.
    DiskImage *open_d81(bool read_only)
    {
        // The write protect job test opens "ro.d81" by name again after the close, so the two must
        // agree.
        std::string path = dir.file(read_only ? "ro.d81" : "rw.d81");
        disk_make_formatted(path, DISK_IMAGE_TYPE_D81, 80);
        // Zeroed memory leaves read_only at 0 for the first open. The caller owns the struct and
        // gives it back through close().
        DiskImage *image = (DiskImage *)std::calloc(1, sizeof(DiskImage));
        image->name = strdup(path.c_str());
        EXPECT_EQ(disk_image_open(image), 0);
        BYTE sector[256];
        for (int i = 0; i < 256; i++)
            sector[i] = (BYTE)i;
        EXPECT_EQ(disk_image_write_sector(image, sector, 40, 3), 0);
        // The pattern can only be written while the image is writable, so the read-only case
        // closes the file and opens it again with the flag already set.
        if (read_only) {
            disk_image_close(image);
            image->name = strdup(path.c_str());
            image->read_only = 1;
            EXPECT_EQ(disk_image_open(image), 0);
        }
        return image;
    }
    void close(DiskImage *image)
    {
        disk_image_close(image);
        std::free(image);
    }
    // Job codes start at $02, track and sector pairs at $0B, and the 256-byte buffers at $0300.
    // Slot 2 thus has its code at $04, its pair at $0F/$10 and its buffer at $0500.
    void job(int slot, BYTE code, BYTE track, BYTE sector)
    {
        ctx0->ram[2 + slot] = code;
        ctx0->ram[0x0b + 2 * slot] = track;
        ctx0->ram[0x0c + 2 * slot] = sector;
    }
    BYTE *buffer(int slot) { return &ctx0->ram[0x0300 + 256 * slot]; }
};

TEST_F(Wd1770Test, BusyFor99CyclesAfterAnyStore)
{
    at(1000);
    wd1770_store(SECTOR, 7, 0);
    // 1099 is 99 cycles after the store and still busy; 1100 is the first clock at which bit 0
    // reads 0.
    at(1099);
    EXPECT_EQ(status() & 0x01, 0x01);
    at(1100);
    EXPECT_EQ(status() & 0x01, 0x00);
    // 0 marks a stopped clock: the status read that found the time over has also cleared it.
    EXPECT_EQ(w->access_clk, 0u);
    EXPECT_EQ(wd1770_read(SECTOR, 0), 7);
}

TEST_F(Wd1770Test, IndexBitShowsOnceMoreThan5000CyclesAfterASeek)
{
    at(1000);
    wd1770_store(STATUS, 0x10, 0);
    // 6000 - 1000 is exactly 5000, which is not yet enough; 6001 is. Reading the status uses the
    // bit up, so these reads can't be repeated or reordered freely.
    at(6000);
    EXPECT_EQ(status() & 0x02, 0);
    at(6001);
    EXPECT_EQ(status() & 0x02, 0x02);
    EXPECT_EQ(status() & 0x02, 0) << "cleared by the next read";
}

TEST_F(Wd1770Test, RestoreWithTheMotorBitSpinsUp)
{
    at(1000);
    wd1770_store(STATUS, 0x08, 0);
    // Bit 7 is the motor and bit 5 the spin-up, which needs more than 50 cycles: clear at 1050,
    // set at 1051.
    at(1001);
    EXPECT_EQ(status() & 0xa0, 0x80) << "motor on at once, not yet spun up";
    at(1050);
    EXPECT_EQ(status() & 0x20, 0);
    at(1051);
    EXPECT_EQ(status() & 0xa0, 0xa0);
    at(2000);
    EXPECT_EQ(status() & 0xa0, 0xa0) << "spin-up stays";
    wd1770_store(STATUS, 0x00, 0);
    EXPECT_EQ(status() & 0xa0, 0) << "restore without bit 3 stops the motor";
}

TEST_F(Wd1770Test, StepsStopAtTracks0And79)
{
    EXPECT_EQ(w->head_track, 20) << "reset";
    // From track 20, 59 steps reach 79, so the last 11 of the 70 push against the stop. On the way
    // out, 78 of the 90 steps reach 0 and 12 are left over.
    for (int i = 0; i < 70; i++)
        wd1770_store(STATUS, 0x50, 0);  // step in, update the track register
    EXPECT_EQ(w->head_track, 79);
    EXPECT_EQ(wd1770_read(TRACK, 0), 79);
    wd1770_store(STATUS, 0x60, 0);  // step out, register left alone
    EXPECT_EQ(w->head_track, 78);
    EXPECT_EQ(wd1770_read(TRACK, 0), 79);
    for (int i = 0; i < 90; i++)
        wd1770_store(STATUS, 0x70, 0);
    EXPECT_EQ(w->head_track, 0);
    EXPECT_EQ(wd1770_read(TRACK, 0), 0);
    wd1770_reset(0);
    EXPECT_EQ(w->head_track, 20);
}

TEST_F(Wd1770Test, ReadAddressHandsOutSixBytesThenTheDataRegister)
{
    // Loaded before the command, with a value that none of the six address bytes has, so the
    // seventh read shows that the register itself answers again.
    wd1770_store(DATA, 0x77, 0);
    wd1770_store(STATUS, 0xc0, 0);
    const BYTE expected[] = {0x00, 0x00, 0x01, 0x02, 0xff, 0xff};
    for (BYTE e : expected) {
        EXPECT_EQ(status() & 0x03, 0x03);
        EXPECT_EQ(wd1770_read(DATA, 0), e);
    }
    EXPECT_EQ(wd1770_read(DATA, 0), 0x77);
}

TEST_F(Wd1770Test, WriteProtectFollowsTheImageAndIsClearWithout)
{
    wd1770_store(STATUS, 0x00, 0);
    EXPECT_EQ(status() & 0x40, 0) << "no image: writable";
    DiskImage *image = open_d81(true);
    ASSERT_EQ(wd1770_attach_image(image, 8), 0);
    EXPECT_EQ(drive[0].read_only, 1) << "the 1581's CIA reads it on PB6";
    // PB6 is low for a protected disk, the reverse of status bit 6, which is 1 when protected.
    EXPECT_EQ(cia1581_read(ctx0, 1) & 0x40, 0);
    wd1770_store(STATUS, 0xa0, 0);
    EXPECT_EQ(status() & 0x40, 0x40);
    wd1770_store(STATUS, 0x80, 0);
    EXPECT_EQ(status() & 0x40, 0) << "read sector clears it";
    EXPECT_EQ(wd1770_detach_image(image, 8), 0);
    EXPECT_EQ(drive[0].read_only, 0);
    close(image);
}

TEST_F(Wd1770Test, JobSlotsAndTheirResults)
{
    drivemem_init(ctx0, DRIVE_TYPE_1581);
    DiskImage *image = open_d81(false);
    LogCapture log;
    ASSERT_EQ(wd1770_attach_image(image, 8), 0);
    EXPECT_TRUE(log.contains("WD1770: Unit 8: D81 disk image attached: " + std::string(image->name) + "."))
        << log.text();

    job(0, 0xb0, 40, 3);  // any other code with bit 7: answered, no access
    job(1, 0x05, 40, 3);  // no job
    job(2, 0x80, 40, 3);
    job(3, 0x80, 0, 0);  // out of range
    // The fill would show a read that touched the buffer of the refused job; the 0x42 bytes below
    // are what slot 4 writes to the disk.
    std::memset(buffer(3), 0xee, 256);
    std::memset(buffer(4), 0x42, 256);
    job(4, 0x90, 41, 7);
    // Cleared first so that the 82 checked below must come from the jobs: it is twice 41, the
    // track of slot 4.
    drive[0].half_track = 0;
    // One call goes through all five slots. 0x80 reads a sector into the slot's buffer and 0x90
    // writes the buffer out; the result replaces the code in the same byte, so an answered slot
    // has bit 7 clear and isn't taken for a job again.
    wd1770_handle_job_code(0);
    EXPECT_EQ(ctx0->ram[2], 0);
    EXPECT_EQ(std::memcmp(buffer(0), std::vector<BYTE>(256, 0).data(), 256), 0) << "slot 0 untouched";
    EXPECT_EQ(ctx0->ram[3], 0x05);
    EXPECT_EQ(ctx0->ram[4], 0);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(buffer(2)[i], i);
    EXPECT_EQ(ctx0->ram[5], 2) << "a refused sector is no good data";
    EXPECT_EQ(buffer(3)[0], 0xee) << "and leaves the buffer alone";
    EXPECT_EQ(ctx0->ram[6], 0);
    EXPECT_EQ(drive[0].half_track, 82);
    // Read through the image and not from the buffer; the last byte shows that the write reached
    // the end of the sector.
    BYTE back[256];
    ASSERT_EQ(disk_image_read_sector(image, back, 41, 7), 0);
    EXPECT_EQ(back[255], 0x42);
    EXPECT_NE(w->activity_clk, 0u);

    ASSERT_EQ(wd1770_detach_image(image, 8), 0);
    // The slots hold results by now, so the jobs have to be entered again before the handler will
    // look at them.
    job(0, 0x80, 40, 3);
    job(1, 0x90, 40, 3);
    wd1770_handle_job_code(0);
    EXPECT_EQ(ctx0->ram[2], 2) << "no image";
    EXPECT_EQ(ctx0->ram[3], 2);
    close(image);
}

// The DOS turns job result 8 into 26, WRITE PROTECT ON; the file is not
// touched.
TEST_F(Wd1770Test, AWriteJobOnAReadOnlyImageAnswersWriteProtect)
{
    drivemem_init(ctx0, DRIVE_TYPE_1581);
    DiskImage *image = open_d81(true);
    ASSERT_EQ(wd1770_attach_image(image, 8), 0);
    std::vector<unsigned char> before = disk_read_bytes(image->name);
    job(0, 0x90, 40, 3);
    // Sector (40, 3) holds 0 to 255, so a write of this fill that got through would change the
    // file.
    for (int i = 0; i < 256; i++)
        ctx0->ram[0x300 + i] = 0x5a;
    // Started after the attach, so only messages from the job itself count.
    LogCapture log;
    wd1770_handle_job_code(0);
    EXPECT_EQ(ctx0->ram[2], 8);
    EXPECT_FALSE(log.contains("Error")) << log.text();
    wd1770_detach_image(image, 8);
    close(image);
    // Compared only after detach and close, so that a write made as late as the close would be
    // seen too.
    EXPECT_EQ(disk_read_bytes(dir.path + "/ro.d81"), before);
}

TEST_F(Wd1770Test, AttachTakesOnlyD81ImagesOnUnits8And9)
{
    DiskImage *image = open_d81(false);
    EXPECT_EQ(wd1770_attach_image(image, 10), -1);
    EXPECT_EQ(wd1770_attach_image(image, 9), 0);
    EXPECT_EQ(wd1770_state(1)->image, image);
    // Only the struct's type changes, not the file. Detach checks it as well and refuses, so the
    // image stays attached to unit 9 until the type is put back.
    image->type = DISK_IMAGE_TYPE_D64;
    EXPECT_EQ(wd1770_detach_image(image, 9), -1);
    EXPECT_EQ(wd1770_attach_image(image, 8), -1);
    image->type = DISK_IMAGE_TYPE_D81;
    EXPECT_EQ(wd1770_detach_image(image, 9), 0);
    EXPECT_EQ(wd1770_state(1)->image, nullptr);
    close(image);
}

TEST_F(Wd1770Test, TheLedGoesOutAMillionIdleCyclesAfterTheLastJob)
{
    drive[0].type = DRIVE_TYPE_1581;
    at(5000);
    w->activity_clk = 5000;
    // 1005000 - 5000 is exactly a million cycles and the LED is still on; one cycle more turns it
    // off and stops the activity clock.
    at(1005000);
    wd1770_vsync_hook();
    EXPECT_EQ(drive[0].led_on, 1);
    at(1005001);
    wd1770_vsync_hook();
    EXPECT_EQ(drive[0].led_on, 0);
    EXPECT_EQ(w->activity_clk, 0u);
    drive[0].type = 0;
}

TEST_F(Wd1770Test, AClockRebaseLowersTheRunningClocks)
{
    at(0x10000);
    wd1770_store(STATUS, 0x18, 0);  // seek: index and access clocks
    // Stopped by hand, to have one clock at 0 when the rebase comes.
    w->motor_clk = 0;
    clk_guard_prevent_overflow(ctx0->clk_guard);  // below the limit: nothing
    EXPECT_EQ(w->index_clk, 0x10000u);
    at(0xfff00000);
    w->index_clk = 0xffe00000;
    w->access_clk = 0xffe00010;
    clk_guard_prevent_overflow(ctx0->clk_guard);
    EXPECT_LT(drive_clk[0], 0xfff00000u);
    // The rebase must take the same amount from the drive clock and the running clocks, since the
    // status bits come from their differences: 0xfff00000 - 0xffe00000 is 0x100000 before and
    // after. Lowering a clock at 0 would wrap it round to a huge value and make it look started.
    EXPECT_EQ(drive_clk[0] - w->index_clk, 0x100000u);
    EXPECT_EQ(w->motor_clk, 0u) << "a stopped clock stays 0";
}

}  // namespace
