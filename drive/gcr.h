// Group code recording of the 1541 family: the 4-to-5 bit code, the layout
// of a recorded sector, the sector search in a circular track and the
// in-memory copy of a whole disk as recorded tracks.
#pragma once

#include "core/types.h"

constexpr int GCR_NUM_TRACKS = 70;
constexpr int GCR_MAX_TRACK_SIZE = 7928;
constexpr int GCR_SECTOR_SIZE = 360;  // bytes of one sector as gcr_build_sector lays it out

// Track t lives in slot t - 1; a 1571's second side uses slots 36 to 70.
struct GcrImage {
    BYTE data[GCR_NUM_TRACKS * GCR_MAX_TRACK_SIZE];
    BYTE speed_zone[GCR_NUM_TRACKS * GCR_MAX_TRACK_SIZE];
    DWORD track_size[GCR_NUM_TRACKS];
};

void gcr_convert_4bytes_to_gcr(const BYTE *in, BYTE *out);
void gcr_convert_gcr_to_4bytes(const BYTE *in, BYTE *out);

// Writes the 360 bytes of one sector at dest. block: $07, 256 data bytes,
// checksum, 0, 0. error 20, 27 and 29 damage the header as the DOS sees it.
void gcr_build_sector(const BYTE *block, BYTE *dest, int track, int sector, BYTE id1, BYTE id2,
                      int error);

// 0, or -1 when the sector is not in the track.
int gcr_read_sector(const BYTE *track_bytes, int length, BYTE *out, int track, int sector);
int gcr_write_sector(BYTE *track_bytes, int length, const BYTE *in, int track, int sector);

// Position after the matching header's first five bytes, or -1.
int gcr_find_sector_header(int track, int sector, const BYTE *track_bytes, int length);
// Position of the first byte after the next sync, or -1 (no sync within 500 bytes).
int gcr_find_sync(int position, const BYTE *track_bytes, int length);
// Decodes 65 groups (260 bytes) from position, wrapping around the track.
void gcr_decode_block(BYTE *out, int position, const BYTE *track_bytes, int length);

GcrImage *gcr_image_new();
void gcr_image_free(GcrImage *image);
