// Line bookkeeping of a video chip's screen: the current raster line, the
// frame-skip flag, the chip's display-window and scroll state, and the change
// lists through which a chip defers a register effect to the beam's position.
//
// This is the record the VIC-II keeps up to date. It carries no picture yet:
// raster_emulate_line applies the line's queued changes and advances the
// line. The drawing engine (draw buffer, line cache, mode handlers, canvas)
// extends this record without changing the chip's side of it.
//
// Invariants: current_line < geometry.screen_height once the geometry is set;
// every change list holds at most RASTER_CHANGE_LIST_MAX entries (a list that
// is full applies the new value at once rather than losing it).
#pragma once

#include "core/types.h"

struct Palette;

constexpr int RASTER_CHANGE_LIST_MAX = 512;

struct RasterChange {
    int where;  // x position, or text column for the foreground list
    int kind;   // 0 plain value, 1 memory pointer
    int *target;
    int value;
};

struct RasterChangeList {
    unsigned int count;
    RasterChange actions[RASTER_CHANGE_LIST_MAX];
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

struct RasterSpriteStatus {
    unsigned int count;
    BYTE fetch_mask;
    BYTE visible_mask;
    BYTE next_visible_mask;
    int multicolor_1;
    int multicolor_2;
    BYTE sprite_collisions;
    BYTE background_collisions;
};

struct Raster {
    RasterGeometry geometry;
    RasterSpriteStatus sprite_status;
    RasterChangeList background_list;
    RasterChangeList foreground_list;
    RasterChangeList border_list;
    RasterChangeList next_line_list;
    int changes_pending;
    int x_scroll;
    int y_scroll;
    int skip_frame;
    unsigned int current_line;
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
    int full_repaint;
    int use_cache;
    int double_scan;
    Palette *palette;  // owned
};

int raster_init(Raster *raster, unsigned int num_modes, unsigned int num_sprites);
void raster_reset(Raster *raster);
void raster_set_geometry(Raster *raster, unsigned int screen_width, unsigned int screen_height,
                         unsigned int gfx_width, unsigned int gfx_height, unsigned int text_columns,
                         unsigned int text_rows, unsigned int gfx_x, unsigned int gfx_y,
                         int center_on_screen, unsigned int first_displayed_line,
                         unsigned int last_displayed_line, unsigned int extra_offscreen_border);
// Takes ownership of the palette (the previous one is freed); 0.
int raster_set_palette(Raster *raster, Palette *palette);
void raster_skip_frame(Raster *raster, int skip);
void raster_force_repaint(Raster *raster);
void raster_enable_cache(Raster *raster, int enable);
void raster_enable_double_scan(Raster *raster, int enable);
// End of the current line: apply every queued change, advance the line.
void raster_emulate_line(Raster *raster);

// Queue a change (or apply it at once when the list is full).
void raster_change_list_add(RasterChangeList *list, int where, int kind, int *target, int value);
