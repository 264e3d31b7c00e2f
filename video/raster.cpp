// The raster engine (see raster.h): set-up, viewport fitting, pixel tables,
// line emulation with change lists and the line cache, dirty-area
// bookkeeping and the end-of-frame hand-over to the canvas.
//
// Nothing here allocates after the geometry is set; a line costs its byte
// fills and, with the cache on, one key comparison when nothing changed.
#include "video/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/runmode.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "video/canvas.h"
#include "video/palette.h"
#include "video/screenshot.h"

// Borrowed pointers to rasters that raster_realize has brought up; raster_rerealize_all walks
// them. Adding stops once the array is full.
static Raster *raster_realized[8];
static unsigned int raster_realized_count;
static int raster_console_picture;

// raster_no_output reads this flag afresh at allocation, at each drawn line and at destruction. It
// therefore has to be set before raster_init and left alone for the raster's life, or the draw
// buffer and the code that uses it disagree.
void raster_set_console_picture(int enable)
{
    raster_console_picture = enable ? 1 : 0;
}

// Console and player modes draw nothing, unless a headless picture was
// asked for in console mode (draw buffer, no canvas).
static inline int raster_no_output()
{
    // With console_mode set and no picture wanted the result is 1; with the picture enabled it is
    // 0, unless melo_mode is set, which the picture flag does not override.
    return (console_mode && !raster_console_picture) || melo_mode;
}

// ------------------------------------------------------------------------
// Records.

void raster_modes_init(RasterModes *modes, unsigned int count)
{
    modes->count = count;
    // The table is zeroed, so a mode's handlers are null until raster_modes_set fills them in;
    // that has to happen before a line is drawn in the mode. A count of zero leaves no table.
    modes->modes = count ? (RasterModeHandlers *)xcalloc(count, sizeof(RasterModeHandlers)) : nullptr;
    modes->idle_mode = 0;
}

RasterModes *raster_modes_new(unsigned int count)
{
    RasterModes *m = (RasterModes *)xmalloc(sizeof(RasterModes));
    raster_modes_init(m, count);
    return m;
}

// The index is not checked and must be below count. fill_cache and draw_line_cached exchange a
// first and last text column; draw_line paints a whole line; draw_background takes a pixel range
// and draw_foreground a column range, both with inclusive ends.
void raster_modes_set(RasterModes *modes, unsigned int index,
                      int (*fill_cache)(RasterCacheLine *, int *, int *, int),
                      void (*draw_line_cached)(RasterCacheLine *, int, int), void (*draw_line)(),
                      void (*draw_background)(int, int), void (*draw_foreground)(int, int))
{
    RasterModeHandlers *h = &modes->modes[index];
    h->fill_cache = fill_cache;
    h->draw_line_cached = draw_line_cached;
    h->draw_line = draw_line;
    h->draw_background = draw_background;
    h->draw_foreground = draw_foreground;
}

// The idle mode replaces the current mode while idle_state is nonzero. An index outside the table
// is refused with -1 and the old setting stays; with an empty table any index is refused.
int raster_modes_set_idle_mode(RasterModes *modes, unsigned int index)
{
    if (index >= modes->count)
        return -1;
    modes->idle_mode = index;
    return 0;
}

void raster_sprite_init(RasterSprite *sprite)
{
    std::memset(sprite, 0, sizeof(*sprite));
}

RasterSprite *raster_sprite_new()
{
    return (RasterSprite *)xcalloc(1, sizeof(RasterSprite));
}

void raster_sprite_status_init(RasterSpriteStatus *status, unsigned int count)
{
    // Whatever the record pointed to is forgotten, not freed, so this is for fresh memory. With a
    // count of zero the sprite and data pointers stay null.
    std::memset(status, 0, sizeof(*status));
    status->count = count;
    if (count) {
        status->sprites = (RasterSprite *)xcalloc(count, sizeof(RasterSprite));
        status->data_buffers[0] = (DWORD *)xcalloc(count, sizeof(DWORD));
        status->data_buffers[1] = (DWORD *)xcalloc(count, sizeof(DWORD));
    }
    // line_data and next_line_data are aliases into data_buffers, which own the memory.
    // raster_destroy frees through data_buffers, so the two aliases can trade places without
    // upsetting the release.
    status->line_data = status->data_buffers[0];
    status->next_line_data = status->data_buffers[1];
}

RasterSpriteStatus *raster_sprite_status_new(unsigned int count)
{
    RasterSpriteStatus *s = (RasterSpriteStatus *)xmalloc(sizeof(RasterSpriteStatus));
    raster_sprite_status_init(s, count);
    return s;
}

// A null function, the state after initialization, switches the sprite stage off: the line drawers
// test for it before each call.
void raster_sprite_status_set_draw_function(RasterSpriteStatus *status,
                                            void (*function)(BYTE *, BYTE *))
{
    status->draw_function = function;
}

void raster_sprite_cache_init(RasterSpriteCache *sprite)
{
    std::memset(sprite, 0, sizeof(*sprite));
}

RasterSpriteCache *raster_sprite_cache_new()
{
    return (RasterSpriteCache *)xcalloc(1, sizeof(RasterSpriteCache));
}

void raster_cache_line_init(RasterCacheLine *line)
{
    std::memset(line, 0, sizeof(*line));
    // A dirty record fails the validity test in raster_draw_line_cached, so the zeros in the other
    // fields are not mistaken for a line that was really drawn.
    line->dirty = 1;
}

RasterCacheLine *raster_cache_line_new()
{
    RasterCacheLine *l = (RasterCacheLine *)xmalloc(sizeof(RasterCacheLine));
    raster_cache_line_init(l);
    return l;
}

void raster_invalidate_cache(Raster *raster, unsigned int count)
{
    if (!raster->cache)
        return;
    if (count > raster->cache_lines)
        count = raster->cache_lines;
    for (unsigned int i = 0; i < count; i++)
        raster_cache_line_init(&raster->cache[i]);
}

// ------------------------------------------------------------------------
// Set-up.

static void raster_alloc_buffers(Raster *raster)
{
    const RasterGeometry *g = &raster->geometry;
    // Each row carries a hidden margin on both sides. A 384-pixel screen with a margin of 32 gives
    // rows of 448 pixels, with screen pixel 0 at buffer column 32. Zero sizes become 1 so that the
    // allocations are not empty.
    unsigned int width = g->screen_width + 2 * g->extra_offscreen_border;
    unsigned int height = g->screen_height;
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    if (!raster_no_output()) {
        ui_hooks.canvas_draw_buffer_free(raster->draw_buffer);
        raster->draw_buffer = nullptr;
        ui_hooks.canvas_draw_buffer_alloc(&raster->draw_buffer, width, height);
        ui_hooks.canvas_draw_buffer_clear(raster->draw_buffer, raster->pixel_table[0]);
        // A buffer replaced in mid-frame must leave line_ptr on the row of current_line, since the
        // old pointer refers to freed memory. A line beyond the new height falls back to row 0.
        unsigned int line = raster->current_line < height ? raster->current_line : 0;
        raster->line_ptr = raster->draw_buffer->pixels + (size_t)line * width
                           + (width > g->extra_offscreen_border ? g->extra_offscreen_border : 0);
    }
    // The scratch line is allocated even without output, because collision detection on hidden
    // lines draws into it. A non-null scratch_line also tells raster_set_pixel_size that the
    // geometry has been set.
    free(raster->scratch_line);
    raster->scratch_line = (BYTE *)xcalloc(width, 1);
}

int raster_init(Raster *raster, unsigned int num_modes, unsigned int num_sprites)
{
    // The raster must be raw memory or already destroyed: anything it still owned would be lost
    // here. The zeros also matter to raster_set_geometry, which takes a null cache and a null
    // scratch line as the first call.
    std::memset(raster, 0, sizeof(*raster));
    ui_hooks.canvas_register_raster(raster);
    raster->viewport.pixel_width = 1;
    raster->viewport.pixel_height = 1;
    raster_modes_init(&raster->modes, num_modes);
    raster_sprite_status_init(&raster->sprite_status, num_sprites);
    // A one-pixel buffer stands in until raster_set_geometry knows the real size, so raster_reset
    // below has something to point line_ptr at.
    if (!raster_no_output())
        ui_hooks.canvas_draw_buffer_alloc(&raster->draw_buffer, 1, 1);
    raster_reset(raster);
    raster->full_repaint = 1;
    raster->dirty_area.empty = 1;
    return 0;
}

Raster *raster_new(unsigned int num_modes, unsigned int num_sprites)
{
    Raster *r = (Raster *)xmalloc(sizeof(Raster));
    raster_init(r, num_modes, num_sprites);
    return r;
}

void raster_reset(Raster *raster)
{
    raster->background_list.count = 0;
    raster->foreground_list.count = 0;
    raster->border_list.count = 0;
    raster->next_line_list.count = 0;
    raster->changes_pending = 0;
    // line_ptr has to agree with current_line, which becomes 0 below: row 0, just past the hidden
    // margin. A buffer no wider than the margin, such as the placeholder, gives its first pixel.
    if (!raster_no_output() && raster->draw_buffer)
        raster->line_ptr = raster->draw_buffer->pixels
                           + (raster->draw_buffer->width > raster->geometry.extra_offscreen_border
                                  ? raster->geometry.extra_offscreen_border
                                  : 0);
    raster->x_scroll = 0;
    raster->y_scroll = 0;
    raster->skip_frame = 0;
    raster->current_line = 0;
    raster->quiet_until = 0;
    raster->blanked = 0;
    raster->blank_current_line = 0;
    raster->right_border_open = 0;
    raster->left_border_open = 0;
    raster->blank_requested = 0;
    raster->idle_state = 0;
    raster->row_counter = 0;
    raster->mode = 0;
}

void raster_set_geometry(Raster *raster, unsigned int screen_width, unsigned int screen_height,
                         unsigned int gfx_width, unsigned int gfx_height, unsigned int text_columns,
                         unsigned int text_rows, unsigned int gfx_x, unsigned int gfx_y,
                         int center_on_screen, unsigned int first_displayed_line,
                         unsigned int last_displayed_line, unsigned int extra_offscreen_border)
{
    RasterGeometry *g = &raster->geometry;
    // There is one cache record per screen line. This comparison needs the old height, so it has
    // to come before the new one is stored below. A height of zero still gets one record.
    if (raster->cache == nullptr || g->screen_height != screen_height) {
        free(raster->cache);
        raster->cache_lines = screen_height ? screen_height : 1;
        raster->cache = (RasterCacheLine *)xmalloc(raster->cache_lines * sizeof(RasterCacheLine));
        for (unsigned int i = 0; i < raster->cache_lines; i++)
            raster_cache_line_init(&raster->cache[i]);
    }
    // This comes before the buffers are allocated, which derive line_ptr from current_line.
    if (raster->current_line >= screen_height)
        raster->current_line = 0;
    // The end of a quiet run was worked out from the old height and could lie past the new last
    // line.
    raster_end_quiet_run(raster);
    // Buffers are replaced when a dimension that shapes them changes, or on the first call, when
    // scratch_line is null. The new sizes are stored first because raster_alloc_buffers reads them
    // from the geometry.
    if (g->screen_width != screen_width || g->screen_height != screen_height
        || g->extra_offscreen_border != extra_offscreen_border || raster->scratch_line == nullptr) {
        g->screen_width = screen_width;
        g->screen_height = screen_height;
        g->extra_offscreen_border = extra_offscreen_border;
        raster_alloc_buffers(raster);
    }
    g->gfx_width = gfx_width;
    g->gfx_height = gfx_height;
    g->text_columns = text_columns;
    g->text_rows = text_rows;
    g->gfx_x = gfx_x;
    g->gfx_y = gfx_y;
    g->center_on_screen = center_on_screen;
    g->first_displayed_line = first_displayed_line;
    g->last_displayed_line = last_displayed_line;
}

// Width and height are in canvas pixels, while first_x, first_line and last_line count raster
// pixels and lines. Dividing by the pixel size converts between them.
void raster_resize_viewport(Raster *raster, unsigned int width, unsigned int height)
{
    RasterViewport *v = &raster->viewport;
    const RasterGeometry *g = &raster->geometry;
    unsigned int pw = v->pixel_width ? v->pixel_width : 1;
    unsigned int ph = v->pixel_height ? v->pixel_height : 1;

    // A window narrower than the screen shows a part of it. Take a 384-pixel screen, pixel width
    // 2, gfx_x 32 and gfx_width 320. Centred, a width of 640 shows 320 pixels from (384 - 320) / 2
    // = 32. Not centred, a width of 700 shows 350, and the spare 30 are split around the graphics:
    // first_x is 32 - 15 = 17.
    if (width < g->screen_width * pw) {
        v->x_offset = 0;
        if (g->center_on_screen)
            v->first_x = (int)(g->screen_width - width / pw) / 2;
        else if (g->gfx_width * pw < width)
            v->first_x = (int)g->gfx_x - (int)(width / pw - g->gfx_width) / 2;
        else
            v->first_x = (int)g->gfx_x;
    } else {
        // The whole screen fits and is centred in the window: at pixel width 2, a 384-pixel screen
        // in a width of 800 gets an x_offset of (800 - 768) / 2 = 16.
        v->first_x = 0;
        v->x_offset = (int)(width - g->screen_width * pw) / 2;
    }

    if (height < g->screen_height * ph) {
        v->y_offset = 0;
        if (g->center_on_screen) {
            v->first_line = (g->screen_height - height / ph) / 2;
        } else if (g->gfx_height * ph < height) {
            if (g->gfx_y < height / ph - g->gfx_height)
                v->first_line = 0;
            else
                v->first_line = g->gfx_y - (height / ph - g->gfx_height) / 2;
        } else {
            v->first_line = g->gfx_y;
        }
        v->last_line = v->first_line + height / ph - 1;
    } else {
        v->first_line = 0;
        v->y_offset = (int)(height - g->screen_height * ph) / 2;
        v->last_line = g->screen_height - 1;
    }

    if (v->canvas)
        ui_hooks.canvas_resize(v->canvas, width, height);
    v->width = width;
    v->height = height;

    if ((v->first_line < g->first_displayed_line && v->last_line < g->last_displayed_line)
        || (v->first_line > g->first_displayed_line && v->last_line > g->last_displayed_line)) {
        v->first_line = g->first_displayed_line;
        // The window shows height / ph lines, the last one less than that
        // past the first.
        v->last_line = g->first_displayed_line + height / ph - 1;
    }
    // The repaint count depends on first_line and last_line, so it has to start again for the new
    // window.
    raster_force_repaint(raster);
}

void raster_set_pixel_size(Raster *raster, unsigned int width, unsigned int height, int render_mode)
{
    raster->viewport.pixel_width = width;
    raster->viewport.pixel_height = height;
    if (raster->viewport.canvas)
        raster->viewport.canvas->videoconfig.render_mode = render_mode;
    // Before the first raster_set_geometry there is no size to allocate for. The viewport is not
    // refitted here; raster_resize_viewport derives first_x and the line range from the new pixel
    // size.
    if (raster->scratch_line)
        raster_alloc_buffers(raster);
    raster_force_repaint(raster);
}

void raster_rebuild_tables(Raster *raster)
{
    for (int i = 0; i < 256; i++) {
        // The byte is repeated so that two or four equal pixels can be stored at once: 0x05
        // becomes 0x0505 and then 0x05050505. The wide table is built from the double one, so this
        // order matters.
        raster->pixel_table_2x[i] = (WORD)(raster->pixel_table[i] | (raster->pixel_table[i] << 8));
        raster->pixel_table_4x[i] = (DWORD)raster->pixel_table_2x[i] | ((DWORD)raster->pixel_table_2x[i] << 16);
    }
    // The hook runs after the loop, when all 256 entries are consistent.
    if (raster->tables_changed_hook)
        raster->tables_changed_hook();
}

// The same tables without the hook, for raster_set_palette, which calls it once the new palette is
// in place, and for raster_realize_canvas.
static void raster_build_tables_only(Raster *raster)
{
    for (int i = 0; i < 256; i++) {
        raster->pixel_table_2x[i] = (WORD)(raster->pixel_table[i] | (raster->pixel_table[i] << 8));
        raster->pixel_table_4x[i] = (DWORD)raster->pixel_table_2x[i] | ((DWORD)raster->pixel_table_2x[i] << 16);
    }
}

// On success the raster owns the palette and frees the one it replaces; setting the same pointer
// again frees nothing. On -1 the raster keeps its old palette and the new one remains the
// caller's.
int raster_set_palette(Raster *raster, Palette *palette)
{
    if (raster->viewport.canvas) {
        if (ui_hooks.canvas_set_palette(raster->viewport.canvas, palette, raster->pixel_table) < 0)
            return -1;
    } else if (palette) {
        // No window yet: the draw buffer holds palette indexes all the same.
        for (unsigned int i = 0; i < 256; i++)
            raster->pixel_table[i] = (BYTE)(i < palette->count ? i : 0);
    }
    // The wide tables follow pixel_table and must be rebuilt before the hook runs. The repaint
    // comes last because it clears the buffer with the new pixel_table[0].
    raster_build_tables_only(raster);
    if (raster->palette && raster->palette != palette)
        palette_free(raster->palette);
    raster->palette = palette;
    if (raster->tables_changed_hook)
        raster->tables_changed_hook();
    raster_force_repaint(raster);
    return 0;
}

static void raster_refresh_viewport(Raster *raster)
{
    RasterViewport *v = &raster->viewport;
    const RasterGeometry *g = &raster->geometry;
    if (!v->refresh_enabled || raster_no_output() || !v->canvas || !raster->draw_buffer)
        return;
    // The source position counts from the buffer's edge, hidden margin included, in scaled pixels.
    // The size is the smaller of window and screen: in a window of 800, a screen of 384
    // double-width pixels sends 768, placed x_offset from the left.
    ui_hooks.canvas_refresh(v->canvas, raster->draw_buffer,
                   (unsigned int)(v->first_x + (int)g->extra_offscreen_border) * v->pixel_width,
                   v->first_line * v->pixel_height, (unsigned int)v->x_offset,
                   (unsigned int)v->y_offset, std::min(v->width, v->pixel_width * g->screen_width),
                   std::min(v->height, v->pixel_height * g->screen_height));
}

int raster_realize_canvas(Raster *raster)
{
    RasterViewport *v = &raster->viewport;
    if (v->canvas == nullptr) {
        // Width and height go in by address, so the canvas may settle on another size; the
        // viewport is fitted below to whatever they then hold.
        Canvas *c = ui_hooks.canvas_create(v->title, &v->width, &v->height, 1, v->expose_callback,
                                  raster->palette, raster->pixel_table, raster->draw_buffer);
        if (c == nullptr)
            return -1;
        v->canvas = c;
        // double_scan may have been chosen before there was a canvas to store it in, so it is
        // handed over now.
        c->videoconfig.double_scan = raster->double_scan;
        raster_build_tables_only(raster);
        if (raster->pixel_table[0] != 0)
            raster_force_repaint(raster);
    } else {
        ui_hooks.canvas_resize(v->canvas, v->width, v->height);
    }
    raster_resize_viewport(raster, v->width, v->height);
    return 0;
}

int raster_realize(Raster *raster)
{
    // In console mode the raster gets no canvas and is not listed. In melo mode it is listed
    // without a canvas, and raster_rerealize passes over it.
    if (console_mode)
        return 0;
    if (!melo_mode) {
        if (raster_realize_canvas(raster) < 0)
            return -1;
        raster_refresh_viewport(raster);
    }
    unsigned int n = sizeof(raster_realized) / sizeof(raster_realized[0]);
    if (raster_realized_count < n)
        raster_realized[raster_realized_count++] = raster;
    return 0;
}

int raster_rerealize(Raster *raster)
{
    RasterViewport *v = &raster->viewport;
    if (v->canvas == nullptr)
        return 0;
    // The canvas gets the palette along with pixel_table, so this comes before the wide tables are
    // derived from it, and the repaint after both. On failure nothing further is touched.
    if (raster->palette && ui_hooks.canvas_set_palette(v->canvas, raster->palette, raster->pixel_table) < 0)
        return -1;
    raster_rebuild_tables(raster);
    raster_force_repaint(raster);
    ui_hooks.canvas_resize(v->canvas, v->width, v->height);
    raster_resize_viewport(raster, v->width, v->height);
    return 0;
}

// Results are ignored, so one raster that fails does not keep the rest from being redone.
void raster_rerealize_all()
{
    for (unsigned int i = 0; i < raster_realized_count; i++)
        raster_rerealize(raster_realized[i]);
}

// full_repaint makes the line drawers disregard their cache records, which no longer match the
// cleared buffer. Resetting the line count makes a request in mid-frame last for a full window's
// worth of lines from here on.
void raster_force_repaint(Raster *raster)
{
    raster->full_repaint = 1;
    raster->repaint_line_count = 0;
    if (!raster_no_output() && raster->draw_buffer)
        ui_hooks.canvas_draw_buffer_clear(raster->draw_buffer, raster->pixel_table[0]);
}

void raster_set_title(Raster *raster, const char *title)
{
    free(raster->viewport.title);
    // The raster keeps its own copy of the title, and a null title becomes an empty one.
    raster->viewport.title = stralloc(title ? title : "");
}

// The run of quiet lines from current_line on: none in a drawn frame or
// while the state is busy, else up to the next blanking edge or the
// frame's last line, which take the full path.
static void raster_find_quiet_run(Raster *raster)
{
    unsigned int line = raster->current_line;
    raster->quiet_until = 0;
    if (!raster->skip_frame || !raster_skipped_line_is_quiet(raster, line))
        return;
    unsigned int limit = raster->geometry.screen_height - 1;
    if (raster->display_top > line && raster->display_top < limit)
        limit = raster->display_top;
    if (raster->display_bottom > line && raster->display_bottom < limit)
        limit = raster->display_bottom;
    raster->quiet_until = limit;
}

void raster_skip_frame(Raster *raster, int skip)
{
    raster->skip_frame = skip;
    // A quiet run exists only in a skipped frame, so it has to be worked out again whenever the
    // flag is set, even in the middle of a frame.
    raster_find_quiet_run(raster);
}

// The uncached drawer clears a record's dirty flag without storing the line's mode, scroll or row.
// The repaint keeps such records from passing as valid once the cache is switched on.
void raster_enable_cache(Raster *raster, int enable)
{
    raster->use_cache = enable;
    raster_force_repaint(raster);
}

void raster_enable_double_scan(Raster *raster, int enable)
{
    raster->double_scan = enable;
    if (raster->viewport.canvas)
        raster->viewport.canvas->videoconfig.double_scan = enable;
    raster_force_repaint(raster);
}

// The raster keeps no copy of these values, so without a canvas the call has no effect.
void raster_set_canvas_double_size(Raster *raster, int x, int y)
{
    if (raster->viewport.canvas) {
        raster->viewport.canvas->videoconfig.double_size_x = x;
        raster->viewport.canvas->videoconfig.double_size_y = y;
    }
}

void raster_enable_refresh(Raster *raster, int enable)
{
    raster->viewport.refresh_enabled = enable;
}

void raster_set_expose_callback(Raster *raster, void (*callback)(unsigned int, unsigned int))
{
    raster->viewport.expose_callback = callback;
}

void raster_set_tables_changed_hook(Raster *raster, void (*hook)())
{
    raster->tables_changed_hook = hook;
}

// Releases what the raster owns but not the record itself, which after raster_new is still the
// caller's to free. Pointers and counts are cleared along the way.
void raster_destroy(Raster *raster)
{
    if (!raster_no_output()) {
        // The canvas was given the draw buffer when it was created, so it goes first.
        ui_hooks.canvas_destroy(raster->viewport.canvas);
        ui_hooks.canvas_draw_buffer_free(raster->draw_buffer);
    }
    raster->viewport.canvas = nullptr;
    raster->draw_buffer = nullptr;
    raster->line_ptr = nullptr;
    free(raster->viewport.title);
    raster->viewport.title = nullptr;
    free(raster->modes.modes);
    raster->modes.modes = nullptr;
    raster->modes.count = 0;
    free(raster->sprite_status.sprites);
    free(raster->sprite_status.data_buffers[0]);
    free(raster->sprite_status.data_buffers[1]);
    raster->sprite_status.sprites = nullptr;
    raster->sprite_status.data_buffers[0] = raster->sprite_status.data_buffers[1] = nullptr;
    raster->sprite_status.line_data = raster->sprite_status.next_line_data = nullptr;
    raster->sprite_status.count = 0;
    free(raster->cache);
    raster->cache = nullptr;
    raster->cache_lines = 0;
    if (raster->palette)
        palette_free(raster->palette);
    raster->palette = nullptr;
    free(raster->scratch_line);
    raster->scratch_line = nullptr;
}

// ------------------------------------------------------------------------
// Change lists.

void raster_change_list_add(Raster *raster, RasterChangeList *list, int where, int kind,
                            void *target, intptr_t value)
{
    // A quiet run moves lines on without the work at their end, where queued changes are applied,
    // so it must stop as soon as one is queued. changes_pending is not set here:
    // raster_finish_line applies the background, foreground and border lists only while it is set,
    // but next_line_list regardless.
    if (raster)
        raster_end_quiet_run(raster);
    if (list->count >= (unsigned int)RASTER_CHANGE_LIST_MAX) {
        // More stores in one line than the list holds: the value takes
        // effect at once (a pixel early) rather than be lost or overrun.
        if (raster && !raster->list_full_logged) {
            log_warning(LOG_HANDLE_DEFAULT, "Raster change list full; applying changes at once.");
            raster->list_full_logged = 1;
        }
        RasterChange c = {where, kind, target, value};
        raster_change_apply(&c);
        return;
    }
    // Entries keep their order of arrival, and the drawers walk them in that order from left to
    // right. One whose position lies behind the point already reached is applied there without
    // drawing.
    RasterChange *c = &list->actions[list->count++];
    c->where = where;
    c->kind = kind;
    c->target = target;
    c->value = value;
}

static inline void raster_apply_list(RasterChangeList *list)
{
    for (unsigned int i = 0; i < list->count; i++)
        raster_change_apply(&list->actions[i]);
    list->count = 0;
}

// The order is visible when two lists write the same target: the border list comes last, so its
// value stays.
static void raster_apply_pending(Raster *raster)
{
    raster_apply_list(&raster->background_list);
    raster_apply_list(&raster->foreground_list);
    raster_apply_list(&raster->border_list);
    raster->changes_pending = 0;
}

// ------------------------------------------------------------------------
// Line drawing.

static inline void raster_fill(Raster *raster, int x1, int x2, int color)
{
    // Both ends are inclusive and are clipped to the screen. A range that ends before it starts
    // draws nothing, and callers rely on that: a scroll of 0 gives an empty gap, and a border of
    // no width an empty fill.
    int w = (int)raster->geometry.screen_width;
    if (x1 < 0)
        x1 = 0;
    if (x2 > w - 1)
        x2 = w - 1;
    if (x2 < x1)
        return;
    std::memset(raster->line_ptr + x1, raster->pixel_table[color & 0xff], (size_t)(x2 - x1 + 1));
}

static void raster_add_dirty(Raster *raster, int xs, int xe)
{
    if (xs < 0)
        xs = 0;
    if (xe > (int)raster->geometry.screen_width - 1)
        xe = (int)raster->geometry.screen_width - 1;
    if (xe < xs)
        return;  // nothing of the line changed on the screen
    RasterUpdateArea *a = &raster->dirty_area;
    unsigned int line = raster->current_line;
    if (a->empty) {
        a->x_start = (unsigned int)xs;
        a->x_end = (unsigned int)xe;
        a->y_start = a->y_end = line;
        a->empty = 0;
    } else {
        a->x_start = std::min(a->x_start, (unsigned int)xs);
        a->x_end = std::max(a->x_end, (unsigned int)xe);
        a->y_end = line;
    }
}

static inline const RasterModeHandlers *raster_current_mode(const Raster *raster)
{
    // A mode number outside the table falls back to mode 0, so the handler table is not read past
    // its end.
    unsigned int m = raster->idle_state ? raster->modes.idle_mode : (unsigned int)raster->mode;
    if (m >= raster->modes.count)
        m = 0;
    return &raster->modes.modes[m];
}

// Returns the number as it stands, without the fallback above. It serves as part of the cache key,
// not as an index.
static inline int raster_current_mode_index(const Raster *raster)
{
    return raster->idle_state ? (int)raster->modes.idle_mode : raster->mode;
}

static inline int raster_sprites_shown(const Raster *raster)
{
    const RasterSpriteStatus *s = &raster->sprite_status;
    // The next line's mask counts too, since it becomes visible_mask when this line ends. The
    // sprite function thus also runs on the line before a sprite first shows.
    return s->draw_function && (s->visible_mask | s->next_visible_mask);
}

// A line that is not shown: sprites still run so that the collision
// registers do not depend on what is drawn. On a display line the mode's
// foreground is built into the scratch line so that sprite-background
// collisions are found as on a drawn line.
static void raster_hidden_line_sprites(Raster *raster, int display_line)
{
    // With nothing drawn and no collisions wanted, the sprite function would have no use.
    if (raster_no_output() && !raster->collisions_on_hidden_lines)
        return;
    BYTE *scratch = raster->scratch_line + raster->geometry.extra_offscreen_border;
    if (display_line && raster->collisions_on_hidden_lines && raster->modes.count) {
        // The mode draws through line_ptr, which is turned to the scratch line for the one call
        // and then put back. Otherwise a line that is not shown would overwrite the picture.
        BYTE *saved = raster->line_ptr;
        raster->line_ptr = scratch;
        raster_current_mode(raster)->draw_line();
        raster->line_ptr = saved;
        raster->sprite_status.draw_function(scratch, raster->foreground_mask);
    } else {
        raster->sprite_status.draw_function(scratch, raster->empty_mask);
    }
}

// Most lines have no sprite to show: that test stays in the caller.
static inline void raster_hidden_line(Raster *raster, int display_line)
{
    if (raster_sprites_shown(raster))
        raster_hidden_line_sprites(raster, display_line);
}

static void raster_draw_border_line(Raster *raster, RasterCacheLine *cache)
{
    int w = (int)raster->geometry.screen_width;
    if (!raster->changes_pending) {
        // The buffer still holds this border if the record is clean, was a border line and has the
        // same colour; then neither a fill nor a refresh is needed. The blank flag also keeps the
        // record from being taken for a display line later.
        if (!(raster->full_repaint == 0 && !cache->dirty && cache->border_color == raster->border_color
              && cache->blank)) {
            cache->border_color = (BYTE)raster->border_color;
            cache->blank = 1;
            cache->dirty = 0;
            raster_fill(raster, 0, w - 1, raster->border_color);
            raster_add_dirty(raster, 0, w - 1);
        }
    } else {
        // Background and foreground changes cannot be seen on a line that is all border, so their
        // positions are ignored and they take effect together.
        raster_apply_list(&raster->background_list);
        raster_apply_list(&raster->foreground_list);
        int x = 0;
        RasterChangeList *b = &raster->border_list;
        for (unsigned int i = 0; i < b->count; i++) {
            int where = b->actions[i].where;
            if (x < where) {
                // The fill includes the pixel at where, but the next one starts there and covers
                // it. With colour 14 and a change to 6 at 100 on a 384-pixel line, 0 to 100 get
                // 14, then 100 to 383 get 6.
                raster_fill(raster, x, where, raster->border_color);
                x = where;
            }
            raster_change_apply(&b->actions[i]);
        }
        if (x < w - 1)
            raster_fill(raster, x, w - 1, raster->border_color);
        b->count = 0;
        raster->changes_pending = 0;
        // No single colour describes this line, so the record gets a value that colour numbers
        // below 255 do not match, and the next border line is filled again.
        cache->border_color = 0xff;
        cache->blank = 1;
        raster_add_dirty(raster, 0, w - 1);
    }
    // Sprites still collide with each other in the border.
    if (raster_sprites_shown(raster))
        raster->sprite_status.draw_function(
            raster->scratch_line + raster->geometry.extra_offscreen_border, raster->empty_mask);
}

// Closed borders of a display line (left up to display_left - 1, right from
// display_right).
static inline void raster_fill_borders(Raster *raster)
{
    // Runs after graphics and sprites, so a closed border covers whatever reached under it. With
    // display_left 32 the left fill is pixels 0 to 31.
    if (!raster->left_border_open)
        raster_fill(raster, 0, raster->display_left - 1, raster->border_color);
    if (!raster->right_border_open)
        raster_fill(raster, raster->display_right, (int)raster->geometry.screen_width - 1,
                    raster->border_color);
}

static void raster_draw_line_with_changes(Raster *raster, RasterCacheLine *cache)
{
    int w = (int)raster->geometry.screen_width;
    int x = 0;
    // Each stretch is drawn with the state before the change that ends it. A change at pixel 50
    // gives 0 to 49 with the old value and 50 onwards with the new one; a change at 0 is applied
    // before anything is drawn.
    RasterChangeList *l = &raster->background_list;
    for (unsigned int i = 0; i < l->count; i++) {
        int where = l->actions[i].where;
        if (x < where) {
            raster_current_mode(raster)->draw_background(x, where - 1);
            x = where;
        }
        raster_change_apply(&l->actions[i]);
    }
    if (x <= w - 1)
        raster_current_mode(raster)->draw_background(x, w - 1);
    l->count = 0;

    int c = 0;
    int columns = (int)raster->geometry.text_columns;
    // Positions in this list are text columns, not pixels: with 40 columns, a change at 10 splits
    // the line into columns 0 to 9 and 10 to 39.
    l = &raster->foreground_list;
    for (unsigned int i = 0; i < l->count; i++) {
        int where = l->actions[i].where;
        if (c < where) {
            raster_current_mode(raster)->draw_foreground(c, where - 1);
            c = where;
        }
        raster_change_apply(&l->actions[i]);
    }
    if (c <= columns - 1)
        raster_current_mode(raster)->draw_foreground(c, columns - 1);
    l->count = 0;

    // Sprites go in after the foreground, whose mask they need, and before the borders, which must
    // cover them.
    if (raster->sprite_status.draw_function)
        raster->sprite_status.draw_function(raster->line_ptr, raster->foreground_mask);

    l = &raster->border_list;
    // One index runs through the border list for both sides, so each change is applied once and in
    // order, whether or not its side is filled.
    unsigned int i = 0;
    int xl = raster->display_left - 1;
    if (!raster->left_border_open) {
        x = 0;
        for (; i < l->count && l->actions[i].where <= xl; i++) {
            int where = l->actions[i].where;
            if (x < where) {
                raster_fill(raster, x, where - 1, raster->border_color);
                x = where;
            }
            raster_change_apply(&l->actions[i]);
        }
        if (x <= xl)
            raster_fill(raster, x, xl, raster->border_color);
    } else {
        for (; i < l->count && l->actions[i].where <= xl; i++)
            raster_change_apply(&l->actions[i]);
    }
    if (!raster->right_border_open) {
        // These changes fall under the graphics, where no border is drawn, but they decide the
        // colour of the right side. With display_left 32 and display_right 352, a change at pixel
        // 200 leaves 0 to 31 in the old colour and gives 352 onwards the new one.
        for (; i < l->count && l->actions[i].where <= raster->display_right; i++)
            raster_change_apply(&l->actions[i]);
        x = raster->display_right;
        for (; i < l->count; i++) {
            int where = l->actions[i].where;
            if (x < where) {
                raster_fill(raster, x, where - 1, raster->border_color);
                x = where;
            }
            raster_change_apply(&l->actions[i]);
        }
        if (x <= w - 1)
            raster_fill(raster, x, w - 1, raster->border_color);
    } else {
        for (; i < l->count; i++)
            raster_change_apply(&l->actions[i]);
    }
    l->count = 0;
    raster->changes_pending = 0;
    // The record has no room for changes within a line, so the next drawing of this line must not
    // rely on it.
    cache->dirty = 1;
    raster_add_dirty(raster, 0, w - 1);
}

static void raster_draw_line_uncached(Raster *raster, RasterCacheLine *cache)
{
    const RasterGeometry *g = &raster->geometry;
    // Scrolling right uncovers a gap at the left of the graphics: with gfx_x 32 and x_scroll 3 it
    // is pixels 32 to 34. With no scroll the end is 31 and the fill does nothing. An open border
    // extends the gap to the edge of the screen.
    int gap_end = (int)g->gfx_x + raster->x_scroll - 1;
    raster_fill(raster, (int)g->gfx_x, gap_end, raster->outer_background_color);
    if (raster->left_border_open)
        raster_fill(raster, 0, gap_end, raster->outer_background_color);
    if (raster->right_border_open)
        raster_fill(raster, (int)(g->gfx_x + g->gfx_width) + raster->x_scroll, (int)g->screen_width - 1,
                    raster->outer_background_color);
    raster_current_mode(raster)->draw_line();
    if (raster->sprite_status.draw_function)
        raster->sprite_status.draw_function(raster->line_ptr, raster->foreground_mask);
    raster_fill_borders(raster);

    // The line has been drawn in full either way; the test decides how much is reported as dirty.
    // If borders and outer background match the record and no sprite is visible, the graphics area
    // is enough.
    if (raster->full_repaint == 0 && raster->sprite_status.visible_mask == 0 && !cache->dirty
        && !cache->blank && cache->border_color == raster->border_color
        && cache->left_border_open == raster->left_border_open
        && cache->right_border_open == raster->right_border_open
        && cache->outer_background_color == raster->outer_background_color) {
        raster_add_dirty(raster, (int)g->gfx_x, (int)(g->gfx_x + g->gfx_width) - 1);
    } else {
        cache->border_color = (BYTE)raster->border_color;
        cache->left_border_open = raster->left_border_open;
        cache->right_border_open = raster->right_border_open;
        cache->outer_background_color = (BYTE)raster->outer_background_color;
        cache->blank = 0;
        cache->dirty = 0;
        raster_add_dirty(raster, 0, (int)g->screen_width - 1);
    }
}

static inline int raster_sprite_width(int expanded)
{
    return expanded ? 48 : 24;
}

// Brings the cache line's sprite records up to date; returns nonzero when a
// sprite changed and widens smin .. smax to the screen range concerned.
static int raster_compare_sprites(Raster *raster, RasterCacheLine *c, int *smin, int *smax)
{
    RasterSpriteStatus *s = &raster->sprite_status;
    int changed_any = 0;
    // The range starts out inverted, at the screen width and 0, so the first minimum and maximum
    // replace both ends. It stays that way when no sprite changed.
    c->sprite_count = s->count;
    *smin = (int)raster->geometry.screen_width;
    *smax = 0;
    if (s->visible_mask == 0 && c->visible_bits == 0)
        return 0;  // no sprite on the line, none in the cached one
    c->visible_bits = 0;
    for (unsigned int i = 0; i < s->count && i < 8; i++) {
        unsigned int bit = 1u << i;
        RasterSprite *sp = &s->sprites[i];
        RasterSpriteCache *k = &c->sprites[i];
        if (!(s->visible_mask & bit)) {
            // A sprite that has gone still has its pixels in the buffer, so its old place and old
            // width join the range.
            if (k->visible) {
                k->visible = 0;
                *smin = std::min(*smin, (int)k->x);
                *smax = std::max(*smax, (int)k->x + raster_sprite_width(k->x_expanded));
                changed_any = 1;
            }
            continue;
        }
        c->visible_bits |= bit;
        int left = sp->x;
        int right = sp->x + raster_sprite_width(sp->x_expanded);
        int changed = 0;
        // A moved sprite has to be erased where it was and drawn where it is: a 24-pixel sprite
        // going from 100 to 110 gives 100 to 134. The old position and width are read before the
        // record is overwritten, and count only if the sprite was visible then.
        if (sp->x != k->x) {
            if (k->visible) {
                left = std::min((int)k->x, (int)sp->x);
                right = std::max(right, (int)k->x + raster_sprite_width(k->x_expanded));
            }
            k->x = sp->x;
            changed = 1;
        }
        if (!k->visible) {
            k->visible = 1;
            changed = 1;
        }
// Stores the new value as it compares. The fields are tested one after another without stopping at
// the first difference, so the record ends up fully up to date.
#define RASTER_SPRITE_CMP(field, value) \
    if (k->field != (value)) {          \
        k->field = (value);             \
        changed = 1;                    \
    }
        RASTER_SPRITE_CMP(x_expanded, sp->x_expanded)
        RASTER_SPRITE_CMP(multicolor, sp->multicolor)
        RASTER_SPRITE_CMP(multicolor_1, s->multicolor_1)
        RASTER_SPRITE_CMP(multicolor_2, s->multicolor_2)
        RASTER_SPRITE_CMP(color, sp->color)
        RASTER_SPRITE_CMP(behind_background, sp->behind_background)
        RASTER_SPRITE_CMP(data, (int32_t)s->line_data[i])
#undef RASTER_SPRITE_CMP
        if (changed) {
            *smin = std::min(*smin, left);
            *smax = std::max(*smax, right);
            changed_any = 1;
        }
    }
    // Only the right end is clipped here; a negative left end is clipped by raster_add_dirty.
    if (*smax > (int)raster->geometry.screen_width - 1)
        *smax = (int)raster->geometry.screen_width - 1;
    return changed_any;
}

static void raster_cached_sprites(Raster *raster, RasterCacheLine *c)
{
    RasterSpriteStatus *s = &raster->sprite_status;
    if (s->draw_function) {
        s->draw_function(raster->line_ptr, c->foreground_mask);
        // The collision results are kept with the line, so that they can be reported again in a
        // frame where the line is unchanged and the sprite function does not run.
        c->sprite_collisions = s->sprite_collisions;
        c->background_collisions = s->background_collisions;
    }
}

static void raster_draw_line_cached(Raster *raster, RasterCacheLine *c)
{
    const RasterGeometry *g = &raster->geometry;
    unsigned int line = raster->current_line;
    int m = raster_current_mode_index(raster);
    const RasterModeHandlers *h = raster_current_mode(raster);
    int n = (int)line - (int)g->gfx_y - raster->y_scroll - 1;
    int x0 = raster->x_scroll + (int)g->gfx_x;
    int columns = (int)g->text_columns;

    // Valid means the buffer still shows this line with the same layout and colours, so only
    // changed columns need drawing. A record made with an open border is refused, because this
    // path fills closed borders only.
    int valid = !c->dirty && raster->full_repaint == 0 && c->n == n && c->x_scroll == raster->x_scroll
                && c->mode == m && !c->blank && c->row_counter == raster->row_counter
                && c->border_color == (BYTE)raster->border_color
                && c->display_left == raster->display_left && c->display_right == raster->display_right
                && !c->left_border_open && !c->right_border_open
                && c->outer_background_color == (BYTE)raster->outer_background_color;

    if (valid && raster->sprite_status.count == 0) {
        // An empty column range for fill_cache to widen. Its nonzero return means that columns
        // first to last have to be drawn.
        int first = columns, last = -1;
        if (h->fill_cache(c, &first, &last, 0)) {
            h->draw_line_cached(c, first, last);
            raster_cached_sprites(raster, c);
            // Columns are 8 pixels wide: with x0 at 32, columns 5 to 7 cover pixels 72 to 95.
            raster_add_dirty(raster, x0 + 8 * first, x0 + 8 * (last + 1) - 1);
        }
        raster_fill_borders(raster);
    } else if (valid) {
        int smin, smax;
        // A changed sprite leaves old pixels over graphics that did not change themselves. The
        // result is therefore passed to fill_cache in the argument that the full redraw below sets
        // to 1.
        int sprites_changed = raster_compare_sprites(raster, c, &smin, &smax);
        int first = columns, last = -1;
        if (h->fill_cache(c, &first, &last, sprites_changed)) {
            h->draw_line_cached(c, first, last);
            // A sprite may have covered the scroll gap, so it is filled again before the sprites
            // are drawn.
            raster_fill(raster, (int)g->gfx_x, (int)g->gfx_x + raster->x_scroll - 1,
                        raster->outer_background_color);
            raster_cached_sprites(raster, c);
            raster_fill_borders(raster);
            int xs = x0 + 8 * first;
            int xe = x0 + 8 * (last + 1) - 1;
            if (sprites_changed) {
                xs = std::min(xs, smin);
                xe = std::max(xe, smax);
                // Closed borders hide the parts of sprites beyond the display window, so the range
                // is cut to it.
                xs = std::max(xs, raster->display_left);
                xe = std::min(xe, raster->display_right);
            }
            raster_add_dirty(raster, xs, xe);
        }
        // If nothing was drawn, the sprite function did not run, and the results stored at the
        // last drawing stand for this line as well.
        raster->sprite_status.sprite_collisions = c->sprite_collisions;
        raster->sprite_status.background_collisions = c->background_collisions;
    } else {
        // The record no longer describes the line: the whole key is stored anew, then everything
        // is drawn and reported across the full width.
        c->n = n;
        c->x_scroll = raster->x_scroll;
        c->mode = m;
        c->blank = 0;
        c->row_counter = raster->row_counter;
        c->border_color = (BYTE)raster->border_color;
        c->display_left = raster->display_left;
        c->display_right = raster->display_right;
        c->left_border_open = raster->left_border_open;
        c->right_border_open = raster->right_border_open;
        c->outer_background_color = (BYTE)raster->outer_background_color;
        if (raster->x_scroll != 0)
            raster_fill(raster, (int)g->gfx_x, (int)g->gfx_x + raster->x_scroll - 1,
                        raster->outer_background_color);
        int smin, smax;
        // The result is not needed, since all is drawn anyway; the call brings the sprite records
        // up to date for the next comparison.
        raster_compare_sprites(raster, c, &smin, &smax);
        int first = columns, last = -1;
        h->fill_cache(c, &first, &last, 1);
        h->draw_line_cached(c, first, last);
        raster_cached_sprites(raster, c);
        raster_fill_borders(raster);
        raster_add_dirty(raster, 0, (int)g->screen_width - 1);
    }
    c->dirty = 0;
}

static void raster_next_line_ptr(Raster *raster)
{
    if (raster_no_output() || !raster->draw_buffer)
        return;
    // Computed from current_line rather than stepped by one row, so it is right after a jump as
    // well.
    raster->line_ptr = raster->draw_buffer->pixels
                       + (size_t)raster->current_line * raster->draw_buffer->width
                       + raster->geometry.extra_offscreen_border;
}

void raster_refresh_dirty_area(Raster *raster)
{
    RasterUpdateArea *a = &raster->dirty_area;
    RasterViewport *v = &raster->viewport;
    if (raster_no_output() || a->empty || !v->refresh_enabled || !v->canvas || !raster->draw_buffer)
        return;
    // Signed arithmetic throughout: an area wholly left of (or above) the
    // viewport leaves nothing to refresh rather than a negative width.
    int xs = (int)a->x_start, ys = (int)a->y_start;
    int width = (int)a->x_end - xs + 1;
    int height = (int)a->y_end - ys + 1;
    // Emptied before the clipping, so an area that turns out to lie outside the viewport is used
    // up too and not tried again.
    a->empty = 1;
    // The part left of the viewport is cut off the width: with first_x 32, an area of 20 to 50
    // shrinks from 31 pixels to 19 and starts at 32.
    if (xs < v->first_x) {
        width -= v->first_x - xs;
        xs = v->first_x;
    }
    if (ys < (int)v->first_line) {
        height -= (int)v->first_line - ys;
        ys = (int)v->first_line;
    }
    if (ys > (int)v->last_line)
        return;
    if (ys + height - 1 > (int)v->last_line)
        height = (int)v->last_line - ys + 1;
    if (width <= 0 || height <= 0)
        return;
    // One more column and row are refreshed while PAL mixing is active. This follows the viewport
    // clipping, so the width may run past the window's edge; the cap below trims it.
    if (video_render_pal_mixing_active()) {
        width++;
        height++;
    }
    int pw = (int)v->pixel_width, ph = (int)v->pixel_height;
    // With xs 40, first_x 32, pixel width 2 and x_offset 16, the area lands at window column 32.
    // In a window of 800 the cap is then 800 - 16 - 16 = 768 pixels.
    int tx = (xs - v->first_x) * pw + v->x_offset;
    int ty = (ys - (int)v->first_line) * ph + v->y_offset;
    width *= pw;
    int cap = (int)v->width - (xs - v->first_x) * pw - v->x_offset;
    if (width > cap)
        width = cap;
    height *= ph;
    if (width <= 0 || height <= 0)
        return;
    ui_hooks.canvas_refresh(v->canvas, raster->draw_buffer,
                   (unsigned int)((xs + (int)raster->geometry.extra_offscreen_border) * pw),
                   (unsigned int)(ys * ph), (unsigned int)tx, (unsigned int)ty, (unsigned int)width,
                   (unsigned int)height);
}

void raster_end_frame(Raster *raster)
{
    raster->current_line = 0;
    raster_next_line_ptr(raster);
    if (!raster->skip_frame) {
        // A repaint that reached its last line in this frame has already cleared full_repaint. The
        // lines it drew were reported at full width, so the dirty area covers them.
        if (raster->full_repaint)
            raster_refresh_viewport(raster);
        else
            raster_refresh_dirty_area(raster);
    }
    raster->dirty_area.empty = 1;
}

// The end of every line, drawn or not: the queued changes, the next line,
// the state that lasts one line.
static inline void raster_finish_line(Raster *raster)
{
    // Still set if no drawer used up the lists, as on a hidden or skipped line; the values must
    // take effect even though nothing was drawn.
    if (raster->changes_pending)
        raster_apply_pending(raster);

    raster->current_line++;
    if (raster->current_line >= raster->geometry.screen_height)
        raster_end_frame(raster);
    else if (!raster->skip_frame)
        raster_next_line_ptr(raster);

    // Applied after the line counter has moved on, so these changes affect the new line and not
    // the one just finished.
    raster_apply_list(&raster->next_line_list);
    // A border opened at the right end of one line continues as the open left border of the next.
    // The right side is closed again and has to be reopened on each line.
    raster->left_border_open = raster->right_border_open;
    raster->right_border_open = 0;
    if (raster->sprite_status.count)
        raster->sprite_status.visible_mask = raster->sprite_status.next_visible_mask;
    raster->blank_current_line = 0;
}

static inline void raster_update_blanking(Raster *raster, unsigned int line)
{
    // The bottom test comes second and wins if both edges are the same line. A blanking request at
    // the top line keeps the display blanked, since this is the place here that lifts it.
    if (line == raster->display_top && !raster->blank_requested)
        raster->blanked = 0;
    if (line == raster->display_bottom)
        raster->blanked = 1;
}

static inline int raster_border_only(const Raster *raster)
{
    // An open left border overrides blanking: such a line goes to the display drawers, not to the
    // border fill.
    return (raster->blank_current_line || raster->blanked) && !raster->left_border_open;
}

// A line of a skipped frame draws nothing; only the sprites run, where
// collisions must be found on hidden lines too, with the display lines'
// foreground as on a drawn line. (The lines of a quiet run never get
// here: raster_emulate_line moves them on.) Its end finds the next run.
static void raster_emulate_skipped_line(Raster *raster)
{
    const RasterGeometry *g = &raster->geometry;
    unsigned int line = raster->current_line;
    raster_update_blanking(raster, line);
    if (raster->collisions_on_hidden_lines && raster_sprites_shown(raster)) {
        int display_line = line >= g->first_displayed_line && line <= g->last_displayed_line
                           && !raster_border_only(raster);
        raster_hidden_line_sprites(raster, display_line);
    }
    raster_finish_line(raster);
    // The search starts from current_line and the blanking state, so it must follow
    // raster_finish_line, which advances the line and applies the queued changes.
    raster_find_quiet_run(raster);
}

static void raster_emulate_drawn_line(Raster *raster);

// The skip flag is looked at for each line, so a frame can switch between drawing and skipping
// partway through.
void raster_emulate_line_slow(Raster *raster)
{
    if (raster->skip_frame)
        raster_emulate_skipped_line(raster);
    else
        raster_emulate_drawn_line(raster);
}

// Out of line, so that a skipped line does not pay for the drawing's
// registers.
__attribute__((noinline)) static void raster_emulate_drawn_line(Raster *raster)
{
    const RasterGeometry *g = &raster->geometry;
    unsigned int line = raster->current_line;
    // The chip may have moved current_line (snapshot read): draw where it is.
    raster_next_line_ptr(raster);
    // An edge on this very line has to take effect before raster_border_only reads the blanked
    // flag.
    raster_update_blanking(raster, line);

    int border_only = raster_border_only(raster);

    if (line < g->first_displayed_line || line > g->last_displayed_line) {
        raster_hidden_line(raster, 0);
    } else if (line < raster->viewport.first_line || line > raster->viewport.last_line
               || raster_no_output() || !raster->draw_buffer || !raster->cache) {
        raster_hidden_line(raster, !border_only);
        // Without output the window's lines are counted as if drawn; otherwise a requested repaint
        // would not come to an end.
        if ((raster_no_output() || !raster->draw_buffer) && line >= raster->viewport.first_line
            && line <= raster->viewport.last_line) {
            if (++raster->repaint_line_count
                >= (int)(raster->viewport.last_line - raster->viewport.first_line + 1)) {
                raster->full_repaint = 0;
                raster->repaint_line_count = 0;
            }
        }
    } else {
        RasterCacheLine *cache = &raster->cache[line < raster->cache_lines ? line : 0];
        // The order matters. The border drawer handles queued changes itself, so it goes first;
        // changes within a line rule out both remaining drawers; open borders rule out the cached
        // one, which fills closed borders only.
        if (border_only)
            raster_draw_border_line(raster, cache);
        else if (raster->changes_pending)
            raster_draw_line_with_changes(raster, cache);
        else if (!raster->use_cache || raster->left_border_open || raster->right_border_open)
            raster_draw_line_uncached(raster, cache);
        else
            raster_draw_line_cached(raster, cache);
        // The repaint lasts until every shown line was drawn once.
        if (++raster->repaint_line_count
            >= (int)(raster->viewport.last_line - raster->viewport.first_line + 1)) {
            raster->full_repaint = 0;
            raster->repaint_line_count = 0;
        }
    }

    raster_finish_line(raster);
}

int raster_screenshot(Raster *raster, ScreenshotDescriptor *screenshot)
{
    const RasterGeometry *g = &raster->geometry;
    // The buffer, palette and table are lent, not copied: the descriptor is good until the raster
    // replaces or frees them. Without output the buffer pointer may be null.
    screenshot->draw_buffer = raster->draw_buffer;
    screenshot->palette = raster->palette;
    screenshot->pixel_table = raster->pixel_table;
    screenshot->screen_width = g->screen_width;
    screenshot->screen_height = g->screen_height;
    screenshot->first_displayed_line = g->first_displayed_line;
    screenshot->last_displayed_line = g->last_displayed_line;
    screenshot->x_offset = g->extra_offscreen_border;
    // The draw buffer holds unscaled pixels, whatever scale the window uses.
    screenshot->pixel_width = 1;
    screenshot->pixel_height = 1;
    // Measured from the buffer's edge: a viewport starting at screen pixel 32 with a hidden margin
    // of 32 begins at column 64.
    screenshot->x_start = (unsigned int)(raster->viewport.first_x + (int)g->extra_offscreen_border);
    return 0;
}
