// Canvases: the emulation window of each video chip and the surface layer
// that stands where a direct-access display surface would be.
//
// The surface layer offers what the raster side expects of a display
// surface: lock (memory and pitch of a 32-bit image the size of the
// picture), unlock (mark the rectangle changed and ask the window to
// repaint it), the surface colour values of the palette, an 8-bit palette
// for 8-bit displays (kept, never used: the image is always 32-bit), and
// lost-surface recovery, which an image in our own memory never needs.
//
// Invariants:
// - canvas_refresh converts only the changed rectangle, clipped to the
//   surface and the draw buffer, and allocates nothing.
// - Nothing is drawn while a canvas is being created, while its window is
//   minimised, or for a canvas that has no window (console mode).
// - The picture is centred in the drawing area (the whole monitor in full
//   screen); the area outside it is black.
#include "ui/canvas.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/util.h"
#include "core/resources.h"
#include "ui/fullscreen.h"
#include "ui/ui.h"
#include "video/palette.h"
#include "video/raster.h"

static struct {
    Raster *rasters[2];
    int num_rasters;
    Canvas *canvases[UI_MAX_WINDOWS];
    int num_canvases;
    int switching;  // a canvas is being created: nothing is painted
} canvas_state;

int canvas_init()
{
    return 0;
}

int canvas_resources_init()
{
    return 0;
}

static const CmdlineOption canvas_cmdline_options[] = {
    {"-fullscreen", SET_RESOURCE, 0, nullptr, 0, "FullscreenEnabled", 1, nullptr, "Start ORBA in fullscreen mode"},
    CMDLINE_LIST_END,
};

int canvas_cmdline_options_init()
{
    return cmdline_register_options(canvas_cmdline_options);
}

int canvas_register_raster(Raster *raster)
{
    for (int i = 0; i < canvas_state.num_rasters; i++) {
        if (canvas_state.rasters[i] == raster)
            return i;
    }
    if (canvas_state.num_rasters == 2) {
        // A program error, not a user's: the status says it failed.
        log_error(LOG_HANDLE_DEFAULT, "PANIC: too much rasters...");
        exit(-1);
    }
    canvas_state.rasters[canvas_state.num_rasters] = raster;
    return canvas_state.num_rasters++;
}

Canvas *canvas_find_by_hwnd(GtkWidget *window)
{
    for (int i = 0; i < canvas_state.num_canvases; i++) {
        if (canvas_state.canvases[i]->window == window && window != nullptr)
            return canvas_state.canvases[i];
    }
    return nullptr;
}

Raster *canvas_find_raster(Canvas *canvas)
{
    // Each raster knows its canvas; the two registries need not fill in the
    // same order, and off-screen canvases are in neither.
    for (int i = 0; i < canvas_state.num_rasters && canvas != nullptr; i++) {
        if (canvas_state.rasters[i]->viewport.canvas == canvas)
            return canvas_state.rasters[i];
    }
    return nullptr;
}

int canvas_set_palette(Canvas *canvas, const Palette *palette, BYTE *pixel_table)
{
    canvas_console_set_palette(canvas, palette, pixel_table);
    if (canvas->window != nullptr)
        canvas_window_restored(canvas->window);
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Surface layer */

// The picture's pixel size by render mode: the renderers halve source
// positions by it, so the draw buffer spans width x pixel size.
static void canvas_pixel_size(const Canvas *canvas, int *pw, int *ph)
{
    switch (canvas->videoconfig.render_mode) {
    case VIDEO_RENDER_PAL_2X2:
    case VIDEO_RENDER_RGB_2X2:
        *pw = 2;
        *ph = 2;
        break;
    case VIDEO_RENDER_RGB_1X2:
        *pw = 1;
        *ph = 2;
        break;
    default:
        *pw = 1;
        *ph = 1;
        break;
    }
}

static void canvas_surface_make(Canvas *canvas)
{
    if (canvas->surface != nullptr)
        cairo_surface_destroy(canvas->surface);
    canvas->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, (int)canvas->width, (int)canvas->height);
    // A new surface starts black, as an undrawn window does.
    cairo_t *cr = cairo_create(canvas->surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

static BYTE *canvas_surface_lock(Canvas *canvas, int *pitch)
{
    if (canvas->surface == nullptr || cairo_surface_status(canvas->surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_surface_flush(canvas->surface);
    *pitch = cairo_image_surface_get_stride(canvas->surface);
    return cairo_image_surface_get_data(canvas->surface);
}

// Where the picture's top-left corner sits in the drawing area: centred
// (the status bar and the menu bar are widgets of their own).
static void canvas_picture_origin(const Canvas *canvas, GtkWidget *area, int *mx, int *my)
{
    int aw = gtk_widget_get_allocated_width(area);
    int ah = gtk_widget_get_allocated_height(area);
    *mx = aw > (int)canvas->width ? (aw - (int)canvas->width) / 2 : 0;
    *my = ah > (int)canvas->height ? (ah - (int)canvas->height) / 2 : 0;
}

// The changed rectangle is shown at the next paint of the window.
static void canvas_surface_unlock(Canvas *canvas, int x, int y, int w, int h)
{
    cairo_surface_mark_dirty_rectangle(canvas->surface, x, y, w, h);
    GtkWidget *area = ui_get_canvas_area(canvas->window);
    if (area == nullptr)
        return;
    int mx, my;
    canvas_picture_origin(canvas, area, &mx, &my);
    gtk_widget_queue_draw_area(area, mx + x, my + y, w, h);
}

// Converts a rectangle of the draw buffer into the surface at picture
// position (xi, yi), clipped to both.
static void canvas_draw(Canvas *canvas, DrawBuffer *buffer, int xs, int ys, int xi, int yi, int w, int h)
{
    if (canvas_state.switching || canvas->window == nullptr || buffer == nullptr)
        return;
    if (ui_window_is_minimised(canvas->window))
        return;
    int pw, ph;
    canvas_pixel_size(canvas, &pw, &ph);
    // Clip to the picture.
    if (xi < 0) {
        xs -= xi;
        w += xi;
        xi = 0;
    }
    if (yi < 0) {
        ys -= yi;
        h += yi;
        yi = 0;
    }
    if (xi + w > (int)canvas->width)
        w = (int)canvas->width - xi;
    if (yi + h > (int)canvas->height)
        h = (int)canvas->height - yi;
    // Clip to the draw buffer, in screen pixels.
    if (xs < 0) {
        xi -= xs;
        w += xs;
        xs = 0;
    }
    if (ys < 0) {
        yi -= ys;
        h += ys;
        ys = 0;
    }
    int source_w = (int)buffer->width * pw;
    int source_h = (int)buffer->height * ph;
    if (xs + w > source_w)
        w = source_w - xs;
    if (ys + h > source_h)
        h = source_h - ys;
    if (w <= 0 || h <= 0)
        return;
    int pitch;
    BYTE *target = canvas_surface_lock(canvas, &pitch);
    if (target == nullptr)
        return;
    video_render(&canvas->videoconfig, buffer->pixels, target, w, h, xs, ys, xi, yi, (int)buffer->width, pitch,
                 canvas->depth);
    canvas_surface_unlock(canvas, xi, yi, w, h);
}

void canvas_refresh(Canvas *canvas, DrawBuffer *draw_buffer, unsigned int xs, unsigned int ys, unsigned int xi,
                    unsigned int yi, unsigned int w, unsigned int h)
{
    if (canvas == nullptr || canvas->window == nullptr || canvas_find_by_hwnd(canvas->window) != canvas)
        return;
    canvas->draw_buffer = draw_buffer;
    canvas->source_dx = (int)xs - (int)xi;
    canvas->source_dy = (int)ys - (int)yi;
    canvas_draw(canvas, draw_buffer, (int)xs, (int)ys, (int)xi, (int)yi, (int)w, (int)h);
}

void canvas_window_restored(GtkWidget *window)
{
    Canvas *canvas = canvas_find_by_hwnd(window);
    if (canvas == nullptr || canvas->draw_buffer == nullptr)
        return;
    canvas_draw(canvas, canvas->draw_buffer, canvas->source_dx, canvas->source_dy, 0, 0, (int)canvas->width,
                (int)canvas->height);
}

void canvas_window_destroyed(GtkWidget *window)
{
    Canvas *canvas = canvas_find_by_hwnd(window);
    if (canvas != nullptr)
        canvas->window = nullptr;
}

void canvas_paint(GtkWidget *window, cairo_t *cr, GtkWidget *area)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    Canvas *canvas = canvas_find_by_hwnd(window);
    if (canvas == nullptr || canvas->surface == nullptr || canvas_state.switching)
        return;
    int mx, my;
    canvas_picture_origin(canvas, area, &mx, &my);
    cairo_set_source_surface(cr, canvas->surface, mx, my);
    cairo_rectangle(cr, mx, my, canvas->width, canvas->height);
    cairo_fill(cr);
}

/* ------------------------------------------------------------------------ */
/* Life cycle */

Canvas *canvas_create(const char *title, unsigned int *width, unsigned int *height, int mapped,
                      canvas_redraw_t exposure_handler, const Palette *palette, BYTE *pixel_table,
                      DrawBuffer *draw_buffer)
{
    canvas_state.switching = 1;
    Canvas *c = canvas_console_create(title, width, height, mapped, exposure_handler, palette, pixel_table,
                                      draw_buffer);
    if (ui_is_desktop()) {
        if (canvas_state.num_canvases >= UI_MAX_WINDOWS) {
            canvas_state.switching = 0;
            free(c->title);
            free(c);
            return nullptr;
        }
        // A window that starts in full screen gets no status bar.
        c->window = ui_open_canvas_window(c->title, c->width, c->height, 0, fullscreen_is_enabled());
        c->client_width = c->width;
        c->client_height = c->height;
        canvas_surface_make(c);
        canvas_state.canvases[canvas_state.num_canvases++] = c;
    }
    canvas_state.switching = 0;
    if (c->window != nullptr && fullscreen_is_enabled() && fullscreen_enter(c->window) < 0)
        resources_set_value("FullscreenEnabled", 0);
    return c;
}

void canvas_resize(Canvas *canvas, unsigned int width, unsigned int height)
{
    if (canvas->width == width && canvas->height == height)
        return;
    canvas->width = width;
    canvas->height = height;
    if (canvas->window == nullptr)
        return;
    canvas->client_width = width;
    canvas->client_height = height;
    canvas_surface_make(canvas);
    ui_resize_canvas_window(canvas->window, width, height);
}

void canvas_destroy(Canvas *canvas)
{
    if (canvas == nullptr)
        return;
    GtkWidget *window = canvas->window;
    canvas->window = nullptr;
    if (window != nullptr && ui_get_canvas_area(window) != nullptr)
        gtk_widget_destroy(window);
    // Out of the registry: nothing may reach the freed record by window.
    for (int i = 0; i < canvas_state.num_canvases; i++) {
        if (canvas_state.canvases[i] == canvas) {
            memmove(&canvas_state.canvases[i], &canvas_state.canvases[i + 1],
                    sizeof(Canvas *) * (size_t)(canvas_state.num_canvases - i - 1));
            canvas_state.num_canvases--;
            break;
        }
    }
    if (canvas->surface != nullptr)
        cairo_surface_destroy(canvas->surface);
    free(canvas->title);
    free(canvas);
}

void canvas_draw_buffer_free(DrawBuffer *draw_buffer)
{
    if (draw_buffer == nullptr)
        return;
    // A canvas redraws from the buffer of its last refresh (restore, new
    // palette); the raster frees it on a geometry change before the next one.
    for (int i = 0; i < canvas_state.num_canvases; i++) {
        if (canvas_state.canvases[i]->draw_buffer == draw_buffer)
            canvas_state.canvases[i]->draw_buffer = nullptr;
    }
    canvas_console_draw_buffer_free(draw_buffer);
}
