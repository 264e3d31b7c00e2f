// Forms from embedded GtkBuilder text: controls by number, value lists in
// combo boxes, the modal run.
#include "ui/uiform.h"

#include <gtk/gtk.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "core/vsync.h"

// Builds dialogs from GtkBuilder text and moves values between their controls and plain C data.
// uiform_control turns a number into a widget and the other accessors go through it, so a setter
// finding no control does nothing and a getter returns 0, an empty text or the fallback. A combo
// box knows only row numbers, so filling, selecting and reading must use the same value list in
// the same order. The caller owns the builder it gets; widgets and texts are only borrowed from
// it.
GtkBuilder *uiform_load(const char *xml)
{
    GtkBuilder *form = gtk_builder_new();
    GError *error = nullptr;
    if (gtk_builder_add_from_string(form, xml, -1, &error) == 0) {
        log_error(LOG_HANDLE_DEFAULT, "Dialog text does not build: %s.", error->message);
        g_error_free(error);
        g_object_unref(form);
        return nullptr;
    }
    return form;
}

GtkWidget *uiform_control(GtkBuilder *form, int id)
{
    // Room for any 32-bit number: the "c", a sign, ten digits and the terminator take 13 bytes.
    char name[16];
    snprintf(name, sizeof name, "c%d", id);
    GObject *object = gtk_builder_get_object(form, name);
    // A builder can also hold objects that are not widgets, such as list stores; those count as
    // not found. No reference is added for the caller.
    return object != nullptr && GTK_IS_WIDGET(object) ? GTK_WIDGET(object) : nullptr;
}

int uiform_get_check(GtkBuilder *form, int id)
{
    GtkWidget *w = uiform_control(form, id);
    return w != nullptr && GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

void uiform_set_check(GtkBuilder *form, int id, int on)
{
    GtkWidget *w = uiform_control(form, id);
    // A change of state emits "toggled", so a handler connected earlier runs from here too.
    if (w != nullptr && GTK_IS_TOGGLE_BUTTON(w))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on != 0);
}

void uiform_enable(GtkBuilder *form, int id, int on)
{
    GtkWidget *w = uiform_control(form, id);
    if (w != nullptr)
        gtk_widget_set_sensitive(w, on != 0);
}

void uiform_combo_fill(GtkBuilder *form, int id, const UiFormValue *values, int n)
{
    GtkWidget *w = uiform_control(form, id);
    if (w == nullptr || !GTK_IS_COMBO_BOX_TEXT(w))
        return;
    // Emptying first keeps a second fill from doubling the rows; afterwards row i shows values[i].
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w));
    for (int i = 0; i < n; i++)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), values[i].text);
}

void uiform_combo_select(GtkBuilder *form, int id, const UiFormValue *values, int n, int value, int fallback)
{
    GtkWidget *w = uiform_control(form, id);
    if (w == nullptr || !GTK_IS_COMBO_BOX(w))
        return;
    // The fallback is a row number here, not a value. With values 10 and 20, asking for 20 selects
    // row 1, and asking for 30 with fallback 0 selects row 0. The first match wins when a value
    // occurs twice.
    int index = fallback;
    for (int i = 0; i < n; i++) {
        if (values[i].value == value) {
            index = i;
            break;
        }
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(w), index);
}

int uiform_combo_value(GtkBuilder *form, int id, const UiFormValue *values, int n, int fallback)
{
    GtkWidget *w = uiform_control(form, id);
    if (w == nullptr || !GTK_IS_COMBO_BOX(w))
        return fallback;
    int index = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
    // The index is -1 when no row is selected, and could pass n if the box was filled from a
    // longer list. Unlike in uiform_combo_select, the fallback is a value here.
    return index >= 0 && index < n ? values[index].value : fallback;
}

// The entry of an entry or of a combo box that has one.
static GtkEntry *uiform_entry(GtkBuilder *form, int id)
{
    GtkWidget *w = uiform_control(form, id);
    // A combo box with an entry keeps it as its child widget; stepping down to it lets one pair of
    // text functions serve both kinds of control.
    if (w != nullptr && GTK_IS_COMBO_BOX(w) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w)))
        w = gtk_bin_get_child(GTK_BIN(w));
    return w != nullptr && GTK_IS_ENTRY(w) ? GTK_ENTRY(w) : nullptr;
}

const char *uiform_get_text(GtkBuilder *form, int id)
{
    GtkEntry *entry = uiform_entry(form, id);
    return entry != nullptr ? gtk_entry_get_text(entry) : "";
}

void uiform_set_text(GtkBuilder *form, int id, const char *text)
{
    GtkEntry *entry = uiform_entry(form, id);
    if (entry != nullptr)
        gtk_entry_set_text(entry, text != nullptr ? text : "");
}

void uiform_connect(GtkBuilder *form, int id, const char *signal, void (*handler)(void), void *data)
{
    GtkWidget *w = uiform_control(form, id);
    if (w != nullptr)
        g_signal_connect(w, signal, G_CALLBACK(handler), data);
}

int uiform_run(GtkBuilder *form, int id, GtkWidget *owner)
{
    GtkWidget *dialog = uiform_control(form, id);
    // GTK_RESPONSE_NONE differs from the OK response, so a dialog that could not open does not
    // look confirmed.
    if (dialog == nullptr || !GTK_IS_DIALOG(dialog))
        return GTK_RESPONSE_NONE;
    // The owner may be any widget inside a window; the dialog is attached to the window around it.
    if (owner != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(gtk_widget_get_toplevel(owner)));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The time in the dialog is no lag of the emulation.
    vsync_suspend_speed_eval();
    // This runs a nested main loop until a response comes, so signal handlers of the controls run
    // before it returns. Hiding afterwards keeps the controls readable for the caller.
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_hide(dialog);
    return response;
}

GtkBuilder *uiform_load_dialog(int id, const char *title, const char *content)
{
    // The title is plain text and must be escaped to stand in XML: "A & B" becomes "A &amp; B".
    // The content goes in as it is, so it has to be well-formed builder text already.
    gchar *escaped = g_markup_escape_text(title, -1);
    gchar *xml = g_strdup_printf(
        "<interface><object class='GtkDialog' id='c%d'>"
        "<property name='title'>%s</property><property name='resizable'>False</property>"
        "<property name='border-width'>6</property>"
        "<child internal-child='vbox'><object class='GtkBox'><property name='spacing'>8</property>"
        "<child>%s</child></object></child>"
        "<child type='action'><object class='GtkButton' id='c2'><property name='label'>_Cancel</property>"
        "<property name='use-underline'>True</property><property name='visible'>True</property></object></child>"
        "<child type='action'><object class='GtkButton' id='c1'><property name='label'>_OK</property>"
        "<property name='use-underline'>True</property><property name='can-default'>True</property>"
        "<property name='visible'>True</property></object></child>"
        "<action-widgets><action-widget response='cancel'>c2</action-widget>"
        "<action-widget response='ok' default='true'>c1</action-widget></action-widgets>"
        "</object></interface>",
        id, escaped, content);
    GtkBuilder *form = uiform_load(xml);
    g_free(xml);
    g_free(escaped);
    GtkWidget *dialog = form != nullptr ? uiform_control(form, id) : nullptr;
    // Shows only the inside of the dialog; the window itself stays hidden until uiform_run.
    if (dialog != nullptr && GTK_IS_DIALOG(dialog))
        gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    return form;
}

void uiform_set_label(GtkBuilder *form, int id, const char *text)
{
    GtkWidget *w = uiform_control(form, id);
    if (w != nullptr && GTK_IS_LABEL(w))
        gtk_label_set_text(GTK_LABEL(w), text != nullptr ? text : "");
}

void uiform_set_int(GtkBuilder *form, int id, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    uiform_set_text(form, id, text);
}

int uiform_get_int(GtkBuilder *form, int id)
{
    // "12 ms" gives 12 and "abc" gives 0. Where long is wider than int, 99999999999 would be cut
    // to an unrelated number by the cast, so it is clamped to INT_MAX first.
    long value = strtol(uiform_get_text(form, id), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value;
}
