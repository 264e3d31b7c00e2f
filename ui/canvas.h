// The output window of one video chip: its RenderConfig, the picture size
// and the palette, the raster engine's draw buffers, and the surface through
// which the draw buffer reaches the screen.
//
// On the desktop a canvas owns an emulation window and a 32-bit image
// surface of the picture's size: canvas_refresh converts the changed
// rectangle of the draw buffer into the surface with video_render and asks
// the window to repaint it; the window's paint handler shows the surface
// centred in the client area. In console mode (or when the window system is
// not open) a canvas is an off-screen record: everything the raster engine
// and the screenshots read is real, and refreshes draw nothing.
#pragma once

#include "core/types.h"
#include "video/canvas.h"
#include "video/render.h"

typedef struct _cairo cairo_t;

int canvas_init();
int canvas_resources_init();
int canvas_cmdline_options_init();

// The raster's index; a third raster ends the program.
int canvas_register_raster(Raster *raster);

Canvas *canvas_create(const char *title, unsigned int *width, unsigned int *height, int mapped,
                      canvas_redraw_t exposure_handler, const Palette *palette, BYTE *pixel_table,
                      DrawBuffer *draw_buffer);
int canvas_set_palette(Canvas *canvas, const Palette *palette, BYTE *pixel_table);
void canvas_resize(Canvas *canvas, unsigned int width, unsigned int height);
// (xs, ys): source position handed to the renderer; (xi, yi): position in
// the picture.
void canvas_refresh(Canvas *canvas, DrawBuffer *draw_buffer, unsigned int xs, unsigned int ys,
                    unsigned int xi, unsigned int yi, unsigned int w, unsigned int h);
void canvas_destroy(Canvas *canvas);

void canvas_draw_buffer_free(DrawBuffer *draw_buffer);

// The window layer's side.
// Paints the window's drawing area: the picture centred, black around it.
void canvas_paint(GtkWidget *window, cairo_t *cr, GtkWidget *area);
// The window came back from minimised: rebuild its picture.
void canvas_window_restored(GtkWidget *window);
// The window is gone (closed): the canvas stops drawing.
void canvas_window_destroyed(GtkWidget *window);
Canvas *canvas_find_by_hwnd(GtkWidget *window);
Raster *canvas_find_raster(Canvas *canvas);
