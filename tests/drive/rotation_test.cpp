// Disk rotation and head: bit timing by zone, SYNC and byte-ready, write
// mode, half-tracks and their limits, the write-protect sense around a disk
// change, and sector images turned into GCR tracks and written back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "media/diskimage.h"
#include "log_capture.h"
#include "temp_dir.h"

namespace {

// Slots count from 0 while half-tracks are twice the track number: track 18 is slot 17 and
// half-track 36.
constexpr int TRACK18 = 17;  // slot of track 18

// Drive 0 of the program with a zeroed surface and a clock of the test.
class RotationTest : public ::testing::Test {
protected:
    // The drive reads the time through a pointer to this member, so a test lets time pass simply
    // by assigning to it.
    Clock clock = 0;
    DriveState *d = &drive[0];
    TempDir dir;
    // Images opened by open_image() belong to the fixture, and TearDown closes and deletes them; a
    // test may detach one but must not delete it.
    std::vector<DiskImage *> images;

    void SetUp() override
    {
        disk_image_init();
        // The drive is a global shared by all tests, so it is wiped here and again in TearDown,
        // after which it no longer points at this fixture's clock.
        std::memset(d, 0, sizeof *d);
        d->log = LOG_HANDLE_NONE;
        d->clock = &clock;
        d->gcr = gcr_image_new();
        std::memset(d->gcr, 0, sizeof *d->gcr);
        // Lengths are given for tracks 1 to 42 only; higher slots stay 0, which the test of a
        // track without length relies on.
        for (int t = 1; t <= 42; t++)
            d->gcr->track_size[t - 1] = t <= 17 ? 7692 : t <= 24 ? 7142 : t <= 30 ? 6666 : 6250;
        d->type = DRIVE_TYPE_1541;
        d->mode = 1;
        d->write_latch = 0x55;
        drive_reset_rotation(0, 0);
        // Comes after the lengths are filled in, because choosing a half-track takes the track's
        // data pointer and size from the GCR image.
        drive_set_half_track(36, d);
    }
    void TearDown() override
    {
        for (DiskImage *image : images) {
            // An image still in the drive has to be detached while its file is open and the GCR
            // buffer exists; one the test has already detached is skipped.
            if (d->image == image)
                drive_detach_image(image, 8);
            disk_image_close(image);
            delete image;
        }
        gcr_image_free(d->gcr);
        std::memset(d, 0, sizeof *d);
    }

    // Track 18 with every byte `fill`, the head on it at `offset`.
    BYTE *put_on_track18(BYTE fill, unsigned offset = 0)
    {
        BYTE *t = d->gcr->data + TRACK18 * GCR_MAX_TRACK_SIZE;
        std::memset(t, fill, GCR_MAX_TRACK_SIZE);
        drive_set_half_track(36, d);
        // Set after the half-track is chosen, since that step may itself put the head back to 0.
        d->head_offset = offset;
        return t;
    }
    void turning(int zone)
    {
        // Bit 2 of the gate (value 4) is the motor and bit 1 (value 2) enables byte-ready; 6 turns
        // both on.
        d->rotation_gate = 6;
        drive_select_zone(d, zone);
    }
    // Turns until the head reaches the next byte.
    void next_byte()
    {
        unsigned start = d->head_offset;
        // Moves one cycle at a time so the head stops right on the byte boundary. A byte takes at
        // most 32 cycles at normal speed, and the limit of 100 keeps a disk that stands still from
        // hanging the test.
        for (int i = 0; i < 100 && d->head_offset == start; i++) {
            clock++;
            drive_rotate(d);
        }
    }

    // A D64 file of the given tracks with every sector's bytes made from
    // its track and sector, optionally with error bytes.
    std::vector<BYTE> make_d64(const std::string &path, int tracks, const std::vector<BYTE> *errors = nullptr,
                               int type = DISK_IMAGE_TYPE_D64)
    {
        std::vector<BYTE> bytes;
        // Sectors are laid out in track and sector order, as the image stores them. Mixing track,
        // sector and position makes a misplaced sector show: byte 2 of track 1 sector 0 is 7 + 0 +
        // 2 * 2 = 11.
        for (int t = 1; t <= tracks; t++)
            for (int s = 0; s < disk_image_sectors_per_track(type, t); s++)
                for (int i = 0; i < 256; i++)
                    bytes.push_back((BYTE)(t * 7 + s * 13 + i * (t + s + 1)));
        // The error bytes follow the last sector, one for each sector, so a 35-track file grows
        // from 683 * 256 to 683 * 257 bytes.
        if (errors != nullptr)
            bytes.insert(bytes.end(), errors->begin(), errors->end());
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return bytes;
    }
    DiskImage *open_image(const std::string &path, int read_only = 0)
    {
        auto *image = new DiskImage{};
        image->name = strdup(path.c_str());
        image->read_only = read_only;
        // An image that fails to open never enters the list that TearDown frees, so its name and
        // the object are released here.
        if (disk_image_open(image) < 0) {
            std::free(image->name);
            delete image;
            return nullptr;
        }
        images.push_back(image);
        return image;
    }
    static std::vector<BYTE> file_bytes(const std::string &path)
    {
        // Reads the file itself and not the image layer, so a comparison sees what really reached
        // the disk.
        std::string s = read_text_file(path);
        return std::vector<BYTE>(s.begin(), s.end());
    }
    void flush_every_track(int tracks)
    {
        for (int t = 1; t <= tracks; t++) {
            drive_set_half_track(t * 2, d);
            // A flush stores a track marked as changed, so the mark is set by hand to force tracks
            // back that nobody wrote to.
            d->track_dirty = 1;
            drive_flush_track(0);
        }
    }
};

// --- timing ---------------------------------------------------------------

TEST_F(RotationTest, TablesGiveTheBitsOfEachZone)
{
    // An entry gives the whole bits passing in that many cycles and the rest in 65536ths. Zone 3
    // runs at 0.307692 bits per cycle: 27 cycles give 8.307684 bits, thus 8 and 0x4ec4. Zone 0
    // runs at 0.25, so 31 cycles give 7.75, thus 7 and 0xc000. At the fast clock a byte takes
    // twice the cycles.
    struct Case {
        int zone, fast, cycles;
        unsigned bits, fraction;
    } cases[] = {
        {3, 0, 26, 7, 0xffff},  // 7.999992 bits
        {3, 0, 27, 8, 0x4ec4},
        {0, 0, 32, 8, 0},
        {0, 0, 31, 7, 0xc000},
        {0, 1, 64, 8, 0},
        {3, 0, 4095, 1259, 0xffad},  // 1259.99874 bits
    };
    for (const Case &c : cases) {
        drive_reset_rotation(c.fast, 0);
        drive_select_zone(d, c.zone);
        EXPECT_EQ(d->zone_table[c.cycles].bits, c.bits) << c.zone << " " << c.cycles;
        // One unit of tolerance allows for rounding of the fraction; the whole bits must match
        // exactly.
        EXPECT_NEAR(d->zone_table[c.cycles].fraction, c.fraction, 1) << c.zone << " " << c.cycles;
    }
}

TEST_F(RotationTest, EighthBitOfTheFirstByteArrivesAtCycle27InZone3)
{
    BYTE *t = put_on_track18(0x55);
    t[1] = 0x5a;
    turning(3);
    clock = 26;
    drive_rotate(d);
    // 26 cycles are worth 7.999992 bits, so the eighth bit is still missing by a hair.
    EXPECT_EQ(d->bits_in_byte, 7u);
    EXPECT_EQ(d->head_offset, 0u);
    EXPECT_EQ(d->byte_ready, 0);
    // The mark stays at 0 so that the next call measures all 27 cycles from the same start.
    // Counting 26 and then 1 separately would give 7 bits and 0, and the byte would come late.
    EXPECT_EQ(d->last_rotation_clock, 0u);  // nothing committed yet
    clock = 27;
    drive_rotate(d);
    EXPECT_EQ(d->head_offset, 1u);
    EXPECT_EQ(d->read_latch, 0x5a);
    EXPECT_EQ(d->byte_ready, 1);
    EXPECT_EQ(d->bit_count, 0u);
    EXPECT_EQ(d->last_rotation_clock, 27u);
}

TEST_F(RotationTest, LongPausesWrapAroundTheTrack)
{
    put_on_track18(0x55);
    turning(0);
    // Track 18 holds 7142 bytes; at zone 0's rate 7152 bytes take 228864
    // cycles: once around, then 10 bytes.
    clock = 228864;
    // The wrap has to happen within this one call: 7152 bytes passed less the 7142 of the track
    // leave the head at 10.
    drive_rotate(d);
    EXPECT_EQ(d->head_offset, 10u);
    EXPECT_LT(d->head_offset, d->track_size);
}

// --- SYNC and byte ready --------------------------------------------------

TEST_F(RotationTest, SyncNeedsTenOneBitsInARow)
{
    BYTE *t = put_on_track18(0x55);
    for (int i = 10; i < 15; i++)
        t[i] = 0xff;
    t[15] = 0x52;
    unsigned size = d->track_size;
    // The run now crosses the end of the track: eight 1-bits in the last byte and the two top bits
    // of byte 0 make ten.
    t[size - 1] = 0xff;
    t[0] = 0xc0;
    struct Case {
        unsigned offset, bits_in_byte;
        int mode, sync;
    } cases[] = {
        {10, 0, 1, 0},        // $55 before: only nine 1-bits yet
        {10, 2, 1, 1},        // two bits into the next $FF
        {11, 0, 1, 1},        // $FF before
        {14, 0, 1, 1},
        {15, 0, 1, 0},        // the byte after the run
        {size - 1, 2, 1, 1},  // the next byte is the track's first
        {size - 1, 1, 1, 0},
        {11, 0, 0, 0},        // never in write mode
    };
    for (const Case &c : cases) {
        d->head_offset = c.offset;
        d->bits_in_byte = c.bits_in_byte;
        d->mode = c.mode;
        EXPECT_EQ(drive_sync_found(d), c.sync) << c.offset << " " << c.bits_in_byte;
        // Bit 7 of the sense byte is active low, so it reads 0 while a SYNC is under the head.
        EXPECT_EQ(drive_read_sense(d) & 0x80, c.sync ? 0 : 0x80) << c.offset;
    }
}

TEST_F(RotationTest, ByteReadyHeldBackInsideASyncRun)
{
    BYTE *t = put_on_track18(0x55, 8);
    for (int i = 10; i < 15; i++)
        t[i] = 0xff;
    t[15] = 0x52;
    turning(2);
    std::vector<int> ready;
    for (int i = 0; i < 8; i++) {
        // The flag is cleared by hand before each byte, so a 1 afterwards was raised by that byte
        // and not by an earlier one.
        d->byte_ready = 0;
        next_byte();
        ready.push_back(d->byte_ready);
    }
    // Bytes 9 to 16: $55, the first $FF, three $FF after $FF, the last
    // $FF (ten 1-bits), $52, $55.
    EXPECT_EQ(ready, (std::vector<int>{1, 1, 0, 0, 0, 0, 1, 1}));
}

// The disk turns with the motor; byte-ready enable only decides whether
// the bytes raise byte-ready.
TEST_F(RotationTest, SenseTurnsTheDiskWhileTheMotorRuns)
{
    put_on_track18(0x55);
    drive_select_zone(d, 3);
    d->rotation_gate = 2;  // motor off, byte ready enabled
    clock = 1000;
    drive_read_sense(d);
    EXPECT_EQ(d->head_offset, 0u);
    d->rotation_gate = 4;  // motor on, byte ready disabled
    d->byte_ready = 0;
    // The clock has not moved since the sense read with the motor off, so the 38 bytes found next
    // show that the earlier read used up none of the 1000 cycles.
    drive_read_sense(d);
    EXPECT_EQ(d->head_offset, 38u);  // 1000 cycles at 307692 bits/s: 307 bits
    EXPECT_EQ(d->byte_ready, 0);
    d->rotation_gate = 6;
    clock = 2000;
    drive_read_sense(d);
    // 2000 cycles make 615 whole bits, which is 76 bytes and 7 bits.
    EXPECT_EQ(d->head_offset, 76u);
    EXPECT_EQ(d->byte_ready, 1);
}

TEST_F(RotationTest, TrackWithoutLengthReadsNothing)
{
    d->type = DRIVE_TYPE_1571;
    drive_set_half_track(102, d);  // track 51: no length before a 1571 disk
    // The fixture's lengths end at track 42, so track 51 has none.
    EXPECT_EQ(d->track_size, 0u);
    turning(3);
    // Write mode first: with no length there is no place to put a byte, and the track must not be
    // marked as changed.
    d->mode = 0;
    clock = 100000;
    drive_rotate(d);
    EXPECT_EQ(d->track_dirty, 0);
    d->mode = 1;
    clock = 5000000;
    drive_rotate(d);
    // With a length of 0 there is nothing to wrap around; the head stays put and the latch reads
    // 0, yet byte-ready is still raised.
    EXPECT_EQ(d->head_offset, 0u);
    EXPECT_EQ(d->read_latch, 0);
    EXPECT_EQ(d->byte_ready, 1);
    EXPECT_EQ(drive_sync_found(d), 0);
}

// --- write mode -------------------------------------------------------------

TEST_F(RotationTest, WriteModeStoresTheLatchAndMarksTheTrack)
{
    BYTE *t = put_on_track18(0x55, 100);
    turning(0);
    drive_set_controller_mode(0x02, d);  // write, byte ready enabled
    EXPECT_EQ(d->pending_mode, 0);
    // The mode set above only waits in pending_mode; with this flag up the drive takes it over at
    // the next byte boundary and not in the middle of a byte.
    d->mode_change_pending = 1;
    d->write_latch = 0xaa;
    // Four bytes at 32 cycles each in zone 0: byte 100 ends in read mode, then 101 to 103 take the
    // latch, and the head stops at 104 with that byte untouched.
    clock = 32 * 4;
    drive_rotate(d);
    // The byte under the head is finished as read; three bytes written.
    EXPECT_EQ(d->mode, 0);
    EXPECT_EQ(d->head_offset, 104u);
    EXPECT_EQ(t[100], 0x55);
    EXPECT_EQ(t[101], 0xaa);
    EXPECT_EQ(t[103], 0xaa);
    EXPECT_EQ(t[104], 0x55);
    EXPECT_EQ(d->track_dirty, 1);
    EXPECT_EQ(d->byte_ready, 1);

    drive_set_controller_mode(0x22, d);
    d->mode_change_pending = 1;
    d->write_latch = 0x99;
    // Two more bytes: 104 is finished in write mode with the new latch, then reading resumes and
    // the head comes to 106.
    clock += 64;
    drive_rotate(d);
    EXPECT_EQ(t[104], 0x99);  // finished in write mode
    EXPECT_EQ(d->mode, 0x20);
    EXPECT_EQ(d->head_offset, 106u);
    EXPECT_EQ(d->read_latch, 0x55);
}

// --- head ---------------------------------------------------------------

TEST_F(RotationTest, OddHalfTrackReadsTheTrackBelow)
{
    drive_set_half_track(37, d);
    EXPECT_EQ(d->half_track, 37);
    // Half-track 37 has no data of its own: 37 / 2 rounds down to track 18.
    EXPECT_EQ(d->track_data, d->gcr->data + TRACK18 * GCR_MAX_TRACK_SIZE);
    EXPECT_EQ(d->track_size, 7142u);
    // A longer track keeps the head's place, a shorter one starts it at 0.
    d->head_offset = 5000;
    drive_set_half_track(34, d);
    EXPECT_EQ(d->head_offset, 5000u);
    drive_set_half_track(36, d);
    // Place 5000 would still fit into 7142 bytes; the head goes to 0 all the same because the
    // track is shorter than the one it left.
    EXPECT_EQ(d->head_offset, 0u);
}

TEST_F(RotationTest, HeadLimitsByType)
{
    // Half-tracks run from 2 to 84 on the 1541 types and the 2031. On a 1571 each side has its own
    // range, 2 to 70 and 72 to 140, and stepping must not carry the head across from one side to
    // the other.
    struct Case {
        int type, from, steps, to;
    } cases[] = {
        {DRIVE_TYPE_1541, 84, 1, 84},   {DRIVE_TYPE_1541, 2, -1, 2},   {DRIVE_TYPE_1541, 83, 1, 84},
        {DRIVE_TYPE_1541II, 84, 1, 84}, {DRIVE_TYPE_2031, 84, 1, 84},  {DRIVE_TYPE_1571, 70, 1, 70},
        {DRIVE_TYPE_1571, 72, -1, 72},  {DRIVE_TYPE_1571, 84, 1, 85},  {DRIVE_TYPE_1571, 140, 1, 140},
        {DRIVE_TYPE_1571, 2, -1, 2},
    };
    for (const Case &c : cases) {
        d->type = c.type;
        drive_set_half_track(c.from, d);
        drive_step_head(c.steps, 0);
        EXPECT_EQ(d->half_track, c.to) << c.type << " " << c.from;
    }
}

TEST_F(RotationTest, SecondSideOfA1571)
{
    d->type = DRIVE_TYPE_1571;
    drive_set_half_track(36, d);
    drive_select_side(1, 0);
    // The second side starts 35 tracks, or 70 half-tracks, further on: 36 + 70 = 106.
    EXPECT_EQ(d->half_track, 106);
    EXPECT_EQ(d->side, 1);
    drive_select_side(0, 0);
    EXPECT_EQ(d->half_track, 36);
}

// --- write protect ----------------------------------------------------------

TEST_F(RotationTest, WriteProtectSenseAfterAttach)
{
    make_d64(dir.file("a.d64"), 35);
    DiskImage *image = open_image(dir.file("a.d64"));
    ASSERT_NE(image, nullptr);
    clock = 1000;
    ASSERT_EQ(drive_attach_image(image, 8), 0);
    // Bit 4 set means writable, which this image is. For 1200000 cycles after the attach the bit
    // stays set, then one read gives the opposite state so that a DOS polling it sees a change,
    // then the real state follows.
    struct Step {
        Clock at;
        BYTE sense;
    } steps[] = {{1000, 0x10}, {1000 + 1199999, 0x10}, {1000 + 1200000, 0x00}, {1000 + 1200001, 0x10}};
    // The steps have to run in order, since the reads go through the drive's state after the
    // attach one after another.
    for (const Step &s : steps) {
        clock = s.at;
        EXPECT_EQ(drive_read_sense(d) & 0x10, s.sense) << s.at;
    }
}

TEST_F(RotationTest, WriteProtectSenseAroundADiskChange)
{
    make_d64(dir.file("a.d64"), 35);
    DiskImage *first = open_image(dir.file("a.d64"));
    // The same file opened read-only, so the sense must end at 0 where the first disk ended at 1.
    DiskImage *second = open_image(dir.file("a.d64"), 1);
    ASSERT_NE(second, nullptr);
    clock = 1000;
    ASSERT_EQ(drive_attach_image(first, 8), 0);
    // Far beyond the 1200000 cycles of the first attach, so that only the change of disks is timed
    // below.
    clock = 5000000;
    const Clock detached = clock;
    ASSERT_EQ(drive_detach_image(first, 8), 0);
    clock = detached + 100000;
    const Clock attached = clock;
    ASSERT_EQ(drive_attach_image(second, 8), 0);
    // Two times are counted, one from the detach and one from the attach 100000 cycles later.
    // Detach + 400000 is attach + 300000, so the bit is 0 from there up to attach + 799999.
    struct Step {
        Clock at;
        BYTE sense;
    } steps[] = {
        {detached + 399999, 0x10},   // pulled out
        {detached + 400000, 0x00},   // pushed in
        {attached + 799999, 0x00},
        {attached + 800000, 0x10},
        {attached + 1199999, 0x10},
        {attached + 1200000, 0x10},  // the inverted state once: read-only
        {attached + 1200001, 0x00},  // then the real state
    };
    for (const Step &s : steps) {
        clock = s.at;
        EXPECT_EQ(drive_read_sense(d) & 0x10, s.sense) << s.at - detached;
    }
}

// --- GCR from the image and back ---------------------------------------------

TEST_F(RotationTest, SectorImagesToGcrAndBackUnchanged)
{
    struct Case {
        int drive_type, image_type, tracks;
    } cases[] = {
        {DRIVE_TYPE_1541, DISK_IMAGE_TYPE_D64, 35},
        {DRIVE_TYPE_1541, DISK_IMAGE_TYPE_D64, 40},
        {DRIVE_TYPE_1571, DISK_IMAGE_TYPE_D71, 70},
    };
    for (const Case &c : cases) {
        d->type = c.drive_type;
        std::string path = dir.file("round" + std::to_string(c.tracks) + ".img");
        std::vector<BYTE> original = make_d64(path, c.tracks, nullptr, c.image_type);
        DiskImage *image = open_image(path);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->type, c.image_type);
        ASSERT_EQ(image->tracks, c.tracks);
        ASSERT_EQ(drive_attach_image(image, 8), 0);
        EXPECT_EQ(d->image_loaded, 1);
        // The disk ID comes from track 18 sector 0, offset 0xa2. The pattern puts (18 * 7 + 0xa2 *
        // 19) mod 256 = 0x84 there.
        EXPECT_EQ(d->disk_id[0], original[disk_image_block_number(c.image_type, 18, 0) * 256 + 0xa2]);
        // Blank the file: only the GCR tracks can bring its bytes back.
        static const BYTE zeros[256] = {};
        for (int t = 1; t <= c.tracks; t++)
            for (int s = 0; s < disk_image_sectors_per_track(c.image_type, t); s++)
                ASSERT_EQ(disk_image_write_sector(image, zeros, t, s), 0);
        // The sectors were blanked through the image, which leaves the GCR tracks in the drive as
        // the attach built them.
        flush_every_track(c.tracks);
        EXPECT_EQ(d->track_dirty, 0);
        EXPECT_EQ(file_bytes(path), original) << c.tracks << " tracks";
        // Detached inside the loop because the next case puts another image into the same drive.
        drive_detach_image(image, 8);
    }
}

TEST_F(RotationTest, ErrorCodesBecomeGcrFaults)
{
    // 683 is the number of sectors on 35 tracks, and a byte of 1 stands for a sector without
    // error.
    std::vector<BYTE> errors(683, 1);
    errors[3] = 5;                                                    // T1 S3: 23
    errors[disk_image_block_number(DISK_IMAGE_TYPE_D64, 2, 0)] = 3;   // T2 S0: 21
    errors[disk_image_block_number(DISK_IMAGE_TYPE_D64, 3, 4)] = 4;   // T3 S4: 22
    make_d64(dir.file("err.d64"), 35, &errors);
    DiskImage *image = open_image(dir.file("err.d64"));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->error_info, nullptr);
    ASSERT_EQ(drive_attach_image(image, 8), 0);

    // Finds a data block the way the DOS does: the sector's header, then the next SYNC, then the
    // decoded block behind it. Returns false if either the header or the SYNC is missing.
    auto block_of = [&](int track, int sector, BYTE *block) {
        const BYTE *bytes = d->gcr->data + (track - 1) * GCR_MAX_TRACK_SIZE;
        int length = (int)d->gcr->track_size[track - 1];
        int pos = gcr_find_sector_header(track, sector, bytes, length);
        if (pos >= 0)
            pos = gcr_find_sync(pos, bytes, length);
        if (pos >= 0)
            gcr_decode_block(block, pos, bytes, length);
        return pos >= 0;
    };
    // Decoded, a block is the marker 0x07, 256 data bytes and their XOR at index 257.
    auto checksum_ok = [](const BYTE *block) {
        BYTE sum = 0;
        for (int i = 1; i <= 256; i++)
            sum ^= block[i];
        return sum == block[257];
    };
    BYTE block[260];
    ASSERT_TRUE(block_of(1, 3, block));
    // Error 23 keeps the marker intact and spoils only the checksum; the neighbouring sector 2
    // must stay sound.
    EXPECT_EQ(block[0], 0x07);
    EXPECT_FALSE(checksum_ok(block));
    ASSERT_TRUE(block_of(1, 2, block));
    EXPECT_TRUE(checksum_ok(block));
    ASSERT_TRUE(block_of(3, 4, block));
    // Error 22 shows as a wrong marker: header and SYNC are found, but what follows is no data
    // block.
    EXPECT_EQ(block[0], 0xff);
    // Only sector 0 was given error 21, yet the whole track is blank, because a missing SYNC is a
    // fault of the track.
    const BYTE *track2 = d->gcr->data + GCR_MAX_TRACK_SIZE;
    std::vector<BYTE> empty(GCR_MAX_TRACK_SIZE, 0);
    EXPECT_EQ(std::memcmp(track2, empty.data(), empty.size()), 0);
}

// A sector the drive records anew on a track of a D64 with error bytes
// loses its error; the faults of sectors left as they were stay, and so does
// an ID of another disk (29), which a sound sector may carry.
TEST_F(RotationTest, ARecordedSectorLosesItsErrorByte)
{
    const int b23 = disk_image_block_number(DISK_IMAGE_TYPE_D64, 17, 0);
    const int b21 = disk_image_block_number(DISK_IMAGE_TYPE_D64, 16, 0);
    const int b23_left = disk_image_block_number(DISK_IMAGE_TYPE_D64, 17, 1);
    const int b29 = disk_image_block_number(DISK_IMAGE_TYPE_D64, 17, 2);
    std::vector<BYTE> errors(683, 1);
    errors[b23] = 5;
    errors[b23_left] = 5;
    errors[b29] = 11;
    // Track 16 has 21 sectors, and all of them start out as unreadable.
    for (int s = 0; s < 21; s++)
        errors[b21 + s] = 3;
    make_d64(dir.file("fix.d64"), 35, &errors);
    DiskImage *image = open_image(dir.file("fix.d64"));
    ASSERT_EQ(drive_attach_image(image, 8), 0);
    // What the DOS writes: 17/0 and 17/2 recorded sound, the unreadable
    // track 16 formatted with one sector on it.
    BYTE block[260] = {0x07};
    for (int i = 1; i <= 256; i++)
        block[i] = (BYTE)(i * 3);
    BYTE sum = 0;
    for (int i = 1; i <= 256; i++)
        sum ^= block[i];
    // The checksum has to be right, since a sector counts as newly recorded only if it reads back
    // sound.
    block[257] = sum;
    for (int track : {17, 16}) {
        BYTE *bytes = d->gcr->data + (track - 1) * GCR_MAX_TRACK_SIZE;
        // Filler without any SYNC replaces the blank track, so the one sector built next is the
        // only one to be found on it.
        if (track == 16)
            std::memset(bytes, 0x55, GCR_MAX_TRACK_SIZE);
        // Sector 0 goes at the start of the track and sector 2 two sector lengths on, which leaves
        // sector 1 between them with its fault.
        gcr_build_sector(block, bytes, track, 0, d->disk_id[0], d->disk_id[1], 0);
        if (track == 17)
            gcr_build_sector(block, bytes + 2 * GCR_SECTOR_SIZE, track, 2, d->disk_id[0], d->disk_id[1], 0);
        drive_set_half_track(track * 2, d);
        // The bytes were put into the buffer directly and not by the drive's write mode, so the
        // mark has to be set by hand.
        d->track_dirty = 1;
        drive_flush_track(0);
    }
    drive_detach_image(image, 8);
    std::vector<BYTE> file = file_bytes(dir.file("fix.d64"));
    // 256 data bytes and one error byte for each sector: the error table must keep its place and
    // size.
    ASSERT_EQ(file.size(), 683u * 257);
    const BYTE *after = file.data() + 683 * 256;
    EXPECT_EQ(after[b23], 1);
    EXPECT_EQ(after[b21], 1);
    EXPECT_EQ(after[b21 + 1], 3) << "a sector the format did not reach";
    EXPECT_EQ(after[b23_left], 5);
    EXPECT_EQ(after[b29], 11);
    EXPECT_EQ(std::memcmp(file.data() + b23 * 256, block + 1, 256), 0);
}

TEST_F(RotationTest, G64TrackWrittenBackWhole)
{
    std::string path = dir.file("disk.g64");
    ASSERT_EQ(disk_image_create(path.c_str(), DISK_IMAGE_TYPE_G64), 0);
    DiskImage *image = open_image(path);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(drive_attach_image(image, 8), 0);
    EXPECT_EQ(d->track_size, 7142u);  // track 18 as the file holds it
    drive_set_half_track(2, d);
    // track_data points into the drive's GCR image, so this changes the track itself and not a
    // copy.
    d->track_data[20] = 0x5a;
    d->track_dirty = 1;
    drive_flush_track(0);
    EXPECT_EQ(d->track_dirty, 0);
    BYTE buffer[GCR_MAX_TRACK_SIZE];
    int length = 0;
    ASSERT_EQ(disk_image_read_gcr_track(image, 1, buffer, &length), 0);
    EXPECT_EQ(length, 7692);
    EXPECT_EQ(buffer[20], 0x5a);
    // A G64 holds raw tracks, so all 7692 bytes must match, including gaps and filler that no
    // sector covers.
    EXPECT_EQ(std::memcmp(buffer, d->track_data, (size_t)length), 0);
}

// --- extending a 35-track image -----------------------------------------------

struct QuestionCounter {
    // Static because the question hook is a plain function without arguments; a test has to set
    // both values before it installs ask().
    static inline int asked = 0;
    static inline int answer = 0;
    static int ask()
    {
        asked++;
        return answer;
    }
};

TEST_F(RotationTest, ExtensionRefusedIsNotAskedAgain)
{
    std::vector<BYTE> original = make_d64(dir.file("ext.d64"), 35);
    DiskImage *image = open_image(dir.file("ext.d64"));
    ASSERT_EQ(drive_attach_image(image, 8), 0);
    // The hook is global and is put back after the loop; an ASSERT in between could leave the test
    // early with ask() still installed.
    auto saved = drive_extend_question;
    drive_extend_question = QuestionCounter::ask;
    QuestionCounter::asked = 0;
    QuestionCounter::answer = 0;
    d->extend_policy = 1;
    // Half-track 72 is track 36, the first one a 35-track image has no room for.
    drive_set_half_track(72, d);
    for (int i = 0; i < 2; i++) {
        d->track_dirty = 1;
        drive_flush_track(0);
        // Nothing was stored, so the track stays marked; the second pass then meets the refusal
        // already given and must not ask again.
        EXPECT_EQ(d->track_dirty, 1);
    }
    drive_extend_question = saved;
    EXPECT_EQ(QuestionCounter::asked, 1);
    EXPECT_EQ(image->tracks, 35);
    // Drops the refused track, so that the detach in TearDown does not find it still marked as
    // changed.
    d->track_dirty = 0;
    EXPECT_EQ(file_bytes(dir.file("ext.d64")), original);
}

// With extension refused, what the drive writes past track 35 (a 1571
// formatting both sides of a D64) cannot be stored: the user is told once
// per disk, and the image stays as it was.
TEST_F(RotationTest, ATrackBeyondTheImageIsReportedOnce)
{
    // The fixture gives the drive no log, and the message is expected under this name.
    d->log = log_open("Drive 8");
    const std::string path = dir.file("short.d64");
    std::vector<BYTE> original = make_d64(path, 35);
    DiskImage *image = open_image(path);
    ASSERT_EQ(drive_attach_image(image, 8), 0);
    d->extend_policy = 0;
    LogCapture log;
    // Track 36, then another track, then 36 again: neither a new track nor a return to the first
    // may bring a second report.
    for (int half_track : {72, 74, 72}) {
        drive_set_half_track(half_track, d);
        d->track_dirty = 1;
        drive_flush_track(0);
    }
    const std::string message =
        "Drive 8: Error - Track 36 lies beyond the 35 tracks of `" + path + "': what the drive wrote there is not stored.";
    std::string text = log.text();
    EXPECT_NE(text.find(message), std::string::npos) << text;
    // Searches on from just behind the first hit, so finding nothing proves that the report came
    // once.
    EXPECT_EQ(text.find("beyond", text.find("beyond") + 1), std::string::npos) << text;
    d->track_dirty = 0;
    EXPECT_EQ(file_bytes(path), original);
}

TEST_F(RotationTest, ExtensionOnAccessKeepsTheErrorBytes)
{
    std::vector<BYTE> errors(683, 1);
    // Entry 10 is track 1 sector 10; with code 5 it has to read back as error 23 after the file
    // has grown.
    errors[10] = 5;
    make_d64(dir.file("ext.d64"), 35, &errors);
    DiskImage *image = open_image(dir.file("ext.d64"));
    ASSERT_EQ(drive_attach_image(image, 8), 0);
    // A sector of track 36 as the DOS would write it.
    BYTE sector[256];
    for (int i = 0; i < 256; i++)
        sector[i] = (BYTE)(255 - i);
    d->gcr->track_size[35] = 6250;
    BYTE *t36 = d->gcr->data + 35 * GCR_MAX_TRACK_SIZE;
    std::memset(t36, 0x55, GCR_MAX_TRACK_SIZE);
    BYTE block[260] = {0x07};
    // The checksum at index 257 can stay 0: the sector holds each value from 0 to 255 once, and
    // their XOR is 0.
    std::memcpy(block + 1, sector, 256);
    gcr_build_sector(block, t36, 36, 5, d->disk_id[0], d->disk_id[1], 0);
    // Policy 2 extends without asking, where 1 asks first and 0 refuses.
    d->extend_policy = 2;
    drive_set_half_track(72, d);
    d->track_dirty = 1;
    drive_flush_track(0);
    // The image grows to 40 tracks in one go, not just to the track that was written.
    EXPECT_EQ(image->tracks, 40);
    drive_detach_image(image, 8);
    disk_image_close(image);

    // Opened afresh from the file, so the checks below see what was stored and not what the first
    // image held in memory.
    DiskImage *again = open_image(dir.file("ext.d64"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->tracks, 40);
    ASSERT_NE(again->error_info, nullptr);
    BYTE back[256];
    EXPECT_EQ(disk_image_read_sector(again, back, 1, 10), 23);
    EXPECT_EQ(disk_image_read_sector(again, back, 36, 5), 0);
    EXPECT_EQ(std::memcmp(back, sector, 256), 0);
    // Sector 4 was not on the track the drive wrote; the extension supplies it as zeros with no
    // error.
    EXPECT_EQ(disk_image_read_sector(again, back, 36, 4), 0);
    EXPECT_EQ(back[0], 0);
}

}  // namespace
