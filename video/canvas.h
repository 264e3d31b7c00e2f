// The canvas record of each video chip (the raster engine's output window)
// and its draw buffers, with the off-screen forms of the canvas services:
// the console forms of the user-interface hook table (core/uihooks.h).
//
// An off-screen canvas is a record without a window: everything the raster
// engine and the screenshots read (size, palette, colour values, pixel
// table, render settings) is real, and refreshes draw nothing. The window
// user interface (ui/canvas.h) adds the window and its surface.
#pragma once

#include "core/types.h"
#include "core/uihooks.h"
#include "video/render.h"

struct Palette;
struct Raster;
typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_surface cairo_surface_t;

struct Canvas {
    char *title;
    unsigned int width;   // picture size in screen pixels
    unsigned int height;
    int mapped;
    canvas_redraw_t exposure_handler;
    const Palette *palette;
    BYTE *pixel_table;  // the raster's, not owned
    RenderConfig videoconfig;
    int depth;  // bits per pixel of the surface: 32 on the desktop

    // Desktop only (null otherwise).
    GtkWidget *window;
    cairo_surface_t *surface;  // picture-sized, the renderers' target
    unsigned int client_width;
    unsigned int client_height;
    // What the last refresh showed: the buffer and the offset from picture
    // position to source position, so a restored window can be rebuilt.
    DrawBuffer *draw_buffer;
    int source_dx;
    int source_dy;
};

// Draw buffers: the raster's picture in palette indices.
int canvas_draw_buffer_alloc(DrawBuffer **draw_buffer, unsigned int width, unsigned int height);
void canvas_draw_buffer_clear(DrawBuffer *draw_buffer, BYTE value);

// Surface colour values. canvas_color_value puts the top bits of each 8-bit
// component in the place of its channel mask (16, 24 and 32-bit surfaces).
DWORD canvas_color_value(BYTE red, BYTE green, BYTE blue, DWORD rmask, DWORD gmask, DWORD bmask);
// The 256-entry palette of an 8-bit display: 3-3-2 colours with the
// emulated colours in the first entries (red, green, blue per entry).
void canvas_build_8bit_palette(const Palette *palette, BYTE out[256][3]);
int canvas_alloc_colors(Canvas *canvas);

// The off-screen forms. canvas_console_create builds the record the window
// form starts from.
int canvas_console_register_raster(Raster *raster);
Canvas *canvas_console_create(const char *title, unsigned int *width, unsigned int *height, int mapped,
                              canvas_redraw_t exposure_handler, const Palette *palette, BYTE *pixel_table,
                              DrawBuffer *draw_buffer);
int canvas_console_set_palette(Canvas *canvas, const Palette *palette, BYTE *pixel_table);
void canvas_console_resize(Canvas *canvas, unsigned int width, unsigned int height);
void canvas_console_refresh(Canvas *canvas, DrawBuffer *draw_buffer, unsigned int xs, unsigned int ys,
                            unsigned int xi, unsigned int yi, unsigned int w, unsigned int h);
void canvas_console_destroy(Canvas *canvas);
void canvas_console_draw_buffer_free(DrawBuffer *draw_buffer);
