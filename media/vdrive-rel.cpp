// Relative files (see vdrive-rel.h).
//
// Side sector: bytes 0-1 link to the next one (track 0: last), byte 2 its
// number in the chain (0-5), byte 3 the record length, bytes 16-255 the
// track and sector of up to 120 data blocks. A data block carries 254 bytes
// (2-255) and records follow each other across block boundaries, so record
// r starts at data offset (r - 1) * record length.
//
// Everything here comes from the image: the record length is a byte, the
// chain is at most six side sectors held in the drive, every data block is
// read through the geometry check of the image, and a record is copied from
// a window of two blocks that always holds it (at most 253 + 255 bytes), so
// no image byte moves a copy out of range.
#include "media/vdrive-rel.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "media/diskimage.h"
#include "media/vdrive-command.h"
#include "media/vdrive.h"

static constexpr int REL_SIDE_SECTORS = 6;
static constexpr int REL_ENTRIES = 120;

// true when the block's bytes arrived (an error byte of the image still
// delivers them); false outside the geometry or without the file.
static bool vdrive_rel_read_block(Vdrive *drive, BYTE *buf, int track, int sector)
{
    int rc = disk_image_read_sector(drive->image, buf, track, sector);
    return rc >= 0 && rc != CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR && rc != CBMDOS_IPE_NOT_READY;
}

int vdrive_rel_open(Vdrive *drive, int secondary, int record_length)
{
    VdriveChannel *p = &drive->channels[secondary & 15];
    log_debug("VDrive REL open with record length %i.", record_length);
    std::memset(drive->rel_side_sectors, 0, sizeof(drive->rel_side_sectors));
    drive->rel_loaded_for = 0;
    std::free(p->buffer);
    p->buffer = (BYTE *)xcalloc(1, 256);
    p->mode = BUFFER_RELATIVE;
    p->buffer_pos = 0;
    p->length = 0;
    p->write_flag = 0;
    if (p->has_slot) {
        log_debug("Open existing REL file.");
        vdrive_rel_read_side_sectors(drive, secondary);
    } else {
        log_debug("Open new REL file.");
    }
    return 0;
}

int vdrive_rel_read_side_sectors(Vdrive *drive, int secondary)
{
    VdriveChannel *p = &drive->channels[secondary & 15];
    std::memset(drive->rel_side_sectors, 0, sizeof(drive->rel_side_sectors));
    drive->rel_loaded_for = (secondary & 15) + 1;
    if (!p->has_slot || drive->image == nullptr)
        return -1;
    int track = p->slot[21], sector = p->slot[22];
    for (int i = 0; i < REL_SIDE_SECTORS && track != 0; i++) {
        BYTE *ss = drive->rel_side_sectors + 256 * i;
        if (!vdrive_rel_read_block(drive, ss, track, sector)) {
            log_debug("Cannot read side sector.");
            std::memset(ss, 0, 256);
            return -1;
        }
        if (ss[2] != i) {
            // Not a side sector of this file: none of its entries are used.
            log_debug("Side sector number do not match.");
            std::memset(ss, 0, 256);
            return -1;
        }
        track = ss[0];
        sector = ss[1];
    }
    return 0;
}

// Data blocks the side sectors list: 120 in each before the last one, and
// the entries of the last one up to its first track of 0.
static int vdrive_rel_block_count(const Vdrive *drive)
{
    int count = 0;
    for (int i = 0; i < REL_SIDE_SECTORS; i++) {
        const BYTE *ss = drive->rel_side_sectors + 256 * i;
        if (ss[0] != 0 && i < REL_SIDE_SECTORS - 1) {
            count += REL_ENTRIES;
            continue;
        }
        int n = 0;
        while (n < REL_ENTRIES && ss[16 + 2 * n] != 0)
            n++;
        return count + n;
    }
    return count;
}

// A record past the end of the file: the channel then delivers a lone
// carriage return, so a program's INPUT# returns, and the status is 50.
static int vdrive_rel_not_present(VdriveChannel *p, long record)
{
    log_error(vdrive_rel_log, "Record %li is past the end of the file.", record);
    p->buffer[0] = 0x0d;
    p->length = 1;
    p->buffer_pos = 0;
    return CBMDOS_IPE_NO_RECORD;
}

int vdrive_rel_position(Vdrive *drive, int secondary, int record_low, int record_high, int position)
{
    VdriveChannel *p = &drive->channels[secondary & 15];
    if (p->mode != BUFFER_RELATIVE || p->buffer == nullptr)
        return CBMDOS_IPE_NO_CHANNEL;
    if (drive->image == nullptr)
        return CBMDOS_IPE_NOT_READY;
    // Another relative channel loaded its own side sectors since.
    if (drive->rel_loaded_for != (secondary & 15) + 1)
        vdrive_rel_read_side_sectors(drive, secondary);

    int record_length = drive->rel_side_sectors[3];
    log_debug("rec_len %i", record_length);
    if (record_length == 0) {
        // No side sector, or one that names no record length: no records.
        log_error(vdrive_rel_log, "Relative file without record length.");
        return CBMDOS_IPE_NO_RECORD;
    }
    int pos = position > 0 ? position - 1 : 0;
    if (pos >= record_length) {
        log_debug("Position larger than record!?");
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    long record = (record_low & 0xff) + 256L * (record_high & 0xff);
    long r0 = record > 0 ? record - 1 : 0;
    long offset = r0 * record_length;
    long block = offset / 254;
    int record_max = vdrive_rel_block_count(drive);
    log_debug("record %li", r0);
    log_debug("record_max %i", record_max);
    if (block >= record_max)
        return vdrive_rel_not_present(p, r0 + 1);
    int rec_start = (int)(offset % 254);
    int side = (int)(block / REL_ENTRIES), entry = (int)(block % REL_ENTRIES);
    const BYTE *ss = drive->rel_side_sectors + 256 * side;
    int track = ss[16 + 2 * entry], sector = ss[17 + 2 * entry];
    log_debug("rec_start %i", rec_start);
    log_debug("side_num %i", side);
    log_debug("pos_num %i", entry);
    log_debug("track %i", track);
    log_debug("sector %i", sector);

    BYTE window[2 * 254] = {0};
    BYTE block_buf[256];
    if (!vdrive_rel_read_block(drive, block_buf, track, sector)) {
        log_debug("Cannot read track %i sector %i.", track, sector);
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    // In the last block (link track 0) byte 1 is the last byte in use: a
    // record starting after it was never written.
    if (block_buf[0] == 0 && rec_start + 2 > block_buf[1])
        return vdrive_rel_not_present(p, r0 + 1);
    std::memcpy(window, block_buf + 2, 254);
    int copy_start = rec_start + pos;
    int copy_len = record_length - pos;
    // The record runs on into the next block of the file's chain.
    if (rec_start + record_length > 254 && block_buf[0] != 0) {
        int next_track = block_buf[0], next_sector = block_buf[1];
        if (!vdrive_rel_read_block(drive, block_buf, next_track, next_sector)) {
            log_debug("Cannot read track %i sector %i.", next_track, next_sector);
            return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
        }
        std::memcpy(window + 254, block_buf + 2, 254);
    }
    std::memcpy(p->buffer, window + copy_start, (size_t)copy_len);
    p->length = copy_len;
    p->buffer_pos = 0;
    log_debug("copy_start %i", copy_start);
    log_debug("copy_len %i", copy_len);
    return CBMDOS_IPE_OK;
}
