// Full screen over the host's monitors, and the suspension brackets around
// boxes and dialogs.
//
// Invariants:
// - The host's display mode is never changed: entering makes the window
//   cover one monitor at that monitor's own size; the "mode" settings only
//   choose the monitor, validated against the list built at start-up.
// - Entering hides the menu bar, destroys the status bars and blanks the
//   pointer; leaving undoes all three and gives the window back its
//   position and its picture's size. The accelerators stay on the window,
//   so they work in both states.
// - The suspension counter only moves while FullscreenEnabled is set:
//   nested brackets switch once on the way in and once on the way out.
// - An empty mode list (no monitor reported) leaves every value as it was,
//   and full screen stays off.
#include "ui/fullscreen.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "ui/canvas.h"
#include "ui/statusbar.h"
#include "ui/ui.h"
#include "ui/uimenu.h"

// What entering keeps to give back on leaving.
struct FullscreenSaved {
    GtkWidget *window;
    int x;
    int y;
    int active;  // the window shows full screen now
};

static struct {
    FullscreenDriver *drivers;
    FullscreenMode *modes;
    int enumerated;
    int suspended;  // the suspension counter
    FullscreenSaved saved[UI_MAX_WINDOWS];
    int num_saved;
} fullscreen_state;

/* ------------------------------------------------------------------------ */
/* Drivers and modes */

void fullscreen_enumerate()
{
    if (fullscreen_state.enumerated || !ui_is_desktop())
        return;
    fullscreen_state.enumerated = 1;
    GdkDisplay *display = gdk_display_get_default();
    if (display == nullptr)
        return;
    GdkMonitor *primary = gdk_display_get_primary_monitor(display);
    int n = gdk_display_get_n_monitors(display);
    FullscreenDriver **driver_tail = &fullscreen_state.drivers;
    FullscreenMode **mode_tail = &fullscreen_state.modes;
    for (int i = 0; i < n; i++) {
        GdkMonitor *monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        const char *model = gdk_monitor_get_model(monitor);
        FullscreenDriver *d = (FullscreenDriver *)xcalloc(1, sizeof(FullscreenDriver));
        // Without a primary monitor the first one stands in for it.
        d->is_default = primary != nullptr ? monitor == primary : i == 0;
        d->description = util_format("Monitor %d%s%s", i + 1, model != nullptr ? ": " : "",
                                     model != nullptr ? model : "");
        *driver_tail = d;
        driver_tail = &d->next;
        FullscreenMode *m = (FullscreenMode *)xcalloc(1, sizeof(FullscreenMode));
        m->driver = i;
        m->width = geometry.width;
        m->height = geometry.height;
        m->bitdepth = 32;
        // Millihertz, rounded to whole hertz.
        m->refreshrate = (gdk_monitor_get_refresh_rate(monitor) + 500) / 1000;
        *mode_tail = m;
        mode_tail = &m->next;
    }
    if (fullscreen_state.modes == nullptr)
        log_warning(LOG_HANDLE_DEFAULT, "No monitor reported: full screen is not available.");
}

const FullscreenDriver *fullscreen_get_drivers()
{
    return fullscreen_state.drivers;
}

const FullscreenMode *fullscreen_get_modes()
{
    return fullscreen_state.modes;
}

int fullscreen_validate_mode_in(const FullscreenMode *modes, int *driver, int *width, int *height, int *bitdepth,
                                int *refreshrate)
{
    if (modes == nullptr)
        return -1;
    const FullscreenMode *m;
    for (m = modes; m != nullptr && m->driver != *driver; m = m->next) {
    }
    if (m == nullptr)
        *driver = modes->driver;
    const FullscreenMode *first_of_driver = nullptr;
    for (m = modes; m != nullptr; m = m->next) {
        if (m->driver != *driver)
            continue;
        if (first_of_driver == nullptr)
            first_of_driver = m;
        if (m->bitdepth == *bitdepth)
            break;
    }
    if (m == nullptr)
        *bitdepth = first_of_driver->bitdepth;
    const FullscreenMode *first_of_depth = nullptr;
    for (m = modes; m != nullptr; m = m->next) {
        if (m->driver != *driver || m->bitdepth != *bitdepth)
            continue;
        if (first_of_depth == nullptr)
            first_of_depth = m;
        if (m->width == *width && m->height == *height)
            break;
    }
    if (m == nullptr) {
        *width = first_of_depth->width;
        *height = first_of_depth->height;
    }
    for (m = modes; m != nullptr; m = m->next) {
        if (m->driver == *driver && m->bitdepth == *bitdepth && m->width == *width && m->height == *height
            && m->refreshrate == *refreshrate)
            break;
    }
    if (m == nullptr)
        *refreshrate = 0;
    return 0;
}

int fullscreen_validate_mode(int *driver, int *width, int *height, int *bitdepth, int *refreshrate)
{
    return fullscreen_validate_mode_in(fullscreen_state.modes, driver, width, height, bitdepth, refreshrate);
}

static int fullscreen_setting(const char *name)
{
    int value = 0;
    resources_get_value(name, &value);
    return value;
}

int fullscreen_is_enabled()
{
    return fullscreen_setting("FullscreenEnabled");
}

void fullscreen_get_mode(int *width, int *height, int *bitdepth, int *refreshrate)
{
    *width = fullscreen_setting("FullscreenWidth");
    *height = fullscreen_setting("FullscreenHeight");
    *bitdepth = fullscreen_setting("FullscreenBitdepth");
    *refreshrate = fullscreen_setting("FullscreenRefreshRate");
}

/* ------------------------------------------------------------------------ */
/* Switching */

static FullscreenSaved *fullscreen_saved(GtkWidget *window, int create)
{
    for (int i = 0; i < fullscreen_state.num_saved; i++) {
        if (fullscreen_state.saved[i].window == window)
            return &fullscreen_state.saved[i];
    }
    if (!create || fullscreen_state.num_saved == UI_MAX_WINDOWS)
        return nullptr;
    FullscreenSaved *s = &fullscreen_state.saved[fullscreen_state.num_saved++];
    s->window = window;
    return s;
}

int fullscreen_is_active(GtkWidget *window)
{
    FullscreenSaved *s = fullscreen_saved(window, 0);
    return s != nullptr && s->active;
}

// The monitor of the FullscreenDevice setting; an index past the end of the
// list means the primary monitor.
static GdkMonitor *fullscreen_monitor(int *index)
{
    GdkDisplay *display = gdk_display_get_default();
    int device = fullscreen_setting("FullscreenDevice");
    int n = gdk_display_get_n_monitors(display);
    if (device >= 0 && device < n) {
        *index = device;
        return gdk_display_get_monitor(display, device);
    }
    GdkMonitor *primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < n; i++) {
        GdkMonitor *m = gdk_display_get_monitor(display, i);
        if (m == primary || (primary == nullptr && i == 0)) {
            *index = i;
            return m;
        }
    }
    *index = 0;
    return n > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

static int fullscreen_do_enter(GtkWidget *window)
{
    Canvas *canvas = canvas_find_by_hwnd(window);
    GtkWidget *area = ui_get_canvas_area(window);
    if (canvas == nullptr || area == nullptr || fullscreen_state.modes == nullptr)
        return -1;
    int index;
    GdkMonitor *monitor = fullscreen_monitor(&index);
    if (monitor == nullptr)
        return -1;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);

    FullscreenSaved *s = fullscreen_saved(window, 1);
    if (s == nullptr)
        return -1;
    if (s->active)
        return 0;
    gtk_window_get_position(GTK_WINDOW(window), &s->x, &s->y);

    statusbar_destroy();
    ui_menu_bar_set_visible(window, 0);
    // The window covers the monitor by its own size as well, so it does so
    // under a window manager that ignores the full-screen request too.
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_widget_set_size_request(area, geometry.width, geometry.height);
    gtk_window_move(GTK_WINDOW(window), geometry.x, geometry.y);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_fullscreen_on_monitor(GTK_WINDOW(window), gtk_widget_get_screen(window), index);
    GdkWindow *gdk_area = gtk_widget_get_window(area);
    if (gdk_area != nullptr) {
        GdkCursor *blank = gdk_cursor_new_for_display(gdk_window_get_display(gdk_area), GDK_BLANK_CURSOR);
        gdk_window_set_cursor(gdk_area, blank);
        g_object_unref(blank);
    }
    canvas->client_width = (unsigned int)geometry.width;
    canvas->client_height = (unsigned int)geometry.height;
    s->active = 1;
    gtk_widget_queue_draw(area);
    return 0;
}

static void fullscreen_do_leave(GtkWidget *window)
{
    Canvas *canvas = canvas_find_by_hwnd(window);
    GtkWidget *area = ui_get_canvas_area(window);
    FullscreenSaved *s = fullscreen_saved(window, 0);
    if (canvas == nullptr || area == nullptr || s == nullptr || !s->active)
        return;
    s->active = 0;
    gtk_window_unfullscreen(GTK_WINDOW(window));
    gtk_window_set_keep_above(GTK_WINDOW(window), FALSE);
    GdkWindow *gdk_area = gtk_widget_get_window(area);
    if (gdk_area != nullptr)
        gdk_window_set_cursor(gdk_area, nullptr);
    ui_menu_bar_set_visible(window, 1);
    statusbar_create(window);
    // The picture may have changed its size meanwhile.
    unsigned int width = canvas->width, height = canvas->height;
    ui_get_window_picture_size(window, &width, &height);
    canvas->client_width = width;
    canvas->client_height = height;
    gtk_widget_set_size_request(area, (gint)width, (gint)height);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_resize(GTK_WINDOW(window), 1, 1);
    gtk_window_move(GTK_WINDOW(window), s->x, s->y);
    gtk_widget_queue_draw(area);
}

FullscreenOps fullscreen_ops = {fullscreen_do_enter, fullscreen_do_leave};

void fullscreen_ops_reset()
{
    fullscreen_ops = {fullscreen_do_enter, fullscreen_do_leave};
}

int fullscreen_enter(GtkWidget *window)
{
    return fullscreen_ops.enter(window);
}

void fullscreen_leave(GtkWidget *window)
{
    fullscreen_ops.leave(window);
}

void fullscreen_toggle(GtkWidget *window)
{
    if (fullscreen_is_enabled()) {
        fullscreen_leave(window);
        resources_set_value("FullscreenEnabled", 0);
    } else if (fullscreen_enter(window) == 0) {
        resources_set_value("FullscreenEnabled", 1);
    }
}

void fullscreen_suspend(GtkWidget *window)
{
    if (!fullscreen_is_enabled())
        return;
    if (fullscreen_state.suspended == 0)
        fullscreen_leave(window);
    fullscreen_state.suspended++;
}

void fullscreen_resume(GtkWidget *window)
{
    if (!fullscreen_is_enabled())
        return;
    // A resume without its suspend (FullscreenEnabled set in between) must
    // not drive the counter below 0.
    if (fullscreen_state.suspended == 0)
        return;
    if (--fullscreen_state.suspended == 0)
        fullscreen_enter(window);
}

int fullscreen_suspension_depth()
{
    return fullscreen_state.suspended;
}
