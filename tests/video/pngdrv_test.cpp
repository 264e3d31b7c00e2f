// The PNG writer, checked by reading the file back with libpng's read side.
#include "video/pngdrv.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "synthetic_picture.h"
#include "temp_dir.h"
#include "video/gfxoutput.h"
#include "video/screenshot.h"

namespace {

// Saves synthetic screens as PNG files and decodes them with libpng, so that stored pixels can be
// compared with the palette entries they came from. Most of the path is shared: a SyntheticPicture
// goes to the screenshot layer or straight to the driver, read_png fills a PngImage from the file,
// and the pixels are checked against the source. The failure tests look at the return value, the
// captured log and the file on disk instead. The suite setup must run first, because saving finds
// the driver by its name.
struct PngImage {
    unsigned int width = 0, height = 0;
    // Zero is a real value for both colour type (grey) and interlace (none), so -1 marks a field
    // that was not read.
    int bit_depth = 0, color_type = -1, interlace = -1;
    std::vector<BYTE> rgba;  // width * height * 4 after reading
};

// Reads a PNG as it is stored (no transforms); false when libpng refuses it.
// Plain data only lives across the setjmp.
bool read_png(const char *path, PngImage *img, std::vector<png_bytep> *rows)
{
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    // With null handlers libpng uses its default error function, which ends in a longjmp.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // An error in a later png_ call jumps back here with a nonzero result, so this branch cleans
    // up after those as well as after a failed creation. The null test must come first: info is
    // null whenever png is, and png_jmpbuf would dereference a null png.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    img->width = png_get_image_width(png, info);
    img->height = png_get_image_height(png, info);
    img->bit_depth = png_get_bit_depth(png, info);
    img->color_type = png_get_color_type(png, info);
    img->interlace = png_get_interlace_type(png, info);
    // Another format still returns true but leaves rgba empty, so check depth and colour type
    // before indexing it.
    if (img->bit_depth == 8 && img->color_type == PNG_COLOR_TYPE_RGB_ALPHA) {
        img->rgba.resize(static_cast<size_t>(img->width) * img->height * 4);
        // The row table belongs to the caller because a longjmp out of the read would skip the
        // destructor of a local vector.
        rows->resize(img->height);
        for (unsigned int y = 0; y < img->height; y++)
            (*rows)[y] = img->rgba.data() + static_cast<size_t>(y) * img->width * 4;
        png_read_image(png, rows->data());
        // Reads on to the end chunk, so a file cut off after its pixels is refused too.
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

bool exists(const std::string &path)
{
    return std::ifstream(path).good();
}

class PngdrvTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gfxoutput_init();
        screenshot_init();
    }

    void expect_picture(const SyntheticPicture &pic, const std::string &path)
    {
        PngImage img;
        std::vector<png_bytep> rows;
        // SyntheticPicture leaves the descriptor's width and height at zero. The sizes compared
        // below are those the save wrote into it.
        ASSERT_TRUE(read_png(path.c_str(), &img, &rows)) << path;
        EXPECT_EQ(img.width, pic.desc.width);
        EXPECT_EQ(img.height, pic.desc.height);
        // These two must be fatal, since the loop below would otherwise index an empty rgba.
        ASSERT_EQ(img.bit_depth, 8);
        ASSERT_EQ(img.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_EQ(img.interlace, PNG_INTERLACE_NONE);
        for (unsigned int y = 0; y < img.height; y++) {
            for (unsigned int x = 0; x < img.width; x++) {
                // Rows are packed without padding: in a 384-wide image pixel (2, 1) starts at byte
                // (384 + 2) * 4 = 1544.
                const BYTE *p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
                const PaletteEntry &e = pic.palette->entries[pic.index_at(x, y)];
                ASSERT_EQ(p[0], e.red) << x << "," << y;
                ASSERT_EQ(p[1], e.green) << x << "," << y;
                ASSERT_EQ(p[2], e.blue) << x << "," << y;
                ASSERT_EQ(p[3], 255) << "opaque at " << x << "," << y;
            }
        }
    }

    TempDir dir;
};

TEST_F(PngdrvTest, ScreenshotReadsBackWithThePaletteColours)
{
    SyntheticPicture pic(16);
    // A base name without an extension gets ".png" added by the save.
    std::string base = dir.file("shot");
    ASSERT_EQ(screenshot_save_descriptor("PNG", base.c_str(), &pic.desc), 0);
    expect_picture(pic, base + ".png");
}

TEST_F(PngdrvTest, TwoHundredFiftySixColours)
{
    SyntheticPicture pic(256, 100, 40, 4, 2, 38);
    // The extension is recognised whatever its case, so the name is used as it is.
    std::string path = dir.file("mixed.PNG");
    ASSERT_EQ(screenshot_save_descriptor("PNG", path.c_str(), &pic.desc), 0);
    EXPECT_FALSE(exists(path + ".png"));
    expect_picture(pic, path);
}

TEST_F(PngdrvTest, OpenWriteCloseAsThePrintersUseThem)
{
    SyntheticPicture pic(16, 64, 20, 0, 0, 20);
    BYTE color_map[256];
    for (int i = 0; i < 256; i++)
        color_map[i] = static_cast<BYTE>(i);
    // Calling the driver directly bypasses the screenshot layer, so the test fills in the fields
    // that layer would set. The identity map fits the picture's identity pixel table.
    pic.desc.color_map = color_map;
    pic.desc.width = 64;
    pic.desc.height = 20;
    pic.desc.y_offset = 0;
    pic.desc.convert_line = screenshot_line_data;
    // The caller's converter decides the line: here it always asks for line 5.
    pic.desc.convert_line = [](ScreenshotDescriptor *s, BYTE *data, unsigned int, int mode) {
        screenshot_line_data(s, data, 5, mode);
    };
    std::string base = dir.file("page");
    ASSERT_EQ(pngdrv_open(&pic.desc, base.c_str()), 0);
    // One write call per output line, between open and close; the driver keeps its state in
    // driver_data meanwhile.
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(pngdrv_write(&pic.desc), 0);
    ASSERT_EQ(pngdrv_close(&pic.desc), 0);
    EXPECT_EQ(pic.desc.driver_data, nullptr);

    PngImage img;
    std::vector<png_bytep> rows;
    ASSERT_TRUE(read_png((base + ".png").c_str(), &img, &rows));
    ASSERT_EQ(img.height, 20u);
    const PaletteEntry &e = pic.palette->entries[pic.pixels[5 * pic.buffer.width + 3]];
    EXPECT_EQ(img.rgba[(19 * 64 + 3) * 4], e.red);
}

TEST_F(PngdrvTest, LibpngErrorsBecomeAFailureWithoutAFile)
{
    // Width 0 is refused by libpng while the header is written: its error
    // return must land in the writer and leave nothing behind.
    SyntheticPicture pic(16, 2, 10, 0, 0, 10);
    // The screen is 2 pixels wide, and rounding down to a multiple of four makes that 0.
    std::string base = dir.file("empty");
    LogCapture log;
    EXPECT_EQ(screenshot_save_descriptor("PNG", base.c_str(), &pic.desc), -1);
    EXPECT_TRUE(log.contains("Graphics Output: Error - PNG: ")) << log.text();
    EXPECT_TRUE(log.contains("Saving failed...")) << log.text();
    EXPECT_FALSE(exists(base + ".png"));
}

// A save that libpng gives up on leaves an earlier file of the name whole.
TEST_F(PngdrvTest, AFailedSaveLeavesTheFileItWouldReplace)
{
    SyntheticPicture pic(16, 2, 10, 0, 0, 10);
    std::string path = dir.file("shot.png");
    // The content is compared as text afterwards, so truncating the old file would fail the test
    // just as deleting it would.
    write_text_file(path, "an earlier screenshot");
    LogCapture log;
    EXPECT_EQ(screenshot_save_descriptor("PNG", path.c_str(), &pic.desc), -1);
    EXPECT_EQ(read_text_file(path), "an earlier screenshot");
}

TEST_F(PngdrvTest, AFileThatCannotBeCreatedFails)
{
    // At 8 by 4 the picture itself is valid, which leaves the missing directory as the reason to
    // fail.
    SyntheticPicture pic(16, 8, 4, 0, 0, 4);
    LogCapture log;
    EXPECT_EQ(screenshot_save_descriptor("PNG", dir.file("no/dir/x").c_str(), &pic.desc), -1);
    EXPECT_TRUE(log.contains("Cannot create")) << log.text();
}

}  // namespace
