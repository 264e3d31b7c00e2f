// The monitor's register window. The register list comes from the monitor
// (mon_registers_get_list) on every paint; the window keeps only its memory
// space and the values of the last time the monitor was left.
//
// - Until the first paint there are no previous values; the first paint
//   takes the complement of every value, so all show as changed.
// - MONWIN_SUSPEND (the monitor is left, the window stays) stores the
//   current values: after the next entry only changed registers are red.
// - The window fits its client area to the text; when that size changes
//   the previous values go, so a resized window shows everything in red.
#include "ui/monregwin.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "monitor/monitor.h"
#include "ui/montool.h"

enum {
    MONREG_X = 30,
    MONREG_Y = 100,
    MONREG_SIZE = 100,
};

struct RegisterPane {
    int char_width;
    int char_height;
    int memspace;
    std::vector<DWORD> previous;
    int fitted_width;  // client size last asked for
    int fitted_height;
    GtkWidget *area;
};

int monreg_cells(const MonitorRegisterEntry *list, const std::vector<DWORD> &previous, std::vector<MonregCell> *cells)
{
    cells->clear();
    int x = 0;
    size_t i = 0;
    for (const MonitorRegisterEntry *e = list; e != nullptr; e = e->next, i++) {
        int has_previous = i < previous.size();
        DWORD old = has_previous ? previous[i] : ~e->val;
        int name_length = (int)strlen(e->name);
        int width;
        if (e->is_bits) {
            width = e->size;
            for (int k = 0; k < width; k++) {
                DWORD bit = (DWORD)1 << (width - 1 - k);
                cells->push_back({x + k, 1, (e->val & bit) ? "1" : "0", ((e->val ^ old) & bit) != 0});
            }
        } else if (e->size == 8 || e->size == 16) {
            width = e->size / 4;
            char text[8];
            snprintf(text, sizeof text, "%0*X", width, (unsigned int)e->val);
            cells->push_back({x, 1, text, e->val != old});
        } else {
            width = name_length;
        }
        cells->push_back({x + (width - name_length) / 2, 0, e->name, 0});
        x += width + 1;
    }
    return x;
}

static std::vector<DWORD> monreg_values(const MonitorRegisterEntry *list)
{
    std::vector<DWORD> values;
    for (const MonitorRegisterEntry *e = list; e != nullptr; e = e->next)
        values.push_back(e->val);
    return values;
}

static gboolean monreg_draw(GtkWidget *area, cairo_t *cr, gpointer data)
{
    RegisterPane *p = (RegisterPane *)data;
    MonitorRegisterEntry *list = mon_registers_get_list(p->memspace);
    if (p->previous.empty()) {
        p->previous = monreg_values(list);
        for (DWORD &v : p->previous)
            v = ~v;
    }
    std::vector<MonregCell> cells;
    int x = monreg_cells(list, p->previous, &cells);
    free(list);

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    PangoLayout *layout = gtk_widget_create_pango_layout(area, nullptr);
    pango_layout_set_font_description(layout, montool_font());
    for (const MonregCell &c : cells) {
        cairo_set_source_rgb(cr, c.changed ? 1 : 0, 0, 0);
        pango_layout_set_text(layout, c.text.c_str(), -1);
        cairo_move_to(cr, c.x * p->char_width, c.row * p->char_height);
        pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);

    // A request that the window system cannot meet is not asked again, so
    // the values are dropped only when the text's size really changes.
    int width = (x - 1) * p->char_width, height = 2 * p->char_height;
    if (width < 1)
        width = 1;
    if ((width != gtk_widget_get_allocated_width(area) || height != gtk_widget_get_allocated_height(area)) &&
        (width != p->fitted_width || height != p->fitted_height)) {
        p->fitted_width = width;
        p->fitted_height = height;
        gtk_widget_set_size_request(area, width, height);
        gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(area)), width, height);
        p->previous.clear();
    }
    return TRUE;
}

static void monreg_proc(GtkWidget *window, int message, int wparam, int *)
{
    RegisterPane *p = (RegisterPane *)montool_state(window);
    switch (message) {
    case MONTOOL_ACTIVATE:
        monitor_window_show_memspace(window, p->memspace);
        break;
    case MONWIN_SUSPEND: {
        MonitorRegisterEntry *list = mon_registers_get_list(p->memspace);
        std::vector<DWORD> now = monreg_values(list);
        free(list);
        for (size_t i = 0; i < p->previous.size() && i < now.size(); i++)
            p->previous[i] = now[i];
        break;
    }
    case MONWIN_SET_MEMSPACE:
        p->memspace = montool_command_space(wparam);
        monitor_window_show_memspace(window, p->memspace);
        gtk_widget_queue_draw(p->area);
        break;
    case MONWIN_UPDATE:
        gtk_widget_queue_draw(p->area);
        break;
    default:
        break;
    }
}

static void monreg_free(gpointer data)
{
    delete (RegisterPane *)data;
}

GtkWidget *monitor_reg_window_new(GtkWidget *frame)
{
    RegisterPane *p = new RegisterPane{8, 16, e_comp_space, {}, 0, 0, nullptr};
    GtkWidget *window =
        montool_window_new(frame, MONWIN_TYPE_REGISTER, "Register", "ORBA:Monitor:Reg", monreg_proc, p, monreg_free);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), MONREG_X, MONREG_Y);
    p->area = gtk_drawing_area_new();
    montool_measure(p->area, &p->char_width, &p->char_height);
    gtk_widget_set_size_request(p->area, MONREG_SIZE, MONREG_SIZE);
    gtk_container_add(GTK_CONTAINER(window), p->area);
    g_signal_connect(p->area, "draw", G_CALLBACK(monreg_draw), p);
    gtk_widget_show(p->area);
    return window;
}
