// Screenshots on synthetic pictures: output geometry, colour map, the line
// converter and the failure messages.
#include "video/screenshot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "chip_colors.h"
#include "core/resources.h"
#include "log_capture.h"
#include "synthetic_picture.h"
#include "temp_dir.h"
#include "video/gfxoutput.h"
#include "video/video_color.h"

namespace {

// A driver that keeps what the screenshot layer handed it.
struct Recorded {
    // A copy made during the save. Its color_map pointer is stale once the save has returned and
    // must not be followed.
    ScreenshotDescriptor desc;
    // Converted while the save is running, because convert_line needs the colour map that exists
    // only then.
    std::vector<std::vector<BYTE>> lines;  // mode 0, every output line
    int saves = 0;
};
// Shared with the tests as a global, since the save callback gets no user pointer; SetUp clears
// it.
Recorded recorded;

int recorder_save(ScreenshotDescriptor *s, const char *)
{
    recorded.saves++;
    recorded.desc = *s;
    recorded.lines.clear();
    for (unsigned int y = 0; y < s->height; y++) {
        // Pre-filled with 0xee, a value no 16-colour picture contains, so a pixel the converter
        // skipped stands out.
        std::vector<BYTE> line(s->width, 0xee);
        // Mode 0 writes one palette index per pixel, so width bytes are enough.
        s->convert_line(s, line.data(), y, 0);
        recorded.lines.push_back(line);
    }
    return 0;
}

// Logs nothing itself, so an error message seen in the test must come from the screenshot layer.
int recorder_fail(ScreenshotDescriptor *, const char *)
{
    return -1;
}

// Both drivers supply just a save function. They have static lifetime because registration takes
// their address.
const GfxOutputDriver recorder = {"REC", "rec", nullptr, nullptr, nullptr, recorder_save};
const GfxOutputDriver failing = {"FAIL", "fail", nullptr, nullptr, nullptr, recorder_fail};

class ScreenshotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The video resources are added to an initialised resource system before the defaults are
        // set, and the two drivers are registered after gfxoutput_init.
        resources_init("C64");
        video_resources_init(2);
        resources_set_defaults();
        gfxoutput_init();
        gfxoutput_register(&recorder);
        gfxoutput_register(&failing);
        screenshot_init();
    }
    void SetUp() override { recorded = Recorded(); }
    TempDir dir;
};

TEST_F(ScreenshotTest, PalScreenGeometry)
{
    SyntheticPicture pic(16);
    ASSERT_EQ(screenshot_save_descriptor("REC", "x", &pic.desc), 0);
    ASSERT_EQ(recorded.saves, 1);
    EXPECT_EQ(recorded.desc.width, 384u);
    // The height is 287 - 16 = 271: the last displayed line is not counted.
    EXPECT_EQ(recorded.desc.height, 271u);
    EXPECT_EQ(recorded.desc.y_offset, 16u);
    EXPECT_EQ(recorded.desc.x_offset, pic.border);
    for (unsigned int y = 0; y < 271; y++)
        for (unsigned int x = 0; x < 384; x++)
            ASSERT_EQ(recorded.lines[y][x], pic.index_at(x, y)) << x << "," << y;
    // The colour map is the screenshot layer's and gone after the save.
    EXPECT_EQ(pic.desc.color_map, nullptr);
}

TEST_F(ScreenshotTest, WidthIsRoundedDownToAMultipleOfFour)
{
    // 385 is one more than a multiple of four, so a single column is dropped.
    SyntheticPicture pic(16, 385);
    ASSERT_EQ(screenshot_save_descriptor("REC", "x", &pic.desc), 0);
    EXPECT_EQ(recorded.desc.width, 384u);
}

TEST_F(ScreenshotTest, ColourMapUndoesThePixelTable)
{
    SyntheticPicture pic(16, 32, 10, 2, 1, 9);
    // The canvas may store palette index i as any buffer value.
    for (unsigned int i = 0; i < 16; i++)
        pic.pixel_table[i] = static_cast<BYTE>(200 + i);
    // Pixels and table move by the same 200, so the picture keeps its meaning while the buffer
    // values run from 200 to 215.
    for (BYTE &b : pic.pixels)
        b = static_cast<BYTE>(200 + b);
    ASSERT_EQ(screenshot_save_descriptor("REC", "x", &pic.desc), 0);
    // index_at returns the raw buffer value, so 200 is subtracted to get the palette index the
    // colour map must restore.
    for (unsigned int x = 0; x < 32; x++)
        EXPECT_EQ(recorded.lines[0][x], pic.index_at(x, 0) - 200);
}

TEST_F(ScreenshotTest, LineConverterModesAndBounds)
{
    SyntheticPicture pic(16);
    BYTE color_map[256];
    for (int i = 0; i < 256; i++)
        color_map[i] = static_cast<BYTE>(i);
    // The converter is called without a save, so the test sets the fields a save would have filled
    // in.
    pic.desc.color_map = color_map;
    pic.desc.width = 384;
    pic.desc.height = 271;
    pic.desc.y_offset = 16;

    // Sized for mode 1, which writes four bytes per pixel: red, green, blue and a zero.
    std::vector<BYTE> out(384 * 4, 0xee);
    screenshot_line_data(&pic.desc, out.data(), 3, 1);
    for (unsigned int x = 0; x < 384; x++) {
        const PaletteEntry &e = pic.palette->entries[pic.index_at(x, 3)];
        ASSERT_EQ(out[4 * x], e.red);
        ASSERT_EQ(out[4 * x + 1], e.green);
        ASSERT_EQ(out[4 * x + 2], e.blue);
        ASSERT_EQ(out[4 * x + 3], 0);
    }

    // The line equal to the height is still served (draw-buffer line 287).
    std::fill(out.begin(), out.end(), 0xee);
    // 271 + 16 = 287 still lies inside the 312-line buffer. The identity colour map makes the
    // output equal to the raw pixel.
    screenshot_line_data(&pic.desc, out.data(), 271, 0);
    EXPECT_EQ(out[0], pic.pixels[287 * pic.buffer.width + pic.border]);

    LogCapture log;
    std::fill(out.begin(), out.end(), 0xee);
    screenshot_line_data(&pic.desc, out.data(), 272, 0);
    screenshot_line_data(&pic.desc, out.data(), 0, 2);
    EXPECT_TRUE(log.contains("Screenshot: Error - Invalild line `272' request.\n")) << log.text();
    EXPECT_TRUE(log.contains("Screenshot: Error - Invalid mode 2.\n")) << log.text();
    for (BYTE b : out)
        ASSERT_EQ(b, 0xee);

    // A descriptor that reaches past the draw buffer is refused, not read.
    pic.desc.y_offset = 300;
    log.text();
    screenshot_line_data(&pic.desc, out.data(), 20, 0);
    for (BYTE b : out)
        ASSERT_EQ(b, 0xee);
}

TEST_F(ScreenshotTest, UnknownDriverFailsBeforeTheMachineIsAsked)
{
    LogCapture log;
    // No driver has this name. The absence of the geometry message shows that the driver is looked
    // up first.
    EXPECT_EQ(screenshot_save("GIF", dir.file("x").c_str(), 0), -1);
    EXPECT_TRUE(log.contains("Requested graphics output driver GIF not found.")) << log.text();
    EXPECT_FALSE(log.contains("Retrieving screen geometry failed.")) << log.text();
}

TEST_F(ScreenshotTest, OtherCanvasNumbersFail)
{
    LogCapture log;
    // The driver exists this time, so the failure comes from the canvas number, and the driver is
    // never called.
    EXPECT_EQ(screenshot_save("REC", dir.file("x").c_str(), 1), -1);
    EXPECT_TRUE(log.contains("Screenshot: Error - Retrieving screen geometry failed.\n")) << log.text();
    EXPECT_EQ(recorded.saves, 0);
}

TEST_F(ScreenshotTest, DriverFailureIsLogged)
{
    SyntheticPicture pic(16);
    LogCapture log;
    EXPECT_EQ(screenshot_save_descriptor("FAIL", "x", &pic.desc), -1);
    EXPECT_TRUE(log.contains("Screenshot: Error - Saving failed...\n")) << log.text();
}

TEST_F(ScreenshotTest, MixedPaletteGivesAnEightBitBmpOfTheFirstSixteenEntries)
{
    // Generating with this switch on yields 256 mixed entries. It is turned off again at once
    // because this suite sets the defaults only once, so later tests would inherit it.
    ASSERT_EQ(resources_set_value("DelayLoopEmulation", 1), 0);
    Palette *mixed = video_color_generate_palette(&test_vicii_table_new);
    ASSERT_EQ(resources_set_value("DelayLoopEmulation", 0), 0);
    ASSERT_EQ(mixed->count, 256u);

    SyntheticPicture pic(16, 64, 20, 4, 2, 18);
    // The pixels still use values 0 to 15, although the palette now has 256 entries.
    pic.desc.palette = mixed;
    std::string base = dir.file("mixed");
    ASSERT_EQ(screenshot_save_descriptor("BMP", base.c_str(), &pic.desc), 0);

    std::ifstream in(base + ".bmp", std::ios::binary);
    std::vector<BYTE> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 54 bytes of headers and a colour table of 256 * 4 = 1024 bytes come before the pixels.
    ASSERT_GT(d.size(), 54u + 1024u);
    // Byte 28 of a BMP file holds the low byte of the bits per pixel.
    EXPECT_EQ(d[28], 8);
    unsigned int offset = 54 + 1024;
    for (unsigned int x = 0; x < 64; x++) {
        EXPECT_LT(d[offset + x], 16);
        EXPECT_EQ(d[offset + x], pic.index_at(x, 15));  // first row: last output line
    }
    // The picture's destructor frees its own palette, not the one put into the descriptor.
    palette_free(mixed);
}

}  // namespace
