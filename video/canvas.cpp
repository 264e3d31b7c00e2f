// Canvas records, draw buffers, colour values and the off-screen canvas
// services (see canvas.h). Nothing here opens a window; at most two rasters
// register, as the window form allows.
#include "video/canvas.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "video/palette.h"

/* ------------------------------------------------------------------------ */
/* Colours */

static int canvas_low_zero_bits(DWORD mask)
{
    int n = 0;
    // Testing n < 32 first keeps the shift within the width of the mask and makes an all-zero mask
    // give 32.
    while (n < 32 && (mask & (1u << n)) == 0)
        n++;
    return n;
}

static int canvas_low_one_bits(DWORD mask)
{
    int n = 0;
    while (n < 32 && (mask & (1u << n)) != 0)
        n++;
    return n;
}

// Keeps as many top bits of the component as the channel has, then moves them to the channel's
// place. With mask 0xf800 the shift is 11, the mask becomes 0x1f and bits is 3, so component 0xc8
// gives 0xc8 & 0xf8 = 0xc8, then 0x19, then 0xc800.
static DWORD canvas_channel(BYTE component, DWORD channel_mask)
{
    // An empty mask would give a shift of 32, which is undefined on a 32-bit value.
    if (channel_mask == 0)
        return 0;
    int shift = canvas_low_zero_bits(channel_mask);
    DWORD mask = channel_mask >> shift;
    int bits = 8 - canvas_low_one_bits(mask);
    // A channel wider than 8 bits would make the shift negative; with 0 the component sits
    // unscaled in the channel's low bits.
    if (bits < 0)
        bits = 0;
    return (((DWORD)component & (mask << bits)) >> bits) << shift;
}

DWORD canvas_color_value(BYTE red, BYTE green, BYTE blue, DWORD rmask, DWORD gmask, DWORD bmask)
{
    return canvas_channel(red, rmask) | canvas_channel(green, gmask) | canvas_channel(blue, bmask);
}

void canvas_build_8bit_palette(const Palette *palette, BYTE out[256][3])
{
    // The index splits into three bits of red, three of green and two of blue, each stretched to
    // 0..255. Index 182 (binary 101 101 10) gives 5 * 255 / 7 = 182 for red and green, and 2 * 85
    // = 170 for blue.
    for (int i = 0; i < 256; i++) {
        out[i][0] = (BYTE)(((i >> 5) & 7) * 255 / 7);
        out[i][1] = (BYTE)(((i >> 2) & 7) * 255 / 7);
        out[i][2] = (BYTE)((i & 3) * 85);
    }
    if (palette == nullptr)
        return;
    // Palette entries replace the ramp from index 0 up; later indexes keep their ramp colour, and
    // entries past 256 are ignored.
    for (unsigned int i = 0; i < palette->count && i < 256; i++) {
        out[i][0] = palette->entries[i].red;
        out[i][1] = palette->entries[i].green;
        out[i][2] = palette->entries[i].blue;
    }
}

// Must run again whenever the palette, depth or pixel table changes, since the results are stored
// and not computed on use. Without a palette the stored values stay as they were.
int canvas_alloc_colors(Canvas *canvas)
{
    const Palette *palette = canvas->palette;
    if (palette == nullptr)
        return 0;
    // The image surface is 0x00RRGGBB; an 8-bit display would take the
    // palette index itself, its colours being installed in that order.
    for (unsigned int i = 0; i < palette->count && i < 256; i++) {
        const PaletteEntry *e = &palette->entries[i];
        DWORD value = canvas->depth == 8 ? (DWORD)i
                                         : canvas_color_value(e->red, e->green, e->blue, 0x00ff0000u,
                                                              0x0000ff00u, 0x000000ffu);
        video_render_set_physical_color(&canvas->videoconfig, (int)i, value, canvas->depth);
        // The table maps each index to itself. It is written in place, so it needs room for every
        // palette entry up to 256.
        if (canvas->pixel_table != nullptr)
            canvas->pixel_table[i] = (BYTE)i;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Draw buffers */

int canvas_draw_buffer_alloc(DrawBuffer **draw_buffer, unsigned int width, unsigned int height)
{
    DrawBuffer *b = (DrawBuffer *)xmalloc(sizeof(DrawBuffer));
    b->width = width;
    b->height = height;
    // The pixels start with undefined contents until canvas_draw_buffer_clear or a drawing fills
    // them. Widening before the multiplication keeps the product from wrapping at 32 bits where
    // size_t is larger.
    b->pixels = (BYTE *)xmalloc((size_t)width * height);
    *draw_buffer = b;
    return 0;
}

void canvas_draw_buffer_clear(DrawBuffer *draw_buffer, BYTE value)
{
    memset(draw_buffer->pixels, value, (size_t)draw_buffer->width * draw_buffer->height);
}

/* ------------------------------------------------------------------------ */
/* Off-screen forms */

static struct {
    Raster *rasters[2];
    int num_rasters;
} canvas_console_state;

// Registering a raster twice returns its first index, so repeated calls use up no slot.
int canvas_console_register_raster(Raster *raster)
{
    for (int i = 0; i < canvas_console_state.num_rasters; i++) {
        if (canvas_console_state.rasters[i] == raster)
            return i;
    }
    if (canvas_console_state.num_rasters == 2) {
        // A program error, not a user's: the status says it failed.
        log_error(LOG_HANDLE_DEFAULT, "PANIC: too much rasters...");
        exit(-1);
    }
    canvas_console_state.rasters[canvas_console_state.num_rasters] = raster;
    return canvas_console_state.num_rasters++;
}

// The title is copied, while the palette, pixel table and draw buffer are kept as borrowed
// pointers that must outlive their use here. The size is read through the pointers and never
// written back.
Canvas *canvas_console_create(const char *title, unsigned int *width, unsigned int *height, int mapped,
                              canvas_redraw_t exposure_handler, const Palette *palette, BYTE *pixel_table,
                              DrawBuffer *draw_buffer)
{
    Canvas *c = (Canvas *)xcalloc(1, sizeof(Canvas));
    c->title = stralloc(title != nullptr ? title : "");
    c->width = *width;
    c->height = *height;
    c->mapped = mapped;
    c->exposure_handler = exposure_handler;
    c->palette = palette;
    c->pixel_table = pixel_table;
    c->draw_buffer = draw_buffer;
    // Depth and render settings come before canvas_alloc_colors, which reads the one and stores
    // colour values in the other.
    c->depth = 32;
    video_render_init_config(&c->videoconfig);
    canvas_alloc_colors(c);
    return c;
}

int canvas_console_set_palette(Canvas *canvas, const Palette *palette, BYTE *pixel_table)
{
    canvas->palette = palette;
    // A null table means keep the present one, which is then refilled for the new palette.
    if (pixel_table != nullptr)
        canvas->pixel_table = pixel_table;
    canvas_alloc_colors(canvas);
    return 0;
}

void canvas_console_resize(Canvas *canvas, unsigned int width, unsigned int height)
{
    canvas->width = width;
    canvas->height = height;
}

void canvas_console_refresh(Canvas *, DrawBuffer *, unsigned int, unsigned int, unsigned int, unsigned int,
                            unsigned int, unsigned int)
{
}

// Frees just the record and its title; the draw buffer has its own release,
// canvas_console_draw_buffer_free.
void canvas_console_destroy(Canvas *canvas)
{
    if (canvas == nullptr)
        return;
    free(canvas->title);
    free(canvas);
}

void canvas_console_draw_buffer_free(DrawBuffer *draw_buffer)
{
    if (draw_buffer == nullptr)
        return;
    free(draw_buffer->pixels);
    free(draw_buffer);
}
