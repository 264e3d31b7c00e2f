// Block availability map (see vdrive-bam.h).
//
// The BAM buffer holds five 256-byte blocks:
//   1541, 2040: 18/0          1571: 18/0, 53/0
//   1581: 40/0, 40/1, 40/2    8050: 39/0, 38/0, 38/3
//   8250: 39/0, 38/0, 38/3, 38/6, 38/9
// A track entry is a free count and a bitmap (bit s & 7 of byte s / 8 set =
// sector s free). The 8050/8250 blocks say themselves which tracks they
// cover (bytes 4 and 5); an entry computed from those bytes that would pass
// the end of its block counts as no entry, so image bytes never move an
// access outside the buffer.
#include "media/vdrive-bam.h"

#include <cstring>

#include "core/log.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/vdrive-command.h"
#include "media/vdrive.h"

// Keeps the map of free and used sectors in a memory buffer, for several drive formats through one
// set of functions. vdrive_bam_read fills drive->bam from the image, allocating and freeing change
// a buffer only, and vdrive_bam_write puts drive->bam back. Bitmaps and counts are located through
// vdrive_bam_entry, which hides where a format keeps them. The searches go through
// vdrive_bam_allocate_sector, so a sector they return is already taken. For a new 8050 or 8250
// map, vdrive_bam_create_empty_bam has to run first, since it sets the track ranges by which
// entries are found.
struct BamBlock {
    int track, sector;
};

// The order in these lists is the order in the buffer: block i is kept at byte 256 * i.
static const BamBlock vdrive_bam_blocks_1541[] = {{18, 0}};
static const BamBlock vdrive_bam_blocks_1571[] = {{18, 0}, {53, 0}};
static const BamBlock vdrive_bam_blocks_1581[] = {{40, 0}, {40, 1}, {40, 2}};
static const BamBlock vdrive_bam_blocks_8050[] = {{39, 0}, {38, 0}, {38, 3}};
static const BamBlock vdrive_bam_blocks_8250[] = {{39, 0}, {38, 0}, {38, 3}, {38, 6}, {38, 9}};

// Returns the number of blocks. An unknown format gives 0, so vdrive_bam_read and vdrive_bam_write
// then touch nothing and return 0.
static int vdrive_bam_blocks(int format, const BamBlock **blocks)
{
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        *blocks = vdrive_bam_blocks_1541;
        return 1;
    case VDRIVE_IMAGE_FORMAT_1571:
        *blocks = vdrive_bam_blocks_1571;
        return 2;
    case VDRIVE_IMAGE_FORMAT_1581:
        *blocks = vdrive_bam_blocks_1581;
        return 3;
    case VDRIVE_IMAGE_FORMAT_8050:
        *blocks = vdrive_bam_blocks_8050;
        return 3;
    case VDRIVE_IMAGE_FORMAT_8250:
        *blocks = vdrive_bam_blocks_8250;
        return 5;
    default:
        *blocks = nullptr;
        return 0;
    }
}

// Locates the entry of a track: its count byte and bitmap. false = no entry.
static bool vdrive_bam_entry(int format, const BYTE *bam, int track, int *count_pos, int *bitmap_pos,
                             int *bitmap_bytes)
{
    if (track < 1)
        return false;
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        // Tracks 1 to 35 fill bytes 4 to 143, right up to the disk name at 144. The extra tracks
        // go behind the name: track 36 has its count at 48 + 144 = 192, and track 42 ends at byte
        // 219. Whether the disk has such tracks is not decided here.
        if (track > 42)
            return false;
        *count_pos = track <= 35 ? 4 * track : 48 + 4 * track;
        *bitmap_pos = *count_pos + 1;
        *bitmap_bytes = 3;
        return true;
    case VDRIVE_IMAGE_FORMAT_1571:
        // The second side is split: its counts stay in block 0 and its bitmaps go to block 1.
        // Track 36 has its count at 185 + 36 = 221 and its bitmap at 256; track 70 has them at 255
        // and 358.
        if (track <= 35) {
            *count_pos = 4 * track;
            *bitmap_pos = *count_pos + 1;
        } else if (track <= 70) {
            *count_pos = 185 + track;
            *bitmap_pos = 256 + 3 * (track - 36);
        } else {
            return false;
        }
        *bitmap_bytes = 3;
        return true;
    case VDRIVE_IMAGE_FORMAT_1581:
        // Blocks 1 and 2 cover 40 tracks each, from their byte 16 on. Track 40 has its count at
        // 272 + 234 = 506 and its bitmap at 507 to 511, the very end of the block; track 41 starts
        // at 528.
        if (track <= 40)
            *count_pos = 256 + 16 + 6 * (track - 1);
        else if (track <= 80)
            *count_pos = 512 + 16 + 6 * (track - 41);
        else
            return false;
        *bitmap_pos = *count_pos + 1;
        *bitmap_bytes = 5;
        return true;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: {
        int last_block = format == VDRIVE_IMAGE_FORMAT_8050 ? 2 : 4;
        for (int b = 1; b <= last_block; b++) {
            const BYTE *blk = bam + 256 * b;
            // Byte 5 is one past the last track covered. With a range of 1 to 51, track 50 gives
            // offset 6 + 5 * 49 = 251 and its bitmap ends at 255, so 50 tracks fill a block
            // exactly.
            if (blk[4] <= track && track < blk[5]) {
                int offset = 6 + 5 * (track - blk[4]);
                if (offset + 4 > 255)
                    return false;
                *count_pos = 256 * b + offset;
                *bitmap_pos = *count_pos + 1;
                *bitmap_bytes = 4;
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

int vdrive_get_max_sectors(int format, int track)
{
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
        return disk_image_sectors_per_track(DISK_IMAGE_TYPE_D64, track);
    case VDRIVE_IMAGE_FORMAT_2040:
        return disk_image_sectors_per_track(DISK_IMAGE_TYPE_D67, track);
    case VDRIVE_IMAGE_FORMAT_1571:
        return disk_image_sectors_per_track(DISK_IMAGE_TYPE_D71, track);
    case VDRIVE_IMAGE_FORMAT_1581:
        return 40;
    case VDRIVE_IMAGE_FORMAT_8050:
        return disk_image_sectors_per_track(DISK_IMAGE_TYPE_D80, track);
    case VDRIVE_IMAGE_FORMAT_8250:
        // The second side is looked up as the first: track 78 counts as track 1.
        return disk_image_sectors_per_track(DISK_IMAGE_TYPE_D82, track > 77 ? track - 77 : track);
    default:
        return 0;
    }
}

// How far vdrive_bam_alloc_first_free_sector looks to each side of the directory track. From track
// 18, 22 reaches track 40 and 52 reaches track 70; that function skips the tracks below 1 or above
// num_tracks.
int vdrive_calculate_disk_half(int format)
{
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        return 22;
    case VDRIVE_IMAGE_FORMAT_1571:
        return 52;
    case VDRIVE_IMAGE_FORMAT_1581:
        return 40;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        return 39;
    default:
        return 0;
    }
}

// 1 is free, 0 is taken, -1 means no entry or a sector outside the bitmap. A bitmap can have more
// bits than the track has sectors, so an answer of 0 or 1 does not prove that the sector exists.
int vdrive_bam_sector_is_free(int format, const BYTE *bam, int track, int sector)
{
    int count_pos, bitmap_pos, bitmap_bytes;
    if (!vdrive_bam_entry(format, bam, track, &count_pos, &bitmap_pos, &bitmap_bytes) || sector < 0
        || sector >= bitmap_bytes * 8)
        return -1;
    // Sector 10 is bit 2 of the second bitmap byte.
    return (bam[bitmap_pos + sector / 8] >> (sector & 7)) & 1;
}

int vdrive_bam_allocate_sector(int format, BYTE *bam, int track, int sector)
{
    int count_pos, bitmap_pos, bitmap_bytes;
    // Going on only for a sector that is free keeps the count in step with the bitmap: a second
    // call for the same sector changes nothing. A missing entry (-1) is turned away too, so the
    // lookup below cannot fail.
    if (vdrive_bam_sector_is_free(format, bam, track, sector) != 1)
        return 0;
    vdrive_bam_entry(format, bam, track, &count_pos, &bitmap_pos, &bitmap_bytes);
    bam[bitmap_pos + sector / 8] &= (BYTE) ~(1 << (sector & 7));
    bam[count_pos]--;
    return 1;
}

int vdrive_bam_free_sector(int format, BYTE *bam, int track, int sector)
{
    int count_pos, bitmap_pos, bitmap_bytes;
    // Only a sector marked as taken is freed; freeing it twice would otherwise raise the count
    // again.
    if (vdrive_bam_sector_is_free(format, bam, track, sector) != 0)
        return 0;
    vdrive_bam_entry(format, bam, track, &count_pos, &bitmap_pos, &bitmap_bytes);
    bam[bitmap_pos + sector / 8] |= (BYTE)(1 << (sector & 7));
    bam[count_pos]++;
    return 1;
}

// Takes the lowest free sector, without interleave. *sector is written only on success.
static bool vdrive_bam_alloc_on_track(Vdrive *drive, BYTE *bam, int track, int *sector)
{
    int max = vdrive_get_max_sectors(drive->image_format, track);
    for (int s = 0; s < max; s++) {
        if (vdrive_bam_allocate_sector(drive->image_format, bam, track, s)) {
            *sector = s;
            return true;
        }
    }
    return false;
}

// Searches outward from the directory track, the lower side first: from track 18 it tries 17, 19,
// 16, 20 and so on. On -1 both outputs are untouched.
int vdrive_bam_alloc_first_free_sector(Vdrive *drive, BYTE *bam, int *track, int *sector)
{
    int half = vdrive_calculate_disk_half(drive->image_format);
    for (int d = 1; d <= half; d++) {
        int t = drive->dir_track - d;
        if (t >= 1 && vdrive_bam_alloc_on_track(drive, bam, t, sector)) {
            *track = t;
            return 0;
        }
        t = drive->dir_track + d;
        if (t <= drive->num_tracks && vdrive_bam_alloc_on_track(drive, bam, t, sector)) {
            *track = t;
            return 0;
        }
    }
    return -1;
}

// *track is input and output, the track to go on from and the one found; the value in *sector on
// entry is not used. Starting on the directory track gives -1 at once.
int vdrive_bam_alloc_next_free_sector(Vdrive *drive, BYTE *bam, int *track, int *sector)
{
    int c = *track;
    int dir = drive->dir_track;
    if (c == dir)
        return -1;
    // Three passes in the order the DOS uses; a pass is (from, to, step).
    int passes[3][3];
    // From track 10 with the directory on 18, the passes are 10 down to 1, 17 down to 1, then 19
    // upward. The second pass meets tracks 10 to 1 again, harmlessly, since the first found
    // nothing free there.
    if (c < dir) {
        int p[3][3] = {{c, 1, -1}, {dir - 1, 1, -1}, {dir + 1, drive->num_tracks, 1}};
        std::memcpy(passes, p, sizeof(p));
    } else {
        int p[3][3] = {{c, drive->num_tracks, 1}, {dir + 1, drive->num_tracks, 1}, {dir - 1, 1, -1}};
        std::memcpy(passes, p, sizeof(p));
    }
    for (auto &pass : passes) {
        // The sign of the step picks the end test. A pass that starts beyond its end runs no
        // times, as when the directory is on the last track.
        for (int t = pass[0]; pass[2] > 0 ? t <= pass[1] : t >= pass[1]; t += pass[2]) {
            if (t < 1 || t > drive->num_tracks || t == dir)
                continue;
            if (vdrive_bam_alloc_on_track(drive, bam, t, sector)) {
                *track = t;
                return 0;
            }
        }
    }
    return -1;
}

// Adds up the count bytes and does not look at the bitmaps, so the sum is right only while both
// agree.
int vdrive_bam_get_disk_free(Vdrive *drive)
{
    int free_blocks = 0;
    for (int t = 1; t <= drive->num_tracks; t++) {
        if (t == drive->dir_track)
            continue;
        // With the directory on track 18 this is track 53, which holds the second BAM block.
        if (drive->image_format == VDRIVE_IMAGE_FORMAT_1571 && t == drive->dir_track + 35)
            continue;
        int count_pos, bitmap_pos, bitmap_bytes;
        if (vdrive_bam_entry(drive->image_format, drive->bam, t, &count_pos, &bitmap_pos, &bitmap_bytes))
            free_blocks += drive->bam[count_pos];
    }
    return free_blocks;
}

// Marks the sectors as taken: no free bits and a count of 0. Names, links and IDs stay, since only
// the entries are written.
void vdrive_bam_clear_all(int format, BYTE *bam)
{
    int last;
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541: last = 40; break;
    case VDRIVE_IMAGE_FORMAT_2040: last = 35; break;
    case VDRIVE_IMAGE_FORMAT_1571: last = 70; break;
    case VDRIVE_IMAGE_FORMAT_1581: last = 80; break;
    case VDRIVE_IMAGE_FORMAT_8050:
    // Tries each number a track can have here; those outside the ranges have no entry and are
    // skipped. The range bytes 4 and 5 must already be set, and they survive because entries begin
    // at byte 6.
    case VDRIVE_IMAGE_FORMAT_8250: last = 255; break;
    default: return;
    }
    for (int t = 1; t <= last; t++) {
        int count_pos, bitmap_pos, bitmap_bytes;
        if (!vdrive_bam_entry(format, bam, t, &count_pos, &bitmap_pos, &bitmap_bytes))
            continue;
        bam[count_pos] = 0;
        std::memset(bam + bitmap_pos, 0, (size_t)bitmap_bytes);
    }
}

int vdrive_bam_read(Vdrive *drive)
{
    const BamBlock *blocks;
    int n = vdrive_bam_blocks(drive->image_format, &blocks);
    int result = 0;
    for (int i = 0; i < n; i++) {
        int rc = disk_image_read_sector(drive->image, drive->bam + 256 * i, blocks[i].track, blocks[i].sector);
        // A negative result ends the read and leaves the later blocks of the buffer as they were.
        // A positive one is kept while reading goes on, so 0 means that each block was read with
        // result 0.
        if (rc < 0)
            return 74;
        result |= rc;
    }
    return result;
}

int vdrive_bam_write(Vdrive *drive)
{
    const BamBlock *blocks;
    int n = vdrive_bam_blocks(drive->image_format, &blocks);
    int result = 0;
    for (int i = 0; i < n; i++) {
        // A failed block does not stop the loop, so the others are still written.
        if (disk_image_write_sector(drive->image, drive->bam + 256 * i, blocks[i].track, blocks[i].sector) < 0)
            result = -1;
    }
    return result;
}

// Follows the links in bytes 0 and 1 of each block and marks the blocks as taken in drive->bam.
// Blocks marked before an error stay marked. A start track of 0 allocates nothing and returns 0.
int vdrive_bam_allocate_chain(Vdrive *drive, int track, int sector)
{
    BYTE buf[256];
    // Each block is allocated before its link is followed, so a chain that
    // loops meets an allocated block and ends with 65.
    while (track != 0) {
        // The bitmap alone is not enough: on a 1541 it also answers for track 36 of a 35-track
        // disk and for sector 23 of a track with 19 sectors.
        if (vdrive_bam_sector_is_free(drive->image_format, drive->bam, track, sector) < 0
            || track > drive->num_tracks || sector >= vdrive_get_max_sectors(drive->image_format, track)) {
            vdrive_command_set_error(drive, 66, track, sector);
            return 66;
        }
        if (!vdrive_bam_allocate_sector(drive->image_format, drive->bam, track, sector)) {
            vdrive_command_set_error(drive, 65, track, sector);
            return 65;
        }
        int rc = disk_image_read_sector(drive->image, buf, track, sector);
        if (rc < 0)
            return 74;
        if (rc > 0)
            return rc;
        // A track of 0 marks the last block and ends the loop; byte 1 is then not used as a
        // sector.
        track = buf[0];
        sector = buf[1];
    }
    return 0;
}

// Writes neither terminator nor padding, so the rest of the field keeps what the caller filled in.
// Longer text is cut at max, and null leaves the field alone.
static void vdrive_bam_put_text(BYTE *dest, const char *text, int max)
{
    for (int i = 0; i < max && text != nullptr && text[i] != 0; i++)
        dest[i] = (BYTE)text[i];
}

static void vdrive_bam_put_id(BYTE *dest, const BYTE *id)
{
    for (int i = 0; i < 2 && id != nullptr && id[i] != 0; i++)
        dest[i] = id[i];
}

// In each case the padding is laid down first and the name, ID and fixed bytes go over it. The
// entries stay 0, so each sector counts as taken until vdrive_bam_free_sector releases it.
void vdrive_bam_create_empty_bam(Vdrive *drive, const char *name, const BYTE *id)
{
    BYTE *bam = drive->bam;
    std::memset(bam, 0, VDRIVE_BAM_SIZE);
    switch (drive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
    case VDRIVE_IMAGE_FORMAT_2040:
        bam[0] = 18;
        bam[1] = 1;
        bam[2] = drive->image_format == VDRIVE_IMAGE_FORMAT_2040 ? 0x01 : 0x41;
        bam[3] = drive->image_format == VDRIVE_IMAGE_FORMAT_1571 ? 0x80 : 0;
        // Fills bytes 144 to 170, between the entry of track 35, which ends at 143, and that of
        // track 36 at 192.
        std::memset(bam + 144, 0xa0, 27);
        vdrive_bam_put_text(bam + 144, name, 16);
        vdrive_bam_put_id(bam + 162, id);
        if (drive->image_format == VDRIVE_IMAGE_FORMAT_2040) {
            bam[165] = 0x20;
            bam[166] = 0x20;
        } else {
            bam[165] = 0x32;
            bam[166] = 0x41;
        }
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        bam[0] = 40;
        bam[1] = 3;
        bam[2] = 0x44;
        std::memset(bam + 4, 0xa0, 25);
        vdrive_bam_put_text(bam + 4, name, 16);
        vdrive_bam_put_id(bam + 22, id);
        bam[25] = 0x33;
        bam[26] = 0x44;
        // Block 40/1 links to 40/2, which ends the chain with 0 and 0xff. Both repeat the ID from
        // bam[22] and bam[23], so this has to follow vdrive_bam_put_id; with a null ID they get
        // the 0xa0 padding.
        for (int b = 1; b <= 2; b++) {
            BYTE *blk = bam + 256 * b;
            blk[0] = b == 1 ? 40 : 0;
            blk[1] = b == 1 ? 2 : 0xff;
            blk[2] = 0x44;
            blk[3] = 0xbb;
            blk[4] = bam[22];
            blk[5] = bam[23];
            blk[6] = 0xc0;
        }
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: {
        bam[0] = 38;
        bam[1] = 0;
        bam[2] = 0x43;
        std::memset(bam + 6, 0xa0, 27);
        vdrive_bam_put_text(bam + 6, name, 16);
        vdrive_bam_put_id(bam + 24, id);
        bam[27] = 0x32;
        bam[28] = 0x43;
        // Row i belongs to block i + 1 and gives its link and its track range, with last
        // exclusive. The 8050 thus covers tracks 1 to 77 and the 8250 tracks 1 to 154. Each link
        // names the next BAM block, and the last one goes to 39/1.
        struct {
            int link_t, link_s, first, last;
        } rows_8050[] = {{38, 3, 1, 51}, {39, 1, 51, 78}},
          rows_8250[] = {{38, 3, 1, 51}, {38, 6, 51, 101}, {38, 9, 101, 151}, {39, 1, 151, 155}};
        bool is_8050 = drive->image_format == VDRIVE_IMAGE_FORMAT_8050;
        int n = is_8050 ? 2 : 4;
        for (int i = 0; i < n; i++) {
            const auto &r = is_8050 ? rows_8050[i] : rows_8250[i];
            BYTE *blk = bam + 256 * (i + 1);
            blk[0] = (BYTE)r.link_t;
            blk[1] = (BYTE)r.link_s;
            blk[2] = 0x43;
            blk[4] = (BYTE)r.first;
            blk[5] = (BYTE)r.last;
        }
        break;
    }
    default:
        break;
    }
}

// Copies two raw bytes from the buffer in memory, with no terminator.
int vdrive_get_disk_id(int unit, BYTE *id)
{
    Vdrive *drive = unit >= 8 && unit <= 11 ? attach_get_vdrive(unit) : nullptr;
    if (drive == nullptr || id == nullptr)
        return -1;
    std::memcpy(id, drive->bam + drive->bam_id_offset, 2);
    return 0;
}

// Changes the buffer only: the image keeps its ID until vdrive_bam_write, and a vdrive_bam_reread
// before that brings the old one back.
int vdrive_set_disk_id(int unit, const BYTE *id)
{
    Vdrive *drive = unit >= 8 && unit <= 11 ? attach_get_vdrive(unit) : nullptr;
    if (drive == nullptr || id == nullptr)
        return -1;
    std::memcpy(drive->bam + drive->bam_id_offset, id, 2);
    return 0;
}

// Reads over the buffer, so changes not yet written are lost. Without an image the result is -1,
// otherwise that of vdrive_bam_read.
int vdrive_bam_reread(int unit)
{
    Vdrive *drive = attach_get_vdrive(unit);
    if (drive == nullptr || drive->image == nullptr)
        return -1;
    return vdrive_bam_read(drive);
}
