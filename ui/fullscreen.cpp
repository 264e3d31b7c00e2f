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
#include "ui/uiform.h"
#include "ui/uimenu.h"
#include "ui/uipropsheet.h"

// What entering keeps to give back on leaving.
struct FullscreenSaved {
    // The key of the entry: fullscreen_saved finds a window's slot by comparing this pointer.
    GtkWidget *window;
    int x;
    int y;
    int active;  // the window shows full screen now
};

// Static storage starts as all zeros, so both lists are empty, nothing is suspended and every
// saved slot is inactive until the code below fills them.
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
    // The desktop test comes before the flag is set, so a call made without a desktop leaves the
    // lists open to a later call; once the flag is set, further calls return here.
    if (fullscreen_state.enumerated || !ui_is_desktop())
        return;
    // Set before the display is looked up, so a missing display is not tried again; the lists then
    // stay empty and entering full screen returns -1.
    fullscreen_state.enumerated = 1;
    GdkDisplay *display = gdk_display_get_default();
    if (display == nullptr)
        return;
    GdkMonitor *primary = gdk_display_get_primary_monitor(display);
    int n = gdk_display_get_n_monitors(display);
    // Each tail points at the link to fill next, so nodes are appended in monitor order. A
    // driver's position in its list therefore equals its GDK monitor index, which is also what
    // FullscreenMode.driver and FullscreenDevice hold.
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
        // The text counts from 1 while the index counts from 0: monitor 0 without a model reads
        // "Monitor 1", and with model "ABC" it reads "Monitor 1: ABC".
        d->description = util_format("Monitor %d%s%s", i + 1, model != nullptr ? ": " : "",
                                     model != nullptr ? model : "");
        *driver_tail = d;
        driver_tail = &d->next;
        // One mode per monitor, its current geometry, since the display mode is not changed. The
        // rate is rounded by adding 500 before dividing: 59940 gives 60440 / 1000 = 60.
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

// Installs the caller's lists in place of the monitors found. The pointers are kept, not copied,
// so the nodes must outlive their use here; the flag stops a later fullscreen_enumerate from
// replacing them.
void fullscreen_use_lists(FullscreenDriver *drivers, FullscreenMode *modes)
{
    fullscreen_state.drivers = drivers;
    fullscreen_state.modes = modes;
    fullscreen_state.enumerated = 1;
}

const FullscreenDriver *fullscreen_get_drivers()
{
    return fullscreen_state.drivers;
}

const FullscreenMode *fullscreen_get_modes()
{
    return fullscreen_state.modes;
}

// Corrects the values in place from the most general to the most specific: driver, bit depth,
// size, refresh rate. Each step searches only modes that match the values already settled. With
// modes {0, 1920x1080, 32, 60} and {1, 1280x1024, 32, 75}, a request for driver 1, 1920x1080, 16
// bits, 60 Hz becomes driver 1, 32 bits, 1280x1024, rate 0. Returns -1 with nothing changed for an
// empty list, else 0.
int fullscreen_validate_mode_in(const FullscreenMode *modes, int *driver, int *width, int *height, int *bitdepth,
                                int *refreshrate)
{
    if (modes == nullptr)
        return -1;
    const FullscreenMode *m;
    for (m = modes; m != nullptr && m->driver != *driver; m = m->next) {
    }
    // Falling back to the driver of the first mode guarantees that at least one mode matches
    // *driver, so first_of_driver is set whenever the next step needs it.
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
    // A null m means the loop ran to its end without a matching depth. After this, some mode has
    // both the driver and the depth, so first_of_depth cannot be null below.
    if (m == nullptr)
        *bitdepth = first_of_driver->bitdepth;
    const FullscreenMode *first_of_depth = nullptr;
    for (m = modes; m != nullptr; m = m->next) {
        if (m->driver != *driver || m->bitdepth != *bitdepth)
            continue;
        if (first_of_depth == nullptr)
            first_of_depth = m;
        // Width and height are matched and replaced as a pair; mixing one of each could give a
        // size that no mode has.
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
    // Rate 0 is the "Default" entry of the refresh list, so an unknown rate falls back to that
    // rather than to another mode's rate.
    if (m == nullptr)
        *refreshrate = 0;
    return 0;
}

int fullscreen_validate_mode(int *driver, int *width, int *height, int *bitdepth, int *refreshrate)
{
    return fullscreen_validate_mode_in(fullscreen_state.modes, driver, width, height, bitdepth, refreshrate);
}

// Starting from 0 gives a defined result even when the lookup stores nothing; its return value is
// not examined.
static int fullscreen_setting(const char *name)
{
    int value = 0;
    resources_get_value(name, &value);
    return value;
}

// Reads the setting, not the window: during a suspension this still returns the setting while
// fullscreen_is_active returns 0 for the window that was left.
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
    // Looks the window up first, so each window has one slot at most. A new slot is taken at the
    // end only when create is set and there is room; otherwise the result is null, which callers
    // must check.
    for (int i = 0; i < fullscreen_state.num_saved; i++) {
        if (fullscreen_state.saved[i].window == window)
            return &fullscreen_state.saved[i];
    }
    if (!create || fullscreen_state.num_saved == UI_MAX_WINDOWS)
        return nullptr;
    // The slots sit in a fixed array, so the returned pointer stays valid as more windows are
    // added. A fresh slot has active 0 from the zeroed storage.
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
    // A negative setting is turned down as well as one past the end: with two monitors only 0 and
    // 1 are taken directly, and -1 or 2 goes on to the primary monitor.
    if (device >= 0 && device < n) {
        *index = device;
        return gdk_display_get_monitor(display, device);
    }
    GdkMonitor *primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < n; i++) {
        GdkMonitor *m = gdk_display_get_monitor(display, i);
        // The primary monitor has to be found by walking the list because the caller needs its
        // index for gtk_window_fullscreen_on_monitor, not just the pointer. With no primary
        // monitor, the first one is taken.
        if (m == primary || (primary == nullptr && i == 0)) {
            *index = i;
            return m;
        }
    }
    *index = 0;
    return n > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// All the checks that can fail come before the first change to the window, so a result of -1
// leaves it as it was. 0 means the window is in full screen, including when it already was.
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
    // Returning here keeps a second enter from overwriting the saved position with that of the
    // full-screen window.
    if (s->active)
        return 0;
    // The position must be read before the move below, or leaving would put the window back at the
    // monitor's corner.
    gtk_window_get_position(GTK_WINDOW(window), &s->x, &s->y);

    statusbar_destroy();
    ui_menu_bar_set_visible(window, 0);
    // The window covers the monitor by its own size as well, so it does so
    // under a window manager that ignores the full-screen request too.
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_widget_set_size_request(area, geometry.width, geometry.height);
    // Geometry is in the coordinates of the whole desktop, so a second monitor to the right of a
    // 1920 pixel wide one puts the window at x = 1920.
    gtk_window_move(GTK_WINDOW(window), geometry.x, geometry.y);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_fullscreen_on_monitor(GTK_WINDOW(window), gtk_widget_get_screen(window), index);
    // An area not yet realized has no GdkWindow; the pointer is then left alone and the rest of
    // the switch goes on.
    GdkWindow *gdk_area = gtk_widget_get_window(area);
    if (gdk_area != nullptr) {
        GdkCursor *blank = gdk_cursor_new_for_display(gdk_window_get_display(gdk_area), GDK_BLANK_CURSOR);
        gdk_window_set_cursor(gdk_area, blank);
        // The GdkWindow holds its own reference to the cursor, so the one from the constructor is
        // dropped here.
        g_object_unref(blank);
    }
    // The canvas has to know the new client size before the redraw queued below; leaving sets both
    // fields back to the picture's size.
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
    // Only a window marked active is undone. A repeated leave, or one for a window that never
    // entered, does nothing, so no second status bar is created and the window is not moved to an
    // unset position.
    if (canvas == nullptr || area == nullptr || s == nullptr || !s->active)
        return;
    s->active = 0;
    gtk_window_unfullscreen(GTK_WINDOW(window));
    gtk_window_set_keep_above(GTK_WINDOW(window), FALSE);
    // A null cursor makes the area use its parent window's cursor again, which ends the blanking.
    GdkWindow *gdk_area = gtk_widget_get_window(area);
    if (gdk_area != nullptr)
        gdk_window_set_cursor(gdk_area, nullptr);
    ui_menu_bar_set_visible(window, 1);
    statusbar_create(window);
    // The picture may have changed its size meanwhile.
    unsigned int width = canvas->width, height = canvas->height;
    // Width and height start as the canvas's own size, which stands if the call stores nothing.
    ui_get_window_picture_size(window, &width, &height);
    canvas->client_width = width;
    canvas->client_height = height;
    gtk_widget_set_size_request(area, (gint)width, (gint)height);
    // A window that is not resizable takes its size from what its contents request, so the area's
    // request set just above decides it. The 1x1 resize asks for the smallest size allowed,
    // dropping the monitor-sized one.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_resize(GTK_WINDOW(window), 1, 1);
    // Comes after the window has left full screen and has its new size, using the position kept by
    // fullscreen_do_enter.
    gtk_window_move(GTK_WINDOW(window), s->x, s->y);
    gtk_widget_queue_draw(area);
}

// Every switch below goes through this table by way of fullscreen_enter and fullscreen_leave, so
// replacing its entries redirects toggling and suspension too. A replacement enter must return 0
// on success, as fullscreen_toggle tests for it.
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

// FullscreenEnabled is set only after entering returned 0, so a failed attempt leaves the setting
// off and the suspension brackets idle.
void fullscreen_toggle(GtkWidget *window)
{
    if (fullscreen_is_enabled()) {
        fullscreen_leave(window);
        resources_set_value("FullscreenEnabled", 0);
    } else if (fullscreen_enter(window) == 0) {
        resources_set_value("FullscreenEnabled", 1);
    }
}

// FullscreenEnabled stays set while suspended, which is how the matching resume knows to act. With
// two nested brackets the counter goes 0, 1, 2, 1, 0: the window leaves at the first step and
// enters again at the last. Each suspend needs its own resume.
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
    // Only the outermost resume brings the counter to 0 and switches back; an inner one just
    // counts down.
    if (--fullscreen_state.suspended == 0)
        fullscreen_enter(window);
}

int fullscreen_suspension_depth()
{
    return fullscreen_state.suspended;
}

/* ------------------------------------------------------------------------ */
/* Settings page */

static void fullscreen_choice_add(FullscreenChoice **list, char *text, int value)
{
    FullscreenChoice *c = (FullscreenChoice *)xcalloc(1, sizeof(FullscreenChoice));
    c->text = text;
    c->value = value;
    FullscreenChoice **at = list;
    FullscreenChoice *previous = nullptr;
    // Stops at the link before the first larger value: adding 75 to 60, 144 passes 60 and stops at
    // 144, giving 60, 75, 144. Because equal values are passed too, a new one goes after them.
    while (*at != nullptr && (*at)->value <= value) {
        previous = *at;
        at = &(*at)->next;
    }
    // Working on the link itself makes the empty list and an insertion at the head the same case
    // as any other; previous is then null for the first node.
    c->next = *at;
    c->previous = previous;
    if (c->next != nullptr)
        c->next->previous = c;
    *at = c;
}

static int fullscreen_choice_has(const FullscreenChoice *list, int value)
{
    for (; list != nullptr; list = list->next) {
        if (list->value == value)
            return 1;
    }
    return 0;
}

void fullscreen_free_choices(FullscreenChoice *list)
{
    while (list != nullptr) {
        // The link is read before the node is freed. A null list is accepted and does nothing.
        FullscreenChoice *next = list->next;
        free(list->text);
        free(list);
        list = next;
    }
}

// Lists each depth of the driver once, ascending. The duplicate test comes first, so no text is
// allocated for a depth already listed. The caller frees the result.
FullscreenChoice *fullscreen_build_depth_list(const FullscreenMode *modes, int driver)
{
    FullscreenChoice *list = nullptr;
    for (const FullscreenMode *m = modes; m != nullptr; m = m->next) {
        if (m->driver == driver && !fullscreen_choice_has(list, m->bitdepth))
            fullscreen_choice_add(&list, util_format("%d", m->bitdepth), m->bitdepth);
    }
    return list;
}

FullscreenChoice *fullscreen_build_resolution_list(const FullscreenMode *modes, int driver, int bitdepth)
{
    FullscreenChoice *list = nullptr;
    for (const FullscreenMode *m = modes; m != nullptr; m = m->next) {
        // Packs a size into one number, width in the upper 16 bits and height in the lower:
        // 1920x1080 becomes 1920 * 65536 + 1080 = 125830200. Sorting by it orders by width, then
        // height. The height must stay below 65536 or it would spill into the width.
        int value = m->width * 65536 + m->height;
        if (m->driver == driver && m->bitdepth == bitdepth && !fullscreen_choice_has(list, value))
            fullscreen_choice_add(&list, util_format("%dx%d", m->width, m->height), value);
    }
    return list;
}

FullscreenChoice *fullscreen_build_refresh_list(const FullscreenMode *modes, int driver, int bitdepth, int width,
                                                int height)
{
    FullscreenChoice *list = nullptr;
    // Added before the modes, so the list is never empty; a mode whose rate is 0 is then dropped
    // as a duplicate of this entry.
    fullscreen_choice_add(&list, util_format("Default"), 0);
    for (const FullscreenMode *m = modes; m != nullptr; m = m->next) {
        if (m->driver == driver && m->bitdepth == bitdepth && m->width == width && m->height == height
            && !fullscreen_choice_has(list, m->refreshrate))
            fullscreen_choice_add(&list, util_format("%d", m->refreshrate), m->refreshrate);
    }
    return list;
}

// The page's working values and its lists; one page is open at a time.
static struct {
    int driver, bitdepth, width, height, refreshrate;
    // Kept between refreshes because a combo box reports only an index, which
    // fullscreen_page_chosen looks up in the list that filled it. Each refresh frees and rebuilds
    // them.
    FullscreenChoice *depths, *resolutions, *refreshrates;
    int refreshing;  // the lists are being filled: their changes are no choice
} fullscreen_page;

const char fullscreen_settings_dialog_text[] =
    UIPROP_PAGE_BEGIN(1320)
    UIPROP_ROW_BEGIN UIPROP_LABEL("Device") UIPROP_COMBO(1321, "False") UIPROP_ROW_END
    UIPROP_ROW_BEGIN UIPROP_LABEL("Bit depth") UIPROP_COMBO(1323, "False") UIPROP_ROW_END
    UIPROP_ROW_BEGIN UIPROP_LABEL("Resolution") UIPROP_COMBO(1322, "False") UIPROP_ROW_END
    UIPROP_ROW_BEGIN UIPROP_LABEL("Refresh rate") UIPROP_COMBO(1324, "False") UIPROP_ROW_END
    UIPROP_PAGE_END;

// Fills combo box id from a choice list and selects value (none when the
// list lacks it).
static void fullscreen_page_fill(GtkBuilder *form, int id, const FullscreenChoice *list, int value)
{
    int n = 0;
    for (const FullscreenChoice *c = list; c != nullptr; c = c->next)
        n++;
    // At least one element is allocated, so an empty list does not ask for a block of size 0.
    UiFormValue *values = (UiFormValue *)xcalloc((size_t)(n > 0 ? n : 1), sizeof(UiFormValue));
    n = 0;
    for (const FullscreenChoice *c = list; c != nullptr; c = c->next)
        values[n++] = {c->text, c->value};
    uiform_combo_fill(form, id, values, n);
    uiform_combo_select(form, id, values, n, value, -1);
    free(values);
}

// The value of the entry chosen in combo box id, or -1 when none is.
static int fullscreen_page_chosen(GtkBuilder *form, int id, const FullscreenChoice *list)
{
    int index = gtk_combo_box_get_active(GTK_COMBO_BOX(uiform_control(form, id)));
    // GTK reports -1 when nothing is selected; i starts at 0, so that index matches no entry and
    // -1 is returned.
    for (int i = 0; list != nullptr; list = list->next, i++) {
        if (i == index)
            return list->value;
    }
    return -1;
}

// Validates the working values first, then rebuilds the lists from driver to refresh rate, each
// one filtered by the values before it. With no modes the values stay as they are and only
// "Default" is offered as a rate.
void fullscreen_dialog_refresh(GtkBuilder *form)
{
    const FullscreenMode *modes = fullscreen_state.modes;
    // Filling and selecting in a combo box emits "changed"; without this flag
    // fullscreen_page_changed would take that for a user's choice and call this function again
    // from within itself.
    fullscreen_page.refreshing = 1;
    fullscreen_validate_mode(&fullscreen_page.driver, &fullscreen_page.width, &fullscreen_page.height,
                             &fullscreen_page.bitdepth, &fullscreen_page.refreshrate);
    FullscreenChoice *drivers = nullptr;
    int index = 0;
    // Appended in list order: the index is the value, so the order stays.
    for (const FullscreenDriver *d = fullscreen_state.drivers; d != nullptr; d = d->next)
        fullscreen_choice_add(&drivers, stralloc(d->description), index++);
    fullscreen_page_fill(form, 1321, drivers, fullscreen_page.driver);
    // The driver list can go at once, unlike the other three: its values equal the combo box
    // index, so nothing has to be looked up later.
    fullscreen_free_choices(drivers);

    fullscreen_free_choices(fullscreen_page.depths);
    fullscreen_page.depths = fullscreen_build_depth_list(modes, fullscreen_page.driver);
    fullscreen_page_fill(form, 1323, fullscreen_page.depths, fullscreen_page.bitdepth);
    fullscreen_free_choices(fullscreen_page.resolutions);
    fullscreen_page.resolutions = fullscreen_build_resolution_list(modes, fullscreen_page.driver,
                                                                   fullscreen_page.bitdepth);
    fullscreen_page_fill(form, 1322, fullscreen_page.resolutions,
                         fullscreen_page.width * 65536 + fullscreen_page.height);
    fullscreen_free_choices(fullscreen_page.refreshrates);
    fullscreen_page.refreshrates = fullscreen_build_refresh_list(modes, fullscreen_page.driver,
                                                                 fullscreen_page.bitdepth, fullscreen_page.width,
                                                                 fullscreen_page.height);
    fullscreen_page_fill(form, 1324, fullscreen_page.refreshrates, fullscreen_page.refreshrate);
    fullscreen_page.refreshing = 0;
}

static void fullscreen_page_changed(GtkComboBox *combo, gpointer data)
{
    if (fullscreen_page.refreshing)
        return;
    GtkBuilder *form = (GtkBuilder *)data;
    int active = gtk_combo_box_get_active(combo);
    // Nothing is selected, so there is no value to store.
    if (active < 0)
        return;
    if (combo == GTK_COMBO_BOX(uiform_control(form, 1321))) {
        fullscreen_page.driver = active;
    } else if (combo == GTK_COMBO_BOX(uiform_control(form, 1323))) {
        // The value must be taken from the current list here, before the refresh at the end frees
        // it.
        fullscreen_page.bitdepth = fullscreen_page_chosen(form, 1323, fullscreen_page.depths);
    } else if (combo == GTK_COMBO_BOX(uiform_control(form, 1322))) {
        int value = fullscreen_page_chosen(form, 1322, fullscreen_page.resolutions);
        // Undoes the packing of the resolution list: 125830200 >> 16 is 1920 and 125830200 &
        // 0xffff is 1080.
        fullscreen_page.width = value >> 16;
        fullscreen_page.height = value & 0xffff;
    } else {
        fullscreen_page.refreshrate = fullscreen_page_chosen(form, 1324, fullscreen_page.refreshrates);
    }
    // A choice can rule out the values that depend on it. Picking a monitor without the current
    // size, for example, makes the validation take that monitor's first size at the chosen depth,
    // and the lists follow.
    fullscreen_dialog_refresh(form);
}

// Choices collect in fullscreen_page and reach the settings only on apply, so closing without it
// drops them.
int fullscreen_settings_dialog_proc(GtkBuilder *form, int event, int)
{
    switch (event) {
    case UI_PAGE_INIT:
        fullscreen_page.driver = fullscreen_setting("FullscreenDevice");
        fullscreen_page.bitdepth = fullscreen_setting("FullscreenBitdepth");
        fullscreen_page.width = fullscreen_setting("FullscreenWidth");
        fullscreen_page.height = fullscreen_setting("FullscreenHeight");
        fullscreen_page.refreshrate = fullscreen_setting("FullscreenRefreshRate");
        fullscreen_dialog_refresh(form);
        // Connected after the first refresh, with the form as data so that the handler can find
        // the other combo boxes.
        for (int id : {1321, 1323, 1322, 1324})
            uiform_connect(form, id, "changed", G_CALLBACK(fullscreen_page_changed), form);
        break;
    case UI_PAGE_APPLY:
        resources_set_value("FullscreenDevice", fullscreen_page.driver);
        resources_set_value("FullscreenBitdepth", fullscreen_page.bitdepth);
        resources_set_value("FullscreenWidth", fullscreen_page.width);
        resources_set_value("FullscreenHeight", fullscreen_page.height);
        resources_set_value("FullscreenRefreshRate", fullscreen_page.refreshrate);
        break;
    case UI_PAGE_CLOSE:
        fullscreen_free_choices(fullscreen_page.depths);
        fullscreen_free_choices(fullscreen_page.resolutions);
        fullscreen_free_choices(fullscreen_page.refreshrates);
        // Cleared because the next page's first refresh frees whatever these hold; old pointers
        // would be freed twice.
        fullscreen_page.depths = fullscreen_page.resolutions = fullscreen_page.refreshrates = nullptr;
        break;
    default:
        break;
    }
    return 0;
}
