// Property sheets: modal dialogs of tabbed pages with OK and Cancel (no
// Apply), opening on their first page, and the three sheets of the
// emulation windows: the drive settings, the device manager and the video
// settings.
//
// A page is builder text whose top widget is "p<template>" and whose
// controls are "c<number>" (ui/uiform.h), run by a page procedure that is
// shared by the pages of its kind and gets the page's unit number.
//
// Invariants:
// - A page is set up when it is first shown (the first page at opening);
//   only pages that were shown are applied on OK and told of the closing.
// - On OK the shown pages are applied in page order; a page that refuses
//   keeps the sheet open on itself, and what the pages before it wrote
//   stays written.
#pragma once

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;

enum UiPropPageEvent {
    UI_PAGE_INIT,   // first shown: read the settings into the controls
    UI_PAGE_APPLY,  // OK: write; -1 keeps the sheet open on this page
    UI_PAGE_CLOSE,  // the sheet closes, by OK or by Cancel
};

// 0, or -1 (apply only) to refuse.
typedef int (*UiPropPageProc)(GtkBuilder *form, int event, int unit);

struct UiPropPage {
    const char *title;
    const char *text;  // builder text of the page
    int template_id;   // the page's top widget is "p<template_id>"
    UiPropPageProc proc;
    int unit;
};

// Runs the sheet modal to owner: 1 when it closed by OK, 0 by Cancel or
// closing, -1 when it could not be built (no display, a bad page text).
int uipropsheet_run(GtkWidget *owner, const char *caption, const UiPropPage *pages, int n);

void ui_drive_settings_dialog(GtkWidget *owner);
void ui_device_manager_dialog(GtkWidget *owner);
void ui_video_settings_dialog(GtkWidget *owner);

// A chosen folder as the directory field shows it: without a trailing "/",
// except the root itself. A new string.
char *uipropsheet_folder_text(const char *folder);

// Pieces of page text. A page: UIPROP_PAGE_BEGIN(id) ... UIPROP_PAGE_END; a
// titled group: UIPROP_FRAME_BEGIN("Title") ... UIPROP_FRAME_END; a row of
// controls side by side: UIPROP_ROW_BEGIN ... UIPROP_ROW_END. Labels take
// "_" before the mnemonic letter. The first radio button of a group names
// no group; the others name the first one's number.
#define UIPROP_PAGE_BEGIN(id)                                                                        \
    "<interface><object class=\"GtkBox\" id=\"p" #id "\"><property name=\"orientation\">vertical</property>" \
    "<property name=\"spacing\">6</property><property name=\"border-width\">8</property>"
#define UIPROP_PAGE_END "</object></interface>"
#define UIPROP_FRAME_BEGIN(title)                                                                    \
    "<child><object class=\"GtkFrame\"><property name=\"label\">" title "</property><child>"          \
    "<object class=\"GtkBox\"><property name=\"orientation\">vertical</property>"                       \
    "<property name=\"border-width\">4</property><property name=\"spacing\">2</property>"
#define UIPROP_FRAME_END "</object></child></object></child>"
#define UIPROP_ROW_BEGIN "<child><object class=\"GtkBox\"><property name=\"spacing\">6</property>"
#define UIPROP_ROW_END "</object></child>"
#define UIPROP_BUTTON_OF(cls, id, label, extra)                                                      \
    "<child><object class=\"" cls "\" id=\"c" #id "\"><property name=\"label\">" label "</property>" \
    "<property name=\"use-underline\">True</property>" extra "</object></child>"
#define UIPROP_RADIO_FIRST(id, label) UIPROP_BUTTON_OF("GtkRadioButton", id, label, "")
#define UIPROP_RADIO(id, label, first)                                                               \
    UIPROP_BUTTON_OF("GtkRadioButton", id, label, "<property name=\"group\">c" #first "</property>")
// A hidden member of the group of first, checked when the setting has a
// value that no button of the group shows.
#define UIPROP_RADIO_NONE(first)                                                                     \
    "<child><object class=\"GtkRadioButton\" id=\"u" #first "\"><property name=\"group\">c" #first   \
    "</property><property name=\"no-show-all\">True</property></object></child>"
#define UIPROP_CHECK(id, label) UIPROP_BUTTON_OF("GtkCheckButton", id, label, "")
#define UIPROP_BUTTON(id, label) UIPROP_BUTTON_OF("GtkButton", id, label, "")
#define UIPROP_LABEL(text)                                                                           \
    "<child><object class=\"GtkLabel\"><property name=\"label\">" text "</property>"                 \
    "<property name=\"xalign\">0</property></object></child>"
#define UIPROP_ENTRY(id)                                                                             \
    "<child><object class=\"GtkEntry\" id=\"c" #id "\"/><packing><property name=\"expand\">True</property>" \
    "</packing></child>"
#define UIPROP_COMBO(id, entry)                                                                      \
    "<child><object class=\"GtkComboBoxText\" id=\"c" #id "\"><property name=\"has-entry\">" entry   \
    "</property></object><packing><property name=\"expand\">True</property></packing></child>"
