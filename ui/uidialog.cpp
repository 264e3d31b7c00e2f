// The shell's dialogs over GTK: the filter table, the save choosers with
// their options (snapshot, screenshot, sound, console log), the folder
// browser, the text viewer, the about box and the options dialog. The open
// dialog is in ui/filedialog.cpp.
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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/vsync.h"
#include "machine/machine.h"
#include "ui/canvas.h"
#include "ui/filedialog.h"
#include "ui/ui.h"
#include "ui/uicmd.h"
#include "video/gfxoutput.h"
#include "video/screenshot.h"

const UiFileFilter ui_file_filters[UI_NUM_FILTERS] = {
    {"All files (*.*)", "*.*"},
    {"ORBA palette files (*.opl)", "*.opl"},
    {"ORBA snapshot files (*.osf)", "*.osf"},
    // D67 images open like the others, so the filter shows them too.
    {"Disk image files (*.d64;*.d67;*.d71;*.d80;*.d81;*.d82;*.g64;*.g41;*.zub)",
     "*.d64;*.d67;*.d71;*.d80;*.d81;*.d82;*.g64;*.g41;*.zub"},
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

GtkFileFilter *ui_file_chooser_add_filter(GtkFileChooser *chooser, const char *name, const char *pattern)
{
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, ui_filter_func, (gpointer)pattern, nullptr);
    gtk_file_chooser_add_filter(chooser, filter);
    return filter;
}

// The chooser takes its size as it is mapped (the stored or computed one,
// the preview beside it), which can be larger than a small screen: kept
// within the monitor's work area, its buttons stay on the screen.
static void ui_chooser_mapped(GtkWidget *widget, gpointer)
{
    GdkWindow *window = gtk_widget_get_window(widget);
    if (window == nullptr)
        return;
    GdkMonitor *monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), window);
    if (monitor == nullptr)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width, height;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    if (width <= area.width && height <= area.height)
        return;
    width = MIN(width, area.width);
    height = MIN(height, area.height);
    gtk_window_resize(GTK_WINDOW(widget), width, height);
    gtk_window_move(GTK_WINDOW(widget), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void ui_chooser_fit_screen(GtkWidget *dialog)
{
    g_signal_connect_after(dialog, "map", G_CALLBACK(ui_chooser_mapped), nullptr);
}

// Runs the chooser; the chosen path or null. The dialog stays for the
// caller to read its options and destroy.
static char *ui_chooser_run(GtkWidget *dialog)
{
    ui_chooser_fit_screen(dialog);
    vsync_suspend_speed_eval();
    char *path = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name != nullptr)
            path = stralloc(name);
        g_free(name);
    }
    return path;
}

// A save chooser with one filter and, when given, a panel of options.
static GtkWidget *ui_save_chooser_new(GtkWidget *owner, const char *title, const char *filter_name,
                                      const char *pattern, GtkWidget *options)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, owner != nullptr ? GTK_WINDOW(owner) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    ui_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter_name, pattern);
    if (options != nullptr) {
        gtk_widget_show_all(options);
        gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), options);
    }
    return dialog;
}

int ui_save_name_may_be_written(const char *chosen, const char *extension)
{
    if (extension == nullptr)
        return 1;
    char *path = util_add_extension_const(chosen, extension);
    struct stat st;
    int ok = 1;
    if (strcmp(path, chosen) != 0 && stat(path, &st) == 0) {
        char *question = util_format("The file `%s' exists. Overwrite it?", path);
        ok = ui_messagebox(question, "ORBA question", UI_MB_YESNO | UI_MB_DEFBUTTON2 | UI_MB_ICONQUESTION)
             == UI_IDYES;
        free(question);
    }
    free(path);
    return ok;
}

// The extension the caller adds to the chosen name: a fixed one, or that of
// the picture format chosen in the list.
struct UiSaveExtension {
    const char *extension;
    GtkWidget *formats;
};

static const char *ui_save_extension_of(const UiSaveExtension *e)
{
    if (e->formats == nullptr)
        return e->extension;
    gchar *format = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(e->formats));
    const GfxOutputDriver *driver = format != nullptr ? gfxoutput_get_driver(format) : nullptr;
    g_free(format);
    return driver != nullptr ? driver->display_name : nullptr;
}

// Runs before the dialog's own loop sees the answer: a refused replacement
// keeps the chooser open for another name.
static void ui_save_response(GtkDialog *dialog, gint response, gpointer data)
{
    if (response != GTK_RESPONSE_ACCEPT)
        return;
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name != nullptr && !ui_save_name_may_be_written(name, ui_save_extension_of((const UiSaveExtension *)data)))
        g_signal_stop_emission_by_name(dialog, "response");
    g_free(name);
}

static void ui_save_chooser_ask_before_replacing(GtkWidget *dialog, const UiSaveExtension *extension)
{
    g_signal_connect(dialog, "response", G_CALLBACK(ui_save_response), (gpointer)extension);
}

static GtkWidget *ui_check_new(GtkBox *box, const char *id, const char *label, int active)
{
    GtkWidget *check = gtk_check_button_new_with_mnemonic(label);
    gtk_widget_set_name(check, id);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), active);
    gtk_box_pack_start(box, check, FALSE, FALSE, 0);
    return check;
}

static int ui_check_state(GtkWidget *check)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 1 : 0;
}

void ui_snapshot_save_dialog(GtkWidget *owner)
{
    if (!ui_is_desktop())
        return;
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    GtkWidget *disks = ui_check_new(GTK_BOX(box), "1072", "Save currently attached _disks images", 0);
    GtkWidget *roms = ui_check_new(GTK_BOX(box), "1073", "Save currently loaded _ROM images", 0);
    GtkWidget *dialog = ui_save_chooser_new(owner, "Save snapshot image", "ORBA snapshot files (*.osf)", "*.osf", box);
    const UiSaveExtension extension = {"osf", nullptr};
    ui_save_chooser_ask_before_replacing(dialog, &extension);
    char *path = ui_chooser_run(dialog);
    int save_disks = ui_check_state(disks), save_roms = ui_check_state(roms);
    gtk_widget_destroy(dialog);
    if (path == nullptr)
        return;
    util_add_extension(&path, "osf");
    if (ui_command_ops.write_snapshot(path, save_roms, save_disks) < 0)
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

void ui_screenshot_save_dialog(GtkWidget *owner)
{
    if (!ui_is_desktop())
        return;
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Save as"), FALSE, FALSE, 0);
    GtkWidget *formats = gtk_combo_box_text_new();
    gtk_widget_set_name(formats, "1075");
    for (const GfxOutputDriver *d = gfxoutput_drivers_iter_init(); d != nullptr; d = gfxoutput_drivers_iter_next())
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(formats), d->name);
    gtk_combo_box_set_active(GTK_COMBO_BOX(formats), 0);
    gtk_box_pack_start(GTK_BOX(box), formats, FALSE, FALSE, 0);
    GtkWidget *dialog =
        ui_save_chooser_new(owner, "Save screenshot image", "Picture files (*.bmp;*.png)", "*.bmp;*.png", box);
    const UiSaveExtension extension = {nullptr, formats};
    ui_save_chooser_ask_before_replacing(dialog, &extension);
    char *path = ui_chooser_run(dialog);
    gchar *format = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(formats));
    gtk_widget_destroy(dialog);
    if (path != nullptr) {
        const GfxOutputDriver *driver = format != nullptr ? gfxoutput_get_driver(format) : nullptr;
        if (driver == nullptr) {
            ui_error("No driver selected or selected driver not supported");
        } else {
            util_add_extension(&path, driver->display_name);
            if (screenshot_save_canvas(driver->name, path, canvas_find_by_hwnd(owner)) < 0)
                ui_error("Cannot write screenshot file `%s'.", path);
        }
    }
    g_free(format);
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
    if (!ui_is_desktop())
        return;
    GtkWidget *dialog = ui_save_chooser_new(owner, "Save sound file", "Sound files (*.wav)", "*.wav", nullptr);
    const UiSaveExtension extension = {"wav", nullptr};
    ui_save_chooser_ask_before_replacing(dialog, &extension);
    char *path = ui_chooser_run(dialog);
    gtk_widget_destroy(dialog);
    if (path == nullptr)
        return;
    util_add_extension(&path, "wav");
    // The recording makes its file only when sound starts again, where a
    // failure is one line in the log: the user who chose the place is told
    // now, and nothing claims to be recording. The user has already agreed
    // to replace a file that is there; appending changes nothing in it.
    FILE *f = fopen(path, "ab");
    if (f == nullptr) {
        ui_error("Cannot write sound file `%s': %s.", path, strerror(errno));
        free(path);
        return;
    }
    fclose(f);
    resources_set_value("SoundDeviceArg", path);
    resources_set_value("SoundDeviceName", "wav");
    resources_set_value("Sound", 1);
    ui_display_statustext("Recording wav...");
    free(path);
}

// Kept from one use to the next.
static int ui_console_log_append = 1;

FILE *ui_console_log_open(const char *name, int append)
{
    char *path = util_add_extension_const(name, "dbg");
    FILE *f = fopen(path, append ? "at+" : "wt");
    if (f == nullptr)
        ui_error("Cannot write log file `%s'.", path);
    free(path);
    return f;
}

FILE *ui_console_log_file_dialog(GtkWidget *owner)
{
    if (!ui_is_desktop())
        return nullptr;
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    GtkWidget *append = ui_check_new(GTK_BOX(box), "1311", "_Append log to existing file", ui_console_log_append);
    GtkWidget *dialog = ui_save_chooser_new(owner, "Logging console output image",
                                            "ORBA console logging files (*.dbg)", "*.dbg", box);
    // Appending to an existing log is the point of the option: no question.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), FALSE);
    char *path = ui_chooser_run(dialog);
    ui_console_log_append = ui_check_state(append);
    gtk_widget_destroy(dialog);
    FILE *f = path != nullptr ? ui_console_log_open(path, ui_console_log_append) : nullptr;
    free(path);
    return f;
}

char *ui_dialog_select_folder(GtkWidget *owner, const char *title)
{
    if (!ui_is_desktop())
        return nullptr;
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, owner != nullptr ? GTK_WINDOW(owner) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    char *path = ui_chooser_run(dialog);
    gtk_widget_destroy(dialog);
    return path;
}

/* ------------------------------------------------------------------------ */
/* Text viewer, about box, options */

void ui_dialog_show_text(GtkWidget *owner, const char *caption, const char *heading, const char *text)
{
    if (!ui_is_desktop())
        return;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(caption, owner != nullptr ? GTK_WINDOW(owner) : nullptr,
                                                    GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 560, 400);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 8);
    GtkWidget *label = gtk_label_new(heading);
    gtk_widget_set_name(label, "1303");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 4);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // Scroll bars only when the text does not fit.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    GtkWidget *view = gtk_text_view_new();
    gtk_widget_set_name(view, "1302");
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

char *ui_dialog_save_file(GtkWidget *owner, const char *title, const char *filter_name, const char *pattern)
{
    if (!ui_is_desktop())
        return nullptr;
    GtkWidget *dialog = ui_save_chooser_new(owner, title, filter_name, pattern, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), FALSE);
    char *path = ui_chooser_run(dialog);
    gtk_widget_destroy(dialog);
    return path;
}
