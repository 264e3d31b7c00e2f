// The output window of one video chip: its RenderConfig, the picture size
// and the palette, and the raster engine's draw buffers.
//
// Until a desktop window exists a canvas is an off-screen record: it keeps
// everything the raster engine and the screenshots read, and refreshes draw
// nothing.
#pragma once

#include "core/types.h"
#include "video/render.h"

struct Palette;
struct Raster;

typedef void (*canvas_redraw_t)(unsigned int width, unsigned int height);

struct Canvas {
    char *title;
    unsigned int width;   // picture size in screen pixels
    unsigned int height;
    int mapped;
    canvas_redraw_t exposure_handler;
    const Palette *palette;
    RenderConfig videoconfig;
};

int canvas_init();
int canvas_resources_init();
int canvas_cmdline_options_init();

// The raster's index; a third raster is a program error.
int canvas_register_raster(Raster *raster);

Canvas *canvas_create(const char *title, unsigned int *width, unsigned int *height, int mapped,
                      canvas_redraw_t exposure_handler, const Palette *palette, BYTE *pixel_table,
                      DrawBuffer *draw_buffer);
int canvas_set_palette(Canvas *canvas, const Palette *palette, BYTE *pixel_table);
void canvas_resize(Canvas *canvas, unsigned int width, unsigned int height);
void canvas_refresh(Canvas *canvas, DrawBuffer *draw_buffer, unsigned int xs, unsigned int ys,
                    unsigned int xi, unsigned int yi, unsigned int w, unsigned int h);
void canvas_destroy(Canvas *canvas);

int canvas_draw_buffer_alloc(DrawBuffer **draw_buffer, unsigned int width, unsigned int height);
void canvas_draw_buffer_free(DrawBuffer *draw_buffer);
void canvas_draw_buffer_clear(DrawBuffer *draw_buffer, BYTE value);
