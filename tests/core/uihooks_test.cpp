// The console forms of the user-interface hooks, which the headless harness
// runs with: safe answers to questions, off-screen canvases that keep what
// the raster engine and the screenshots read.
#include "core/uihooks.h"

#include <gtest/gtest.h>

#include "ui/ui.h"
#include "video/canvas.h"
#include "video/palette.h"

namespace {

class UiHooksConsole : public ::testing::Test {
protected:
    void SetUp() override { uihooks_reset(); }
    // The tests link the window user interface: put it back for the others.
    void TearDown() override { ui_register_hooks(); }
};

TEST_F(UiHooksConsole, QuestionsTakeTheirSafeAnswer)
{
    EXPECT_EQ(ui_hooks.messagebox("Really?", "ORBA", UI_MB_YESNO), UI_IDNO);
    EXPECT_EQ(ui_hooks.messagebox("Note", "ORBA", UI_MB_OK), UI_IDOK);
    EXPECT_EQ(ui_jam_dialog("JAM at $%04X", 0x1234), 1);  // reset, not the monitor
    EXPECT_EQ(ui_hooks.extend_image_dialog(), 0);
    EXPECT_EQ(ui_hooks.mouse_x, nullptr);
}

TEST_F(UiHooksConsole, OffScreenCanvasKeepsSizePaletteAndPixelTable)
{
    PaletteEntry entries[2] = {{nullptr, 0x12, 0x34, 0x56, 0}, {nullptr, 0xff, 0x00, 0x80, 0}};
    Palette palette = {2, entries};
    BYTE pixel_table[2] = {7, 7};
    unsigned int width = 384, height = 272;
    Canvas *c = ui_hooks.canvas_create("C64", &width, &height, 1, nullptr, nullptr, pixel_table, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->window, nullptr);
    ASSERT_EQ(ui_hooks.canvas_set_palette(c, &palette, nullptr), 0);
    EXPECT_EQ(c->palette, &palette);
    EXPECT_EQ(pixel_table[0], 0);
    EXPECT_EQ(pixel_table[1], 1);
    ui_hooks.canvas_resize(c, 768, 544);
    EXPECT_EQ(c->width, 768u);
    EXPECT_EQ(c->height, 544u);

    DrawBuffer *buffer = nullptr;
    ASSERT_EQ(ui_hooks.canvas_draw_buffer_alloc(&buffer, 4, 2), 0);
    ui_hooks.canvas_draw_buffer_clear(buffer, 5);
    EXPECT_EQ(buffer->pixels[7], 5);
    ui_hooks.canvas_refresh(c, buffer, 0, 0, 0, 0, 4, 2);  // draws nothing, touches nothing
    ui_hooks.canvas_draw_buffer_free(buffer);
    ui_hooks.canvas_destroy(c);
}

}  // namespace
