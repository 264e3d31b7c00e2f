// Which raster a canvas belongs to, in a process of its own (the raster
// registry fills once per process).
#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "video/palette.h"
#include "video/raster.h"

namespace {

TEST(CanvasRaster, ACanvasFindsTheRasterThatShowsIt)
{
    static Raster first{}, second{};
    canvas_register_raster(&first);
    canvas_register_raster(&second);
    Palette *p = palette_create(1, nullptr);
    BYTE table[256] = {};
    unsigned int w = 8, h = 8;
    // Realised in the other order than registered, and off-screen.
    Canvas *b = canvas_create("B", &w, &h, 1, nullptr, p, table, nullptr);
    Canvas *a = canvas_create("A", &w, &h, 1, nullptr, p, table, nullptr);
    second.viewport.canvas = b;
    first.viewport.canvas = a;
    EXPECT_EQ(canvas_find_raster(a), &first);
    EXPECT_EQ(canvas_find_raster(b), &second);
    EXPECT_EQ(canvas_find_raster(nullptr), nullptr);
    first.viewport.canvas = second.viewport.canvas = nullptr;
    canvas_destroy(a);
    canvas_destroy(b);
    palette_free(p);
}

}  // namespace
