// The command channel (see vdrive-command.h).
//
// The status line "%02d,%s,%02d,%02d\r" lives in channel 15's buffer. The
// error latch keeps the first error of an operation visible: while it holds
// a non-zero code, later non-zero codes are ignored; code 0 always clears it.
// Each command starts a new sequence: the latch is cleared first, so an
// error left unread from before (or the version line after attach) does not
// hide the command's own answer.
//
// Numbers, tracks, sectors and channel numbers in a command come from the
// program: every one is checked against the channel table and the disk's
// geometry before anything is touched (70 for a channel, 66 for a block).
// Memory reads from $8000 up answer the DOS ROM the drive core holds for
// the format's drive type, $55 without one.
// A command that refills or moves a data channel (B-R, U1, B-P, P) drops
// the byte the bus fetched ahead on it, so a read starts with the new data.
#include "media/vdrive-command.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "drive/driverom.h"
#include "media/diskimage.h"
#include "media/serial.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-dir.h"
#include "media/vdrive-iec.h"
#include "media/vdrive-rel.h"
#include "media/vdrive.h"

// The text of a channel 15 command is turned into work on the disk image, the BAM or a data
// channel, and then into the status line the program reads back. vdrive_command_execute cleans up
// the text, picks a handler by the first letter and passes the handler's code to
// vdrive_command_set_error. A handler that knows the track and sector reports them itself first,
// and the latch then keeps the plain report that follows from replacing them. The handlers share
// the drive's BAM, its directory buffer and slot, and its channel table, so the order of searches,
// closes and BAM reads matters.
struct CbmdosError {
    int code;
    const char *text;
};

// The search is linear and stops at the negative code, so the last row must stay last while the
// others may stand in any order. The space in " OK" is part of the answer: code 0 gives "00,
// OK,00,00".
static const CbmdosError cbmdos_errors[] = {
    {0, " OK"},
    {1, "FILES SCRATCHED"},
    {2, "SELECTED PARTITION"},
    {3, "UNIMPLEMENTED"},
    {20, "READ ERROR"},
    {21, "READ ERROR"},
    {22, "READ ERROR"},
    {23, "READ ERROR"},
    {24, "READ ERROR"},
    {25, "WRITE ERROR"},
    {26, "WRITE PROTECT ON"},
    {27, "READ ERROR"},
    {28, "WRITE ERROR"},
    {29, "DISK ID MISMATCH"},
    {30, "SYNTAX ERROR"},
    {31, "SYNTAX ERROR"},
    {32, "SYNTAX ERROR"},
    {33, "SYNTAX ERROR"},
    {34, "SYNTAX ERROR"},
    {39, "SYNTAX ERROR"},
    {50, "RECORD NOT PRESENT"},
    {60, "WRITE FILE OPEN"},
    {61, "FILE NOT OPEN"},
    {62, "FILE NOT FOUND"},
    {63, "FILE EXISTS"},
    {64, "FILE TYPE MISMATCH"},
    {65, "NO BLOCK"},
    {66, "ILLEGAL TRACK OR SECTOR"},
    {67, "ILLEGAL SYSTEM T OR S"},
    {70, "NO CHANNEL"},
    {72, "DISK FULL"},
    {73, "VIRTUAL DRIVE EMULATION V2.2"},
    {74, "DRIVE NOT READY"},
    {77, "SELECTED PARTITION ILLEGAL"},
    {80, "DIRECTORY NOT EMPTY"},
    {81, "PERMISSION DENIED"},
    {-1, nullptr},
};

// The result points at constant text, so callers neither copy nor free it, and it is never null,
// even for a code outside the table.
const char *cbmdos_errortext(int code)
{
    for (const CbmdosError *e = cbmdos_errors; e->code >= 0; e++)
        if (e->code == code)
            return e->text;
    return "UNKNOWN ERROR NUMBER";
}

// Code 4 is not an error here: it puts the bytes of the last memory read into the channel instead
// of a message. The latch is set even when channel 15 has no buffer, so code that tests
// error_latch still sees the failure.
void vdrive_command_set_error(Vdrive *drive, int code, int track, int sector)
{
    if (code != 0 && drive->error_latch != 0)
        return;
    drive->error_latch = code;
    VdriveChannel *p = &drive->channels[15];
    if (p->buffer == nullptr)
        return;
    if (code == 4) {
        std::memcpy(p->buffer, drive->mem_buf, (size_t)drive->mem_length);
        // A channel's length is the index of its last byte, not a count. The 13 characters of "00,
        // OK,00,00" with its carriage return are stored as length 12.
        p->length = drive->mem_length - 1;
    } else {
        const char *message = cbmdos_errortext(code);
        // For code 1 the first field carries the number of files removed, so scratch_count must be
        // final before this call. Two removed files give "02,FILES SCRATCHED,01,00".
        int first = code == 1 ? drive->scratch_count : code;
        int n = std::snprintf((char *)p->buffer, 256, "%02d,%s,%02d,%02d\r", first, message, track, sector);
        p->length = n - 1;
        // Code 73 is the version line after a reset, so like code 0 it stays out of the log.
        if (code != 0 && code != 73)
            log_message(vdrive_command_log, "ERR = %02d, %s, %02d, %02d", first, message, track, sector);
    }
    // Reading restarts at the first character, so a status line that was half read is replaced as
    // a whole.
    p->buffer_pos = 0;
    p->write_flag = 0;
}


// The block commands' numbers: up to four, separated by spaces, ")", ","
// and "#". The count read, or -1 when the text is malformed.
static int vdrive_command_block_numbers(const char *text, int values[4])
{
    int count = 0;
    values[0] = values[1] = values[2] = values[3] = 0;
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == ')' || *p == ',' || *p == '#')
            p++;
        if (*p == 0)
            return count;
        // A fifth number or a letter after the fourth makes the text malformed, while other
        // trailing characters are ignored.
        if (count == 4)
            return std::isalnum((unsigned char)*p) ? -1 : count;
        if (!std::isdigit((unsigned char)*p))
            return -1;
        long v = 0;
        while (std::isdigit((unsigned char)*p)) {
            // Further digits are dropped once the value has six of them, so the result is at most
            // 999999 and fits an int. "1234567" becomes 123456, which the range checks of the
            // callers still refuse.
            if (v < 100000)
                v = v * 10 + (*p - '0');
            p++;
        }
        values[count++] = (int)v;
    }
}

// 0 when (track, sector) lies on the disk and has a BAM entry, else 66.
static int vdrive_command_check_block(Vdrive *drive, int track, int sector)
{
    // The caller must have made sure that an image is attached, since its type is read here. The
    // track is tested first, so the geometry lookups are not asked about a track beyond the disk.
    if (track < 1 || track > drive->num_tracks || sector < 0
        || sector >= vdrive_get_max_sectors(drive->image_format, track)
        || disk_image_block_number(disk_image_sector_geometry(drive->image->type), track, sector) < 0)
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    return 0;
}

// Finds the channel for a block command, or null. Channel 15 is left out because it holds the
// status line, and the range is tested before the number indexes the table. The channel must have
// been opened as a memory buffer, so a block command cannot overwrite the buffer of an open file.
static VdriveChannel *vdrive_command_direct_channel(Vdrive *drive, int channel)
{
    if (channel < 0 || channel > 14)
        return nullptr;
    VdriveChannel *p = &drive->channels[channel];
    return p->mode == BUFFER_MEMORY_BUFFER && p->buffer != nullptr ? p : nullptr;
}

// The numbers are channel, drive, track and sector, so "2,0,18,1" means channel 2 and block 18/1.
// The drive number is not used. Numbers left out count as 0, so a missing track is refused with
// 66. Channel, image, block and write protection are checked in that order, which decides the code
// when several are wrong.
static int vdrive_command_block_rw(Vdrive *drive, const char *args, bool write)
{
    int v[4];
    int n = vdrive_command_block_numbers(args, v);
    if (n <= 0) {
        log_error(vdrive_command_log, "B-R/W invalid parameter C:%i D:%i T:%i S:%i.", v[0], v[1], v[2], v[3]);
        return CBMDOS_IPE_OK;
    }
    VdriveChannel *p = vdrive_command_direct_channel(drive, v[0]);
    if (p == nullptr)
        return CBMDOS_IPE_NO_CHANNEL;
    if (drive->image == nullptr)
        return CBMDOS_IPE_NOT_READY;
    int track = v[2], sector = v[3];
    int rc = vdrive_command_check_block(drive, track, sector);
    if (rc != 0) {
        // Reported here with the block's position; the later report from vdrive_command_execute
        // has only zeros for it and is ignored by the latch.
        vdrive_command_set_error(drive, rc, track, sector);
        return rc;
    }
    if (write) {
        if (drive->image->read_only)
            return CBMDOS_IPE_WRITE_PROTECT_ON;
        if (disk_image_write_sector(drive->image, p->buffer, track, sector) < 0)
            return CBMDOS_IPE_NOT_READY;
    } else {
        // The sector goes into a local block first, so a read that delivers no data leaves the
        // channel's buffer as it was.
        BYTE block[256];
        rc = disk_image_read_sector(drive->image, block, track, sector);
        if (rc < 0)
            return CBMDOS_IPE_NOT_READY;
        if (rc == CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR || rc == CBMDOS_IPE_NOT_READY) {
            vdrive_command_set_error(drive, rc, track, sector);
            return rc;
        }
        // An error byte of the image still delivers the data, as the drive does.
        std::memcpy(p->buffer, block, 256);
        serial_drop_lookahead(drive->unit, v[0]);
        if (rc != 0) {
            vdrive_command_set_error(drive, rc, track, sector);
            p->buffer_pos = 0;
            return rc;
        }
    }
    p->buffer_pos = 0;
    return CBMDOS_IPE_OK;
}

// Carries out the command whose letter follows "B-". R and W work on the image at once, A and F
// change only the BAM in memory, and P moves the read position in a channel's buffer.
static int vdrive_command_block(Vdrive *drive, char op, const char *args)
{
    switch (op) {
    case 'R':
        return vdrive_command_block_rw(drive, args, false);
    case 'W':
        return vdrive_command_block_rw(drive, args, true);
    case 'A':
    case 'F': {
        // Here the numbers are drive, track and sector with no channel in front, so "0,17,5" means
        // block 17/5 and at least three are needed.
        int v[4];
        int n = vdrive_command_block_numbers(args, v);
        if (n < 3)
            return CBMDOS_IPE_INVAL;
        if (drive->image == nullptr)
            return CBMDOS_IPE_NOT_READY;
        int track = v[1], sector = v[2];
        int rc = vdrive_command_check_block(drive, track, sector);
        if (rc != 0 || vdrive_bam_sector_is_free(drive->image_format, drive->bam, track, sector) < 0) {
            vdrive_command_set_error(drive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
            return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
        }
        if (op == 'F') {
            vdrive_bam_free_sector(drive->image_format, drive->bam, track, sector);
            return CBMDOS_IPE_OK;
        }
        if (vdrive_bam_allocate_sector(drive->image_format, drive->bam, track, sector))
            return CBMDOS_IPE_OK;
        // Used: name the block the DOS would hand out next, but leave it free.
        BYTE scratch[VDRIVE_BAM_SIZE];
        // The search marks the block it finds as used, so it runs on a copy of the map and the
        // real one stays unchanged. When nothing is free the status line names block 0,0.
        std::memcpy(scratch, drive->bam, sizeof(scratch));
        int t = track, s = 0;
        if (vdrive_bam_alloc_next_free_sector(drive, scratch, &t, &s) < 0)
            t = s = 0;
        vdrive_command_set_error(drive, CBMDOS_IPE_NO_BLOCK, t, s);
        return CBMDOS_IPE_NO_BLOCK;
    }
    case 'P': {
        int v[4];
        int n = vdrive_command_block_numbers(args, v);
        // A position left out counts as 0. Values above 255 would point past the 256-byte buffer
        // and are refused; negative ones cannot occur, because the parser rejects a minus sign.
        if (n < 1 || v[1] > 255)
            return CBMDOS_IPE_INVAL;
        VdriveChannel *p = vdrive_command_direct_channel(drive, v[0]);
        if (p == nullptr)
            return CBMDOS_IPE_NO_CHANNEL;
        p->buffer_pos = v[1];
        serial_drop_lookahead(drive->unit, v[0]);
        return CBMDOS_IPE_OK;
    }
    default:
        return CBMDOS_IPE_INVAL_CMD;
    }
}

// The byte of the DOS ROM of the drive type behind the format at address
// (from $8000 up); $55 when the drive core holds no such ROM.
static BYTE vdrive_command_rom_byte(const Vdrive *drive, int address)
{
    int b = driverom_dos_byte(drive->image_format, (WORD)address);
    return b < 0 ? 0x55 : (BYTE)b;
}

int vdrive_command_memory_read(Vdrive *drive, int address, int count)
{
    // This limit also bounds the copy in vdrive_command_set_error, which takes mem_length bytes
    // from the same buffer.
    if (count <= 0 || count > 128)
        count = 128;
    for (int i = 0; i < count; i++) {
        // Addresses wrap at 64K, so a read of two bytes from $FFFF takes the second from $0000.
        // Addresses below $8000 answer 0.
        int a = (address + i) & 0xffff;
        drive->mem_buf[i] = a < 0x8000 ? 0 : vdrive_command_rom_byte(drive, a);
    }
    drive->mem_length = count;
    return 4;
}

// Formats by writing an empty first directory block and a fresh BAM, then validating the result;
// the other blocks keep their old contents. The text is a name with an optional two-character id,
// so "GAMES,G1" gives the name GAMES and the id G1.
static int vdrive_command_format(Vdrive *drive, const char *text)
{
    if (text == nullptr || *text == 0)
        return CBMDOS_IPE_INVAL;
    if (drive->image == nullptr || drive->image->fd == nullptr)
        return CBMDOS_IPE_NOT_READY;
    if (drive->image->read_only)
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    // The array starts as zeros and at most 16 characters are copied, so the name is terminated
    // even when it is cut. An empty name becomes one space, and id characters left out stay
    // spaces.
    char name[17] = {0};
    BYTE id[3] = {' ', ' ', 0};
    const char *comma = std::strchr(text, ',');
    size_t name_length = comma ? (size_t)(comma - text) : std::strlen(text);
    if (name_length == 0) {
        name[0] = ' ';
    } else {
        std::memcpy(name, text, name_length > 16 ? 16 : name_length);
    }
    if (comma != nullptr) {
        if (comma[1] != 0) {
            id[0] = (BYTE)comma[1];
            if (comma[2] != 0)
                id[1] = (BYTE)comma[2];
        }
    }
    // Track 0 in the first byte ends the directory chain at this block, and the zero type bytes
    // make its eight entries free.
    BYTE dir[256] = {0};
    dir[1] = 0xff;
    if (disk_image_write_sector(drive->image, dir, drive->dir_track, drive->dir_sector) < 0)
        return 25;
    vdrive_bam_create_empty_bam(drive, name, id);
    if (vdrive_bam_write(drive) < 0)
        return 25;
    // Validation reads the new map back from the image and claims the system blocks in it, so its
    // code is also the answer of the format.
    return vdrive_command_validate(drive);
}

// Rebuilds the map from what can be reached: all blocks of the disk are set free, then the system
// blocks and the chains of closed files are claimed again. Channels are closed first, so none
// stays open while the map changes under it. Write protection is tested only after the BAM has
// been read, so a protected disk still gets its map refreshed.
int vdrive_command_validate(Vdrive *drive)
{
    vdrive_close_all_channels(drive);
    if (drive->image == nullptr)
        return CBMDOS_IPE_NOT_READY;
    int rc = vdrive_bam_read(drive);
    if (rc != 0)
        return rc;
    if (drive->image->read_only)
        return CBMDOS_IPE_WRITE_PROTECT_ON;

    // A chain that cannot be claimed ends the rebuild, and this copy then puts the earlier map
    // back in memory, so later allocations do not work from a half-built one.
    static BYTE saved[VDRIVE_BAM_SIZE];
    std::memcpy(saved, drive->bam, sizeof(saved));
    int format = drive->image_format;
    vdrive_bam_clear_all(format, drive->bam);
    for (int t = 1; t <= drive->num_tracks; t++)
        for (int s = 0; s < vdrive_get_max_sectors(format, t); s++)
            vdrive_bam_free_sector(format, drive->bam, t, s);

    // On a 1541 disk the BAM block 18/0 links to the directory at 18/1, so following this one
    // chain claims the directory blocks too.
    rc = vdrive_bam_allocate_chain(drive, drive->bam_track, drive->bam_sector);
    if (rc != 0) {
        std::memcpy(drive->bam, saved, sizeof(saved));
        return rc;
    }
    // Track 53 holds the BAM of the second side and is not on the chain that starts at 18/0, so
    // the whole track is claimed here.
    if (format == VDRIVE_IMAGE_FORMAT_1571)
        for (int s = 0; s < vdrive_get_max_sectors(format, 53); s++)
            vdrive_bam_allocate_sector(format, drive->bam, 53, s);
    // The header block of a 1581 disk links straight to the directory, past the two BAM blocks
    // that follow it, so those are claimed separately.
    if (format == VDRIVE_IMAGE_FORMAT_1581) {
        vdrive_bam_allocate_sector(format, drive->bam, drive->bam_track, drive->bam_sector + 1);
        vdrive_bam_allocate_sector(format, drive->bam, drive->bam_track, drive->bam_sector + 2);
    }

    static const BYTE all[] = {'*'};
    vdrive_dir_find_first_slot(drive, all, 1, 0);
    while (vdrive_dir_find_next_slot(drive) != nullptr) {
        // The search returns a copy of the entry. This pointer goes into the directory buffer
        // itself, because the change of the type byte below must reach the block that is written
        // back.
        BYTE *e = drive->dir_buffer + 32 * drive->dir_slot;
        if (e[2] & FT_CLOSED) {
            rc = vdrive_bam_allocate_chain(drive, e[3], e[4]);
            // Bytes 21 and 22 point to the side sectors of a relative file, a second chain apart
            // from its data; track 0 there means there is none.
            if (rc == 0 && e[21] != 0)
                rc = vdrive_bam_allocate_chain(drive, e[21], e[22]);
            if (rc != 0) {
                std::memcpy(drive->bam, saved, sizeof(saved));
                return rc;
            }
        } else {
            // Never closed: its blocks were never claimed, so it goes.
            e[2] = 0;
            if (vdrive_dir_write_buffer(drive) < 0) {
                std::memcpy(drive->bam, saved, sizeof(saved));
                return 25;
            }
        }
    }
    if (vdrive_bam_write(drive) < 0)
        return 25;
    return CBMDOS_IPE_OK;
}

// Finds a file by name and type (0: any); false when there is none. The
// drive's directory state then designates it.
static bool vdrive_command_find(Vdrive *drive, const char *name, int length, int type)
{
    vdrive_dir_find_first_slot(drive, (const BYTE *)name, length, type);
    return vdrive_dir_find_next_slot(drive) != nullptr;
}

// The new name stands before the equals sign: in "R:NEW=OLD" the colon is at 1 and the equals sign
// at 5, which gives three characters on either side. The colon is required and must come first,
// otherwise the answer is 30.
static int vdrive_command_rename(Vdrive *drive, const char *cmd, int length)
{
    const char *eq = (const char *)std::memchr(cmd, '=', (size_t)length);
    const char *colon = (const char *)std::memchr(cmd, ':', (size_t)length);
    if (eq == nullptr || colon == nullptr || colon > eq)
        return CBMDOS_IPE_INVAL;
    char new_name[256], old_name[256];
    int new_length = 0, old_length = 0, mode = 0, new_type = 0, old_type = 0;
    if (vdrive_parse_name(colon + 1, (int)(eq - colon - 1), new_name, &new_length, &mode, &new_type, nullptr) != 0
        || vdrive_parse_name(eq + 1, (int)(cmd + length - eq - 1), old_name, &old_length, &mode, &old_type,
                             nullptr)
               != 0
        || new_length == 0 || old_length == 0)
        return CBMDOS_IPE_INVAL;
    if (drive->image == nullptr)
        return CBMDOS_IPE_NOT_READY;
    if (drive->image->read_only)
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    if (new_length > 16)
        new_length = 16;
    // This search must come before the one for the old name. Both leave their result in the
    // drive's directory state, and the entry changed below is the one found last.
    if (vdrive_command_find(drive, new_name, new_length, new_type))
        return CBMDOS_IPE_FILE_EXISTS;
    if (!vdrive_command_find(drive, old_name, old_length > 16 ? 16 : old_length, old_type))
        return CBMDOS_IPE_NOT_FOUND;
    BYTE *e = drive->dir_buffer + 32 * drive->dir_slot;
    // The whole field is filled with $A0 first, so a shorter new name leaves no tail of the old
    // one.
    std::memset(e + 5, 0xa0, 16);
    std::memcpy(e + 5, new_name, (size_t)new_length);
    // A new type keeps the closed and locked flags: the file stays whole.
    if (new_type != 0)
        e[2] = (BYTE)((e[2] & (FT_CLOSED | FT_LOCKED)) | new_type);
    if (vdrive_dir_write_buffer(drive) < 0)
        return 25;
    return CBMDOS_IPE_OK;
}

// Removes every entry that matches the name after the colon, and unlike the other handlers always
// sets the status line itself, with track 1 and sector 0. A count of zero becomes 62.
static int vdrive_command_scratch(Vdrive *drive, const char *cmd, int length)
{
    const char *colon = (const char *)std::memchr(cmd, ':', (size_t)length);
    char name[256];
    int name_length = 0, mode = 0, type = 0;
    int rc;
    if (colon == nullptr
        || vdrive_parse_name(colon + 1, (int)(cmd + length - colon - 1), name, &name_length, &mode, &type, nullptr)
               != 0
        || name_length == 0) {
        rc = CBMDOS_IPE_NO_NAME;
    } else if (drive->image == nullptr) {
        rc = CBMDOS_IPE_NOT_READY;
    } else if (drive->image->read_only) {
        rc = CBMDOS_IPE_WRITE_PROTECT_ON;
    } else {
        if (name_length > 16)
            name_length = 16;
        drive->scratch_count = 0;
        rc = 0;
        // Each removal writes its directory block; the search starts again
        // so a pattern matches what is left. A directory holds at most a
        // few hundred entries, which bounds the loop.
        for (int guard = 0; guard < 4096 && vdrive_command_find(drive, name, name_length, 0); guard++) {
            // A removal that fails must end the loop, since the next search could find the same
            // entry again.
            if (vdrive_dir_remove_current_slot(drive) < 0) {
                rc = 25;
                break;
            }
            drive->scratch_count++;
        }
        if (rc != 25)
            rc = drive->scratch_count > 0 ? CBMDOS_IPE_DELETED : CBMDOS_IPE_NOT_FOUND;
    }
    vdrive_command_set_error(drive, rc, 1, 0);
    return rc;
}

// A copy that fails leaves no partial file: the new file's channel is
// dropped unwritten and the BAM read again, which returns its blocks.
static void vdrive_command_abandon_copy(Vdrive *drive)
{
    // Only the source is closed in the regular way. Closing channel 1 like that would write the
    // new file's entry, so it is taken apart by hand; the null pointer keeps its buffer from being
    // freed twice.
    vdrive_iec_close(drive, 0);
    VdriveChannel *p = &drive->channels[1];
    std::free(p->buffer);
    p->buffer = nullptr;
    p->mode = BUFFER_NOT_IN_USE;
    p->has_slot = false;
    p->write_flag = 0;
    vdrive_bam_read(drive);
}

// Joins one or more source files into a new one, byte by byte, through channel 1 for the new file
// and channel 0 for each source in turn. The sources follow the equals sign, separated by commas,
// so "C:AB=X,Y" writes X and then Y into AB. Any failure to open the new file is answered with 63.
static int vdrive_command_copy(Vdrive *drive, const char *cmd, int length)
{
    const char *eq = (const char *)std::memchr(cmd, '=', (size_t)length);
    const char *colon = (const char *)std::memchr(cmd, ':', (size_t)length);
    if (eq == nullptr || colon == nullptr || colon > eq)
        return CBMDOS_IPE_INVAL;
    if (drive->image == nullptr)
        return CBMDOS_IPE_NOT_READY;
    const char *dest = colon + 1;
    if (vdrive_iec_open(drive, dest, (int)(eq - dest), 1) != 0)
        return CBMDOS_IPE_FILE_EXISTS;
    const char *end = cmd + length;
    const char *src = eq + 1;
    while (src < end) {
        const char *comma = (const char *)std::memchr(src, ',', (size_t)(end - src));
        const char *stop = comma ? comma : end;
        const char *name = src;
        // Each source may have its own drive prefix; the name starts after the colon, and the
        // search stops at the comma so it cannot take the colon of the next source.
        const char *c = (const char *)std::memchr(src, ':', (size_t)(stop - src));
        if (c != nullptr)
            name = c + 1;
        if (vdrive_iec_open(drive, name, (int)(stop - name), 0) != 0) {
            vdrive_command_abandon_copy(drive);
            return CBMDOS_IPE_NOT_FOUND;
        }
        BYTE b;
        while (vdrive_iec_read(drive, &b, 0) == 0) {
            if (vdrive_iec_write(drive, b, 1) != 0) {
                vdrive_command_abandon_copy(drive);
                return CBMDOS_IPE_DISK_FULL;
            }
        }
        // The open cleared the latch: an error now is a read that ended the
        // source early, which the read answers like its end.
        int read_error = drive->error_latch;
        if (read_error != 0) {
            vdrive_command_abandon_copy(drive);
            return read_error;
        }
        vdrive_iec_close(drive, 0);
        // After the last source stop equals end, so this lands one past the end and finishes the
        // loop.
        src = stop + 1;
    }
    // The close writes the new file's entry and the BAM; its reason for a
    // failure is already in the status line.
    if (vdrive_iec_close(drive, 1) != 0) {
        vdrive_command_abandon_copy(drive);
        return drive->error_latch != 0 ? drive->error_latch : CBMDOS_IPE_DISK_FULL;
    }
    return CBMDOS_IPE_OK;
}

// The command holds raw bytes: the channel, the record number in two bytes and the position within
// the record. The length test comes first because all four are read without further checks.
static int vdrive_command_position(Vdrive *drive, const BYTE *cmd, int length)
{
    if (length < 5)
        return 50;
    // Programs usually send the channel with 96 added, and the mask removes that: 98 selects
    // channel 2.
    int channel = cmd[1] & 15;
    if (drive->channels[channel].mode != BUFFER_RELATIVE)
        return CBMDOS_IPE_NO_CHANNEL;
    int rc = vdrive_rel_position(drive, channel, cmd[2], cmd[3], cmd[4]);
    drive->channels[channel].buffer_pos = 0;
    serial_drop_lookahead(drive->unit, channel);
    return rc;
}

static int vdrive_command_user(Vdrive *drive, const char *cmd, int length)
{
    if (length < 2)
        return CBMDOS_IPE_INVAL_CMD;
    BYTE c = (BYTE)cmd[1];
    // This must be answered before the switch, where "0" would give 15 and end as 74.
    if (c == '0')
        return CBMDOS_IPE_OK;
    const char *colon = std::strchr(cmd, ':');
    const char *args = colon ? colon + 1 : (length > 2 ? cmd + 2 : "");
    // Digits and letters fall together: "1" and "A" both give 0, "2" and "B" give 1, "9" and "I"
    // give 8, and "J" gives 9.
    switch ((c - 1) & 15) {
    case 0:
        return vdrive_command_block_rw(drive, args, false);
    case 1:
        return vdrive_command_block_rw(drive, args, true);
    case 8:
        // UI with a sign only selects the bus speed on a real drive, so it is accepted and the
        // channels stay open; without a sign it goes on to the reset below.
        if (length > 2 && (cmd[2] == '-' || cmd[2] == '+'))
            return CBMDOS_IPE_OK;
        [[fallthrough]];
    case 9:
        vdrive_close_all_channels(drive);
        return CBMDOS_IPE_DOS_VERSION;
    default:
        return CBMDOS_IPE_NOT_READY;
    }
}

// The order of the first steps matters: an empty command leaves the status line and the latch
// alone, while one that is only a carriage return counts as a command and answers OK. The copy
// gets a terminating zero because some handlers search it as a string.
int vdrive_command_execute(Vdrive *drive, const BYTE *command, int length)
{
    if (length <= 0)
        return 0;
    drive->error_latch = 0;
    // Together with the 132-byte buffer this leaves room for the zero after a command of full
    // length.
    if (length > 128) {
        vdrive_command_set_error(drive, CBMDOS_IPE_LONG_LINE, 0, 0);
        return CBMDOS_IPE_LONG_LINE;
    }
    char buf[132];
    std::memcpy(buf, command, (size_t)length);
    if (buf[length - 1] == '\r')
        length--;
    buf[length] = 0;
    if (length == 0) {
        vdrive_command_set_error(drive, CBMDOS_IPE_OK, 0, 0);
        return 0;
    }

    // The searches go by length, not by the terminator, because the P and M-R commands carry
    // binary bytes that may be zero.
    const char *colon = (const char *)std::memchr(buf, ':', (size_t)length);
    const char *minus = (const char *)std::memchr(buf, '-', (size_t)length);
    int arg_length = length;
    if (colon != nullptr && colon != buf)
        arg_length = length - (int)(colon - buf);

    int status;
    switch (buf[0]) {
    case 'B':
        if (minus != buf + 1 || length < 3) {
            // strchr also finds the terminating zero of its list, so a zero byte as the third
            // character needs its own test.
            status = CBMDOS_IPE_INVAL_CMD;
        } else if (std::strchr("AFPRW", buf[2]) == nullptr || buf[2] == 0) {
            status = CBMDOS_IPE_INVAL_CMD;
        } else {
            const char *args = colon ? colon + 1 : (length > 3 ? buf + 3 : "");
            status = vdrive_command_block(drive, buf[2], args);
        }
        break;
    case 'C':
        status = vdrive_command_copy(drive, buf, length);
        break;
    case 'I':
        vdrive_close_all_channels(drive);
        if (drive->image != nullptr)
            vdrive_bam_read(drive);
        status = CBMDOS_IPE_OK;
        break;
    case 'M':
        if (length < 2 || buf[1] != '-') {
            status = CBMDOS_IPE_INVAL_CMD;
        } else if (length < 3 || buf[2] != 'R' || length < 5) {
            status = CBMDOS_IPE_INVAL;
        } else {
            status = vdrive_command_memory_read(drive, (BYTE)buf[3] | ((BYTE)buf[4] << 8), arg_length);
        }
        break;
    case 'N':
        status = colon == nullptr ? CBMDOS_IPE_INVAL : vdrive_command_format(drive, colon + 1);
        break;
    case 'P':
        status = vdrive_command_position(drive, (const BYTE *)buf, length);
        break;
    case 'R':
        status = vdrive_command_rename(drive, buf, length);
        break;
    case 'S':
        status = vdrive_command_scratch(drive, buf, length);
        break;
    case 'U':
        status = vdrive_command_user(drive, buf, length);
        break;
    case 'V':
        status = vdrive_command_validate(drive);
        break;
    default:
        status = CBMDOS_IPE_INVAL_CMD;
        break;
    }
    if (status == CBMDOS_IPE_INVAL_CMD)
        log_error(vdrive_command_log, "Wrong command `%s'.", buf);
    // If a handler has already latched an error, this call changes nothing and the track and
    // sector it gave stay visible. Code 0 gets through and writes the OK line.
    vdrive_command_set_error(drive, status, 0, 0);
    return status;
}
