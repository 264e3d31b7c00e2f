// VIC-II display modes against a reference written here from the chip's
// documented behaviour: every pixel of the first text rows of modes 0-4 on
// random screen, colour, character and bitmap data, through the cached and
// the uncached drawing paths; the illegal modes draw black; idle lines; the
// upper half of the ROMH bank as characters in Ultimax mode.
#include "vicii_fixture.h"

#include "machine/cart/cartridge.h"

#include <random>

namespace {

class ViciiDrawTest : public ViciiFixture, public ::testing::WithParamInterface<int> {
protected:
    void fill_random(unsigned int seed)
    {
        std::mt19937 rng(seed);
        for (int i = 0x400; i < 0x800; i++)
            mem_ram[i] = (BYTE)rng();
        for (int i = 0x2000; i < 0x4000; i++)
            mem_ram[i] = (BYTE)rng();
        for (int i = 0; i < 0x400; i++)
            vicii.color_ram[i] = (BYTE)(rng() & 15);
    }

    // Screen $0400, characters and bitmap at $2000 (RAM), colours set.
    void set_mode(int ecm, int bmm, int mcm)
    {
        store(0xd018, 0x18);
        store(0xd020, 14);
        store(0xd021, 6);
        store(0xd022, 1);
        store(0xd023, 2);
        store(0xd024, 3);
        store(0xd016, (BYTE)(0x08 | (mcm ? 0x10 : 0)));
        store(0xd011, (BYTE)(0x1b | (ecm ? 0x40 : 0) | (bmm ? 0x20 : 0)));
    }

    // Colour index of pixel k (0-7, leftmost 0) of column c on text row
    // `row`, line rc of the row.
    static int reference(int mode, int row, int rc, int c, int k)
    {
        int m = mem_ram[0x400 + row * 40 + c];
        int col = vicii.color_ram[row * 40 + c] & 15;
        int bg = 6;
        int ext[3] = {1, 2, 3};
        int chr = mem_ram[0x2000 + m * 8 + rc];
        int bmp = mem_ram[0x2000 + ((row * 40 * 8 + rc + 8 * c) & 0x1fff)];
        int pair = 3 - k / 2;  // pair index from the right
        switch (mode) {
        case 0:
            return (chr >> (7 - k)) & 1 ? col : bg;
        case 1:
            if (!(col & 8))
                return (chr >> (7 - k)) & 1 ? (col & 7) : bg;
            switch ((chr >> (2 * pair)) & 3) {
            case 0: return bg;
            case 1: return ext[0];
            case 2: return ext[1];
            default: return col & 7;
            }
        case 2:
            return (bmp >> (7 - k)) & 1 ? (m >> 4) : (m & 15);
        case 3:
            switch ((bmp >> (2 * pair)) & 3) {
            case 0: return bg;
            case 1: return m >> 4;
            case 2: return m & 15;
            default: return col;
            }
        case 4: {
            int d = mem_ram[0x2000 + (m & 0x3f) * 8 + rc];
            int b = m < 64 ? bg : ext[(m >> 6) - 1];
            return (d >> (7 - k)) & 1 ? col : b;
        }
        default:
            return 0;
        }
    }

    int mismatches(int mode, int rows)
    {
        int bad = 0;
        for (int row = 0; row < rows; row++)
            for (int rc = 0; rc < 8; rc++)
                for (int c = 0; c < 40; c++)
                    for (int k = 0; k < 8; k++)
                        if (pixel(32 + 8 * c + k, 51 + row * 8 + rc) != reference(mode, row, rc, c, k))
                            bad++;
        return bad;
    }
};

TEST_P(ViciiDrawTest, ModesMatchTheReferencePixelForPixel)
{
    for (int cache = 0; cache <= 1; cache++) {
        for (int mode = 0; mode <= 7; mode++) {
            SetUp();
            raster_enable_cache(&vicii.raster, cache);
            fill_random((unsigned int)(GetParam() * 100 + mode));
            set_mode(mode & 4, mode & 2, mode & 1);
            run_through_line(51 + 8 * 6);
            EXPECT_EQ(mismatches(mode, 6), 0) << "mode " << mode << " cache " << cache;
            // The borders keep their colour around the graphics.
            EXPECT_EQ(pixel(0, 60), 14);
            EXPECT_EQ(pixel(31, 60), 14);
            EXPECT_EQ(pixel(352, 60), 14);
            EXPECT_EQ(pixel(200, 45), 14);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ViciiDrawTest, ::testing::Values(1, 2));

class ViciiModeTest : public ViciiFixture {};

TEST_F(ViciiModeTest, CachedLineFollowsAChangedCharacterInTheNextFrame)
{
    for (int i = 0; i < 1000; i++)
        mem_ram[0x400 + i] = 0x20;
    mem_ram[0x2000 + 0x41 * 8] = 0xff;
    store(0xd018, 0x18);
    store(0xd021, 6);
    store(0xd011, 0x1b);
    for (int i = 0; i < 1000; i++)
        vicii.color_ram[i] = 1;
    run_through_line(60);
    EXPECT_EQ(pixel(32 + 8 * 5, 51), 6);
    // Next frame, the same line from the cache, now with an 'A' in column 5.
    mem_ram[0x400 + 5] = 0x41;
    const ViciiTiming *t = vicii_get_timing();
    run_to(t->cycles_per_frame + 2);
    vicii.raster.skip_frame = 0;  // frame pacing may skip: this frame is drawn
    EXPECT_EQ(vicii.raster.full_repaint, 0);
    run_to(t->cycles_per_frame + 61 * t->cycles_per_line);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(pixel(32 + 8 * 5 + k, 51), 1) << k;
    EXPECT_EQ(pixel(32 + 8 * 4 + 7, 51), 6);
    EXPECT_EQ(pixel(32 + 8 * 6, 51), 6);
}

TEST_F(ViciiModeTest, BorderColourChangedMidLineSplitsTheLine)
{
    store(0xd020, 14);
    store(0xd011, 0x1b);
    run_through_line(29);
    // A store at cycle c takes effect from pixel c * 8 - 104.
    run_to_cycle(30, 40);
    store(0xd020, 2);
    run_through_line(30);
    int p = 40 * 8 - 104;
    EXPECT_EQ(pixel(p - 1, 30), 14);
    EXPECT_EQ(pixel(p, 30), 2);
    EXPECT_EQ(pixel(383, 30), 2);
    run_through_line(31);
    EXPECT_EQ(pixel(0, 31), 2);
}

TEST_F(ViciiModeTest, ExtendedColourSelectsTheBackgroundByTheTopBits)
{
    store(0xd018, 0x18);
    store(0xd021, 6);
    store(0xd022, 1);
    store(0xd023, 2);
    store(0xd024, 3);
    mem_ram[0x400] = 0xc1;
    mem_ram[0x401] = 0x41;
    mem_ram[0x2000 + 8] = 0x0f;  // character 1, line 0
    vicii.color_ram[0] = vicii.color_ram[1] = 7;
    store(0xd011, 0x5b);
    run_through_line(52);
    EXPECT_EQ(pixel(32, 51), 3);       // $C1: background $D024
    EXPECT_EQ(pixel(32 + 4, 51), 7);   // set bits in the colour
    EXPECT_EQ(pixel(40, 51), 1);       // $41: background $D022
}

TEST_F(ViciiModeTest, IdleLinesShowTheIdleByteInBlack)
{
    // The display switched on after line 48: no bad line in this frame, so
    // the open display window shows the idle state.
    mem_ram[0x3fff] = 0xf0;
    store(0xd021, 6);
    store(0xd011, 0x0b);
    run_through_line(49);
    store(0xd011, 0x1b);
    run_through_line(100);
    EXPECT_NE(vicii.in_idle_state, 0);
    for (int c = 0; c < 40; c++) {
        EXPECT_EQ(pixel(32 + 8 * c, 100), 0) << c;
        EXPECT_EQ(pixel(32 + 8 * c + 4, 100), 6) << c;
    }
    // An illegal mode turns the idle line black as a whole.
    store(0xd016, 0x18);
    store(0xd011, 0x7b);
    run_through_line(102);
    EXPECT_EQ(pixel(32 + 4, 102), 0);
    EXPECT_EQ(pixel(351, 102), 0);
}

TEST_F(ViciiModeTest, UltimaxShowsTheUpperRomhHalfAtThe3000Area)
{
    for (int i = 0; i < 1000; i++)
        mem_ram[0x400 + i] = 0x01;
    for (int i = 0; i < 1000; i++)
        vicii.color_ram[i] = 1;
    mem_ram[0x3000 + 8] = 0xf0;                   // RAM under the area: left half set
    cartridge_romh_banks[0x2000 + 0x1000 + 8] = 0x0f;  // ROMH bank 1, upper half: right half
    cartridge_set_mem_mode(0x0b);                 // Ultimax, bank 1
    store(0xd018, 0x1c);                          // characters at $3000
    store(0xd016, 0x08);
    store(0xd021, 6);
    store(0xd011, 0x1b);
    run_through_line(52);
    EXPECT_EQ(pixel(32, 51), 6);
    EXPECT_EQ(pixel(32 + 4, 51), 1);
    // Out of Ultimax mode the chip sees its RAM again.
    cartridge_set_mem_mode(0x02);
    run_to(vicii_get_timing()->cycles_per_frame + 2);
    vicii.raster.skip_frame = 0;
    run_to(vicii_get_timing()->cycles_per_frame + 53 * vicii_get_timing()->cycles_per_line);
    EXPECT_EQ(pixel(32, 51), 1);
    EXPECT_EQ(pixel(32 + 4, 51), 6);
    cartridge_romh_banks[0x2000 + 0x1000 + 8] = 0;
}

}  // namespace
