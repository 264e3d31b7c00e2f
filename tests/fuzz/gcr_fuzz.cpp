// Fuzz target: the GCR decoder of the 1541 family. The input is
//   1 byte    track (1 to 42)
//   1 byte    sector (0 to 20)
//   the rest  a recorded track as the drive would read it (at most one
//             track's size), also taken as the data block below
// The track is searched for syncs and for the sector's header, the sector
// is read, written on a copy and read back, with every search bounded (a
// track of nothing but $FF must end too). Then the properties the drive
// relies on are checked: every 4 bytes survive coding to 5 and back, and a
// sector laid out by gcr_build_sector in a track of its own reads back as
// the block it was built from, also after a write of other data.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drive/gcr.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

static void fail(const char *what, int track, int sector)
{
    fprintf(stderr, "fuzz: gcr %s (track %d sector %d)\n", what, track, sector);
    abort();
}

// Reads, writes and reads again on a fuzzed track; only memory safety and
// termination are at stake here.
static void exercise_track(const uint8_t *bytes, int length, int track, int sector)
{
    static BYTE copy[GCR_MAX_TRACK_SIZE];
    std::memcpy(copy, bytes, (size_t)length);
    for (int pos : {0, length / 2, length - 1, length + 7})
        gcr_find_sync(pos, copy, length);
    gcr_find_sector_header(track, sector, copy, length);
    BYTE block[256];
    gcr_read_sector(copy, length, block, track, sector);
    std::memset(block, 0x5a, sizeof block);
    if (gcr_write_sector(copy, length, block, track, sector) == 0)
        gcr_read_sector(copy, length, block, track, sector);
}

static void check_round_trip(const uint8_t *data, size_t size, int track, int sector)
{
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        BYTE gcr[5], back[4];
        gcr_convert_4bytes_to_gcr(data + i, gcr);
        gcr_convert_gcr_to_4bytes(gcr, back);
        if (std::memcmp(back, data + i, 4) != 0)
            fail("4 bytes do not survive coding", track, sector);
    }

    // A track holding this one sector and a gap of $55.
    BYTE raw[260] = {0x07};
    for (size_t i = 0; i < 256; i++)
        raw[1 + i] = i < size ? data[i] : (BYTE)i;
    BYTE sum = 0;
    for (int i = 1; i <= 256; i++)
        sum ^= raw[i];
    raw[257] = sum;
    BYTE track_bytes[GCR_SECTOR_SIZE + 40];
    std::memset(track_bytes, 0x55, sizeof track_bytes);
    gcr_build_sector(raw, track_bytes, track, sector, 'F', 'Z', 0);
    BYTE out[256];
    if (gcr_read_sector(track_bytes, (int)sizeof track_bytes, out, track, sector) != 0)
        fail("built sector not found", track, sector);
    if (std::memcmp(out, raw + 1, 256) != 0)
        fail("built sector reads back wrong", track, sector);
    BYTE other[256];
    for (int i = 0; i < 256; i++)
        other[i] = (BYTE)(out[i] ^ 0xa5);
    if (gcr_write_sector(track_bytes, (int)sizeof track_bytes, other, track, sector) != 0)
        fail("built sector cannot be written", track, sector);
    if (gcr_read_sector(track_bytes, (int)sizeof track_bytes, out, track, sector) != 0
        || std::memcmp(out, other, 256) != 0)
        fail("written sector reads back wrong", track, sector);
    // Another sector's header is not this one's.
    if (gcr_read_sector(track_bytes, (int)sizeof track_bytes, out, track, (sector + 1) % 21) == 0)
        fail("a sector found under another number", track, sector);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int track = data[0] % 42 + 1;
    int sector = data[1] % 21;
    data += 2;
    size -= 2;
    int length = (int)(size < (size_t)GCR_MAX_TRACK_SIZE ? size : (size_t)GCR_MAX_TRACK_SIZE);
    if (length > 0)
        exercise_track(data, length, track, sector);
    check_round_trip(data, size, track, sector);
    return 0;
}

void fuzz_make_seeds(const std::string &dir)
{
    // A whole track of 21 sectors as the drive records it, a track of sync
    // only, one without any sync, and a sector whose data sync is missing.
    FuzzBytes track(2 + 21 * GCR_SECTOR_SIZE + 100, 0x55);
    track[0] = 0;   // track 1
    track[1] = 20;  // the last sector
    for (int s = 0; s < 21; s++) {
        BYTE raw[260] = {0x07};
        for (int i = 1; i <= 256; i++)
            raw[i] = (BYTE)(i * 3 + s);
        BYTE sum = 0;
        for (int i = 1; i <= 256; i++)
            sum ^= raw[i];
        raw[257] = sum;
        gcr_build_sector(raw, track.data() + 2 + s * GCR_SECTOR_SIZE, 1, s, 'F', 'Z', 0);
    }
    fuzz_save_seed(dir, "track", track);
    FuzzBytes sync(2 + 2000, 0xff);
    sync[0] = 17;
    sync[1] = 3;
    fuzz_save_seed(dir, "all-sync", sync);
    fuzz_save_seed(dir, "no-sync", FuzzBytes(2 + 1000, 0x55));
    FuzzBytes broken = track;
    for (size_t i = 2 + 20 * GCR_SECTOR_SIZE + 10; i < 2 + 20 * GCR_SECTOR_SIZE + 40; i++)
        broken[i] = 0x55;  // the last sector's data sync is gone
    fuzz_save_seed(dir, "missing-data-sync", broken);
    FuzzBytes errors = track;
    BYTE raw[260] = {0x07};
    gcr_build_sector(raw, errors.data() + 2 + 20 * GCR_SECTOR_SIZE, 1, 20, 'F', 'Z', 27);
    fuzz_save_seed(dir, "header-checksum-error", errors);
}
