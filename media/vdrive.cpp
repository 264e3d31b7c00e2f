// Virtual drive core (see vdrive.h).
//
// A drive is without image until vdrive_attach_image; every open of a data
// channel is then answered with "drive not ready". Channel 15 is the
// command channel for the drive's whole life and keeps its 256-byte buffer.
#include "media/vdrive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-command.h"
#include "media/vdrive-iec.h"

// Binds a drive record to a disk image and manages the life of its sixteen channels. Setup gives
// the channels a known state, attaching fills in the format's geometry and reads the BAM, and
// detaching closes the open channels while the image is still reachable. Formatting by path runs
// on a temporary drive that is set up, attached, used and torn down in that order. A DOS file-name
// parser, a block bitmap for chain walks and the snapshot modules complete the set; the log
// handles are shared through vdrive.h.
int vdrive_log = LOG_HANDLE_NONE;
int vdrive_command_log = LOG_HANDLE_NONE;
int vdrive_dir_log = LOG_HANDLE_NONE;
int vdrive_iec_log = LOG_HANDLE_NONE;
int vdrive_rel_log = LOG_HANDLE_NONE;
int vdrive_snapshot_log = LOG_HANDLE_NONE;

void vdrive_init()
{
    // The first handle stands for all six: once it is open, a repeated call returns here and opens
    // no log twice.
    if (vdrive_log != LOG_HANDLE_NONE)
        return;
    vdrive_log = log_open("VDrive");
    vdrive_command_log = log_open("VDriveCommand");
    vdrive_dir_log = log_open("VDriveDIR");
    vdrive_iec_log = log_open("VDriveIEC");
    vdrive_rel_log = log_open("VDriveREL");
    vdrive_snapshot_log = log_open("VDriveSnapshot");
}

// Brings a drive to its idle state, also one that was in use, because old data buffers are freed
// first. The record must be zeroed memory or a drive set up earlier, otherwise free gets garbage
// pointers. The image pointer is left alone.
void vdrive_setup_device(Vdrive *drive, int unit)
{
    drive->unit = unit;
    // Stops before channel 15, whose buffer is cleared and used again instead of being freed.
    for (int i = 0; i < 15; i++) {
        VdriveChannel *p = &drive->channels[i];
        std::free(p->buffer);
        p->buffer = nullptr;
        p->mode = BUFFER_NOT_IN_USE;
        p->has_slot = false;
        p->write_flag = 0;
        p->length = 0;
    }
    VdriveChannel *cmd = &drive->channels[15];
    if (cmd->buffer == nullptr)
        cmd->buffer = (BYTE *)xmalloc(256);
    std::memset(cmd->buffer, 0, 256);
    cmd->mode = BUFFER_COMMAND_CHANNEL;
    cmd->write_flag = 0;
    drive->error_latch = 0;
    drive->rel_loaded_for = 0;
    vdrive_command_set_error(drive, CBMDOS_IPE_DOS_VERSION, 0, 0);
}

// Frees the command channel's buffer too, so the drive needs vdrive_setup_device before it can be
// used again. Nothing is closed or written here; open files have to be closed first, as
// vdrive_detach_image does.
void vdrive_release(Vdrive *drive)
{
    for (VdriveChannel &p : drive->channels) {
        std::free(p.buffer);
        p.buffer = nullptr;
        p.mode = BUFFER_NOT_IN_USE;
    }
}

// Depends on image_format alone, which must be set before the call. In each layout the ID lies 18
// bytes after the start of the disk name, for example 144 + 18 = 162 in the default case.
void vdrive_set_disk_geometry(Vdrive *drive)
{
    switch (drive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1581:
        drive->bam_track = 40;
        drive->bam_sector = 0;
        drive->bam_name_offset = 4;
        drive->bam_id_offset = 22;
        drive->dir_track = 40;
        drive->dir_sector = 3;
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        drive->bam_track = 39;
        drive->bam_sector = 0;
        drive->bam_name_offset = 6;
        drive->bam_id_offset = 24;
        drive->dir_track = 39;
        drive->dir_sector = 1;
        break;
    // G64 and ZUB images end up here as well, since vdrive_format_label gives them the 1541
    // format.
    default:  // 1541, 1571, 2040
        drive->bam_track = 18;
        drive->bam_sector = 0;
        drive->bam_name_offset = 144;
        drive->bam_id_offset = 162;
        drive->dir_track = 18;
        drive->dir_sector = 1;
        break;
    }
}

// For an unknown type the result is null and *format stays unset, so a caller must test the label
// before it reads the format.
static const char *vdrive_format_label(int type, int *format)
{
    switch (type) {
    case DISK_IMAGE_TYPE_ZUB: *format = VDRIVE_IMAGE_FORMAT_1541; return "ZUB";
    case DISK_IMAGE_TYPE_D64: *format = VDRIVE_IMAGE_FORMAT_1541; return "D64";
    case DISK_IMAGE_TYPE_D71: *format = VDRIVE_IMAGE_FORMAT_1571; return "D71";
    case DISK_IMAGE_TYPE_D81: *format = VDRIVE_IMAGE_FORMAT_1581; return "D81";
    case DISK_IMAGE_TYPE_D67: *format = VDRIVE_IMAGE_FORMAT_2040; return "D67";
    case DISK_IMAGE_TYPE_D80: *format = VDRIVE_IMAGE_FORMAT_8050; return "D80";
    case DISK_IMAGE_TYPE_D82: *format = VDRIVE_IMAGE_FORMAT_8250; return "D82";
    case DISK_IMAGE_TYPE_G64: *format = VDRIVE_IMAGE_FORMAT_1541; return "G64";
    default: return nullptr;
    }
}

// An unknown image type returns -1 before the drive's image or geometry is touched; only the unit
// number has been stored by then.
int vdrive_attach_image(DiskImage *image, int unit, Vdrive *drive)
{
    drive->unit = unit;
    int format;
    const char *label = vdrive_format_label(image->type, &format);
    if (label == nullptr)
        return -1;
    log_message(vdrive_log, "Unit %d: %s disk image attached: %s.", unit, label, image->name);
    drive->image_format = format;
    // A G64 image counts as 35 tracks whatever its record says.
    drive->num_tracks = image->type == DISK_IMAGE_TYPE_G64 ? 35 : image->tracks;
    // The order matters: the geometry is derived from image_format, and the BAM read receives
    // nothing but the drive, so format, geometry and image must be in place before it.
    vdrive_set_disk_geometry(drive);
    drive->image = image;
    if (vdrive_bam_read(drive) != 0) {
        log_error(vdrive_log, "Cannot access BAM.");
        return -1;
    }
    return 0;
}

void vdrive_detach_image(DiskImage *image, int unit, Vdrive *drive)
{
    if (image == nullptr)
        return;
    // Needed only as an output argument; the detach uses just the label, for its log line.
    int format;
    const char *label = vdrive_format_label(image->type, &format);
    log_message(vdrive_log, "Unit %d: %s disk image detached: %s.", unit, label ? label : "?",
                image->name ? image->name : "");
    // Comes before the image pointer is cleared, because a channel open for writing may still have
    // data to put on the image.
    vdrive_close_all_channels(drive);
    drive->image = nullptr;
}

void vdrive_close_all_channels(Vdrive *drive)
{
    for (int i = 0; i < 16; i++) {
        int mode = drive->channels[i].mode;
        if (mode == BUFFER_NOT_IN_USE || mode == BUFFER_COMMAND_CHANNEL)
            continue;
        // A failed close is forced only while the channel still counts as in use; if the close has
        // already given the channel up, its buffer is not touched again.
        if (vdrive_iec_close(drive, i) != 0 && drive->channels[i].mode != BUFFER_NOT_IN_USE) {
            // A write that cannot be finished (read-only image) is dropped.
            std::free(drive->channels[i].buffer);
            drive->channels[i].buffer = nullptr;
            drive->channels[i].mode = BUFFER_NOT_IN_USE;
        }
    }
}

// Gives true once per block, so a chain walk can stop at the first false. The block number selects
// a byte and a bit: block 357 is byte 357 >> 3 = 44 and bit 357 & 7 = 5, mask 0x20. The caller
// clears the bitmap before a new walk, and the drive must have an image.
bool vdrive_visit_block(const Vdrive *drive, BYTE *visited, int track, int sector)
{
    int block = disk_image_block_number(disk_image_sector_geometry(drive->image->type), track, sector);
    // Keeps the index inside the bitmap, whose 521 bytes cover block numbers 0 to 4167.
    if (block < 0 || block >= VDRIVE_VISITED_SIZE * 8)
        return false;
    BYTE bit = (BYTE)(1 << (block & 7));
    if (visited[block >> 3] & bit)
        return false;
    visited[block >> 3] |= bit;
    return true;
}

// The caller owns the returned drive and gives it back through vdrive_close_image_temporary. Null
// means that the image could not be opened, and both allocations made so far are released.
Vdrive *vdrive_open_image_temporary(const char *path, int read_only)
{
    DiskImage *image = (DiskImage *)xcalloc(1, sizeof(DiskImage));
    image->name = stralloc(path);
    image->read_only = read_only;
    image->gcr = nullptr;
    if (disk_image_open(image) < 0) {
        std::free(image->name);
        std::free(image);
        return nullptr;
    }
    Vdrive *drive = (Vdrive *)xcalloc(1, sizeof(Vdrive));
    vdrive_setup_device(drive, 100);
    vdrive_attach_image(image, 100, drive);
    return drive;
}

int vdrive_close_image_temporary(Vdrive *drive)
{
    if (drive == nullptr || drive->image == nullptr)
        return -1;
    // Held in a local because detaching clears drive->image, while the image can be closed and
    // freed only after its channels are closed.
    DiskImage *image = drive->image;
    vdrive_detach_image(image, 100, drive);
    disk_image_close(image);
    std::free(image);
    vdrive_release(drive);
    std::free(drive);
    return 0;
}

// For "0:DATA,S,W" the name is DATA, *file_type becomes FT_SEQ and *read_mode 1. *read_mode is an
// input too: it keeps the caller's value unless R or W appears, and a value above 1 at that point
// turns an unknown option letter into error 2.
int vdrive_parse_name(const char *name, int length, char *name_out, int *name_length, int *read_mode,
                      int *file_type, int *record_length)
{
    if (name == nullptr || length <= 0)
        return 2;
    const char *end = name + length;
    // Everything up to the first colon is dropped. A leading $ without a colon gives an empty name
    // and skips the options, as p then already stands at the end.
    const char *p = (const char *)std::memchr(name, ':', (size_t)length);
    if (p != nullptr)
        p++;
    else if (name[0] == '$')
        p = end;
    else
        p = name;

    int n = 0;
    // Scanning goes on to the comma even when the output is full, so the options behind an
    // overlong name are still found.
    for (; p < end && *p != ','; p++)
        if (n < VDRIVE_PARSED_NAME_MAX)
            name_out[n++] = *p;
    *name_length = n;
    *file_type = 0;

    while (p < end && *p == ',') {
        p++;
        if (p >= end)
            return 2;
        switch (*p) {
        case 'S': *file_type = FT_SEQ; break;
        case 'P': *file_type = FT_PRG; break;
        case 'U': *file_type = FT_USR; break;
        case 'L':
            *file_type = FT_REL;
            // The byte after "L," is a binary length: 64 is stored as 64, while 128 and above turn
            // negative as signed char and are refused. Stepping over it matters for a length of
            // 44, the code of a comma, which would otherwise start another option.
            if (record_length != nullptr && p + 1 < end && p[1] == ',') {
                if (p + 2 >= end)
                    return 2;
                signed char rl = (signed char)p[2];
                if (rl < 0)
                    return 2;
                *record_length = rl;
                p += 2;  // the record length is data, not an option letter
            }
            break;
        case 'R': *read_mode = 0; break;
        case 'W': *read_mode = 1; break;
        default:
            if (*read_mode > 1)
                return 2;
            break;
        }
        p++;
        // Only the first letter of an option counts, so ",SEQ" means the same as ",S".
        while (p < end && *p != ',')
            p++;
    }
    return 0;
}

// The modules carry no data; a module's name alone records that its unit had an image.
int vdrive_snapshot_write_module(Snapshot *s, int first_unit)
{
    for (int unit = first_unit; unit <= 11; unit++) {
        Vdrive *drive = attach_get_vdrive(unit);
        if (drive == nullptr || drive->image == nullptr)
            continue;
        char name[32];
        std::snprintf(name, sizeof(name), "VDRIVEIMAGE%i", unit);
        SnapshotModule *m = snapshot_module_create(s, name, 1, 0);
        if (m == nullptr)
            return -1;
        snapshot_module_close(m);
    }
    return 0;
}

// Restores nothing into the drives. It opens the modules in unit order, stops at the first absent
// one, and merely logs an unexpected version, so the result is 0 in each case.
int vdrive_snapshot_read_module(Snapshot *s, int first_unit)
{
    for (int unit = first_unit; unit <= 11; unit++) {
        char name[32];
        std::snprintf(name, sizeof(name), "VDRIVEIMAGE%i", unit);
        BYTE major, minor;
        SnapshotModule *m = snapshot_module_open(s, name, &major, &minor);
        if (m == nullptr)
            break;
        if (major > 1 || minor != 0)
            log_message(vdrive_snapshot_log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor, 1,
                        0);
        snapshot_module_close(m);
    }
    return 0;
}

// Formats the image of a temporary drive with the N command's text.
static int vdrive_format_temporary(Vdrive *drive, const char *name_and_id)
{
    // A failed open arrives here as null, so callers can pass on the result of
    // vdrive_open_image_temporary untested.
    if (drive == nullptr)
        return -1;
    char *command = util_format("N:%s", name_and_id != nullptr && *name_and_id != 0 ? name_and_id : " ");
    int result = vdrive_command_execute(drive, (const BYTE *)command, (int)std::strlen(command));
    std::free(command);
    // Closed before the result is examined, so that a failed format releases the drive as well.
    // After a successful format the close decides the return value.
    int closed = vdrive_close_image_temporary(drive);
    if (result != CBMDOS_IPE_OK) {
        log_error(vdrive_log, "Cannot format disk image: %02d, %s.", result, cbmdos_errortext(result));
        return -1;
    }
    return closed;
}

int vdrive_format_image(const char *path, const char *name_and_id)
{
    if (path == nullptr)
        return -1;
    // Opened with read_only 0 because formatting writes to the image.
    return vdrive_format_temporary(vdrive_open_image_temporary(path, 0), name_and_id);
}

int vdrive_create_and_format_image(const char *path, const char *name_and_id, int type)
{
    if (disk_image_create(path, type) < 0)
        return -1;
    return vdrive_format_image(path, name_and_id);
}
