// VIC-II sprites (see vicii_sprites.h).
//
// A sprite's state lives in its RasterSprite record of the chip's raster.
// The draw function works per line: it returns at once when no sprite is
// shown on this line or the next, and otherwise touches only the sprites'
// own pixels, clipped to the line buffer with its offscreen borders.
// vicii_sprite_occupancy holds, per pixel of the line (x + 48), the bits of
// the sprites already painted there, which gives both the priority between
// sprites and the sprite-sprite collisions.
#include "video/vicii_sprites.h"

#include <cstring>

#include "video/raster.h"
#include "video/vicii.h"

// Steps each sprite's data counter from line to line, moves sprites in the middle of a line, and
// paints them. The DMA check sets or clears a sprite's bit in next_visible_mask and leaves a
// data_step for the following check to add; a Y-expansion store in between can change that step.
// The draw function picks a data word by the mask bits and X, then adds its collisions to the
// chip's two latches. The methods share the sprite_status of vicii.raster. This array is scratch
// space for one draw call: indexes 0 to 607 stand for pixels -48 to 559.
static BYTE vicii_sprite_occupancy[608];

// Gives the step from counter m to the mix of m and m + 3: odd-numbered bits are ANDed,
// even-numbered bits ORed. For m = 3, mp is 6, the AND part gives 2 and the OR part 5, so the
// counter goes to 7 and the step is 4.
static constexpr int vicii_crunch_entry(int m)
{
    int mp = (m + 3) & 63;
    return m == 63 ? 0 : ((0x2a & (m & mp)) | (0x15 & (m | mp))) - m;
}

// Indexed by the data counter. Entries can be negative (62 gives -41, leading to 21), so the sum
// must be masked with 63 as the DMA check does.
const int vicii_sprite_crunch_table[64] = {
#define C4(n) vicii_crunch_entry(n), vicii_crunch_entry(n + 1), vicii_crunch_entry(n + 2), vicii_crunch_entry(n + 3)
    C4(0),  C4(4),  C4(8),  C4(12), C4(16), C4(20), C4(24), C4(28),
    C4(32), C4(36), C4(40), C4(44), C4(48), C4(52), C4(56), C4(60),
#undef C4
};

// The draw function works on the sprite's own pixels one by one (at most
// 55 per sprite and line), so it needs no mask or doubling tables.
void vicii_sprites_init_tables()
{
    vicii_sprites_set_draw_function(0);
}

void vicii_sprites_set_draw_function(int double_size)
{
    (void)double_size;  // the buffer keeps one byte per raster pixel at every size
    raster_sprite_status_set_draw_function(&vicii.raster.sprite_status, vicii_draw_sprites);
}

// ------------------------------------------------------------------------
// DMA.

static inline void vicii_sprite_start(RasterSprite *s, BYTE bit)
{
    vicii.raster.sprite_status.next_visible_mask |= bit;
    raster_end_quiet_run(&vicii.raster);
    s->dma_active = 1;
    s->data_counter = 0;
    // An unexpanded sprite starts with the flip set and advances 3 at the next check. An expanded
    // one starts with it clear, so its first row is shown twice.
    s->expansion_flip = !s->y_expanded;
    s->data_step = s->expansion_flip ? 3 : 0;
}

void vicii_sprites_check_dma()
{
    RasterSpriteStatus *st = &vicii.raster.sprite_status;
    unsigned int line = vicii.raster.current_line & 0xff;
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        RasterSprite *s = &st->sprites[i];
        BYTE bit = (BYTE)(1 << i);
        int matches = (st->fetch_mask & bit) && line == (unsigned int)s->y;
        if (!s->dma_active) {
            if (matches)
                vicii_sprite_start(s, bit);
            continue;
        }
        // The step added here was chosen at the previous check or by a later Y-expansion store, so
        // it must be used before the flip and the new step are worked out. Unexpanded, the counter
        // runs 0, 3, ... 60 and reaches 63 after 21 lines; expanded, it takes 42.
        s->data_counter = (s->data_counter + s->data_step) & 63;
        if (s->y_expanded)
            s->expansion_flip = !s->expansion_flip;
        s->data_step = s->expansion_flip ? 3 : 0;
        // Nothing but an exact 63 ends the sprite. A crunch from 3 to 7 leads on to 61 and then
        // wraps to 0, so the sprite runs through its data again.
        if (s->data_counter == 63) {
            s->dma_active = 0;
            st->next_visible_mask &= (BYTE)~bit;
            // A sprite ending on a line that matches its Y starts again at once; while it is still
            // active, a match has no effect.
            if (matches)
                vicii_sprite_start(s, bit);
        }
    }
}

void vicii_sprites_set_y_expansion(BYTE value, unsigned int cycle)
{
    RasterSpriteStatus *st = &vicii.raster.sprite_status;
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        RasterSprite *s = &st->sprites[i];
        s->y_expanded = (value >> i) & 1;
        // A clear flip means the pending step is 0. Clearing expansion before cycle 15 makes it a
        // full row, at cycle 15 the crunch step, and later leaves it 0, so the row repeats once
        // more. Sprites whose flip is already set keep their step.
        if (!s->y_expanded && !s->expansion_flip) {
            if (cycle == 15)
                s->data_step = vicii_sprite_crunch_table[s->data_counter & 63];
            else if (cycle < 15)
                s->data_step = 3;
            s->expansion_flip = 1;
        }
    }
}

void vicii_sprite_set_x(int sprite, int x, int pixel)
{
    RasterSprite *s = &vicii.raster.sprite_status.sprites[sprite];
    int wrap = vicii.timing.sprite_wrap_x;
    int n = x + 8;
    // Positions near the wrap point become negative, so the sprite can enter from the left edge.
    // Results above 511 become 512, which the draw function skips.
    if (n > wrap - 48)
        n = n > 511 ? 512 : n - wrap;
    int old = s->x;
    // Moving left works on this line if the beam has not reached the new place. With old 200, new
    // 100 and pixel 150, the beam is between them, so the sprite is hidden on this line. Moving
    // right takes effect at once only while the beam is left of the old place; otherwise the old X
    // stays for this line.
    if (n < old) {
        if (pixel + 8 <= n)
            s->x = n;
        else if (pixel + 8 < old)
            s->x = 512;  // the beam passed the new place but not the old one
    } else if (pixel + 8 < old) {
        s->x = n;
    }
    vicii_store_next_line((int *)&s->x, n);
}

// ------------------------------------------------------------------------
// Drawing.

// The 24-bit pattern of a data word, most significant bit leftmost.
static inline DWORD vicii_sprite_bits(DWORD word)
{
    // The lowest byte becomes the leftmost eight pixels and the top byte is dropped: 0x00030201
    // becomes 0x010203.
    return ((word & 0xff) << 16) | (word & 0xff00) | ((word >> 16) & 0xff);
}

static inline int vicii_is_foreground(const BYTE *fg, int q, int x_scroll)
{
    // Bit 7 of mask byte 7 is the pixel at q = x_scroll. Positions outside the 256 bytes count as
    // background.
    int b = q - x_scroll + 56;
    if (b < 0 || b >= 256 * 8)
        return 0;
    return (fg[b >> 3] >> (7 - (b & 7))) & 1;
}

void vicii_draw_sprites(BYTE *line_ptr, BYTE *foreground_mask)
{
    Raster *r = &vicii.raster;
    RasterSpriteStatus *st = &r->sprite_status;
    // Cleared before the early return, so a line without sprites does not keep the previous line's
    // collisions.
    st->sprite_collisions = 0;
    st->background_collisions = 0;
    if ((st->visible_mask | st->next_visible_mask) == 0)
        return;
    std::memset(vicii_sprite_occupancy, 0, sizeof(vicii_sprite_occupancy));

    const int min_q = -(int)r->geometry.extra_offscreen_border;
    const int max_q = (int)(r->geometry.screen_width + r->geometry.extra_offscreen_border) - 1;
    const int x_scroll = r->x_scroll;
    const int idle = vicii.in_idle_state;

    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        RasterSprite *s = &st->sprites[i];
        BYTE bit = (BYTE)(1 << i);
        int x = s->x;
        if (x > 511)
            continue;
        DWORD word;
        // Up to X 363 the sprite needs its visible_mask bit; beyond that, next_visible_mask
        // decides. The limit for switching to the next line's data moves 16 pixels per sprite:
        // sprite 2 uses line_data at X 400 but next_line_data from 407.
        if ((st->visible_mask & bit) && x <= 363)
            word = st->line_data[i];
        else if ((st->next_visible_mask & bit) && x > 374 + 16 * i)
            word = st->next_line_data[i];
        else if ((st->next_visible_mask & bit) && x > 363)
            word = st->line_data[i];
        else
            continue;
        DWORD bits = vicii_sprite_bits(word);
        if (bits == 0)
            continue;

        // Pattern as colour indexes, -1 transparent; up to 48 pixels.
        int pix[56];
        int npix = s->x_expanded ? 48 : 24;
        int scale = s->x_expanded ? 2 : 1;
        if (s->multicolor) {
            for (int p = 0; p < 12; p++) {
                int v = (int)(bits >> (22 - 2 * p)) & 3;
                int c = v == 0 ? -1 : v == 1 ? st->multicolor_1 : v == 2 ? s->color : st->multicolor_2;
                for (int k = 0; k < 2 * scale; k++)
                    pix[p * 2 * scale + k] = c;
            }
        } else {
            for (int p = 0; p < 24; p++) {
                int c = ((bits >> (23 - p)) & 1) ? s->color : -1;
                for (int k = 0; k < scale; k++)
                    pix[p * scale + k] = c;
            }
        }

        // Cut at the line end: the value at the cut is held a few pixels.
        int draw_n = npix;       // pixels drawn normally
        int held_from = 0, held_count = 0, held_color = -1, held_over_bg = 0;
        int collide_n = npix;    // pixels tested for sprite-background collision
        int lo = (s->x_expanded ? 314 : 338) + 16 * i;
        if (x > lo && x < 375 + 16 * i) {
            // n is the number of pixels left of the cut, which lies at 363 + 16 * i. Sprite 0 at X
            // 350 has 13; from X 363 on, none are left.
            int n = 363 + 16 * i - x;
            if (n < 0)
                n = 0;
            if (!s->multicolor) {
                draw_n = n;
                if (n > 0) {
                    held_from = n;
                    held_count = 7;
                    held_color = pix[n - 1];
                    collide_n = n + 7;
                    // The last pixel before the cut is repeated 7 times inside pix, so the normal
                    // loop gives it the usual priority. At most 48 + 7 = 55 entries are used,
                    // which pix must hold.
                    for (int k = n; k < n + 7 && k < 56; k++)
                        pix[k] = held_color;
                    held_count = 0;  // drawn with the normal pixels below
                    draw_n = n + 7 < 56 ? n + 7 : 56;
                } else {
                    // Nothing is drawn here, yet the whole pattern is still tested against the
                    // background.
                    collide_n = npix;
                }
            } else {
                int pair_w = 2 * scale;
                int kept_pairs, cut_half;
                if (!s->x_expanded) {
                    kept_pairs = n / 2;
                    cut_half = n & 1;
                } else {
                    // Expanded pairs are 4 pixels wide. A remainder of 2 or 3 keeps the whole
                    // pair, a remainder of 1 keeps half: n = 14 gives 4 pairs, n = 13 gives 3 and
                    // a half.
                    kept_pairs = (n + 3) / 4;
                    cut_half = (n % 4) == 1;
                    if (cut_half)
                        kept_pairs--;
                }
                int held_pair;
                if (cut_half) {
                    // Only the high bit of the cut pair survives, so 11 turns into 10 (the
                    // sprite's own colour) and 01 into transparent.
                    int v = (int)(bits >> (22 - 2 * kept_pairs)) & 2;
                    held_pair = v;
                    int c = v ? s->color : -1;
                    for (int k = 0; k < pair_w / 2; k++)
                        pix[kept_pairs * pair_w + k] = c;
                    draw_n = kept_pairs * pair_w + pair_w / 2;
                } else {
                    held_pair = kept_pairs > 0 ? (int)(bits >> (22 - 2 * (kept_pairs - 1))) & 3 : 0;
                    draw_n = kept_pairs * pair_w;
                }
                // The held run ends before n + 7 for either p, as held_count shrinks by what
                // held_from gains.
                int p = s->x_expanded ? ((n % 4) == 0 ? 0 : 1) : (n & 1);
                held_from = n + p;
                held_count = 7 - p;
                held_color = held_pair == 0 ? -1
                             : held_pair == 1 ? st->multicolor_1
                             : held_pair == 2 ? s->color
                                              : st->multicolor_2;
                held_over_bg = 1;
                collide_n = npix;
            }
            if (draw_n > npix && s->multicolor)
                draw_n = npix;
        }

        // Sprite-background collision over the tested pattern.
        if (!idle) {
            for (int k = 0; k < collide_n && k < 56; k++) {
                int c = k < npix || !s->multicolor ? pix[k] : -1;
                if (s->multicolor) {
                    // The uncut pattern: rebuild the pair of this pixel.
                    if (k >= npix)
                        break;
                    // Multicolour sprites are tested with their uncut data: a nonzero pair counts
                    // even beyond the cut, and the held pixels do not take part.
                    int v = (int)(bits >> (22 - 2 * (k / (2 * scale)))) & 3;
                    c = v ? 0 : -1;
                }
                if (c >= 0 && vicii_is_foreground(foreground_mask, x + k, x_scroll)) {
                    st->background_collisions |= bit;
                    break;
                }
            }
        }

        BYTE acc = 0;
        for (int k = 0; k < draw_n; k++) {
            int c = pix[k];
            if (c < 0)
                continue;
            int q = x + k;
            // Skipped pixels are not entered in the occupancy either, so sprites overlapping only
            // out there do not collide. The background test above has no such clipping.
            if (q < min_q || q > max_q || q + 48 < 0 || q + 48 >= 608)
                continue;
            BYTE occ = vicii_sprite_occupancy[q + 48];
            // Sprites are painted from 0 upwards, so the lower number wins. A pixel hidden behind
            // foreground still claims its place below and keeps later sprites from showing there.
            if (occ == 0 && (!s->behind_background || !vicii_is_foreground(foreground_mask, q, x_scroll)))
                line_ptr[q] = r->pixel_table[c & 0xff];
            acc |= occ;
            vicii_sprite_occupancy[q + 48] = occ | bit;
        }
        if (held_count > 0 && held_color >= 0) {
            for (int k = 0; k < held_count; k++) {
                int q = x + held_from + k;
                if (q < min_q || q > max_q || q + 48 < 0 || q + 48 >= 608)
                    continue;
                // The sprite's own bit is masked out because the two runs can overlap: expanded
                // with n = 14, normal drawing reaches pixel 15, where the held run begins. Without
                // the mask the sprite would collide with itself. Held pixels also ignore
                // behind_background.
                BYTE occ = (BYTE)(vicii_sprite_occupancy[q + 48] & ~bit);
                if (occ == 0 && held_over_bg)
                    line_ptr[q] = r->pixel_table[held_color & 0xff];
                acc |= occ;
                vicii_sprite_occupancy[q + 48] |= bit;
            }
        }
        // The later sprite reports both partners: sprite 2 over sprite 0 has acc 1 and adds 5.
        if (acc)
            st->sprite_collisions |= (BYTE)(acc | bit);
    }
    vicii.ss_collision_latch |= st->sprite_collisions;
    vicii.sb_collision_latch |= st->background_collisions;
}
