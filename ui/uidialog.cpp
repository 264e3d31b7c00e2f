// The shell's dialogs over GTK: plain open and save choosers, the snapshot
// dialogs, the text viewer, the about box and the options dialog.
//
// Invariants:
// - Every dialog is modal to its owner and runs its own loop; the
//   emulation stands still meanwhile, and the time spent is not lag
//   (vsync_suspend_speed_eval before each chooser).
// - A cancelled dialog changes nothing.
// - Without a window system nothing is shown and nothing is chosen.
#include "ui/uidialog.h"

#include <gtk/gtk.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/vsync.h"
#include "machine/machine.h"
#include "ui/canvas.h"
#include "ui/ui.h"
#include "ui/uicmd.h"
#include "video/gfxoutput.h"
#include "video/screenshot.h"

const UiFileFilter ui_file_filters[UI_NUM_FILTERS] = {
    {"All files (*.*)", "*.*"},
    {"ORBA palette files (*.opl)", "*.opl"},
    {"ORBA snapshot files (*.osf)", "*.osf"},
    {"Disk image files (*.d64;*.d71;*.d80;*.d81;*.d82;*.g64;*.g41;*.zub)",
     "*.d64;*.d71;*.d80;*.d81;*.d82;*.g64;*.g41;*.zub"},
    {"Tape image files (*.t64;*.p00;*.tap;*.prg)", "*.t64;*.p00;*.tap;*.prg"},
    {"Zipped files (*.zip;*.bz2;*.gz;*.d6z;*.d7z;*.d8z;*.g6z;*.g4z;*.zuz)",
     "*.zip;*.bz2;*.gz;*.d6z;*.d7z;*.d8z;*.g6z;*.g4z;*.zuz"},
    {"CRT cartridge image files (*.crt)", "*.crt"},
    {"Raw cartridge image files (*.bin)", "*.bin"},
};

int ui_file_filter_match(const char *pattern, const char *name)
{
    gchar *lower_name = g_utf8_strdown(name, -1);
    gchar **patterns = g_strsplit(pattern, ";", -1);
    int match = 0;
    for (int i = 0; patterns[i] != nullptr && !match; i++) {
        gchar *p = g_utf8_strdown(patterns[i], -1);
        // "*.*" stands for every file, as it does on the system the
        // patterns come from.
        match = strcmp(p, "*.*") == 0 || strcmp(p, "*") == 0 || g_pattern_match_simple(p, lower_name);
        g_free(p);
    }
    g_strfreev(patterns);
    g_free(lower_name);
    return match;
}

static gboolean ui_filter_func(const GtkFileFilterInfo *info, gpointer pattern)
{
    const char *name = info->display_name != nullptr ? info->display_name : info->filename;
    return name != nullptr && ui_file_filter_match((const char *)pattern, name);
}

static void ui_add_filter(GtkFileChooser *chooser, const char *name, const char *pattern)
{
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, ui_filter_func, (gpointer)pattern, nullptr);
    gtk_file_chooser_add_filter(chooser, filter);
}

static char *ui_chooser_result(GtkWidget *dialog)
{
    char *path = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name != nullptr) {
            path = stralloc(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return path;
}

static char *ui_save_chooser(GtkWidget *owner, const char *title, const char *filter_name, const char *pattern);

static GtkWidget *ui_chooser_new(GtkWidget *owner, const char *title, GtkFileChooserAction action)
{
    const char *accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, owner != nullptr ? GTK_WINDOW(owner) : nullptr, action,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return dialog;
}

char *ui_dialog_select_file(GtkWidget *owner, const char *title, int filter_mask, int /*style*/, char **autostart_name)
{
    if (autostart_name != nullptr)
        *autostart_name = nullptr;
    if (!ui_is_desktop())
        return nullptr;
    GtkWidget *dialog = ui_chooser_new(owner, title, GTK_FILE_CHOOSER_ACTION_OPEN);
    for (int i = 0; i < UI_NUM_FILTERS; i++) {
        if (filter_mask & (1 << i))
            ui_add_filter(GTK_FILE_CHOOSER(dialog), ui_file_filters[i].name, ui_file_filters[i].pattern);
    }
    vsync_suspend_speed_eval();
    return ui_chooser_result(dialog);
}

void ui_snapshot_save_dialog(GtkWidget *owner)
{
    char *path = ui_save_chooser(owner, "Save snapshot image", "ORBA snapshot files (*.osf)", "*.osf");
    if (path == nullptr)
        return;
    util_add_extension(&path, "osf");
    if (ui_command_ops.write_snapshot(path, 0, 0) < 0)
        ui_error("Cannot write snapshot file `%s'.", path);
    free(path);
}

void ui_snapshot_load_dialog(GtkWidget *owner)
{
    char *path = ui_dialog_select_file(owner, "Load snapshot image", UI_FILTER_ALL | UI_FILTER_SNAPSHOT, 0, nullptr);
    if (path == nullptr)
        return;
    if (ui_command_ops.read_snapshot(path) < 0)
        ui_error("Cannot read snapshot image");
    free(path);
}

// A save chooser with one filter; the path or null.
static char *ui_save_chooser(GtkWidget *owner, const char *title, const char *filter_name, const char *pattern)
{
    if (!ui_is_desktop())
        return nullptr;
    GtkWidget *dialog = ui_chooser_new(owner, title, GTK_FILE_CHOOSER_ACTION_SAVE);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    ui_add_filter(GTK_FILE_CHOOSER(dialog), filter_name, pattern);
    vsync_suspend_speed_eval();
    return ui_chooser_result(dialog);
}

// The picture format: the one the typed extension names, else the first
// registered (the plain chooser has no list of formats).
static const GfxOutputDriver *ui_screenshot_driver(const char *path)
{
    const char *dot = strrchr(path, '.');
    const GfxOutputDriver *first = gfxoutput_drivers_iter_init();
    for (const GfxOutputDriver *d = first; d != nullptr && dot != nullptr; d = gfxoutput_drivers_iter_next()) {
        if (g_ascii_strcasecmp(dot + 1, d->display_name) == 0)
            return d;
    }
    return first;
}

void ui_screenshot_save_dialog(GtkWidget *owner)
{
    char *path = ui_save_chooser(owner, "Save screenshot image", "Picture files (*.bmp;*.png)", "*.bmp;*.png");
    if (path == nullptr)
        return;
    const GfxOutputDriver *driver = ui_screenshot_driver(path);
    if (driver == nullptr) {
        ui_error("No driver selected or selected driver not supported");
    } else {
        util_add_extension(&path, driver->display_name);
        if (screenshot_save_canvas(driver->name, path, canvas_find_by_hwnd(owner)) < 0)
            ui_error("Cannot write screenshot file `%s'.", path);
    }
    free(path);
}

// The sound device that played before the recording began.
static char ui_sound_device_before[16] = "dx";

void ui_sound_record_toggle(GtkWidget *owner)
{
    const char *device = nullptr;
    resources_get_value("SoundDeviceName", &device);
    if (device != nullptr && strcmp(device, "wav") == 0) {
        resources_set_value("SoundDeviceName", ui_sound_device_before);
        ui_display_statustext("");
        return;
    }
    snprintf(ui_sound_device_before, sizeof ui_sound_device_before, "%s", device != nullptr ? device : "");
    char *path = ui_save_chooser(owner, "Save sound file", "Sound files (*.wav)", "*.wav");
    if (path == nullptr)
        return;
    util_add_extension(&path, "wav");
    resources_set_value("SoundDeviceArg", path);
    resources_set_value("SoundDeviceName", "wav");
    resources_set_value("Sound", 1);
    ui_display_statustext("Recording wav...");
    free(path);
}

/* ------------------------------------------------------------------------ */
/* Text viewer, about box, options */

void ui_dialog_show_text(GtkWidget *owner, const char *caption, const char *heading, const char *text)
{
    if (!ui_is_desktop())
        return;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(caption, owner != nullptr ? GTK_WINDOW(owner) : nullptr,
                                                    GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 560, 400);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 8);
    GtkWidget *label = gtk_label_new(heading);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 4);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // Scroll bars only when the text does not fit.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

void ui_about_dialog(GtkWidget *owner)
{
    if (!ui_is_desktop())
        return;
    GtkWidget *dialog = gtk_dialog_new_with_buttons("About ORBA", owner != nullptr ? GTK_WINDOW(owner) : nullptr,
                                                    GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK, nullptr);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 12);
    char *version = util_format("Version %s", "1.8");
    const char *lines[] = {"ORBA", version, "A cycle-exact Commodore 64 emulator", "", "Written by the ORBA developers."};
    for (const char *line : lines)
        gtk_box_pack_start(GTK_BOX(content), gtk_label_new(line), FALSE, FALSE, 2);
    free(version);
    gtk_widget_show_all(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

void ui_cmdline_show_options_dialog(GtkWidget *owner)
{
    char *text = cmdline_usage_text();
    ui_dialog_show_text(owner, "Command line options", "Which command line options are available?",
                        text != nullptr ? text : "");
    free(text);
}
