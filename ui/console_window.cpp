// The desktop console pane: draws a ConsoleModel in a GtkDrawingArea with a
// Pango monospace font and turns keys and pointer moves into model calls.
//
// - Every console state lives from its first opening to console_close_all;
//   its pane widget may come and go.
// - Editing keys act only while console_in waits; Esc and Ctrl+C always.
// - While console_out pumps events, the pane holds the input grab: key and
//   pointer events meant for other windows are kept and handed back once the
//   next line is asked for, so a command of an emulation window never runs
//   in the middle of a monitor command. Painting goes on. The grab is taken
//   at the first output and kept until the input is handed back: taking
//   and dropping it tells every widget, far too slow for each line of a
//   long listing.
#include "ui/console_window.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "ui/console.h"
#include "ui/console_model.h"
#include "ui/ui.h"
#include "ui/uidialog.h"

enum { CONSOLE_CARET_MS = 500 };

// One named console. The record and the model live here while panes come and go, so text and
// history survive a closed pane. pane and area are null whenever no widget exists, and every
// signal handler gets this struct as its data, so it has to outlive the widgets.
struct ConsoleState {
    Console console{80, 25, 1, 0};
    ConsoleModel model;
    std::string name;
    const ConsoleOwner *owner = nullptr;
    GtkWidget *pane = nullptr;
    GtkWidget *area = nullptr;
    PangoFontDescription *font = nullptr;
    // GLib source id, 0 when no timer runs. Both console_pane_gone and console_in may remove the
    // source, so each tests the id first and zeroes it afterwards; a stale id would name a source
    // that is already gone.
    guint caret_timer = 0;
    int caret_shown = 0;
    int reading = 0;
    FILE *log = nullptr;
};

static struct {
    std::vector<ConsoleState *> consoles;
    // Holds copies made by gdk_event_copy, which this list owns until console_replay_deferred or
    // console_close_all_panes frees them.
    std::vector<GdkEvent *> deferred;  // other windows' input seen during output
    GtkWidget *grab;                   // the pane area holding the grab, referenced
} console_state;

// Does nothing when no grab is held, so callers need not check. The field is cleared before
// gtk_grab_remove, so code run by that call already sees no grab, and the reference is dropped
// last to keep the widget alive until then.
static void console_release_grab()
{
    GtkWidget *grab = console_state.grab;
    if (grab == nullptr)
        return;
    console_state.grab = nullptr;
    gtk_grab_remove(grab);
    g_object_unref(grab);
}

// Matches by the address of the embedded record first; a copy has another address and falls
// through to the second loop. The result is null when neither loop finds a state, so callers have
// to test it.
static ConsoleState *console_find(Console *console)
{
    for (ConsoleState *s : console_state.consoles) {
        if (&s->console == console)
            return s;
    }
    // The monitor hands back a copy of the record: the last opened pane.
    for (ConsoleState *s : console_state.consoles) {
        if (s->pane != nullptr)
            return s;
    }
    return nullptr;
}

// The pointer stays good across closing and reopening the pane, until console_close_all_panes
// deletes the state.
ConsoleModel *console_get_model(Console *console)
{
    ConsoleState *s = console_find(console);
    return s ? &s->model : nullptr;
}

static void console_redraw(ConsoleState *s)
{
    // The model can change while no pane is open, in which case there is nothing to repaint.
    if (s->area != nullptr)
        gtk_widget_queue_draw(s->area);
}

// Takes the pixel size of one blank as the cell size, which holds for the whole grid only because
// the font is monospace. Needs s->area and s->font set. A size of zero falls back to 8 x 16, so
// the cell size used for drawing and size requests is never zero.
static void console_measure(ConsoleState *s)
{
    PangoLayout *layout = gtk_widget_create_pango_layout(s->area, " ");
    pango_layout_set_font_description(layout, s->font);
    int w = 8, h = 16;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    s->model.char_width = w > 0 ? w : 8;
    s->model.char_height = h > 0 ? h : 16;
}

static gboolean console_draw(GtkWidget *widget, cairo_t *cr, gpointer data)
{
    ConsoleState *s = (ConsoleState *)data;
    ConsoleModel *m = &s->model;
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayout *layout = gtk_widget_create_pango_layout(widget, nullptr);
    pango_layout_set_font_description(layout, s->font);
    std::string row;
    // Each row is laid out as one string, so the glyphs advance by the font's own width. The
    // highlight and the caret are placed by char_width instead and line up only while the two
    // agree.
    for (int r = 0; r < m->rows; r++) {
        row.clear();
        for (int c = 0; c < m->columns; c++)
            row.push_back(console_model_cell(m, c, r));
        pango_layout_set_text(layout, row.c_str(), (int)row.size());
        cairo_move_to(cr, 0, r * m->char_height);
        pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    // Highlight and caret invert the cells they cover.
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    // With the difference operator a white source gives 1 minus the colour below: black text turns
    // white and the white ground turns black.
    cairo_set_source_rgb(cr, 1, 1, 1);
    if (m->selection_shown) {
        for (int r = 0; r < m->rows; r++) {
            for (int c = 0; c < m->columns; c++) {
                if (console_model_cell_selected(m, c, r))
                    cairo_rectangle(cr, c * m->char_width, r * m->char_height, m->char_width, m->char_height);
            }
        }
        // The selection is filled before the caret is added to the path. The two fills are
        // separate, so a caret over a selected cell inverts it a second time and stays visible.
        cairo_fill(cr);
    }
    if (s->caret_shown) {
        // The caret rises from the bottom of its cell. With a height of 16 it is 8 pixels tall in
        // insert mode and 4 otherwise, so in row 0 it starts at y = 8 or y = 12.
        int part = m->insert_mode ? m->char_height / 2 : m->char_height / 4;
        cairo_rectangle(cr, m->cursor_x * m->char_width, (m->cursor_y + 1) * m->char_height - part,
                        m->char_width, part);
        cairo_fill(cr);
    }
    (void)width;
    (void)height;
    return TRUE;
}

static void console_size_allocate(GtkWidget *, GdkRectangle *allocation, gpointer data)
{
    ConsoleState *s = (ConsoleState *)data;
    // The model reports only a change in visible columns or rows, so an allocation that alters
    // just a few spare pixels does not reach the owner. The record is updated first, because the
    // owner's callback is handed that record.
    if (console_model_resize(&s->model, allocation->width, allocation->height)) {
        s->console.console_xres = s->model.columns;
        s->console.console_yres = s->model.rows;
        if (s->owner != nullptr && s->owner->resized != nullptr)
            s->owner->resized(&s->console);
    }
}

static void console_copy(ConsoleState *s)
{
    // Without a shown selection the text is null and the clipboard keeps what it had. GTK takes
    // its own copy, so the string is freed here.
    char *text = console_model_selection_text(&s->model);
    if (text == nullptr)
        return;
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
    free(text);
}

// Ctrl+L: closes the log, or asks for a file to copy the console into.
static void console_toggle_log(ConsoleState *s)
{
    if (s->log != nullptr) {
        fclose(s->log);
        s->log = nullptr;
        return;
    }
    // A null result simply leaves logging off, since s->log doubles as the on/off state.
    s->log = ui_console_log_file_dialog(gtk_widget_get_toplevel(s->area));
}

static int console_is_own(ConsoleState *s, GdkWindow *window)
{
    // Compares toplevel windows, so events of any widget in the window that contains the pane
    // count as its own and are not deferred.
    return window != nullptr && s->area != nullptr && gtk_widget_get_window(s->area) != nullptr &&
           gdk_window_get_toplevel(window) == gdk_window_get_toplevel(gtk_widget_get_window(s->area));
}

// Input for another window while the pane holds the grab: kept for later.
static int console_defer(ConsoleState *s, GdkEvent *event)
{
    if (console_is_own(s, event->any.window))
        return 0;
    // GTK owns the event only for the length of the handler, so a copy is stored. Returning 1
    // makes the handler claim the event, which stops its processing for now.
    console_state.deferred.push_back(gdk_event_copy(event));
    return 1;
}

void console_replay_deferred()
{
    // The grab has to go first, or the replayed events would be routed to the pane again and
    // deferred once more.
    console_release_grab();
    std::vector<GdkEvent *> events;
    // Swapping empties the shared list before anything is put back, so events deferred from here
    // on collect in a fresh list.
    events.swap(console_state.deferred);
    for (GdkEvent *e : events) {
        // gdk_event_put queues a copy, so the stored event is still ours to free.
        gdk_event_put(e);
        gdk_event_free(e);
    }
}

static void console_hide_caret(ConsoleState *s)
{
    if (s->caret_shown) {
        s->caret_shown = 0;
        console_redraw(s);
    }
}

// Returning TRUE claims the key, FALSE lets GTK offer it to other widgets. The tests run from the
// keys that work at any time to those that need a waiting console_in, and each editing key or
// character ends in a single model call and a repaint.
static gboolean console_key_press(GtkWidget *, GdkEventKey *event, gpointer data)
{
    ConsoleState *s = (ConsoleState *)data;
    if (console_defer(s, (GdkEvent *)event))
        return TRUE;
    ConsoleModel *m = &s->model;
    guint key = event->keyval;
    int ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    // Handled before the reading test, because Esc matters most while output is running:
    // console_out_text looks at the model's esc flag after dispatching events.
    if (key == GDK_KEY_Escape) {
        console_model_char(m, 27);
        return TRUE;
    }
    if (ctrl && (key == GDK_KEY_c || key == GDK_KEY_C)) {
        console_copy(s);
        return TRUE;
    }
    if (!s->reading)
        return FALSE;
    console_hide_caret(s);
    static const struct {
        guint keyval;
        ConsoleKey key;
    } keys[] = {
        {GDK_KEY_Home, CONSOLE_KEY_HOME},     {GDK_KEY_End, CONSOLE_KEY_END},
        {GDK_KEY_Left, CONSOLE_KEY_LEFT},     {GDK_KEY_Right, CONSOLE_KEY_RIGHT},
        {GDK_KEY_Up, CONSOLE_KEY_UP},         {GDK_KEY_Down, CONSOLE_KEY_DOWN},
        {GDK_KEY_Insert, CONSOLE_KEY_INSERT}, {GDK_KEY_Delete, CONSOLE_KEY_DELETE},
    };
    for (const auto &k : keys) {
        if (k.keyval == key) {
            console_model_key(m, k.key);
            console_redraw(s);
            return TRUE;
        }
    }
    // Collects the character code for the model, with -1 for keys that have none. Other Ctrl or
    // Alt combinations stay at -1 and are passed on instead of being typed.
    int c = -1;
    if (ctrl && (key == GDK_KEY_l || key == GDK_KEY_L))
        c = 12;
    else if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter)
        c = 13;
    else if (key == GDK_KEY_BackSpace)
        c = 8;
    else if (!ctrl && !(event->state & GDK_MOD1_MASK)) {
        // Only printable ASCII, 32 to 126, is typed. A keysym without a character yields 0 and is
        // dropped by the same test.
        gunichar u = gdk_keyval_to_unicode(key);
        if (u >= 32 && u < 127)
            c = (int)u;
    }
    if (c < 0)
        return FALSE;
    // Only the log request needs the window. Enter needs nothing here, since console_in polls
    // line_ready, and Ctrl+C was dealt with above.
    if (console_model_char(m, c) == CONSOLE_ACTION_LOG)
        console_toggle_log(s);
    console_redraw(s);
    return TRUE;
}

static gboolean console_button_press(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    ConsoleState *s = (ConsoleState *)data;
    if (console_defer(s, (GdkEvent *)event))
        return TRUE;
    // Double and triple clicks arrive as extra events of another type and are left out. A second
    // button pressed during a drag must not restart the selection.
    if (event->type != GDK_BUTTON_PRESS || s->model.selecting || (event->button != 1 && event->button != 3))
        return FALSE;
    gtk_widget_grab_focus(widget);
    console_model_select_begin(&s->model, (int)event->x, (int)event->y, event->button == 3);
    console_redraw(s);
    return TRUE;
}

static gboolean console_motion(GtkWidget *widget, GdkEventMotion *event, gpointer data)
{
    ConsoleState *s = (ConsoleState *)data;
    // Motion for another window is not stored like keys and clicks; its coordinates are relative
    // to that window and would mean nothing in this grid.
    if (!s->model.selecting || !console_is_own(s, event->window))
        return FALSE;
    console_model_select_track(&s->model, (int)event->x, (int)event->y, gtk_widget_get_allocated_width(widget),
                               gtk_widget_get_allocated_height(widget));
    console_redraw(s);
    return TRUE;
}

static gboolean console_button_release(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    ConsoleState *s = (ConsoleState *)data;
    if (console_defer(s, (GdkEvent *)event))
        return TRUE;
    if (!s->model.selecting)
        return FALSE;
    console_model_select_end(&s->model, (int)event->x, (int)event->y, gtk_widget_get_allocated_width(widget),
                             gtk_widget_get_allocated_height(widget));
    console_redraw(s);
    return TRUE;
}

// Detaches the state from its dying widgets but keeps the state itself. It runs from the destroy
// signal, so every way of closing the pane passes through here.
static void console_pane_gone(ConsoleState *s)
{
    if (s->caret_timer != 0) {
        g_source_remove(s->caret_timer);
        s->caret_timer = 0;
    }
    s->caret_shown = 0;
    // Has to come before area is cleared, as the grab is recognised by comparing with it. A grab
    // held by another console's pane is left alone.
    if (console_state.grab != nullptr && console_state.grab == s->area)
        console_release_grab();
    s->pane = s->area = nullptr;
    console_model_select_clear(&s->model);
    // A waiting console_in returns an empty line.
    console_model_abort_input(&s->model);
}

static void console_pane_destroyed(GtkWidget *, gpointer data)
{
    console_pane_gone((ConsoleState *)data);
}

static void console_close_clicked(GtkButton *, gpointer data)
{
    ConsoleState *s = (ConsoleState *)data;
    // Destroying the box runs console_pane_gone at once, so by the time the owner's callback is
    // called, pane and area are already null.
    if (s->pane != nullptr)
        gtk_widget_destroy(s->pane);
    if (s->owner != nullptr && s->owner->closed != nullptr)
        s->owner->closed();
}

Console *console_open_pane(const char *name, const ConsoleOwner *owner, GtkWidget **pane)
{
    ConsoleState *s = nullptr;
    for (ConsoleState *c : console_state.consoles) {
        if (c->name == name)
            s = c;
    }
    if (s == nullptr) {
        // The vector holds pointers, so the address of the record returned to the caller stays the
        // same when more consoles are added.
        s = new ConsoleState;
        s->name = name;
        // New states go to the front, where the fallback in console_find starts looking.
        console_state.consoles.insert(console_state.consoles.begin(), s);
    }
    s->owner = owner;
    if (s->font == nullptr)
        s->font = pango_font_description_from_string("Monospace 10");

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget *title = gtk_label_new(name);
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(header), title, TRUE, TRUE, 4);
    GtkWidget *close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(close, "Close the console");
    gtk_widget_set_name(close, "console-close");
    gtk_box_pack_end(GTK_BOX(header), close, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), header, FALSE, FALSE, 0);

    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(area, TRUE);
    gtk_widget_add_events(area, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_POINTER_MOTION_MASK);
    s->pane = box;
    s->area = area;
    console_measure(s);
    // Room for 30 columns (or the cursor's) and 10 rows at least.
    int min_columns = s->model.cursor_x + 1 > 30 ? s->model.cursor_x + 1 : 30;
    // With the cursor in column 40 and 8 x 16 cells the request is 41 * 8 = 328 by 160 pixels;
    // with the cursor near the left edge it is 240 by 160.
    gtk_widget_set_size_request(area, min_columns * s->model.char_width, 10 * s->model.char_height);
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
    g_signal_connect(area, "draw", G_CALLBACK(console_draw), s);
    g_signal_connect(area, "size-allocate", G_CALLBACK(console_size_allocate), s);
    g_signal_connect(area, "key-press-event", G_CALLBACK(console_key_press), s);
    g_signal_connect(area, "button-press-event", G_CALLBACK(console_button_press), s);
    g_signal_connect(area, "button-release-event", G_CALLBACK(console_button_release), s);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(console_motion), s);
    g_signal_connect(close, "clicked", G_CALLBACK(console_close_clicked), s);
    g_signal_connect(box, "destroy", G_CALLBACK(console_pane_destroyed), s);
    gtk_widget_show_all(box);
    // A reopened console keeps its model's size, and size-allocate reports only changes, so the
    // record is brought in line here.
    s->console.console_xres = s->model.columns;
    s->console.console_yres = s->model.rows;
    s->console.console_can_stay_open = 1;
    *pane = box;
    return &s->console;
}

void console_close_pane(Console *console)
{
    ConsoleState *s = console_find(console);
    if (s == nullptr || s->pane == nullptr)
        return;
    gtk_widget_destroy(s->pane);
}

int console_out_text(Console *console, const char *text)
{
    ConsoleState *s = console_find(console);
    if (s == nullptr)
        return 0;
    // Cleared on each call, so the result tells only of an Esc pressed during this output.
    s->model.esc = 0;
    if (s->log != nullptr)
        fputs(text, s->log);
    console_hide_caret(s);
    console_model_write(&s->model, text);
    console_redraw(s);
    // Painting and the pane's own keys (Esc) are served; other windows'
    // input waits (see console_defer).
    if (s->area != nullptr && console_state.grab != s->area) {
        // Another console's pane may still hold the grab; there is one grab record, so that one is
        // released before this pane takes over.
        console_release_grab();
        console_state.grab = GTK_WIDGET(g_object_ref(s->area));
        gtk_grab_add(s->area);
    }
    // Handlers run inside this call and may even destroy the pane. The state outlives it, so s can
    // still be read below.
    ui_dispatch_events();
    return s->model.esc ? -1 : 0;
}

static gboolean console_caret_blink(gpointer data)
{
    ConsoleState *s = (ConsoleState *)data;
    s->caret_shown ^= 1;
    console_redraw(s);
    return G_SOURCE_CONTINUE;
}

char *console_in(Console *console)
{
    ConsoleState *s = console_find(console);
    // The caller frees the result in every case, so even the empty answer is allocated.
    if (s == nullptr || s->pane == nullptr)
        return strdup("");
    console_replay_deferred();
    console_model_begin_input(&s->model);
    s->caret_timer = g_timeout_add(CONSOLE_CARET_MS, console_caret_blink, s);
    s->reading = 1;
    if (s->area != nullptr && !gtk_widget_has_focus(s->area))
        gtk_widget_grab_focus(s->area);
    // A nested event loop: Enter, the loss of the pane or console_wake has to make the line ready,
    // and each of them arrives through an event handled here.
    while (!s->model.line_ready)
        ui_dispatch_next_event();
    s->reading = 0;
    char *line = console_model_take_line(&s->model);
    // The typed line does not pass through console_out_text, so it is logged separately.
    if (s->log != nullptr)
        fprintf(s->log, "%s\n", line);
    // The timer is already gone when the pane was closed during the wait.
    if (s->caret_timer != 0) {
        g_source_remove(s->caret_timer);
        s->caret_timer = 0;
    }
    console_hide_caret(s);
    return line;
}

void console_wake(Console *console)
{
    ConsoleState *s = console_find(console);
    // An idle console is left untouched; ending an input that nobody waits for would only change
    // its model.
    if (s != nullptr && s->reading)
        console_model_abort_input(&s->model);
}

void console_close_all_panes()
{
    console_release_grab();
    for (ConsoleState *s : console_state.consoles) {
        // The destroy handler still uses the state and its model, so the pane goes before either
        // is freed.
        if (s->pane != nullptr)
            gtk_widget_destroy(s->pane);
        if (s->log != nullptr)
            fclose(s->log);
        if (s->caret_timer != 0)
            g_source_remove(s->caret_timer);
        if (s->font != nullptr)
            pango_font_description_free(s->font);
        console_model_free(&s->model);
        delete s;
    }
    console_state.consoles.clear();
    // Deferred events are dropped here, not replayed.
    for (GdkEvent *e : console_state.deferred)
        gdk_event_free(e);
    console_state.deferred.clear();
}
