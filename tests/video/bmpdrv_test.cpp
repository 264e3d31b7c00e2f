// The BMP writer: exact file layout at 4 and 8 bits, refusal of large
// palettes, file names.
#include "video/bmpdrv.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log_capture.h"
#include "synthetic_picture.h"
#include "temp_dir.h"
#include "video/gfxoutput.h"
#include "video/screenshot.h"

namespace {

// Saves synthetic pictures as BMP files, reads them back as raw bytes and compares header, palette
// and pixels with the picture they came from. Most tests go through screenshot_save_descriptor(),
// while the row padding test calls bmpdrv_save() directly to choose odd widths. check_header()
// covers the fields common to the layouts, using le16() and le32(), and the tests then look at the
// pixel data themselves. The remaining tests cover file names and saves that must fail, including
// what is left on disk afterwards.
std::vector<BYTE> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds the value from its lowest byte up. The top byte is cast first because a byte of 0x80 or
// more shifted by 24 does not fit a signed int. The index is not checked, so at + 3 must lie
// inside the data.
unsigned int le32(const std::vector<BYTE> &d, size_t at)
{
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<unsigned int>(d[at + 3]) << 24;
}

unsigned int le16(const std::vector<BYTE> &d, size_t at)
{
    return d[at] | d[at + 1] << 8;
}

bool exists(const std::string &path)
{
    return std::ifstream(path).good();
}

class BmpdrvTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gfxoutput_init();
        screenshot_init();
    }

    // The header fields every BMP shares, for a palette of count entries.
    static void check_header(const std::vector<BYTE> &d, unsigned int width, unsigned int height,
                             unsigned int bpp, unsigned int count, unsigned int row_size)
    {
        // 14 bytes of file header, 40 of info header, then 4 bytes for each palette entry: 16
        // colours put the pixels at 118, 17 colours at 122.
        unsigned int offset = 54 + 4 * count;
        // The last field read below covers bytes 50 to 53, so 54 bytes are enough for every
        // access.
        ASSERT_GE(d.size(), 54u);
        EXPECT_EQ(d[0], 'B');
        EXPECT_EQ(d[1], 'M');
        // The size stated in the header and the real length of the file must both agree with the
        // computed layout.
        EXPECT_EQ(le32(d, 2), offset + row_size * height);
        EXPECT_EQ(d.size(), offset + row_size * height);
        EXPECT_EQ(le32(d, 6), 0u);
        EXPECT_EQ(le32(d, 10), offset);
        EXPECT_EQ(le32(d, 14), 40u);
        EXPECT_EQ(le32(d, 18), width);
        // A positive height means that the rows are stored from the bottom up.
        EXPECT_EQ(le32(d, 22), height);
        EXPECT_EQ(le16(d, 26), 1u);
        EXPECT_EQ(le16(d, 28), bpp);
        // Zero here means no compression, and for such files the image size that follows may be
        // zero too.
        EXPECT_EQ(le32(d, 30), 0u);
        EXPECT_EQ(le32(d, 34), 0u);
        EXPECT_EQ(le32(d, 38), 4000u);
        EXPECT_EQ(le32(d, 42), 4000u);
        EXPECT_EQ(le32(d, 46), count);
        EXPECT_EQ(le32(d, 50), count);
    }

    TempDir dir;
};

TEST_F(BmpdrvTest, SixteenColoursGiveAFourBitBottomUpFile)
{
    SyntheticPicture pic(16);
    std::string base = dir.file("shot");
    ASSERT_EQ(screenshot_save_descriptor("BMP", base.c_str(), &pic.desc), 0);

    std::vector<BYTE> d = read_file(base + ".bmp");
    // 384 pixels at two to a byte give 192 bytes, already a multiple of four, so this picture has
    // no padding.
    check_header(d, 384, 271, 4, 16, 192);
    EXPECT_EQ(d.size(), 118u + 192u * 271u);
    for (unsigned int i = 0; i < 16; i++) {
        // A BMP palette entry is stored as blue, green, red and a zero byte.
        EXPECT_EQ(d[54 + 4 * i], pic.palette->entries[i].blue);
        EXPECT_EQ(d[55 + 4 * i], pic.palette->entries[i].green);
        EXPECT_EQ(d[56 + 4 * i], pic.palette->entries[i].red);
        EXPECT_EQ(d[57 + 4 * i], 0);
    }
    // The first row in the file is the last output line; left pixel high nibble.
    for (unsigned int row = 0; row < 271; row++) {
        unsigned int line = 270 - row;
        for (unsigned int k = 0; k < 192; k++) {
            // Two neighbouring pixels share a byte: indices 3 and 10 give 0x3A.
            BYTE want = static_cast<BYTE>(pic.index_at(2 * k, line) << 4 | pic.index_at(2 * k + 1, line));
            ASSERT_EQ(d[118 + row * 192 + k], want) << "row " << row << " byte " << k;
        }
    }
}

TEST_F(BmpdrvTest, SeventeenColoursGiveAnEightBitFile)
{
    // 17 is the first count whose highest index, 16, no longer fits into four bits.
    SyntheticPicture pic(17);
    std::string base = dir.file("eight.bmp");
    ASSERT_EQ(screenshot_save_descriptor("BMP", base.c_str(), &pic.desc), 0);
    std::vector<BYTE> d = read_file(base);
    check_header(d, 384, 271, 8, 17, 384);
    unsigned int offset = 54 + 4 * 17;
    for (unsigned int x = 0; x < 384; x += 7) {
        EXPECT_EQ(d[offset + x], pic.index_at(x, 270));            // first row: last line
        EXPECT_EQ(d[offset + 270 * 384 + x], pic.index_at(x, 0));  // last row: first line
    }
}

TEST_F(BmpdrvTest, RowsArePaddedToFourBytes)
{
    // The driver writes what the descriptor says: a picture 10 pixels wide.
    struct Case {
        // Rows round up to a multiple of four bytes. At 4 bits, 10 or 9 pixels need 5 bytes and
        // take 8, while 8 pixels need exactly 4. At 8 bits, 10 pixels take 12 and 12 pixels stay
        // at 12. Two colours still use 4 bits.
        unsigned int colors, width, row_size;
    } cases[] = {{16, 10, 8}, {16, 9, 8}, {16, 8, 4}, {2, 1, 4}, {200, 10, 12}, {200, 12, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.colors << " colours, width " << c.width);
        SyntheticPicture pic(c.colors, 16, 8, 0, 0, 8);
        BYTE color_map[256];
        // An identity map, so the indices in the file can be compared directly with the source
        // pixels.
        for (int i = 0; i < 256; i++)
            color_map[i] = static_cast<BYTE>(i);
        pic.desc.color_map = color_map;
        pic.desc.width = c.width;
        pic.desc.height = 3;
        pic.desc.convert_line = screenshot_line_data;
        std::string base = dir.file("narrow");
        ASSERT_EQ(bmpdrv_save(&pic.desc, base.c_str()), 0);
        std::vector<BYTE> d = read_file(base + ".bmp");
        unsigned int bpp = c.colors > 16 ? 8 : 4;
        check_header(d, c.width, 3, bpp, c.colors, c.row_size);
        unsigned int offset = 54 + 4 * c.colors;
        for (unsigned int row = 0; row < 3; row++) {
            unsigned int line = 2 - row;
            const BYTE *r = &d[offset + row * c.row_size];
            for (unsigned int x = 0; x < c.width; x++) {
                BYTE idx = pic.pixels[line * pic.buffer.width + x];
                // At 4 bits an even x sits in the high half of its byte and an odd x in the low
                // half: x = 5 is r[2] & 15.
                BYTE got = bpp == 8 ? r[x] : ((x & 1) ? r[x / 2] & 15 : r[x / 2] >> 4);
                ASSERT_EQ(got, idx) << "row " << row << " x " << x;
            }
            // Padding, and the low nibble of an odd last pixel, are zero.
            unsigned int used = bpp == 8 ? c.width : (c.width + 1) / 2;
            // With 9 pixels, used is 5 and the low half of r[4] belongs to no pixel.
            if (bpp == 4 && (c.width & 1)) {
                EXPECT_EQ(r[used - 1] & 15, 0);
            }
            for (unsigned int k = used; k < c.row_size; k++)
                EXPECT_EQ(r[k], 0);
        }
    }
}

TEST_F(BmpdrvTest, MoreThan256ColoursAreRefusedWithoutAFile)
{
    SyntheticPicture pic(257);
    std::string base = dir.file("big");
    LogCapture log;
    EXPECT_EQ(screenshot_save_descriptor("BMP", base.c_str(), &pic.desc), -1);
    // The message must start a line, either after a newline or at the very beginning of the
    // captured log.
    EXPECT_TRUE(log.contains("\nMax 256 colors supported.\n") ||
                log.text().rfind("Max 256 colors supported.\n", 0) == 0)
        << log.text();
    EXPECT_TRUE(log.contains("Screenshot: Error - Saving failed...")) << log.text();
    // Both names are checked, with and without the added extension, so no partly written file goes
    // unnoticed.
    EXPECT_FALSE(exists(base));
    EXPECT_FALSE(exists(base + ".bmp"));
}

TEST_F(BmpdrvTest, ExtensionIsAddedUnlessPresentInAnyCase)
{
    struct Case {
        // The name passed in and the file that must then exist. Another extension is kept and .bmp
        // is added after it.
        const char *given, *written;
    } cases[] = {{"pic", "pic.bmp"}, {"PIC.BMP", "PIC.BMP"}, {"pic.Bmp", "pic.Bmp"}, {"pic.png", "pic.png.bmp"}};
    for (const Case &c : cases) {
        SyntheticPicture pic(16, 8, 4, 0, 0, 4);
        ASSERT_EQ(screenshot_save_descriptor("BMP", dir.file(c.given).c_str(), &pic.desc), 0);
        EXPECT_TRUE(exists(dir.file(c.written))) << c.given;
    }
}

TEST_F(BmpdrvTest, AFileThatCannotBeCreatedFails)
{
    SyntheticPicture pic(16);
    LogCapture log;
    EXPECT_EQ(screenshot_save_descriptor("BMP", dir.file("no/such/dir/pic").c_str(), &pic.desc), -1);
    EXPECT_TRUE(log.contains("Saving failed...")) << log.text();
}

// A write that fails part-way (the disk full) over an earlier screenshot of
// the same name: the save fails, and the earlier file is still there whole.
TEST_F(BmpdrvTest, AFailedSaveLeavesTheFileItWouldReplace)
{
    std::string path = dir.file("shot.bmp");
    write_text_file(path, "an earlier screenshot");
    SyntheticPicture pic(16);
    LogCapture log;
    // Files may not grow past 4 KB; the picture needs about 52 KB.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // afterwards.
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // turns into an ordinary write error that the driver can report.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after limit and handler are restored, so the test's own
    // output is not subject to them.
    int rc = screenshot_save_descriptor("BMP", path.c_str(), &pic.desc);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(log.contains("Saving failed...")) << log.text();
    EXPECT_EQ(read_text_file(path), "an earlier screenshot");
}

// An existing file of the name is replaced by a complete picture.
TEST_F(BmpdrvTest, AnExistingFileIsReplaced)
{
    std::string path = dir.file("shot.bmp");
    write_text_file(path, "an earlier screenshot");
    SyntheticPicture pic(16);
    ASSERT_EQ(screenshot_save_descriptor("BMP", path.c_str(), &pic.desc), 0);
    // 118 + 52032 = 52150 bytes, so neither a short write nor remains of the earlier text would
    // pass.
    EXPECT_EQ(read_file(path).size(), 118u + 192u * 271u);
}

}  // namespace
