// The open dialog over GtkFileChooserDialog: the mask's filters with the
// memory of the last ones used, the preview of an image's directory, the
// program picked by a double click, and the "Create Image" panel.
//
// Invariants:
// - The preview only reads: packed files and files larger than any image
//   are not opened, a bad image shows an empty list, nothing is attached.
// - The filter in use is recorded when the dialog ends, whatever the
//   answer.
// - The chooser in open mode gives no access to a typed name of a file
//   that does not exist: the panel has its own name entry, and the new
//   image is made in the folder shown, then selected.
#include "ui/filedialog.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "core/charset.h"
#include "core/util.h"
#include "core/vsync.h"
#include "media/diskimage.h"
#include "media/imagecontents.h"
#include "media/vdrive.h"
#include "ui/ui.h"
#include "ui/uidialog.h"

// Shared by every call of ui_dialog_select_file, so a filter chosen in one dialog can be the
// starting one in the next.
UiFilterHistory ui_filter_history;

// The order matters: the create panel fills its type list from this table, and the list's active
// row comes back as an index into it.
const UiImageType ui_image_types[UI_NUM_IMAGE_TYPES] = {
    {"d64", DISK_IMAGE_TYPE_D64}, {"d71", DISK_IMAGE_TYPE_D71}, {"d80", DISK_IMAGE_TYPE_D80},
    {"d81", DISK_IMAGE_TYPE_D81}, {"d82", DISK_IMAGE_TYPE_D82}, {"g64", DISK_IMAGE_TYPE_G64},
    {"zub", DISK_IMAGE_TYPE_ZUB},
};

// Turns a mask into filter numbers in ascending order and returns how many there are. Mask 0x25
// gives rows 0, 2, 5 and the result 3. The array must have room for UI_NUM_FILTERS entries.
int ui_file_filter_rows(int mask, int rows[])
{
    int n = 0;
    for (int i = 0; i < UI_NUM_FILTERS; i++)
        if (mask & (1 << i))
            rows[n++] = i;
    return n;
}

// Finds the newest remembered filter that the mask also offers, and returns its place among the
// mask's filters, counted from 1.
int ui_filter_initial_index(const UiFilterHistory *history, int mask)
{
    for (int k = 0; k < UI_FILTER_HISTORY_SIZE; k++) {
        // pos is the slot written next, so the newest entry is one before it. The remainder of a
        // negative number is negative in C++, hence the added size: at pos 0 and k 0, -1 becomes
        // the last slot.
        int slot = ((history->pos - 1 - k) % UI_FILTER_HISTORY_SIZE + UI_FILTER_HISTORY_SIZE) % UI_FILTER_HISTORY_SIZE;
        int bit = history->bits[slot];
        // Zero marks an empty slot. The place is the number of mask bits up to and including the
        // remembered one: mask 0x25 with bit 0x04 gives 0x25 & 0x07 = 0x05, two bits, so the
        // second filter.
        if (bit != 0 && (mask & bit) != 0)
            return __builtin_popcount(mask & ((bit << 1) - 1));
    }
    // With no match the first filter is used. The result is 1 even for a mask without filters, so
    // the caller checks their number before indexing.
    return 1;
}

// Stores the filter's own bit instead of its place, because the place differs from mask to mask.
// For mask 0x25 and index 2 the row is 2 and the stored bit 0x04.
void ui_filter_history_record(UiFilterHistory *history, int mask, int index)
{
    int rows[UI_NUM_FILTERS];
    int n = ui_file_filter_rows(mask, rows);
    // An index outside 1 to n, such as the 0 for no known filter, is stored as an empty slot. The
    // ring advances all the same, and once full it overwrites the oldest entry.
    history->bits[history->pos] = index >= 1 && index <= n ? 1 << rows[index - 1] : 0;
    history->pos = (history->pos + 1) % UI_FILTER_HISTORY_SIZE;
}

// Builds the path in a new string the caller frees, or returns null for an empty name. For type
// d64, "game" gets the type's extension, "game.D64" is kept, and "game.prg" is kept but sets
// *foreign. A null type_name means tape, and *foreign then stays 0.
char *ui_create_image_path(const char *folder, const char *name, const char *type_name, int *foreign)
{
    *foreign = 0;
    if (name == nullptr || *name == '\0')
        return nullptr;
    gchar *joined = g_build_filename(folder, name, nullptr);
    // Moved from GLib's allocator into a stralloc string, as the callers release the path with
    // free.
    char *path = stralloc(joined);
    g_free(joined);
    const char *dot = strchr(name, '.');
    if (dot == nullptr) {
        util_add_extension(&path, type_name != nullptr ? type_name : "tap");
    } else if (type_name != nullptr) {
        *foreign = 1;
        for (const UiImageType &t : ui_image_types)
            if (g_ascii_strncasecmp(dot + 1, t.name, strlen(t.name)) == 0)
                *foreign = 0;
    }
    return path;
}

// A negative type_index makes a tape image, any other picks a row of ui_image_types. Returns the
// path, owned by the caller, or null when the name is empty, the user declines to overwrite or the
// creation fails; the path is freed on those last two ways out.
char *ui_create_image(const char *folder, const char *name, int type_index, const char *disk_name, const char *id,
                      int *foreign)
{
    const char *type_name = type_index >= 0 ? ui_image_types[type_index].name : nullptr;
    char *path = ui_create_image_path(folder, name, type_name, foreign);
    if (path == nullptr) {
        ui_error("Please enter a filename.");
        return nullptr;
    }
    struct stat st;
    // The question comes up only when the path exists, and any answer but Yes leaves the file as
    // it is.
    if (stat(path, &st) == 0
        && ui_messagebox("Overwrite existing image?", "ORBA question", UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES) {
        free(path);
        return nullptr;
    }
    int rc;
    if (type_index < 0) {
        rc = disk_image_create(path, DISK_IMAGE_TYPE_TAP);
    } else {
        // The fields are host text; the drive stores what the C64 types,
        // so "orba" is listed as ORBA and not as graphic characters.
        char *name_and_id = util_format("%.16s,%.2s", disk_name, id);
        // The string has the form "orba,1a", cut to 16 characters of name and 2 of ID, and is
        // converted in place before it is written.
        charset_convert_string(name_and_id, CONVERT_TO_PETSCII);
        rc = vdrive_create_and_format_image(path, name_and_id, ui_image_types[type_index].type);
        free(name_and_id);
    }
    if (rc < 0) {
        ui_error("Cannot create image");
        free(path);
        return nullptr;
    }
    return path;
}

// Larger than any disk or tape image the system opens.
constexpr off_t UI_PREVIEW_MAX_SIZE = 16 * 1024 * 1024;

// Whether the preview may open the file at all.
static bool ui_preview_readable(const char *path)
{
    // stat follows links, so the target's type and size count. Folders, pipes and devices are
    // refused, and a file of exactly 16777216 bytes still passes.
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > UI_PREVIEW_MAX_SIZE)
        return false;
    // Unpacking would write a temporary file and may take long.
    const char *base = strrchr(path, '/');
    // Filter 5 has to stay the one for packed files: reordering ui_file_filters would make this
    // test refuse the wrong names. Only the part after the last slash is matched.
    return !ui_file_filter_match(ui_file_filters[5].pattern, base != nullptr ? base + 1 : path);
}

// Takes over the contents and destroys them; a null argument passes through, so a failed read can
// be handed in directly.
static char *ui_contents_text(ImageContents *contents)
{
    if (contents == nullptr)
        return nullptr;
    char *text = image_contents_to_string(contents, IMAGE_CONTENTS_STRING_ASCII);
    image_contents_destroy(contents);
    return text;
}

// Style 1 reads the file as a tape, 2 as a disk, and 3 tries the disk first and then the tape.
// Other styles and files the preview may not open give null. The caller frees the text.
char *ui_image_contents_text(int style, const char *path)
{
    if (style < 1 || style > 3 || !ui_preview_readable(path))
        return nullptr;
    char *text = nullptr;
    if (style != 1)
        text = ui_contents_text(image_contents_read_disk(path));
    if (text == nullptr && style != 2)
        text = ui_contents_text(image_contents_read_tape(path));
    return text;
}

// Tries the readers in the same order as ui_image_contents_text, so that the number refers to the
// listing the user saw. Numbers start at 1.
char *ui_image_name_by_number(int style, const char *path, int n)
{
    if (n < 1 || style < 1 || style > 3 || !ui_preview_readable(path))
        return nullptr;
    char *name = nullptr;
    if (style != 1)
        name = image_contents_disk_filename_by_number(path, n);
    if (name == nullptr && style != 2)
        name = image_contents_tape_filename_by_number(path, n);
    return name;
}

/* ------------------------------------------------------------------------ */
/* The dialog */

namespace {

// State of one dialog run, kept on the stack of ui_dialog_select_file while every handler holds
// its address. Widget pointers stay null for parts that were not built, and the handlers test them
// to tell a tape panel from a disk panel.
struct FileDialog {
    GtkWidget *dialog;
    int style;
    char **autostart_name;
    GtkListStore *lines;
    char *preview_path;  // the file the list shows
    int activated;       // a preview line ended the dialog
    GtkFileFilter *filters[UI_NUM_FILTERS];
    int num_filters;
    GtkWidget *file_name, *disk_name, *disk_id, *type;
    char *created;        // the image made last, to be selected
    guint select_source;  // asks for that selection until the list has it
    int select_tries;
};

// List and path are cleared together, so a set preview_path means the list shows that file.
void file_dialog_clear(FileDialog *fd)
{
    gtk_list_store_clear(fd->lines);
    free(fd->preview_path);
    fd->preview_path = nullptr;
}

void file_dialog_show(FileDialog *fd, const char *path)
{
    // This frees preview_path, so path must not be that same string.
    file_dialog_clear(fd);
    char *text = ui_image_contents_text(fd->style, path);
    if (text == nullptr)
        return;
    fd->preview_path = stralloc(path);
    gchar **lines = g_strsplit(text, "\n", -1);
    // The row number in the list equals the line number in the text, which
    // file_dialog_row_activated relies on. An empty line in the middle is therefore kept, and only
    // the empty piece after the final newline is skipped: "A\nB\n" makes two rows.
    for (int i = 0; lines[i] != nullptr; i++) {
        if (lines[i][0] == '\0' && lines[i + 1] == nullptr)
            break;  // the text's closing newline
        g_strdelimit(lines[i], "\r", ' ');
        gchar *clean = g_strdup(lines[i]);
        g_strchomp(clean);
        // Names in an image can hold any bytes, while GTK text must be UTF-8, so invalid ones are
        // replaced. The list store copies the string, which is why it can be freed right after.
        gchar *valid = g_utf8_make_valid(clean, -1);
        GtkTreeIter it;
        gtk_list_store_append(fd->lines, &it);
        gtk_list_store_set(fd->lines, &it, 0, valid, -1);
        g_free(valid);
        g_free(clean);
    }
    g_strfreev(lines);
    free(text);
}

// path is null when nothing can be previewed, which empties the list. The widget is still marked
// active, because the chooser would otherwise hide it and the layout would jump.
void file_dialog_update_preview(GtkFileChooser *chooser, gpointer data)
{
    gchar *path = gtk_file_chooser_get_preview_filename(chooser);
    file_dialog_show((FileDialog *)data, path);
    g_free(path);
    gtk_file_chooser_set_preview_widget_active(chooser, TRUE);
}

void file_dialog_folder_changed(GtkFileChooser *, gpointer data)
{
    FileDialog *fd = (FileDialog *)data;
    file_dialog_clear(fd);
    // The user went elsewhere: the new image no longer calls them back.
    if (fd->select_source != 0) {
        g_source_remove(fd->select_source);
        fd->select_source = 0;
    }
    if (fd->file_name != nullptr)
        gtk_entry_set_text(GTK_ENTRY(fd->file_name), "");
}

void file_dialog_row_activated(GtkTreeView *, GtkTreePath *row, GtkTreeViewColumn *, gpointer data)
{
    FileDialog *fd = (FileDialog *)data;
    if (fd->autostart_name == nullptr || fd->preview_path == nullptr)
        return;
    // Row 0 passes 0 as the file number, for which the lookup gives null, so a double click on the
    // first line picks the image without a program name. Row 1 asks for file 1.
    int k = gtk_tree_path_get_indices(row)[0];
    free(*fd->autostart_name);
    *fd->autostart_name = ui_image_name_by_number(fd->style, fd->preview_path, k);
    // Tells ui_dialog_select_file to return the previewed file and not the chooser's selection.
    fd->activated = 1;
    gtk_dialog_response(GTK_DIALOG(fd->dialog), GTK_RESPONSE_ACCEPT);
}

// Counts from 1 to suit ui_filter_history_record; 0 means no filter of this dialog is active.
int file_dialog_filter_index(FileDialog *fd)
{
    GtkFileFilter *current = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(fd->dialog));
    for (int i = 0; i < fd->num_filters; i++)
        if (fd->filters[i] == current)
            return i + 1;
    return 0;
}

// A new image is looked for this often, this many times (a few seconds).
constexpr guint UI_CREATED_SELECT_MS = 100;
// At 100 ms apart, 50 tries come to about 5 seconds.
constexpr int UI_CREATED_SELECT_TRIES = 50;

// Compares the chooser's selection with the created path and asks for it again while they differ.
// It is called once directly and then by the timer, and only the timer heeds the result.
gboolean file_dialog_select_created(gpointer data)
{
    FileDialog *fd = (FileDialog *)data;
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(fd->dialog);
    gchar *selected = gtk_file_chooser_get_filename(chooser);
    bool done = selected != nullptr && strcmp(selected, fd->created) == 0;
    g_free(selected);
    if (!done) {
        // Without this the old selection would stay, and Attach take it.
        gtk_file_chooser_unselect_all(chooser);
        gtk_file_chooser_select_filename(chooser, fd->created);
    }
    if (done || --fd->select_tries <= 0) {
        // Returning G_SOURCE_REMOVE ends the source, so the id is zeroed to keep other code from
        // removing it again.
        fd->select_source = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void file_dialog_create_clicked(GtkButton *, gpointer data)
{
    FileDialog *fd = (FileDialog *)data;
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(fd->dialog);
    gchar *folder = gtk_file_chooser_get_current_folder(chooser);
    // The chooser may have no current folder. Both calls return a string to be released with
    // g_free, so one release below serves either.
    if (folder == nullptr)
        folder = g_get_current_dir();
    // Without a type list the panel is for tapes, and -1 asks ui_create_image for one. A list with
    // no active row falls back to its first type.
    int type_index = fd->type != nullptr ? gtk_combo_box_get_active(GTK_COMBO_BOX(fd->type)) : -1;
    if (fd->type != nullptr && type_index < 0)
        type_index = 0;
    int foreign = 0;
    char *path = ui_create_image(folder, gtk_entry_get_text(GTK_ENTRY(fd->file_name)), type_index,
                                 fd->disk_name != nullptr ? gtk_entry_get_text(GTK_ENTRY(fd->disk_name)) : "",
                                 fd->disk_id != nullptr ? gtk_entry_get_text(GTK_ENTRY(fd->disk_id)) : "", &foreign);
    g_free(folder);
    // The user has already been told or has declined, and the dialog stays open for another try.
    if (path == nullptr)
        return;
    if (fd->type != nullptr && fd->num_filters > 0) {
        // A foreign extension shows only under the last filter (all files
        // sorts first, so the last is the widest but one when it is not).
        GtkFileFilter *last = fd->filters[fd->num_filters - 1];
        // When the extension is a known one, a user already on the last filter stays there, and
        // any other choice moves to the first.
        if (foreign)
            gtk_file_chooser_set_filter(chooser, last);
        else if (gtk_file_chooser_get_filter(chooser) != last)
            gtk_file_chooser_set_filter(chooser, fd->filters[0]);
    }
    // The folder's list learns of the new file a little later, and a
    // selection asked for before then is dropped: it is asked for again
    // until it holds. The preview shows the image at once.
    free(fd->created);
    // The dialog takes over the path; it is freed when the next image is made or when the dialog
    // ends.
    fd->created = path;
    fd->select_tries = UI_CREATED_SELECT_TRIES;
    if (fd->select_source == 0)
        fd->select_source = g_timeout_add(UI_CREATED_SELECT_MS, file_dialog_select_created, fd);
    file_dialog_select_created(fd);
    file_dialog_show(fd, path);
}

GtkWidget *file_dialog_entry(GtkWidget *grid, int row, const char *label, const char *id, const char *text, int max)
{
    GtkWidget *l = gtk_label_new(label);
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
    GtkWidget *e = gtk_entry_new();
    gtk_widget_set_name(e, id);
    gtk_entry_set_text(GTK_ENTRY(e), text);
    // A max of 0 leaves the length unlimited.
    if (max > 0)
        gtk_entry_set_max_length(GTK_ENTRY(e), max);
    gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), e, 1, row, 1, 1);
    return e;
}

GtkWidget *file_dialog_preview(FileDialog *fd)
{
    // The reference from creation is kept in fd and the view adds its own, so the store can still
    // be cleared after the dialog has been destroyed.
    fd->lines = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(fd->lines));
    gtk_widget_set_name(view, "1252");
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    GtkCellRenderer *cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "family", "monospace", "size-points", 9.0, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                                gtk_tree_view_column_new_with_attributes("", cell, "text", 0, nullptr));
    g_signal_connect(view, "row-activated", G_CALLBACK(file_dialog_row_activated), fd);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(scroll, 260, 240);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    GtkWidget *frame = gtk_frame_new("Image Contents ");
    gtk_container_add(GTK_CONTAINER(frame), scroll);
    gtk_widget_show_all(frame);
    return frame;
}

GtkWidget *file_dialog_create_panel(FileDialog *fd)
{
    bool disk = fd->style != 1;
    GtkWidget *frame = gtk_frame_new(disk ? "New Image" : "New TAP Image");
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 2);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 4);
    fd->file_name = file_dialog_entry(grid, 0, "File name", "filename", "", 0);
    int col = 2;
    if (disk) {
        // The limits of 16 and 2 characters match what ui_create_image puts into the disk's name
        // and ID.
        fd->disk_name = file_dialog_entry(grid, 1, "Name", "1255", "orba", 16);
        fd->disk_id = file_dialog_entry(grid, 2, "ID", "1256", "1a", 2);
        fd->type = gtk_combo_box_text_new();
        gtk_widget_set_name(fd->type, "1254");
        for (const UiImageType &t : ui_image_types)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(fd->type), t.name);
        gtk_combo_box_set_active(GTK_COMBO_BOX(fd->type), 0);
        gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Type"), col, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), fd->type, col + 1, 0, 1, 1);
    }
    GtkWidget *button = gtk_button_new_with_label("Create Image");
    gtk_widget_set_name(button, "1253");
    g_signal_connect(button, "clicked", G_CALLBACK(file_dialog_create_clicked), fd);
    // The button spans the label and list columns below the type; the tape panel has neither, so
    // it moves up to row 0.
    gtk_grid_attach(GTK_GRID(grid), button, col, disk ? 2 : 0, 2, 1);
    gtk_container_add(GTK_CONTAINER(frame), grid);
    gtk_widget_show_all(frame);
    return frame;
}

}  // namespace

// Returns the chosen path, or null on cancel, and the caller frees it along with *autostart_name.
// Styles 1 to 3 add the preview and the create panel; any other gives a plain open dialog.
char *ui_dialog_select_file(GtkWidget *owner, const char *title, int filter_mask, int style, char **autostart_name)
{
    if (autostart_name != nullptr)
        *autostart_name = nullptr;
    if (!ui_is_desktop())
        return nullptr;
    bool preview = style >= 1 && style <= 3;
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, owner != nullptr ? GTK_WINDOW(owner) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    preview ? "_Attach" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), preview);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);

    // Zeroed, so unbuilt widgets, the timer id and the strings all start out as absent, which the
    // handlers and the cleanup below rely on.
    FileDialog fd{};
    fd.dialog = dialog;
    fd.style = style;
    fd.autostart_name = autostart_name;
    int rows[UI_NUM_FILTERS];
    fd.num_filters = ui_file_filter_rows(filter_mask, rows);
    for (int i = 0; i < fd.num_filters; i++)
        fd.filters[i] = ui_file_chooser_add_filter(chooser, ui_file_filters[rows[i]].name,
                                                   ui_file_filters[rows[i]].pattern);
    if (fd.num_filters > 0)
        gtk_file_chooser_set_filter(chooser, fd.filters[ui_filter_initial_index(&ui_filter_history, filter_mask) - 1]);

    if (preview) {
        gtk_file_chooser_set_preview_widget(chooser, file_dialog_preview(&fd));
        gtk_file_chooser_set_use_preview_label(chooser, FALSE);
        gtk_file_chooser_set_extra_widget(chooser, file_dialog_create_panel(&fd));
        g_signal_connect(dialog, "update-preview", G_CALLBACK(file_dialog_update_preview), &fd);
        g_signal_connect(dialog, "current-folder-changed", G_CALLBACK(file_dialog_folder_changed), &fd);
    }

    ui_chooser_fit_screen(dialog);
    vsync_suspend_speed_eval();
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // Has to come before the dialog is destroyed, since the active filter is read from it.
    ui_filter_history_record(&ui_filter_history, filter_mask, file_dialog_filter_index(&fd));
    char *path = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (fd.activated) {
            path = stralloc(fd.preview_path);
        } else {
            gchar *name = gtk_file_chooser_get_filename(chooser);
            if (name != nullptr)
                path = stralloc(name);
            g_free(name);
        }
    }
    // A program name is handed out only together with an image, so it is dropped when there is no
    // path.
    if (path == nullptr && autostart_name != nullptr) {
        free(*autostart_name);
        *autostart_name = nullptr;
    }
    // A timer still pending would run with the address of fd after this function has returned.
    if (fd.select_source != 0)
        g_source_remove(fd.select_source);
    free(fd.created);
    gtk_widget_destroy(dialog);
    if (fd.lines != nullptr) {
        file_dialog_clear(&fd);
        g_object_unref(fd.lines);
    }
    return path;
}
