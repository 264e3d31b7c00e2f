// Directory slots and the directory listing (see vdrive-dir.h).
//
// A directory block holds 8 entries of 32 bytes; bytes 0-1 of the block
// link to the next one (track 0 ends the chain). The walk remembers every
// block it has visited, so a chain that loops back, like one that points
// outside the disk, ends the walk with a DOS error (66 with that block)
// instead of walking for ever.
#include "media/vdrive-dir.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-command.h"
#include "media/vdrive.h"

static const char *const vdrive_dir_type_names[8] = {"DEL", "SEQ", "PRG", "USR", "REL", "CBM", "DIR", "???"};

const char *vdrive_dir_type_name(int type)
{
    return vdrive_dir_type_names[type & 7];
}

// Reads a directory block into the buffer; false ends the walk.
static bool vdrive_dir_read_block(Vdrive *drive, int track, int sector)
{
    if (drive->image == nullptr)
        return false;
    if (!vdrive_visit_block(drive, drive->dir_visited, track, sector)) {
        log_error(vdrive_dir_log, "Directory chain loops or leaves the disk at track %d sector %d.", track,
                  sector);
        vdrive_command_set_error(drive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
        return false;
    }
    int rc = disk_image_read_sector(drive->image, drive->dir_buffer, track, sector);
    if (rc != 0) {
        if (rc == CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR)
            vdrive_command_set_error(drive, rc, track, sector);
        return false;
    }
    drive->dir_buffer_track = track;
    drive->dir_buffer_sector = sector;
    return true;
}

void vdrive_dir_find_first_slot(Vdrive *drive, const BYTE *pattern, int length, int type)
{
    if (length > 16)
        length = 16;
    if (pattern != nullptr && length > 0)
        std::memcpy(drive->dir_pattern, pattern, (size_t)length);
    else if (length > 0)
        length = 0;
    drive->dir_pattern_length = length;
    drive->dir_type = type;
    drive->dir_slot = -1;
    std::memset(drive->dir_visited, 0, sizeof(drive->dir_visited));
    if (!vdrive_dir_read_block(drive, drive->dir_track, drive->dir_sector)) {
        // An unreadable first block behaves as an empty, full directory
        // with no block buffered, so nothing can be linked onto it.
        drive->dir_slot = 8;
        std::memset(drive->dir_buffer, 0, 256);
        drive->dir_buffer_track = 0;
        drive->dir_buffer_sector = 0;
    }
}

static bool vdrive_dir_match(const Vdrive *drive, const BYTE *entry)
{
    if (drive->dir_pattern_length < 0)
        return entry[2] == 0;
    if (entry[2] == 0)
        return false;
    const BYTE *name = entry + 5;
    int n = drive->dir_pattern_length;
    int i = 0;
    for (; i < n; i++) {
        BYTE p = drive->dir_pattern[i];
        if (p == '*')
            goto type_check;
        if (p != '?' && p != name[i])
            return false;
    }
    if (i < 16 && name[i] != 0xa0)
        return false;
type_check:
    if (drive->dir_type != 0 && (entry[2] & 7) != drive->dir_type)
        return false;
    return true;
}


struct DirSectorRange {
    int track, first, last;
};

// Adds a directory block after the buffered (last) one; false when the
// directory track is full, or when no block is buffered or the link to the
// new block cannot be written (the new block would be unreachable).
static bool vdrive_dir_add_block(Vdrive *drive)
{
    if (drive->dir_buffer_track == 0)
        return false;
    static const DirSectorRange ranges_1541[] = {{18, 1, 18}};
    static const DirSectorRange ranges_1571[] = {{18, 1, 18}, {53, 0, 18}};
    static const DirSectorRange ranges_1581[] = {{40, 3, 39}};
    static const DirSectorRange ranges_8050[] = {{39, 1, 28}};
    const DirSectorRange *ranges;
    int n;
    switch (drive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1571: ranges = ranges_1571; n = 2; break;
    case VDRIVE_IMAGE_FORMAT_1581: ranges = ranges_1581; n = 1; break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: ranges = ranges_8050; n = 1; break;
    default: ranges = ranges_1541; n = 1; break;
    }
    for (int r = 0; r < n; r++) {
        for (int s = ranges[r].first; s <= ranges[r].last; s++) {
            if (!vdrive_bam_allocate_sector(drive->image_format, drive->bam, ranges[r].track, s))
                continue;
            BYTE old_link[2] = {drive->dir_buffer[0], drive->dir_buffer[1]};
            drive->dir_buffer[0] = (BYTE)ranges[r].track;
            drive->dir_buffer[1] = (BYTE)s;
            if (vdrive_dir_write_buffer(drive) < 0) {
                drive->dir_buffer[0] = old_link[0];
                drive->dir_buffer[1] = old_link[1];
                vdrive_bam_free_sector(drive->image_format, drive->bam, ranges[r].track, s);
                return false;
            }
            std::memset(drive->dir_buffer, 0, 256);
            drive->dir_buffer[1] = 0xff;
            drive->dir_buffer_track = ranges[r].track;
            drive->dir_buffer_sector = s;
            drive->dir_slot = 0;
            return true;
        }
    }
    return false;
}

BYTE *vdrive_dir_find_next_slot(Vdrive *drive)
{
    static BYTE entry[32];
    for (;;) {
        drive->dir_slot++;
        if (drive->dir_slot >= 8) {
            int track = drive->dir_buffer[0];
            int sector = drive->dir_buffer[1];
            if (track == 0 || !vdrive_dir_read_block(drive, track, sector)) {
                // End of the chain: only a search for a free entry goes on.
                if (drive->dir_pattern_length >= 0 || track != 0 || drive->image == nullptr
                    || !vdrive_dir_add_block(drive)) {
                    drive->dir_slot = 8;
                    return nullptr;
                }
                std::memcpy(entry, drive->dir_buffer, 32);
                return entry;
            }
            drive->dir_slot = 0;
        }
        const BYTE *e = drive->dir_buffer + 32 * drive->dir_slot;
        if (vdrive_dir_match(drive, e)) {
            std::memcpy(entry, e, 32);
            return entry;
        }
    }
}

int vdrive_dir_write_buffer(Vdrive *drive)
{
    return disk_image_write_sector(drive->image, drive->dir_buffer, drive->dir_buffer_track,
                                   drive->dir_buffer_sector);
}

// Frees a chain of blocks; stops at a block outside the geometry or one that
// is already free, so a chain that loops ends.
static void vdrive_dir_free_chain(Vdrive *drive, int track, int sector)
{
    BYTE buf[256];
    while (track != 0) {
        if (track > drive->num_tracks || sector >= vdrive_get_max_sectors(drive->image_format, track)
            || vdrive_bam_sector_is_free(drive->image_format, drive->bam, track, sector) != 0)
            break;
        vdrive_bam_free_sector(drive->image_format, drive->bam, track, sector);
        if (disk_image_read_sector(drive->image, buf, track, sector) < 0)
            break;
        track = buf[0];
        sector = buf[1];
    }
}

int vdrive_dir_remove_slot(Vdrive *drive, const BYTE *slot)
{
    int length = 0;
    while (length < 16 && slot[5 + length] != 0xa0)
        length++;
    BYTE name[16];
    std::memcpy(name, slot + 5, (size_t)length);
    int type = slot[2] & 7;
    int first_t = slot[3], first_s = slot[4], side_t = slot[21], side_s = slot[22];

    vdrive_dir_find_first_slot(drive, name, length, type);
    BYTE *entry = vdrive_dir_find_next_slot(drive);
    if (entry == nullptr)
        return 0;
    vdrive_dir_free_chain(drive, first_t, first_s);
    vdrive_dir_free_chain(drive, side_t, side_s);
    vdrive_bam_write(drive);
    drive->dir_buffer[32 * drive->dir_slot + 2] = 0;
    return vdrive_dir_write_buffer(drive);
}

int vdrive_dir_remove_current_slot(Vdrive *drive)
{
    if (drive->dir_slot < 0 || drive->dir_slot >= 8)
        return -1;
    BYTE *e = drive->dir_buffer + 32 * drive->dir_slot;
    BYTE type = e[2];
    vdrive_dir_free_chain(drive, e[3], e[4]);
    vdrive_dir_free_chain(drive, e[21], e[22]);
    int rc = vdrive_bam_write(drive);
    e[2] = 0;
    if (vdrive_dir_write_buffer(drive) < 0 || rc < 0) {
        // The entry may still be on the disk: its blocks must not be handed
        // out again, so the map is taken from the disk once more.
        e[2] = type;
        vdrive_bam_read(drive);
        return -1;
    }
    return 0;
}

void vdrive_dir_create_slot(VdriveChannel *p, const BYTE *name, int length, int type)
{
    std::memset(p->slot, 0, 32);
    std::memset(p->slot + 5, 0xa0, 16);
    if (length > 16)
        length = 16;
    if (length > 0)
        std::memcpy(p->slot + 5, name, (size_t)length);
    p->slot[2] = (BYTE)type;
    p->has_slot = true;
    if (p->buffer == nullptr)
        p->buffer = (BYTE *)xmalloc(256);
    p->mode = BUFFER_SEQUENTIAL;
    p->buffer_pos = 2;
}

static BYTE vdrive_dir_shown(BYTE b)
{
    return b == 0xa0 ? ' ' : b;
}

int vdrive_dir_create_directory_listing(Vdrive *drive, const BYTE *pattern, int length, int type, BYTE *out)
{
    if (length > 0 && pattern[0] == '$') {
        pattern++;
        length--;
        if (length > 0 && pattern[0] == ':') {
            pattern++;
            length--;
        }
    }
    static const BYTE all[] = {'*'};
    if (length < 1 || pattern[0] == 0) {
        pattern = all;
        length = 1;
    }

    BYTE *l = out;
    *l++ = 0x01;
    *l++ = 0x04;

    // Header line.
    BYTE *line = l;
    std::memset(line, ' ', 32);
    line[0] = 1;
    line[1] = 1;
    line[2] = 0;
    line[3] = 0;
    line[4] = 0x12;
    line[5] = '"';
    for (int i = 0; i < 16; i++)
        line[6 + i] = vdrive_dir_shown(drive->bam[drive->bam_name_offset + i]);
    line[22] = '"';
    line[23] = ' ';
    for (int i = 0; i < 5; i++)
        line[24 + i] = vdrive_dir_shown(drive->bam[drive->bam_id_offset + i]);
    // BASIC finds the next line after the 0, so the padding must not hold one.
    line[31] = 0;
    l += 32;

    vdrive_dir_find_first_slot(drive, pattern, length, type);
    for (;;) {
        BYTE *entry = vdrive_dir_find_next_slot(drive);
        if (entry == nullptr)
            break;
        if (l - out > 10175) {
            log_error(vdrive_dir_log, "Directory too long: giving up.");
            return -1;
        }
        line = l;
        std::memset(line, ' ', 32);
        int blocks = entry[30] | (entry[31] << 8);
        line[0] = 1;
        line[1] = 1;
        line[2] = (BYTE)(blocks & 0xff);
        line[3] = (BYTE)(blocks >> 8);
        int pos = 5 + (blocks < 100) + (blocks < 10);
        line[pos++] = '"';
        int name_length = 0;
        while (name_length < 16 && entry[5 + name_length] != 0xa0)
            name_length++;
        for (int i = 0; i < 16; i++)
            line[pos + i] = vdrive_dir_shown(entry[5 + i]);
        line[pos + name_length] = '"';
        pos += 17;
        line[pos++] = (entry[2] & FT_CLOSED) ? ' ' : '*';
        std::memcpy(line + pos, vdrive_dir_type_name(entry[2]), 3);
        pos += 3;
        line[pos++] = (entry[2] & FT_LOCKED) ? '<' : ' ';
        line[31] = 0;
        l += 32;
    }

    line = l;
    std::memset(line, ' ', 32);
    int free_blocks = vdrive_bam_get_disk_free(drive);
    line[0] = 1;
    line[1] = 1;
    line[2] = (BYTE)(free_blocks & 0xff);
    line[3] = (BYTE)(free_blocks >> 8);
    std::memcpy(line + 4, "BLOCKS FREE.", 12);
    line[29] = 0;
    line[30] = 0;
    line[31] = 0;
    l += 32;
    return (int)(l - out);
}
