// VIC-II timing, alarms, lifecycle, memory side and register file.
//
// Time is the main CPU's clock; the chip is a set of alarms plus catch-up on
// access (see vicii.h). Invariants kept here:
//  - draw_clk is always the end of the line that starts at line_start_clk
//    (line_start_clk + draw_cycle) and the draw alarm is armed there;
//  - fetch_clk is the clock of the next memory step (fetch_state) and the
//    fetch alarm is armed there;
//  - raster_irq_clk is the next compare clock, or 0xffffffff (and the IRQ
//    alarm unset) when the compare line lies beyond the frame;
//  - bit 7 of irq_status is set exactly while the chip asserts IRQ source 7.
// The per-pixel drawing belongs to the raster engine with the chip's mode
// handlers (vicii_draw) and sprite draw function (vicii_sprites); the chip
// queues every drawing value through the raster's change lists at the
// beam's position.
#include "video/vicii.h"

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/clkguard.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "core/vsync.h"
#include "machine/c64cia1.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/cart/cartridge.h"
#include "machine/mem.h"
#include "video/screenshot.h"
#include "video/vicii_draw.h"
#include "video/vicii_sprites.h"
#include "video/video_color.h"

// The single chip state that this module's functions work on. vicii_store_at_column,
// vicii_store_at_pixel and vicii_store_next_line write into it directly or leave its field
// addresses in the raster's change lists, so it must stay at a fixed address.
Vicii vicii;

// Settings kept by the chip.
static int vicii_double_size_enabled;
static int vicii_double_scan_enabled;
static int vicii_new_luminances;
// Together with vicii_check_sb_collisions this gates the collision interrupt at the end of a line
// and the value a CPU read returns. The latches themselves are not gated, and vicii_peek shows
// them either way.
static int vicii_check_ss_collisions;
static int vicii_check_sb_collisions;
static int vicii_video_cache_enabled;

// Pointers last computed by vicii_update_memory_pointers (to queue changes only).
static BYTE *vicii_old_char_base;
static BYTE *vicii_old_bitmap_base;
// No bank base is negative, so -1 makes the first comparison in vicii_update_memory_pointers see a
// change.
static int vicii_old_bank_phi2 = -1;
// Mode number last computed by vicii_update_video_mode (-1: none yet).
static int vicii_old_video_mode = -1;

// ------------------------------------------------------------------------
// Timing of the three video standards.

static constexpr ViciiTiming vicii_timing_pal = {
    312, 63, 19656, 16, 287, 63, 54, 504, 51, 251, 55, 247, 32, 48, 247};
// The third value has to remain the product of the first two, here 263 lines of 65 cycles = 17095,
// because frame lengths are taken from both forms. The sprite wrap position is eight pixels a
// cycle: 65 * 8 = 520, against 63 * 8 = 504 for PAL.
static constexpr ViciiTiming vicii_timing_ntsc = {
    263, 65, 17095, 32, 258, 65, 55, 520, 51, 251, 55, 247, 32, 48, 247};
// 262 lines of 64 cycles make 16768, and 64 * 8 = 512 is the sprite wrap position. The row edges
// and DMA lines are the same numbers as in the other two tables.
static constexpr ViciiTiming vicii_timing_ntsc_old = {
    262, 64, 16768, 32, 258, 64, 54, 512, 51, 251, 55, 247, 32, 48, 247};

// Sprite fetch events: per DMA mask up to three (cycle, stolen, first, last)
// entries, ended by cycle -1. Built once: sprites whose numbers differ by at
// most 2 share one event.
struct ViciiSpriteEvent {
    // Counted from sprite_fetch_clk, the clock of the sprite check, not from the start of the
    // line. A large value therefore falls into the next line.
    int cycle;
    // Cycles taken from the CPU: three to get the bus plus two for each sprite from first to last.
    int stolen;
    int first;
    int last;
};
// Four entries are enough for three events and the end mark: two events are at least three sprite
// numbers apart, so the worst case is sprites 0, 3 and 6. Mask 0x49 gives cycles 0, 6 and 12 with
// 5 stolen cycles each.
static ViciiSpriteEvent vicii_sprite_events[256][4];

static void vicii_build_sprite_event_table()
{
    for (int mask = 0; mask < 256; mask++) {
        int n = 0;
        int i = 0;
        while (i < 8) {
            if (!(mask & (1 << i))) {
                i++;
                continue;
            }
            int first = i;
            int last = i;
            int j = i + 1;
            // A gap of one or two unused sprites is bridged, since letting the CPU run in between
            // would not pay for taking the bus again. Mask 0x05 gives one event for sprites 0 to 2
            // at cycle 0, stealing 3 + 2 * 3 = 9 cycles; mask 0xff gives one of 19 cycles.
            while (j < 8 && j - last <= 2) {
                if (mask & (1 << j))
                    last = j;
                j++;
            }
            vicii_sprite_events[mask][n++] = {2 * first, 3 + 2 * (last - first + 1), first, last};
            // Restarting behind last and not at j only tests clear bits a second time; the bit at
            // which the distance reached 3 has not been looked at yet.
            i = last + 1;
        }
        vicii_sprite_events[mask][n] = {-1, 0, 0, 0};
    }
}

// The line of the clock last asked about, with the timing it was found
// with: a program that polls the raster asks once or more a line, and the
// two divisions cost more than the rest of the register read. A clock a few
// lines on steps forward from it.
struct ViciiLinePosition {
    Clock start;  // the clock of the line's cycle 0
    unsigned int line;
    unsigned int cycles_per_line;  // 0: none found yet
    unsigned int lines_per_frame;
};
static ViciiLinePosition vicii_position;

// Finds line and line start of a clock, from the remembered position when the clock is less than
// four lines on, otherwise by division. The returned reference is the shared memory itself, so the
// next call may change what an earlier caller still holds.
static inline const ViciiLinePosition &vicii_locate(Clock clk)
{
    ViciiLinePosition &p = vicii_position;
    const ViciiTiming *t = &vicii.timing;
    const unsigned int cycles = p.cycles_per_line;
    Clock into = clk - p.start;
    // With nothing found yet cycles is 0 and the second test fails, which leads to the division.
    // So does a clock before start, as when vicii_run_pending_alarms turns the clock back over a
    // line start, and so does a changed timing.
    if (clk >= p.start && into < 4 * cycles && cycles == t->cycles_per_line
        && p.lines_per_frame == t->lines_per_frame) {
        for (; into >= cycles; into -= cycles) {
            p.start += cycles;
            if (++p.line == p.lines_per_frame)
                p.line = 0;
        }
    } else {
        Clock n = clk / t->cycles_per_line;
        p.start = n * t->cycles_per_line;
        p.line = n % t->lines_per_frame;
        p.cycles_per_line = t->cycles_per_line;
        p.lines_per_frame = t->lines_per_frame;
    }
    return p;
}

// Result is 0 to cycles_per_line - 1, relative to the line start that vicii_locate finds.
static inline unsigned int vicii_cycle_of(Clock clk)
{
    return clk - vicii_locate(clk).start;
}

static inline unsigned int vicii_line_of(Clock clk)
{
    return vicii_locate(clk).line;
}

static inline Clock vicii_line_start(Clock clk)
{
    return vicii_locate(clk).start;
}

// Raster compare, both collisions and the light pen share this one CPU interrupt source. A caller
// may release it only when bit 7 of irq_status goes too, or the two would disagree.
static void vicii_set_irq_line(int asserted, Clock clk)
{
    interrupt_set_irq(&maincpu_int_status, I_RASTER, asserted, clk);
}

static int vicii_video_standard()
{
    int value = -1;
    // A resource that cannot be read counts as -1, which vicii_set_timing turns into PAL.
    if (resources_get_value("VideoStandard", &value) < 0)
        value = -1;
    return value;
}

static void vicii_set_timing()
{
    // -2 selects NTSC and -3 the old NTSC chip; any other value, including the failure value -1,
    // gives PAL.
    switch (vicii_video_standard()) {
    case -2:
        vicii.timing = vicii_timing_ntsc;
        break;
    case -3:
        vicii.timing = vicii_timing_ntsc_old;
        break;
    default:
        vicii.timing = vicii_timing_pal;
        break;
    }
    // Line and cycle are found by dividing the absolute clock, so the clock may be cut back only
    // by whole frames; any other amount would shift the beam. The guard gets the frame length for
    // that reason.
    clk_guard_set_clk_base(&maincpu_clk_guard, vicii.timing.cycles_per_frame);
}

// The pointer leads to the chip's own copy, whose contents vicii_set_timing replaces at a reset. A
// caller that keeps the values must fetch them again afterwards.
const ViciiTiming *vicii_get_timing()
{
    return &vicii.timing;
}

// Only the viewport grows with double size; the geometry handed to the raster stays in emulated
// pixels. PAL gives 2 * 32 + 320 = 384 by 287 - 16 + 1 = 272, or 768 by 544 doubled.
static void vicii_set_geometry()
{
    const ViciiTiming *t = &vicii.timing;
    unsigned int width = 2 * t->border_width + 320;
    unsigned int height = t->last_displayed_line - t->first_displayed_line + 1;
    if (vicii_double_size_enabled) {
        raster_set_pixel_size(&vicii.raster, 2, 2, VIDEO_RENDER_PAL_2X2);
        width *= 2;
        height *= 2;
    }
    // The last argument is the room beyond the visible width that sprite positions can reach: 504
    // - 384 = 120 pixels for PAL, 520 - 384 = 136 for NTSC.
    raster_set_geometry(&vicii.raster, 2 * t->border_width + 320, t->lines_per_frame, 320, 200,
                        40, 25, t->border_width, t->row25_start, 0, t->first_displayed_line,
                        t->last_displayed_line, (unsigned int)(t->sprite_wrap_x - 384));
    raster_resize_viewport(&vicii.raster, width, height);
}

static void vicii_expose(unsigned int width, unsigned int height)
{
    raster_resize_viewport(&vicii.raster, width, height);
}

static void vicii_resize()
{
    Raster *r = &vicii.raster;
    // The DoubleSize setting may arrive before the chip exists. It is then merely stored, and
    // vicii_init calls this function once initialized is set.
    if (!vicii.initialized)
        return;
    raster_set_canvas_double_size(r, vicii_double_size_enabled, vicii_double_size_enabled);
    if (vicii_double_size_enabled) {
        // The viewport is doubled only when the pixel width really goes from 1 to 2. Calling this
        // twice with double size on thus gives 384 to 768 once, not 1536; the halving below is
        // guarded the same way.
        if (r->viewport.pixel_width == 1 && r->viewport.canvas) {
            raster_set_pixel_size(r, 2, 2, VIDEO_RENDER_PAL_2X2);
            raster_resize_viewport(r, r->viewport.width * 2, r->viewport.height * 2);
        } else {
            raster_set_pixel_size(r, 2, 2, VIDEO_RENDER_PAL_2X2);
        }
    } else {
        if (r->viewport.pixel_width == 2 && r->viewport.canvas) {
            raster_set_pixel_size(r, 1, 1, VIDEO_RENDER_PAL_1X1);
            raster_resize_viewport(r, r->viewport.width / 2, r->viewport.height / 2);
        } else {
            raster_set_pixel_size(r, 1, 1, VIDEO_RENDER_PAL_1X1);
        }
    }
    vicii_draw_set_double_size(vicii_double_size_enabled);
    vicii_sprites_set_draw_function(vicii_double_size_enabled);
    raster_enable_double_scan(r, vicii_double_scan_enabled);
}

// ------------------------------------------------------------------------
// The three rules for a value that must take effect where the beam is.

void vicii_store_at_column(int *target, int value, int column)
{
    // Columns at or left of 0 have not been drawn yet, so the value is stored at once; columns 1
    // to 39 go into this line's list; from 40 on the text area is over and the next line gets it.
    // Callers pass cycle - 15: cycle 15 stores at once, cycle 20 acts from column 5, cycle 55
    // waits for the next line. A skipped frame draws nothing and needs no position.
    Raster *r = &vicii.raster;
    if (r->skip_frame || column <= 0) {
        *target = value;
    } else if (column < (int)r->geometry.text_columns) {
        raster_change_list_add(r, &r->foreground_list, column, 0, target, value);
        // Set for entries of the current line only; a next-line entry does not concern the line
        // being drawn.
        r->changes_pending = 1;
    } else {
        raster_change_list_add(r, &r->next_line_list, 0, 0, target, value);
    }
}

// The memory bases are host pointers: kind 1 entries.
static void vicii_store_pointer_at_column(BYTE **target, BYTE *value, int column)
{
    // Same column rules as vicii_store_at_column. The target must really be a pointer, as the
    // entry's kind says how the value is written back.
    Raster *r = &vicii.raster;
    if (r->skip_frame || column <= 0) {
        *target = value;
    } else if (column < (int)r->geometry.text_columns) {
        raster_change_list_add(r, &r->foreground_list, column, 1, target, (intptr_t)value);
        r->changes_pending = 1;
    } else {
        raster_change_list_add(r, &r->next_line_list, 0, 1, target, (intptr_t)value);
    }
}

// Pixel version for values that matter across the whole width, borders included. The caller's list
// is used only inside the line; past its end the entry goes to next_line_list whatever list was
// given. With a 384-pixel line, cycle 13 is pixel 0 and stores at once, cycle 60 is pixel 376 and
// is queued, cycle 61 is pixel 384 and waits.
void vicii_store_at_pixel(RasterChangeList *list, int *target, int value, int pixel)
{
    Raster *r = &vicii.raster;
    if (r->skip_frame || pixel <= 0) {
        *target = value;
    } else if (pixel < (int)r->geometry.screen_width) {
        raster_change_list_add(r, list, pixel, 0, target, value);
        r->changes_pending = 1;
    } else {
        raster_change_list_add(r, &r->next_line_list, 0, 0, target, value);
    }
}

// For values that can no longer change on the current line, for instance because the beam has
// passed the sprite or border edge they belong to.
void vicii_store_next_line(int *target, int value)
{
    Raster *r = &vicii.raster;
    if (r->skip_frame)
        *target = value;
    else
        raster_change_list_add(r, &r->next_line_list, 0, 0, target, value);
}

// Eight pixels a cycle with pixel 0 at cycle 13, so cycle 0 gives -104. Cycle 17 is pixel 32 and
// cycle 57 pixel 352, the left and right edges of the 40-column window.
static inline int vicii_pixel_of_cycle(unsigned int cycle)
{
    return (int)cycle * 8 - 104;
}

// ------------------------------------------------------------------------
// Memory side.

void vicii_update_memory_pointers(int cycle)
{
    // Bits 1 to 3 of $D018 select the character base in 2K steps inside the bank. $15 gives 0x04
    // << 10 = 0x1000, $17 gives 0x1800.
    WORD a = (WORD)(((((vicii.regs[0x18] & 0x0e) << 10) + vicii.bank_base_phi1) & vicii.addr_mask_phi1)
                    | vicii.addr_offset_phi1);
    // The bitmap uses bit 3 of the register alone, an 8K step: $18 puts it at 0x2000 of the bank,
    // and the two lower character bits are masked away.
    BYTE *bitmap = vicii.ram_base_phi1 + (a & 0xe000);
    BYTE *chars;
    // In Ultimax mode the character ROM is not visible to the chip; the top 4K of its 16K bank
    // show the upper half of the cartridge's ROMH bank instead. That is why offsets above 0x2fff
    // add 0x1000 to the ROM address.
    if (cartridge_get_ultimax()) {
        if ((a & 0x3fff) > 0x2fff)
            chars = cartridge_romh_banks + (cartridge_get_romh_bank() & 0x0f) * 0x2000 + 0x1000
                    + (a & 0x0fff);
        else
            chars = vicii.ram_base_phi1 + a;
    } else if ((a & vicii.chargen_mask_phi1) == vicii.chargen_value_phi1) {
        // With the default mask 0x7000 and value 0x1000 this is taken at 0x1000 and 0x9000, that
        // is in banks 0 and 2. Bit 11 picks one of the two 2K character sets; 0x1800 gives the
        // second.
        chars = mem_chargen_rom + (a & 0x0800);
    } else {
        chars = vicii.ram_base_phi1 + a;
    }

    // While the chip is in idle state it repeats one cached byte of the bank, so a new bank needs
    // a new byte. With source 0 the byte is not in use, and the end of the line loads it when idle
    // state begins.
    if (vicii.idle_byte_source != 0 && vicii.bank_base_phi2 != vicii_old_bank_phi2) {
        int offset = vicii.idle_byte_source == 2 ? 0x39ff : 0x3fff;
        vicii_store_at_column(&vicii.idle_byte, vicii.ram_base_phi2[vicii.bank_base_phi2 + offset],
                              cycle - 15);
    }
    // The comparison is with the last computed base, not with vicii.bitmap_base: a change still
    // waiting in a list has not reached that field, and going back to the former base would be
    // missed.
    if (bitmap != vicii_old_bitmap_base)
        vicii_store_pointer_at_column(&vicii.bitmap_base, bitmap, cycle - 15);
    if (chars != vicii_old_char_base)
        vicii_store_pointer_at_column(&vicii.char_base, chars, cycle - 15);
    vicii_old_bank_phi2 = vicii.bank_base_phi2;
    vicii_old_bitmap_base = bitmap;
    vicii_old_char_base = chars;
}

// Works out the bases again at the beam's present cycle after an address option changed. Before
// vicii_init it does nothing; vicii_init computes them itself.
void vicii_refresh_memory_pointers()
{
    if (vicii.initialized > 0)
        vicii_update_memory_pointers((int)vicii_cycle_of(maincpu_clk));
}

static void vicii_update_video_mode(unsigned int cycle)
{
    Raster *r = &vicii.raster;
    // The three mode bits form a number 0 to 7: extended colour counts 4, bitmap 2, multicolour 1.
    // $D011 = $3B with $D016 = $18 gives 0x30 >> 4 = 3. The registers must hold the new values
    // before the call.
    int mode = ((vicii.regs[0x11] & 0x60) | (vicii.regs[0x16] & 0x10)) >> 4;
    if (mode == vicii_old_video_mode)
        return;
    int pixel = (int)cycle * 8 - 104;
    // Extended colour combined with bitmap or multicolour, modes 5 to 7, shows black.
    // outer_forced_black keeps a later $D021 store from bringing the colour back.
    if (mode > 4) {
        vicii_store_at_pixel(&r->background_list, &r->outer_background_color, 0, pixel);
        vicii.outer_from_matrix = 0;
        vicii.outer_forced_black = 1;
    } else {
        // In plain bitmap mode the background colour belongs to a matrix cell, so the outer colour
        // is set by vicii_fetch_matrix once cell 39 is known.
        if (mode == 2) {
            vicii.outer_from_matrix = 1;
        } else {
            if (r->outer_background_color != (vicii.regs[0x21] & 0x0f))
                vicii_store_at_pixel(&r->background_list, &r->outer_background_color,
                                     vicii.regs[0x21] & 0x0f, pixel);
            vicii.outer_from_matrix = 0;
        }
        vicii.outer_forced_black = 0;
    }
    // The mode changes at a text column while the outer colour above changes at a pixel; both
    // positions come from the same cycle.
    vicii_store_at_column(&r->mode, mode, (int)cycle - 15);
    // The idle address depends on the extended colour bit, 0x39ff when set and 0x3fff otherwise,
    // so a mode change replaces the cached byte as well.
    if (vicii.idle_byte_source != 0) {
        int offset = (vicii.regs[0x11] & 0x40) ? 0x39ff : 0x3fff;
        vicii_store_at_column(&vicii.idle_byte,
                              vicii.ram_base_phi2[(vicii.bank_base_phi2 + offset) & 0xffff],
                              (int)cycle - 15);
    }
    vicii_old_video_mode = mode;
}

// Copies matrix codes and colours for cells first to first + count - 1, addressed from
// video_counter, which the caller must have set to the row's start. first + count must not exceed
// 40, the length of a line. The colours come from the same offset in colour RAM, independent of
// the bank.
static void vicii_fetch_matrix(int first, int count)
{
    // Bits 4 to 7 of $D018 select the matrix in 1K steps: $15 gives 0x10 << 6 = 0x0400.
    int base = vicii.bank_base_phi2 + ((vicii.regs[0x18] & 0xf0) << 6);
    int offset = (vicii.video_counter + first) & 0x3ff;
    int addr = (base + offset) & 0xffff;
    if (offset + count <= 0x400 && addr + count <= 0x10000) {
        // The usual case: neither the counter nor the address wraps.
        std::memcpy(&vicii.matrix_line[first], &vicii.ram_base_phi2[addr], (size_t)count);
        std::memcpy(&vicii.color_line[first], &vicii.color_ram[offset], (size_t)count);
    } else {
        // The counter wraps inside its 1K: with video_counter 1000 and 40 cells, 24 come from
        // offsets 1000 to 1023 and 16 from 0 to 15. A straight copy would read the sprite
        // pointers' neighbours beyond the matrix.
        for (int i = 0; i < count; i++) {
            vicii.matrix_line[first + i] = vicii.ram_base_phi2[(base + offset) & 0xffff];
            vicii.color_line[first + i] = vicii.color_ram[offset];
            offset = (offset + 1) & 0x3ff;
        }
    }
    // Only a fetch that reaches cell 39 knows the colour right of the window, which starts at
    // pixel 352.
    if (vicii.outer_from_matrix && first + count > 39)
        vicii_store_at_pixel(&vicii.raster.background_list, &vicii.raster.outer_background_color,
                             vicii.matrix_line[39] & 0x0f, 352);
}

// Declared ahead because the fetch side calls both handlers: cycles stolen for a fetch can carry
// the clock past the end of the line or past the compare clock.
static void vicii_draw_alarm_handler(Clock offset, void *data);
static void vicii_irq_alarm_handler(Clock offset, void *data);

// Pointers and three data bytes of sprites first .. last into next_line_data.
static void vicii_fetch_sprite_data(int first, int last)
{
    // The eight pointers are the last bytes of the matrix's 1K, at 0x07f8 with $D018 = $15 in bank
    // 0. A pointer counts 64-byte blocks, so 13 means 0x0340. Sprites between first and last are
    // read even if they are off, as the event covers them too.
    RasterSpriteStatus *s = &vicii.raster.sprite_status;
    int ultimax = cartridge_get_ultimax();
    int pointers = (vicii.bank_base_phi1 + ((vicii.regs[0x18] & 0xf0) << 6) + 0x3f8) & 0xffff;
    for (int i = first; i <= last && i < VICII_NUM_SPRITES; i++) {
        int p = vicii.ram_base_phi1[(pointers + i) & 0xffff];
        const BYTE *block;
        // Block numbers above 0xbf start at 0x3000 of the bank, which Ultimax mode maps to ROMH.
        // Otherwise blocks 0x40 to 0x7f in banks 0 and 2 are the character ROM: 0x41 is 0x1040,
        // byte 0x40 of the ROM.
        if (ultimax && p > 0xbf)
            block = cartridge_romh_banks + (cartridge_get_romh_bank() & 0x0f) * 0x2000 + 0x1000
                    + ((64 * p - 0x3000) & 0x0fff);
        else if (!ultimax && !(vicii.bank_base_phi1 & 0x4000) && (p & 0xc0) == 0x40)
            block = mem_chargen_rom + ((64 * p - 0x1000) & 0x0fff);
        else
            block = vicii.ram_base_phi1 + ((vicii.bank_base_phi1 + 64 * p) & 0xffff);
        // The three bytes wrap inside the 64-byte block: counter 62 reads bytes 62, 63 and 0. The
        // first byte goes into the lowest bits of the word.
        int m = s->sprites[i].data_counter & 63;
        s->next_line_data[i] = (DWORD)block[m] | ((DWORD)block[(m + 1) & 63] << 8)
                               | ((DWORD)block[(m + 2) & 63] << 16);
    }
}

// The next memory step after the sprite check or the last sprite event.
static void vicii_next_after_sprites(unsigned int line)
{
    // Everything is counted from the sprite check's clock, since a late event already lies in the
    // next line. In PAL, sprite 7 alone is fetched at 54 + 14 = 68, cycle 5 of that line, and the
    // matrix check follows at 54 - 54 + 63 + 11 = 74, its cycle 11.
    const ViciiTiming *t = &vicii.timing;
    if (line + 1 >= t->first_dma_line && line <= t->last_dma_line + 1) {
        vicii.fetch_state = 0;
        vicii.fetch_clk = vicii.sprite_fetch_clk - t->sprite_fetch_cycle + t->cycles_per_line + 11;
    } else {
        // Outside the lines that can fetch a matrix row the sprite check simply repeats one line
        // later.
        vicii.fetch_state = 1;
        vicii.fetch_clk = vicii.sprite_fetch_clk + t->cycles_per_line;
    }
}

// Returns the cycles the step was to steal (for the late-running window).
static int vicii_fetch_step(int overlap)
{
    // One step of the memory schedule: state 0 is the bad-line check at cycle 11, state 1 the
    // sprite check, state 2 one sprite fetch event. Each step leaves fetch_state and fetch_clk set
    // for its successor but does not arm the alarm; vicii_fetch_alarm_handler does. overlap is the
    // number of cycles the CPU could not be halted.
    const ViciiTiming *t = &vicii.timing;
    Raster *r = &vicii.raster;

    switch (vicii.fetch_state) {
    case 0: {
        unsigned int line = r->current_line;
        int stolen = 0;
        // The check runs once a line. A $D011 store that made a bad line in mid-line has set
        // matrix_check to 2 and fetched the row itself, and a second fetch would overwrite that
        // result.
        if (vicii.matrix_check == 0) {
            vicii.matrix_check = 1;
            // The counter restarts at the row's first cell on each of its lines; the end of the
            // line has moved it on by up to 40.
            vicii.video_counter = vicii.row_base;
            if ((int)(line & 7) == r->y_scroll && vicii.bad_lines_enabled
                && line >= t->first_dma_line && line <= t->last_dma_line) {
                vicii_fetch_matrix(0, 40);
                r->idle_state = 0;
                r->row_counter = 0;
                vicii.in_idle_state = 0;
                vicii.idle_byte_source = 0;
                vicii.row_counter_cleared = 1;
                vicii.matrix_check = 2;
                // 40 cells plus three cycles to take over the bus. The full number is returned
                // even when the overlap reduces what the CPU loses.
                stolen = 43;
                if (43 - overlap > 0)
                    maincpu_steal_cycles(vicii.fetch_clk, 43 - overlap);
                vicii.bad_line = 1;
            }
        }
        // With no sprite in use the sprite check is left out and the next step is another cycle
        // 11. vicii_store_d015 must therefore bring the check forward when the first sprite is
        // switched on.
        if (r->sprite_status.fetch_mask == 0 && r->sprite_status.visible_mask == 0) {
            unsigned int n;
            if (line < t->first_dma_line)
                n = t->first_dma_line - line;
            else if (line < t->last_dma_line)
                n = 1;
            else
                n = t->lines_per_frame - line + t->first_dma_line;
            vicii.fetch_clk += t->cycles_per_line * n;
        } else {
            vicii.fetch_state = 1;
            vicii.fetch_clk = (maincpu_clk / t->cycles_per_line) * t->cycles_per_line
                              + t->sprite_fetch_cycle;
        }
        return stolen;
    }
    case 1: {
        // The two data buffers change roles here: what the last events fetched becomes the data to
        // show, and the coming events overwrite the old line. The swap must come before the
        // events, or they would write over data not yet drawn.
        RasterSpriteStatus *s = &r->sprite_status;
        DWORD *shown = s->next_line_data;
        s->next_line_data = s->line_data;
        s->line_data = shown;
        if (s->fetch_mask || s->visible_mask) {
            s->next_visible_mask = s->visible_mask;
            vicii_sprites_check_dma();
        }
        vicii.sprite_fetch_clk = (maincpu_clk / t->cycles_per_line) * t->cycles_per_line
                                 + t->sprite_fetch_cycle;
        vicii.sprite_fetch_mask = s->next_visible_mask;
        // An end mark in the first entry means that no sprite needs data; the sprite state is
        // passed over.
        if (vicii_sprite_events[vicii.sprite_fetch_mask][0].cycle < 0) {
            vicii_next_after_sprites(r->current_line);
        } else {
            vicii.fetch_state = 2;
            vicii.sprite_event_index = 0;
            vicii.fetch_clk = vicii.sprite_fetch_clk + vicii_sprite_events[vicii.sprite_fetch_mask][0].cycle;
        }
        return 0;
    }
    // State 2: one event of the mask's row. The mask was copied at the sprite check, so a change
    // of the sprite masks after it does not alter the row being worked through.
    default: {
        const ViciiSpriteEvent *e = &vicii_sprite_events[vicii.sprite_fetch_mask & 0xff][vicii.sprite_event_index & 3];
        // The data is fetched in skipped frames too, so that the collision
        // registers do not depend on which frames are drawn.
        vicii_fetch_sprite_data(e->first, e->last);
        if (e->stolen - overlap > 0)
            maincpu_steal_cycles(vicii.fetch_clk, e->stolen - overlap);
        vicii.sprite_event_index++;
        const ViciiSpriteEvent *next = e + 1;
        // The index is tested first, since next would lie beyond the row when e is its last entry.
        if (vicii.sprite_event_index > 3 || next->cycle < 0)
            vicii_next_after_sprites(r->current_line);
        else
            vicii.fetch_clk = vicii.sprite_fetch_clk + next->cycle;
        // Sprite events lie close to the line's end, and the stolen cycles may carry the clock
        // past it. The line is then finished here rather than left to an alarm that is already
        // late.
        if (maincpu_clk >= vicii.draw_clk)
            vicii_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
        return e->stolen;
    }
    }
}

static void vicii_fetch_alarm_handler(Clock offset, void *data)
{
    (void)data;
    // During the write cycles that end an instruction the CPU cannot be
    // halted, so a fetch inside them steals fewer cycles.
    Clock win_start = 1, win_end = 0;
    // Offset 0 means the handler runs on time or as part of a catch-up; the window then stays
    // empty, its start 1 being above its end 0.
    if (offset != 0) {
        BYTE op = opinfo_number(last_opcode_info);
        // BRK pushes three bytes and JSR two, in the middle of the instruction; for the others
        // maincpu_write_offset tells how far before the end the writes start, 0 meaning none.
        if (op == 0x00) {
            win_start = maincpu_clk - 5;
            win_end = maincpu_clk - 3;
        } else if (op == 0x20) {
            win_start = maincpu_clk - 3;
            win_end = maincpu_clk - 2;
        } else if (maincpu_write_offset[op] != 0) {
            win_start = maincpu_clk - maincpu_write_offset[op];
            win_end = maincpu_clk - 1;
        }
    }
    // Runs steps until the next one lies ahead of the clock, then arms the alarm. A step may steal
    // cycles and so make its successor due as well.
    for (;;) {
        int overlap = 0;
        // Example: with a window from 100 to 102 a fetch due at 101 overlaps it by 102 - 101 + 1 =
        // 2 cycles, so a matrix fetch steals 41 instead of 43.
        if (win_start <= win_end && vicii.fetch_clk >= win_start && vicii.fetch_clk <= win_end)
            overlap = (int)(win_end - vicii.fetch_clk + 1);
        int state = vicii.fetch_state;
        int stolen = vicii_fetch_step(overlap);
        // A next step due at this very clock (sprite 0's fetch at the
        // sprite check) runs here: the scheduler disarms an alarm that its
        // callback leaves due at the same clock.
        if (vicii.fetch_clk > maincpu_clk || (offset == 0 && vicii.fetch_clk < maincpu_clk)) {
            alarm_set(&vicii.fetch_alarm, vicii.fetch_clk);
            return;
        }
        if (offset == 0)
            continue;
        // A sprite event's stolen cycles may have passed the compare clock. The interrupt is
        // raised here, before further steps move the clock on.
        if (state == 2 && maincpu_clk >= vicii.raster_irq_clk
            && vicii.raster_irq_line < (int)vicii.timing.lines_per_frame)
            vicii_irq_alarm_handler(maincpu_clk - vicii.raster_irq_clk, nullptr);
        // Cycles stolen before the writes delay those writes too, so the window moves along: 100
        // to 102 becomes 105 to 107 after a 5-cycle event. A sprite check steals nothing.
        if (overlap == 0 && state != 1) {
            win_start += (Clock)stolen;
            win_end += (Clock)stolen;
        }
    }
}

// Brings the chip up to the write's cycle before RAM changes, so that fetches and lines due
// earlier still see the old byte. In a skipped frame there is no picture to protect and the byte
// is stored straight away.
static void vicii_mem_store_common(WORD addr, BYTE value)
{
    if (!vicii.initialized) {
        mem_ram[addr] = value;  // no chip to bring up to date yet
        return;
    }
    if (!vicii.raster.skip_frame) {
        // A fetch can steal cycles and move maincpu_clk, which may make another fetch or the
        // line's end due; hence the loop with the cycle worked out anew.
        for (;;) {
            int ran = 0;
            // The write's cycle is one before the clock, or two for a read-modify-write
            // instruction.
            Clock t = maincpu_clk - (Clock)(maincpu_rmw_flag + 1);
            if (t >= vicii.fetch_clk) {
                // A fetch in the very cycle of the write must see the new value, so the byte goes
                // in before the handler runs. For an earlier fetch it must not.
                if (t == vicii.fetch_clk)
                    vicii.ram_base_phi2[addr] = value;
                vicii_fetch_alarm_handler(maincpu_clk - vicii.fetch_clk, nullptr);
                ran = 1;
                t = maincpu_clk - (Clock)(maincpu_rmw_flag + 1);
            }
            if (t >= vicii.draw_clk) {
                vicii_draw_alarm_handler(0, nullptr);
                ran = 1;
            }
            if (!ran)
                break;
        }
    }
    vicii.ram_base_phi2[addr] = value;
}

void vicii_mem_store(WORD addr, BYTE value)
{
    vicii_mem_store_common(addr, value);
}

// Same as vicii_mem_store; installed nowhere on the C64.
void vicii_mem_store_alt(WORD addr, BYTE value)
{
    vicii_mem_store_common(addr, value);
}

// For stores into the page that holds the extended-colour idle byte. The test follows the common
// store because that may run the end of a line, which chooses idle_byte_source anew.
void vicii_mem_store_page39(WORD addr, BYTE value)
{
    vicii_mem_store_common(addr, value);
    // idle_byte is a copy, so a store to its address must also reach the copy, at the beam's
    // column.
    if (vicii.idle_byte_source == 2 && (addr & 0x3fff) == 0x39ff)
        vicii_store_at_column(&vicii.idle_byte, value, (int)vicii_cycle_of(maincpu_clk) - 15);
}

// Counterpart of vicii_mem_store_page39 for the normal idle address 0x3fff, source 1.
void vicii_mem_store_page3f(WORD addr, BYTE value)
{
    vicii_mem_store_common(addr, value);
    if (vicii.idle_byte_source == 1 && (addr & 0x3fff) == 0x3fff)
        vicii_store_at_column(&vicii.idle_byte, value, (int)vicii_cycle_of(maincpu_clk) - 15);
}

// Colour RAM is 1K of four-bit cells; the address mask repeats it, and the upper half of the byte
// is dropped.
void vicii_colorram_store(WORD addr, BYTE value)
{
    vicii.color_ram[addr & 0x3ff] = value & 0x0f;
}

// The upper four bits are not connected to the colour RAM, so a read returns changing values
// there.
BYTE vicii_colorram_read(WORD addr)
{
    return (BYTE)((vicii.color_ram[addr & 0x3ff] & 0x0f) | (util_random() & 0xf0));
}

// CPU address of the matrix with the bank included: bank 0 and $D018 = $15 give 0x0400, the same
// setting in bank 1 gives 0x4400.
unsigned int vicii_video_matrix_address()
{
    return (unsigned int)((vicii.bank_base_phi2 + ((vicii.regs[0x18] & 0xf0) << 6)) & 0xffff);
}

// ------------------------------------------------------------------------
// Alarms.

static void vicii_draw_alarm_handler(Clock offset, void *data)
{
    (void)offset;
    (void)data;
    // Ends a line: the raster draws it and moves to the next, then the row logic, bad-line enable,
    // collision interrupts and idle byte are settled for the line that begins. line keeps the
    // number of the finished one, since raster_emulate_line advances current_line.
    Raster *r = &vicii.raster;
    const ViciiTiming *t = &vicii.timing;
    unsigned int line = r->current_line;
    // The latches are noted before drawing because a collision interrupts only when its latch was
    // empty. Until the CPU reads the register and so clears it, further collisions raise nothing.
    BYTE ss_before = vicii.ss_collision_latch;
    BYTE sb_before = vicii.sb_collision_latch;

    raster_emulate_line(r);

    if (r->current_line == 0) {
        raster_skip_frame(r, vsync_do_end_of_frame(r->skip_frame));
        vicii.row_base = 0;
        vicii.video_counter = 0;
        vicii.light_pen_triggered = 0;
    }

    // A text row is eight lines: each adds 40 to the counter, and the cycle 11 step sets it back
    // to row_base. After the line with row_counter 7 the advanced counter becomes the new
    // row_base, 0, 40, 80 and so on, and the chip goes idle unless a bad line starts another row.
    if (line >= t->first_displayed_line && line <= t->last_displayed_line) {
        if (!vicii.in_idle_state)
            vicii.video_counter = (vicii.video_counter + vicii.video_counter_step) & 0x3ff;
        // A step other than 40 comes from a $D011 store in mid-line and holds for that one line.
        vicii.video_counter_step = 40;
        if (r->row_counter == 7) {
            vicii.in_idle_state = 1;
            vicii.row_base = vicii.video_counter;
        }
        // row_counter moves on in display state alone, so it stays at 7 while the chip is idle. A
        // bad line keeps the chip in display state even when the row has just ended.
        if (!vicii.in_idle_state || vicii.bad_line) {
            vicii.in_idle_state = 0;
            r->row_counter = (r->row_counter + 1) & 7;
        }
        // The bad-line condition arose after cycle 57, too late for the finished line; display
        // state starts with the new one.
        if (vicii.leave_idle_at_line_end) {
            vicii.in_idle_state = 0;
            vicii.leave_idle_at_line_end = 0;
        }
        r->idle_state = vicii.in_idle_state;
        vicii.bad_line = 0;
    }

    // Both flags describe a single line. Leaving matrix_check set would suppress the next line's
    // bad-line check.
    vicii.row_counter_cleared = 0;
    vicii.matrix_check = 0;

    // Whether the frame has bad lines is decided at the first DMA line from the blank request. A
    // $D011 store during that line can still switch them on.
    if (r->current_line == t->first_dma_line)
        vicii.bad_lines_enabled = r->blank_requested ? 0 : 1;

    // The status bit is set even when the source is masked, so that polling programs see it; bit 7
    // and the CPU line need the enable bit as well.
    if (vicii_check_ss_collisions && r->sprite_status.sprite_collisions && ss_before == 0) {
        vicii.irq_status |= 0x04;
        if (vicii.regs[0x1a] & 0x04) {
            vicii.irq_status |= 0x80;
            vicii_set_irq_line(1, maincpu_clk);
        }
    }
    if (vicii_check_sb_collisions && r->sprite_status.background_collisions && sb_before == 0) {
        vicii.irq_status |= 0x02;
        if (vicii.regs[0x1a] & 0x02) {
            vicii.irq_status |= 0x80;
            vicii_set_irq_line(1, maincpu_clk);
        }
    }

    // The idle byte is loaded again at each line end, which also catches RAM changes that did not
    // go through the two page store functions.
    if (!vicii.in_idle_state) {
        vicii.idle_byte_source = 0;
    } else if (vicii.regs[0x11] & 0x40) {
        vicii.idle_byte_source = 2;
        vicii.idle_byte = vicii.ram_base_phi2[(vicii.bank_base_phi2 + 0x39ff) & 0xffff];
    } else {
        vicii.idle_byte_source = 1;
        vicii.idle_byte = vicii.ram_base_phi2[(vicii.bank_base_phi2 + 0x3fff) & 0xffff];
    }

    // Advances from the stored line start and not from maincpu_clk: the handler may run late, and
    // counting from the present clock would let the lines drift.
    vicii.line_start_clk += t->cycles_per_line;
    vicii.draw_clk = vicii.line_start_clk + t->draw_cycle;
    alarm_set(&vicii.draw_alarm, vicii.draw_clk);
}

// Raster compare. The interrupt is reported at raster_irq_clk and not at the current clock, since
// the handler can run after stolen cycles; the next compare is exactly one frame later.
static void vicii_irq_alarm_handler(Clock offset, void *data)
{
    (void)offset;
    (void)data;
    vicii.irq_status |= 0x01;
    if (vicii.regs[0x1a] & 0x01) {
        vicii_set_irq_line(1, vicii.raster_irq_clk);
        vicii.irq_status |= 0x80;
    }
    vicii.raster_irq_clk += vicii.timing.cycles_per_line * vicii.timing.lines_per_frame;
    alarm_set(&vicii.irq_alarm, vicii.raster_irq_clk);
}

static void vicii_fetch_alarm_callback(Clock offset, void *data)
{
    vicii_fetch_alarm_handler(offset, data);
}

// Turns a compare line into a clock and arms the alarm. A line equal to the beam's is put a whole
// frame ahead, so a store that matches the current line has to raise the interrupt itself, as
// vicii_store_d012 does.
static void vicii_set_raster_irq(unsigned int line)
{
    const ViciiTiming *t = &vicii.timing;
    // Arming the same line again could lose a compare: on that line itself it would move to the
    // next frame. CLOCK_MAX marks a compare that is not armed and passes this test.
    if ((int)line == vicii.raster_irq_line && vicii.raster_irq_clk != CLOCK_MAX)
        return;
    if (line < t->lines_per_frame) {
        unsigned int current = vicii_line_of(maincpu_clk);
        vicii.raster_irq_clk = (maincpu_clk / t->cycles_per_line + line - current) * t->cycles_per_line;
        if (line == 0)
            vicii.raster_irq_clk++;
        if (line <= current)
            vicii.raster_irq_clk += t->cycles_per_line * t->lines_per_frame;
        alarm_set(&vicii.irq_alarm, vicii.raster_irq_clk);
    } else {
        vicii.raster_irq_clk = CLOCK_MAX;
        alarm_unset(&vicii.irq_alarm);
    }
    // The line is stored even if it lies beyond the frame, because stores to $D011 and $D012 each
    // change one part of it and keep the other.
    vicii.raster_irq_line = (int)line;
}

// Brings the chip up to the CPU. With cycles 0 or less whatever is due by now runs, including
// steps due at this very clock. With a positive number the chip is advanced only to that many
// cycles ago, the cycle in which the access took place.
void vicii_run_pending_alarms(int cycles)
{
    if (!vicii.initialized)
        return;  // no chip yet (memory set-up, tests of other modules)
    if (cycles <= 0) {
        for (;;) {
            int ran = 0;
            if (maincpu_clk >= vicii.fetch_clk) {
                vicii_fetch_alarm_handler(0, nullptr);
                ran = 1;
            }
            if (maincpu_clk >= vicii.draw_clk) {
                vicii_draw_alarm_handler(0, nullptr);
                ran = 1;
            }
            if (!ran)
                return;
        }
    }
    // Most accesses find nothing due by their cycle.
    Clock at = maincpu_clk - (Clock)cycles;
    // A fetch exactly at the access cycle is left for later while a line end at that cycle is not;
    // the comparisons in the loop below follow the same rule.
    if (at <= vicii.fetch_clk && at < vicii.draw_clk)
        return;
    // The clock itself is turned back so that the handlers, which read maincpu_clk, see the access
    // cycle. Cycles they steal stay in when the same amount is added again afterwards.
    maincpu_clk -= (Clock)cycles;
    for (;;) {
        int ran = 0;
        if (maincpu_clk > vicii.fetch_clk) {
            vicii_fetch_alarm_handler(0, nullptr);
            ran = 1;
        }
        if (maincpu_clk >= vicii.draw_clk) {
            vicii_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
            ran = 1;
        }
        if (!ran)
            break;
    }
    maincpu_clk += (Clock)cycles;
}

// The bank may change only after the chip has fetched up to the write's cycle from the old one.
// Bank numbers wrap at 4; bank 2 gives base 0x8000.
void vicii_set_vbank(int bank)
{
    vicii_run_pending_alarms(maincpu_rmw_flag + 1);
    // The catch-up stops before the store's own cycle. A line that ended since then must be closed
    // too, or the change would be placed at the new line's column while the old line is still
    // open.
    if (maincpu_clk >= vicii.draw_clk)
        vicii_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
    vicii.bank_base_phi1 = vicii.bank_base_phi2 = (bank & 3) * 16384;
    vicii_update_memory_pointers((int)vicii_cycle_of(maincpu_clk));
}

// One-half variants of the bank and RAM selection (other machines; the C64
// uses vicii_set_vbank only).
static void vicii_catch_up_for_memory()
{
    vicii_run_pending_alarms(maincpu_rmw_flag + 1);
    if (maincpu_clk >= vicii.draw_clk)
        vicii_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
}

// Changes the base that characters, bitmap and sprites are read from; matrix and idle byte keep
// theirs.
void vicii_set_phi1_vbank(int bank)
{
    vicii_catch_up_for_memory();
    vicii.bank_base_phi1 = (bank & 3) * 16384;
    vicii_update_memory_pointers((int)vicii_cycle_of(maincpu_clk));
}

void vicii_set_phi2_vbank(int bank)
{
    vicii_catch_up_for_memory();
    vicii.bank_base_phi2 = (bank & 3) * 16384;
    vicii_update_memory_pointers((int)vicii_cycle_of(maincpu_clk));
}

// Both halves of the cycle get the same RAM. The block must hold a full 64K, because the fetches
// index it with 16-bit addresses.
void vicii_set_ram_base(BYTE *base)
{
    vicii_catch_up_for_memory();
    vicii.ram_base_phi1 = vicii.ram_base_phi2 = base;
    vicii_update_memory_pointers((int)vicii_cycle_of(maincpu_clk));
}

void vicii_set_phi1_ram_base(BYTE *base)
{
    vicii_catch_up_for_memory();
    vicii.ram_base_phi1 = base;
    vicii_update_memory_pointers((int)vicii_cycle_of(maincpu_clk));
}

void vicii_set_phi2_ram_base(BYTE *base)
{
    vicii_catch_up_for_memory();
    vicii.ram_base_phi2 = base;
    vicii_update_memory_pointers((int)vicii_cycle_of(maincpu_clk));
}

void vicii_set_phi1_addr_options(WORD mask, WORD offset)
{
    vicii.addr_mask_phi1 = mask;
    vicii.addr_offset_phi1 = offset;
    vicii_refresh_memory_pointers();
}

void vicii_set_phi2_addr_options(WORD mask, WORD offset)
{
    vicii.addr_mask_phi2 = mask;
    vicii.addr_offset_phi2 = offset;
    vicii_refresh_memory_pointers();
}

// The character ROM appears wherever an address masked with mask equals value. The default pair
// 0x7000 and 0x1000 shows it in banks 0 and 2.
void vicii_set_phi1_chargen_addr_options(WORD mask, WORD value)
{
    vicii.chargen_mask_phi1 = mask;
    vicii.chargen_value_phi1 = value;
    vicii_refresh_memory_pointers();
}

void vicii_set_phi2_chargen_addr_options(WORD mask, WORD value)
{
    vicii.chargen_mask_phi2 = mask;
    vicii.chargen_value_phi2 = value;
    vicii_refresh_memory_pointers();
}

void vicii_enable_refresh(int enable)
{
    raster_enable_refresh(&vicii.raster, enable);
}

void vicii_trigger_light_pen(Clock clk)
{
    if (vicii.light_pen_triggered)
        return;
    vicii.light_pen_triggered = 1;
    // Position and line are those of clk, which may lie before the current clock. The register
    // holds half the x position: cycle 20 is pixel 56 and gives 56 / 2 + 2 = 30. Cycle 5 gives
    // -64, which PAL wraps to 440, and the result is 222.
    int x = (int)(clk % vicii.timing.cycles_per_line) * 8 - 104;
    if (x < 0)
        x += vicii.timing.sprite_wrap_x;
    vicii.light_pen_x = x / 2 + 2;
    vicii.light_pen_y = (int)((clk / vicii.timing.cycles_per_line) % vicii.timing.lines_per_frame);
    vicii.irq_status |= 0x08;
    if (vicii.regs[0x1a] & 0x08) {
        vicii.irq_status |= 0x80;
        vicii_set_irq_line(1, clk);
    }
}

// When the main clock is cut back, the chip's stored clocks must drop by the same amount.
// CLOCK_MAX stands for not scheduled and is left alone, since a reduced value would look like a
// real time.
static void vicii_clk_overflow_callback(Clock amount, void *data)
{
    (void)data;
    vicii.line_start_clk -= amount;
    if (vicii.raster_irq_clk != CLOCK_MAX)
        vicii.raster_irq_clk -= amount;
    vicii.draw_clk -= amount;
    vicii.fetch_clk -= amount;
    if (vicii.sprite_fetch_clk != CLOCK_MAX)
        vicii.sprite_fetch_clk -= amount;
}

// ------------------------------------------------------------------------
// Lifecycle.

// The chip's colour description: luminance (early chips, later chips),
// colour angle and chroma sign of each of the 16 colours.
static const ChipColorEntry vicii_colors_old[16] = {
    {0.0f, -45.0f, 0, "Black"},          {256.0f, 157.5f, 0, "White"},
    {56.0f, 112.5f, 1, "Red"},           {191.0f, 112.5f, -1, "Cyan"},
    {128.0f, -135.0f, -1, "Purple"},     {128.0f, -135.0f, 1, "Green"},
    {56.0f, 0.0f, 1, "Blue"},            {191.0f, 0.0f, -1, "Yellow"},
    {128.0f, -45.0f, -1, "Orange"},      {56.0f, 157.5f, 1, "Brown"},
    {128.0f, 112.5f, 1, "Light Red"},    {56.0f, 112.5f, 0, "Dark Grey"},
    {128.0f, -135.0f, 0, "Medium Grey"}, {191.0f, -135.0f, 1, "Light Green"},
    {128.0f, 0.0f, 1, "Light Blue"},     {191.0f, 0.0f, 0, "Light Grey"},
};
// The early table has five luminance levels, so that purple, green and orange share 128; this one
// has nine and separates more of the colours. Angles and signs are the same in both.
static const ChipColorEntry vicii_colors_new[16] = {
    {0.0f, -45.0f, 0, "Black"},          {256.0f, 157.5f, 0, "White"},
    {74.0f, 112.5f, 1, "Red"},           {163.0f, 112.5f, -1, "Cyan"},
    {92.0f, -135.0f, -1, "Purple"},      {128.0f, -135.0f, 1, "Green"},
    {56.0f, 0.0f, 1, "Blue"},            {199.0f, 0.0f, -1, "Yellow"},
    {92.0f, -45.0f, -1, "Orange"},       {56.0f, 157.5f, 1, "Brown"},
    {128.0f, 112.5f, 1, "Light Red"},    {74.0f, 112.5f, 0, "Dark Grey"},
    {117.0f, -135.0f, 0, "Medium Grey"}, {199.0f, -135.0f, 1, "Light Green"},
    {117.0f, 0.0f, 1, "Light Blue"},     {163.0f, 0.0f, 0, "Light Grey"},
};
// The count has to match the length of the colour array.
static const ChipColorTable vicii_color_table_old = {16, vicii_colors_old, 48.0f, -4.5f};
static const ChipColorTable vicii_color_table_new = {16, vicii_colors_new, 48.0f, -4.5f};

// Selects the table for the NewLuminances setting and computes the palette; a negative result is
// passed on to the caller.
static int vicii_update_palette()
{
    video_color_set_table(vicii_new_luminances ? &vicii_color_table_new : &vicii_color_table_old);
    return video_color_update_palette();
}

// Power-on state before any register store. It clears the fields, sets the memory defaults and
// then calls vicii_reset for the schedule, so vicii_init must have initialised the three alarms
// and the raster before this.
static void vicii_init_state()
{
    std::memset(vicii.regs, 0, sizeof(vicii.regs));
    vicii.irq_status = 0;
    vicii.raster_irq_line = 0;
    vicii.addr_offset_phi1 = vicii.addr_offset_phi2 = 0;
    vicii.bad_lines_enabled = 0;
    vicii.ss_collision_latch = vicii.sb_collision_latch = 0;
    vicii.fetch_state = 0;
    vicii.in_idle_state = 0;
    vicii.leave_idle_at_line_end = 0;
    vicii.matrix_check = 0;
    vicii.row_base = vicii.video_counter = vicii.video_counter_step = 0;
    vicii.bad_line = 0;
    vicii.row_counter_cleared = 0;
    vicii.outer_forced_black = 0;
    vicii.light_pen_triggered = vicii.light_pen_x = vicii.light_pen_y = 0;
    vicii.bank_base_phi1 = vicii.bank_base_phi2 = 0;
    vicii.idle_byte = vicii.idle_byte_source = 0;
    vicii.line_start_clk = 0;
    vicii.extended_keyboard = nullptr;
    vicii.raster_irq_clk = 1;

    vicii.ram_base_phi1 = vicii.ram_base_phi2 = mem_ram;
    vicii.addr_mask_phi1 = vicii.addr_mask_phi2 = 0xffff;
    // Character ROM at 0x1000 of the banks whose bit 14 is clear; bits 12 to 14 are compared and
    // bit 15 is ignored.
    vicii.chargen_mask_phi1 = vicii.chargen_mask_phi2 = 0x7000;
    vicii.chargen_value_phi1 = vicii.chargen_value_phi2 = 0x1000;

    vicii_reset();

    // Must follow vicii_reset, which leaves the 25-row edges. With $D011 at 0 the screen is
    // blanked, the window has 24 rows and the scroll is 0.
    vicii.raster.blank_requested = 1;
    vicii.raster.display_top = vicii.timing.row24_start;
    vicii.raster.display_bottom = vicii.timing.row24_stop;
    vicii.raster.y_scroll = 0;
    vicii.raster_irq_line = 0;
}

// Sets up the raster before it is shown: modes, cache, geometry, palette and title come first,
// raster_realize last. Returns -1 if the raster, the palette or the display fails.
static int vicii_init_raster()
{
    Raster *r = &vicii.raster;
    video_color_set_raster(r);
    if (r->modes.modes)
        raster_destroy(r);  // a second start-up (tests) begins afresh
    if (raster_init(r, VICII_NUM_VMODES, VICII_NUM_SPRITES) < 0)
        return -1;
    // Modes 0 to 7 are what the three register bits can form; number 8 is the extra one for lines
    // in idle state.
    raster_modes_set_idle_mode(&r->modes, 8);
    // Sprite-background collisions are found on lines that are not drawn
    // too (skipped frames, warp, outside the window).
    r->collisions_on_hidden_lines = 1;
    raster_set_expose_callback(r, vicii_expose);
    raster_enable_cache(r, vicii_video_cache_enabled);
    raster_enable_double_scan(r, vicii_double_scan_enabled);
    raster_enable_refresh(r, 1);
    vicii_set_geometry();
    if (vicii_update_palette() < 0) {
        log_error(vicii.log, "Cannot load palette.");
        return -1;
    }
    raster_set_title(r, "ORBA: C64 emulator");
    if (raster_realize(r) < 0)
        return -1;
    return 0;
}

// The order matters: alarms exist before the reset arms them, and timing is chosen before the
// raster takes its geometry from it. On failure nullptr is returned and initialized is not set by
// this call.
Raster *vicii_init()
{
    vicii.log = log_open("VIC-II");
    alarm_init(&vicii.fetch_alarm, maincpu_alarm_context, "VicIIRasterFetch", vicii_fetch_alarm_callback);
    alarm_init(&vicii.draw_alarm, maincpu_alarm_context, "VicIIRasterDraw", vicii_draw_alarm_handler);
    alarm_init(&vicii.irq_alarm, maincpu_alarm_context, "VicIIRasterIrq", vicii_irq_alarm_handler);
    vicii_build_sprite_event_table();
    vicii_set_timing();

    if (vicii_init_raster() < 0)
        return nullptr;
    vicii.raster.display_top = vicii.timing.row25_start;
    vicii.raster.display_bottom = vicii.timing.row25_stop;
    vicii.raster.display_left = 32;
    vicii.raster.display_right = 352;

    vicii_init_state();
    // None of these matches a real value, so the two calls below store mode and bases
    // unconditionally. Cycle 0 means column -15, and the values take effect at once instead of
    // waiting in a list.
    vicii_old_char_base = vicii_old_bitmap_base = nullptr;
    vicii_old_bank_phi2 = -1;
    vicii_old_video_mode = -1;
    vicii_update_video_mode(0);
    vicii_update_memory_pointers(0);

    vicii_draw_init();
    vicii_sprites_init_tables();

    // Has to precede vicii_resize, which returns early without it.
    vicii.initialized = 1;
    clk_guard_add_callback(&maincpu_clk_guard, vicii_clk_overflow_callback, nullptr);
    vicii_resize();
    return &vicii.raster;
}

// Builds the schedule for a clock starting at 0 and reads the video standard again, so a changed
// standard takes effect here. RAM bases, bank and most registers are left as they are.
void vicii_reset()
{
    const ViciiTiming *t;
    vicii_set_timing();
    t = &vicii.timing;
    raster_reset(&vicii.raster);
    vicii_set_geometry();

    vicii.line_start_clk = 0;
    vicii.draw_clk = t->draw_cycle;
    alarm_set(&vicii.draw_alarm, vicii.draw_clk);

    vicii.fetch_clk = 11;
    alarm_set(&vicii.fetch_alarm, vicii.fetch_clk);

    vicii.fetch_state = 0;
    vicii.sprite_event_index = 0;
    vicii.sprite_fetch_mask = 0;
    vicii.sprite_fetch_clk = CLOCK_MAX;
    vicii.raster_irq_line = 0;
    vicii.raster_irq_clk = 1;
    alarm_set(&vicii.irq_alarm, vicii.raster_irq_clk);

    vicii.raster.display_top = t->row25_start;
    vicii.raster.display_bottom = t->row25_stop;
    // raster_reset put the raster back to mode 0: the next store of
    // $D011 or $D016 derives the mode afresh.
    vicii_old_video_mode = -1;
    vicii.leave_idle_at_line_end = 0;
    vicii.light_pen_triggered = vicii.light_pen_x = vicii.light_pen_y = 0;
    vicii.regs[0x1a] = 0;
}

// Goes through vicii_store so that the raster's colours, positions and edges follow the registers;
// clearing regs alone would leave them behind.
void vicii_powerup()
{
    for (int i = 0; i < VICII_NUM_REGISTERS; i++)
        vicii_store((WORD)i, 0);
}

void vicii_shutdown()
{
    raster_destroy(&vicii.raster);
}

Canvas *vicii_get_canvas()
{
    return vicii.raster.viewport.canvas;
}

int vicii_screenshot(ScreenshotDescriptor *screenshot)
{
    return raster_screenshot(&vicii.raster, screenshot);
}

void vicii_refresh()
{
}

void vicii_enable_extended_keyboard(void *extended_keyboard)
{
    vicii.extended_keyboard = extended_keyboard;
}

// CLOCK_MAX matters as much as unsetting the alarms: the catch-up functions compare the clock with
// these fields and would otherwise still run steps. vicii_snapshot_read_module sets the three
// clocks again.
void vicii_snapshot_prepare()
{
    vicii.fetch_clk = CLOCK_MAX;
    vicii.draw_clk = CLOCK_MAX;
    vicii.raster_irq_clk = CLOCK_MAX;
    alarm_unset(&vicii.fetch_alarm);
    alarm_unset(&vicii.draw_alarm);
    alarm_unset(&vicii.irq_alarm);
}

// ------------------------------------------------------------------------
// Register file.

// Register effects only need the chip up to the write's cycle.
static void vicii_catch_up_for_store()
{
    // vicii_run_pending_alarms works at the write's cycle; the test after it closes a line that
    // ended between that cycle and now.
    vicii_run_pending_alarms(maincpu_rmw_flag + 1);
    if (maincpu_clk >= vicii.draw_clk)
        vicii_draw_alarm_handler(maincpu_clk - vicii.draw_clk, nullptr);
}

static void vicii_bad_line_yscroll_change(unsigned int line, unsigned int cycle, int old_scroll,
                                          int new_scroll)
{
    // A store that changes the vertical scroll can end or create the bad-line condition of the
    // current line. The caller must still hold the old scroll and have bad_lines_enabled up to
    // date. Three outcomes follow by cycle: an immediate fetch at 11 to 54, display state from the
    // next line after 57, or a flagged bad line without a fetch here.
    Raster *r = &vicii.raster;
    int was = vicii.bad_lines_enabled && (int)(line & 7) == old_scroll;
    int now = vicii.bad_lines_enabled && (int)(line & 7) == new_scroll;

    // The condition is withdrawn. From cycle 1 on the chip still goes into display state, and
    // after cycle 13 the row counter has been cleared, once a line at most.
    if (was && !now) {
        vicii.bad_line = 0;
        if (cycle > 0) {
            vicii_store_at_column(&r->idle_state, 0, (int)cycle - 15);
            vicii.in_idle_state = 0;
            vicii.idle_byte_source = 0;
            if (cycle > 13 && !vicii.row_counter_cleared) {
                r->row_counter = 0;
                vicii.row_counter_cleared = 1;
            }
        }
    } else if (!was && now) {
        // The bus is requested in mid-line, so only the cycles up to 54 remain for fetching: at
        // cycle 20 that is n = 34 cells.
        if (cycle >= 11 && cycle <= 54) {
            vicii.bad_line = 1;
            if (cycle <= 13)
                r->row_counter = 0;
            vicii.row_counter_cleared = 1;
            int n = 54 - (int)cycle;
            int first, count, filler, step;
            // At cycles 11 to 13 the whole row is still fetched, but cycle 12 loses cell 0 and
            // cycle 13 loses cells 0 and 1 while the chip waits for the bus.
            if (cycle <= 13) {
                first = 0;
                count = 40;
                filler = (int)cycle - 11;
                step = 40;
            } else if (vicii.in_idle_state) {
                first = 0;
                count = n;
                filler = 3;
                step = n;
            } else {
                // In display state the cells keep their places: cycle 20 starts at cell 6, fills 6
                // to 8 and fetches 9 to 39. The limit of 39 matters at cycle 54, where n is 0.
                first = (int)cycle - 14 < 39 ? (int)cycle - 14 : 39;
                count = n;
                filler = 3;
                step = 40;
            }
            // vicii_fetch_matrix addresses its cells from the counter, so it has to be at the
            // row's start first.
            vicii.video_counter = vicii.row_base;
            int fill = count < filler ? count : filler;
            // In the first cycles the chip does not own the bus yet: it reads 0xff as codes and
            // takes the colour from the low four bits of the byte at the program counter.
            BYTE pc_colour = vicii.ram_base_phi2[maincpu_regs.pc & 0xffff] & 0x0f;
            for (int i = 0; i < fill && first + i < 40; i++) {
                vicii.matrix_line[first + i] = 0xff;
                vicii.color_line[first + i] = pc_colour;
            }
            if (count > filler) {
                int f = first + filler;
                int c = count - filler;
                if (f + c > 40)
                    c = 40 - f;
                if (c > 0)
                    vicii_fetch_matrix(f, c);
            }
            vicii.video_counter_step = step;
            // Tells a cycle 11 step still to come on this line that the row has been fetched.
            vicii.matrix_check = 2;
            vicii.in_idle_state = 0;
            // The CPU stands still until cycle 54, so the clock is moved there directly. It cannot
            // go backwards, as cycle is at most 54 here.
            maincpu_clk = (maincpu_clk / vicii.timing.cycles_per_line) * vicii.timing.cycles_per_line + 54;
            // After a shortened step the raster still draws this line as idle; the end of the line
            // hands it the new state.
            if (step == 40) {
                r->idle_state = 0;
                vicii.idle_byte_source = 0;
            }
        } else if (cycle > 57) {
            vicii.leave_idle_at_line_end = 1;
        } else {
            // Cycles 0 to 10 and 55 to 57. Before 11 the regular step makes the fetch when it
            // finds the new scroll; from 55 on no row is read any more. From idle state the
            // counter does not advance on this line.
            vicii.bad_line = 1;
            if (vicii.in_idle_state)
                vicii.video_counter_step = 0;
            vicii_store_at_column(&r->idle_state, 0, (int)cycle - 15);
            vicii.in_idle_state = 0;
            vicii.idle_byte_source = 0;
        }
    }
}

static void vicii_store_d011(BYTE value, unsigned int line, unsigned int cycle)
{
    Raster *r = &vicii.raster;
    const ViciiTiming *t = &vicii.timing;

    vicii_set_raster_irq((unsigned int)((vicii.raster_irq_line & 0xff) | ((value & 0x80) << 1)));
    // A display enable seen at any time during the first DMA line allows bad lines for the frame.
    // It must come before the scroll change, which tests the flag.
    if (line == t->first_dma_line && (value & 0x10))
        vicii.bad_lines_enabled = 1;
    if ((int)(value & 7) != r->y_scroll && line >= t->first_dma_line && line <= t->last_dma_line)
        vicii_bad_line_yscroll_change(line, cycle, r->y_scroll, value & 7);
    r->y_scroll = value & 7;

    if ((value ^ vicii.regs[0x11]) & 0x08) {
        if (value & 0x08) {
            r->display_top = t->row25_start;
            r->display_bottom = t->row25_stop;
            if (line == t->row24_stop && cycle > 0)
                r->blanked = 1;
            else if (!r->blank_requested && line == t->row24_start && cycle > 0)
                r->blanked = 0;
        } else {
            r->display_top = t->row24_start;
            r->display_bottom = t->row24_stop;
            if (!r->blank_requested && line == t->row25_start && cycle > 0)
                r->blanked = 0;
            else if (line == t->row25_stop && cycle > 0)
                r->blanked = 1;
        }
        raster_end_quiet_run(r);  // the blanking edges moved
    }
    r->blank_requested = (value & 0x10) ? 0 : 1;
    // The mode is computed from the register, so it must be stored before the call that follows.
    vicii.regs[0x11] = value;
    vicii_update_video_mode(cycle);
}

static void vicii_store_d012(BYTE value, unsigned int line, unsigned int cycle)
{
    if (value == vicii.regs[0x12])
        return;
    // The compare line is moved even if the interrupt is disabled; what follows only decides about
    // an interrupt at this moment.
    vicii.regs[0x12] = value;
    int old = vicii.raster_irq_line;
    vicii_set_raster_irq((unsigned int)(value | (old & 0x100)));
    if (!(vicii.regs[0x1a] & 0x01))
        return;
    int trigger = 0;
    // A read-modify-write instruction first writes back what it read, and here that is the beam's
    // line. For one cycle the compare matches unless that line was the compare line already or bit
    // 8 differs. At cycle 0 that first write fell into the line before.
    if (maincpu_rmw_flag != 0) {
        unsigned int l = line;
        if (cycle == 0)
            l = (line == 0) ? vicii.timing.lines_per_frame - 1 : line - 1;
        if ((int)l != old && (l & 0x100) == ((unsigned int)old & 0x100))
            trigger = 1;
    }
    // The new compare line is the current one, which vicii_set_raster_irq has put a frame ahead,
    // so the interrupt is raised now.
    if (vicii.raster_irq_line == (int)line && vicii.raster_irq_line != old)
        trigger = 1;
    if (trigger) {
        vicii.irq_status |= 0x81;
        vicii_set_irq_line(1, maincpu_clk);
    }
}

static void vicii_store_d015(BYTE value, unsigned int cycle)
{
    const ViciiTiming *t = &vicii.timing;
    RasterSpriteStatus *s = &vicii.raster.sprite_status;
    Clock line_start = (maincpu_clk / t->cycles_per_line) * t->cycles_per_line;

    // The sprite check covers two cycles. A sprite switched on in the second one still takes part,
    // so the check is scheduled again at this very cycle.
    if (cycle == t->sprite_fetch_cycle + 1 && (value & ~vicii.regs[0x15])) {
        vicii.fetch_state = 1;
        vicii.fetch_clk = line_start + t->sprite_fetch_cycle + 1;
        alarm_set(&vicii.fetch_alarm, vicii.fetch_clk);
    }
    // While no sprite was on, the matrix step skipped the sprite checks, so the first enabled
    // sprite must bring the next one forward. In the DMA lines before cycle 12 this is not needed:
    // the step at cycle 11 sees the new mask.
    if (s->fetch_mask == 0 && s->visible_mask == 0 && value != 0) {
        unsigned int line = vicii.raster.current_line;
        if ((vicii.fetch_state == 0 && vicii.fetch_clk > maincpu_clk && cycle > 11
             && cycle <= t->sprite_fetch_cycle)
            || line < t->first_dma_line || line > t->last_dma_line) {
            Clock when = line_start + t->sprite_fetch_cycle;
            // This line's check is over, so the next line's is meant. The fetch clock is only ever
            // moved to an earlier time here.
            if (cycle > t->sprite_fetch_cycle)
                when += t->cycles_per_line;
            if (when < vicii.fetch_clk) {
                vicii.fetch_state = 1;
                vicii.fetch_clk = when;
                alarm_set(&vicii.fetch_alarm, vicii.fetch_clk);
            }
        }
    }
    // Stored last, because the tests above need the old mask and the old register.
    s->fetch_mask = value;
    vicii.regs[0x15] = value;
}

static void vicii_store_d016(BYTE value, unsigned int cycle)
{
    Raster *r = &vicii.raster;
    if ((value & 7) != (vicii.regs[0x16] & 7)) {
        // The scroll is used from the start of the window, pixel 32 or cycle 17. Up to cycle 16 it
        // still affects this line.
        if (r->skip_frame || cycle <= 16)
            r->x_scroll = value & 7;
        else
            vicii_store_next_line(&r->x_scroll, value & 7);
    }
    if ((value ^ vicii.regs[0x16]) & 0x08) {
        // 40 columns show pixels 32 to 352, 38 columns 39 to 343: seven pixels less on the left
        // and nine on the right.
        int left = (value & 0x08) ? 32 : 39;
        int right = (value & 0x08) ? 352 : 343;
        if (cycle <= 17)
            r->display_left = left;
        else
            vicii_store_next_line(&r->display_left, left);
        if (cycle <= 56)
            r->display_right = right;
        else
            vicii_store_next_line(&r->display_right, right);
        // At cycle 17 the beam stands at pixel 32: the edge at 39 is gone and the one at 32 has
        // just been missed, so the border is not opened and covers the whole line.
        if ((value & 0x08) && cycle == 17) {
            r->blank_current_line = 1;
            raster_end_quiet_run(r);
        }
        // At cycle 56 the beam is at pixel 344, past the new edge at 343 and before the old one at
        // 352. Neither is met and the side border stays open, provided the line was not closed by
        // the vertical border to begin with.
        if (!(value & 0x08) && cycle == 56 && (!r->blanked || r->left_border_open)) {
            r->right_border_open = 1;
            raster_end_quiet_run(r);
        }
    }
    vicii.regs[0x16] = value;
    vicii_update_video_mode(cycle);
}

// Keeps the CPU's interrupt line equal to bit 7 of irq_status after a store changed either the
// flags or the mask.
static void vicii_store_irq_lines()
{
    vicii_set_irq_line((vicii.irq_status & 0x80) ? 1 : 0, maincpu_clk);
}

void vicii_store(WORD addr, BYTE value)
{
    Raster *r = &vicii.raster;
    int reg = addr & 0x3f;

    // Must precede the position: catching up can steal cycles and move the clock, and the effects
    // belong where the beam is afterwards. The registers repeat every 64 addresses.
    vicii_catch_up_for_store();
    unsigned int cycle = vicii_cycle_of(maincpu_clk);
    unsigned int line = vicii_line_of(maincpu_clk);
    int pixel = vicii_pixel_of_cycle(cycle);

    switch (reg) {
    case 0x00: case 0x02: case 0x04: case 0x06: case 0x08: case 0x0a: case 0x0c: case 0x0e:
        if (value != vicii.regs[reg]) {
            int n = reg >> 1;
            vicii.regs[reg] = value;
            // The ninth bit comes from $D010, one bit a sprite: register 4 is sprite 2 and uses
            // bit 2, adding 256.
            vicii_sprite_set_x(n, value + ((vicii.regs[0x10] >> n) & 1) * 256, pixel);
        }
        break;
    case 0x01: case 0x03: case 0x05: case 0x07: case 0x09: case 0x0b: case 0x0d: case 0x0f:
        if (value != vicii.regs[reg]) {
            const ViciiTiming *t = &vicii.timing;
            // A y position equal to the current line, stored in the second cycle of the sprite
            // check, still starts the sprite. The check is run again for it, as with $D015.
            if (cycle == t->sprite_fetch_cycle + 1 && value == (r->current_line & 0xff)) {
                vicii.fetch_state = 1;
                vicii.fetch_clk = vicii_line_start(maincpu_clk) + t->sprite_fetch_cycle + 1;
                alarm_set(&vicii.fetch_alarm, vicii.fetch_clk);
            }
            r->sprite_status.sprites[reg >> 1].y = value;
            vicii.regs[reg] = value;
        }
        break;
    case 0x10:
        if (value != vicii.regs[0x10]) {
            vicii.regs[0x10] = value;
            // One bit of x for each sprite, so the eight positions are worked out anew from the
            // low registers and the value.
            for (int n = 0; n < VICII_NUM_SPRITES; n++)
                vicii_sprite_set_x(n, vicii.regs[2 * n] + ((value >> n) & 1) * 256, pixel);
        }
        break;
    case 0x17:
        if (value != vicii.regs[0x17]) {
            vicii_sprites_set_y_expansion(value, cycle);
            vicii.regs[0x17] = value;
        }
        break;
    case 0x1b: case 0x1c:
        if (value != vicii.regs[reg]) {
            for (int n = 0; n < VICII_NUM_SPRITES; n++) {
                RasterSprite *sp = &r->sprite_status.sprites[n];
                int *target = reg == 0x1b ? (int *)&sp->behind_background : (int *)&sp->multicolor;
                int v = (value >> n) & 1;
                // A sprite the beam has already passed keeps its look until the next line; one
                // still to come changes at once. The casts rely on both fields having the size of
                // an int.
                if (sp->x < pixel)
                    vicii_store_next_line(target, v);
                else
                    *target = v;
            }
            vicii.regs[reg] = value;
        }
        break;
    case 0x1d:
        if (value != vicii.regs[0x1d]) {
            for (int n = 0; n < VICII_NUM_SPRITES; n++)
                r->sprite_status.sprites[n].x_expanded = (value >> n) & 1;
            vicii.regs[0x1d] = value;
        }
        break;
    case 0x11:
        vicii_store_d011(value, line, cycle);
        break;
    case 0x12:
        vicii_store_d012(value, line, cycle);
        break;
    // Light pen and collision registers are read-only.
    case 0x13: case 0x14: case 0x1e: case 0x1f:
        break;
    case 0x15:
        vicii_store_d015(value, cycle);
        break;
    case 0x16:
        vicii_store_d016(value, cycle);
        break;
    case 0x18:
        if (value != vicii.regs[0x18]) {
            vicii.regs[0x18] = value;
            vicii_update_memory_pointers((int)cycle);
        }
        break;
    case 0x19:
        // The first write of a read-modify-write instruction returns the flags just read and so
        // acknowledges what was pending; everything is cleared.
        if (maincpu_rmw_flag != 0) {
            vicii.irq_status = 0;
        } else {
            // Writing a 1 clears that flag. With status $85, mask $05 and value $01, $04 remains;
            // as it is enabled, bit 7 returns and the interrupt line stays asserted.
            vicii.irq_status &= ~((value | 0x80) & 0x8f);
            if (vicii.irq_status & vicii.regs[0x1a])
                vicii.irq_status |= 0x80;
        }
        vicii_store_irq_lines();
        break;
    // Enabling a source whose flag is already set interrupts at once, and masking the last pending
    // one releases the line.
    case 0x1a:
        vicii.regs[0x1a] = value & 0x0f;
        if (vicii.irq_status & vicii.regs[0x1a])
            vicii.irq_status |= 0x80;
        else
            vicii.irq_status &= 0x7f;
        vicii_store_irq_lines();
        break;
    case 0x20:
        value &= 0x0f;
        if (value != vicii.regs[0x20]) {
            vicii.regs[0x20] = value;
            vicii_store_at_pixel(&r->border_list, &r->border_color, value, pixel);
        }
        break;
    case 0x21:
        value &= 0x0f;
        if (value != vicii.regs[0x21]) {
            // Modes 5 to 7 hold the outer colour at black. The inner background is still recorded,
            // ready for the return to a valid mode.
            if (!vicii.outer_forced_black)
                vicii_store_at_pixel(&r->background_list, &r->outer_background_color, value, pixel);
            vicii_store_at_pixel(&r->background_list, &r->background_color, value, pixel);
            vicii.regs[0x21] = value;
        }
        break;
    case 0x22: case 0x23: case 0x24:
        value &= 0x0f;
        if (value != vicii.regs[reg]) {
            vicii_store_at_column(&vicii.extra_background[reg - 0x22], value, (int)cycle - 15);
            vicii.regs[reg] = value;
        }
        break;
    case 0x25: case 0x26: {
        value &= 0x0f;
        if (value != vicii.regs[reg]) {
            int *target = reg == 0x25 ? &r->sprite_status.multicolor_1 : &r->sprite_status.multicolor_2;
            // These colours belong to no single sprite position, so the middle of the line
            // decides: in PAL a store up to cycle 31 counts for this line.
            if (cycle > vicii.timing.cycles_per_line / 2)
                vicii_store_next_line(target, value);
            else
                *target = value;
            vicii.regs[reg] = value;
        }
        break;
    }
    case 0x27: case 0x28: case 0x29: case 0x2a: case 0x2b: case 0x2c: case 0x2d: case 0x2e:
        value &= 0x0f;
        if (value != vicii.regs[reg]) {
            RasterSprite *sp = &r->sprite_status.sprites[reg - 0x27];
            // Same rule as for priority and multicolour: behind the beam means from the next line
            // on.
            if (sp->x < pixel)
                vicii_store_next_line((int *)&sp->color, value);
            else
                sp->color = value;
            vicii.regs[reg] = value;
        }
        break;
    case 0x2f:
        if (vicii.extended_keyboard) {
            // Three output lines exist; the other five bits read as 1.
            vicii.regs[reg] = value | 0xf8;
            cia1_set_extended_keyboard_rows(value);
        }
        break;
    case 0x30:
        if (vicii.extended_keyboard)
            vicii.regs[reg] = value | 0xfc;
        break;
    default:
        break;
    }
}

// The line as $D011/$D012 show it: cycle 0 of line 0 still reads the last line.
static unsigned int vicii_read_line()
{
    const ViciiLinePosition &p = vicii_locate(maincpu_clk);
    unsigned int line = p.line;
    if (line == 0 && maincpu_clk == p.start)  // cycle 0 of line 0
        line = vicii.timing.lines_per_frame - 1;
    return line;
}

// Register value as the CPU sees it, without side effects on the chip; shared by vicii_read and
// vicii_peek. Bits that do not exist read as 1.
static BYTE vicii_value(int reg)
{
    switch (reg) {
    case 0x11:
        return (BYTE)((vicii.regs[0x11] & 0x7f) | ((vicii_read_line() & 0x100) >> 1));
    case 0x12:
        return (BYTE)(vicii_read_line() & 0xff);
    case 0x13:
        return (BYTE)(vicii.light_pen_x & 0xff);
    case 0x14:
        return (BYTE)(vicii.light_pen_y & 0xff);
    case 0x16:
        return (BYTE)(vicii.regs[0x16] | 0xc0);
    case 0x18:
        return (BYTE)(vicii.regs[0x18] | 0x01);
    case 0x19: {
        int v = vicii.irq_status | 0x70;
        // On the compare line the raster flag shows as soon as its interrupt is enabled, whether
        // or not irq_status holds it.
        if ((int)vicii_line_of(maincpu_clk) == vicii.raster_irq_line && (vicii.regs[0x1a] & 0x01))
            v |= 0x01;
        return (BYTE)(v & 0xff);
    }
    case 0x1a:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x28: case 0x29: case 0x2a: case 0x2b: case 0x2c: case 0x2d: case 0x2e:
        return (BYTE)(vicii.regs[reg] | 0xf0);
    default:
        if (reg <= 0x1d)
            return (BYTE)vicii.regs[reg];
        return 0xff;
    }
}

BYTE vicii_read(WORD addr)
{
    int reg = addr & 0x3f;
    // Runs what is due up to and including this clock, so line, collisions and flags are current
    // before they are read.
    vicii_run_pending_alarms(0);
    switch (reg) {
    case 0x1e:
    case 0x1f: {
        // Reading a collision register acknowledges it: its flag goes, and the latch is emptied so
        // that the next collision can interrupt again. With the check disabled the read gives 0
        // and still empties the latch.
        int bit = reg == 0x1e ? 0x04 : 0x02;
        int others = reg == 0x1e ? 0x03 : 0x05;
        vicii.irq_status &= ~bit;
        if (!(vicii.irq_status & others)) {
            vicii.irq_status &= 0x7f;
            vicii_set_irq_line(0, maincpu_clk);
        }
        BYTE *latch = reg == 0x1e ? &vicii.ss_collision_latch : &vicii.sb_collision_latch;
        int enabled = reg == 0x1e ? vicii_check_ss_collisions : vicii_check_sb_collisions;
        BYTE v = enabled ? *latch : 0;
        if (enabled)
            vicii.regs[reg] = v;
        *latch = 0;
        return v;
    }
    case 0x2f:
        return vicii.extended_keyboard ? (BYTE)vicii.regs[0x2f] : 0xff;
    case 0x30:
        return vicii.extended_keyboard ? (BYTE)vicii.regs[0x30] : 0xff;
    default:
        return vicii_value(reg);
    }
}

// Read for observers: it neither runs pending steps nor clears latches or flags, so a look at the
// chip does not change the emulation.
BYTE vicii_peek(WORD addr)
{
    int reg = addr & 0x3f;
    switch (reg) {
    case 0x1e:
        return vicii.ss_collision_latch;
    case 0x1f:
        return vicii.sb_collision_latch;
    case 0x2f:
        return vicii.extended_keyboard ? (BYTE)(vicii.regs[0x2f] | 0xf8) : 0xff;
    case 0x30:
        return 0xff;
    default:
        return vicii_value(reg);
    }
}

// ------------------------------------------------------------------------
// Settings and options.

static int vicii_set_double_size(int value, int param)
{
    (void)param;
    vicii_double_size_enabled = value ? 1 : 0;
    // Changes the raster at once if the chip is running; otherwise the stored setting waits for
    // vicii_init.
    vicii_resize();
    return 0;
}

static int vicii_set_double_scan(int value, int param)
{
    (void)param;
    vicii_double_scan_enabled = value ? 1 : 0;
    if (vicii.initialized)
        raster_enable_double_scan(&vicii.raster, vicii_double_scan_enabled);
    return 0;
}

static int vicii_set_new_luminances(int value, int param)
{
    (void)param;
    // Without a running chip there is no palette to compute; vicii_init_raster does that later
    // with the stored setting. Afterwards the result of the palette update is the setter's result.
    vicii_new_luminances = value ? 1 : 0;
    if (!vicii.initialized)
        return 0;
    return vicii_update_palette();
}

static int vicii_set_check_ss(int value, int param)
{
    (void)param;
    // Nothing else to update: the draw handler and vicii_read look at the flag each time.
    vicii_check_ss_collisions = value ? 1 : 0;
    return 0;
}

static int vicii_set_check_sb(int value, int param)
{
    (void)param;
    vicii_check_sb_collisions = value ? 1 : 0;
    return 0;
}

static int vicii_set_video_cache(int value, int param)
{
    (void)param;
    vicii_video_cache_enabled = value ? 1 : 0;
    if (vicii.initialized)
        raster_enable_cache(&vicii.raster, vicii_video_cache_enabled);
    return 0;
}

static const Resource vicii_resources[] = {
    resource_int("DoubleSize", 0, &vicii_double_size_enabled, vicii_set_double_size),
    resource_int("DoubleScan", 1, &vicii_double_scan_enabled, vicii_set_double_scan),
    resource_int("NewLuminances", 1, &vicii_new_luminances, vicii_set_new_luminances),
    resource_int("CheckSsColl", 1, &vicii_check_ss_collisions, vicii_set_check_ss),
    resource_int("CheckSbColl", 1, &vicii_check_sb_collisions, vicii_set_check_sb),
    resource_int("VideoCache", 1, &vicii_video_cache_enabled, vicii_set_video_cache),
    RESOURCE_LIST_END,
};

int vicii_resources_init()
{
    return resources_register(vicii_resources);
}

// The minus form of a switch sets its resource to 1 and the plus form to 0, except for the two
// palette choices. Entries with a 1 after SET_RESOURCE take the value from the next argument.
static const CmdlineOption vicii_cmdline_options[] = {
    {"-dsize", SET_RESOURCE, 0, nullptr, 0, "DoubleSize", 1, nullptr, "Enable double size"},
    {"+dsize", SET_RESOURCE, 0, nullptr, 0, "DoubleSize", 0, nullptr, "Disable double size"},
    {"-dscan", SET_RESOURCE, 0, nullptr, 0, "DoubleScan", 1, nullptr, "Enable double scan"},
    {"+dscan", SET_RESOURCE, 0, nullptr, 0, "DoubleScan", 0, nullptr, "Disable double scan"},
    {"-vcache", SET_RESOURCE, 0, nullptr, 0, "VideoCache", 1, nullptr, "Enable the video cache"},
    {"+vcache", SET_RESOURCE, 0, nullptr, 0, "VideoCache", 0, nullptr, "Disable the video cache"},
    {"-checksb", SET_RESOURCE, 0, nullptr, 0, "CheckSbColl", 1, nullptr,
     "Enable sprite-background collision registers"},
    {"+checksb", SET_RESOURCE, 0, nullptr, 0, "CheckSbColl", 0, nullptr,
     "Disable sprite-background collision registers"},
    {"-checkss", SET_RESOURCE, 0, nullptr, 0, "CheckSsColl", 1, nullptr,
     "Enable sprite-sprite collision registers"},
    {"+checkss", SET_RESOURCE, 0, nullptr, 0, "CheckSsColl", 0, nullptr,
     "Disable sprite-sprite collision registers"},
    {"-saturation", SET_RESOURCE, 1, nullptr, 0, "ColorSaturation", 0, "<0-2000>",
     "Set saturation of internal calculated palette [1000]"},
    {"-contrast", SET_RESOURCE, 1, nullptr, 0, "ColorContrast", 0, "<0-2000>",
     "Set contrast of internal calculated palette [1000]"},
    {"-brightness", SET_RESOURCE, 1, nullptr, 0, "ColorBrightness", 0, "<0-2000>",
     "Set brightness of internal calculated palette [1000]"},
    {"-gamma", SET_RESOURCE, 1, nullptr, 0, "ColorGamma", 0, "<0-2000>",
     "Set gamma of internal calculated palette [880]"},
    {"-newluminance", SET_RESOURCE, 0, nullptr, 0, "NewLuminances", 1, nullptr, "Use new luminances"},
    {"+newluminance", SET_RESOURCE, 0, nullptr, 0, "NewLuminances", 0, nullptr, "Use old luminances"},
    {"-intpal", SET_RESOURCE, 0, nullptr, 0, "ExternalPalette", 0, nullptr,
     "Use an internal calculated palette"},
    {"-extpal", SET_RESOURCE, 0, nullptr, 0, "ExternalPalette", 1, nullptr,
     "Use an external palette (file)"},
    {"-palette", SET_RESOURCE, 1, nullptr, 0, "PaletteFile", 0, "<name>",
     "Specify name of file of external palette"},
    CMDLINE_LIST_END,
};

int vicii_cmdline_options_init()
{
    return cmdline_register_options(vicii_cmdline_options);
}

// ------------------------------------------------------------------------
// Snapshot module "VIC-II" 1.1.

static constexpr BYTE VICII_SNAP_MAJOR = 1;
// Minor version 1 adds the second RAM base and bank at the end of the module, which the reader
// takes only when minor is at least 1.
static constexpr BYTE VICII_SNAP_MINOR = 1;

// The order of the writes is the file format; vicii_snapshot_read_module must read in the same
// order. The draw and compare clocks are not saved, because the reader derives them from the
// beam's position and the registers.
int vicii_snapshot_write_module(Snapshot *s)
{
    SnapshotModule *m = snapshot_module_create(s, "VIC-II", VICII_SNAP_MAJOR, VICII_SNAP_MINOR);
    if (!m)
        return -1;
    BYTE regs[VICII_NUM_REGISTERS];
    for (int i = 0; i < VICII_NUM_REGISTERS; i++)
        regs[i] = (BYTE)vicii.regs[i];
    // Three bytes a sprite: data counter, counter step, and the flip state of the vertical
    // expansion.
    BYTE sprite_bytes[24] = {0};
    Raster *r = &vicii.raster;
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        const RasterSprite *sp = &r->sprite_status.sprites[i];
        sprite_bytes[3 * i] = (BYTE)sp->data_counter;
        sprite_bytes[3 * i + 1] = (BYTE)sp->data_step;
        sprite_bytes[3 * i + 2] = (BYTE)sp->expansion_flip;
    }

    // The chain stops at the first failing write. The fetch clock is saved as its distance from
    // the main clock, modulo 32 bits, so a step slightly overdue reads back as a negative number.
    if (snapshot_module_write_byte(m, (BYTE)vicii.bad_lines_enabled) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii.bad_line) < 0
        || snapshot_module_write_byte(m, (BYTE)r->blanked) < 0
        || snapshot_module_write_byte_array(m, vicii.color_line, 40) < 0
        || snapshot_module_write_byte_array(m, vicii.color_ram, 1024) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii.in_idle_state) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii.light_pen_triggered) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii.light_pen_x) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii.light_pen_y) < 0
        || snapshot_module_write_byte_array(m, vicii.matrix_line, 40) < 0
        || snapshot_module_write_byte(m, r->sprite_status.next_visible_mask) < 0
        || snapshot_module_write_dword(m, (DWORD)(vicii.ram_base_phi1 - mem_ram)) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii_cycle_of(maincpu_clk)) < 0
        || snapshot_module_write_word(m, (WORD)vicii_line_of(maincpu_clk)) < 0
        || snapshot_module_write_byte_array(m, regs, VICII_NUM_REGISTERS) < 0
        || snapshot_module_write_byte(m, vicii.sb_collision_latch) < 0
        || snapshot_module_write_byte(m, r->sprite_status.visible_mask) < 0
        || snapshot_module_write_byte(m, vicii.ss_collision_latch) < 0
        || snapshot_module_write_word(m, (WORD)vicii.bank_base_phi1) < 0
        || snapshot_module_write_word(m, (WORD)vicii.video_counter) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii.video_counter_step) < 0
        || snapshot_module_write_word(m, (WORD)vicii.row_base) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii.irq_status) < 0
        || snapshot_module_write_byte_array(m, sprite_bytes, 24) < 0
        || snapshot_module_write_dword(m, (DWORD)(vicii.fetch_clk - maincpu_clk)) < 0
        || snapshot_module_write_byte(m, (BYTE)vicii.fetch_state) < 0
        || snapshot_module_write_dword(m, (DWORD)(vicii.ram_base_phi2 - mem_ram)) < 0
        || snapshot_module_write_word(m, (WORD)vicii.bank_base_phi2) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

static int vicii_snapshot_fail(SnapshotModule *m)
{
    snapshot_module_close(m);
    return -1;
}

// Restores the chip and schedules its alarms again. The main CPU's clock must have been restored
// before, since beam position and clocks are derived from it. Values go into the chip as they are
// read, so after -1 its state is partly replaced.
int vicii_snapshot_read_module(Snapshot *s)
{
    BYTE major = 0, minor = 0;
    SnapshotModule *m = snapshot_module_open(s, "VIC-II", &major, &minor);
    if (!m)
        return -1;
    if (major > VICII_SNAP_MAJOR || minor > VICII_SNAP_MINOR) {
        log_error(vicii.log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                  VICII_SNAP_MAJOR, VICII_SNAP_MINOR);
        return vicii_snapshot_fail(m);
    }
    Raster *r = &vicii.raster;
    const ViciiTiming *t = &vicii.timing;
    raster_end_quiet_run(r);  // the line, sprites and blanking edges are replaced
    BYTE b;
    DWORD d;

    if (snapshot_module_read_byte(m, &b) < 0)
        return vicii_snapshot_fail(m);
    vicii.bad_lines_enabled = b;
    if (snapshot_module_read_byte(m, &b) < 0)
        return vicii_snapshot_fail(m);
    vicii.bad_line = b;
    if (snapshot_module_read_byte(m, &b) < 0)
        return vicii_snapshot_fail(m);
    r->blanked = b;
    if (snapshot_module_read_byte_array(m, vicii.color_line, 40) < 0
        || snapshot_module_read_byte_array(m, vicii.color_ram, 1024) < 0)
        return vicii_snapshot_fail(m);
    if (snapshot_module_read_byte(m, &b) < 0)
        return vicii_snapshot_fail(m);
    vicii.in_idle_state = b;
    if (snapshot_module_read_byte(m, &b) < 0)
        return vicii_snapshot_fail(m);
    vicii.light_pen_triggered = b;
    if (snapshot_module_read_byte(m, &b) < 0)
        return vicii_snapshot_fail(m);
    vicii.light_pen_x = b;
    if (snapshot_module_read_byte(m, &b) < 0)
        return vicii_snapshot_fail(m);
    vicii.light_pen_y = b;
    if (snapshot_module_read_byte_array(m, vicii.matrix_line, 40) < 0)
        return vicii_snapshot_fail(m);
    BYTE next_visible;
    if (snapshot_module_read_byte(m, &next_visible) < 0)
        return vicii_snapshot_fail(m);
    r->sprite_status.next_visible_mask = next_visible;
    if (snapshot_module_read_dword(m, &d) < 0)
        return vicii_snapshot_fail(m);
    // The chip sees the machine's RAM from its start: any other base would
    // let the fetches run past the end of it.
    if (d != 0) {
        log_error(vicii.log, "Snapshot RAM base offset $%X not valid.", (unsigned int)d);
        return vicii_snapshot_fail(m);
    }
    vicii.ram_base_phi1 = mem_ram;

    BYTE cycle;
    WORD line;
    if (snapshot_module_read_byte(m, &cycle) < 0 || snapshot_module_read_word(m, &line) < 0)
        return vicii_snapshot_fail(m);
    // The saved position must agree with the one the clock gives. Otherwise the restored row state
    // would belong to a different place on the screen than the alarms.
    BYTE current_cycle = (BYTE)vicii_cycle_of(maincpu_clk);
    if (cycle != current_cycle) {
        log_error(vicii.log, "Not matching raster cycle (%d) in snapshot; should be %d.", cycle,
                  current_cycle);
        return vicii_snapshot_fail(m);
    }
    unsigned int current_line = vicii_line_of(maincpu_clk);
    if (line != current_line) {
        log_error(vicii.log, "VIC-II: Not matching raster line (%d) in snapshot; should be %d.", line,
                  current_line);
        return vicii_snapshot_fail(m);
    }

    BYTE regs[VICII_NUM_REGISTERS];
    BYTE sprite_bytes[24];
    BYTE sb, visible, ss, step, irq;
    WORD bank, counter, row_base;
    // Read into locals first, so that the bank can be checked before the registers and counters
    // below are replaced.
    if (snapshot_module_read_byte_array(m, regs, VICII_NUM_REGISTERS) < 0
        || snapshot_module_read_byte(m, &sb) < 0 || snapshot_module_read_byte(m, &visible) < 0
        || snapshot_module_read_byte(m, &ss) < 0 || snapshot_module_read_word(m, &bank) < 0
        || snapshot_module_read_word(m, &counter) < 0 || snapshot_module_read_byte(m, &step) < 0
        || snapshot_module_read_word(m, &row_base) < 0 || snapshot_module_read_byte(m, &irq) < 0
        || snapshot_module_read_byte_array(m, sprite_bytes, 24) < 0)
        return vicii_snapshot_fail(m);
    // A bank base is a multiple of 16K; with any other the idle byte's offset of up to 0x3fff
    // could lead past the 64K of RAM.
    if (bank & 0x3fff) {
        log_error(vicii.log, "Snapshot video bank $%04X not valid.", (unsigned int)bank);
        return vicii_snapshot_fail(m);
    }
    for (int i = 0; i < VICII_NUM_REGISTERS; i++)
        vicii.regs[i] = regs[i];
    vicii.sb_collision_latch = sb;
    vicii.ss_collision_latch = ss;
    r->sprite_status.visible_mask = visible;
    vicii.bank_base_phi1 = bank;
    // The masks keep the values usable as indexes: the counters within 1K of colour RAM, the
    // sprite counter within its 64-byte block.
    vicii.video_counter = counter & 0x3ff;
    vicii.video_counter_step = step;
    vicii.row_base = row_base & 0x3ff;
    vicii.irq_status = irq;
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        RasterSprite *sp = &r->sprite_status.sprites[i];
        sp->data_counter = sprite_bytes[3 * i] & 63;
        // The step was saved as one byte and can be negative; the cast makes 0xff -1 again rather
        // than 255.
        sp->data_step = (signed char)sprite_bytes[3 * i + 1];
        sp->expansion_flip = sprite_bytes[3 * i + 2];
    }

    vicii.raster_irq_clk = CLOCK_MAX;  // force vicii_set_raster_irq to arm
    vicii_set_raster_irq((unsigned int)(((vicii.regs[0x11] & 0x80) << 1) | vicii.regs[0x12]));
    // Both halves start from the first pair of values, which is all a version 1.0 module has;
    // version 1.1 replaces the second pair below.
    vicii.ram_base_phi2 = vicii.ram_base_phi1;
    vicii.bank_base_phi2 = vicii.bank_base_phi1;
    vicii_update_memory_pointers((int)current_cycle);

    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        RasterSprite *sp = &r->sprite_status.sprites[i];
        int b = 1 << i;
        // A pixel far left of any sprite position makes the beam count as not yet there, so that
        // the restored x is not held back for the next line.
        vicii_sprite_set_x(i, vicii.regs[2 * i] + ((vicii.regs[0x10] >> i) & 1) * 256, -65535);
        sp->y = vicii.regs[2 * i + 1];
        sp->x_expanded = (vicii.regs[0x1d] & b) != 0;
        sp->y_expanded = (vicii.regs[0x17] & b) != 0;
        sp->multicolor = (vicii.regs[0x1c] & b) != 0;
        sp->behind_background = (vicii.regs[0x1b] & b) != 0;
        sp->color = vicii.regs[0x27 + i] & 0x0f;
        sp->dma_active = (next_visible & b) != 0;
    }
    vicii.sprite_fetch_mask = next_visible;
    r->y_scroll = vicii.regs[0x11] & 7;
    r->x_scroll = vicii.regs[0x16] & 7;
    r->current_line = current_line;
    r->sprite_status.fetch_mask = (BYTE)vicii.regs[0x15];
    r->border_color = vicii.regs[0x20] & 0x0f;
    r->background_color = vicii.regs[0x21] & 0x0f;
    for (int i = 0; i < 3; i++)
        vicii.extra_background[i] = vicii.regs[0x22 + i] & 0x0f;
    r->sprite_status.multicolor_1 = vicii.regs[0x25] & 0x0f;
    r->sprite_status.multicolor_2 = vicii.regs[0x26] & 0x0f;
    r->blank_requested = (vicii.regs[0x11] & 0x10) ? 0 : 1;
    if (r->mode >= 5 && r->mode <= 7) {
        r->outer_background_color = 0;
        vicii.outer_forced_black = 1;
    } else {
        r->outer_background_color = r->background_color;
        vicii.outer_forced_black = 0;
    }
    // The same edges as in the three timing tables and in vicii_store_d016.
    r->display_top = (vicii.regs[0x11] & 0x08) ? 51 : 55;
    r->display_bottom = (vicii.regs[0x11] & 0x08) ? 251 : 247;
    r->display_left = (vicii.regs[0x16] & 0x08) ? 32 : 39;
    r->display_right = (vicii.regs[0x16] & 0x08) ? 352 : 343;

    vicii.matrix_check = 0;
    // The remembered mode belongs to the state before loading; -1 makes the next call derive the
    // mode even if the number is equal.
    vicii_old_video_mode = -1;
    vicii_update_video_mode(current_cycle);

    // Restores the rule that draw_clk is the end of the current line. In PAL, clock 1000 is cycle
    // 55, so the line ends at 1008 and started at 945.
    vicii.draw_clk = maincpu_clk + t->draw_cycle - current_cycle;
    vicii.line_start_clk = vicii.draw_clk - t->cycles_per_line;
    alarm_set(&vicii.draw_alarm, vicii.draw_clk);

    DWORD diff;
    BYTE state;
    if (snapshot_module_read_dword(m, &diff) < 0 || snapshot_module_read_byte(m, &state) < 0)
        return vicii_snapshot_fail(m);
    // The next memory step is never more than a frame ahead, nor more than a
    // line behind: a clock beyond that would stop the fetches for ages or
    // make the chip catch up billions of cycles at once.
    int ahead = (int)diff;
    if (ahead < -(int)t->cycles_per_line || ahead > (int)(t->cycles_per_frame + t->cycles_per_line)) {
        log_error(vicii.log, "Snapshot fetch clock %d cycles from the main clock not valid.", ahead);
        return vicii_snapshot_fail(m);
    }
    vicii.fetch_clk = maincpu_clk + diff;
    vicii.fetch_state = state > 2 ? 2 : state;
    if (vicii.fetch_state == 2) {
        // Recover the event from the restored clock; an unknown one restarts
        // the memory work with the bad-line check of the next line.
        int found = 0;
        // Two passes, because events can run over the line's end: the check may have been in this
        // line or in the one before. PAL sprite 7 has its event at 54 + 14 = 68, cycle 5 of the
        // following line.
        const ViciiSpriteEvent *row = vicii_sprite_events[vicii.sprite_fetch_mask & 0xff];
        Clock check = (maincpu_clk / t->cycles_per_line) * t->cycles_per_line + t->sprite_fetch_cycle;
        for (int pass = 0; pass < 2 && !found; pass++) {
            for (int i = 0; i < 3 && row[i].cycle >= 0; i++) {
                if (check + (Clock)row[i].cycle == vicii.fetch_clk) {
                    vicii.sprite_fetch_clk = check;
                    vicii.sprite_event_index = i;
                    found = 1;
                    break;
                }
            }
            check -= t->cycles_per_line;
        }
        if (!found) {
            // Cycle 11 of the next line, the regular place of the bad-line check.
            vicii.fetch_state = 0;
            vicii.fetch_clk = vicii.line_start_clk + t->cycles_per_line + 11;
        }
    }
    alarm_set(&vicii.fetch_alarm, vicii.fetch_clk);

    // Bit 7 alone tells whether the chip was asserting its interrupt; the flags below it may be
    // set while masked.
    if (vicii.irq_status & 0x80)
        interrupt_restore_irq(&maincpu_int_status, I_RASTER, 1);

    if (major == 1 && minor >= 1) {
        DWORD offset;
        WORD bank2;
        if (snapshot_module_read_dword(m, &offset) < 0 || snapshot_module_read_word(m, &bank2) < 0)
            return vicii_snapshot_fail(m);
        // The same limits as for the first pair: RAM from its start and a bank on a 16K boundary.
        if (offset != 0 || (bank2 & 0x3fff)) {
            log_error(vicii.log, "Snapshot RAM base offset $%X or video bank $%04X not valid.",
                      (unsigned int)offset, (unsigned int)bank2);
            return vicii_snapshot_fail(m);
        }
        vicii.ram_base_phi2 = mem_ram;
        vicii.bank_base_phi2 = bank2;
        vicii_update_memory_pointers((int)current_cycle);
    }

    // The picture was built from the state before loading, so lines that look unchanged to the
    // raster have to be drawn again too.
    raster_force_repaint(r);
    snapshot_module_close(m);
    return 0;
}
