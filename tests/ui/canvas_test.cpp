// Canvases without a window system: colour values, the 8-bit palette,
// draw buffers, the raster registry and the off-screen canvas.
#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "video/palette.h"

namespace {

// A component keeps as many of its top bits as the mask is wide, moved to the mask's place. With
// 5-6-5 masks, 8,4,8 becomes 1,1,1 and so 0x0800 + 0x0020 + 0x0001 = 0x0821, while 7,3,7 has no
// bit high enough and gives 0.
TEST(CanvasColors, TopBitsOfEachComponentGoToTheChannel)
{
    const struct {
        BYTE r, g, b;
        DWORD rm, gm, bm;
        DWORD value;
    } cases[] = {
        {255, 255, 255, 0xf800, 0x07e0, 0x001f, 0xffff},
        {8, 4, 8, 0xf800, 0x07e0, 0x001f, 0x0821},
        {255, 0, 0, 0x7c00, 0x03e0, 0x001f, 0x7c00},
        {0x12, 0x34, 0x56, 0xff0000, 0x00ff00, 0x0000ff, 0x123456},
        {0x12, 0x34, 0x56, 0x0000ff, 0x00ff00, 0xff0000, 0x563412},
        {7, 3, 7, 0xf800, 0x07e0, 0x001f, 0x0000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canvas_color_value(c.r, c.g, c.b, c.rm, c.gm, c.bm), c.value)
            << (int)c.r << "," << (int)c.g << "," << (int)c.b;
}

TEST(CanvasColors, EightBitPaletteKeepsTheEmulatedColoursFirst)
{
    Palette *p = palette_create(2, nullptr);
    p->entries[0] = {nullptr, 1, 2, 3, 0};
    p->entries[1] = {nullptr, 4, 5, 6, 0};
    BYTE out[256][3];
    // Entries below the palette's size copy its colours; the later ones take theirs from the bits
    // of their own index.
    canvas_build_8bit_palette(p, out);
    EXPECT_EQ(out[0][0], 1);
    EXPECT_EQ(out[1][2], 6);
    // 3-3-2 from there on: entry 0xff is white, 0x1c pure green.
    EXPECT_EQ(out[255][0], 255);
    EXPECT_EQ(out[255][1], 255);
    EXPECT_EQ(out[255][2], 255);
    EXPECT_EQ(out[0x1c][0], 0);
    EXPECT_EQ(out[0x1c][1], 255);
    EXPECT_EQ(out[0x1c][2], 0);
    // 0x42 is 010 000 10 in binary: red 2 of 7 gives 510 / 7 = 72, blue 2 of 3 gives 170.
    EXPECT_EQ(out[0x42][0], 2 * 255 / 7);
    EXPECT_EQ(out[0x42][2], 2 * 85);
    palette_free(p);
}

TEST(CanvasOffscreen, CreateFillsThePixelTableAndTheSurfaceColours)
{
    Palette *p = palette_create(3, nullptr);
    p->entries[1] = {nullptr, 0x10, 0x20, 0x30, 0};
    p->entries[2] = {nullptr, 0xff, 0x80, 0x01, 0};
    BYTE table[256];
    // The filler shows which entries the creation writes, as it differs from the three indexes
    // expected here.
    memset(table, 0xee, sizeof table);
    unsigned int w = 40, h = 20;
    Canvas *c = canvas_create("T", &w, &h, 1, nullptr, p, table, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->title, "T");
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[2], 2);
    EXPECT_EQ(table[3], 0xee);  // beyond the palette: untouched
    EXPECT_EQ(c->videoconfig.physical_colors[1], 0x102030u);
    EXPECT_EQ(c->videoconfig.physical_colors[2], 0xff8001u);
    EXPECT_EQ(c->window, nullptr);

    DrawBuffer *b = nullptr;
    ASSERT_EQ(canvas_draw_buffer_alloc(&b, 8, 4), 0);
    canvas_draw_buffer_clear(b, 5);
    for (unsigned int i = 0; i < 32; i++)
        EXPECT_EQ(b->pixels[i], 5);
    // Without a window a refresh draws nothing and must not fail.
    canvas_refresh(c, b, 0, 0, 0, 0, 8, 4);
    canvas_resize(c, 80, 40);
    EXPECT_EQ(c->width, 80u);
    canvas_draw_buffer_free(b);
    canvas_draw_buffer_free(nullptr);
    canvas_destroy(c);
    canvas_destroy(nullptr);
    palette_free(p);
}

TEST(CanvasRasters, AThirdRasterEndsTheProgram)
{
    // Made-up addresses will do as long as registering only compares and stores the pointers;
    // reading through them would crash.
    Raster *a = reinterpret_cast<Raster *>(0x1000);
    Raster *b = reinterpret_cast<Raster *>(0x2000);
    EXPECT_EQ(canvas_register_raster(a), 0);
    // The same raster again gets its old index and uses up no slot, so b still becomes 1.
    EXPECT_EQ(canvas_register_raster(a), 0);
    EXPECT_EQ(canvas_register_raster(b), 1);
    // EXPECT_EXIT runs the call in a child process, so the test program itself survives the exit.
    EXPECT_EXIT(canvas_register_raster(reinterpret_cast<Raster *>(0x3000)), ::testing::ExitedWithCode(255), "");
}

}  // namespace
