// VIC-II display modes (see vicii_draw.h).
//
// Column c of a line covers pixels gfx_x + x_scroll + 8c .. + 7 of the
// raster's line and byte 11 + c of the foreground mask (most significant bit
// leftmost). A hires column is two hires_table lookups of four bytes; a
// multicolour column four pixel_table_2x pairs. The partial drawing of lines
// with register changes (draw_foreground) works per pixel; it runs only on
// lines where the CPU changed a colour mid-line.
#include "video/vicii_draw.h"

#include <cstring>

#include "video/raster.h"
#include "video/vicii.h"

// Turns one raster line's matrix, colour and graphics bytes into pixels in the raster's line
// buffer, plus a mask of foreground bits. For each mode a column function draws eight pixels and
// returns their mask byte; templates wrap it into whole-line, cached and foreground-only handlers.
// On the cached path a fill function first compares the line's inputs with the stored copy and
// gives the column range to redraw, and the cached handler then draws that range. All of it reads
// the shared vicii record. vicii_draw_init builds the lookup tables and installs the handlers in
// the raster's mode slots.
static BYTE vicii_hires_table[16 * 256][4];
// Maps a graphics byte to its foreground mask. Entries 0-255 are the hires identity; entries
// 256-511 are for multicolour, where a pair counts as foreground when its high bit is set.
static BYTE vicii_fg_mask_table[512];

static constexpr int VICII_FG_BYTE = 11;

// The hires table stores finished pixel values, not colour numbers, so it goes stale whenever
// pixel_table changes and must be rebuilt by this function. The multicolour helpers read the
// raster's tables directly and need no rebuild.
void vicii_draw_init_tables()
{
    const BYTE *pt = vicii.raster.pixel_table;
    // The index is foreground * 256 + background * 16 + nibble, and k = 0 is the leftmost pixel,
    // taken from bit 3. With f = 1, b = 6 and n = 1010 binary, entry 362 holds the pixels of
    // colours 1, 6, 1, 6.
    for (int f = 0; f < 16; f++)
        for (int b = 0; b < 16; b++)
            for (int n = 0; n < 16; n++)
                for (int k = 0; k < 4; k++)
                    vicii_hires_table[f * 256 + b * 16 + n][k] = (n >> (3 - k)) & 1 ? pt[f] : pt[b];
    for (int v = 0; v < 256; v++) {
        vicii_fg_mask_table[v] = (BYTE)v;
        // Widens the high bit of each pair to both bits. For v = $1B (pairs 00 01 10 11) the
        // result is $0F: pairs 10 and 11 become foreground, 00 and 01 background.
        int m = 0;
        for (int p = 0; p < 8; p += 2) {
            if ((v >> p) & 2)
                m |= 3 << p;
        }
        vicii_fg_mask_table[256 + v] = (BYTE)m;
    }
}

// ------------------------------------------------------------------------
// Column helpers.

static inline BYTE *vicii_column_ptr(int c)
{
    // x_scroll moves the pixels only. The mask byte of a column stays at the same index whatever
    // the scroll, so mask bits are relative to the scrolled graphics.
    return vicii.raster.line_ptr + vicii.raster.geometry.gfx_x + vicii.raster.x_scroll + 8 * c;
}

static inline void vicii_hires8(BYTE *dst, int f, int b, int d)
{
    // Selects the 16 nibble entries of one colour pair. Masking both colours to four bits keeps
    // the index inside the table even if a colour byte has high bits set.
    const BYTE(*t)[4] = &vicii_hires_table[(f & 15) * 256 + (b & 15) * 16];
    std::memcpy(dst, t[(d >> 4) & 15], 4);
    std::memcpy(dst + 4, t[d & 15], 4);
}

static inline void vicii_mc8(BYTE *dst, const int colors[4], int d)
{
    const WORD *t = vicii.raster.pixel_table_2x;
    for (int p = 0; p < 4; p++) {
        // Pairs are taken from the top bits down, so $1B draws colors[0], [1], [2], [3] from left
        // to right.
        WORD w = t[colors[(d >> (6 - 2 * p)) & 3] & 0xff];
        // dst can be an odd address, depending on x_scroll, so the two pixels are copied with
        // memcpy and not through a WORD pointer.
        std::memcpy(dst + 2 * p, &w, 2);
    }
}

// Foreground-only forms: hires set bits, multicolour pairs other than 00.
static inline void vicii_hires8_fg(BYTE *dst, int f, int d)
{
    // Pixels of clear bits are left untouched, so the background must already be in the line when
    // a foreground-only form runs.
    BYTE v = vicii.raster.pixel_table[f & 0xff];
    for (int k = 0; k < 8; k++) {
        if ((d >> (7 - k)) & 1)
            dst[k] = v;
    }
}

static inline void vicii_mc8_fg(BYTE *dst, const int colors[4], int d)
{
    for (int p = 0; p < 4; p++) {
        int v = (d >> (6 - 2 * p)) & 3;
        // Pair 01 is drawn here although the mask table counts it as background: it has a colour
        // of its own, but does not register as foreground.
        if (v) {
            BYTE px = vicii.raster.pixel_table[colors[v] & 0xff];
            dst[2 * p] = dst[2 * p + 1] = px;
        }
    }
}

static inline void vicii_fill8(BYTE *dst, int color)
{
    std::memset(dst, vicii.raster.pixel_table[color & 0xff], 8);
}

static inline int vicii_char_byte(int m)
{
    // Eight bytes per character, one for each row: code 1 in row 3 reads offset 11 from char_base.
    return vicii.char_base[(m & 0xff) * 8 + vicii.raster.row_counter];
}

static inline int vicii_bitmap_byte(int c)
{
    // The offset wraps within the 8K bitmap. With row_base 40, row 2 and column 5 it is 320 + 2 +
    // 40 = 362; with row_base 1000, row 7 and column 39 the sum 8319 wraps to 127.
    return vicii.bitmap_base[(vicii.row_base * 8 + vicii.raster.row_counter + 8 * c) & 0x1fff];
}

static inline int vicii_mode_is_illegal()
{
    // The idle handlers, installed in slot 8, ask this too. They can take their black branch only
    // while raster.mode still holds 5 to 7, not 8.
    return vicii.raster.mode >= 5 && vicii.raster.mode <= 7;
}

// One column of a mode: draws (all pixels, or only the foreground) and
// returns the foreground bits.
enum ViciiDraw { VICII_DRAW_ALL, VICII_DRAW_FG };

static inline int vicii_std_text_column(int c, BYTE *dst, ViciiDraw how)
{
    int d = vicii_char_byte(vicii.matrix_line[c]);
    int k = vicii.color_line[c];
    if (how == VICII_DRAW_ALL)
        vicii_hires8(dst, k, vicii.raster.background_color, d);
    else
        vicii_hires8_fg(dst, k, d);
    return d;
}

static inline int vicii_mc_text_column(int c, BYTE *dst, ViciiDraw how)
{
    int d = vicii_char_byte(vicii.matrix_line[c]);
    int k = vicii.color_line[c];
    // Bit 3 of the colour chooses per character between multicolour and hires, leaving three bits
    // for the colour itself. Colour $0D gives multicolour with colour 5 for pair 11; colour $05
    // gives hires with colour 5. The returned mask follows the same choice.
    if (k & 8) {
        int colors[4] = {vicii.raster.background_color, vicii.extra_background[0],
                         vicii.extra_background[1], k & 7};
        if (how == VICII_DRAW_ALL)
            vicii_mc8(dst, colors, d);
        else
            vicii_mc8_fg(dst, colors, d);
        return vicii_fg_mask_table[256 + d];
    }
    if (how == VICII_DRAW_ALL)
        vicii_hires8(dst, k & 7, vicii.raster.background_color, d);
    else
        vicii_hires8_fg(dst, k & 7, d);
    return d;
}

static inline int vicii_hires_bitmap_column(int c, BYTE *dst, ViciiDraw how)
{
    (void)how;  // both halves of a hires bitmap column are the graphics'
    int d = vicii_bitmap_byte(c);
    int m = vicii.matrix_line[c];
    // The matrix byte supplies both colours: $16 draws set bits in colour 1 and clear bits in
    // colour 6.
    vicii_hires8(dst, m >> 4, m & 15, d);
    return d;
}

static inline int vicii_mc_bitmap_column(int c, BYTE *dst, ViciiDraw how)
{
    int d = vicii_bitmap_byte(c);
    int m = vicii.matrix_line[c];
    // Indexed by bit pair: 00 background, 01 high matrix nibble, 10 low matrix nibble, 11 colour
    // RAM.
    int colors[4] = {vicii.raster.background_color, m >> 4, m & 15, vicii.color_line[c]};
    if (how == VICII_DRAW_ALL)
        vicii_mc8(dst, colors, d);
    else
        vicii_mc8_fg(dst, colors, d);
    return vicii_fg_mask_table[256 + d];
}

static inline int vicii_ecm_text_column(int c, BYTE *dst, ViciiDraw how)
{
    int m = vicii.matrix_line[c];
    // The top two bits of the matrix byte select a background, which leaves 64 characters. Byte
    // $85 shows character 5 on extra_background[1].
    int d = vicii_char_byte(m & 0x3f);
    int k = vicii.color_line[c];
    int b = m < 64 ? vicii.raster.background_color : vicii.extra_background[(m >> 6) - 1];
    if (how == VICII_DRAW_ALL) {
        vicii_hires8(dst, k, b, d);
    } else {
        // The background handler paints a single colour across its range, so a column with one of
        // the extra backgrounds has to fill its own cell before its set bits are drawn. Codes
        // below 64 keep what that handler painted.
        if (m >= 64)
            vicii_fill8(dst, b);
        vicii_hires8_fg(dst, k, d);
    }
    return d;
}

static inline int vicii_illegal_column(int c, BYTE *dst, ViciiDraw how)
{
    (void)c;
    (void)how;
    vicii_fill8(dst, 0);
    return 0;
}

static inline int vicii_idle_column(int c, BYTE *dst, ViciiDraw how)
{
    (void)c;
    int d = vicii.idle_byte & 0xff;
    if (vicii_mode_is_illegal()) {
        if (how == VICII_DRAW_ALL)
            vicii_fill8(dst, 0);
    } else if (how == VICII_DRAW_ALL) {
        vicii_hires8(dst, 0, vicii.raster.outer_background_color, d);
    } else {
        vicii_hires8_fg(dst, 0, d);
    }
    // The pattern is returned as foreground even when an illegal mode hides it behind black
    // pixels.
    return d;
}

// ------------------------------------------------------------------------
// The three drawing handlers of a mode, from its column function.

template <int (*COLUMN)(int, BYTE *, ViciiDraw)>
static void vicii_draw_line_t()
{
    // Whole-line drawing writes the mask to the raster itself, while the cached form below writes
    // it to the line's cache entry.
    BYTE *fg = vicii.raster.foreground_mask + VICII_FG_BYTE;
    BYTE *dst = vicii_column_ptr(0);
    for (int c = 0; c < 40; c++, dst += 8)
        fg[c] = (BYTE)COLUMN(c, dst, VICII_DRAW_ALL);
}

// Redraws columns first to last inclusive, clipped to 0-39; an empty range draws nothing. Mask
// bytes outside the range keep their values from the earlier drawing, which is why the fill
// function must report every changed column.
template <int (*COLUMN)(int, BYTE *, ViciiDraw)>
static void vicii_draw_cached_t(RasterCacheLine *cache, int first, int last)
{
    if (first < 0)
        first = 0;
    if (last > 39)
        last = 39;
    BYTE *fg = cache->foreground_mask + VICII_FG_BYTE;
    for (int c = first; c <= last; c++)
        fg[c] = (BYTE)COLUMN(c, vicii_column_ptr(c), VICII_DRAW_ALL);
}

// Draws over a background already in the line, and updates the raster's mask only for the columns
// in range.
template <int (*COLUMN)(int, BYTE *, ViciiDraw)>
static void vicii_draw_foreground_t(int first, int last)
{
    if (first < 0)
        first = 0;
    if (last > 39)
        last = 39;
    BYTE *fg = vicii.raster.foreground_mask + VICII_FG_BYTE;
    for (int c = first; c <= last; c++)
        fg[c] = (BYTE)COLUMN(c, vicii_column_ptr(c), VICII_DRAW_FG);
}

static void vicii_draw_std_background(int first_x, int last_x)
{
    Raster *r = &vicii.raster;
    if (first_x < 0)
        first_x = 0;
    if (last_x > (int)r->geometry.screen_width - 1)
        last_x = (int)r->geometry.screen_width - 1;
    // Also catches a range wholly off screen after clipping. Without this return, a negative
    // length would turn into a huge size_t in the memset.
    if (last_x < first_x)
        return;
    std::memset(r->line_ptr + first_x, r->pixel_table[r->outer_background_color & 0xff],
                (size_t)(last_x - first_x + 1));
}

// Illegal modes draw black over the whole graphics area and show no
// foreground, wherever they are drawn from.
static void vicii_illegal_draw_line()
{
    std::memset(vicii_column_ptr(0), vicii.raster.pixel_table[0], 320);
    std::memset(vicii.raster.foreground_mask + VICII_FG_BYTE, 0, 40);
}

static void vicii_illegal_draw_cached(RasterCacheLine *cache, int first, int last)
{
    (void)first;
    (void)last;
    std::memset(vicii_column_ptr(0), vicii.raster.pixel_table[0], 320);
    std::memset(cache->foreground_mask + VICII_FG_BYTE, 0, 40);
}

static void vicii_illegal_draw_foreground(int first, int last)
{
    vicii_draw_foreground_t<vicii_illegal_column>(first, last);
    // The template clears mask bytes only within the range; this clears the other columns as well,
    // so no foreground from an earlier part of the line remains.
    std::memset(vicii.raster.foreground_mask + VICII_FG_BYTE, 0, 40);
}

static void vicii_idle_draw_cached(RasterCacheLine *cache, int first, int last)
{
    if (vicii_mode_is_illegal()) {
        std::memset(vicii_column_ptr(0), vicii.raster.pixel_table[0], 320);
        // The pixels are black but the mask still carries the idle pattern in all 40 columns,
        // matching what vicii_idle_column returns.
        std::memset(cache->foreground_mask + VICII_FG_BYTE, vicii.idle_byte & 0xff, 40);
        return;
    }
    vicii_draw_cached_t<vicii_idle_column>(cache, first, last);
}

// ------------------------------------------------------------------------
// Line cache: keys force the whole line, per-column data narrows the
// redrawn range.

static inline void vicii_cache_key(BYTE *slot, int value, int *force)
{
    // The comparison is on the low eight bits, the same part that is stored. force is only ever
    // set here, so several keys can be checked in a row and one mismatch is enough.
    if (*slot != (BYTE)value) {
        *slot = (BYTE)value;
        *force = 1;
    }
}

// The slot is wide enough for a pointer: the text modes keep char_base in it, the idle mode its
// illegal-mode flag.
static inline void vicii_cache_word(intptr_t *slot, intptr_t value, int *force)
{
    if (*slot != value) {
        *slot = value;
        *force = 1;
    }
}

// Widens one continuous range, so the caller must start with an empty one. From first = 40 and
// last = -1, marks at 5 and 12 give 5 to 12, and the unchanged columns between them are redrawn
// too.
static inline void vicii_cache_mark(int c, int *first, int *last)
{
    if (c < *first)
        *first = c;
    if (c > *last)
        *last = c;
}

// Returns 1 if the line must be redrawn and 0 if the cached one still holds. A forced redraw
// overrides whatever range was marked.
static int vicii_cache_finish(RasterCacheLine *c, int changed, int force, int *first, int *last)
{
    if (force) {
        *first = 0;
        *last = 39;
        return 1;
    }
    if (!changed) {
        // Not redrawn: the line's collisions are those it had when drawn.
        vicii.ss_collision_latch |= c->sprite_collisions;
        vicii.sb_collision_latch |= c->background_collisions;
        return 0;
    }
    return 1;
}

// The per-column data of the two text modes: character bytes into
// foreground_data, colours into `colors`. The usual still line costs one
// gather of 40 bytes and two comparisons.
static int vicii_text_columns(RasterCacheLine *c, BYTE *colors, int *first, int *last, int force)
{
    // The row is added once here, so each lookup needs only code * 8. Comparing the fetched bytes
    // rather than the codes also detects a change in the character data itself.
    const BYTE *chars = vicii.char_base + vicii.raster.row_counter;
    BYTE d[40];
    for (int i = 0; i < 40; i++)
        d[i] = chars[vicii.matrix_line[i] * 8];
    if (!force && std::memcmp(d, c->foreground_data, 40) == 0
        && std::memcmp(vicii.color_line, colors, 40) == 0)
        return vicii_cache_finish(c, 0, 0, first, last);
    int changed = 0;
    for (int i = 0; i < 40; i++) {
        // With force set each column is stored even if equal, so the entry is complete for the
        // next comparison.
        if (force || c->foreground_data[i] != d[i] || colors[i] != vicii.color_line[i]) {
            c->foreground_data[i] = d[i];
            colors[i] = vicii.color_line[i];
            vicii_cache_mark(i, first, last);
            changed = 1;
        }
    }
    return vicii_cache_finish(c, changed, force, first, last);
}

static int vicii_std_text_fill_cache(RasterCacheLine *c, int *first, int *last, int force)
{
    vicii_cache_key(&c->background_data[0], vicii.raster.background_color, &force);
    vicii_cache_word(&c->chip_word, (intptr_t)vicii.char_base, &force);
    return vicii_text_columns(c, c->color_data_1, first, last, force);
}

static int vicii_mc_text_fill_cache(RasterCacheLine *c, int *first, int *last, int force)
{
    vicii_cache_key(&c->background_data[0], vicii.raster.background_color, &force);
    vicii_cache_key(&c->color_data_1[0], vicii.regs[0x22], &force);
    vicii_cache_key(&c->color_data_1[1], vicii.regs[0x23], &force);
    vicii_cache_word(&c->chip_word, (intptr_t)vicii.char_base, &force);
    // The first two bytes of color_data_1 hold keys in this mode, so the per-column colours go to
    // color_data_3. Sharing one array would overwrite the keys.
    return vicii_text_columns(c, c->color_data_3, first, last, force);
}

// Needs no keys: both colours come from the matrix byte, so a background colour change leaves
// these pixels as they are.
static int vicii_hires_bitmap_fill_cache(RasterCacheLine *c, int *first, int *last, int force)
{
    int changed = 0;
    for (int i = 0; i < 40; i++) {
        BYTE d = (BYTE)vicii_bitmap_byte(i);
        BYTE hi = vicii.matrix_line[i] >> 4;
        BYTE lo = vicii.matrix_line[i] & 15;
        if (force || c->foreground_data[i] != d || c->color_data_1[i] != hi || c->background_data[i] != lo) {
            c->foreground_data[i] = d;
            c->color_data_1[i] = hi;
            c->background_data[i] = lo;
            vicii_cache_mark(i, first, last);
            changed = 1;
        }
    }
    return vicii_cache_finish(c, changed, force, first, last);
}

static int vicii_mc_bitmap_fill_cache(RasterCacheLine *c, int *first, int *last, int force)
{
    // Pair 00 can occur in any column, so a new background colour forces the whole line.
    vicii_cache_key(&c->background_data[0], vicii.raster.background_color, &force);
    int changed = 0;
    for (int i = 0; i < 40; i++) {
        BYTE d = (BYTE)vicii_bitmap_byte(i);
        BYTE hi = vicii.matrix_line[i] >> 4;
        BYTE lo = vicii.matrix_line[i] & 15;
        BYTE k = vicii.color_line[i];
        if (force || c->foreground_data[i] != d || c->color_data_1[i] != hi || c->color_data_2[i] != lo
            || c->color_data_3[i] != k) {
            c->foreground_data[i] = d;
            c->color_data_1[i] = hi;
            c->color_data_2[i] = lo;
            c->color_data_3[i] = k;
            vicii_cache_mark(i, first, last);
            changed = 1;
        }
    }
    return vicii_cache_finish(c, changed, force, first, last);
}

// Extended colour text: keys $D021-$D024 in color_data_2[0..3] and the
// character base; per column the character byte, the colour and the matrix
// byte (whose top bits choose the background).
static int vicii_ecm_text_fill_cache(RasterCacheLine *c, int *first, int *last, int force)
{
    vicii_cache_key(&c->color_data_2[0], vicii.raster.background_color, &force);
    for (int i = 0; i < 3; i++)
        vicii_cache_key(&c->color_data_2[1 + i], vicii.extra_background[i], &force);
    vicii_cache_word(&c->chip_word, (intptr_t)vicii.char_base, &force);
    int changed = 0;
    for (int i = 0; i < 40; i++) {
        BYTE m = vicii.matrix_line[i];
        BYTE d = (BYTE)vicii_char_byte(m & 0x3f);
        BYTE k = vicii.color_line[i];
        // The matrix byte is compared as well because $05 and $45 fetch the same character byte
        // but show different backgrounds.
        if (force || c->foreground_data[i] != d || c->color_data_1[i] != k || c->color_data_3[i] != m) {
            c->foreground_data[i] = d;
            c->color_data_1[i] = k;
            c->color_data_3[i] = m;
            vicii_cache_mark(i, first, last);
            changed = 1;
        }
    }
    return vicii_cache_finish(c, changed, force, first, last);
}

static int vicii_illegal_fill_cache(RasterCacheLine *c, int *first, int *last, int force)
{
    // These modes draw the same black line whatever memory holds, so only force causes a redraw.
    return vicii_cache_finish(c, 0, force, first, last);
}

static int vicii_idle_fill_cache(RasterCacheLine *c, int *first, int *last, int force)
{
    vicii_cache_key(&c->color_data_1[0], vicii.raster.background_color, &force);
    // One byte fills all 40 columns, so a change affects the whole line and no column marks are
    // needed.
    vicii_cache_key(&c->foreground_data[0], vicii.idle_byte, &force);
    // The same idle byte looks different in an illegal mode, so entering or leaving one must force
    // a redraw.
    vicii_cache_word(&c->chip_word, vicii_mode_is_illegal(), &force);
    return vicii_cache_finish(c, 0, force, first, last);
}

// ------------------------------------------------------------------------
// Installation.

#define VICII_MODE(index, fill, column)                                                      \
    raster_modes_set(m, index, fill, vicii_draw_cached_t<column>, vicii_draw_line_t<column>, \
                     vicii_draw_std_background, vicii_draw_foreground_t<column>)

static void vicii_draw_init_modes()
{
    // Slot numbers are the values of raster.mode, with 8 for idle. The illegal slots 5 to 7 must
    // match the range in vicii_mode_is_illegal.
    RasterModes *m = &vicii.raster.modes;
    VICII_MODE(0, vicii_std_text_fill_cache, vicii_std_text_column);
    VICII_MODE(1, vicii_mc_text_fill_cache, vicii_mc_text_column);
    VICII_MODE(2, vicii_hires_bitmap_fill_cache, vicii_hires_bitmap_column);
    VICII_MODE(3, vicii_mc_bitmap_fill_cache, vicii_mc_bitmap_column);
    VICII_MODE(4, vicii_ecm_text_fill_cache, vicii_ecm_text_column);
    for (unsigned int i = 5; i <= 7; i++)
        raster_modes_set(m, i, vicii_illegal_fill_cache, vicii_illegal_draw_cached,
                         vicii_illegal_draw_line, vicii_draw_std_background,
                         vicii_illegal_draw_foreground);
    raster_modes_set(m, 8, vicii_idle_fill_cache, vicii_idle_draw_cached,
                     vicii_draw_line_t<vicii_idle_column>, vicii_draw_std_background,
                     vicii_draw_foreground_t<vicii_idle_column>);
}

#undef VICII_MODE

void vicii_draw_set_double_size(int double_size)
{
    (void)double_size;  // one byte per raster pixel at every size: same handlers
    vicii_draw_init_modes();
}

void vicii_draw_init()
{
    vicii_draw_init_tables();
    // Has the tables rebuilt when the raster's own tables change; otherwise hires pixels would
    // keep the old values while multicolour ones used the new.
    raster_set_tables_changed_hook(&vicii.raster, vicii_draw_init_tables);
    vicii_draw_set_double_size(0);
}
