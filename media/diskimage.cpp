// Disk image access (see diskimage.h).
//
// Formats: D64 (35 to 42 tracks, optionally one error byte per block at the
// end), D67, D71, D81, D80, D82 (exact sizes, no error bytes) and ZUB (a
// 64-byte header, then 1541 blocks). Blocks are 256 bytes in block-number
// order. Every access is bounded by the geometry of the recognised format
// and by the blocks the file really holds, so no read or write lands past
// the image. Sector writes go straight to the file; nothing is cached. An
// image opened for writing holds an advisory lock (flock) on its file until
// it is closed; a second writer gets it read-only.
#include "media/diskimage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"
#include "core/zfile.h"
#include "drive/gcr.h"

// Opening a file tries a chain of probes until one accepts it; that probe fills in type, tracks
// and, for block formats, blocks_in_file. Sector reads and writes then split two ways. Block
// formats turn track and sector into a block number and a file offset, while a G64 sector goes
// through a whole GCR track, held either in the caller's GcrImage or in a local buffer. An image
// must be opened before any access and closed afterwards, since closing also gives up the lock,
// the name and the error bytes. Creating blank images is separate and needs no DiskImage.
static LogHandle disk_image_log = LOG_HANDLE_NONE;

static bool disk_image_probe_g64(DiskImage *image);
static int disk_image_g64_sector(DiskImage *image, BYTE *buf, int track, int sector, bool write);

// Index 0 holds 0 so that track numbers index the table directly. Tracks 1 to 35 add up to 683
// blocks (17*21 + 7*19 + 6*18 + 5*17), and each track above 35 adds 17 more. The D64 probe and the
// D71 block numbers rely on these sums.
static const int disk_image_1541_sectors[43] = {
    0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 19, 19, 19, 19,
    19, 19, 19, 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,
};

// Differs from the 1541 table in tracks 18 to 24, which have 20 sectors instead of 19. That gives
// 690 blocks, or 176640 bytes, the D67 size.
static const int disk_image_2040_sectors[36] = {
    0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21,
    20, 20, 20, 20, 20, 20, 20, 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17,
};

// The value for track 0 is 0, so that the table built from this can be indexed by track number.
// Track 39 gives 29 and track 40 gives 27.
static constexpr int disk_image_8050_track_sectors(int t)
{
    return t == 0 ? 0 : t <= 39 ? 29 : t <= 53 ? 27 : t <= 64 ? 25 : 23;
}

// Covers one side, 77 tracks with 2083 blocks in total. The second side of a D82 uses the same
// table with 77 taken off the track.
static const int disk_image_8050_sectors[78] = {
#define S(t) disk_image_8050_track_sectors(t)
    S(0),  S(1),  S(2),  S(3),  S(4),  S(5),  S(6),  S(7),  S(8),  S(9),  S(10), S(11), S(12),
    S(13), S(14), S(15), S(16), S(17), S(18), S(19), S(20), S(21), S(22), S(23), S(24), S(25),
    S(26), S(27), S(28), S(29), S(30), S(31), S(32), S(33), S(34), S(35), S(36), S(37), S(38),
    S(39), S(40), S(41), S(42), S(43), S(44), S(45), S(46), S(47), S(48), S(49), S(50), S(51),
    S(52), S(53), S(54), S(55), S(56), S(57), S(58), S(59), S(60), S(61), S(62), S(63), S(64),
    S(65), S(66), S(67), S(68), S(69), S(70), S(71), S(72), S(73), S(74), S(75), S(76), S(77),
#undef S
};

// DOS error code for each D64 error byte value; 0 = no error.
static int disk_image_error_code(BYTE b)
{
    // Values without a case, such as 1 or 6, count as no error, so a sector carrying them reads
    // normally. A value of 5 becomes DOS error 23.
    switch (b) {
    case 2: return 20;
    case 3: return 21;
    case 4: return 22;
    case 5: return 23;
    case 7: return 25;
    case 8: return 26;
    case 9: return 27;
    case 10: return 28;
    case 11: return 29;
    case 15: return 74;
    case 16: return 24;
    default: return 0;
    }
}

void disk_image_init()
{
    if (disk_image_log == LOG_HANDLE_NONE)
        disk_image_log = log_open("Disk Access");
}

// Gives 0 for a track or type it cannot handle, and logs it. Track 0 also gives 0, from the table
// and without a log line. D81 and G64 have no case here: disk_image_blocks_of_tracks counts D81
// itself, and a G64 caller converts the type with disk_image_sector_geometry first.
int disk_image_sectors_per_track(int type, int track)
{
    const int *table;
    int max_track;
    switch (type) {
    case DISK_IMAGE_TYPE_ZUB:
    case DISK_IMAGE_TYPE_D64:
        table = disk_image_1541_sectors;
        max_track = 42;
        break;
    case DISK_IMAGE_TYPE_D71:
        // The second side repeats the layout of the first, so track 36 is looked up as track 1 and
        // track 70 as track 35.
        if (track > 35 && track <= 70)
            track -= 35;
        else if (track > 70) {
            log_message(disk_image_log, "Track %i exceeds sector map.", track);
            return 0;
        }
        table = disk_image_1541_sectors;
        max_track = 35;
        break;
    case DISK_IMAGE_TYPE_D67:
        table = disk_image_2040_sectors;
        max_track = 35;
        break;
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        table = disk_image_8050_sectors;
        max_track = 77;
        break;
    default:
        log_message(disk_image_log, "Unknown disk type %i.  Cannot calculate sectors per track", type);
        return 0;
    }
    if (track < 0 || track > max_track) {
        log_message(disk_image_log, "Track %i exceeds sector map.", track);
        return 0;
    }
    return table[track];
}

// Adds up the sectors of the tracks before this one, then the sector. The caller must have checked
// the track against the table's size, because table[track] is read before anything else. A sector
// the track does not have gives -1.
static int disk_image_sum_blocks(const int *table, int track, int sector)
{
    if (sector < 0 || sector >= table[track])
        return -1;
    int block = 0;
    for (int t = 1; t < track; t++)
        block += table[t];
    return block + sector;
}

// A G64 holds the tracks of a 1541 disk, so its sectors are counted with the D64 table; other
// types are their own geometry.
int disk_image_sector_geometry(int type)
{
    return type == DISK_IMAGE_TYPE_G64 ? DISK_IMAGE_TYPE_D64 : type;
}

// Turns a track and sector into a position in block order, or -1 when the format has no such
// sector. Nothing is logged, which leaves the wording to the caller. Track 18, sector 0 of a D64
// is 17*21 = block 357. This covers the largest form of the format; the tracks and blocks of a
// particular file are checked in disk_image_checked_block.
int disk_image_block_number(int type, int track, int sector)
{
    if (track < 1 || sector < 0)
        return -1;
    switch (type) {
    case DISK_IMAGE_TYPE_ZUB:
    case DISK_IMAGE_TYPE_D64:
        return track > 42 ? -1 : disk_image_sum_blocks(disk_image_1541_sectors, track, sector);
    case DISK_IMAGE_TYPE_D67:
        return track > 35 ? -1 : disk_image_sum_blocks(disk_image_2040_sectors, track, sector);
    case DISK_IMAGE_TYPE_D71:
        if (track > 70)
            return -1;
        if (track > 35) {
            int b = disk_image_sum_blocks(disk_image_1541_sectors, track - 35, sector);
            // The second side follows the 683 blocks of the first, so track 36, sector 0 is block
            // 683.
            return b < 0 ? -1 : 683 + b;
        }
        return disk_image_sum_blocks(disk_image_1541_sectors, track, sector);
    case DISK_IMAGE_TYPE_D81:
        // Each track has 40 sectors, so no table is needed: track 2, sector 3 is block 43.
        return (track > 80 || sector >= 40) ? -1 : (track - 1) * 40 + sector;
    case DISK_IMAGE_TYPE_D80:
        return track > 77 ? -1 : disk_image_sum_blocks(disk_image_8050_sectors, track, sector);
    case DISK_IMAGE_TYPE_D82:
        if (track > 154)
            return -1;
        if (track > 77) {
            int b = disk_image_sum_blocks(disk_image_8050_sectors, track - 77, sector);
            // 2083 is the block count of the first side, so track 78, sector 0 is block 2083.
            return b < 0 ? -1 : 2083 + b;
        }
        return disk_image_sum_blocks(disk_image_8050_sectors, track, sector);
    default:
        return -1;
    }
}

static int disk_image_blocks_of_tracks(int type, int tracks)
{
    int blocks = 0;
    for (int t = 1; t <= tracks; t++) {
        // D81 is counted here because disk_image_sectors_per_track has no case for it and would
        // return 0.
        if (type == DISK_IMAGE_TYPE_D81)
            blocks += 40;
        else
            blocks += disk_image_sectors_per_track(type, t);
    }
    return blocks;
}

// Prints the tracks and the read-only state from the image, so a probe has to set tracks before
// calling it.
static void disk_image_recognised(DiskImage *image, const char *label)
{
    log_message(disk_image_log, "%s disk image recognised: %s, %d tracks%s", label, image->name,
                image->tracks, image->read_only ? " (read only)." : ".");
}

// Reads the whole sector area to make sure the file delivers it.
static bool disk_image_read_all(FILE *f, long blocks, long *got)
{
    BYTE buf[256];
    *got = 0;
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    // Runs to the end of the file instead of stopping at the expected count, so *got may exceed
    // blocks. A partial block at the end is not counted. A 35-track D64 with error bytes gives
    // 685: its 683 blocks and two more made up of error bytes.
    while (std::fread(buf, 1, 256, f) == 256)
        (*got)++;
    return *got >= blocks;
}

// Decides by file size alone, then makes sure the data can be read. Both sizes are tried for each
// track count: 35 tracks are 174848 bytes, or 175531 with one error byte per block.
static bool disk_image_probe_d64(DiskImage *image, long length)
{
    int tracks = 0;
    bool with_errors = false;
    for (int t = 35; t <= 42 && tracks == 0; t++) {
        // No size fits two cases. The closest is 40 tracks with error bytes: 768*257 = 197376 is
        // also 771*256, but 771 is not a block count this loop produces.
        long blocks = 683 + 17 * (t - 35);
        if (length == blocks * 256) {
            tracks = t;
        } else if (length == blocks * 257) {
            tracks = t;
            with_errors = true;
        }
    }
    if (tracks == 0)
        return false;
    long blocks = 683 + 17 * (tracks - 35);
    long got;
    if (!disk_image_read_all(image->fd, blocks, &got)) {
        log_error(disk_image_log, "Cannot read D64 image.");
        return false;
    }
    if (with_errors) {
        // 802 is the block count of 42 tracks (683 + 7*17), so the buffer holds the error bytes of
        // the largest D64.
        BYTE *info = (BYTE *)xcalloc(802, 1);
        if (std::fseek(image->fd, blocks * 256, SEEK_SET) != 0
            || std::fread(info, 1, (size_t)blocks, image->fd) != (size_t)blocks) {
            log_error(disk_image_log, "Cannot read D64 image.");
            std::free(info);
            return false;
        }
        // From here the image owns the buffer, and disk_image_close frees it. The failure paths
        // above free it themselves, so a refused file leaves error_info as it was.
        image->error_info = info;
    }
    image->type = DISK_IMAGE_TYPE_D64;
    image->tracks = tracks;
    image->blocks_in_file = blocks;
    disk_image_recognised(image, "D64");
    return true;
}

// One format that is known by its exact file size. The size is in bytes and a multiple of 256,
// label is the name used in the log, and too_large is the message for a file that delivers more
// blocks than its size promised.
struct DiskImageFixedFormat {
    int type;
    int tracks;
    long size;
    const char *label;
    const char *too_large;
};

static const DiskImageFixedFormat disk_image_fixed_formats[] = {
    {DISK_IMAGE_TYPE_D67, 35, 176640, "D67", "Disk image too large"},
    {DISK_IMAGE_TYPE_D71, 70, 349696, "D71", "Disk image too large."},
    {DISK_IMAGE_TYPE_D81, 80, 819200, "D81", "Disk image too large."},
    {DISK_IMAGE_TYPE_D80, 77, 533248, "D80", "Disk image too large."},
    {DISK_IMAGE_TYPE_D82, 154, 1066496, "D82", "Disk image too large."},
};

// The length selects the format, and reading the file confirms it. Unlike the D64 probe, this one
// needs the count to match exactly, as nothing may follow the blocks in these formats.
static bool disk_image_probe_fixed(DiskImage *image, long length, const DiskImageFixedFormat *fmt)
{
    if (length != fmt->size)
        return false;
    long blocks = fmt->size / 256;
    long got;
    disk_image_read_all(image->fd, blocks, &got);
    if (got < blocks) {
        log_error(disk_image_log, "Cannot read block %ld.", got);
        return false;
    }
    if (got > blocks) {
        log_error(disk_image_log, "%s", fmt->too_large);
        return false;
    }
    image->type = fmt->type;
    image->tracks = fmt->tracks;
    image->blocks_in_file = blocks;
    disk_image_recognised(image, fmt->label);
    return true;
}

// Recognises the format by four fixed header bytes and takes the track count from byte 7. More
// than 42 tracks are refused because the 1541 sector table ends there.
static bool disk_image_probe_zub(DiskImage *image, long length)
{
    BYTE header[64];
    if (std::fseek(image->fd, 0, SEEK_SET) != 0 || std::fread(header, 1, 64, image->fd) != 64)
        return false;
    if (header[0] != 0x43 || header[1] != 0x15 || header[2] != 0x41 || header[3] != 0x64
        || header[7] > 42)
        return false;
    image->type = DISK_IMAGE_TYPE_ZUB;
    image->tracks = header[7];
    // Rounds down, so a partial last block is left out. A short file is still accepted with a
    // warning, and disk_image_checked_block later refuses the blocks it lacks. A full 35-track
    // image is 64 + 683*256 = 174912 bytes.
    image->blocks_in_file = (length - 64) / 256;
    disk_image_recognised(image, "ZUB");
    long needed = disk_image_blocks_of_tracks(DISK_IMAGE_TYPE_ZUB, image->tracks);
    if (image->blocks_in_file < needed)
        log_warning(disk_image_log, "ZUB image `%s' holds %ld of its %ld blocks; the others cannot be used.",
                    image->name, image->blocks_in_file, needed);
    return true;
}

// Whether the file may be opened for writing. Asked through the platform
// layer's table, where a test can refuse it as the host would for a file
// the user may not write.
static bool disk_image_writable(const char *name)
{
    // The mode rb+ neither creates nor empties a file, so this test leaves the contents alone.
    FILE *f = platform_sys.fopen(name, "rb+");
    if (f == nullptr)
        return false;
    platform_sys.fclose(f);
    return true;
}

// Takes the lock of an image to be written; false when another holder has
// it. A file that cannot be opened for the lock is not locked (the open for
// writing that follows reports what is wrong with it).
static bool disk_image_lock(DiskImage *image)
{
    // Not blocking: a named pipe would wait here for a writer.
    int fd = open(image->name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return true;
    // LOCK_NB makes a lock held elsewhere fail at once instead of stalling the caller.
    if (platform_sys.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The descriptor stays open as long as the image does, since closing it drops the lock. It is
    // separate from image->fd, which zfile opens and closes on its own.
    image->lock_fd = fd;
    return true;
}

static void disk_image_unlock(DiskImage *image)
{
    if (image->lock_fd >= 0)
        close(image->lock_fd);  // releases the lock
    // Setting it to -1 makes a second call do nothing, instead of closing a descriptor number that
    // may have been reused.
    image->lock_fd = -1;
}

// The caller sets name, read_only and gcr beforehand. Trouble with write access or the lock does
// not fail the call; it turns read_only on, and lock_refused tells the lock case apart. On failure
// it returns -1 with fd null and the name still the caller's to free. After success
// disk_image_close frees the name, so it must come from malloc or a relative.
int disk_image_open(DiskImage *image)
{
    if (image->name == nullptr)
        return -1;
    image->fd = nullptr;
    image->lock_fd = -1;
    image->lock_refused = 0;
    if (!image->read_only && !disk_image_writable(image->name))
        image->read_only = 1;
    // The lock is taken before the file is opened for writing, so the contents are read and probed
    // with the lock already held.
    if (!image->read_only && !disk_image_lock(image)) {
        image->read_only = 1;
        image->lock_refused = 1;
        log_warning(disk_image_log, "Disk image `%s' is in use by another program; it is attached read-only.",
                    image->name);
    }
    if (!image->read_only) {
        image->fd = zfile_fopen(image->name, "rb+");
        if (image->fd == nullptr)
            image->read_only = 1;
    }
    if (image->fd == nullptr)
        image->fd = zfile_fopen(image->name, "rb");
    if (image->fd == nullptr) {
        // Unlocking calls close, which may change errno, so the reason for the failed open is kept
        // first.
        int saved = errno;
        disk_image_unlock(image);
        log_error(disk_image_log, "Cannot open file `%s': %s.", image->name, strerror(saved));
        return -1;
    }
    // Both are set before the probes, which overwrite them where they apply. For a G64
    // blocks_in_file stays 0, as its sectors never go through disk_image_checked_block.
    image->error_info = nullptr;
    image->blocks_in_file = 0;

    long length = (long)util_file_length(image->fd);
    // The first probe to succeed ends the chain, because ok short-circuits the rest. Formats known
    // by exact size come first, and those known by header bytes follow.
    bool ok = disk_image_probe_d64(image, length);
    for (const DiskImageFixedFormat &fmt : disk_image_fixed_formats)
        ok = ok || disk_image_probe_fixed(image, length, &fmt);
    ok = ok || disk_image_probe_g64(image);
    ok = ok || disk_image_probe_zub(image, length);
    if (!ok) {
        zfile_fclose(image->fd);
        image->fd = nullptr;
        disk_image_unlock(image);
        log_message(disk_image_log, "Unknown disk image `%s'.", image->name);
        log_message(disk_image_log, "`%s': %ld bytes is the size of no known disk image.", image->name,
                    length);
        return -1;
    }
    return 0;
}

// Returns -1 without freeing anything when the image is not open, as after a failed
// disk_image_open. The name is gone afterwards, so the caller must set a new one before opening
// again. The GcrImage is not touched and stays with the caller.
int disk_image_close(DiskImage *image)
{
    if (image->fd == nullptr)
        return -1;
    zfile_fclose(image->fd);  // packs a packed image again, before the lock goes
    image->fd = nullptr;
    disk_image_unlock(image);
    std::free(image->name);
    image->name = nullptr;
    std::free(image->error_info);
    image->error_info = nullptr;
    return 0;
}

// True for the formats that store plain 256-byte blocks, whose sectors can be found with
// disk_image_offset. G64 is not one of them, and both sector functions branch off for it before
// asking.
static bool disk_image_is_sector_image(int type)
{
    switch (type) {
    case DISK_IMAGE_TYPE_ZUB:
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_D67:
    case DISK_IMAGE_TYPE_D71:
    case DISK_IMAGE_TYPE_D81:
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        return true;
    default:
        return false;
    }
}

// Block number within this image, or -1: the format's geometry first, then
// the tracks the image has and the blocks its file holds.
static int disk_image_checked_block(const DiskImage *image, int track, int sector)
{
    // The geometry allows up to 42 tracks for a D64 or ZUB, so an image with fewer needs its own
    // limit. With 35 tracks, track 36 is refused here although the geometry gives it block 683.
    // Tracks below 1 are refused by disk_image_block_number.
    if (track > image->tracks)
        return -1;
    int block = disk_image_block_number(image->type, track, sector);
    if (block < 0 || block >= image->blocks_in_file)
        return -1;
    return block;
}

// Expects a block already checked. Block 357 lies at 91392, or at 91456 in a ZUB, behind its
// 64-byte header.
static long disk_image_offset(const DiskImage *image, int block)
{
    return (long)block * 256 + (image->type == DISK_IMAGE_TYPE_ZUB ? 64 : 0);
}

// Returns 0, a positive DOS error code or -1. The codes are 74 without an image, 66 for a sector
// that does not exist, and whatever the error byte of the block stands for. -1 means the file or
// the GCR data could not deliver the sector. buf must hold 256 bytes.
int disk_image_read_sector(DiskImage *image, BYTE *buf, int track, int sector)
{
    if (image == nullptr || image->fd == nullptr) {
        log_error(disk_image_log, "Attempt to read without disk image.");
        return 74;
    }
    if (image->type == DISK_IMAGE_TYPE_G64)
        return disk_image_g64_sector(image, buf, track, sector, false);
    if (!disk_image_is_sector_image(image->type)) {
        log_error(disk_image_log, "Unknown disk image type %i.  Cannot read sector.", image->type);
        return -1;
    }
    int block = disk_image_checked_block(image, track, sector);
    if (block < 0) {
        log_error(disk_image_log, "Track %i, Sector %i out of bounds.", track, sector);
        return 66;
    }
    if (std::fseek(image->fd, disk_image_offset(image, block), SEEK_SET) != 0
        || std::fread(buf, 1, 256, image->fd) != 256) {
        log_error(disk_image_log, "Error reading T:%i S:%i from disk image.", track, sector);
        return -1;
    }
    // The data is already in buf at this point, so the caller gets the block's contents along with
    // its error code. The index is in range because there is one error byte for each of
    // blocks_in_file blocks.
    if (image->error_info != nullptr)
        return disk_image_error_code(image->error_info[block]);
    return 0;
}

// Whether the image is open and may be written; logs why not.
static bool disk_image_writable_open(const DiskImage *image)
{
    if (image == nullptr || image->fd == nullptr) {
        log_error(disk_image_log, "Attempt to write without disk image.");
        return false;
    }
    if (image->read_only) {
        log_error(disk_image_log, "Attempt to write to read-only disk image.");
        return false;
    }
    return true;
}

// Returns 0 or -1 only; unlike the read, it gives no DOS error codes, and the log holds the
// reason.
int disk_image_write_sector(DiskImage *image, const BYTE *buf, int track, int sector)
{
    if (!disk_image_writable_open(image))
        return -1;
    if (image->type == DISK_IMAGE_TYPE_G64)
        return disk_image_g64_sector(image, (BYTE *)buf, track, sector, true);
    if (!disk_image_is_sector_image(image->type)) {
        log_error(disk_image_log, "Unknown disk image.  Cannot write sector.");
        return -1;
    }
    int block = disk_image_checked_block(image, track, sector);
    if (block < 0) {
        log_error(disk_image_log, "Track: %i, Sector: %i out of bounds.", track, sector);
        return -1;
    }
    // The flush belongs to the check: fwrite may only fill a buffer, and a full disk would
    // otherwise show up after success had been reported.
    if (std::fseek(image->fd, disk_image_offset(image, block), SEEK_SET) != 0
        || std::fwrite(buf, 1, 256, image->fd) != 256 || std::fflush(image->fd) != 0) {
        log_error(disk_image_log, "Error writing T:%i S:%i to disk image.", track, sector);
        return -1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* G64 images: GCR tracks as the head sees them.                            */
//
// Layout: "GCR-1541", version 0, N half-track entries (70-84), the largest
// track size (7928), N track offsets, N speed entries (0-3 a zone, above 3
// the offset of a map with four 2-bit zones a byte), then the track records
// (a 16-bit length 5000-7928 and the bytes). Every offset, length and map
// read from a file is checked against the file's size before it is used.

constexpr int G64_HEADER_SIZE = 12;
constexpr int G64_MIN_TRACK_LENGTH = 5000;
// Each track has two entries in the offset and speed tables, one for the whole track and one for
// the half track after it. Track t is at index 2*(t-1), so track 18 is at 34.
constexpr int G64_MAX_TRACKS = 42;
// Also the highest entry count accepted from a file, which is why local tables of this size can
// hold any table that gets read.
constexpr int G64_WRITTEN_HALF_TRACKS = 84;

// Bytes per track for each speed zone, from zone 0 to zone 3. The outer tracks 1 to 17 are zone 3
// and hold the most.
static const int disk_image_blank_track_length[4] = {6250, 6666, 7142, 7692};

// The index counts from 0, so index 17 is track 18 and gives zone 2. Anything outside 0 to 47
// gives zone 0.
int disk_image_speed_zone_1541(int index)
{
    if (index < 0 || index >= 48)
        return 0;
    int track = index + 1;
    return track <= 17 ? 3 : track <= 24 ? 2 : track <= 30 ? 1 : 0;
}

// Tracks 36 to 70 lie on the second side and repeat the zones of the first, so index 35 gives the
// same zone as index 0.
int disk_image_speed_zone_1571(int index)
{
    if (index < 0 || index >= 70)
        return 0;
    return disk_image_speed_zone_1541(index % 35);
}

// Succeeds only when all n bytes arrive. The file position moves either way, so callers must not
// count on it.
static bool disk_image_read_at(FILE *f, long offset, void *buf, size_t n)
{
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

static int disk_image_g64_half_tracks(DiskImage *image)
{
    BYTE n;
    if (!disk_image_read_at(image->fd, 9, &n, 1))
        return -1;
    // The count is returned as found in the file; the check against 70 to 84 is made in
    // disk_image_g64_tables.
    return n;
}

// The offset and speed tables of an open G64 (N entries each).
static int disk_image_g64_tables(DiskImage *image, DWORD *offsets, DWORD *speeds, int *entries)
{
    int n = disk_image_g64_half_tracks(image);
    // Guards the callers' arrays, which have 84 elements.
    if (n < 70 || n > G64_WRITTEN_HALF_TRACKS)
        return -1;
    *entries = n;
    // The speed table directly follows the offset table, so the second read needs no seek. With 84
    // entries the offsets begin at 12, the speeds at 348 and the first record can begin at 684.
    if (std::fseek(image->fd, G64_HEADER_SIZE, SEEK_SET) != 0
        || util_dword_read(image->fd, offsets, (size_t)n * 4) < 0
        || util_dword_read(image->fd, speeds, (size_t)n * 4) < 0)
        return -1;
    return 0;
}

// The 16-bit length of the track record at offset, bounded by the format
// and by the file; -1 logged when unusable.
static int disk_image_g64_track_length(DiskImage *image, DWORD offset)
{
    BYTE le[2];
    long file_length = (long)util_file_length(image->fd);
    if ((long)offset + 2 > file_length || !disk_image_read_at(image->fd, (long)offset, le, 2)) {
        log_error(disk_image_log, "Could not read GCR disk image.");
        return -1;
    }
    int length = le[0] | (le[1] << 8);
    // The upper limit protects the callers, which read this many bytes into buffers of
    // GCR_MAX_TRACK_SIZE.
    if (length < G64_MIN_TRACK_LENGTH || length > GCR_MAX_TRACK_SIZE) {
        log_error(disk_image_log, "Track field length %i is not supported.", length);
        return -1;
    }
    if ((long)offset + 2 + length > file_length) {
        log_error(disk_image_log, "Could not read GCR disk image.");
        return -1;
    }
    return length;
}

// Loads the tracks into the caller's GcrImage, where each track has a row of GCR_MAX_TRACK_SIZE
// bytes for data and another for the zone of each byte. It uses image->tracks, so the probe sets
// that first. When a record is unusable it stops with -1, and the tracks before it stay loaded.
int disk_image_read_gcr_image(DiskImage *image)
{
    DWORD offsets[G64_WRITTEN_HALF_TRACKS], speeds[G64_WRITTEN_HALF_TRACKS];
    int entries;
    GcrImage *gcr = image->gcr;
    if (gcr == nullptr || disk_image_g64_tables(image, offsets, speeds, &entries) < 0) {
        log_error(disk_image_log, "Could not read GCR disk image.");
        return -1;
    }
    long file_length = (long)util_file_length(image->fd);
    for (int t = 1; t <= G64_MAX_TRACKS; t++) {
        BYTE *data = gcr->data + (t - 1) * GCR_MAX_TRACK_SIZE;
        BYTE *zones = gcr->speed_zone + (t - 1) * GCR_MAX_TRACK_SIZE;
        // The defaults come first, so a track without a record reads as 6250 bytes of 0xff in zone
        // 0, with nothing left over from an earlier image.
        std::memset(data, 0xff, GCR_MAX_TRACK_SIZE);
        std::memset(zones, 0, GCR_MAX_TRACK_SIZE);
        gcr->track_size[t - 1] = 6250;
        int k = 2 * (t - 1);
        if (t > image->tracks || k >= entries || offsets[k] == 0)
            continue;
        int length = disk_image_g64_track_length(image, offsets[k]);
        if (length < 0)
            return -1;
        gcr->track_size[t - 1] = (DWORD)length;
        if (!disk_image_read_at(image->fd, (long)offsets[k] + 2, data, (size_t)length)) {
            log_error(disk_image_log, "Could not read GCR disk image.");
            return -1;
        }
        // A value up to 3 is itself the zone of the whole track; a larger one is the file offset
        // of a map.
        if (speeds[k] <= 3) {
            std::memset(zones, (int)speeds[k], GCR_MAX_TRACK_SIZE);
            continue;
        }
        // One map byte covers four track bytes, rounded up: 6250 bytes need 1563.
        size_t map_size = (size_t)(length + 3) / 4;
        BYTE map[(GCR_MAX_TRACK_SIZE + 3) / 4];
        if ((long)speeds[k] + (long)map_size > file_length
            || !disk_image_read_at(image->fd, (long)speeds[k], map, map_size)) {
            log_error(disk_image_log, "Could not read GCR disk image.");
            return -1;
        }
        // The top two bits belong to the first of the four bytes, so a map byte 0x1b gives zones
        // 0, 1, 2, 3. The test on GCR_MAX_TRACK_SIZE keeps a rounded-up map from writing into the
        // next track's row. Bytes behind the map keep zone 0.
        for (size_t i = 0; i < map_size; i++)
            for (int j = 0; j < 4 && i * 4 + j < GCR_MAX_TRACK_SIZE; j++)
                zones[i * 4 + j] = (BYTE)((map[i] >> (6 - 2 * j)) & 3);
    }
    return 0;
}

// Reads one track straight from the file into a buffer of GCR_MAX_TRACK_SIZE bytes. A track
// without a record is not an error: it returns 0 with the blank track set up here, 6250 bytes of
// 0xff, in which a later sector search has nothing to find.
int disk_image_read_gcr_track(DiskImage *image, int track, BYTE *buffer, int *length)
{
    std::memset(buffer, 0xff, GCR_MAX_TRACK_SIZE);
    *length = 6250;
    BYTE le[4];
    int entries = disk_image_g64_half_tracks(image);
    // The step is 8 because a track has two 4-byte entries, so the entry of track 18 is at 12 +
    // 17*8 = 148. When the table is shorter than that, the bytes read belong to something else,
    // and the check below drops them.
    if (track < 1 || track > G64_MAX_TRACKS || entries < 0
        || !disk_image_read_at(image->fd, G64_HEADER_SIZE + (long)(track - 1) * 8, le, 4)) {
        log_error(disk_image_log, "Could not read GCR disk image.");
        return -1;
    }
    if (2 * (track - 1) >= entries)
        return 0;  // past the offset table: no such track
    DWORD offset = util_le_buf_to_dword(le);
    if (offset == 0)
        return 0;
    int n = disk_image_g64_track_length(image, offset);
    if (n < 0)
        return -1;
    if (!disk_image_read_at(image->fd, (long)offset + 2, buffer, (size_t)n)) {
        log_error(disk_image_log, "Could not read GCR disk image.");
        return -1;
    }
    *length = n;
    return 0;
}

static bool disk_image_write_at(FILE *f, long offset, const void *buf, size_t n)
{
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(buf, 1, n, f) == n;
}

// Replaces one track in the file, or adds it when there is none. zones covers the whole disk, one
// row per track, or is null to leave the speed entry alone. bytes is this track only and needs
// room for GCR_MAX_TRACK_SIZE bytes whatever the length, since its tail is cleared here. The
// checks on the arguments and zones come before the first write, so a refused call leaves the file
// unchanged.
int disk_image_write_gcr_track(DiskImage *image, int track, int length, const BYTE *zones, BYTE *bytes)
{
    if (!disk_image_writable_open(image))
        return -1;
    DWORD offsets[G64_WRITTEN_HALF_TRACKS], speeds[G64_WRITTEN_HALF_TRACKS];
    int entries;
    if (disk_image_g64_tables(image, offsets, speeds, &entries) < 0) {
        log_error(disk_image_log, "Could not read GCR disk image header.");
        return -1;
    }
    int k = 2 * (track - 1);
    if (track < 1 || k >= entries || length < 0 || length > GCR_MAX_TRACK_SIZE) {
        log_error(disk_image_log, "Could not write GCR disk image.");
        return -1;
    }
    if (zones != nullptr) {
        const BYTE *z = zones + (track - 1) * GCR_MAX_TRACK_SIZE;
        // Finds the first byte whose zone differs from that of byte 0. A difference beyond the
        // track's length does not matter: with length 7142, one at 7500 passes and one at 7000 is
        // refused.
        int i = 1;
        while (i < GCR_MAX_TRACK_SIZE && z[i] == z[0])
            i++;
        if (i < length) {
            log_error(disk_image_log, "Saving different speed zones is not supported yet.");
            return -1;
        }
        if (speeds[k] > 3) {
            log_error(disk_image_log, "Adding new speed zones is not supported yet.");
            return -1;
        }
    }
    DWORD offset = offsets[k];
    // The track has no record yet, so it gets one at the end of the file, and its table entry is
    // pointed there first.
    if (offset == 0) {
        if (std::fseek(image->fd, 0, SEEK_END) != 0 || std::ftell(image->fd) < 0) {
            log_error(disk_image_log, "Could not extend GCR disk image.");
            return -1;
        }
        offset = (DWORD)std::ftell(image->fd);
        BYTE le[4];
        util_dword_to_le_buf(le, offset);
        if (!disk_image_write_at(image->fd, G64_HEADER_SIZE + (long)k * 4, le, 4)) {
            log_error(disk_image_log, "Could not extend GCR disk image.");
            return -1;
        }
    }
    BYTE le[2] = {(BYTE)(length & 0xff), (BYTE)(length >> 8)};
    // Clears what lies behind the track in the caller's buffer, so the fixed-size field written
    // below holds no stale bytes.
    std::memset(bytes + length, 0, (size_t)(GCR_MAX_TRACK_SIZE - length));
    // The length tells how much of the field counts, but the whole field is written. Records
    // therefore take GCR_MAX_TRACK_SIZE + 2 bytes, the same spacing disk_image_write_g64 uses.
    if (!disk_image_write_at(image->fd, (long)offset, le, 2)
        || !disk_image_write_at(image->fd, (long)offset + 2, bytes, GCR_MAX_TRACK_SIZE)) {
        log_error(disk_image_log, "Could not write GCR disk image.");
        return -1;
    }
    if (zones != nullptr) {
        BYTE speed[4];
        util_dword_to_le_buf(speed, speeds[k]);
        if (!disk_image_write_at(image->fd, G64_HEADER_SIZE + (long)(entries + k) * 4, speed, 4)) {
            log_error(disk_image_log, "Could not write GCR disk image.");
            return -1;
        }
    }
    std::fflush(image->fd);
    return 0;
}

// The G64 probe of disk_image_open.
static bool disk_image_probe_g64(DiskImage *image)
{
    BYTE header[32];
    if (!disk_image_read_at(image->fd, 0, header, sizeof header)) {
        log_error(disk_image_log, "Cannot read image header.");
        return false;
    }
    // A wrong signature is no error and is not logged, as the ZUB probe still has its turn. After
    // a match the file is taken for a G64, and further mismatches are logged.
    if (std::memcmp(header, "GCR-1541", 8) != 0)
        return false;
    if (header[8] != 0) {
        log_error(disk_image_log, "Import GCR: Unknown GCR image version %i.", header[8]);
        return false;
    }
    if (header[9] < 70 || header[9] > G64_WRITTEN_HALF_TRACKS) {
        log_error(disk_image_log, "Import GCR: Invalid number of tracks (%i).", header[9]);
        return false;
    }
    int size = header[10] | (header[11] << 8);
    if (size != GCR_MAX_TRACK_SIZE) {
        log_error(disk_image_log, "Import GCR: Invalid track field number %i.", size);
        return false;
    }
    image->type = DISK_IMAGE_TYPE_G64;
    // Two entries make a track, so 84 entries give 42 tracks. It has to be set before
    // disk_image_read_gcr_image runs below.
    image->tracks = header[9] / 2;
    disk_image_recognised(image, "GCR");
    // Without a GcrImage there is nothing to load, and sector access reads tracks from the file as
    // needed.
    return image->gcr == nullptr || disk_image_read_gcr_image(image) == 0;
}

// A sector of a G64: through the caller's GcrImage when there is one, else
// through the track in the file.
static int disk_image_g64_sector(DiskImage *image, BYTE *buf, int track, int sector, bool write)
{
    if (track < 1 || track > image->tracks || track > G64_MAX_TRACKS) {
        log_error(disk_image_log, write ? "Track %i out of bounds.  Cannot write GCR sector"
                                        : "Track %i out of bounds.  Cannot read GCR track.",
                  track);
        return -1;
    }
    BYTE local[GCR_MAX_TRACK_SIZE];
    BYTE *bytes = local;
    int length;
    // bytes points into the GcrImage here, so a written sector changes the caller's copy as well
    // as the file. Without a GcrImage the track is read into local, changed there and written back
    // whole.
    if (image->gcr != nullptr) {
        bytes = image->gcr->data + (track - 1) * GCR_MAX_TRACK_SIZE;
        length = (int)image->gcr->track_size[track - 1];
        // This length comes from the caller's structure and not from a checked file read, so it is
        // tested before it bounds any access.
        if (length <= 0 || length > GCR_MAX_TRACK_SIZE) {
            log_error(disk_image_log, "Cannot read track %i from GCR image.", track);
            return -1;
        }
    } else if (disk_image_read_gcr_track(image, track, local, &length) < 0) {
        log_error(disk_image_log, "Cannot read track %i from GCR image.", track);
        return -1;
    }
    if (!write) {
        if (gcr_read_sector(bytes, length, buf, track, sector) < 0) {
            log_error(disk_image_log, "Cannot find track: %i sector: %i within GCR image.", track, sector);
            return -1;
        }
        return 0;
    }
    if (gcr_write_sector(bytes, length, buf, track, sector) < 0) {
        log_error(disk_image_log, "Could not find track %i sector %i in disk image", track, sector);
        return -1;
    }
    // Without a GcrImage no zones are known, and passing null keeps the speed entry in the file as
    // it is.
    if (disk_image_write_gcr_track(image, track, length, image->gcr ? image->gcr->speed_zone : nullptr, bytes)
        < 0) {
        log_error(disk_image_log, "Failed writing track %i to disk image.", track);
        return -1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Blank images.                                                            */
//
// Written to a temporary file beside the target and renamed into place, so
// a failed creation leaves an existing file as it was.

static bool disk_image_write_g64(FILE *f)
{
    // The last two bytes are 0x1ef8 = 7928 in low, high order. The probe compares them with
    // GCR_MAX_TRACK_SIZE, so the two must stay equal or new images would not open.
    static const BYTE header[G64_HEADER_SIZE] = {'G', 'C', 'R', '-', '1', '5', '4', '1', 0, 84, 0xf8, 0x1e};
    if (platform_sys.fwrite(header, 1, sizeof header, f) != sizeof header) {
        log_error(disk_image_log, "Cannot write GCR header.");
        return false;
    }
    DWORD offsets[G64_WRITTEN_HALF_TRACKS] = {0}, speeds[G64_WRITTEN_HALF_TRACKS] = {0};
    // Fills the even entries only; the zeros left in the odd ones mean that a half track has no
    // record. Track 1 starts at 12 + 8*84 = 684 and track 2 at 684 + 7930 = 8614.
    for (int i = 0; i < G64_MAX_TRACKS; i++) {
        offsets[2 * i] = (DWORD)(G64_HEADER_SIZE + 8 * G64_WRITTEN_HALF_TRACKS + i * (GCR_MAX_TRACK_SIZE + 2));
        speeds[2 * i] = (DWORD)disk_image_speed_zone_1541(i);
    }
    if (util_dword_write(f, offsets, sizeof offsets) < 0) {
        log_error(disk_image_log, "Cannot write track header.");
        return false;
    }
    if (util_dword_write(f, speeds, sizeof speeds) < 0) {
        log_error(disk_image_log, "Cannot write speed header.");
        return false;
    }
    BYTE block[260] = {0x07};
    for (int t = 1; t <= G64_MAX_TRACKS; t++) {
        BYTE record[GCR_MAX_TRACK_SIZE + 2];
        // The length follows the zone, while the record keeps its full size. For track 1 in zone 3
        // it is 7692, stored as 0x0c, 0x1e.
        int length = disk_image_blank_track_length[disk_image_speed_zone_1541(t - 1)];
        record[0] = (BYTE)(length & 0xff);
        record[1] = (BYTE)(length >> 8);
        // Filling with 0xff first leaves that value wherever the sectors below do not reach,
        // including the space behind the track's length.
        std::memset(record + 2, 0xff, GCR_MAX_TRACK_SIZE);
        int sectors = disk_image_sectors_per_track(DISK_IMAGE_TYPE_D64, t);
        for (int s = 0; s < sectors; s++)
            gcr_build_sector(block, record + 2 + s * GCR_SECTOR_SIZE, t, s, 0xa0, 0xa0, 0);
        if (platform_sys.fwrite(record, 1, sizeof record, f) != sizeof record) {
            log_error(disk_image_log, "Cannot write track data.");
            return false;
        }
    }
    return true;
}

// The size in bytes of the zero blocks to write. 0 marks the types that have a writer of their
// own, and -1 a type that cannot be created. For ZUB the 64-byte header is not included.
static long disk_image_blank_size(int type)
{
    switch (type) {
    case DISK_IMAGE_TYPE_ZUB:
    case DISK_IMAGE_TYPE_D64: return 174848;
    case DISK_IMAGE_TYPE_D67: return 176640;
    case DISK_IMAGE_TYPE_D71: return 349696;
    case DISK_IMAGE_TYPE_D81: return 819200;
    case DISK_IMAGE_TYPE_D80: return 533248;
    case DISK_IMAGE_TYPE_D82: return 1066496;
    case DISK_IMAGE_TYPE_G64:
    case DISK_IMAGE_TYPE_TAP: return 0;
    default: return -1;
    }
}

// Writes the contents of a new image. A ZUB gets its header and then goes on to the same zero
// blocks as a D64, while G64 and TAP return early. The blocks are all zero, so a new block image
// has no directory until something formats it.
static bool disk_image_write_blank(FILE *f, const char *path, int type, long size)
{
    if (type == DISK_IMAGE_TYPE_ZUB) {
        BYTE header[64] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 35, 1};
        if (platform_sys.fwrite(header, 1, sizeof header, f) != sizeof header)
            log_error(disk_image_log, "Cannot write ZUB header to disk image `%s'.", path);
    }
    if (type == DISK_IMAGE_TYPE_G64)
        return disk_image_write_g64(f);
    if (type == DISK_IMAGE_TYPE_TAP) {
        // A 20-byte header followed by four zero bytes, which the length of 4 in the header
        // accounts for.
        BYTE tap[24] = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 0, 0, 0, 4, 0, 0, 0};
        return platform_sys.fwrite(tap, 1, sizeof tap, f) == sizeof tap;
    }
    BYTE block[256] = {0};
    for (long i = 0; i < size / 256; i++) {
        if (platform_sys.fwrite(block, 1, sizeof block, f) != sizeof block) {
            log_error(disk_image_log, "Cannot seek to end of disk image `%s'.", path);
            return false;
        }
    }
    return true;
}

// Returns 0 once the new file is in place and -1 otherwise. The type is checked before the
// temporary file is opened, so a wrong type touches nothing on disk.
int disk_image_create(const char *path, int type)
{
    long size = disk_image_blank_size(type);
    if (size < 0) {
        log_error(disk_image_log, "Wrong image type.  Cannot create disk image.");
        return -1;
    }
    char *temp = nullptr;
    FILE *f = path != nullptr ? platform_replace_open(path, "wb", &temp) : nullptr;
    if (f == nullptr) {
        log_error(disk_image_log, "Cannot create disk image `%s'.", path != nullptr ? path : "");
        return -1;
    }
    bool ok = disk_image_write_blank(f, path, type, size);
    // Called after a failed write too, with ok telling which case it is, because nothing else here
    // closes f or disposes of temp.
    if (platform_replace_commit(f, &temp, path, ok) != 0) {
        if (ok)
            log_error(disk_image_log, "Cannot create disk image `%s'.", path);
        return -1;
    }
    return ok ? 0 : -1;
}
