// GCR codec (see gcr.h).
//
// A track is circular: byte length - 1 is followed by byte 0. Every search
// here is bounded, by the track length for headers and by 500 bytes for the
// data sync, so a track without the sector (even one of all $FF) ends the
// search instead of looping. Nothing is allocated per sector.
#include "drive/gcr.h"

#include <cstdlib>
#include <cstring>

#include "core/util.h"

// Indexed by nibble. However these codes are joined, they give at most two 0 bits and at most
// eight 1 bits in a row, far short of the 40 one bits gcr_build_sector writes as a sync.
static constexpr BYTE gcr_encode_table[16] = {0x0a, 0x0b, 0x12, 0x13, 0x0e, 0x0f, 0x16, 0x17,
                                          0x09, 0x19, 0x1a, 0x1b, 0x0d, 0x1d, 0x1e, 0x15};

// Inverse of the table above; the 16 codes not in it decode to 0.
static constexpr BYTE gcr_decode_entry(int code)
{
    for (int n = 0; n < 16; n++)
        if (gcr_encode_table[n] == code)
            return (BYTE)n;
    // Decoding therefore reports no error: an invalid code reads as nibble 0, just as $0a does.
    return 0;
}

static const BYTE gcr_decode_table[32] = {
    gcr_decode_entry(0),  gcr_decode_entry(1),  gcr_decode_entry(2),  gcr_decode_entry(3),
    gcr_decode_entry(4),  gcr_decode_entry(5),  gcr_decode_entry(6),  gcr_decode_entry(7),
    gcr_decode_entry(8),  gcr_decode_entry(9),  gcr_decode_entry(10), gcr_decode_entry(11),
    gcr_decode_entry(12), gcr_decode_entry(13), gcr_decode_entry(14), gcr_decode_entry(15),
    gcr_decode_entry(16), gcr_decode_entry(17), gcr_decode_entry(18), gcr_decode_entry(19),
    gcr_decode_entry(20), gcr_decode_entry(21), gcr_decode_entry(22), gcr_decode_entry(23),
    gcr_decode_entry(24), gcr_decode_entry(25), gcr_decode_entry(26), gcr_decode_entry(27),
    gcr_decode_entry(28), gcr_decode_entry(29), gcr_decode_entry(30), gcr_decode_entry(31),
};

// Eight nibbles become eight 5-bit codes, high nibble first, so 32 bits grow to 40. A leading $08
// gives 01010 01001, which makes the first output byte $52.
void gcr_convert_4bytes_to_gcr(const BYTE *in, BYTE *out)
{
    unsigned long long bits = 0;
    for (int i = 0; i < 4; i++) {
        bits = (bits << 5) | gcr_encode_table[in[i] >> 4];
        bits = (bits << 5) | gcr_encode_table[in[i] & 0x0f];
    }
    // The last code sits in the lowest bits, so the output is filled from its end.
    for (int i = 4; i >= 0; i--) {
        out[i] = (BYTE)(bits & 0xff);
        bits >>= 8;
    }
}

// All five input bytes are gathered before the first output byte is written.
void gcr_convert_gcr_to_4bytes(const BYTE *in, BYTE *out)
{
    unsigned long long bits = 0;
    for (int i = 0; i < 5; i++)
        bits = (bits << 8) | in[i];
    for (int i = 3; i >= 0; i--) {
        BYTE lo = gcr_decode_table[bits & 0x1f];
        bits >>= 5;
        BYTE hi = gcr_decode_table[bits & 0x1f];
        bits >>= 5;
        out[i] = (BYTE)((hi << 4) | lo);
    }
}

// The layout is 5 sync bytes, 10 header bytes, 9 gap bytes, 5 sync bytes, 325 data bytes and 6 gap
// bytes, 360 in all. The block is encoded as given, so its mark and checksum must already be in
// place.
void gcr_build_sector(const BYTE *block, BYTE *dest, int track, int sector, BYTE id1, BYTE id2,
                      int error)
{
    BYTE header[8];
    BYTE hid1 = (error == 29) ? (BYTE)~id1 : id1;
    // The sum uses the ID as recorded, so error 29 leaves a header whose checksum still fits and
    // only the ID differs.
    BYTE checksum = (BYTE)(track ^ sector ^ id2 ^ hid1);
    header[0] = (error == 20) ? 0xff : 0x08;
    header[1] = (error == 27) ? (BYTE)~checksum : checksum;
    header[2] = (BYTE)sector;
    header[3] = (BYTE)track;
    header[4] = id2;
    header[5] = hid1;
    header[6] = 0x0f;
    header[7] = 0x0f;

    BYTE *p = dest;
    std::memset(p, 0xff, 5);
    p += 5;
    gcr_convert_4bytes_to_gcr(header, p);
    gcr_convert_4bytes_to_gcr(header + 4, p + 5);
    p += 10;
    std::memset(p, 0x55, 9);
    p += 9;
    std::memset(p, 0xff, 5);
    p += 5;
    for (int i = 0; i < 65; i++, p += 5)
        gcr_convert_4bytes_to_gcr(block + i * 4, p);
    std::memset(p, 0x55, 6);
}

// Only the mark, sector and track are compared. A header built with error 27 or 29 is still found,
// while one built with error 20 is not.
int gcr_find_sector_header(int track, int sector, const BYTE *track_bytes, int length)
{
    if (length <= 0)
        return -1;
    int pos = 0;
    int count = 0;  // bytes of sync skipped over the whole search
    bool wrapped = false;
    for (;;) {
        // 1. next $FF, without wrapping
        while (pos < length && track_bytes[pos] != 0xff)
            pos++;
        if (pos >= length)
            return -1;
        // 2. skip the sync run, wrapping
        while (track_bytes[pos] == 0xff) {
            pos++;
            if (pos >= length) {
                pos = 0;
                // The search began at byte 0, so after a wrap the header behind this sync is the
                // last one tried.
                wrapped = true;
            }
            if (++count >= length)
                return -1;
        }
        // 3. one group
        BYTE group[5], header[4];
        for (int i = 0; i < 5; i++) {
            group[i] = track_bytes[pos];
            pos++;
            if (pos >= length) {
                pos = 0;
                wrapped = true;
            }
        }
        gcr_convert_gcr_to_4bytes(group, header);
        if (header[0] == 0x08 && header[2] == sector && header[3] == track)
            return pos;
        // 4.
        if (wrapped)
            return -1;
    }
}

int gcr_find_sync(int position, const BYTE *track_bytes, int length)
{
    if (length <= 0 || position < 0)
        return -1;
    int pos = position % length;
    int n = 0;
    while (track_bytes[pos] != 0xff) {
        // The sync has to begin within the first 500 bytes looked at; a shorter track is simply
        // gone round again.
        if (++n >= 500)
            return -1;
        pos = (pos + 1) % length;
    }
    // A track of nothing but sync has no end of sync.
    for (int skipped = 0; track_bytes[pos] == 0xff; skipped++) {
        if (skipped >= length)
            return -1;
        pos = (pos + 1) % length;
    }
    return pos;
}

// The position must already lie within the track, as gcr_find_sync returns it; only the steps
// after the first byte wrap.
void gcr_decode_block(BYTE *out, int position, const BYTE *track_bytes, int length)
{
    int pos = position;
    for (int g = 0; g < 65; g++) {
        BYTE group[5];
        for (int i = 0; i < 5; i++) {
            group[i] = track_bytes[pos];
            pos = (pos + 1) % length;
        }
        gcr_convert_gcr_to_4bytes(group, out + g * 4);
    }
}

// Where the data block of the sector starts: after the first sync behind
// its header; -1 when either is missing.
static int gcr_find_data_block(const BYTE *track_bytes, int length, int track, int sector)
{
    int pos = gcr_find_sector_header(track, sector, track_bytes, length);
    return pos < 0 ? -1 : gcr_find_sync(pos, track_bytes, length);
}

// The output is written only on success, so a missing sector or a block without the $07 mark
// leaves it untouched.
int gcr_read_sector(const BYTE *track_bytes, int length, BYTE *out, int track, int sector)
{
    int pos = gcr_find_data_block(track_bytes, length, track, sector);
    if (pos < 0)
        return -1;
    BYTE block[260];
    gcr_decode_block(block, pos, track_bytes, length);
    if (block[0] != 0x07)
        return -1;
    std::memcpy(out, block + 1, 256);
    return 0;
}

// Only the 325 bytes of the data block are replaced, in place; header, syncs and gaps stay. The
// old block's mark is not checked, so a sector that gcr_read_sector refuses for its mark can be
// written again.
int gcr_write_sector(BYTE *track_bytes, int length, const BYTE *in, int track, int sector)
{
    int pos = gcr_find_data_block(track_bytes, length, track, sector);
    if (pos < 0)
        return -1;
    BYTE block[260];
    block[0] = 0x07;
    std::memcpy(block + 1, in, 256);
    // The checksum is the XOR of the 256 data bytes, without the mark; a block filled with one
    // value gives 0.
    BYTE sum = 0;
    for (int i = 0; i < 256; i++)
        sum ^= in[i];
    block[257] = sum;
    block[258] = 0;
    block[259] = 0;
    for (int g = 0; g < 65; g++) {
        BYTE group[5];
        gcr_convert_4bytes_to_gcr(block + g * 4, group);
        for (int i = 0; i < 5; i++) {
            track_bytes[pos] = group[i];
            pos = (pos + 1) % length;
        }
    }
    return 0;
}

// The two byte arrays alone take 1,109,920 bytes, so the image lives on the heap. The caller owns
// it and hands it back through gcr_image_free.
GcrImage *gcr_image_new()
{
    return (GcrImage *)xmalloc(sizeof(GcrImage));
}

// Null is accepted, since std::free ignores it.
void gcr_image_free(GcrImage *image)
{
    std::free(image);
}
