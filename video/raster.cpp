// Line bookkeeping of a video chip's screen (see raster.h). Nothing here
// allocates after raster_init; the per-line call is a few list walks.
#include "video/raster.h"

#include <cstring>

#include "video/palette.h"

static void raster_apply_list(RasterChangeList *list)
{
    for (unsigned int i = 0; i < list->count; i++)
        *list->actions[i].target = list->actions[i].value;
    list->count = 0;
}

int raster_init(Raster *raster, unsigned int num_modes, unsigned int num_sprites)
{
    (void)num_modes;
    std::memset(raster, 0, sizeof(*raster));
    raster->sprite_status.count = num_sprites;
    raster_reset(raster);
    raster->full_repaint = 1;
    return 0;
}

void raster_reset(Raster *raster)
{
    raster->background_list.count = 0;
    raster->foreground_list.count = 0;
    raster->border_list.count = 0;
    raster->next_line_list.count = 0;
    raster->changes_pending = 0;
    raster->x_scroll = 0;
    raster->y_scroll = 0;
    raster->skip_frame = 0;
    raster->current_line = 0;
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
    g->screen_width = screen_width;
    g->screen_height = screen_height;
    g->gfx_width = gfx_width;
    g->gfx_height = gfx_height;
    g->text_columns = text_columns;
    g->text_rows = text_rows;
    g->gfx_x = gfx_x;
    g->gfx_y = gfx_y;
    g->center_on_screen = center_on_screen;
    g->first_displayed_line = first_displayed_line;
    g->last_displayed_line = last_displayed_line;
    g->extra_offscreen_border = extra_offscreen_border;
    if (raster->current_line >= screen_height)
        raster->current_line = 0;
}

int raster_set_palette(Raster *raster, Palette *palette)
{
    if (raster->palette && raster->palette != palette)
        palette_free(raster->palette);
    raster->palette = palette;
    raster_force_repaint(raster);
    return 0;
}

void raster_skip_frame(Raster *raster, int skip)
{
    raster->skip_frame = skip;
}

void raster_force_repaint(Raster *raster)
{
    raster->full_repaint = 1;
}

void raster_enable_cache(Raster *raster, int enable)
{
    raster->use_cache = enable;
    raster_force_repaint(raster);
}

void raster_enable_double_scan(Raster *raster, int enable)
{
    raster->double_scan = enable;
    raster_force_repaint(raster);
}

void raster_emulate_line(Raster *raster)
{
    if (raster->changes_pending) {
        raster_apply_list(&raster->background_list);
        raster_apply_list(&raster->foreground_list);
        raster_apply_list(&raster->border_list);
        raster->changes_pending = 0;
    }
    raster_apply_list(&raster->next_line_list);
    raster->blank_current_line = 0;
    raster->sprite_status.visible_mask = raster->sprite_status.next_visible_mask;
    raster->current_line++;
    if (raster->current_line >= raster->geometry.screen_height)
        raster->current_line = 0;
}

void raster_change_list_add(RasterChangeList *list, int where, int kind, int *target, int value)
{
    if (list->count >= (unsigned int)RASTER_CHANGE_LIST_MAX) {
        *target = value;
        return;
    }
    RasterChange *c = &list->actions[list->count++];
    c->where = where;
    c->kind = kind;
    c->target = target;
    c->value = value;
}
