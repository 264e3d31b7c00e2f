// Property sheets of the emulation windows: the sheet runner and the pages of
// the drive settings, the device manager and the video settings (the
// full-screen page is the full-screen module's).
//
// Invariants:
// - Drive and device pages write their settings the moment a control is
//   clicked; Cancel does not take those back. The video pages write only
//   when the sheet is confirmed.
// - Numbers are read and written with "." whatever the locale.
// - Path fields are taken whole, never cut to a fixed length.
// - The sheets are modal: one of each page kind is open at a time, so each
//   kind keeps its state in this file's static records.
#include "ui/uipropsheet.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/resources.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "core/vsync.h"
#include "drive/drive.h"
#include "media/attach.h"
#include "media/autostart.h"
#include "ui/fullscreen.h"
#include "ui/uidialog.h"
#include "ui/uiform.h"
#include "video/palette.h"

/* ------------------------------------------------------------------------ */
/* The sheet */

struct UiPropSheetPage {
    // Points into the caller's array, which must live until uipropsheet_run returns.
    const UiPropPage *page;
    // Owned by the sheet and released at its end; stays null for a page that did not build or was
    // not reached.
    GtkBuilder *form;
    // Set once the page has had UI_PAGE_INIT. A page with 0 here gets neither UI_PAGE_APPLY nor
    // UI_PAGE_CLOSE, so its settings stay as they are and its proc has no state to release.
    int shown;
};

// Pages are filled in lazily, on their first showing; later visits keep what the user has entered.
static void uipropsheet_show_page(UiPropSheetPage *p)
{
    if (p->shown)
        return;
    // Marked before the call, so that a nested showing during UI_PAGE_INIT returns at once and the
    // page does not connect its handlers twice.
    p->shown = 1;
    p->page->proc(p->form, UI_PAGE_INIT, p->page->unit);
}

// The data is the start of the sheet array. The notebook's index selects the right record because
// the pages are appended in array order.
static void uipropsheet_switch_page(GtkNotebook *, GtkWidget *, guint index, gpointer data)
{
    uipropsheet_show_page(&((UiPropSheetPage *)data)[index]);
}

// Template 1020 is looked up as the builder object "p1020". The returned widget belongs to the
// builder and must not be released by the caller; null means the form has no such widget.
static GtkWidget *uipropsheet_page_widget(GtkBuilder *form, int template_id)
{
    char name[16];
    snprintf(name, sizeof name, "p%d", template_id);
    GObject *object = gtk_builder_get_object(form, name);
    return object != nullptr && GTK_IS_WIDGET(object) ? GTK_WIDGET(object) : nullptr;
}

// Runs a modal sheet of n pages and blocks until it closes. Returns 1 when every shown page
// accepted OK, 0 when the sheet was left any other way, and -1 without a display, without pages or
// when a page does not build.
int uipropsheet_run(GtkWidget *owner, const char *caption, const UiPropPage *pages, int n)
{
    // Without a default display GTK cannot create widgets, so this test has to come before the
    // first of them.
    if (gdk_display_get_default() == nullptr || n <= 0)
        return -1;
    // Zeroed memory matters: the cleanup relies on a null form and a shown of 0 for pages the
    // building loop never reached.
    UiPropSheetPage *sheet = (UiPropSheetPage *)xcalloc((size_t)n, sizeof(UiPropSheetPage));
    GtkWidget *notebook = gtk_notebook_new();
    gtk_widget_set_name(notebook, "sheet");
    // Takes a reference of our own. The notebook is then released the same way whether it was
    // packed into a dialog or a page failed before there was one.
    g_object_ref_sink(notebook);
    int result = 0;
    for (int i = 0; i < n && result == 0; i++) {
        sheet[i].page = &pages[i];
        sheet[i].form = uiform_load(pages[i].text);
        GtkWidget *w = sheet[i].form != nullptr ? uipropsheet_page_widget(sheet[i].form, pages[i].template_id)
                                                : nullptr;
        // One broken page gives up the whole sheet: no dialog is made, and the forms loaded so far
        // are released below.
        if (w == nullptr) {
            log_error(LOG_HANDLE_DEFAULT, "Page %d of `%s' does not build.", pages[i].template_id, caption);
            result = -1;
            break;
        }
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), w, gtk_label_new(pages[i].title));
    }
    if (result == 0) {
        GtkWindow *parent = owner != nullptr ? GTK_WINDOW(gtk_widget_get_toplevel(owner)) : nullptr;
        GtkWidget *dialog = gtk_dialog_new_with_buttons(caption, parent, GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK,
                                                        "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
        gtk_box_pack_start(GTK_BOX(content), notebook, TRUE, TRUE, 0);
        // The pages must be visible before one is selected, as GtkNotebook refuses to switch to a
        // hidden child.
        gtk_widget_show_all(notebook);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
        // The first page is initialised by hand, since the switch handler is connected after it
        // has become the current one.
        uipropsheet_show_page(&sheet[0]);
        g_signal_connect(notebook, "switch-page", G_CALLBACK(uipropsheet_switch_page), sheet);
        // The time in the sheet is no lag of the emulation.
        vsync_suspend_speed_eval();
        // Each round is one press of a dialog button; a refused OK leads back here with the dialog
        // still open.
        for (;;) {
            int response = gtk_dialog_run(GTK_DIALOG(dialog));
            // Closing the window gives a response other than OK and so counts as Cancel.
            if (response != GTK_RESPONSE_OK)
                break;
            // Index of the first page that refuses, -1 for none. Pages are asked in order and the
            // asking stops at a refusal: if page 2 refuses, pages 0 and 1 have applied already and
            // are asked again at the next OK.
            int refused = -1;
            for (int i = 0; i < n && refused < 0; i++) {
                if (sheet[i].shown && pages[i].proc(sheet[i].form, UI_PAGE_APPLY, pages[i].unit) < 0)
                    refused = i;
            }
            if (refused < 0) {
                result = 1;
                break;
            }
            // Brings the refusing page to the front so that the user can correct it.
            gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), refused);
        }
        // Must come before the dialog is destroyed: taking the notebook apart can switch pages,
        // which would initialise a page the user never opened.
        g_signal_handlers_disconnect_by_func(notebook, (gpointer)uipropsheet_switch_page, sheet);
        // Closing work runs after OK and Cancel alike, and while the controls still exist, because
        // the device pages read their radio buttons in it.
        for (int i = 0; i < n; i++) {
            if (sheet[i].shown)
                pages[i].proc(sheet[i].form, UI_PAGE_CLOSE, pages[i].unit);
        }
        gtk_widget_destroy(dialog);
    }
    // Drops the reference taken at the start; the notebook was kept until here even though the
    // dialog is gone.
    g_object_unref(notebook);
    for (int i = 0; i < n; i++) {
        if (sheet[i].form != nullptr)
            g_object_unref(sheet[i].form);
    }
    free(sheet);
    return result;
}

/* ------------------------------------------------------------------------ */
/* Controls shared by the pages */

// A radio button or box and the value or setting it stands for.
struct UiPropRadio {
    // Control number, the 1021 of builder id "c1021".
    int id;
    // Must not be negative, as uipropsheet_radio_value uses -1 for "not in this table".
    int value;
};
// A check box bound to an on/off setting that exists once per unit: with unit 9, "Drive%dRAM2000"
// means the setting "Drive9RAM2000".
struct UiPropBox {
    int id;
    const char *format;  // setting name with %d for the unit
};

// The number of a control from its builder id ("c1021"), 0 for others.
static int uipropsheet_control_number(gpointer widget)
{
    // The buildable name is the id given in the form's text. Other names, such as the "u1021" of a
    // hidden group member, give 0, which matches no row of the tables.
    const char *name = gtk_buildable_get_name(GTK_BUILDABLE(widget));
    return name != nullptr && name[0] == 'c' ? atoi(name + 1) : 0;
}

// Checks the button of value, or the group's hidden member when no button
// shows it.
static void uipropsheet_radio_show(GtkBuilder *form, const UiPropRadio *rows, int n, int value)
{
    // The first row with the value wins, so each value should stand in a table once.
    for (int i = 0; i < n; i++) {
        if (rows[i].value == value) {
            uiform_set_check(form, rows[i].id, 1);
            return;
        }
    }
    char name[16];
    // The hidden member is named after the first row, so that row must be the button that opens
    // the group in the page text. A drive type found in no row, for example, activates "u1021",
    // and none of the visible buttons looks chosen.
    snprintf(name, sizeof name, "u%d", rows[0].id);
    GObject *none = gtk_builder_get_object(form, name);
    if (none != nullptr && GTK_IS_TOGGLE_BUTTON(none))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(none), TRUE);
}

// The value of the button that was clicked, or -1 when it is not in rows.
static int uipropsheet_radio_value(gpointer widget, const UiPropRadio *rows, int n)
{
    // Lets a handler try one table after another with the same widget until one of them knows its
    // number.
    int id = uipropsheet_control_number(widget);
    for (int i = 0; i < n; i++) {
        if (rows[i].id == id)
            return rows[i].value;
    }
    return -1;
}

// Reads a per-unit number; the result starts at 0 in case the lookup stores nothing.
static int uipropsheet_get_fmt(const char *format, int unit)
{
    int value = 0;
    resources_get_value_fmt(&value, format, unit);
    return value;
}

// Call this before the "toggled" handlers are connected: a box set afterwards would run its
// handler and invert the setting it is meant to show.
static void uipropsheet_boxes_show(GtkBuilder *form, const UiPropBox *boxes, int n, int unit)
{
    for (int i = 0; i < n; i++)
        uiform_set_check(form, boxes[i].id, uipropsheet_get_fmt(boxes[i].format, unit) != 0);
}

// A box inverts its setting, read anew, as it is clicked.
static void uipropsheet_box_invert(const UiPropBox *boxes, int n, int id, int unit)
{
    // The new value comes from the setting, not from the box: a stored 1 becomes 0 and a stored 0
    // becomes 1. An id outside the table changes nothing.
    for (int i = 0; i < n; i++) {
        if (boxes[i].id == id) {
            resources_set_value_fmt(!uipropsheet_get_fmt(boxes[i].format, unit), boxes[i].format, unit);
            return;
        }
    }
}

// Gives all the listed controls the same handler and data; the handler tells them apart by their
// control number.
static void uipropsheet_connect_all(GtkBuilder *form, const int *ids, int n, const char *signal,
                                    void (*handler)(void), void *data)
{
    for (int i = 0; i < n; i++)
        uiform_connect(form, ids[i], signal, handler, data);
}

/* ------------------------------------------------------------------------ */
/* Drive settings page (drive 8 or 9) */

static const UiPropRadio uipropsheet_drive_types[] = {
    {1021, 1541}, {1022, 1542}, {1023, 1571}, {1024, 1581}, {1025, 2031},
    {1026, 1001}, {1027, 8050}, {1028, 8250}, {1029, 0},
};
// The row's value is what gets stored, the id only names the button. Keep 1031 first, as the
// hidden member of the group is found through it.
static const UiPropRadio uipropsheet_extend_policies[] = {{1031, 0}, {1032, 1}, {1033, 2}};
// "Trap idle" is 2, "Skip cycles" 1.
static const UiPropRadio uipropsheet_idle_methods[] = {{1041, 0}, {1043, 1}, {1042, 2}};
// The five RAM boxes need consecutive ids, because uipropsheet_drive_enables walks them as the
// range 1190 to 1194.
static const UiPropBox uipropsheet_drive_boxes[] = {
    {1060, "Drive%dParallelCable"}, {1190, "Drive%dRAM2000"}, {1191, "Drive%dRAM4000"},
    {1192, "Drive%dRAM6000"},       {1193, "Drive%dRAM8000"}, {1194, "Drive%dRAMA000"},
};
// Counted from the table, so a new drive type needs no change here, but its id must also join the
// list of connected controls in the page proc.
constexpr int UIPROP_NUM_TYPES = (int)(sizeof uipropsheet_drive_types / sizeof uipropsheet_drive_types[0]);
constexpr int UIPROP_NUM_DRIVE_BOXES = (int)(sizeof uipropsheet_drive_boxes / sizeof uipropsheet_drive_boxes[0]);

// Both drive pages use this one text. Each loads it into a builder of its own, so the equal ids do
// not collide. The last argument of UIPROP_RADIO is the first button of the group it joins.
static const char uipropsheet_drive_page_text[] =
    UIPROP_PAGE_BEGIN(1020)
    UIPROP_ROW_BEGIN
    UIPROP_FRAME_BEGIN("Drive type")
    UIPROP_RADIO_FIRST(1021, "1_541") UIPROP_RADIO(1022, "1541-_II", 1021) UIPROP_RADIO(1023, "15_71", 1021)
    UIPROP_RADIO(1024, "_1581", 1021) UIPROP_RADIO(1025, "20_31", 1021) UIPROP_RADIO(1026, "1_001", 1021)
    UIPROP_RADIO(1027, "_8050", 1021) UIPROP_RADIO(1028, "8_250", 1021) UIPROP_RADIO(1029, "_None", 1021)
    UIPROP_RADIO_NONE(1021)
    UIPROP_FRAME_END
    "<child><object class=\"GtkBox\"><property name=\"orientation\">vertical</property>"
    "<property name=\"spacing\">6</property>"
    UIPROP_FRAME_BEGIN("40 track handling")
    UIPROP_RADIO_FIRST(1031, "Never extend") UIPROP_RADIO(1032, "Ask on extend", 1031)
    UIPROP_RADIO(1033, "Extend on access", 1031) UIPROP_RADIO_NONE(1031)
    UIPROP_FRAME_END
    UIPROP_FRAME_BEGIN("Idle method")
    UIPROP_RADIO_FIRST(1041, "None") UIPROP_RADIO(1043, "Skip cycles", 1041) UIPROP_RADIO(1042, "Trap idle", 1041)
    UIPROP_RADIO_NONE(1041)
    UIPROP_FRAME_END
    UIPROP_CHECK(1060, "_Parallel cable")
    UIPROP_FRAME_BEGIN("RAM expansion")
    UIPROP_CHECK(1190, "$2000-$3FFF") UIPROP_CHECK(1191, "$4000-$5FFF") UIPROP_CHECK(1192, "$6000-$7FFF")
    UIPROP_CHECK(1193, "$8000-$9FFF") UIPROP_CHECK(1194, "$A000-$BFFF")
    UIPROP_FRAME_END
    "</object></child>"
    UIPROP_ROW_END
    UIPROP_PAGE_END;

// The "%d" of these names is filled with the unit number itself, 8 or 9, not with an index from 0.
static const char *const UIPROP_DRIVE_TYPE = "Drive%dType";
static const char *const UIPROP_DRIVE_EXTEND = "Drive%dExtendImagePolicy";
static const char *const UIPROP_DRIVE_IDLE = "Drive%dIdleMethod";

// What the click handler needs to know about its page. It is handed over as signal data, hence the
// static storage below.
struct UiPropDrivePage {
    GtkBuilder *form;
    int unit;
};
// Indexed by unit - 8.
static UiPropDrivePage uipropsheet_drive_pages[2];

// Greys out what the drive type does not offer. Type 1542 enables everything, 2031 leaves out the
// RAM boxes, and 1571 or 0 (none) disables all of these controls.
static void uipropsheet_drive_enables(GtkBuilder *form, int type)
{
    int cbm1541 = type == 1541 || type == 1542;
    int serial_like = cbm1541 || type == 2031;
    for (const UiPropRadio &r : uipropsheet_extend_policies)
        uiform_enable(form, r.id, serial_like);
    for (const UiPropRadio &r : uipropsheet_idle_methods)
        uiform_enable(form, r.id, serial_like);
    uiform_enable(form, 1060, serial_like);
    for (int id = 1190; id <= 1194; id++)
        uiform_enable(form, id, cbm1541);
}

static void uipropsheet_drive_clicked(GtkToggleButton *button, gpointer data)
{
    UiPropDrivePage *page = (UiPropDrivePage *)data;
    int id = uipropsheet_control_number(button);
    // Radio buttons are toggle buttons too, so one handler serves both kinds. Check boxes are
    // sorted out first, as they act on going off as well as on going on.
    if (!GTK_IS_RADIO_BUTTON(button)) {
        uipropsheet_box_invert(uipropsheet_drive_boxes, UIPROP_NUM_DRIVE_BOXES, id, page->unit);
        return;
    }
    // A radio group reports the button that went off as well.
    if (!gtk_toggle_button_get_active(button))
        return;
    // The three tables share no id, so at most one of them knows the button. The hidden member of
    // a group is in none of them and writes nothing.
    int value = uipropsheet_radio_value(button, uipropsheet_drive_types, UIPROP_NUM_TYPES);
    // 0 is a valid value here (the "None" type), so the test is against negative numbers and not
    // for truth.
    if (value >= 0) {
        resources_set_value_fmt(value, UIPROP_DRIVE_TYPE, page->unit);
        // The other groups follow the new type at once, without reopening the page.
        uipropsheet_drive_enables(page->form, value);
    } else if ((value = uipropsheet_radio_value(button, uipropsheet_extend_policies, 3)) >= 0) {
        resources_set_value_fmt(value, UIPROP_DRIVE_EXTEND, page->unit);
    } else if ((value = uipropsheet_radio_value(button, uipropsheet_idle_methods, 3)) >= 0) {
        resources_set_value_fmt(value, UIPROP_DRIVE_IDLE, page->unit);
    }
}

static int uipropsheet_drive_page_proc(GtkBuilder *form, int event, int unit)
{
    // Nothing is left to do on apply or close, since each click has already written its setting.
    if (event != UI_PAGE_INIT)
        return 0;
    UiPropDrivePage *page = &uipropsheet_drive_pages[unit - 8];
    page->form = form;
    page->unit = unit;
    // Types that drive_check_type turns down for this drive are greyed out. It takes the drive
    // counted from 0, while the settings use the unit number.
    for (const UiPropRadio &r : uipropsheet_drive_types)
        uiform_enable(form, r.id, drive_check_type(r.value, unit - 8));
    int type = uipropsheet_get_fmt(UIPROP_DRIVE_TYPE, unit);
    uipropsheet_radio_show(form, uipropsheet_drive_types, UIPROP_NUM_TYPES, type);
    uipropsheet_radio_show(form, uipropsheet_extend_policies, 3, uipropsheet_get_fmt(UIPROP_DRIVE_EXTEND, unit));
    uipropsheet_radio_show(form, uipropsheet_idle_methods, 3, uipropsheet_get_fmt(UIPROP_DRIVE_IDLE, unit));
    uipropsheet_boxes_show(form, uipropsheet_drive_boxes, UIPROP_NUM_DRIVE_BOXES, unit);
    uipropsheet_drive_enables(form, type);
    static const int ids[] = {1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029, 1031, 1032, 1033,
                              1041, 1042, 1043, 1060, 1190, 1191, 1192, 1193, 1194};
    // Connected last: the showing above toggles buttons, and with the handler in place that would
    // write settings back and invert the boxes.
    uipropsheet_connect_all(form, ids, (int)(sizeof ids / sizeof ids[0]), "toggled",
                            G_CALLBACK(uipropsheet_drive_clicked), page);
    return 0;
}

void ui_drive_settings_dialog(GtkWidget *owner)
{
    // A local array is enough, as uipropsheet_run returns only after the sheet has gone. The
    // result is not needed, because the pages write as they are clicked.
    const UiPropPage pages[] = {
        {"Drive 8", uipropsheet_drive_page_text, 1020, uipropsheet_drive_page_proc, 8},
        {"Drive 9", uipropsheet_drive_page_text, 1020, uipropsheet_drive_page_proc, 9},
    };
    uipropsheet_run(owner, "Drive Settings", pages, 2);
}

/* ------------------------------------------------------------------------ */
/* Device manager: printer page (unit 4) and drive pages (units 8 to 11) */

static const char uipropsheet_printer_page_text[] =
    UIPROP_PAGE_BEGIN(1290) UIPROP_CHECK(1291, "_Enable printer") UIPROP_PAGE_END;

static void uipropsheet_printer_clicked(GtkToggleButton *, gpointer)
{
    // Inverts the stored setting instead of copying the box. The two agree because the page sets
    // the box from the setting before it connects this handler.
    resources_toggle("Printer4", nullptr);
}

static int uipropsheet_printer_page_proc(GtkBuilder *form, int event, int)
{
    // The unit argument is unused: the setting's name already carries the 4.
    if (event == UI_PAGE_INIT) {
        int on = 0;
        resources_get_value("Printer4", &on);
        uiform_set_check(form, 1291, on);
        uiform_connect(form, 1291, "toggled", G_CALLBACK(uipropsheet_printer_clicked), nullptr);
    }
    return 0;
}

static const char uipropsheet_device_page_text[] =
    UIPROP_PAGE_BEGIN(1010)
    UIPROP_RADIO_FIRST(1007, "Disk _image")
    UIPROP_ROW_BEGIN UIPROP_ENTRY(1012) UIPROP_BUTTON(1006, "_Browse...") UIPROP_BUTTON(1011, "_Autostart")
    UIPROP_ROW_END
    UIPROP_CHECK(1017, "Attach read only")
    UIPROP_RADIO(1009, "_Directory", 1007)
    UIPROP_ROW_BEGIN UIPROP_ENTRY(1013) UIPROP_BUTTON(1010, "_Browse...") UIPROP_ROW_END
    UIPROP_CHECK(1014, "_Read P00 files") UIPROP_CHECK(1015, "_Write P00 files")
    UIPROP_CHECK(1016, "_Hide non-P00 files")
    UIPROP_RADIO(1008, "_None", 1007)
    UIPROP_PAGE_END;

// The three FSDevice boxes belong to the directory choice and 1017 to the image choice;
// uipropsheet_device_enables greys them out accordingly.
static const UiPropBox uipropsheet_device_boxes[] = {
    {1014, "FSDevice%dConvertP00"},
    {1015, "FSDevice%dSaveP00"},
    {1016, "FSDevice%dHideCBMFiles"},
    {1017, "AttachDevice%dReadonly"},
};

// State of one device page, shared by its proc and its signal handlers. It is filled in on
// UI_PAGE_INIT and emptied on UI_PAGE_CLOSE.
struct UiPropDevicePageState {
    GtkBuilder *form;  // null once the sheet has closed
    int unit;
    // The image field's text last attached by hand: a failing text is not
    // tried again until it changes, or the error box taking the focus
    // would try it once more.
    char *tried;
};
typedef UiPropDevicePageState *UiPropDevicePage;
// Units 8 to 11 map to indexes 0 to 3.
static UiPropDevicePageState uipropsheet_device_pages[4];

// Controls follow the chosen radio button. With "None" both image and dir are 0 and both sets are
// greyed out.
static void uipropsheet_device_enables(GtkBuilder *form)
{
    int image = uiform_get_check(form, 1007);
    int dir = uiform_get_check(form, 1009);
    for (int id : {1012, 1006, 1011, 1017})
        uiform_enable(form, id, image);
    for (int id : {1013, 1010, 1014, 1015, 1016})
        uiform_enable(form, id, dir);
}

static void uipropsheet_device_attach(UiPropDevicePage page, const char *path)
{
    // Remembered before the attempt: the error box takes the focus from the field, and
    // uipropsheet_device_image_left must already find the text marked as tried by then.
    util_replace_string(&page->tried, path);
    if (attach_disk(page->unit, path) < 0)
        ui_error("Cannot attach specified file");
}

static void uipropsheet_device_clicked(GtkWidget *widget, gpointer data)
{
    UiPropDevicePage page = (UiPropDevicePage)data;
    GtkBuilder *form = page->form;
    int id = uipropsheet_control_number(widget);
    GtkWidget *top = gtk_widget_get_toplevel(widget);
    switch (id) {
    // Choosing a radio button changes only what is enabled. The disk is detached and the directory
    // cleared when the sheet closes, so the user can still change back. The button going off
    // reports too, which merely repeats the work.
    case 1007:
    case 1008:
    case 1009:
        uipropsheet_device_enables(form);
        return;
    case 1006:
    case 1011: {
        // Null means the file dialog was cancelled, and the page stays as it was. Otherwise the
        // path is ours to free.
        char *path = ui_dialog_select_file(top, id == 1006 ? "Attach disk image" : "Autostart disk image",
                                           UI_FILTER_ALL | UI_FILTER_DISK | UI_FILTER_ZIP, 2, nullptr);
        if (path == nullptr)
            return;
        uiform_set_text(form, 1012, path);
        if (id == 1006) {
            uipropsheet_device_attach(page, path);
        } else {
            // Marks the path as handled, so that leaving the field afterwards does not attach the
            // image that autostart was given.
            util_replace_string(&page->tried, path);
            if (autostart_autodetect(path, "*", 0, 0) < 0)
                ui_error("Cannot autostart specified file.");
        }
        free(path);
        return;
    }
    case 1010: {
        char *folder = ui_dialog_select_folder(top, "Select file system directory");
        if (folder == nullptr)
            return;
        // Trailing slashes are removed first, so the field and the setting hold the same text.
        char *text = uipropsheet_folder_text(folder);
        uiform_set_text(form, 1013, text);
        resources_set_value_fmt(text, "FSDevice%dDir", page->unit);
        free(text);
        free(folder);
        return;
    }
    default:
        // The check boxes 1014 to 1017 end up here; 4 is the number of rows in their table.
        uipropsheet_box_invert(uipropsheet_device_boxes, 4, id, page->unit);
        return;
    }
}

// Attaches a typed image name once the field loses the focus, not at every key. If "a.d64" fails,
// it is remembered and leaving the field again does nothing; once the text is changed to "b.d64",
// leaving tries that.
static gboolean uipropsheet_device_image_left(GtkWidget *, GdkEvent *, gpointer data)
{
    UiPropDevicePage page = (UiPropDevicePage)data;
    // The focus also leaves as the closed sheet goes away: the page has
    // done its closing work then, and attaches nothing more.
    if (page->form == nullptr)
        return FALSE;
    const char *text = uiform_get_text(page->form, 1012);
    // An empty field detaches nothing; that is left to the radio buttons when the sheet closes.
    if (*text != '\0' && (page->tried == nullptr || strcmp(text, page->tried) != 0)) {
        const char *attached = attach_get_disk_name(page->unit);
        // An image that is already attached under this name is not attached a second time.
        if (attached == nullptr || strcmp(attached, text) != 0) {
            // The text belongs to the entry, so a copy is passed on that stays valid whatever
            // happens to the field meanwhile.
            char *path = stralloc(text);
            uipropsheet_device_attach(page, path);
            free(path);
        }
    }
    // FALSE lets the entry's own focus handling run as well, which GTK requires of this event.
    return FALSE;
}

// Runs at every edit, so the setting follows the field key by key, passing through unfinished
// paths on the way.
static void uipropsheet_device_dir_changed(GtkEditable *, gpointer data)
{
    UiPropDevicePage page = (UiPropDevicePage)data;
    if (page->form != nullptr)
        resources_set_value_fmt(uiform_get_text(page->form, 1013), "FSDevice%dDir", page->unit);
}

static int uipropsheet_device_page_proc(GtkBuilder *form, int event, int unit)
{
    UiPropDevicePage page = &uipropsheet_device_pages[unit - 8];
    // Reached after Cancel too, so the choice of image, directory or none takes effect however the
    // sheet was left.
    if (event == UI_PAGE_CLOSE) {
        // With "Directory" the disk is detached and the directory setting kept; with "None" the
        // directory is emptied as well; with "Disk image" both stay untouched.
        if (!uiform_get_check(form, 1007)) {
            attach_detach_disk(unit);
            if (uiform_get_check(form, 1008))
                resources_set_value_fmt("", "FSDevice%dDir", unit);
        }
        free(page->tried);
        page->tried = nullptr;
        // Tells the focus and directory handlers that the page is finished, as they may still be
        // called while the widgets are destroyed.
        page->form = nullptr;
        return 0;
    }
    if (event != UI_PAGE_INIT)
        return 0;
    page->form = form;
    page->unit = unit;
    const char *image = attach_get_disk_name(unit);
    const char *dir = nullptr;
    resources_get_value_fmt(&dir, "FSDevice%dDir", unit);
    if (dir == nullptr)
        dir = "";
    // The fields are filled before any handler is connected, so opening the page neither writes
    // the directory nor attaches an image.
    uiform_set_text(form, 1012, image != nullptr ? image : "");
    uiform_set_text(form, 1013, dir);
    uipropsheet_boxes_show(form, uipropsheet_device_boxes, 4, unit);
    int true_drive = 0;
    resources_get_value("DriveTrueEmulation", &true_drive);
    // The image wins over the directory; true drive emulation serves images only.
    uiform_set_check(form, image != nullptr || true_drive ? 1007 : *dir != '\0' ? 1009 : 1008, 1);
    // With true drive emulation the image button was chosen above and the other two cannot be
    // picked.
    uiform_enable(form, 1009, !true_drive);
    uiform_enable(form, 1008, !true_drive);
    // Runs after the radio button is set, because it reads the buttons to decide what to enable.
    uipropsheet_device_enables(form);
    static const int toggles[] = {1007, 1008, 1009, 1014, 1015, 1016, 1017};
    uipropsheet_connect_all(form, toggles, 7, "toggled", G_CALLBACK(uipropsheet_device_clicked), page);
    static const int buttons[] = {1006, 1011, 1010};
    // Push buttons emit "clicked" and the others "toggled", but both signals pass the widget and
    // then the data, so one handler fits both.
    uipropsheet_connect_all(form, buttons, 3, "clicked", G_CALLBACK(uipropsheet_device_clicked), page);
    uiform_connect(form, 1012, "focus-out-event", G_CALLBACK(uipropsheet_device_image_left), page);
    uiform_connect(form, 1013, "changed", G_CALLBACK(uipropsheet_device_dir_changed), page);
    return 0;
}

void ui_device_manager_dialog(GtkWidget *owner)
{
    const UiPropPage pages[] = {
        {"Printer 4", uipropsheet_printer_page_text, 1290, uipropsheet_printer_page_proc, 4},
        {"Drive 8", uipropsheet_device_page_text, 1010, uipropsheet_device_page_proc, 8},
        {"Drive 9", uipropsheet_device_page_text, 1010, uipropsheet_device_page_proc, 9},
        {"Drive 10", uipropsheet_device_page_text, 1010, uipropsheet_device_page_proc, 10},
        {"Drive 11", uipropsheet_device_page_text, 1010, uipropsheet_device_page_proc, 11},
    };
    int true_drive = 0;
    resources_get_value("DriveTrueEmulation", &true_drive);
    // True drive emulation limits the sheet to the first three pages, printer, drive 8 and drive
    // 9. This depends on units 10 and 11 staying last in the array.
    uipropsheet_run(owner, "Device manager", pages, true_drive ? 3 : 5);
}

// Returns a new string, which the caller frees. "/home/disks//" becomes "/home/disks".
char *uipropsheet_folder_text(const char *folder)
{
    char *text = stralloc(folder);
    size_t len = strlen(text);
    // Stopping at length 1 keeps the root directory "/" from turning into an empty text.
    while (len > 1 && text[len - 1] == '/')
        text[--len] = '\0';
    return text;
}

/* ------------------------------------------------------------------------ */
/* Video settings: "Colors" and "Advanced" pages */

static const char uipropsheet_colors_page_text[] =
    UIPROP_PAGE_BEGIN(1400)
    UIPROP_ROW_BEGIN UIPROP_LABEL("Saturation") UIPROP_ENTRY(1401) UIPROP_LABEL("(0..2)") UIPROP_ROW_END
    UIPROP_ROW_BEGIN UIPROP_LABEL("Contrast") UIPROP_ENTRY(1402) UIPROP_LABEL("(0..2)") UIPROP_ROW_END
    UIPROP_ROW_BEGIN UIPROP_LABEL("Brightness") UIPROP_ENTRY(1403) UIPROP_LABEL("(0..2)") UIPROP_ROW_END
    UIPROP_PAGE_END;

// A setting in thousandths shown as a decimal number with "." and three places.
static void uipropsheet_show_thousandths(GtkBuilder *form, int id, const char *setting)
{
    int value = 0;
    resources_get_value(setting, &value);
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    // A stored 1250 is shown as "1.250". The g_ascii function ignores the locale, so the text can
    // be read back by uipropsheet_write_thousandths.
    g_ascii_formatd(text, sizeof text, "%.3f", value / 1000.0);
    uiform_set_text(form, id, text);
}

// The field read with "." as the decimal point, times 1000, rounded half up
// and then cut toward zero.
static void uipropsheet_write_thousandths(GtkBuilder *form, int id, const char *setting)
{
    // "0.9996" gives 999.6, plus 0.5 is 1000.1, stored as 1000. Reading stops at the first
    // character that does not belong to the number, so "1,25" counts as 1, and a text with no
    // number as 0.
    double value = g_ascii_strtod(uiform_get_text(form, id), nullptr);
    resources_set_value(setting, (int)(value * 1000.0 + 0.5));
}

// One row ties a field to its setting for both showing and writing; a further field needs a row
// here and an entry in the page text.
static const struct {
    int id;
    const char *setting;
} uipropsheet_color_fields[] = {
    {1401, "ColorSaturation"},
    {1402, "ColorContrast"},
    {1403, "ColorBrightness"},
};

// Nothing is written while the user types; the fields are read on UI_PAGE_APPLY. The page keeps no
// state, so closing needs no work.
static int uipropsheet_colors_page_proc(GtkBuilder *form, int event, int)
{
    for (const auto &f : uipropsheet_color_fields) {
        if (event == UI_PAGE_INIT)
            uipropsheet_show_thousandths(form, f.id, f.setting);
        else if (event == UI_PAGE_APPLY)
            uipropsheet_write_thousandths(form, f.id, f.setting);
    }
    return 0;
}

static const char uipropsheet_advanced_page_text[] =
    UIPROP_PAGE_BEGIN(1409)
    UIPROP_ROW_BEGIN UIPROP_LABEL("Gamma") UIPROP_ENTRY(1410) UIPROP_LABEL("(0..2)") UIPROP_ROW_END
    UIPROP_ROW_BEGIN UIPROP_LABEL("Phase") UIPROP_ENTRY(1411) UIPROP_ROW_END
    UIPROP_ROW_BEGIN UIPROP_CHECK(1412, "External Palette:") UIPROP_COMBO(1413, "True")
    UIPROP_BUTTON(1414, "_Browse...") UIPROP_ROW_END
    UIPROP_PAGE_END;

// Our own palettes (data/C64/<name>.opl).
static const char *const uipropsheet_palette_names[] = {"default", "orba"};

// Choices made on the page wait here until UI_PAGE_APPLY writes them; Cancel simply drops them.
static struct {
    GtkBuilder *form;
    char *palette;  // the palette name chosen on the page
    int external;   // the page's external-palette flag
} uipropsheet_advanced;

// 1 when the palette file reads as a whole: the VIC-II's 16 colours.
static int uipropsheet_palette_loads(const char *name)
{
    // Loads into a scratch palette that is freed at once: this only tests the file and leaves the
    // colours in use alone.
    Palette *palette = palette_create(16, nullptr);
    int rc = palette_load(name, palette);
    palette_free(palette);
    return rc == 0;
}

static void uipropsheet_advanced_toggled(GtkToggleButton *, gpointer)
{
    // Inverting keeps the flag equal to the box only if both start out equal, which the page proc
    // sees to before it connects this handler.
    uipropsheet_advanced.external = !uipropsheet_advanced.external;
}

static void uipropsheet_advanced_palette_changed(GtkComboBox *, gpointer)
{
    // Called for a name picked from the list as well as for typed text; the file itself is not
    // tested before the sheet is confirmed.
    util_replace_string(&uipropsheet_advanced.palette, uiform_get_text(uipropsheet_advanced.form, 1413));
}

static void uipropsheet_advanced_browse(GtkWidget *button, gpointer)
{
    char *path = ui_dialog_select_file(gtk_widget_get_toplevel(button), "Load ORBA palette file",
                                       UI_FILTER_ALL | UI_FILTER_PALETTE, 0, nullptr);
    if (path == nullptr)
        return;
    GtkBuilder *form = uipropsheet_advanced.form;
    uiform_set_text(form, 1413, path);  // the "changed" handler takes it as the name
    util_replace_string(&uipropsheet_advanced.palette, path);
    // Setting the box runs its handler, which inverts the flag: set both.
    uipropsheet_advanced.external = 0;
    uiform_set_check(form, 1412, 1);
    // If the box was off, its handler has just turned the 0 into 1; if it was on already, no
    // signal came and the flag is still 0. Either way it ends as 1, matching the box.
    uipropsheet_advanced.external = 1;
    free(path);
}

static int uipropsheet_advanced_page_proc(GtkBuilder *form, int event, int)
{
    if (event == UI_PAGE_INIT) {
        uipropsheet_advanced.form = form;
        uipropsheet_show_thousandths(form, 1410, "ColorGamma");
        uiform_set_text(form, 1411, "N/A");
        // Leaves the field readable but closed to typing, as it stands for no setting.
        gtk_editable_set_editable(GTK_EDITABLE(uiform_control(form, 1411)), FALSE);
        int external = 0;
        resources_get_value("ExternalPalette", &external);
        // Reduced to 0 or 1, so that box and flag start out equal.
        uipropsheet_advanced.external = external != 0;
        uiform_set_check(form, 1412, uipropsheet_advanced.external);
        GtkWidget *list = uiform_control(form, 1413);
        for (const char *name : uipropsheet_palette_names)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(list), name);
        const char *file = nullptr;
        resources_get_value("PaletteFile", &file);
        // The page keeps its own string, which it can replace while the setting still holds the
        // old name.
        util_replace_string(&uipropsheet_advanced.palette, file != nullptr ? file : "");
        uiform_set_text(form, 1413, uipropsheet_advanced.palette);
        // Connected after the controls are filled; otherwise setting the box here would invert the
        // flag just read.
        uiform_connect(form, 1412, "toggled", G_CALLBACK(uipropsheet_advanced_toggled), nullptr);
        uiform_connect(form, 1413, "changed", G_CALLBACK(uipropsheet_advanced_palette_changed), nullptr);
        uiform_connect(form, 1414, "clicked", G_CALLBACK(uipropsheet_advanced_browse), nullptr);
    } else if (event == UI_PAGE_APPLY) {
        uipropsheet_write_thousandths(form, 1410, "ColorGamma");
        resources_set_value("ExternalPalette", uipropsheet_advanced.external);
        // From here on name is never null, even if no palette name is held.
        const char *name = uipropsheet_advanced.palette != nullptr ? uipropsheet_advanced.palette : "";
        // The video code falls back to the calculated colours for a file it
        // cannot read; the page refuses such a file instead, while the user
        // can still choose another.
        if ((uipropsheet_advanced.external && !uipropsheet_palette_loads(name))
            || resources_set_value("PaletteFile", name) < 0) {
            ui_error("Could not load palette file.");
            resources_set_value("ExternalPalette", uipropsheet_advanced.external);
            // The refusal keeps the sheet open, and uipropsheet_run shows this page again.
            return -1;
        }
        // Written once more, so that the new file takes effect.
        resources_set_value("ExternalPalette", uipropsheet_advanced.external);
    } else if (event == UI_PAGE_CLOSE) {
        // Frees the name after OK and Cancel alike; the null pointer lets the next opening start
        // afresh.
        free(uipropsheet_advanced.palette);
        uipropsheet_advanced.palette = nullptr;
        uipropsheet_advanced.form = nullptr;
    }
    return 0;
}

void ui_video_settings_dialog(GtkWidget *owner)
{
    // The unit is 0 because these settings exist once. The order is also the order of applying:
    // "Advanced" comes last, so when it refuses its palette the other shown pages have already
    // written theirs.
    const UiPropPage pages[] = {
        {"Colors", uipropsheet_colors_page_text, 1400, uipropsheet_colors_page_proc, 0},
        {"Fullscreen", fullscreen_settings_dialog_text, 1320, fullscreen_settings_dialog_proc, 0},
        {"Advanced", uipropsheet_advanced_page_text, 1409, uipropsheet_advanced_page_proc, 0},
    };
    uipropsheet_run(owner, "Video settings", pages, 3);
}
