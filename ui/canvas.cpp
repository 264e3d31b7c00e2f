// Canvases in their off-screen form: the record, its colours and the draw
// buffers are real; nothing is shown. Colours are kept as 32-bit surface
// values (0x00RRGGBB), the depth a desktop window will use.
#include "ui/canvas.h"

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/util.h"
#include "video/palette.h"

static Raster *canvas_rasters[2];
static int canvas_num_rasters = 0;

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
    for (int i = 0; i < canvas_num_rasters; i++) {
        if (canvas_rasters[i] == raster)
            return i;
    }
    if (canvas_num_rasters == 2) {
        // A program error, not a user's: stop with a failure status.
        log_error(LOG_HANDLE_DEFAULT, "PANIC: too much rasters...");
        exit(-1);
    }
    canvas_rasters[canvas_num_rasters] = raster;
    return canvas_num_rasters++;
}

static void canvas_apply_palette(Canvas *canvas, const Palette *palette, BYTE *pixel_table)
{
    canvas->palette = palette;
    if (palette == nullptr)
        return;
    for (unsigned int i = 0; i < palette->count && i < 256; i++) {
        const PaletteEntry *e = &palette->entries[i];
        DWORD value = ((DWORD)e->red << 16) | ((DWORD)e->green << 8) | (DWORD)e->blue;
        video_render_set_physical_color(&canvas->videoconfig, (int)i, value, 32);
        if (pixel_table != nullptr)
            pixel_table[i] = (BYTE)i;
    }
}

Canvas *canvas_create(const char *title, unsigned int *width, unsigned int *height, int mapped,
                      canvas_redraw_t exposure_handler, const Palette *palette, BYTE *pixel_table,
                      DrawBuffer * /*draw_buffer*/)
{
    Canvas *c = (Canvas *)xcalloc(1, sizeof(Canvas));
    c->title = stralloc(title != nullptr ? title : "");
    c->width = *width;
    c->height = *height;
    c->mapped = mapped;
    c->exposure_handler = exposure_handler;
    video_render_init_config(&c->videoconfig);
    canvas_apply_palette(c, palette, pixel_table);
    return c;
}

int canvas_set_palette(Canvas *canvas, const Palette *palette, BYTE *pixel_table)
{
    canvas_apply_palette(canvas, palette, pixel_table);
    return 0;
}

void canvas_resize(Canvas *canvas, unsigned int width, unsigned int height)
{
    canvas->width = width;
    canvas->height = height;
}

void canvas_refresh(Canvas * /*canvas*/, DrawBuffer * /*draw_buffer*/, unsigned int /*xs*/,
                    unsigned int /*ys*/, unsigned int /*xi*/, unsigned int /*yi*/, unsigned int /*w*/,
                    unsigned int /*h*/)
{
}

void canvas_destroy(Canvas *canvas)
{
    if (canvas == nullptr)
        return;
    free(canvas->title);
    free(canvas);
}

int canvas_draw_buffer_alloc(DrawBuffer **draw_buffer, unsigned int width, unsigned int height)
{
    DrawBuffer *b = (DrawBuffer *)xmalloc(sizeof(DrawBuffer));
    b->width = width;
    b->height = height;
    b->pixels = (BYTE *)xmalloc((size_t)width * height);
    *draw_buffer = b;
    return 0;
}

void canvas_draw_buffer_free(DrawBuffer *draw_buffer)
{
    if (draw_buffer == nullptr)
        return;
    free(draw_buffer->pixels);
    free(draw_buffer);
}

void canvas_draw_buffer_clear(DrawBuffer *draw_buffer, BYTE value)
{
    memset(draw_buffer->pixels, value, (size_t)draw_buffer->width * draw_buffer->height);
}
