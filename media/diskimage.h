// Disk image access: opening a host file that holds the sectors of a
// Commodore disk, recognising its format, and reading and writing single
// 256-byte sectors by (track, sector).
#pragma once

#include <cstdio>

#include "core/types.h"

struct GcrImage;

// Image type codes, shared with the virtual drive and the drive emulation.
constexpr int DISK_IMAGE_TYPE_ZUB = 0;
constexpr int DISK_IMAGE_TYPE_D64 = 1541;
constexpr int DISK_IMAGE_TYPE_D67 = 2040;
constexpr int DISK_IMAGE_TYPE_D71 = 1571;
constexpr int DISK_IMAGE_TYPE_D81 = 1581;
constexpr int DISK_IMAGE_TYPE_D80 = 8050;
constexpr int DISK_IMAGE_TYPE_D82 = 8250;
constexpr int DISK_IMAGE_TYPE_G64 = 100;
constexpr int DISK_IMAGE_TYPE_TAP = 1531;  // only for creating an empty tape file

// The caller owns the record and sets name (a heap string the record then
// owns), read_only and gcr before disk_image_open; open fills in the rest.
struct DiskImage {
    FILE *fd;
    char *name;
    int read_only;
    int type;
    int tracks;
    GcrImage *gcr;
    BYTE *error_info;  // one error byte per block, or null
    // Blocks the file really holds (ZUB images are recognised by their
    // header alone): no sector access reaches past them.
    long blocks_in_file;
    // An image opened for writing holds an advisory lock on its file, so a
    // second writer (another process, another unit) gets it read-only:
    // two block maps of one disk would hand out the same blocks.
    int lock_fd;       // -1: no lock held
    int lock_refused;  // 1 when the lock was taken by another: read-only
};

void disk_image_init();
int disk_image_open(DiskImage *image);
int disk_image_close(DiskImage *image);
// 0; a DOS code 20-29 or 74 from the block's error byte (data read all the
// same); 66 outside the geometry; 74 without an open file; -1 on failure.
int disk_image_read_sector(DiskImage *image, BYTE *buf, int track, int sector);
int disk_image_write_sector(DiskImage *image, const BYTE *buf, int track, int sector);
int disk_image_sectors_per_track(int type, int track);
// Count of 256-byte blocks before (track, sector), or -1 when outside.
int disk_image_block_number(int type, int track, int sector);
