// The VIC-II (6569 PAL, 6567 NTSC, 6567R56A old NTSC): one module-level chip
// record that owns the screen's Raster and drives the machine's frame.
//
// The chip never runs on its own. Its work is three alarms on the main CPU's
// AlarmContext: "VicIIRasterFetch" (bad lines and sprite DMA, which steal
// cycles), "VicIIRasterDraw" (end of every raster line; at the end of a
// frame it runs frame pacing) and "VicIIRasterIrq" (the raster compare).
// Every access that depends on the chip's state first brings it up to the
// current cycle with vicii_run_pending_alarms.
//
// Terms, with C the main clock: cycle = C mod cycles_per_line, line =
// (C div cycles_per_line) mod lines_per_frame; line 0 of every frame starts
// at a multiple of the frame length (the clock guard keeps that phase).
// Pixel position of a cycle = cycle * 8 - 104; column = cycle - 15.
#pragma once

#include "core/alarm.h"
#include "core/log.h"
#include "core/types.h"
#include "video/raster.h"

struct Canvas;
struct ScreenshotDescriptor;
struct Snapshot;

constexpr int VICII_NUM_REGISTERS = 64;
constexpr int VICII_NUM_SPRITES = 8;
constexpr int VICII_NUM_VMODES = 9;

// Geometry and timing of one video standard.
struct ViciiTiming {
    unsigned int lines_per_frame;
    unsigned int cycles_per_line;
    Clock cycles_per_frame;
    unsigned int first_displayed_line;
    unsigned int last_displayed_line;
    unsigned int draw_cycle;
    unsigned int sprite_fetch_cycle;
    int sprite_wrap_x;
    unsigned int row25_start;
    unsigned int row25_stop;
    unsigned int row24_start;
    unsigned int row24_stop;
    unsigned int border_width;
    unsigned int first_dma_line;
    unsigned int last_dma_line;
};

struct Vicii {
    int initialized;
    Raster raster;
    int regs[VICII_NUM_REGISTERS];
    int irq_status;  // $D019: bit 0 raster, 1 sprite-bg, 2 sprite-sprite, 3 light pen, 7 IRQ
    int raster_irq_line;
    BYTE color_ram[0x400];
    BYTE *ram_base_phi1;
    BYTE *ram_base_phi2;
    WORD addr_mask_phi1, addr_mask_phi2;
    WORD addr_offset_phi1, addr_offset_phi2;
    WORD chargen_mask_phi1, chargen_mask_phi2;
    WORD chargen_value_phi1, chargen_value_phi2;
    BYTE *char_base;
    BYTE *bitmap_base;
    BYTE matrix_line[40];
    BYTE color_line[40];
    int bad_lines_enabled;
    BYTE ss_collision_latch;
    BYTE sb_collision_latch;
    int extra_background[3];
    int in_idle_state;
    int leave_idle_at_line_end;
    int matrix_check;  // 0 not checked on this line, 1 checked (no bad line), 2 matrix fetched
    int row_base;
    int video_counter;
    int video_counter_step;
    int bad_line;
    int row_counter_cleared;
    int outer_forced_black;
    int light_pen_triggered;
    int light_pen_x;
    int light_pen_y;
    int bank_base_phi1;
    int bank_base_phi2;
    int idle_byte;
    int idle_byte_source;  // 0 none, 1 $3FFF, 2 $39FF
    void *extended_keyboard;
    LogHandle log;
    Alarm fetch_alarm;
    Alarm draw_alarm;
    Alarm irq_alarm;
    int fetch_state;  // 0 bad-line check, 1 sprite check, 2 sprite fetch event
    int sprite_event_index;
    int sprite_fetch_mask;
    Clock fetch_clk;
    Clock draw_clk;
    Clock raster_irq_clk;
    Clock line_start_clk;
    Clock sprite_fetch_clk;
    ViciiTiming timing;
    int outer_from_matrix;
};

extern Vicii vicii;

// Lifecycle (the machine layer).
Raster *vicii_init();
void vicii_reset();
void vicii_powerup();
void vicii_shutdown();
Canvas *vicii_get_canvas();
int vicii_screenshot(ScreenshotDescriptor *screenshot);
void vicii_refresh();
void vicii_enable_extended_keyboard(void *extended_keyboard);
void vicii_snapshot_prepare();
int vicii_resources_init();
int vicii_cmdline_options_init();
int vicii_snapshot_write_module(Snapshot *s);
int vicii_snapshot_read_module(Snapshot *s);

// Catching up and wiring (memory map, CIAs, SID).
void vicii_run_pending_alarms(int cycles);
void vicii_set_vbank(int bank);
void vicii_trigger_light_pen(Clock clk);
void vicii_refresh_memory_pointers();
void vicii_update_memory_pointers(int cycle);
void vicii_set_phi1_vbank(int bank);
void vicii_set_phi2_vbank(int bank);
void vicii_set_ram_base(BYTE *base);
void vicii_set_phi1_ram_base(BYTE *base);
void vicii_set_phi2_ram_base(BYTE *base);
void vicii_set_phi1_addr_options(WORD mask, WORD offset);
void vicii_set_phi2_addr_options(WORD mask, WORD offset);
void vicii_set_phi1_chargen_addr_options(WORD mask, WORD value);
void vicii_set_phi2_chargen_addr_options(WORD mask, WORD value);
void vicii_enable_refresh(int enable);

// Register file, $D000-$D3FF (only the low six address bits count).
void vicii_store(WORD addr, BYTE value);
BYTE vicii_read(WORD addr);
BYTE vicii_peek(WORD addr);

// RAM stores into the current VIC bank and the colour RAM at $D800-$DBFF.
void vicii_mem_store(WORD addr, BYTE value);
void vicii_mem_store_alt(WORD addr, BYTE value);
void vicii_mem_store_page39(WORD addr, BYTE value);
void vicii_mem_store_page3f(WORD addr, BYTE value);
void vicii_colorram_store(WORD addr, BYTE value);
BYTE vicii_colorram_read(WORD addr);

// Screen memory as the chip sees it now: the video matrix base (offset into
// the machine's RAM, VIC bank included). Used by tools that read the screen.
unsigned int vicii_video_matrix_address();

// Timing of the current video standard (the VideoStandard setting).
const ViciiTiming *vicii_get_timing();

// The three rules by which a drawing value takes effect where the beam is:
// at a text column, at a pixel position (into the given list), or from the
// next line. In a skipped frame each stores at once.
void vicii_store_at_column(int *target, int value, int column);
void vicii_store_at_pixel(RasterChangeList *list, int *target, int value, int pixel);
void vicii_store_next_line(int *target, int value);
