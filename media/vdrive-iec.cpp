// Virtual drive channels (see vdrive-iec.h).
//
// Channel 15 is the command channel from set-up on and keeps its buffer;
// every other channel owns a buffer only while it is open. A file being
// written gets its directory entry (and the BAM is written) only at close.
// Reading a file remembers the blocks it delivered, so a chain that comes
// back to one of them ends there with a DOS error (66 at that block).
#include "media/vdrive-iec.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/serial.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-command.h"
#include "media/vdrive-dir.h"
#include "media/vdrive-rel.h"
#include "media/vdrive.h"

// Returns the channel to the state vdrive_iec_open accepts for a new file. Clearing the pointer
// along with the free keeps a later release or open from freeing the same buffer twice. The slot
// bytes stay as they were, but has_slot no longer vouches for them.
static void vdrive_iec_release(VdriveChannel *p)
{
    std::free(p->buffer);
    p->buffer = nullptr;
    p->mode = BUFFER_NOT_IN_USE;
    p->has_slot = false;
    p->length = 0;
}

// The channel owns the returned buffer until its release. Its bytes are uninitialised, so the
// caller must fill them or bound the reads.
static BYTE *vdrive_iec_buffer(VdriveChannel *p, size_t size)
{
    std::free(p->buffer);
    p->buffer = (BYTE *)xmalloc(size);
    return p->buffer;
}

// Starts a block chain for reading, used both for files and for the raw directory. The link bytes
// 0 and 1 of the block are skipped by starting at position 2. On failure the channel is released
// again and 2 is returned.
static int vdrive_iec_open_read_block(Vdrive *drive, VdriveChannel *p, int track, int sector)
{
    p->mode = BUFFER_SEQUENTIAL;
    p->write_flag = 0;
    p->buffer_pos = 2;
    // The map is cleared for each new chain and the first block is marked at once, so a later link
    // back to the start is caught too.
    std::memset(p->visited, 0, sizeof(p->visited));
    vdrive_visit_block(drive, p->visited, track, sector);
    vdrive_iec_buffer(p, 256);
    int rc = disk_image_read_sector(drive->image, p->buffer, track, sector);
    // A positive result is already a DOS code and is passed on; a negative one has no code of its
    // own and is reported as not ready.
    if (rc != 0) {
        vdrive_command_set_error(drive, rc > 0 ? rc : CBMDOS_IPE_NOT_READY, track, sector);
        vdrive_iec_release(p);
        return 2;
    }
    p->track = track;
    p->sector = sector;
    return 0;
}

int vdrive_iec_open(Vdrive *drive, const char *name, int length, int secondary)
{
    // The low four bits pick one of 16 channels: secondary 0x62 gives channel 2.
    VdriveChannel *p = &drive->channels[secondary & 15];
    bool command = p->mode == BUFFER_COMMAND_CHANNEL;

    if ((name == nullptr || length <= 0 || name[0] == 0) && !command)
        return 0x80;
    // A "#" buffer lives in memory alone and the command channel has no need of a disk, so both
    // get past this check.
    if (drive->image == nullptr && !command && secondary != 15 && name[0] != '#') {
        // The version status of a fresh drive would otherwise stay latched
        // and hide this error.
        vdrive_command_set_error(drive, CBMDOS_IPE_OK, 0, 0);
        vdrive_command_set_error(drive, CBMDOS_IPE_NOT_READY, 18, 0);
        log_message(vdrive_iec_log, "Drive not ready.");
        return 2;
    }

    // The name given when opening the command channel is command text. It is only collected here,
    // and vdrive_iec_flush runs it later. The status returned is that of the last byte written.
    if (command) {
        int status = 0;
        for (int i = 0; name != nullptr && i < length; i++)
            status = vdrive_iec_write(drive, (BYTE)name[i], 15);
        p->write_flag = (name != nullptr && length > 0) ? 1 : 0;
        return status;
    }

    // The old status is cleared first so that an error found below is the one that shows.
    vdrive_command_set_error(drive, CBMDOS_IPE_OK, 0, 0);
    if (p->mode != BUFFER_NOT_IN_USE) {
        vdrive_command_set_error(drive, CBMDOS_IPE_NO_CHANNEL, 0, 0);
        return 2;
    }

    char parsed[256];
    // A nonzero read_mode selects writing, in spite of the name: it becomes write_flag and leads
    // to the branch that creates a file.
    int parsed_length = 0, read_mode = secondary == 1 ? 1 : 0, file_type = 0, record_length = 0;
    if (vdrive_parse_name(name, length, parsed, &parsed_length, &read_mode, &file_type, &record_length) != 0)
        return 2;
    // Secondary 0 always loads and 1 always saves, whatever mode the name asked for.
    if (secondary == 0)
        read_mode = 0;
    else if (secondary == 1)
        read_mode = 1;
    // A directory entry holds 16 name characters, so the search and the new entry both use the
    // shortened name.
    if (parsed_length > 16)
        parsed_length = 16;

    if (name[0] == '#') {
        p->mode = BUFFER_MEMORY_BUFFER;
        vdrive_iec_buffer(p, 256);
        p->buffer_pos = 0;
        return 0;
    }

    // Secondary 0 gets a generated listing, held complete in the buffer. Other channels read the
    // directory blocks raw, following their links like a file.
    if (name[0] == '$') {
        if (secondary == 0) {
            p->mode = BUFFER_DIRECTORY_READ;
            vdrive_iec_buffer(p, VDRIVE_LISTING_SIZE);
            int n = vdrive_dir_create_directory_listing(drive, (const BYTE *)parsed, parsed_length, file_type,
                                                        p->buffer);
            if (n < 0) {
                vdrive_iec_release(p);
                vdrive_command_set_error(drive, CBMDOS_IPE_NOT_FOUND, 0, 0);
                return 2;
            }
            p->length = n;
            p->buffer_pos = 0;
            return 0;
        }
        return vdrive_iec_open_read_block(drive, p, drive->dir_track, 0);
    }

    // Without a type in the name, channels 0 and 1 mean a program and the others a sequential
    // file.
    if (file_type == 0)
        file_type = secondary >= 2 ? FT_SEQ : FT_PRG;

    BYTE entry[32];
    bool found = false;
    // The search does not pass file_type on, so the entry found can be of another type. Deleted
    // entries are skipped. Stopping at the first match matters: the drive's directory state must
    // still point at it if it is to be replaced below. The copy is needed because the returned
    // pointer lasts only until the next search.
    vdrive_dir_find_first_slot(drive, (const BYTE *)parsed, parsed_length, 0);
    for (BYTE *e; (e = vdrive_dir_find_next_slot(drive)) != nullptr;) {
        if ((e[2] & 7) != FT_DEL) {
            std::memcpy(entry, e, 32);
            found = true;
            break;
        }
    }
    p->write_flag = read_mode;

    // An existing relative file is recognised from its entry even if the name gave no type. Asking
    // for a relative file where another type has that name is an error.
    if (file_type == FT_REL || (found && !read_mode && (entry[2] & 7) == FT_REL)) {
        if (found && (entry[2] & 7) != FT_REL) {
            vdrive_command_set_error(drive, CBMDOS_IPE_BAD_TYPE, 0, 0);
            return 2;
        }
        // vdrive_rel_open takes has_slot as the sign of an existing file and then reads the side
        // sectors named in slot, so both are set before the call.
        p->has_slot = found;
        if (found)
            std::memcpy(p->slot, entry, 32);
        return vdrive_rel_open(drive, secondary, record_length);
    }

    if (read_mode) {
        // Checked before an old file is removed, so a protected disk is left unchanged.
        if (drive->image->read_only) {
            vdrive_command_set_error(drive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
            return 2;
        }
        if (found) {
            // Only a leading "@" allows replacement. The old file is then removed now, before any
            // byte of the new one arrives.
            if (name[0] != '@') {
                vdrive_iec_release(p);
                vdrive_command_set_error(drive, CBMDOS_IPE_FILE_EXISTS, 0, 0);
                return 2;
            }
            // The search above still designates the entry: searching again
            // by its stored name could match another file (names may hold
            // wildcard characters).
            if (vdrive_dir_remove_current_slot(drive) < 0) {
                vdrive_command_set_error(drive, 25, drive->dir_buffer_track, drive->dir_buffer_sector);
                return 2;
            }
        }
        vdrive_dir_create_slot(p, (const BYTE *)parsed, parsed_length, file_type);
        p->write_flag = 1;
        // No block belongs to the file yet; vdrive_iec_write_block allocates the first one when
        // there is data to store.
        p->track = 0;
        p->sector = 0;
        return 0;
    }

    if (!found) {
        vdrive_iec_release(p);
        vdrive_command_set_error(drive, CBMDOS_IPE_NOT_FOUND, 0, 0);
        return 2;
    }
    // Bytes 3 and 4 of the entry are the track and sector of the first data block.
    std::memcpy(p->slot, entry, 32);
    p->has_slot = true;
    return vdrive_iec_open_read_block(drive, p, entry[3], entry[4]);
}

// Delivers the next byte of a chain and loads the following block only when a byte beyond the
// current one is wanted. End of file is thus reported by the read after the last byte, not
// together with it.
static int vdrive_iec_read_sequential(Vdrive *drive, VdriveChannel *p, BYTE *data)
{
    if (p->write_flag)
        return 2;
    if (p->buffer[0] != 0) {
        if (p->buffer_pos > 255) {
            int track = p->buffer[0], sector = p->buffer[1];
            // The link is checked before the read, since it comes from the image and could lead
            // round in a circle forever.
            if (!vdrive_visit_block(drive, p->visited, track, sector)) {
                log_error(vdrive_iec_log, "File chain loops or leaves the disk at track %d sector %d.", track, sector);
                vdrive_command_set_error(drive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
                *data = 0xc7;
                return 0x40;
            }
            int rc = disk_image_read_sector(drive->image, p->buffer, track, sector);
            if (rc != 0) {
                vdrive_command_set_error(drive, rc > 0 ? rc : CBMDOS_IPE_NOT_READY, track, sector);
                // Nothing more of the file is there to read.
                p->buffer[0] = 0;
                p->buffer[1] = 0;
                *data = 0xc7;
                return 0x40;
            }
            p->track = track;
            p->sector = sector;
            p->buffer_pos = 2;
        }
    } else if (p->buffer_pos > p->buffer[1]) {
        *data = 0xc7;
        return 0x40;
    }
    *data = p->buffer[p->buffer_pos++];
    return 0;
}

int vdrive_iec_read(Vdrive *drive, BYTE *data, int secondary)
{
    VdriveChannel *p = &drive->channels[secondary & 15];
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        vdrive_command_set_error(drive, CBMDOS_IPE_FILE_NOT_OPEN, 0, 0);
        *data = 0xc7;
        return 2;
    case BUFFER_DIRECTORY_READ:
        // Here length is a count of bytes, so the position equal to it is already past the end.
        if (p->buffer_pos >= p->length) {
            *data = 0xc7;
            return 0x40;
        }
        *data = p->buffer[p->buffer_pos++];
        return 0;
    case BUFFER_SEQUENTIAL:
        return vdrive_iec_read_sequential(drive, p, data);
    case BUFFER_MEMORY_BUFFER:
        if (p->buffer_pos > 255) {
            *data = 0xc7;
            return 0x40;
        }
        *data = p->buffer[p->buffer_pos++];
        return 0;
    case BUFFER_RELATIVE:
        if (p->buffer_pos >= p->length) {
            // A record that is not there keeps saying so after its return.
            if (drive->error_latch != CBMDOS_IPE_NO_RECORD)
                vdrive_command_set_error(drive, CBMDOS_IPE_OK, 0, 0);
            *data = 0xc7;
            return 0x40;
        }
        *data = p->buffer[p->buffer_pos++];
        return 0;
    case BUFFER_COMMAND_CHANNEL:
        // Here length is the index of the last status byte, so that position is still delivered.
        // Reading past it resets the status to OK.
        if (p->buffer_pos > p->length) {
            vdrive_command_set_error(drive, CBMDOS_IPE_OK, 0, 0);
            *data = 0xc7;
            return 0x40;
        }
        *data = p->buffer[p->buffer_pos++];
        return 0;
    default:
        *data = 0xc7;
        return 2;
    }
}

// Stores the channel's buffer at its current track and sector. A count of 512 marks a full block
// with more to follow; other values are the position just after the last byte. Allocation changes
// only the BAM in memory, which reaches the disk at close. Returns -1 with the error set.
int vdrive_iec_write_block(Vdrive *drive, VdriveChannel *p, int count)
{
    // Start track 0 in the entry means the file has no block yet.
    if (p->slot[3] == 0) {
        int t, s;
        if (vdrive_bam_alloc_first_free_sector(drive, drive->bam, &t, &s) < 0) {
            vdrive_command_set_error(drive, CBMDOS_IPE_DISK_FULL, 0, 0);
            return -1;
        }
        p->track = t;
        p->sector = s;
        p->slot[3] = (BYTE)t;
        p->slot[4] = (BYTE)s;
    }
    if (count == 512) {
        // The next block must be allocated before this one is written, because its address goes
        // into this one's link bytes.
        int t = p->track, s;
        if (vdrive_bam_alloc_next_free_sector(drive, drive->bam, &t, &s) < 0) {
            vdrive_command_set_error(drive, CBMDOS_IPE_DISK_FULL, 0, 0);
            return -1;
        }
        p->buffer[0] = (BYTE)t;
        p->buffer[1] = (BYTE)s;
        if (disk_image_write_sector(drive->image, p->buffer, p->track, p->sector) < 0) {
            vdrive_command_set_error(drive, 25, p->track, p->sector);
            return -1;
        }
        p->track = t;
        p->sector = s;
    } else {
        p->buffer[0] = 0;
        // Three data bytes leave the position at 5, so byte 1 becomes 4, the index
        // vdrive_iec_read_sequential stops after.
        p->buffer[1] = (BYTE)(count - 1);
        if (disk_image_write_sector(drive->image, p->buffer, p->track, p->sector) < 0) {
            vdrive_command_set_error(drive, 25, p->track, p->sector);
            return -1;
        }
    }
    // The block count is stored low byte first: going from 255 to 256 gives bytes 0 and 1.
    int blocks = (p->slot[30] | (p->slot[31] << 8)) + 1;
    p->slot[30] = (BYTE)(blocks & 0xff);
    p->slot[31] = (BYTE)(blocks >> 8);
    return 0;
}

int vdrive_iec_write(Vdrive *drive, BYTE data, int secondary)
{
    VdriveChannel *p = &drive->channels[secondary & 15];
    // The command channel is exempt, as commands are still accepted with a protected disk.
    if (drive->image != nullptr && drive->image->read_only && p->mode != BUFFER_COMMAND_CHANNEL) {
        vdrive_command_set_error(drive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
        return 2;
    }
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        vdrive_command_set_error(drive, CBMDOS_IPE_FILE_NOT_OPEN, 0, 0);
        return 2;
    case BUFFER_DIRECTORY_READ:
        vdrive_command_set_error(drive, CBMDOS_IPE_WRITE_FILE_OPEN, 0, 0);
        return 2;
    case BUFFER_SEQUENTIAL:
        if (!p->write_flag)
            return 2;
        // A full buffer is written only when one more byte arrives. A file of exactly 254 bytes
        // therefore stays in one block, which close writes as the last, instead of being followed
        // by an empty one.
        if (p->buffer_pos > 255) {
            p->buffer_pos = 2;
            if (vdrive_iec_write_block(drive, p, 512) < 0)
                return 2;
        }
        p->buffer[p->buffer_pos++] = data;
        return 0;
    case BUFFER_MEMORY_BUFFER:
        if (p->buffer_pos > 255)
            return 2;
        p->buffer[p->buffer_pos++] = data;
        return 0;
    case BUFFER_COMMAND_CHANNEL:
        // While the flag is clear the position belongs to reading the status, so the first byte of
        // a new command starts again at 0.
        if (!p->write_flag) {
            p->buffer_pos = 0;
            p->write_flag = 1;
        }
        if (p->buffer_pos > 255)
            return 2;
        p->buffer[p->buffer_pos++] = data;
        return 0;
    default:
        // Relative files are read-only here.
        vdrive_command_set_error(drive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
        return 2;
    }
}

int vdrive_iec_close(Vdrive *drive, int secondary)
{
    VdriveChannel *p = &drive->channels[secondary & 15];
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        return 0;
    case BUFFER_DIRECTORY_READ:
    case BUFFER_MEMORY_BUFFER:
        vdrive_iec_release(p);
        return 0;
    case BUFFER_SEQUENTIAL:
        if (p->write_flag) {
            if (drive->image == nullptr || drive->image->read_only) {
                vdrive_command_set_error(drive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
                return 2;
            }
            // The data goes first, then the directory entry, then the BAM, so the entry carries
            // the final start block and block count.
            if (vdrive_iec_write_block(drive, p, p->buffer_pos) < 0) {
                vdrive_iec_release(p);
                return 2;
            }
            // A null pattern with length -1 looks for a free entry. The search also loads its
            // directory block into dir_buffer and sets dir_slot, both used below.
            vdrive_dir_find_first_slot(drive, nullptr, -1, 0);
            if (vdrive_dir_find_next_slot(drive) == nullptr) {
                vdrive_iec_release(p);
                vdrive_command_set_error(drive, CBMDOS_IPE_DISK_FULL, 0, 0);
                return 2;
            }
            p->slot[2] |= FT_CLOSED;
            // The first two bytes of an entry are left alone, since in the first entry of a block
            // they are the link to the next directory block. Slot 3 fills bytes 98 to 127.
            std::memcpy(drive->dir_buffer + 32 * drive->dir_slot + 2, p->slot + 2, 30);
            int rc = vdrive_dir_write_buffer(drive);
            // Both writes are attempted even if the first fails, and a negative result from either
            // keeps rc negative.
            rc |= vdrive_bam_write(drive);
            vdrive_iec_release(p);
            if (rc < 0) {
                vdrive_command_set_error(drive, 25, 0, 0);
                return 2;
            }
            return 0;
        }
        vdrive_iec_release(p);
        return 0;
    case BUFFER_RELATIVE:
        vdrive_iec_release(p);
        return 0;
    // Closing the command channel closes the drive's other channels as well.
    case BUFFER_COMMAND_CHANNEL:
        vdrive_command_set_error(drive, CBMDOS_IPE_OK, 0, 0);
        vdrive_close_all_channels(drive);
        return 0;
    default:
        return 0;
    }
}

// Runs the command collected on channel 15; buffer_pos is its length. Does nothing for other
// channels or when no command bytes were written.
void vdrive_iec_flush(Vdrive *drive, int secondary)
{
    VdriveChannel *p = &drive->channels[secondary & 15];
    if (p->mode != BUFFER_COMMAND_CHANNEL || !p->write_flag)
        return;
    vdrive_command_execute(drive, p->buffer, p->buffer_pos);
    p->buffer_pos = 0;
}

// This and the next four functions are the callbacks for the serial layer. They answer a missing
// drive with device not present, so the functions behind them can rely on a valid pointer.
static int vdrive_iec_get_byte(Vdrive *drive, BYTE *data, int secondary)
{
    if (drive == nullptr) {
        *data = 0xc7;
        return 0x80;
    }
    return vdrive_iec_read(drive, data, secondary);
}

static int vdrive_iec_put_byte(Vdrive *drive, BYTE data, int secondary)
{
    return drive == nullptr ? 0x80 : vdrive_iec_write(drive, data, secondary);
}

static int vdrive_iec_open_channel(Vdrive *drive, const char *name, int length, int secondary)
{
    return drive == nullptr ? 0x80 : vdrive_iec_open(drive, name, length, secondary);
}

static int vdrive_iec_close_channel(Vdrive *drive, int secondary)
{
    return drive == nullptr ? 0x80 : vdrive_iec_close(drive, secondary);
}

static void vdrive_iec_flush_channel(Vdrive *drive, int secondary)
{
    if (drive != nullptr)
        vdrive_iec_flush(drive, secondary);
}

// Registers the callbacks for a unit; their order is read, write, open, close, flush.
int vdrive_iec_attach(int unit, const char *name)
{
    return serial_attach_device(unit, name, vdrive_iec_get_byte, vdrive_iec_put_byte, vdrive_iec_open_channel,
                                vdrive_iec_close_channel, vdrive_iec_flush_channel);
}
