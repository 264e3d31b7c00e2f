// Renderers against a per-pixel reference model, on random rectangles, for
// every family, depth and double-scan setting.
#include "video/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/resources.h"
#include "video/video_color.h"

namespace {

// Draws a small random picture with video_render and compares the target with values that
// expected_value works out one pixel at a time. The colour table is random too, so a wrong lookup
// is very likely to show. The outcome depends on global resources as well as on RenderConfig, so
// SetUp restores the defaults and tests set their switches before drawing. In each test set_colors
// comes before the choice of mode, because it resets the configuration.
constexpr int SRC_W = 80;  // raster pixels
constexpr int SRC_H = 40;

// The numbers are the horizontal and vertical scale, so F_1X2 doubles lines but not columns. The
// PAL variants look up a pair of pixels instead of one.
enum Family { F_1X1, F_1X1_PAL, F_1X2, F_2X2, F_2X2_PAL };

// xs and ys count output pixels, not source pixels: in a doubled mode xs = 5 lies in source pixel
// 2. xt and yt place the rectangle in the target.
struct Rect {
    int w, h, xs, ys, xt, yt;
};

class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(video_resources_init(2), 0);
    }

    void SetUp() override
    {
        // Resources are global, so a switch set by one test would otherwise reach the next.
        ASSERT_EQ(resources_set_defaults(), 0);
        src.resize(SRC_W * SRC_H);
        // Values stay below 16 so that a mixed index, at most 15 * 16 + 15 = 255, fits the table.
        for (BYTE &b : src)
            b = static_cast<BYTE>(rng() & 15);
    }

    void set_colors(RenderConfig *cfg, int depth)
    {
        // Also clears render_mode and double_scan; callers must set those afterwards.
        video_render_init_config(cfg);
        for (int i = 0; i < 256; i++)
            video_render_set_physical_color(cfg, i, static_cast<DWORD>(rng()), depth);
    }

    // What one target pixel must hold, from the definition of each family.
    DWORD expected_value(const RenderConfig &cfg, Family f, int X, int Y) const
    {
        auto at = [&](int x, int y) { return static_cast<unsigned int>(src[y * SRC_W + x]); };
        auto mixed = [&](int x, int y) {
            unsigned int c = at(x, y);
            // The partner is the pixel above and to the left. In row 0 or column 0 there is none,
            // so the pixel is paired with itself. A neighbour of 3 and a pixel of 10 select entry
            // 3 * 16 + 10 = 58.
            unsigned int u = (x > 0 && y > 0) ? at(x - 1, y - 1) : c;
            return cfg.physical_colors[u * 16 + c];
        };
        bool gap = !(Y & 1) && !cfg.double_scan;
        switch (f) {
        case F_1X1: return cfg.physical_colors[at(X, Y)];
        case F_1X1_PAL: return mixed(X, Y);
        case F_1X2: return gap ? cfg.physical_colors[0] : cfg.physical_colors[at(X, Y / 2)];
        case F_2X2: return gap ? cfg.physical_colors[0] : cfg.physical_colors[at(X / 2, Y / 2)];
        case F_2X2_PAL: return gap ? cfg.physical_colors[0] : mixed(X / 2, Y / 2);
        }
        return 0;
    }

    // Renders r into a fresh surface and compares every byte, including those
    // that must stay untouched, with the reference.
    void check(const RenderConfig &cfg, Family f, int depth, const Rect &r, int align)
    {
        int bpp = depth / 8;
        // The 5 extra bytes make rows start at varying alignments and catch writes past the end of
        // a row.
        int pitcht = (r.xt + r.w) * bpp + 5;
        // A spare row and 16 more bytes follow the rectangle, to catch writes below it.
        size_t size = static_cast<size_t>(pitcht) * (r.yt + r.h + 1) + 16;
        // Both buffers start with the same filler, so a byte the renderer should have left alone
        // shows up as a difference.
        std::vector<BYTE> got(size + align, 0xa5), want(size + align, 0xa5);
        // Moves the surface start by align bytes, so the unrolled loops also meet unaligned
        // addresses.
        BYTE *g = got.data() + align, *w = want.data() + align;

        video_render(&cfg, src.data(), g, r.w, r.h, r.xs, r.ys, r.xt, r.yt, SRC_W, pitcht, depth);

        for (int y = 0; y < r.h; y++) {
            for (int x = 0; x < r.w; x++) {
                DWORD v = expected_value(cfg, f, r.xs + x, r.ys + y);
                BYTE *p = w + (r.yt + y) * pitcht + (r.xt + x) * bpp;
                // Low byte first: at 24 bits, 0x345678 is stored as 78 56 34.
                for (int k = 0; k < bpp; k++)
                    p[k] = static_cast<BYTE>(v >> (8 * k));
            }
        }
        // Compares the allocations from their very start, so the alignment bytes in front are
        // checked too.
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0)
            << "family " << f << " depth " << depth << " rect " << r.w << "x" << r.h << " from "
            << r.xs << "," << r.ys << " to " << r.xt << "," << r.yt << " double scan "
            << cfg.double_scan << " align " << align;
    }

    Rect random_rect(int max_x, int max_y)
    {
        Rect r;
        // xs and ys stay below their limits, which leaves at least one column and one row and
        // keeps the divisors below from being zero.
        r.xs = static_cast<int>(rng() % max_x);
        r.ys = static_cast<int>(rng() % max_y);
        // Mostly wide lines (the unrolled runs), sometimes short ones.
        int room = max_x - r.xs;
        // About a quarter of the rectangles are at most 16 pixels wide; in all cases the right
        // edge stays inside the source.
        r.w = (rng() % 4 == 0) ? 1 + static_cast<int>(rng() % std::min(room, 16))
                               : 1 + static_cast<int>(rng() % room);
        r.h = 1 + static_cast<int>(rng() % (max_y - r.ys));
        r.xt = static_cast<int>(rng() % 9);
        r.yt = static_cast<int>(rng() % 5);
        return r;
    }

    std::vector<BYTE> src;
    // A fixed seed makes failures repeatable. The fixture is built anew for each test, so the
    // sequence does not depend on which tests ran before.
    std::mt19937 rng{12345};
};

struct ModeCase {
    int render_mode;
    int delay_loop;  // DelayLoopEmulation
    Family family;
};

TEST_F(RenderTest, EveryConverterEqualsThePerPixelReference)
{
    // The PAL modes change family with DelayLoopEmulation. The RGB modes run with it switched on
    // to show that they ignore it.
    const ModeCase modes[] = {
        {VIDEO_RENDER_PAL_1X1, 0, F_1X1}, {VIDEO_RENDER_PAL_1X1, 1, F_1X1_PAL},
        {VIDEO_RENDER_PAL_2X2, 0, F_2X2}, {VIDEO_RENDER_PAL_2X2, 1, F_2X2_PAL},
        {VIDEO_RENDER_RGB_1X1, 1, F_1X1}, {VIDEO_RENDER_RGB_1X2, 1, F_1X2},
        {VIDEO_RENDER_RGB_2X2, 1, F_2X2},
    };
    for (const ModeCase &m : modes) {
        ASSERT_EQ(resources_set_value("DelayLoopEmulation", m.delay_loop), 0);
        // Doubled directions need doubled limits, because the rectangles are chosen in output
        // pixels.
        bool wide = m.family == F_2X2 || m.family == F_2X2_PAL;
        bool tall = wide || m.family == F_1X2;
        for (int depth : {8, 16, 24, 32}) {
            for (int double_scan : {0, 1}) {
                RenderConfig cfg;
                set_colors(&cfg, depth);
                cfg.render_mode = m.render_mode;
                cfg.double_scan = double_scan;
                for (int n = 0; n < 40; n++) {
                    Rect r = random_rect(wide ? 2 * SRC_W : SRC_W, tall ? 2 * SRC_H : SRC_H);
                    // The alignment steps through 0 to 7.
                    check(cfg, m.family, depth, r, n % 8);
                    // A fatal assertion in check leaves only check itself, so the loops have to be
                    // stopped here.
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

TEST_F(RenderTest, HalfPixelsAtBothEndsOfAnOddDoubleWidthRectangle)
{
    RenderConfig cfg;
    set_colors(&cfg, 32);
    cfg.render_mode = VIDEO_RENDER_RGB_2X2;
    cfg.double_scan = 1;
    check(cfg, F_2X2, 32, Rect{6, 2, 3, 1, 0, 0}, 0);  // x 3..8: halves of pixels 1 and 4
    // Columns 5 to 24 begin with the right half of pixel 2 and end with the left half of pixel 12.
    check(cfg, F_2X2, 32, Rect{20, 2, 5, 1, 1, 0}, 0);
}

TEST_F(RenderTest, DoubleHeightStartsWithAGapLineOnAnEvenLine)
{
    RenderConfig cfg;
    set_colors(&cfg, 32);
    cfg.render_mode = VIDEO_RENDER_RGB_1X2;
    cfg.double_scan = 0;
    std::vector<DWORD> surface(4 * 10, 0xdeadbeef);
    video_render(&cfg, src.data(), reinterpret_cast<BYTE *>(surface.data()), 10, 4, 0, 2, 0, 0,
                 SRC_W, 40, 32);
    for (int x = 0; x < 10; x++) {
        EXPECT_EQ(surface[x], cfg.physical_colors[0]);
        EXPECT_EQ(surface[10 + x], cfg.physical_colors[src[SRC_W + x]]);
        EXPECT_EQ(surface[20 + x], cfg.physical_colors[0]);
    }
}

TEST_F(RenderTest, ExternalPaletteNeverMixes)
{
    // Mixing is requested, yet the plain families are expected below: the external palette takes
    // precedence.
    ASSERT_EQ(resources_set_value("DelayLoopEmulation", 1), 0);
    ASSERT_EQ(resources_set_value("ExternalPalette", 1), 0);
    for (int depth : {8, 24}) {
        RenderConfig cfg;
        set_colors(&cfg, depth);
        cfg.render_mode = VIDEO_RENDER_PAL_1X1;
        check(cfg, F_1X1, depth, Rect{30, 10, 3, 3, 1, 1}, 0);
        cfg.render_mode = VIDEO_RENDER_PAL_2X2;
        check(cfg, F_2X2, depth, Rect{30, 10, 3, 3, 1, 1}, 0);
    }
}

TEST_F(RenderTest, UnknownDepthModeOrEmptyRectangleDrawsNothing)
{
    RenderConfig cfg;
    set_colors(&cfg, 32);
    std::vector<BYTE> surface(4096, 0x77);
    // Two unsupported depths, two modes without a renderer, a zero width and a negative one.
    struct {
        int mode, depth, w, h;
    } cases[] = {{VIDEO_RENDER_RGB_1X1, 15, 10, 10}, {VIDEO_RENDER_RGB_1X1, 0, 10, 10},
                 {6, 32, 10, 10},                    {VIDEO_RENDER_NULL, 32, 10, 10},
                 {VIDEO_RENDER_RGB_1X1, 32, 0, 10},  {VIDEO_RENDER_RGB_2X2, 32, -3, 10}};
    for (const auto &c : cases) {
        cfg.render_mode = c.mode;
        video_render(&cfg, src.data(), surface.data(), c.w, c.h, 0, 0, 0, 0, SRC_W, 64, c.depth);
        for (BYTE b : surface)
            ASSERT_EQ(b, 0x77) << "mode " << c.mode << " depth " << c.depth;
    }
}

TEST_F(RenderTest, PhysicalColorsArePreparedForTheDepth)
{
    RenderConfig cfg;
    cfg.double_size_x = 7;
    cfg.double_size_y = 9;
    video_render_init_config(&cfg);
    EXPECT_EQ(cfg.render_mode, 0);
    EXPECT_EQ(cfg.double_scan, 0);
    EXPECT_EQ(cfg.double_size_x, 7);  // left alone
    EXPECT_EQ(cfg.double_size_y, 9);
    for (DWORD v : cfg.physical_colors)
        ASSERT_EQ(v, 0u);

    // Depth 8 repeats the low byte and depth 16 the low word, depth 24 keeps three bytes, and 32
    // and the unknown 15 store the value unchanged.
    video_render_set_physical_color(&cfg, 1, 0x12345678, 8);
    video_render_set_physical_color(&cfg, 2, 0x12345678, 16);
    video_render_set_physical_color(&cfg, 3, 0x12345678, 24);
    video_render_set_physical_color(&cfg, 4, 0x12345678, 32);
    video_render_set_physical_color(&cfg, 5, 0x12345678, 15);
    EXPECT_EQ(cfg.physical_colors[1], 0x7878u);
    EXPECT_EQ(cfg.physical_colors[2], 0x56785678u);
    EXPECT_EQ(cfg.physical_colors[3], 0x345678u);
    EXPECT_EQ(cfg.physical_colors[4], 0x12345678u);
    EXPECT_EQ(cfg.physical_colors[5], 0x12345678u);
}

TEST_F(RenderTest, PalMixingActiveFollowsEitherSwitch)
{
    EXPECT_EQ(video_render_pal_mixing_active(), 0);
    resources_set_value("PALEmulation", 1);
    EXPECT_EQ(video_render_pal_mixing_active(), 1);
    // Switched off again so that the last check depends on DelayLoopEmulation alone.
    resources_set_value("PALEmulation", 0);
    resources_set_value("DelayLoopEmulation", 1);
    EXPECT_EQ(video_render_pal_mixing_active(), 1);
}

}  // namespace
