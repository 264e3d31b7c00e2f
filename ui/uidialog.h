// The shell's dialogs: the open dialog every file picker uses, the snapshot
// dialogs, the read-only text viewer, the about box and the options dialog.
//
// Without a window system they show nothing and choose nothing.
#pragma once

#include <cstdio>

typedef struct _GtkWidget GtkWidget;

// Bits of a filter mask; bit i selects row i of the filter table.
constexpr int UI_FILTER_ALL = 1;
constexpr int UI_FILTER_PALETTE = 2;
constexpr int UI_FILTER_SNAPSHOT = 4;
constexpr int UI_FILTER_DISK = 8;
constexpr int UI_FILTER_TAPE = 16;
constexpr int UI_FILTER_ZIP = 32;
constexpr int UI_FILTER_CRT = 64;
constexpr int UI_FILTER_RAW = 128;
constexpr int UI_NUM_FILTERS = 8;

struct UiFileFilter {
    const char *name;
    const char *pattern;  // ";"-separated, matched ignoring case
};
extern const UiFileFilter ui_file_filters[UI_NUM_FILTERS];
// 1 when the file name matches one of the ";"-separated patterns, ignoring
// case; "*.*" matches every name, with a dot or without.
int ui_file_filter_match(const char *pattern, const char *name);

// Selector styles: 0 plain, 1 tape, 2 disk, 3 disk or tape.
// A new string with the chosen path, or null when the user cancels. The
// slot, when given, gets the program picked by a double click in the
// preview (null for a plain OK).
char *ui_dialog_select_file(GtkWidget *owner, const char *title, int filter_mask, int style,
                            char **autostart_name);

// A save chooser asks before the chosen file is replaced; the caller then
// adds the extension, which names another file: 1 when that one may be
// written (it does not exist, or the user agrees to replace it), else 0.
int ui_save_name_may_be_written(const char *chosen, const char *extension);

void ui_snapshot_save_dialog(GtkWidget *owner);
// Saves the owner's picture in the format chosen from the registered ones.
void ui_screenshot_save_dialog(GtkWidget *owner);
// Stops a running WAV recording (the previous sound device returns), or asks
// for a file and starts one.
void ui_sound_record_toggle(GtkWidget *owner);
void ui_snapshot_load_dialog(GtkWidget *owner);
// Asks for the console's log file: the open file (the caller closes it) or
// null. Appends ("at+") or truncates ("wt") as the dialog's option says.
FILE *ui_console_log_file_dialog(GtkWidget *owner);
// Opens name (".dbg" added unless present) as the dialog does.
FILE *ui_console_log_open(const char *name, int append);
// A folder chosen by the user, or null.
char *ui_dialog_select_folder(GtkWidget *owner, const char *title);
void ui_dialog_show_text(GtkWidget *owner, const char *caption, const char *heading, const char *text);
// The about box: "Version 1.8" and the program's lines.
void ui_about_dialog(GtkWidget *owner);
// Every command-line option with its help, in the text viewer.
void ui_cmdline_show_options_dialog(GtkWidget *owner);
// A save dialog with one filter that asks nothing of an existing file (the
// name is only taken, not written): a new string with the chosen path, or
// null.
char *ui_dialog_save_file(GtkWidget *owner, const char *title, const char *filter_name, const char *pattern);
