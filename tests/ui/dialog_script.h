// Driving modal dialogs from inside their own loop: a test arms a script for
// the next dialog with a given title, then calls the function that runs the
// dialog; the script finds controls by name, works them and gives the answer.
//
// Controls are found by widget name or by builder id ("c1342"), so the
// settings dialogs' controls are named by their numbers.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>

inline const char *dialog_widget_name(GtkWidget *w)
{
    const char *id = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
    return id != nullptr ? id : gtk_widget_get_name(w);
}

inline GtkWidget *find_named(GtkWidget *w, const char *name)
{
    if (g_strcmp0(gtk_widget_get_name(w), name) == 0 || g_strcmp0(dialog_widget_name(w), name) == 0)
        return w;
    if (!GTK_IS_CONTAINER(w))
        return nullptr;
    struct Search {
        const char *name;
        GtkWidget *found;
    } search{name, nullptr};
    gtk_container_forall(
        GTK_CONTAINER(w),
        [](GtkWidget *child, gpointer data) {
            Search *s = (Search *)data;
            if (s->found == nullptr)
                s->found = find_named(child, s->name);
        },
        &search);
    return search.found;
}

inline GtkWidget *window_titled(const char *title)
{
    GList *all = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *l = all; l != nullptr; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data)) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0)
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// Runs the main loop until condition holds; false after 5 s.
template <class Condition>
bool wait_for(Condition condition)
{
    gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!condition()) {
        if (g_get_monotonic_time() > end)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

// Drives the next dialog titled title from inside its loop: script returns
// the answer to give (0: the script ended the dialog itself).
inline void script_dialog(const char *title, std::function<int(GtkWidget *)> script)
{
    static std::function<int(GtkWidget *)> current;
    static const char *wanted;
    static GtkWidget *answered;
    static int answer;
    current = std::move(script);
    wanted = title;
    answer = 0;  // no answer repeated to the dialog that comes next
    g_timeout_add(20, [](gpointer) -> gboolean {
        GtkWidget *dialog = window_titled(wanted);
        if (dialog == nullptr)
            return TRUE;
        answered = dialog;
        answer = current(dialog);
        // A save chooser checks the typed name in the background and may let
        // an early answer pass: it is given again until the dialog goes.
        g_timeout_add(100, [](gpointer) -> gboolean {
            if (answer == 0 || window_titled(wanted) != answered)
                return FALSE;
            gtk_dialog_response(GTK_DIALOG(answered), answer);
            return TRUE;
        }, nullptr);
        if (answer != 0)
            gtk_dialog_response(GTK_DIALOG(dialog), answer);
        // A dialog that did not take the answer must not hang the test.
        g_timeout_add(3000, [](gpointer) -> gboolean {
            GtkWidget *left = window_titled(wanted);
            if (left != nullptr) {
                ADD_FAILURE() << "the dialog stayed open";
                gtk_dialog_response(GTK_DIALOG(left), GTK_RESPONSE_CANCEL);
            }
            return FALSE;
        }, nullptr);
        return FALSE;
    }, nullptr);
}
