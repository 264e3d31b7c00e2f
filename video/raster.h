// The chip-independent screen builder of a video chip: the Raster record
// with its viewport, geometry, mode table, sprite status, change lists, line
// cache and the 8-bit draw buffer, and the hand-over of the changed area to
// the window layer's Canvas at the end of each frame.
//
// The chip keeps the drawing state up to date and calls raster_emulate_line
// once at the end of every raster line. A register value that must change in
// the middle of a line is queued in one of the change lists with its x
// position (or text column) and applied while the line is drawn in segments.
//
// Invariants:
//  - current_line < geometry.screen_height once the geometry is set;
//  - every change list holds at most RASTER_CHANGE_LIST_MAX entries; a full
//    list applies the new value at once (logged once) rather than overflow;
//  - the draw buffer (when it exists) is (screen_width + 2 * extra border) x
//    screen_height bytes of palette indexes; line_ptr points at the current
//    line plus the extra border, so drawing may run up to the border width
//    past either screen edge;
//  - the dirty area, when not empty, has x_start <= x_end and
//    y_start <= y_end;
//  - every line from current_line to before quiet_until is quiet (only moves
//    on); quiet_until is 0 in a drawn frame, so skip_frame changes only
//    through raster_skip_frame.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "video/render.h"

struct Palette;
struct Canvas;
struct ScreenshotDescriptor;
struct Raster;

constexpr int RASTER_CHANGE_LIST_MAX = 512;
constexpr int RASTER_CACHE_DATA = 256;

// A deferred store. kind 0 stores an int; kind 1 stores a host pointer (the
// chip's memory bases).
struct RasterChange {
    int where;  // x position, or text column for the foreground list
    int kind;
    void *target;
    intptr_t value;
};

struct RasterChangeList {
    unsigned int count;
    RasterChange actions[RASTER_CHANGE_LIST_MAX];
};

struct RasterViewport {
    Canvas *canvas;
    unsigned int width;
    unsigned int height;
    char *title;
    int x_offset;
    int y_offset;
    unsigned int first_line;
    unsigned int last_line;
    int first_x;
    unsigned int pixel_width;
    unsigned int pixel_height;
    void (*expose_callback)(unsigned int width, unsigned int height);
    int refresh_enabled;
};

struct RasterGeometry {
    unsigned int screen_width;
    unsigned int screen_height;
    unsigned int gfx_width;
    unsigned int gfx_height;
    unsigned int text_columns;
    unsigned int text_rows;
    unsigned int gfx_x;
    unsigned int gfx_y;
    int center_on_screen;
    unsigned int first_displayed_line;
    unsigned int last_displayed_line;
    unsigned int extra_offscreen_border;
};

struct RasterCacheLine;

struct RasterModeHandlers {
    int (*fill_cache)(RasterCacheLine *cache, int *first, int *last, int force);
    void (*draw_line_cached)(RasterCacheLine *cache, int first, int last);
    void (*draw_line)();
    void (*draw_background)(int first_x, int last_x);
    void (*draw_foreground)(int first_column, int last_column);
};

struct RasterModes {
    unsigned int count;
    RasterModeHandlers *modes;
    unsigned int idle_mode;
};

// The chip's sprite record; the engine reads x, x_expanded, multicolor,
// behind_background and color.
struct RasterSprite {
    int32_t x;
    int32_t y;
    int32_t x_expanded;
    int32_t y_expanded;
    int32_t multicolor;
    int32_t behind_background;
    int32_t color;
    int32_t data_counter;
    int32_t data_step;
    int32_t expansion_flip;
    int32_t dma_active;
};

struct RasterSpriteStatus {
    unsigned int count;
    RasterSprite *sprites;
    void (*draw_function)(BYTE *line_ptr, BYTE *foreground_mask);
    BYTE fetch_mask;
    BYTE visible_mask;
    BYTE next_visible_mask;
    int multicolor_1;
    int multicolor_2;
    BYTE sprite_collisions;
    BYTE background_collisions;
    DWORD *data_buffers[2];
    DWORD *line_data;
    DWORD *next_line_data;
};

struct RasterSpriteCache {
    int32_t multicolor_1;
    int32_t multicolor_2;
    int32_t color;
    int32_t data;
    int32_t x_expanded;
    int32_t x;
    int32_t visible;
    int32_t behind_background;
    int32_t multicolor;
};

struct RasterCacheLine {
    int n;
    int dirty;
    BYTE foreground_data[RASTER_CACHE_DATA];
    BYTE border_color;
    BYTE background_data[RASTER_CACHE_DATA];
    BYTE outer_background_color;
    BYTE color_data_1[RASTER_CACHE_DATA];
    BYTE color_data_2[RASTER_CACHE_DATA];
    BYTE color_data_3[RASTER_CACHE_DATA];
    int x_scroll;
    int mode;
    int blank;
    int display_left;
    int display_right;
    unsigned int sprite_count;
    unsigned int visible_bits;
    RasterSpriteCache sprites[8];
    BYTE foreground_mask[RASTER_CACHE_DATA];
    BYTE sprite_collisions;
    BYTE background_collisions;
    intptr_t chip_word;
    int row_counter;
    int right_border_open;
    int left_border_open;
};

struct RasterUpdateArea {
    unsigned int x_start;
    unsigned int y_start;
    unsigned int x_end;
    unsigned int y_end;
    int empty;
};

// The line state that every raster line reads comes first, within a few
// cache lines; the tables and the change lists (48 KB) follow it.
struct Raster {
    RasterViewport viewport;
    RasterGeometry geometry;
    RasterModes modes;
    RasterSpriteStatus sprite_status;
    int changes_pending;
    DrawBuffer *draw_buffer;
    BYTE *line_ptr;
    BYTE *scratch_line;
    Palette *palette;  // owned
    int x_scroll;
    int y_scroll;
    int skip_frame;
    unsigned int current_line;
    // In a skipped frame, the lines before this one only move on (see
    // raster_skipped_line_is_quiet); 0 when there is no such run. Whatever
    // may make a line of the run busy ends the run (raster_end_quiet_run).
    unsigned int quiet_until;
    int border_color;
    int background_color;
    int outer_background_color;
    int blanked;
    int blank_current_line;
    int right_border_open;
    int left_border_open;
    int blank_requested;
    unsigned int display_top;
    unsigned int display_bottom;
    int display_left;
    int display_right;
    int idle_state;
    int row_counter;
    int mode;
    RasterCacheLine *cache;
    unsigned int cache_lines;
    int use_cache;
    int full_repaint;
    int repaint_line_count;
    RasterUpdateArea dirty_area;
    int double_scan;
    void (*tables_changed_hook)();
    // Set by the chip when collisions must be found also on lines that are
    // not drawn: the line's foreground is then built in the scratch line.
    int collisions_on_hidden_lines;
    int list_full_logged;
    BYTE pixel_table[256];
    WORD pixel_table_2x[256];
    DWORD pixel_table_4x[256];
    BYTE foreground_mask[RASTER_CACHE_DATA];
    BYTE empty_mask[RASTER_CACHE_DATA];
    RasterChangeList next_line_list;
    RasterChangeList background_list;
    RasterChangeList foreground_list;
    RasterChangeList border_list;
};

int raster_init(Raster *raster, unsigned int num_modes, unsigned int num_sprites);
Raster *raster_new(unsigned int num_modes, unsigned int num_sprites);
void raster_reset(Raster *raster);
void raster_set_geometry(Raster *raster, unsigned int screen_width, unsigned int screen_height,
                         unsigned int gfx_width, unsigned int gfx_height, unsigned int text_columns,
                         unsigned int text_rows, unsigned int gfx_x, unsigned int gfx_y,
                         int center_on_screen, unsigned int first_displayed_line,
                         unsigned int last_displayed_line, unsigned int extra_offscreen_border);
void raster_resize_viewport(Raster *raster, unsigned int width, unsigned int height);
void raster_set_pixel_size(Raster *raster, unsigned int width, unsigned int height, int render_mode);
// Takes ownership of the palette (the previous one is freed); 0, or -1 when
// the canvas refuses it (the old palette is then kept).
int raster_set_palette(Raster *raster, Palette *palette);
int raster_realize(Raster *raster);
int raster_realize_canvas(Raster *raster);
int raster_rerealize(Raster *raster);
void raster_rerealize_all();
void raster_rebuild_tables(Raster *raster);
void raster_force_repaint(Raster *raster);
void raster_set_title(Raster *raster, const char *title);
void raster_skip_frame(Raster *raster, int skip);
void raster_enable_cache(Raster *raster, int enable);
void raster_enable_double_scan(Raster *raster, int enable);
void raster_set_canvas_double_size(Raster *raster, int x, int y);
void raster_enable_refresh(Raster *raster, int enable);
void raster_set_expose_callback(Raster *raster, void (*callback)(unsigned int, unsigned int));
void raster_set_tables_changed_hook(Raster *raster, void (*hook)());
void raster_destroy(Raster *raster);

void raster_modes_init(RasterModes *modes, unsigned int count);
RasterModes *raster_modes_new(unsigned int count);
void raster_modes_set(RasterModes *modes, unsigned int index,
                      int (*fill_cache)(RasterCacheLine *, int *, int *, int),
                      void (*draw_line_cached)(RasterCacheLine *, int, int), void (*draw_line)(),
                      void (*draw_background)(int, int), void (*draw_foreground)(int, int));
int raster_modes_set_idle_mode(RasterModes *modes, unsigned int index);

void raster_sprite_status_init(RasterSpriteStatus *status, unsigned int count);
RasterSpriteStatus *raster_sprite_status_new(unsigned int count);
void raster_sprite_status_set_draw_function(RasterSpriteStatus *status,
                                            void (*function)(BYTE *, BYTE *));
void raster_sprite_init(RasterSprite *sprite);
RasterSprite *raster_sprite_new();

void raster_cache_line_init(RasterCacheLine *line);
RasterCacheLine *raster_cache_line_new();
void raster_sprite_cache_init(RasterSpriteCache *sprite);
RasterSpriteCache *raster_sprite_cache_new();
void raster_invalidate_cache(Raster *raster, unsigned int count);

// End of the current line: draw it (segments, cache, sprites), apply the
// queued changes, advance; the frame's end hands the changed area over.
void raster_emulate_line_slow(Raster *raster);

// Most lines of a skipped frame only move on: nothing queued for the line
// or the next, no border opened, no line blanked, no sprite shown (so none
// can collide), not a line where the blanking changes, not the frame's
// last. Every step of the full path is a no-op then.
inline bool raster_skipped_line_is_quiet(const Raster *raster, unsigned int line)
{
    const RasterSpriteStatus *s = &raster->sprite_status;
    unsigned int busy = (unsigned int)raster->changes_pending | raster->next_line_list.count
                        | (unsigned int)raster->left_border_open | (unsigned int)raster->right_border_open
                        | (unsigned int)raster->blank_current_line | s->visible_mask | s->next_visible_mask;
    return busy == 0 && line + 1 < raster->geometry.screen_height && line != raster->display_top
           && line != raster->display_bottom;
}

// The quiet lines come in runs: the full path finds, after each line of a
// skipped frame, how far the state lets the lines stay quiet (up to the
// next blanking edge or the frame's last line), so that the chip's line
// handler tests one bound instead of the whole state. Any store that could
// make a line of the run busy (a queued change, an opened border or
// blanked line, a sprite starting, a new blanking edge, a moved line) ends
// the run first; the next line then takes the full path.
inline void raster_end_quiet_run(Raster *raster)
{
    raster->quiet_until = 0;
}

inline void raster_emulate_line(Raster *raster)
{
    unsigned int line = raster->current_line;
    if (line < raster->quiet_until)
        raster->current_line = line + 1;
    else
        raster_emulate_line_slow(raster);
}
void raster_end_frame(Raster *raster);
void raster_refresh_dirty_area(Raster *raster);
int raster_screenshot(Raster *raster, ScreenshotDescriptor *screenshot);

// In console mode, keep drawing into the draw buffer (no canvas, no window)
// so that a headless run can save screenshots. Set before the chip starts.
void raster_set_console_picture(int enable);

// Queue a change (or apply it at once when the list is full).
void raster_change_list_add(Raster *raster, RasterChangeList *list, int where, int kind,
                            void *target, intptr_t value);
static inline void raster_change_apply(const RasterChange *c)
{
    if (c->kind == 1)
        *(BYTE **)c->target = (BYTE *)c->value;
    else
        *(int *)c->target = (int)c->value;
}
