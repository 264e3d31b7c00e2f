// The virtual drive: Commodore DOS answered directly on a disk image, one
// record per unit 8 to 11 (and short-lived ones on unit 100 for listings
// and formatting). This header holds the drive and channel records, the
// geometry of each DOS format, attach/detach and the DOS file-name parser;
// the BAM, the directory, the channels and the command channel have their
// own headers (vdrive-bam.h, vdrive-dir.h, vdrive-iec.h, vdrive-command.h).
#pragma once

#include "core/types.h"

struct DiskImage;
struct Snapshot;

// DOS format codes.
constexpr int VDRIVE_IMAGE_FORMAT_1541 = 0;
constexpr int VDRIVE_IMAGE_FORMAT_1571 = 1;
constexpr int VDRIVE_IMAGE_FORMAT_1581 = 2;
constexpr int VDRIVE_IMAGE_FORMAT_8050 = 3;
constexpr int VDRIVE_IMAGE_FORMAT_8250 = 4;
constexpr int VDRIVE_IMAGE_FORMAT_2040 = 5;

// Channel modes.
constexpr int BUFFER_NOT_IN_USE = 0;
constexpr int BUFFER_DIRECTORY_READ = 1;
constexpr int BUFFER_SEQUENTIAL = 2;
constexpr int BUFFER_MEMORY_BUFFER = 3;
constexpr int BUFFER_RELATIVE = 4;
constexpr int BUFFER_COMMAND_CHANNEL = 5;

// File types in the low three bits of a directory entry's type byte.
constexpr int FT_DEL = 0;
constexpr int FT_SEQ = 1;
constexpr int FT_PRG = 2;
constexpr int FT_USR = 3;
constexpr int FT_REL = 4;
constexpr int FT_CBM = 5;
constexpr BYTE FT_LOCKED = 0x40;
constexpr BYTE FT_CLOSED = 0x80;

constexpr int VDRIVE_BAM_SIZE = 5 * 256;
// One bit per block of the largest disk (D82): chains that are walked
// remember the blocks they passed, so a loop ends at its first repeat.
constexpr int VDRIVE_VISITED_SIZE = (4166 + 7) / 8;
constexpr int VDRIVE_LISTING_SIZE = 10240;

struct VdriveChannel {
    int mode;
    int write_flag;
    BYTE *buffer;  // 256 bytes; VDRIVE_LISTING_SIZE for a directory listing
    BYTE slot[32];
    bool has_slot;
    int buffer_pos;
    int track;
    int sector;
    int length;
    BYTE visited[VDRIVE_VISITED_SIZE];  // blocks of the file read so far
};

struct Vdrive {
    DiskImage *image;
    int image_format;
    int unit;
    int bam_track, bam_sector;
    int bam_name_offset, bam_id_offset;
    int dir_track, dir_sector;
    int num_tracks;
    BYTE bam[VDRIVE_BAM_SIZE];
    VdriveChannel channels[16];

    // Directory search state (vdrive-dir).
    BYTE dir_buffer[256];
    int dir_slot;  // index of the current entry in dir_buffer, -1 before the first
    BYTE dir_pattern[16];
    int dir_pattern_length;  // -1: look for a free entry
    int dir_type;            // 0: any
    int dir_buffer_track, dir_buffer_sector;
    BYTE dir_visited[VDRIVE_VISITED_SIZE];  // blocks of the current walk

    // Side sectors of the relative file opened last, and its channel.
    BYTE rel_side_sectors[6 * 256];
    int rel_loaded_for;  // secondary address + 1 of that channel; 0: none

    int scratch_count;
    BYTE mem_buf[128];
    int mem_length;
    int error_latch;
};

void vdrive_init();
void vdrive_setup_device(Vdrive *drive, int unit);
int vdrive_attach_image(DiskImage *image, int unit, Vdrive *drive);
void vdrive_detach_image(DiskImage *image, int unit, Vdrive *drive);
void vdrive_close_all_channels(Vdrive *drive);
// Marks (track, sector) in a bitmap of VDRIVE_VISITED_SIZE bytes; false when
// it was marked already or lies outside the disk.
bool vdrive_visit_block(const Vdrive *drive, BYTE *visited, int track, int sector);
// Sets the format's geometry (name/ID block, directory start) from image_format.
void vdrive_set_disk_geometry(Vdrive *drive);
Vdrive *vdrive_open_image_temporary(const char *path, int read_only);
int vdrive_close_image_temporary(Vdrive *drive);
// 0 or 2. name need not be terminated; name_out gets at most
// VDRIVE_PARSED_NAME_MAX bytes (no terminator), the rest of a longer name is
// dropped. record_length may be null.
constexpr int VDRIVE_PARSED_NAME_MAX = 255;
int vdrive_parse_name(const char *name, int length, char *name_out, int *name_length, int *read_mode,
                      int *file_type, int *record_length);
int vdrive_snapshot_write_module(Snapshot *s, int first_unit);
int vdrive_snapshot_read_module(Snapshot *s, int first_unit);
// A blank image of the type, formatted as the N command does with
// name_and_id ("NAME,ID"; null or empty: a single space); 0 or -1. The
// second form formats an existing image.
int vdrive_create_and_format_image(const char *path, const char *name_and_id, int type);
int vdrive_format_image(const char *path, const char *name_and_id);
// Frees the channel buffers of a drive (drives that are thrown away).
void vdrive_release(Vdrive *drive);

// The drive's logs (opened by vdrive_init).
extern int vdrive_log;
extern int vdrive_command_log;
extern int vdrive_dir_log;
extern int vdrive_iec_log;
extern int vdrive_rel_log;
extern int vdrive_snapshot_log;
