// The raster engine with a mode of its own (graphics in colour 5, the
// background in the outer background colour): viewport fitting, the change
// lists at their positions and when full, border-open lines, dirty area and
// screenshot description.
#include <gtest/gtest.h>

#include <cstring>

#include "video/palette.h"
#include "video/raster.h"
#include "video/screenshot.h"

namespace {

// Runs the raster engine line by line with simple drawing callbacks and reads the draw buffer to
// see which colour landed where. The callbacks receive no raster, so they reach the one SetUp
// prepared through this pointer. Border 14, background 6 and graphics 5 are distinct, so a pixel's
// value tells which layer drew it. A typical test advances with run_to_line, queues a change or
// sets a flag, emulates one line, then checks the pixels and the state left behind.
Raster *test_raster;

void fake_draw_line()
{
    Raster *r = test_raster;
    // line_ptr addresses screen column 0, past the offscreen border. With gfx_x 32 and a scroll of
    // 4 the graphics cover columns 36 to 355.
    std::memset(r->line_ptr + r->geometry.gfx_x + r->x_scroll, 5, r->geometry.gfx_width);
}

void fake_draw_background(int x1, int x2)
{
    Raster *r = test_raster;
    // Both ends are inclusive, hence the + 1: columns 0 to 35 are 36 bytes.
    std::memset(r->line_ptr + x1, r->pixel_table[r->outer_background_color], (size_t)(x2 - x1 + 1));
}

void fake_draw_foreground(int c1, int c2)
{
    Raster *r = test_raster;
    // c1 and c2 are inclusive 8-pixel columns: 2 to 4 without scroll fill 24 bytes from column 48.
    std::memset(r->line_ptr + r->geometry.gfx_x + r->x_scroll + 8 * c1, 5, (size_t)(8 * (c2 - c1 + 1)));
}

int fake_fill_cache(RasterCacheLine *, int *first, int *last, int force)
{
    // A forced fill reports all 40 columns as changed. Otherwise the result is 0 and the range is
    // left unset.
    if (force) {
        *first = 0;
        *last = 39;
    }
    return force;
}

void fake_draw_cached(RasterCacheLine *, int, int)
{
    // The column range can be ignored because the whole line has one colour.
    fake_draw_line();
}

class RasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One record for every test: the window layer keeps a list of at
        // most two rasters.
        static Raster instance;
        r = &instance;
        raster_init(r, 1, 0);
        test_raster = r;
        raster_modes_set(&r->modes, 0, fake_fill_cache, fake_draw_cached, fake_draw_line,
                         fake_draw_background, fake_draw_foreground);
        raster_set_geometry(r, 384, 312, 320, 200, 40, 25, 32, 51, 0, 16, 287, 120);
        raster_set_palette(r, palette_create(16, nullptr));
        // 272 is 287 - 16 + 1, so the viewport holds the displayed lines exactly.
        raster_resize_viewport(r, 384, 272);
        // The window matches the graphics: 51 + 200 = 251 and 32 + 320 = 352. Column 352 already
        // belongs to the right border.
        r->display_top = 51;
        r->display_bottom = 251;
        r->display_left = 32;
        r->display_right = 352;
        r->border_color = 14;
        r->blanked = 1;  // as at the start of a frame: the window opens at line 51
        r->background_color = r->outer_background_color = 6;
    }

    void TearDown() override
    {
        raster_destroy(r);
    }

    void run_to_line(unsigned int line)
    {
        while (r->current_line < line)
            raster_emulate_line(r);
    }

    BYTE pixel(int x, int y) const
    {
        // The 120 skips the left offscreen columns, so x counts from the first screen column.
        return r->draw_buffer->pixels[(size_t)y * r->draw_buffer->width + 120 + x];
    }

    Raster *r = nullptr;
};

TEST_F(RasterTest, ViewportShowsExactlyTheDisplayedLines)
{
    EXPECT_EQ(r->viewport.first_line, 16u);
    EXPECT_EQ(r->viewport.last_line, 287u);  // 272 lines, not 273
    EXPECT_EQ(r->viewport.first_x, 0);
    // A window wider and taller than the screen centres it.
    raster_resize_viewport(r, 400, 320);
    EXPECT_EQ(r->viewport.first_line, 0u);
    EXPECT_EQ(r->viewport.last_line, 311u);
    // The spare space is halved: (400 - 384) / 2 = 8 columns and (320 - 312) / 2 = 4 lines.
    EXPECT_EQ(r->viewport.x_offset, 8);
    EXPECT_EQ(r->viewport.y_offset, 4);
}

TEST_F(RasterTest, DrawBufferHasTheOffscreenBorders)
{
    EXPECT_EQ(r->draw_buffer->width, 384u + 240u);
    EXPECT_EQ(r->draw_buffer->height, 312u);
    ScreenshotDescriptor d{};
    EXPECT_EQ(raster_screenshot(r, &d), 0);
    EXPECT_EQ(d.x_offset, 120u);
    EXPECT_EQ(d.first_displayed_line, 16u);
    EXPECT_EQ(d.last_displayed_line, 287u);
    EXPECT_EQ(d.draw_buffer, r->draw_buffer);
}

TEST_F(RasterTest, BorderChangeAtDisplayLeftSplitsTheLeftBorderThere)
{
    run_to_line(100);
    // Queues the value 2 for border_color at column 32, which is display_left. The address is
    // stored, so the target must outlive the line.
    raster_change_list_add(r, &r->border_list, 32, 0, &r->border_color, 2);
    // Set by hand along with the queued change; the next-line list further down is applied without
    // it.
    r->changes_pending = 1;
    raster_emulate_line(r);
    EXPECT_EQ(pixel(0, 100), 14);
    EXPECT_EQ(pixel(31, 100), 14);
    EXPECT_EQ(pixel(100, 100), 5);
    // The left border is drawn before the change and the right border after it.
    EXPECT_EQ(pixel(352, 100), 2);
    EXPECT_EQ(r->border_color, 2);
}

TEST_F(RasterTest, BorderOnlyLineChangesColourAtThePosition)
{
    run_to_line(30);
    raster_change_list_add(r, &r->border_list, 200, 0, &r->border_color, 3);
    r->changes_pending = 1;
    raster_emulate_line(r);
    EXPECT_EQ(pixel(199, 30), 14);
    EXPECT_EQ(pixel(200, 30), 3);
    EXPECT_EQ(pixel(383, 30), 3);
}

TEST_F(RasterTest, BackgroundAndForegroundChangesApplyAtTheirPositions)
{
    run_to_line(100);
    // Scrolling by 4 uncovers background in columns 32 to 35. The change at 34 splits that gap: 32
    // and 33 keep colour 6, 34 and 35 get 9, and graphics start at 36.
    r->x_scroll = 4;
    raster_change_list_add(r, &r->background_list, 34, 0, &r->outer_background_color, 9);
    // Writes the value x_scroll already has, so the foreground list is exercised without moving
    // the graphics.
    raster_change_list_add(r, &r->foreground_list, 20, 0, &r->x_scroll, 4);
    r->changes_pending = 1;
    raster_emulate_line(r);
    EXPECT_EQ(pixel(33, 100), 6);  // fine-scroll gap before the change
    EXPECT_EQ(pixel(35, 100), 9);
    EXPECT_EQ(pixel(36, 100), 5);
}

TEST_F(RasterTest, OpenRightBorderOpensTheNextLeftBorder)
{
    run_to_line(100);
    r->right_border_open = 1;
    raster_emulate_line(r);
    EXPECT_EQ(pixel(360, 100), 6);  // outer background, no border
    EXPECT_EQ(r->left_border_open, 1);
    raster_emulate_line(r);
    EXPECT_EQ(pixel(5, 101), 6);
    EXPECT_EQ(pixel(360, 101), 14);
    EXPECT_EQ(r->left_border_open, 0);
}

TEST_F(RasterTest, AFullChangeListAppliesAtOnceInsteadOfOverflowing)
{
    int target = 0;
    // Values 0 to 511 fill the list, while 512 to 599 find it full and are written at once,
    // leaving 599. Emulating the line then applies the queued values, and the last of them is 511.
    for (int i = 0; i < 600; i++)
        raster_change_list_add(r, &r->next_line_list, 0, 0, &target, i);
    EXPECT_EQ(r->next_line_list.count, (unsigned int)RASTER_CHANGE_LIST_MAX);
    EXPECT_EQ(target, 599);  // the entries past the capacity took effect
    raster_emulate_line(r);
    EXPECT_EQ(r->next_line_list.count, 0u);
    EXPECT_EQ(target, 511);  // then the queued ones, in order
}

TEST_F(RasterTest, DirtyAreaLeftOfTheViewportRefreshesNothing)
{
    ASSERT_EQ(raster_realize_canvas(r), 0);
    raster_enable_refresh(r, 1);
    raster_resize_viewport(r, 200, 100);  // first_x > 0
    ASSERT_GT(r->viewport.first_x, 10);
    r->dirty_area = {0, 100, 5, 110, 0};
    raster_refresh_dirty_area(r);
    // The area is emptied even though none of it was visible, so it does not linger into later
    // refreshes.
    EXPECT_NE(r->dirty_area.empty, 0);
}

TEST_F(RasterTest, SkippedFrameDrawsNothingButAppliesChanges)
{
    // Zero is none of the colours in use, so any drawing would show.
    std::memset(r->draw_buffer->pixels, 0, (size_t)r->draw_buffer->width * r->draw_buffer->height);
    raster_skip_frame(r, 1);
    run_to_line(100);
    raster_change_list_add(r, &r->border_list, 100, 0, &r->border_color, 7);
    r->changes_pending = 1;
    raster_emulate_line(r);
    EXPECT_EQ(r->border_color, 7);
    EXPECT_EQ(r->border_list.count, 0u);
    EXPECT_EQ(pixel(0, 100), 0);
    EXPECT_NE(r->dirty_area.empty, 0);
}

// The frame drawn after a skipped one draws every line at its own place.
TEST_F(RasterTest, FrameAfterASkippedFrameDrawsAtTheRightLines)
{
    raster_skip_frame(r, 1);
    run_to_line(r->geometry.screen_height - 1);
    raster_emulate_line(r);  // the skipped frame ends
    ASSERT_EQ(r->current_line, 0u);
    raster_skip_frame(r, 0);
    std::memset(r->draw_buffer->pixels, 0, (size_t)r->draw_buffer->width * r->draw_buffer->height);
    run_to_line(101);
    EXPECT_EQ(pixel(0, 100), 14);  // border
    EXPECT_EQ(pixel(100, 100), 5);  // graphics
    EXPECT_EQ(pixel(100, 101), 0);  // not drawn yet
    EXPECT_EQ(r->line_ptr, r->draw_buffer->pixels + (size_t)101 * r->draw_buffer->width + 120);
}

TEST_F(RasterTest, ModeIndexesAreChecked)
{
    // SetUp installs mode 0 alone, so index 1 is out of range.
    EXPECT_EQ(raster_modes_set_idle_mode(&r->modes, 1), -1);
    EXPECT_EQ(raster_modes_set_idle_mode(&r->modes, 0), 0);
}

}  // namespace
