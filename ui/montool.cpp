// The common frame of the monitor's tool windows: a utility window
// transient for the monitor frame, its procedure and state attached to it,
// focus reported as MONTOOL_ACTIVATE, destruction reported to the frame
// before the state is released.
#include "ui/montool.h"

#include <gtk/gtk.h>

// Gives a plain GTK window a type, a message procedure and a state by attaching one MontoolRecord
// to it. Messages enter through montool_send, which answers the type itself and passes the rest to
// the procedure. The record lives from montool_window_new until the "destroy" signal; after that,
// sends do nothing and montool_state returns null.
struct MontoolRecord {
    int type;
    MontoolProc proc;
    gpointer state;
    GDestroyNotify free_state;
};

static const char montool_key[] = "orba-montool";

static MontoolRecord *montool_record(GtkWidget *window)
{
    return window != nullptr ? (MontoolRecord *)g_object_get_data(G_OBJECT(window), montool_key) : nullptr;
}

void montool_send(GtkWidget *window, int message, int wparam, int *lparam)
{
    MontoolRecord *r = montool_record(window);
    if (r == nullptr)
        return;
    if (message == MONWIN_GET_TYPE) {
        if (lparam != nullptr)
            *lparam = r->type;
        return;
    }
    // The frame must know its active tool first: the procedure's answer refreshes the memory-space
    // commands, which stay insensitive without one.
    if (message == MONTOOL_ACTIVATE)
        monwin_tool_activated(window);
    r->proc(window, message, wparam, lparam);
}

gpointer montool_state(GtkWidget *window)
{
    MontoolRecord *r = montool_record(window);
    return r != nullptr ? r->state : nullptr;
}

// Created on first use and shared from then on; callers must not free it.
const PangoFontDescription *montool_font()
{
    static PangoFontDescription *font;
    if (font == nullptr)
        font = pango_font_description_from_string("Monospace 10");
    return font;
}

void montool_measure(GtkWidget *widget, int *width, int *height)
{
    PangoLayout *layout = gtk_widget_create_pango_layout(widget, " ");
    pango_layout_set_font_description(layout, montool_font());
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    *width = w > 0 ? w : 8;
    *height = h > 0 ? h : 16;
}

static gboolean montool_focus_in(GtkWidget *window, GdkEvent *, gpointer)
{
    montool_send(window, MONTOOL_ACTIVATE, 0, nullptr);
    // FALSE lets GTK's own focus handling run as well.
    return FALSE;
}

static void montool_destroyed(GtkWidget *window, gpointer)
{
    MontoolRecord *r = montool_record(window);
    if (r == nullptr)
        return;
    // Detached first, so that a message sent during the teardown, or a second "destroy", finds no
    // record. The frame then drops the window from its list while the state still exists.
    g_object_set_data(G_OBJECT(window), montool_key, nullptr);
    monwin_tool_destroyed(window);
    if (r->free_state != nullptr)
        r->free_state(r->state);
    delete r;
}

GtkWidget *montool_window_new(GtkWidget *frame, int type, const char *title, const char *role, MontoolProc proc,
                              gpointer state, GDestroyNotify free_state)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_role(GTK_WINDOW(window), role);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    if (frame != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(frame));
        gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    }
    // The window takes over the state here; a null free_state leaves its release to the caller.
    MontoolRecord *r = new MontoolRecord{type, proc, state, free_state};
    g_object_set_data(G_OBJECT(window), montool_key, r);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(montool_focus_in), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(montool_destroyed), nullptr);
    return window;
}
