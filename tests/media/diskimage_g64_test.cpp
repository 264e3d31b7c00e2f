// G64 images and blank image creation: header checks, whole-image load with
// speed zones, bounds taken from the file, track writes, and the blank files
// of every type, with a created G64 formatted and used by the virtual drive.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/platform/platform.h"
#include "core/util.h"
#include "disk_fixture.h"
#include "drive/gcr.h"
#include "log_capture.h"
#include "media/diskimage.h"
#include "media/vdrive.h"

namespace {

// Builds G64 images byte by byte, or has the library create them, and checks what the image layer
// and the virtual drive make of them. A handmade image goes from g64_file through write into a G64
// object, whose constructor opens the file and whose destructor closes it; some tests damage bytes
// before the write. With a GCR buffer attached the open also loads the tracks, so a bad track
// fails the open itself and not a later track read. Outcomes are judged by return codes, captured
// log text and the file's bytes read back by path.
typedef std::vector<unsigned char> Bytes;

// Stores the value low byte first, as the G64 tables hold it: 684 becomes $AC $02 $00 $00. The
// four bytes must already exist, since nothing here grows the vector.
void put32(Bytes &b, size_t at, unsigned v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

// A G64 with `half_tracks` entries whose full track 1 has a record of
// `length` bytes (all $55) and the given speed entry; other tracks absent.
Bytes g64_file(int half_tracks = 84, int track_size = 7928, int length = 7000, unsigned speed = 3)
{
    // Two tables of four-byte entries follow the 12 header bytes, first track offsets and then
    // speeds, which makes eight bytes per half track. A zero offset marks an absent track. With 84
    // entries the tables end at 12 + 672 = 684.
    Bytes b(12 + 8 * (size_t)half_tracks, 0);
    std::memcpy(b.data(), "GCR-1541", 8);
    b[9] = (unsigned char)half_tracks;
    b[10] = (unsigned char)(track_size & 0xff);
    b[11] = (unsigned char)(track_size >> 8);
    // Track 1's record starts where the vector ends right now, directly behind the tables, so this
    // has to run before the record is pushed.
    put32(b, 12, (unsigned)b.size());
    put32(b, 12 + 4 * (size_t)half_tracks, speed);
    b.push_back((unsigned char)(length & 0xff));
    b.push_back((unsigned char)(length >> 8));
    // The data area is 7928 bytes whatever length and track_size claim, so a test can declare a
    // wrong value without moving anything. With 84 entries the file has 684 + 2 + 7928 = 8614
    // bytes.
    b.insert(b.end(), 7928, 0x55);
    return b;
}

// Holds one open image for a scope. The name is a heap copy: after a successful open
// disk_image_close releases it, after a failed one the constructor does.
struct G64 {
    DiskImage image{};
    GcrImage *gcr = nullptr;
    int result = -1;
    G64(const std::string &path, bool with_gcr, int read_only = 0)
    {
        image.name = strdup(path.c_str());
        image.read_only = read_only;
        if (with_gcr)
            gcr = gcr_image_new();
        // Must be set before the open, which loads the whole image only when a buffer is attached.
        image.gcr = gcr;
        result = disk_image_open(&image);
        if (result < 0)
            std::free(image.name);
    }
    ~G64()
    {
        // The image still points at the buffer, so it is closed before the buffer is freed.
        if (result == 0)
            disk_image_close(&image);
        if (gcr != nullptr)
            gcr_image_free(gcr);
    }
};

class G64Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        disk_image_init();
        vdrive_init();
    }
    DiskTempDir dir;
    // The default name overwrites the previous file, so a test that still has that image open must
    // pass another name.
    std::string write(const Bytes &b, const char *name = "t.g64")
    {
        std::string path = dir.file(name);
        disk_write_bytes(path, b);
        return path;
    }
};

TEST_F(G64Test, HeaderChecks)
{
    {
        G64 g(write(g64_file()), false);
        ASSERT_EQ(g.result, 0);
        EXPECT_EQ(g.image.type, DISK_IMAGE_TYPE_G64);
        EXPECT_EQ(g.image.tracks, 42);
    }
    struct Case {
        Bytes file;
        const char *message;
    };
    Bytes version = g64_file();
    version[8] = 1;
    // The limits are tight: counts of 70 and 84 open in other tests while 69 and 85 fail, and 7929
    // is one above the accepted track size.
    for (const Case &c : {Case{g64_file(69), "Import GCR: Invalid number of tracks (69)."},
                          Case{g64_file(85), "Import GCR: Invalid number of tracks (85)."},
                          Case{g64_file(84, 7929), "Import GCR: Invalid track field number 7929."},
                          Case{version, "Import GCR: Unknown GCR image version 1."}}) {
        LogCapture log;
        G64 g(write(c.file), false);
        EXPECT_EQ(g.result, -1) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
    // An odd count rounds down: 71 / 2 gives 35 full tracks.
    G64 odd(write(g64_file(71)), false);
    EXPECT_EQ(odd.image.tracks, 35);
}

TEST_F(G64Test, WholeImageLoadWithZones)
{
    {
        G64 g(write(g64_file(84, 7928, 7000, 2)), true);
        ASSERT_EQ(g.result, 0);
        EXPECT_EQ(g.gcr->track_size[0], 7000u);
        EXPECT_EQ(g.gcr->data[0], 0x55);
        // The zone is filled in beyond the 7000 data bytes, up to index 7927.
        EXPECT_EQ(g.gcr->speed_zone[7927], 2);
        EXPECT_EQ(g.gcr->track_size[1], 6250u);  // absent: blank
        // Tracks lie GCR_MAX_TRACK_SIZE bytes apart in the buffer, so this is the first byte of
        // track 2.
        EXPECT_EQ(g.gcr->data[GCR_MAX_TRACK_SIZE], 0xff);
    }
    {
        // A speed map: $1B gives the zones 0, 1, 2, 3.
        Bytes b = g64_file(84, 7928, 5000, 0);
        // A speed entry of 0 to 3 is a zone for the whole track; a larger one is the file offset
        // of a map, here 8614, the old end of the file.
        unsigned map_at = (unsigned)b.size();
        // A map byte covers four data bytes, two bits each from the top: $1B is 00 01 10 11. The
        // 5000 data bytes need 1250 map bytes.
        Bytes map((5000 + 3) / 4, 0x1b);
        b.insert(b.end(), map.begin(), map.end());
        put32(b, 12 + 4 * 84, map_at);
        G64 g(write(b), true);
        ASSERT_EQ(g.result, 0);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(g.gcr->speed_zone[i], i % 4) << i;
    }
    {
        LogCapture log;
        G64 g(write(g64_file(84, 7928, 4999)), true);
        EXPECT_EQ(g.result, -1);
        EXPECT_TRUE(log.contains("Track field length 4999 is not supported."));
    }
}

TEST_F(G64Test, OffsetsLengthsAndMapsAreBoundedByTheFile)
{
    Bytes past = g64_file();
    put32(past, 12, 0x7fffffff);
    Bytes cut = g64_file();
    cut.resize(12 + 8 * 84 + 2 + 6000);  // the record ends before its length
    Bytes map = g64_file(84, 7928, 7000, 0);
    // Ten bytes remain at this offset, while a map for 7000 data bytes takes 1750.
    put32(map, 12 + 4 * 84, (unsigned)map.size() - 10);  // the map runs off the end
    for (const Bytes &b : {past, cut, map}) {
        LogCapture log;
        G64 g(write(b), true);
        EXPECT_EQ(g.result, -1);
        EXPECT_TRUE(log.contains("Could not read GCR disk image.")) << log.text();
    }
    G64 g(write(cut), false);  // the header alone is sound
    ASSERT_EQ(g.result, 0);
    BYTE track[GCR_MAX_TRACK_SIZE];
    int length = 0;
    EXPECT_EQ(disk_image_read_gcr_track(&g.image, 1, track, &length), -1);
    EXPECT_EQ(disk_image_read_gcr_track(&g.image, 2, track, &length), 0);  // absent
    EXPECT_EQ(length, 6250);
    EXPECT_EQ(track[6000], 0xff);
    BYTE sector[256];
    // The blank track is $FF filler, in which no sector can be found.
    EXPECT_EQ(disk_image_read_sector(&g.image, sector, 2, 0), -1);

    // A track past a short offset table is absent, not read from the speed table.
    G64 short_table(write(g64_file(70, 7928, 7000, 3), "short.g64"), false);
    // With 70 entries, track 36 would have its offset at 12 + 8 * 35 = 292, which is also 12 + 4 *
    // 70, the first speed entry. Its value 3 must not be taken for an offset.
    ASSERT_EQ(short_table.result, 0);
    length = 0;
    EXPECT_EQ(disk_image_read_gcr_track(&short_table.image, 36, track, &length), 0);
    EXPECT_EQ(length, 6250);
}

TEST_F(G64Test, ZoneQueriesAnswerZeroOutsideTheirTables)
{
    // The argument counts tracks from 0, so 17 asks about track 18, the first in zone 2.
    EXPECT_EQ(disk_image_speed_zone_1541(0), 3);
    EXPECT_EQ(disk_image_speed_zone_1541(17), 2);
    EXPECT_EQ(disk_image_speed_zone_1541(24), 1);
    EXPECT_EQ(disk_image_speed_zone_1541(30), 0);
    EXPECT_EQ(disk_image_speed_zone_1571(35), 3);
    EXPECT_EQ(disk_image_speed_zone_1571(69), 0);
    for (int i : {-1, 48, 1000})
        EXPECT_EQ(disk_image_speed_zone_1541(i), 0) << i;
    for (int i : {-1, 70, 71, 72, 100000})
        EXPECT_EQ(disk_image_speed_zone_1571(i), 0) << i;
}

TEST_F(G64Test, TrackWritesKeepTheFilesZone)
{
    std::string path = write(g64_file(84, 7928, 7000, 2));
    G64 g(path, true);
    ASSERT_EQ(g.result, 0);
    // Memory now says zone 3 while the file says 2, which shows below whose value survives the
    // write.
    std::memset(g.gcr->speed_zone, 3, GCR_MAX_TRACK_SIZE);
    BYTE *bytes = g.gcr->data;
    bytes[0] = 0x12;
    EXPECT_EQ(disk_image_write_gcr_track(&g.image, 1, 7000, g.gcr->speed_zone, bytes), 0);
    Bytes f = disk_read_bytes(path);
    size_t record = 12 + 8 * 84;
    // The record's first two bytes are its length, so the track data starts at + 2.
    EXPECT_EQ(f[record + 2], 0x12);
    EXPECT_EQ(f[12 + 4 * 84], 2);  // the file's zone stays
    g.gcr->speed_zone[100] = 1;     // a zone change inside the track
    LogCapture log;
    EXPECT_EQ(disk_image_write_gcr_track(&g.image, 1, 7000, g.gcr->speed_zone, bytes), -1);
    EXPECT_TRUE(log.contains("Saving different speed zones is not supported yet."));

    // An absent track is appended.
    BYTE track[GCR_MAX_TRACK_SIZE];
    std::memset(track, 0x33, sizeof track);
    long before = (long)disk_read_bytes(path).size();
    // No zone array is needed here. The file grows by a full record, 2 + 7928 bytes, although the
    // track has just 6000.
    EXPECT_EQ(disk_image_write_gcr_track(&g.image, 3, 6000, nullptr, track), 0);
    int length = 0;
    ASSERT_EQ(disk_image_read_gcr_track(&g.image, 3, track, &length), 0);
    EXPECT_EQ(length, 6000);
    EXPECT_EQ(track[5999], 0x33);
    EXPECT_EQ((long)disk_read_bytes(path).size(), before + 7930);
}

TEST_F(G64Test, CreatedImagesHaveTheirSizes)
{
    struct Case {
        int type;
        long size;
    };
    for (const Case &c : {Case{DISK_IMAGE_TYPE_D64, 174848}, Case{DISK_IMAGE_TYPE_ZUB, 64 + 174848},
                          Case{DISK_IMAGE_TYPE_D67, 176640}, Case{DISK_IMAGE_TYPE_D71, 349696},
                          Case{DISK_IMAGE_TYPE_D81, 819200}, Case{DISK_IMAGE_TYPE_D80, 533248},
                          Case{DISK_IMAGE_TYPE_D82, 1066496}, Case{DISK_IMAGE_TYPE_TAP, 24},
                          Case{DISK_IMAGE_TYPE_G64, 12 + 8 * 84 + 42 * 7930}}) {
        std::string path = dir.file("c" + std::to_string(c.type));
        ASSERT_EQ(disk_image_create(path.c_str(), c.type), 0) << c.type;
        Bytes b = disk_read_bytes(path);
        EXPECT_EQ((long)b.size(), c.size) << c.type;
        if (c.type == DISK_IMAGE_TYPE_D64) {
            EXPECT_EQ(b, Bytes(174848, 0));
        } else if (c.type == DISK_IMAGE_TYPE_ZUB) {
            EXPECT_EQ(Bytes(b.begin(), b.begin() + 9), Bytes({0x43, 0x15, 0x41, 0x64, 1, 2, 1, 35, 1}));
        } else if (c.type == DISK_IMAGE_TYPE_TAP) {
            // The last eight bytes are a little-endian length of 4 and the four zero data bytes it
            // counts.
            EXPECT_EQ(Bytes(b.begin(), b.end()),
                      Bytes({'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
        }
    }
    LogCapture log;
    EXPECT_EQ(disk_image_create(dir.file("bad").c_str(), 1234), -1);
    EXPECT_TRUE(log.contains("Wrong image type.  Cannot create disk image."));
}

TEST_F(G64Test, FailedCreationLeavesTheOldFile)
{
    std::string path = dir.file("keep.d64");
    disk_write_bytes(path, Bytes(100, 7));
    // Acts like a full disk. The table is global, so it is reset before the checks, and the
    // directory is then searched for leftovers.
    platform_sys.fwrite = [](const void *, size_t, size_t, FILE *) -> size_t {
        errno = ENOSPC;
        return 0;
    };
    int rc = disk_image_create(path.c_str(), DISK_IMAGE_TYPE_D64);
    platform_syscalls_reset();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(disk_read_bytes(path), Bytes(100, 7));
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path)) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 1);  // no temporary left behind
}

TEST_F(G64Test, CreatedG64HoldsFormattedTracksTheDriveCanUse)
{
    std::string path = dir.file("new.g64");
    ASSERT_EQ(disk_image_create(path.c_str(), DISK_IMAGE_TYPE_G64), 0);
    {
        // This scope closes the image before the formatting below opens the same file for writing.
        G64 g(path, true);
        ASSERT_EQ(g.result, 0);
        EXPECT_EQ(g.image.tracks, 42);
        EXPECT_EQ(g.gcr->track_size[0], 7692u);
        BYTE sector[256];
        // 21 sectors of 360 bytes fill 7560 bytes; the rest of the 7692-byte track is $FF gap, as
        // the check after the loop shows.
        for (int s = 0; s < 21; s++)
            EXPECT_EQ(gcr_read_sector(g.gcr->data, 7560, sector, 1, s), 0) << s;
        EXPECT_EQ(g.gcr->data[7560], 0xff);
        EXPECT_EQ(g.gcr->track_size[17], 7142u);
        EXPECT_EQ(g.gcr->speed_zone[17 * GCR_MAX_TRACK_SIZE], 2);
    }

    LogCapture log;
    ASSERT_EQ(vdrive_format_image(path.c_str(), "G64 DISK,GD"), 0) << log.text();
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    // At 254 data bytes per block this needs three blocks (254 + 254 + 92), so the block chain is
    // followed too.
    Bytes data(600);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)i;
    EXPECT_EQ(disk_save(drive, "ON GCR", data), 0) << log.text();
    vdrive_close_image_temporary(drive);
    // Opening again makes the load depend on what reached the file.
    drive = vdrive_open_image_temporary(path.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(disk_load(drive, "ON GCR"), data);
    vdrive_close_image_temporary(drive);

    std::string d64 = dir.file("made.d64");
    ASSERT_EQ(vdrive_create_and_format_image(d64.c_str(), "MADE,MD", DISK_IMAGE_TYPE_D64), 0);
    drive = vdrive_open_image_temporary(d64.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(std::memcmp(drive->bam + drive->bam_name_offset, "MADE", 4), 0);
    vdrive_close_image_temporary(drive);
    EXPECT_EQ(vdrive_create_and_format_image(dir.file("x").c_str(), "X,X", 4321), -1);
}

}  // namespace
