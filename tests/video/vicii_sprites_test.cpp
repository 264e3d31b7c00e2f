// VIC-II sprites on their own chip: raster position of register X, the
// lines a sprite covers (21, 42 with Y expansion), priority, collisions
// into $D01E/$D01F with their interrupts, also in frames that are not drawn.
#include "vicii_fixture.h"

#include <iterator>

#include "video/vicii_sprites.h"

namespace {

class ViciiSpritesTest : public ViciiFixture {
protected:
    void SetUp() override
    {
        ViciiFixture::SetUp();
        // Text screen of spaces (character 32 blank), display on, colours.
        for (int i = 0; i < 1000; i++)
            mem_ram[0x400 + i] = 32;
        store(0xd018, 0x18);
        store(0xd020, 14);
        store(0xd021, 6);
        store(0xd011, 0x1b);
        // Sprite data block 13 ($0340): all set.
        for (int i = 0; i < 63; i++)
            mem_ram[0x340 + i] = 0xff;
    }

    void sprite(int n, int x, int y, int color)
    {
        mem_ram[0x7f8 + n] = 13;
        store((WORD)(0xd000 + 2 * n), (BYTE)(x & 0xff));
        store(0xd010, (BYTE)((vicii.regs[0x10] & ~(1 << n)) | ((x >> 8) << n)));
        store((WORD)(0xd001 + 2 * n), (BYTE)y);
        store((WORD)(0xd027 + n), (BYTE)color);
        store(0xd015, (BYTE)(vicii.regs[0x15] | (1 << n)));
    }

    // Lines among first .. last where pixel x shows colour c.
    static int lines_with(int x, int c, int first, int last)
    {
        int n = 0;
        for (int y = first; y <= last; y++)
            if (pixel(x, y) == c)
                n++;
        return n;
    }
};

TEST_F(ViciiSpritesTest, RegisterXMapsToRasterX)
{
    struct {
        int reg, x;
    } cases[] = {{0, 8}, {24, 32}, {447, 455}, {448, 456}, {460, -36}, {503, 7}, {505, 512}, {511, 512}};
    for (auto &c : cases) {
        vicii_sprite_set_x(0, c.reg, -65535);
        EXPECT_EQ(vicii.raster.sprite_status.sprites[0].x, c.x) << c.reg;
    }
}

TEST_F(ViciiSpritesTest, SpriteAtX24CoversTheFirst24GraphicsPixelsFor21Lines)
{
    sprite(0, 24, 100, 1);
    run_through_line(130);
    // Shown from the line after the Y compare.
    EXPECT_EQ(pixel(32, 100), 6);
    EXPECT_EQ(pixel(32, 101), 1);
    EXPECT_EQ(pixel(55, 101), 1);
    EXPECT_EQ(pixel(56, 101), 6);
    EXPECT_EQ(pixel(31, 101), 14);  // the border covers the sprite
    EXPECT_EQ(lines_with(40, 1, 95, 130), 21);
}

TEST_F(ViciiSpritesTest, ExpandedSpriteSpans42LinesAnd48Pixels)
{
    sprite(0, 24, 100, 1);
    store(0xd017, 0x01);
    store(0xd01d, 0x01);
    run_through_line(150);
    EXPECT_EQ(lines_with(40, 1, 95, 150), 42);
    EXPECT_EQ(pixel(32 + 47, 120), 1);
    EXPECT_EQ(pixel(32 + 48, 120), 6);
}

TEST_F(ViciiSpritesTest, SpriteSpriteCollisionSetsD01EAndRaisesTheInterrupt)
{
    store(0xd01a, 0x04);
    sprite(0, 100, 100, 1);
    sprite(1, 110, 100, 2);
    sprite(2, 200, 100, 3);
    run_through_line(110);
    // Sprite 0 has the priority where they overlap.
    EXPECT_EQ(pixel(108 + 12, 105), 1);
    EXPECT_EQ(pixel(108 + 30, 105), 2);
    EXPECT_NE(vicii.irq_status & 0x04, 0);
    EXPECT_NE(vicii.irq_status & 0x80, 0);
    EXPECT_NE(interrupt_get_irq(&maincpu_int_status, I_RASTER), 0);
    vicii.irq_status &= ~0x01;  // the raster compare flag (not enabled) aside
    EXPECT_EQ(vicii_read(0xd01e), 0x03);
    EXPECT_EQ(vicii.irq_status & 0x04, 0);
    EXPECT_EQ(interrupt_get_irq(&maincpu_int_status, I_RASTER), 0);
}

TEST_F(ViciiSpritesTest, SpriteBackgroundCollisionAndPriority)
{
    store(0xd01a, 0x02);
    // Character 1 is a solid block in column 10 of row 6 (lines 99-106).
    for (int i = 0; i < 8; i++)
        mem_ram[0x2000 + 8 + i] = 0xff;
    mem_ram[0x400 + 6 * 40 + 10] = 1;
    for (int i = 0; i < 1000; i++)
        vicii.color_ram[i] = 5;
    sprite(0, 24 + 8 * 10 - 4, 100, 1);  // covers columns 9-12
    sprite(1, 24 + 8 * 10 - 4, 100, 2);  // behind sprite 0
    store(0xd01b, 0x01);                 // sprite 0 behind the background
    run_through_line(110);
    int x = 32 + 8 * 10 + 2;
    EXPECT_EQ(pixel(x, 102), 5);       // the character covers sprite 0 ...
    EXPECT_EQ(pixel(x - 4, 102), 1);   // ... which shows beside it
    EXPECT_EQ(vicii_peek(0xd01f) & 0x03, 0x03);
    EXPECT_NE(vicii.irq_status & 0x02, 0);
    EXPECT_NE(interrupt_get_irq(&maincpu_int_status, I_RASTER), 0);
    EXPECT_EQ(vicii_read(0xd01f) & 0x03, 0x03);
    EXPECT_EQ(vicii_read(0xd01f), 0x00);
}

TEST_F(ViciiSpritesTest, CollisionsAreFoundInFramesThatAreNotDrawn)
{
    for (int i = 0; i < 8; i++)
        mem_ram[0x2000 + 8 + i] = 0xff;
    mem_ram[0x400 + 6 * 40 + 10] = 1;
    sprite(0, 24 + 8 * 10, 100, 1);
    sprite(1, 24 + 8 * 10 + 4, 100, 2);
    raster_skip_frame(&vicii.raster, 1);
    run_through_line(110);
    EXPECT_EQ(vicii_peek(0xd01e), 0x03);
    EXPECT_EQ(vicii_peek(0xd01f) & 0x03, 0x03);
}

// A skipped frame's lines in a quiet run only move on, so every line of the
// run must stay quiet by the full test, whatever the stores of the frame
// do: sprites starting and ending, the side border opened and a line
// blanked by $D016, the blanking edges moved by $D011, a change queued.
TEST_F(ViciiSpritesTest, QuietRunsOfASkippedFrameHoldOnlyQuietLines)
{
    struct Store {
        unsigned int line, cycle;
        WORD addr;
        BYTE value;
    } stores[] = {
        {30, 20, 0xd011, 0x13},   // 24 rows: the window opens at line 55
        {56, 30, 0xd011, 0x1b},   // 25 rows again, past both edges
        {60, 56, 0xd016, 0x00},   // side border opened
        {61, 17, 0xd016, 0x08},   // this line blanked
        {70, 30, 0xd016, 0x00},   // 38 columns, nothing opened
        {71, 17, 0xd016, 0x08},   // a line blanked in a quiet run
        {80, 5, 0xd015, 0x01},    // sprite 0 at line 100
        {140, 56, 0xd016, 0x00},  // border opened again, sprites gone
        {141, 17, 0xd016, 0x08},
        {200, 20, 0xd011, 0x13},  // the lower edge moves up to 247
        {249, 20, 0xd011, 0x1b},  // and back, past where it was
        {260, 5, 0xd015, 0x02},   // sprite 1 in the lower border
    };
    for (int i = 0; i < 8; i++)
        mem_ram[0x2000 + 8 + i] = 0xff;
    mem_ram[0x400 + 6 * 40 + 10] = 1;
    sprite(0, 24 + 8 * 10, 100, 1);
    sprite(1, 100, 270, 2);
    store(0xd015, 0x00);
    store(0xd016, 0x08);
    const ViciiTiming *t = vicii_get_timing();
    raster_skip_frame(&vicii.raster, 1);
    Clock frame = (maincpu_clk / t->cycles_per_frame + 1) * t->cycles_per_frame;
    run_to(frame);
    const Raster *r = &vicii.raster;
    int runs = 0;
    for (int f = 0; f < 2; f++) {
        size_t next = 0;
        for (Clock c = frame; c < frame + t->cycles_per_frame; c++) {
            unsigned int line = (unsigned int)((c - frame) / t->cycles_per_line);
            unsigned int cycle = (unsigned int)((c - frame) % t->cycles_per_line);
            run_to(c);
            if (!r->skip_frame)  // the frame's end asked the pacing
                raster_skip_frame(&vicii.raster, 1);
            if (next < std::size(stores) && stores[next].line == line && stores[next].cycle == cycle) {
                store(stores[next].addr, stores[next].value);
                next++;
            }
            if (cycle == 40 && line == 180 && f == 1)  // a queued change, as in a drawn frame
                raster_change_list_add(&vicii.raster, &vicii.raster.next_line_list, 0, 0,
                                       &vicii.raster.border_color, 3);
            runs += r->quiet_until > r->current_line;
            for (unsigned int l = r->current_line; l < r->quiet_until; l++)
                ASSERT_TRUE(raster_skipped_line_is_quiet(r, l))
                    << "frame " << f << " line " << line << " cycle " << cycle << ": line " << l;
        }
        ASSERT_EQ(next, std::size(stores));
        frame += t->cycles_per_frame;
    }
    EXPECT_GT(runs, 0);
    EXPECT_EQ(vicii_peek(0xd01f) & 0x01, 0x01);  // sprite 0 met the character
}

TEST_F(ViciiSpritesTest, SpriteBeyondTheLineEndIsCutWithoutWritingOutsideTheBuffer)
{
    // Sprite 7 at the far right of the last displayed lines and sprite 0
    // entering from the left: nothing outside the line buffer changes.
    sprite(7, 500, 250, 1);
    sprite(0, 460, 250, 2);
    store(0xd01d, 0x81);
    run_through_line(280);
    EXPECT_EQ(vicii.raster.sprite_status.sprites[0].x, -36);
    EXPECT_EQ(pixel(5, 260), 14);  // in the border, covered
}

TEST(ViciiSpriteTablesTest, CrunchTable)
{
    const int head[] = {1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, 8, 7, 8};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(vicii_sprite_crunch_table[i], head[i]) << i;
    EXPECT_EQ(vicii_sprite_crunch_table[61], -40);
    EXPECT_EQ(vicii_sprite_crunch_table[62], -41);
    EXPECT_EQ(vicii_sprite_crunch_table[63], 0);
}

}  // namespace
