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
// The sector-image type whose block numbering an image's sectors follow:
// a G64 holds the sectors of a D64.
int disk_image_sector_geometry(int type);
// Count of 256-byte blocks before (track, sector), or -1 when outside.
int disk_image_block_number(int type, int track, int sector);

// G64 images. The whole image into image->gcr (tracks 1 to 42); one track
// straight from the file (an absent track reads as 6250 bytes of $FF); one
// track back into the file, refused when zones (the GcrImage's zone area,
// or null) change within the track. All 0 or -1.
int disk_image_read_gcr_image(DiskImage *image);
int disk_image_read_gcr_track(DiskImage *image, int track, BYTE *buffer, int *length);
int disk_image_write_gcr_track(DiskImage *image, int track, int length, const BYTE *zones, BYTE *bytes);
// Bit-rate zone by track - 1; 0 outside the tables (48 and 72 entries).
int disk_image_speed_zone_1541(int index);
int disk_image_speed_zone_1571(int index);
// A blank image file of the type (or DISK_IMAGE_TYPE_TAP for an empty tape
// file), unformatted; 0 or -1. An existing file is only replaced once the
// new one is complete.
int disk_image_create(const char *path, int type);
