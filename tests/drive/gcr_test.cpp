// GCR codec: the group code, the sector layout and the bounded sector search
// in circular tracks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drive/gcr.h"

namespace {

std::vector<BYTE> data_block(BYTE fill)
{
    // Marker, 256 data bytes, checksum and two zero bytes: 260 bytes are 65 groups of four, 325
    // bytes in GCR. The data runs through every byte value once, so its XOR is 0 for any fill.
    std::vector<BYTE> block(260, 0);
    block[0] = 0x07;
    BYTE sum = 0;
    for (int i = 0; i < 256; i++) {
        block[1 + i] = (BYTE)(fill + i);
        sum ^= block[1 + i];
    }
    block[257] = sum;
    return block;
}

// A track of blank bytes with one sector built at the given position.
std::vector<BYTE> track_with_sector(int length, int position, int track, int sector, int error = 0)
{
    // 0x55 holds no run of ones, so the blank part of the track is never taken for a sync.
    std::vector<BYTE> t((size_t)length, 0x55);
    std::vector<BYTE> sec(GCR_SECTOR_SIZE);
    gcr_build_sector(data_block(0x10).data(), sec.data(), track, sector, 'A', 'B', error);
    // The track is a circle: at position 6242 of 6250, byte 8 of the sector lands at index 0.
    for (int i = 0; i < GCR_SECTOR_SIZE; i++)
        t[(size_t)((position + i) % length)] = sec[(size_t)i];
    return t;
}

TEST(GcrCodecTest, EncodesAndDecodesTheExampleBytes)
{
    const BYTE zeros[4] = {0, 0, 0, 0};
    BYTE gcr[5];
    gcr_convert_4bytes_to_gcr(zeros, gcr);
    // Nibble 0 has the code 01010. Eight of them in a row make 01010010 10010100 and so on, which
    // is 52 94 A5 29 4A.
    const BYTE expect[5] = {0x52, 0x94, 0xA5, 0x29, 0x4A};
    EXPECT_EQ(std::memcmp(gcr, expect, 5), 0);
    BYTE back[4] = {1, 1, 1, 1};
    gcr_convert_gcr_to_4bytes(gcr, back);
    EXPECT_EQ(std::memcmp(back, zeros, 4), 0);

    const BYTE ff[5] = {0xff, 0xff, 0xff, 0xff, 0xff};
    gcr_convert_gcr_to_4bytes(ff, back);  // $1F is no code: nibble 0
    EXPECT_EQ(std::memcmp(back, zeros, 4), 0);

    // Every byte value survives the round trip.
    for (int v = 0; v < 256; v += 4) {
        BYTE in[4] = {(BYTE)v, (BYTE)(v + 1), (BYTE)(v + 2), (BYTE)(v + 3)}, out[4];
        gcr_convert_4bytes_to_gcr(in, gcr);
        gcr_convert_gcr_to_4bytes(gcr, out);
        EXPECT_EQ(std::memcmp(in, out, 4), 0) << v;
    }
}

TEST(GcrCodecTest, BuiltSectorHasTheLayoutAndReadsBack)
{
    std::vector<BYTE> sec(GCR_SECTOR_SIZE);
    gcr_build_sector(data_block(0x10).data(), sec.data(), 18, 3, 'A', 'B', 0);
    // Both ends of the two five-byte syncs. The header's ten GCR bytes lie between them at 5 to
    // 14, followed by a gap, and the data block starts at 29.
    for (int i : {0, 4, 24, 28})
        EXPECT_EQ(sec[(size_t)i], 0xff) << i;
    EXPECT_EQ(sec[15], 0x55);
    EXPECT_EQ(sec[359], 0x55);
    BYTE header[8];
    // Five GCR bytes give four plain ones, so the eight-byte header takes two calls.
    gcr_convert_gcr_to_4bytes(&sec[5], header);
    gcr_convert_gcr_to_4bytes(&sec[10], header + 4);
    EXPECT_EQ(header[0], 0x08);
    // The XOR of the four bytes that follow: 18 ^ 3 is 17, 'B' ^ 'A' is 3, together 18. The ID is
    // stored with its second character first.
    EXPECT_EQ(header[1], (BYTE)(18 ^ 3 ^ 'B' ^ 'A'));
    EXPECT_EQ(header[2], 3);
    EXPECT_EQ(header[3], 18);
    EXPECT_EQ(header[4], 'B');
    EXPECT_EQ(header[5], 'A');

    std::vector<BYTE> t = track_with_sector(7000, 100, 18, 3);
    BYTE out[256];
    ASSERT_EQ(gcr_read_sector(t.data(), (int)t.size(), out, 18, 3), 0);
    // The read returns the data alone, hence the + 1 past the block's marker.
    EXPECT_EQ(std::memcmp(out, data_block(0x10).data() + 1, 256), 0);
    EXPECT_EQ(gcr_read_sector(t.data(), (int)t.size(), out, 18, 4), -1);
    EXPECT_EQ(gcr_read_sector(t.data(), (int)t.size(), out, 17, 3), -1);
}

TEST(GcrCodecTest, HeaderErrorsAsTheDosSeesThem)
{
    BYTE out[256];
    std::vector<BYTE> t = track_with_sector(7000, 0, 1, 0, 20);
    EXPECT_EQ(gcr_find_sector_header(1, 0, t.data(), (int)t.size()), -1);
    // Sectors built with these errors are still found and read, so a 0 from the read does not
    // prove that the header's checksum or ID was right.
    for (int error : {27, 29}) {
        t = track_with_sector(7000, 0, 1, 0, error);
        EXPECT_EQ(gcr_read_sector(t.data(), (int)t.size(), out, 1, 0), 0) << error;
    }
}

TEST(GcrCodecTest, SearchWrapsAroundTheTrackAndStaysBounded)
{
    BYTE out[256];
    // The header starts three bytes before the end and goes on at the start.
    std::vector<BYTE> t = track_with_sector(6250, 6250 - 8, 5, 7);
    EXPECT_EQ(gcr_read_sector(t.data(), (int)t.size(), out, 5, 7), 0);

    // A track that is all sync has no end of sync to wait for; the search must give up after a
    // bounded distance instead of circling forever.
    std::vector<BYTE> all_sync(6250, 0xff);
    EXPECT_EQ(gcr_find_sector_header(1, 0, all_sync.data(), (int)all_sync.size()), -1);
    EXPECT_EQ(gcr_read_sector(all_sync.data(), (int)all_sync.size(), out, 1, 0), -1);

    // A header with more than 500 bytes before the next sync.
    t = track_with_sector(7000, 0, 1, 0);
    // Wipes everything after the header, including the data block's sync at 24 to 28. The header
    // is still there to be matched, but the only sync left is its own.
    for (int i = 15; i < 15 + 600; i++)
        t[(size_t)i] = 0x55;
    EXPECT_EQ(gcr_read_sector(t.data(), (int)t.size(), out, 1, 0), -1);
}

TEST(GcrCodecTest, RewritingAWrappingDataBlockStoresPastTheEndAtTheStart)
{
    const int length = 6250;
    // The sector starts at 6150 and its data block at 6179, so 71 of the 325 GCR bytes fit before
    // the end and 254 go to the start.
    std::vector<BYTE> t = track_with_sector(length, length - 100, 2, 1);
    std::vector<BYTE> before = t;
    BYTE data[256];
    // Runs downwards, unlike the block the track was built with, so reading it back proves the
    // rewrite.
    for (int i = 0; i < 256; i++)
        data[i] = (BYTE)(255 - i);
    ASSERT_EQ(gcr_write_sector(t.data(), length, data, 2, 1), 0);
    BYTE out[256];
    ASSERT_EQ(gcr_read_sector(t.data(), length, out, 2, 1), 0);
    EXPECT_EQ(std::memcmp(out, data, 256), 0);
    EXPECT_NE(std::memcmp(t.data(), before.data(), 200), 0);  // the start of the track took the rest
    // Nothing outside the data block changed: the header stays.
    EXPECT_EQ(std::memcmp(&t[(size_t)(length - 100)], &before[(size_t)(length - 100)], 29), 0);
}

TEST(GcrImageTest, NewImageHasRoomForSeventyTracks)
{
    GcrImage *image = gcr_image_new();
    ASSERT_NE(image, nullptr);
    // Writes the very last byte of the last track, which must lie inside the allocation; index 69
    // is likewise the seventieth track's size.
    image->data[GCR_NUM_TRACKS * GCR_MAX_TRACK_SIZE - 1] = 1;
    image->track_size[69] = 6250;
    gcr_image_free(image);
}

}  // namespace
