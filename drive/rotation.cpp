// Disk rotation and head of the GCR drives (see rotation.h).
//
// Time becomes bits through one table per bit rate: entry n holds the whole
// bits and the 16-bit fraction that n drive cycles (n < 4096) carry at that
// rate. The eight tables (four zones at 1 MHz and at 2 MHz) are built once;
// a zone or speed change only repoints zone_table. Until a byte boundary is
// crossed nothing is committed, so the same cycles are converted again at
// the next call: the byte-ready wait loop of the DOS costs one table look-up
// per test of V.
//
// The head reads the byte under it into read_latch; SYNC (ten or more
// 1-bits in a row) holds byte-ready back, so a SYNC run never raises it.
// Written bytes go into the GcrImage and mark the track; the track is
// written back into the image when the head leaves it, the image is
// detached or the drive stops taking part.
#include "drive/rotation.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/resources.h"
#include "core/uihooks.h"
#include "drive/drive.h"
#include "drive/gcr.h"
#include "media/diskimage.h"

// The user's answer through the UI (No without a window).
static int drive_extend_ask_user()
{
    return ui_hooks.extend_image_dialog();
}

int (*drive_extend_question)() = drive_extend_ask_user;

namespace {

// Bits per 1000000 drive cycles, by zone, at 1 MHz and at 2 MHz.
constexpr unsigned rotation_rates[2][4] = {
    {250000, 266667, 285714, 307692},
    {125000, 133333, 142857, 153846},
};
// Bytes of a track by zone.
constexpr unsigned rotation_zone_length[4] = {6250, 6666, 7142, 7692};

DriveRotationStep rotation_tables[2][4][DRIVE_ROTATION_STEPS];
bool rotation_tables_built;

void rotation_build_tables()
{
    if (rotation_tables_built)
        return;
    for (int fast = 0; fast < 2; fast++) {
        for (int zone = 0; zone < 4; zone++) {
            for (int n = 0; n < DRIVE_ROTATION_STEPS; n++) {
                double x = (double)rotation_rates[fast][zone] * n / 1000000.0;
                unsigned whole = (unsigned)x;
                rotation_tables[fast][zone][n].bits = (WORD)whole;
                rotation_tables[fast][zone][n].fraction = (WORD)((x - whole) * 65536.0);
            }
        }
    }
    rotation_tables_built = true;
}

const DriveRotationStep *rotation_table_of(DriveState *d)
{
    rotation_build_tables();
    d->zone_table = rotation_tables[d->rotation_fast ? 1 : 0][d->zone & 3];
    return d->zone_table;
}

// head_offset + bytes around the circular track.
unsigned rotation_advance(const DriveState *d, unsigned long long bytes)
{
    if (d->track_size == 0)
        return 0;
    if (bytes < d->track_size) {
        unsigned off = d->head_offset + (unsigned)bytes;
        return off >= d->track_size ? off - d->track_size : off;
    }
    return (unsigned)((d->head_offset + bytes) % d->track_size);
}

void rotation_load_latch(DriveState *d)
{
    d->read_latch = d->track_size != 0 ? d->track_data[d->head_offset] : 0;
}

// Stores write_latch in the next `bytes` bytes under the head.
void rotation_write(DriveState *d, unsigned long long bytes)
{
    if (d->track_size == 0 || bytes == 0)
        return;
    d->track_dirty = 1;
    unsigned n = bytes < d->track_size ? (unsigned)bytes : d->track_size;
    unsigned off = d->head_offset;
    for (unsigned i = 0; i < n; i++) {
        d->track_data[off] = d->write_latch;
        if (++off == d->track_size)
            off = 0;
    }
    d->head_offset = rotation_advance(d, bytes);
}

bool rotation_is_1541_type(int type)
{
    return type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II || type == DRIVE_TYPE_2031;
}

}  // namespace

// --- turning ------------------------------------------------------------

void drive_rotate(DriveState *d)
{
    Clock now = *d->clock;
    // The drive clock starts again at 0 with a new drive type.
    if (now < d->last_rotation_clock) {
        d->last_rotation_clock = now;
        return;
    }
    const DriveRotationStep *table = d->zone_table != nullptr ? d->zone_table : rotation_table_of(d);
    Clock cycles = now - d->last_rotation_clock;
    unsigned long long bits = 0;
    unsigned fraction = d->bit_fraction;
    while (cycles > 0) {
        unsigned n = cycles >= DRIVE_ROTATION_STEPS ? DRIVE_ROTATION_STEPS - 1 : (unsigned)cycles;
        bits += table[n].bits;
        fraction += table[n].fraction;
        if (fraction > 0xffff) {
            fraction -= 0x10000;
            bits++;
        }
        cycles -= n;
    }
    unsigned long long total = d->bit_count + bits;
    if (total <= 7) {
        d->bits_in_byte = (unsigned)total;
        return;
    }
    d->bit_fraction = fraction;
    d->last_rotation_clock = now;

    // The byte under the head is finished in the mode it was begun in.
    if (d->mode_change_pending) {
        if (d->mode == 0) {
            rotation_write(d, 1);
        } else {
            d->head_offset = rotation_advance(d, 1);
            rotation_load_latch(d);
        }
        total -= 8;
        d->mode_change_pending = 0;
        d->mode = d->pending_mode;
    }
    if (d->mode == 0) {
        rotation_write(d, total >> 3);
    } else {
        d->head_offset = rotation_advance(d, total >> 3);
        rotation_load_latch(d);
    }
    d->bit_count = (unsigned)(total & 7);
    d->bits_in_byte = d->bit_count;
    if (!drive_sync_found(d) && (d->rotation_gate & 0x02))
        d->byte_ready = 1;
}

bool drive_disk_turning(const DriveState *d)
{
    return (d->rotation_gate & 0x04) != 0;
}

int drive_sync_found(const DriveState *d)
{
    if (d->mode == 0 || d->track_size == 0)
        return 0;
    const BYTE *t = d->track_data;
    unsigned off = d->head_offset;
    if (t[off] != 0xff)
        return 0;
    unsigned prev = off == 0 ? d->track_size - 1 : off - 1;
    if ((t[prev] & 0x03) == 0x03)
        return 1;
    unsigned next = off + 1 >= d->track_size ? 0 : off + 1;
    return d->bits_in_byte >= 2 && (t[next] & 0xc0) == 0xc0 ? 1 : 0;
}

// A disk change looks to the DOS like the light barrier of a disk pulled
// out and pushed in: high for 0.4 s after the detach, low until 0.8 s after
// the new attach, high until 1.2 s after it, then the inverted state once.
BYTE drive_read_sense(DriveState *d)
{
    if (drive_disk_turning(d))
        drive_rotate(d);
    BYTE sync = drive_sync_found(d) ? 0x00 : 0x80;
    Clock now = *d->clock;
    if (d->detach_clock != 0) {
        if (now - d->detach_clock <= 399999)
            return sync | 0x10;
        d->detach_clock = 0;
    }
    if (d->reattach_clock != 0) {
        if (now - d->reattach_clock <= 799999)
            return sync;
        d->reattach_clock = 0;
    }
    if (d->attach_clock != 0) {
        if (now - d->attach_clock <= 1199999)
            return sync | 0x10;
        d->attach_clock = 0;
    }
    if (!d->image_loaded)
        return sync;
    if (d->wps_flip_pending) {
        d->wps_flip_pending = 0;
        return d->read_only ? (BYTE)(sync | 0x10) : sync;
    }
    return d->read_only ? sync : (BYTE)(sync | 0x10);
}

// --- head and side --------------------------------------------------------

int drive_max_half_track(int type)
{
    return rotation_is_1541_type(type) ? 84 : 140;
}

void drive_set_half_track(int half_track, DriveState *d)
{
    int max = drive_max_half_track(d->type);
    if (half_track > max)
        half_track = max;
    if (half_track < 2)
        half_track = 2;
    d->half_track = half_track;
    if (d->gcr == nullptr) {
        d->track_data = nullptr;
        d->track_size = 0;
        d->head_offset = 0;
        return;
    }
    int slot = half_track / 2 - 1;
    unsigned size = d->gcr->track_size[slot];
    if (size > GCR_MAX_TRACK_SIZE)
        size = 0;
    d->track_data = d->gcr->data + slot * GCR_MAX_TRACK_SIZE;
    // The quotient first: a shorter track puts the head at its start.
    d->head_offset = d->track_size != 0 ? size / d->track_size * d->head_offset : 0;
    if (d->head_offset >= size)
        d->head_offset = 0;
    d->track_size = size;
}

void drive_step_head(int steps, int dnr)
{
    DriveState *d = &drive[dnr];
    drive_flush_track(dnr);
    // The 1571's head does not reach into side 1's numbering.
    if (d->type == DRIVE_TYPE_1571 && d->half_track + steps == 71)
        return;
    drive_set_half_track(d->half_track + steps, d);
}

void drive_select_side(int side, int dnr)
{
    DriveState *d = &drive[dnr];
    if (d->rotation_gate == 6)
        drive_rotate(d);
    drive_flush_track(dnr);
    d->side = side;
    int h = d->half_track;
    if (h > 70)
        h -= 70;
    drive_set_half_track(h + side * 70, d);
}

// --- controller -----------------------------------------------------------

void drive_set_controller_mode(int value, DriveState *d)
{
    d->pending_mode = value & 0x20;
    d->rotation_gate = (d->rotation_gate & ~0x02) | (value & 0x02);
}

void drive_select_zone(DriveState *d, int zone)
{
    d->zone = zone & 3;
    rotation_table_of(d);
}

void drive_init_rotation_tables(int fast, int dnr)
{
    DriveState *d = &drive[dnr];
    d->rotation_fast = fast ? 1 : 0;
    rotation_table_of(d);
}

void drive_reset_rotation(int fast, int dnr)
{
    drive_init_rotation_tables(fast, dnr);
    drive[dnr].bit_count = 0;
    drive[dnr].bit_fraction = 0;
}

void drive_set_double_speed(int on, int dnr)
{
    if (!drive_is_initialised())
        return;
    DriveState *d = &drive[dnr];
    if (d->rotation_gate == 6)
        drive_rotate(d);
    drive_reset_rotation(on, dnr);
    d->clock_multiplier = on ? 2 : 1;
    // The sync factor follows the multiplier.
    int standard;
    if (resources_get_value("VideoStandard", &standard) == 0)
        resources_set_value("VideoStandard", standard);
}

// --- GCR from the image and back --------------------------------------------

// Whether the user has been told, since the drive's last attach, that a
// track it wrote lies beyond the image (one message per disk, not one per
// head step).
static bool drive_beyond_reported[2];

// True the first time since the attach: the caller says what was lost.
static bool drive_first_unstored_track(int dnr)
{
    bool first = !drive_beyond_reported[dnr & 1];
    drive_beyond_reported[dnr & 1] = true;
    return first;
}

int drive_read_disk_id(DriveState *d)
{
    BYTE sector[256];
    if (disk_image_read_sector(d->image, sector, 18, 0) < 0)
        return -1;
    d->disk_id[0] = sector[0xa2];
    d->disk_id[1] = sector[0xa3];
    return 0;
}

// The 1571 reaches slots 36-70 only as its second side, which the G64 does
// not hold; the image's tracks 36-42 stay in the file untouched.
void drive_gcr_blank_second_side(DriveState *d)
{
    drive_beyond_reported[d - drive] = false;
    GcrImage *gcr = d->gcr;
    for (int t = 36; t <= GCR_NUM_TRACKS; t++) {
        std::memset(gcr->data + (t - 1) * GCR_MAX_TRACK_SIZE, 0, GCR_MAX_TRACK_SIZE);
        gcr->track_size[t - 1] = rotation_zone_length[disk_image_speed_zone_1571(t - 1)];
    }
}

void drive_gcr_from_image(DriveState *d)
{
    DiskImage *image = d->image;
    drive_beyond_reported[d - drive] = false;
    GcrImage *gcr = d->gcr;
    bool d64 = image->type == DISK_IMAGE_TYPE_D64 || image->type == DISK_IMAGE_TYPE_D67
               || image->type == DISK_IMAGE_TYPE_ZUB;
    if (d64 && rotation_is_1541_type(d->type))
        for (int t = 1; t <= 42; t++)
            gcr->track_size[t - 1] = rotation_zone_length[disk_image_speed_zone_1541(t - 1)];
    if (image->type == DISK_IMAGE_TYPE_D71 || d->type == DRIVE_TYPE_1571 || d->type == DRIVE_TYPE_2031)
        for (int t = 1; t <= 70; t++)
            gcr->track_size[t - 1] = rotation_zone_length[disk_image_speed_zone_1571(t - 1)];
    drive_set_half_track(d->half_track, d);

    int tracks = image->tracks < GCR_NUM_TRACKS ? image->tracks : GCR_NUM_TRACKS;
    for (int t = 1; t <= tracks; t++) {
        BYTE *track = gcr->data + (t - 1) * GCR_MAX_TRACK_SIZE;
        std::memset(track, 0xff, GCR_MAX_TRACK_SIZE);
        int sectors = disk_image_sectors_per_track(image->type, t);
        for (int s = 0; s < sectors && (s + 1) * GCR_SECTOR_SIZE <= GCR_MAX_TRACK_SIZE; s++) {
            BYTE block[260];
            int rc = disk_image_read_sector(image, block + 1, t, s);
            if (rc < 0) {
                log_error(d->log, "Cannot read T:%d S:%d from disk image.", t, s);
                continue;
            }
            if (rc == 21) {
                // No SYNC anywhere on the track.
                std::memset(track, 0, GCR_MAX_TRACK_SIZE);
                break;
            }
            block[0] = rc == 22 ? 0xff : 0x07;
            BYTE sum = 0;
            for (int i = 1; i <= 256; i++)
                sum ^= block[i];
            block[257] = rc == 23 ? (BYTE)~sum : sum;
            block[258] = 0;
            block[259] = 0;
            gcr_build_sector(block, track + s * GCR_SECTOR_SIZE, t, s, d->disk_id[0], d->disk_id[1], rc);
        }
    }
}

// Blocks of the image's tracks: the error bytes follow them in the file.
static long drive_image_blocks(const DiskImage *image)
{
    return disk_image_block_number(image->type, image->tracks, 0)
           + disk_image_sectors_per_track(image->type, image->tracks);
}

// Tracks 36-40 of a 35-track image, as 256 zero bytes per sector. An image
// with error bytes keeps them: they move behind the new blocks.
static void drive_extend_image(DriveState *d)
{
    DiskImage *image = d->image;
    long old_blocks = drive_image_blocks(image);
    image->tracks = 40;
    long blocks = drive_image_blocks(image);
    if (image->blocks_in_file < blocks)
        image->blocks_in_file = blocks;
    static const BYTE zeros[256] = {};
    for (int t = 36; t <= 40; t++)
        for (int s = 0; s < disk_image_sectors_per_track(DISK_IMAGE_TYPE_D64, t); s++)
            if (disk_image_write_sector(image, zeros, t, s) < 0)
                log_error(d->log, "Could not update T:%d S:%d.", t, s);
    if (image->error_info != nullptr && image->type == DISK_IMAGE_TYPE_D64) {
        std::memset(image->error_info + old_blocks, 0, (size_t)(blocks - old_blocks));
        if (std::fseek(image->fd, blocks * 256, SEEK_SET) != 0
            || std::fwrite(image->error_info, 1, (size_t)blocks, image->fd) != (size_t)blocks
            || std::fflush(image->fd) != 0)
            log_error(d->log, "Could not update the error information of `%s'.", image->name);
    }
}

// May the track be written back into a D64 or ZUB image? Applies the
// extension policy to tracks the image does not have yet.
static bool drive_d64_track_writable(DriveState *d, int t)
{
    DiskImage *image = d->image;
    if (t <= image->tracks)
        return true;
    // A read-only file cannot grow: no question to ask.
    if (t > 40 || image->read_only)
        return false;
    switch (d->extend_policy) {
    case 1:
        if (!d->extend_ask)
            return false;
        if (!drive_extend_question()) {
            d->extend_ask = 0;
            return false;
        }
        break;
    case 2:
        d->extend_ask = 1;
        break;
    default:
        d->extend_ask = 1;
        return false;
    }
    drive_extend_image(d);
    return true;
}

// Whether the header whose first group ends at pos is sound: block ID $08
// and a checksum that matches sector, track and the two ID bytes.
static bool drive_header_sound(const DriveState *d, int pos)
{
    BYTE gcr[10], header[8];
    for (int i = 0; i < 10; i++)
        gcr[i] = d->track_data[(unsigned)(pos - 5 + i + (int)d->track_size) % d->track_size];
    gcr_convert_gcr_to_4bytes(gcr, header);
    gcr_convert_gcr_to_4bytes(gcr + 5, header + 4);
    return header[0] == 0x08 && header[1] == (BYTE)(header[2] ^ header[3] ^ header[4] ^ header[5]);
}

// A block the drive has recorded anew loses the error its error byte gave
// it (20, 21, 22, 23 or 27: faults a sound sector cannot carry), so that the
// image holds what the drive wrote and the next attach reads it back.
// Error 29 (the ID of another disk) and the errors that leave no mark on the
// surface cannot be told from an untouched sector and stay.
static void drive_clear_error_byte(DriveState *d, int t, int s)
{
    DiskImage *image = d->image;
    if (image->error_info == nullptr || image->type != DISK_IMAGE_TYPE_D64)
        return;
    int block = disk_image_block_number(image->type, t, s);
    if (block < 0 || block >= drive_image_blocks(image))
        return;
    BYTE e = image->error_info[block];
    if (e != 2 && e != 3 && e != 4 && e != 5 && e != 9)
        return;
    image->error_info[block] = 1;
    if (std::fseek(image->fd, drive_image_blocks(image) * 256 + block, SEEK_SET) != 0
        || std::fputc(1, image->fd) == EOF || std::fflush(image->fd) != 0)
        log_error(d->log, "Could not update the error information of `%s'.", image->name);
}

static void drive_store_sector_back(DriveState *d, int t, int s)
{
    int pos = gcr_find_sector_header(t, s, d->track_data, (int)d->track_size);
    if (pos < 0) {
        log_error(d->log, "Could not find header of T:%d S:%d.", t, s);
        return;
    }
    bool header_sound = drive_header_sound(d, pos);
    pos = gcr_find_sync(pos, d->track_data, (int)d->track_size);
    if (pos < 0) {
        log_error(d->log, "Could not find data sync of T:%d S:%d.", t, s);
        return;
    }
    BYTE block[260];
    gcr_decode_block(block, pos, d->track_data, (int)d->track_size);
    if (block[0] != 0x07) {
        log_error(d->log, "Could not find data block id of T:%d S:%d.", t, s);
        return;
    }
    if (disk_image_write_sector(d->image, block + 1, t, s) < 0) {
        log_error(d->log, "Could not update T:%d S:%d.", t, s);
        return;
    }
    BYTE sum = 0;
    for (int i = 1; i <= 256; i++)
        sum ^= block[i];
    if (header_sound && block[257] == sum)
        drive_clear_error_byte(d, t, s);
}

void drive_flush_track(int dnr)
{
    DriveState *d = &drive[dnr];
    DiskImage *image = d->image;
    if (image == nullptr || !d->track_dirty)
        return;
    int t = d->half_track / 2;
    if (d->track_size == 0) {
        d->track_dirty = 0;
        return;
    }
    if (image->type == DISK_IMAGE_TYPE_G64) {
        d->track_dirty = 0;
        if (d->type == DRIVE_TYPE_1571 && t > 35) {
            if (drive_first_unstored_track(dnr))
                log_error(d->log, "Track %d lies on the second side, which `%s' does not hold: what the drive wrote there is not stored.",
                          t, image->name);
            return;
        }
        disk_image_write_gcr_track(image, t, (int)d->track_size, d->gcr->speed_zone, d->track_data);
        return;
    }
    int sectors = 0;
    if (image->type == DISK_IMAGE_TYPE_D64 || image->type == DISK_IMAGE_TYPE_ZUB) {
        if (!drive_d64_track_writable(d, t)) {
            // A 1571 formatting both sides, or a program writing past track
            // 35: the data stays on the surface only.
            if (drive_first_unstored_track(dnr))
                log_error(d->log, "Track %d lies beyond the %d tracks of `%s': what the drive wrote there is not stored.",
                          t, image->tracks, image->name);
            return;
        }
        sectors = disk_image_sectors_per_track(DISK_IMAGE_TYPE_D64, t);
    } else if (image->type == DISK_IMAGE_TYPE_D71) {
        if (t > 70)
            return;
        sectors = disk_image_sectors_per_track(DISK_IMAGE_TYPE_D71, t);
    }
    d->track_dirty = 0;
    for (int s = 0; s < sectors; s++)
        drive_store_sector_back(d, t, s);
}
