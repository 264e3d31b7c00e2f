// The status bars: shared state, the layout of the parts, and drawing each
// part with cairo.
//
// Invariants:
// - Every report is stored first, so a bar made later (after full screen)
//   shows the state at once.
// - A report redraws only the part that shows it, on every bar; a tape
//   counter that did not change redraws nothing.
// - Bars have the fixed height STATUSBAR_HEIGHT, so a window's size is
//   known before GTK lays it out.
//
// Geometry of a part, from its top-left corner (L, T): the text part takes
// the width left over; every other part is 110 pixels wide, the last one
// ending at the bar's right edge.
//   tape:  "Tape:" (L+2, T+2)-(L+34, T+18); motor box (L+36, T+1)-(L+50, T+15)
//          yellow while the motor runs, else grey; the control symbol in
//          black inside (L+39, T+4)-(L+47, T+12); the counter "%03i" at
//          (L+75, T+2); a red dot (L+56, T+5)-(L+63, T+12) while recording.
//   drive: "%d: Track: %.1f" at (L+2, T+2); LED box (L+86, T+2)-(L+102, T+14),
//          green or red (the drive's LED colour) while lit, else black.
#include "ui/statusbar.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "ui/ui.h"

static struct {
    GtkWidget *bars[UI_MAX_WINDOWS];
    int num_bars;
    char text[STATUSBAR_TEXT_SIZE];
    int tape_shown;
    int tape_motor;
    int tape_control;
    int tape_counter;
    int drive_mask;
    int *led_colors;  // the drive code's, one per drive: 0 red, 1 green
    int drive_led[2];
    double drive_track[2];
    long redraws;
} statusbar_state;

/* ------------------------------------------------------------------------ */
/* Layout */

void statusbar_compute_layout(int width, int tape_shown, int drive_mask, StatusbarLayout *layout)
{
    int last = tape_shown ? 1 : 0;
    layout->drive_part[0] = layout->drive_part[1] = -1;
    layout->slot_drive[0] = layout->slot_drive[1] = -1;
    int slot = 0;
    for (int drive = 0; drive < 2; drive++) {
        if (drive_mask & (1 << drive)) {
            layout->slot_drive[slot++] = drive;
            layout->drive_part[drive] = ++last;
        }
    }
    layout->parts = last + 1;
    for (int i = 0; i <= last; i++)
        layout->right[i] = width - STATUSBAR_PART_WIDTH * (last - i);
}

void statusbar_format_counter(int counter, char *buf, int size)
{
    snprintf(buf, (size_t)size, "%03i", counter);
}

void statusbar_format_track(int drive, double track, char *buf, int size)
{
    snprintf(buf, (size_t)size, "%d: Track: %.1f", drive + 8, track);
}

static void statusbar_layout_of(GtkWidget *bar, StatusbarLayout *layout)
{
    statusbar_compute_layout(gtk_widget_get_allocated_width(bar), statusbar_state.tape_shown,
                             statusbar_state.drive_mask, layout);
}

/* ------------------------------------------------------------------------ */
/* Drawing */

int statusbar_fitted_font_size(int size, int text_width, int box_width)
{
    if (text_width <= box_width || text_width <= 0 || box_width <= 0)
        return size;
    return (int)((long long)size * box_width / text_width);
}

// The parts' boxes were laid out for a small font: a text wider than its
// box is drawn in a smaller size of the same font, not cut off. Glyph
// widths are whole pixels, so the size is measured again until it fits.
static void statusbar_fit_layout(PangoLayout *layout, int w)
{
    int width, height;
    pango_layout_get_pixel_size(layout, &width, &height);
    if (width <= w)
        return;
    const PangoFontDescription *own = pango_layout_get_font_description(layout);
    PangoFontDescription *desc = pango_font_description_copy(
        own != nullptr ? own : pango_context_get_font_description(pango_layout_get_context(layout)));
    int size = pango_font_description_get_size(desc);
    for (int tries = 0; tries < 8 && width > w; tries++) {
        int fitted = statusbar_fitted_font_size(size, width, w);
        size = fitted < size ? fitted : size - PANGO_SCALE / 4;
        if (pango_font_description_get_size_is_absolute(desc))
            pango_font_description_set_absolute_size(desc, size);
        else
            pango_font_description_set_size(desc, size);
        pango_layout_set_font_description(layout, desc);
        pango_layout_get_pixel_size(layout, &width, &height);
    }
    pango_font_description_free(desc);
}

static void statusbar_text(GtkWidget *bar, cairo_t *cr, const char *text, int x, int y, int w, int h,
                           bool fit = true)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    GdkRGBA color;
    GtkStyleContext *style = gtk_widget_get_style_context(bar);
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &color);
    gdk_cairo_set_source_rgba(cr, &color);
    PangoLayout *layout = gtk_widget_create_pango_layout(bar, text);
    if (fit)
        statusbar_fit_layout(layout, w);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

static void statusbar_fill(cairo_t *cr, double r, double g, double b, int x0, int y0, int x1, int y1)
{
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
}

// A right-pointing chevron through (x, y), (x+4, y+4), (x, y+8), or its mirror.
static void statusbar_chevron(cairo_t *cr, int x, int y, int left)
{
    int tip = left ? x : x + 4;
    int back = left ? x + 4 : x;
    cairo_move_to(cr, back + 0.5, y + 0.5);
    cairo_line_to(cr, tip + 0.5, y + 4.5);
    cairo_line_to(cr, back + 0.5, y + 8.5);
    cairo_stroke(cr);
}

static void statusbar_draw_tape(GtkWidget *bar, cairo_t *cr, int L, int T)
{
    statusbar_text(bar, cr, "Tape:", L + 2, T + 2, 32, 16);
    if (statusbar_state.tape_motor)
        statusbar_fill(cr, 1, 1, 0, L + 36, T + 1, L + 50, T + 15);
    else
        statusbar_fill(cr, 0.5, 0.5, 0.5, L + 36, T + 1, L + 50, T + 15);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    int x = L + 39, y = T + 4;
    switch (statusbar_state.tape_control) {
    case 0:  // stop
        statusbar_fill(cr, 0, 0, 0, x, y, L + 47, T + 12);
        break;
    case 1:  // play
    case 4:  // record: play and a red dot
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 4, y + 4);
        cairo_line_to(cr, x, y + 8);
        cairo_close_path(cr);
        cairo_fill(cr);
        if (statusbar_state.tape_control == 4) {
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_save(cr);
            cairo_translate(cr, L + 59.5, T + 8.5);
            cairo_scale(cr, 3.5, 3.5);
            cairo_arc(cr, 0, 0, 1, 0, 2 * G_PI);
            cairo_restore(cr);
            cairo_fill(cr);
        }
        break;
    case 2:  // forward
        statusbar_chevron(cr, x, y, 0);
        statusbar_chevron(cr, x + 4, y, 0);
        break;
    case 3:  // rewind
        statusbar_chevron(cr, x, y, 1);
        statusbar_chevron(cr, x + 4, y, 1);
        break;
    default:
        break;
    }
    char counter[16];
    statusbar_format_counter(statusbar_state.tape_counter, counter, sizeof counter);
    statusbar_text(bar, cr, counter, L + 75, T + 2, 35, 16);
}

static void statusbar_draw_drive(GtkWidget *bar, cairo_t *cr, int drive, int L, int T)
{
    char text[64];
    statusbar_format_track(drive, statusbar_state.drive_track[drive], text, sizeof text);
    statusbar_text(bar, cr, text, L + 2, T + 2, 82, 16);
    if (statusbar_state.drive_led[drive]) {
        int green = statusbar_state.led_colors != nullptr && statusbar_state.led_colors[drive] != 0;
        if (green)
            statusbar_fill(cr, 0, 1, 0, L + 86, T + 2, L + 102, T + 14);
        else
            statusbar_fill(cr, 1, 0, 0, L + 86, T + 2, L + 102, T + 14);
    } else {
        statusbar_fill(cr, 0, 0, 0, L + 86, T + 2, L + 102, T + 14);
    }
}

static gboolean statusbar_on_draw(GtkWidget *bar, cairo_t *cr, gpointer)
{
    StatusbarLayout layout;
    statusbar_layout_of(bar, &layout);
    int height = gtk_widget_get_allocated_height(bar);
    GtkStyleContext *style = gtk_widget_get_style_context(bar);
    gtk_render_background(style, cr, 0, 0, gtk_widget_get_allocated_width(bar), height);
    constexpr int T = 2;
    for (int part = 0; part < layout.parts; part++) {
        int left = part == 0 ? 0 : layout.right[part - 1];
        int L = left + 2;
        if (part > 0) {
            // The edge between two parts.
            cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.8);
            cairo_rectangle(cr, left, 2, 1, height - 4);
            cairo_fill(cr);
        }
        if (part == 0) {
            statusbar_text(bar, cr, statusbar_state.text, L, T, layout.right[0] - L, height - T, false);
        } else if (part == 1 && statusbar_state.tape_shown) {
            statusbar_draw_tape(bar, cr, L, T);
        } else {
            int slot = part - (statusbar_state.tape_shown ? 2 : 1);
            int drive = slot >= 0 && slot < 2 ? layout.slot_drive[slot] : -1;
            if (drive >= 0)
                statusbar_draw_drive(bar, cr, drive, L, T);
        }
    }
    return TRUE;
}

/* ------------------------------------------------------------------------ */
/* Bars */

static void statusbar_redraw_part(int part)
{
    for (int i = 0; i < statusbar_state.num_bars; i++) {
        GtkWidget *bar = statusbar_state.bars[i];
        StatusbarLayout layout;
        statusbar_layout_of(bar, &layout);
        if (part < 0 || part >= layout.parts)
            continue;
        int left = part == 0 ? 0 : layout.right[part - 1];
        gtk_widget_queue_draw_area(bar, left, 0, layout.right[part] - left, gtk_widget_get_allocated_height(bar));
        statusbar_state.redraws++;
    }
}

static void statusbar_relayout()
{
    for (int i = 0; i < statusbar_state.num_bars; i++) {
        gtk_widget_queue_draw(statusbar_state.bars[i]);
        statusbar_state.redraws++;
    }
}

static void statusbar_on_destroy(GtkWidget *bar, gpointer)
{
    for (int i = 0; i < statusbar_state.num_bars; i++) {
        if (statusbar_state.bars[i] == bar) {
            memmove(&statusbar_state.bars[i], &statusbar_state.bars[i + 1],
                    sizeof(GtkWidget *) * (size_t)(statusbar_state.num_bars - i - 1));
            statusbar_state.num_bars--;
            return;
        }
    }
}

void statusbar_create(GtkWidget *window)
{
    if (!ui_is_desktop() || window == nullptr || statusbar_state.num_bars == UI_MAX_WINDOWS)
        return;
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(window));
    if (box == nullptr || !GTK_IS_BOX(box))
        return;
    GtkWidget *bar = gtk_drawing_area_new();
    gtk_widget_set_size_request(bar, -1, STATUSBAR_HEIGHT);
    g_signal_connect(bar, "draw", G_CALLBACK(statusbar_on_draw), nullptr);
    g_signal_connect(bar, "destroy", G_CALLBACK(statusbar_on_destroy), nullptr);
    gtk_box_pack_end(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_widget_show(bar);
    statusbar_state.bars[statusbar_state.num_bars++] = bar;
}

void statusbar_destroy()
{
    while (statusbar_state.num_bars > 0)
        gtk_widget_destroy(statusbar_state.bars[0]);  // its destroy handler takes it out
}

int statusbar_get_height()
{
    return statusbar_state.num_bars > 0 ? STATUSBAR_HEIGHT : 0;
}

GtkWidget *statusbar_get_widget(int index)
{
    return index >= 0 && index < statusbar_state.num_bars ? statusbar_state.bars[index] : nullptr;
}

long statusbar_redraw_count()
{
    return statusbar_state.redraws;
}

/* ------------------------------------------------------------------------ */
/* Reports */

void statusbar_display_statustext(const char *text)
{
    snprintf(statusbar_state.text, sizeof statusbar_state.text, "%s", text != nullptr ? text : "");
    statusbar_redraw_part(0);
}

void statusbar_enable_drive_status(int drive_mask, int *led_colors)
{
    statusbar_state.drive_mask = drive_mask & 3;
    statusbar_state.led_colors = led_colors;
    statusbar_relayout();
}

static int statusbar_drive_part(int drive)
{
    StatusbarLayout layout;
    statusbar_compute_layout(0, statusbar_state.tape_shown, statusbar_state.drive_mask, &layout);
    return layout.drive_part[drive];
}

void statusbar_display_drive_track(int drive, int /*base*/, double track)
{
    if (drive < 0 || drive > 1)
        return;
    statusbar_state.drive_track[drive] = track;
    statusbar_redraw_part(statusbar_drive_part(drive));
}

void statusbar_display_drive_led(int drive, int state)
{
    if (drive < 0 || drive > 1)
        return;
    statusbar_state.drive_led[drive] = state;
    statusbar_redraw_part(statusbar_drive_part(drive));
}

void statusbar_set_tape_status(int shown)
{
    statusbar_state.tape_shown = shown != 0;
    statusbar_relayout();
}

void statusbar_display_tape_motor_status(int motor)
{
    statusbar_state.tape_motor = motor;
    statusbar_redraw_part(1);
}

void statusbar_display_tape_control_status(int control)
{
    statusbar_state.tape_control = control;
    statusbar_redraw_part(1);
}

void statusbar_display_tape_counter(int counter)
{
    if (counter == statusbar_state.tape_counter)
        return;
    statusbar_state.tape_counter = counter;
    statusbar_redraw_part(1);
}
