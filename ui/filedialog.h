// The open dialog's own parts: the filter rows a mask shows and the memory
// of the rows used last, the image-contents preview, the program picked by
// a double click, and the "Create Image" panel that makes a blank disk or
// tape image beside the files shown.
//
// The pure functions here need no window system; the dialog itself is
// ui_dialog_select_file (ui/uidialog.h).
#pragma once

typedef struct _GtkFileChooser GtkFileChooser;
typedef struct _GtkFileFilter GtkFileFilter;
typedef struct _GtkWidget GtkWidget;

// The filter rows chosen last by any open dialog, newest at pos - 1; 0 in
// a slot never written.
constexpr int UI_FILTER_HISTORY_SIZE = 8;
struct UiFilterHistory {
    int bits[UI_FILTER_HISTORY_SIZE];
    int pos;
};
extern UiFilterHistory ui_filter_history;

// The rows of the mask in row order (indexes into ui_file_filters); their
// number.
int ui_file_filter_rows(int mask, int rows[]);
// The filter shown first, counted from 1 among the rows of the mask: the
// newest history entry the mask shows, else 1.
int ui_filter_initial_index(const UiFilterHistory *history, int mask);
// Records the row at position index (from 1) among the rows of the mask.
void ui_filter_history_record(UiFilterHistory *history, int mask, int index);

// Adds a filter whose ";"-separated patterns match ignoring case.
GtkFileFilter *ui_file_chooser_add_filter(GtkFileChooser *chooser, const char *name, const char *pattern);
// Keeps the chooser within the work area of its monitor once it is shown.
void ui_chooser_fit_screen(GtkWidget *dialog);

// The new disk image types of the "Type" list, in its order.
struct UiImageType {
    const char *name;
    int type;
};
constexpr int UI_NUM_IMAGE_TYPES = 7;
extern const UiImageType ui_image_types[UI_NUM_IMAGE_TYPES];

// The path of a new image named name in folder: with no "." in the name
// the type's extension is added (".tap" when type_name is null, the tape
// panel); any other name is used as typed. *foreign is 1 when the name's
// extension begins with none of the type names. Null when name is empty.
char *ui_create_image_path(const char *folder, const char *name, const char *type_name, int *foreign);

// The "Create Image" action: type_index < 0 makes an empty TAP image, else
// a formatted disk of ui_image_types[type_index] named "disk_name,id".
// Asks before overwriting, reports a failure with ui_error. The new path
// (caller frees) or null; *foreign as above.
char *ui_create_image(const char *folder, const char *name, int type_index, const char *disk_name, const char *id,
                      int *foreign);

// The preview's text of an image by selector style (1 tape, 2 disk, 3 disk
// or tape), lines separated by "\n"; null for anything that reads as no
// image. Packed files and files too large for an image are not opened.
char *ui_image_contents_text(int style, const char *path);
// A new copy of the name of file n (1 = first) of the image, or null.
char *ui_image_name_by_number(int style, const char *path, int n);
