// Settings dialogs and property pages built from embedded GtkBuilder text.
//
// A control is found by its number: the builder id of control 1342 is
// "c1342", so a dialog's code and its tests name controls as the menus and
// the settings do. Value lists (text shown, setting value) fill combo boxes
// and select their entries by value.
//
// Invariants:
// - The builder text is part of the program: a fault in it is a programming
//   error, logged once; the dialog then does not open.
// - Nothing here writes a setting; the dialogs decide when to write.
#pragma once

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;

struct UiFormValue {
    const char *text;
    int value;
};

// The builder of xml, or null (logged) when it does not parse.
GtkBuilder *uiform_load(const char *xml);
// The control numbered id, or null when the text has none.
GtkWidget *uiform_control(GtkBuilder *form, int id);

int uiform_get_check(GtkBuilder *form, int id);
void uiform_set_check(GtkBuilder *form, int id, int on);
void uiform_enable(GtkBuilder *form, int id, int on);

// Fills the combo box text id with the n entries of values, replacing what
// it held.
void uiform_combo_fill(GtkBuilder *form, int id, const UiFormValue *values, int n);
// Selects the entry of value; when no entry has it, the entry at fallback
// (-1: none selected).
void uiform_combo_select(GtkBuilder *form, int id, const UiFormValue *values, int n, int value,
                         int fallback);
// The value of the selected entry, or fallback when none is selected.
int uiform_combo_value(GtkBuilder *form, int id, const UiFormValue *values, int n, int fallback);

// Text of an entry (or of a combo box with an entry); the form owns it until
// the text changes.
const char *uiform_get_text(GtkBuilder *form, int id);
void uiform_set_text(GtkBuilder *form, int id, const char *text);

// Connects a handler to a control's signal ("toggled", "clicked",
// "changed", "focus-out-event"); data is passed through.
void uiform_connect(GtkBuilder *form, int id, const char *signal, void (*handler)(void), void *data);

// Runs the dialog id modal to owner and returns its response; the dialog is
// hidden, not destroyed (the caller drops the form).
int uiform_run(GtkBuilder *form, int id, GtkWidget *owner);

// The builder of a dialog numbered id with the title, the content (builder
// text of one child object) above it and the buttons OK (control 1) and
// Cancel (control 2); null (logged) when it does not parse. The content is
// shown; the dialog appears when it runs.
GtkBuilder *uiform_load_dialog(int id, const char *title, const char *content);
// Text of a label.
void uiform_set_label(GtkBuilder *form, int id, const char *text);
// A decimal number in an entry, written in plain C form whatever the locale.
void uiform_set_int(GtkBuilder *form, int id, int value);
// The decimal number at the start of an entry's text; 0 when it has none.
int uiform_get_int(GtkBuilder *form, int id);
