// The SID, sound, joystick (key set, key capture), datasette, VIC-II and REU
// settings dialogs: forms from builder text whose controls carry the
// dialogs' numbers, a table of rows per dialog that says which control shows
// which setting, and the handlers of the controls that act at once.
//
// Invariants:
// - A dialog reads its rows' settings when it opens and writes them, in the
//   rows' order, only on OK. A list without a selected entry writes nothing.
// - The at-once controls are connected after the form shows the settings, so
//   showing a value never writes it.
// - Numbers are shown and read in plain C form, whatever the locale.
// - The key capture box takes every key itself: no key acts on the box.
#include "ui/uisettings.h"

#include <gtk/gtk.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <strings.h>

#include "core/resources.h"
#include "ui/joystick.h"
#include "ui/kbd.h"
#include "ui/ui.h"
#include "ui/uidialog.h"
#include "ui/uiform.h"

/* ------------------------------------------------------------------------ */
/* Builder text */

#define UIS_ID(id) " id='c" #id "'"
// The value goes into the XML as it stands, so a text with "&" or "<" has to be written as an
// entity, and one with a single quote must not be used as a name.
#define UIS_PROP(name, value) "<property name='" name "'>" value "</property>"
#define UIS_C(x) "<child>" x "</child>"
// The child packing carries the grid cell. The numbers are turned into text by the preprocessor,
// so they have to be plain literals, and x has to be a single object.
#define UIS_AT(col, row, x)                                                                            \
    "<child>" x "<packing><property name='left-attach'>" #col "</property><property name='top-attach'>" #row \
    "</property></packing></child>"
#define UIS_GRID(x) \
    "<object class='GtkGrid'>" UIS_PROP("row-spacing", "6") UIS_PROP("column-spacing", "12") x "</object>"
#define UIS_BOX(orientation, x) \
    "<object class='GtkBox'>" UIS_PROP("orientation", orientation) UIS_PROP("spacing", "4") x "</object>"
#define UIS_CHECK(id, text)                                                                              \
    "<object class='GtkCheckButton'" UIS_ID(id) ">" UIS_PROP("label", text) UIS_PROP("use-underline", "True") \
        "</object>"
// The group argument is an empty string for the first button of a group and UIS_GROUP(first) for
// the others, as in 1342 and 1343. Without it each button would form a group of its own and both
// could be on.
#define UIS_RADIO(id, group, text)                                                                         \
    "<object class='GtkRadioButton'" UIS_ID(id) ">" UIS_PROP("label", text) UIS_PROP("use-underline", "True") \
        group "</object>"
#define UIS_GROUP(id) UIS_PROP("group", "c" #id)
#define UIS_COMBO(id) "<object class='GtkComboBoxText'" UIS_ID(id) "/>"
// Enter in the field activates the default widget of the window, so a number can be typed and
// confirmed without leaving the field. The last argument takes further properties, or an empty
// string.
#define UIS_ENTRY(id, chars, more)                                                                     \
    "<object class='GtkEntry'" UIS_ID(id) ">" UIS_PROP("width-chars", #chars) UIS_PROP("activates-default", \
                                                                                        "True") more "</object>"
#define UIS_BUTTON(id, text) \
    "<object class='GtkButton'" UIS_ID(id) ">" UIS_PROP("label", text) UIS_PROP("use-underline", "True") "</object>"
#define UIS_LABEL(id, text) "<object class='GtkLabel'" UIS_ID(id) ">" UIS_PROP("label", text) "</object>"
// The underlined letter of the caption moves the focus to control "c<target>". The target may come
// later in the text, because GtkBuilder resolves references between objects after it has read
// them.
#define UIS_CAPTION(text, target)                                                                            \
    "<object class='GtkLabel'>" UIS_PROP("label", text) UIS_PROP("use-underline", "True")                    \
        UIS_PROP("mnemonic-widget", "c" #target) UIS_PROP("xalign", "0") "</object>"

/* ------------------------------------------------------------------------ */
/* Rows: which control shows which setting */

namespace {

// The kind picks both the way uisettings_show fills a control and the way uisettings_write reads
// it back, so a new kind needs a case in both.
enum UiSettingsKind {
    UISETTINGS_CHECK,   // 0 or 1
    UISETTINGS_LIST,    // the value of the selected entry
    UISETTINGS_NUMBER,  // decimal, clamped to min..max when max > min
    UISETTINGS_TEXT,
};

// One row ties a control number to a setting name. The fields after the name matter only to the
// kind they are marked for; the others stay at null, 0 or -1.
struct UiSettingsRow {
    int id;
    UiSettingsKind kind;
    const char *setting;
    const UiFormValue *values;  // lists
    int count;
    int fallback;  // entry shown for a value not in the list (-1: none)
    int min, max;  // numbers
};

// Has to differ from each value in a list table, since uisettings_write takes it as "leave the
// setting alone".
constexpr int UISETTINGS_NONE = INT_MIN;  // no entry selected

// The values must be a true array, because std::size does not accept a pointer. The fallback is an
// index into that array, not a setting value.
#define UIS_LIST(id, setting, values, fallback) \
    {id, UISETTINGS_LIST, setting, values, (int)std::size(values), fallback, 0, 0}
// With min and max both 0 a number row made this way has no limits.
#define UIS_ROW(id, kind, setting) {id, kind, setting, nullptr, 0, -1, 0, 0}

// The value starts at 0, so a read that stores nothing yields 0.
int uisettings_get_int(const char *setting)
{
    int value = 0;
    resources_get_value(setting, &value);
    return value;
}

// Limits of 1..32 turn 40 into 32 and 0 into 1. A row whose max is not above its min passes the
// value through unchanged.
int uisettings_clamp(const UiSettingsRow &row, int value)
{
    if (row.max <= row.min)
        return value;
    return value < row.min ? row.min : value > row.max ? row.max : value;
}

// Has to run before handlers are connected to the controls, because setting a check box or a list
// emits the same signals as a user's choice.
void uisettings_show(GtkBuilder *form, const UiSettingsRow *rows, int n)
{
    for (int i = 0; i < n; i++) {
        const UiSettingsRow &row = rows[i];
        switch (row.kind) {
        case UISETTINGS_CHECK:
            uiform_set_check(form, row.id, uisettings_get_int(row.setting));
            break;
        case UISETTINGS_LIST:
            // The entries have to be in the list before one can be selected. For a value outside
            // the table the fallback entry is selected, or none when the fallback is -1.
            uiform_combo_fill(form, row.id, row.values, row.count);
            uiform_combo_select(form, row.id, row.values, row.count, uisettings_get_int(row.setting), row.fallback);
            break;
        case UISETTINGS_NUMBER:
            uiform_set_int(form, row.id, uisettings_get_int(row.setting));
            break;
        case UISETTINGS_TEXT: {
            const char *text = nullptr;
            // The string is borrowed for the call to uiform_set_text and is not freed here.
            resources_get_value(row.setting, &text);
            uiform_set_text(form, row.id, text);
            break;
        }
        }
    }
}

// Reads the controls and not the earlier settings, so a disabled control is written like any
// other. Must run while the widgets still exist.
void uisettings_write(GtkBuilder *form, const UiSettingsRow *rows, int n)
{
    for (int i = 0; i < n; i++) {
        const UiSettingsRow &row = rows[i];
        switch (row.kind) {
        case UISETTINGS_CHECK:
            resources_set_value(row.setting, uiform_get_check(form, row.id));
            break;
        case UISETTINGS_LIST: {
            // With fallback -1 an unlisted setting shows no selection and survives OK. With a
            // fallback, the entry shown in its place is what OK writes.
            int value = uiform_combo_value(form, row.id, row.values, row.count, UISETTINGS_NONE);
            if (value != UISETTINGS_NONE)
                resources_set_value(row.setting, value);
            break;
        }
        case UISETTINGS_NUMBER:
            // The limit is applied here as well as on leaving the field, because Enter can close
            // the dialog while the field still has the focus.
            resources_set_value(row.setting, uisettings_clamp(row, uiform_get_int(form, row.id)));
            break;
        case UISETTINGS_TEXT:
            resources_set_value(row.setting, uiform_get_text(form, row.id));
            break;
        }
    }
}

// The form of dialog id showing its rows, or null without a window system.
GtkBuilder *uisettings_open(int id, const char *title, const char *content, const UiSettingsRow *rows, int n)
{
    if (!ui_is_desktop())
        return nullptr;
    // A null form also comes from a failed load, so callers have one test for both cases and must
    // not touch the form before it.
    GtkBuilder *form = uiform_load_dialog(id, title, content);
    if (form != nullptr)
        uisettings_show(form, rows, n);
    return form;
}

// Runs the dialog; OK writes the rows. The form is gone afterwards.
void uisettings_run(GtkBuilder *form, int id, GtkWidget *owner, const UiSettingsRow *rows, int n)
{
    // The rows are read before the widgets are destroyed below. Any response other than OK skips
    // the writing, but what the at-once handlers wrote stays.
    if (uiform_run(form, id, owner) == GTK_RESPONSE_OK)
        uisettings_write(form, rows, n);
    // A top-level window is not destroyed with its builder, so it needs its own call. It comes
    // first because the lookup of the window goes through the form.
    gtk_widget_destroy(uiform_control(form, id));
    g_object_unref(form);
}

// Takes the length from the array type, so a table and its count cannot drift apart. The five
// arguments of the inner call select the plain function above, not this template again.
template <int N>
void uisettings_run(GtkBuilder *form, int id, GtkWidget *owner, const UiSettingsRow (&rows)[N])
{
    uisettings_run(form, id, owner, rows, N);
}

template <int N>
GtkBuilder *uisettings_open(int id, const char *title, const char *content, const UiSettingsRow (&rows)[N])
{
    return uisettings_open(id, title, content, rows, N);
}

// The result points into the table itself. It can serve as signal data for as long as the table
// lives, which for the static tables here is the whole run. Null when no row has the number.
template <int N>
const UiSettingsRow *uisettings_find_row(const UiSettingsRow (&rows)[N], int id)
{
    for (const UiSettingsRow &row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/* SID */

const UiFormValue uisettings_sid_methods[] = {{"fast", 0}, {"interpolating", 1}, {"resample", 2}};

// $D420-$D4E0, $D500-$D7E0, $DE00-$DFE0 in steps of $20.
constexpr int UISETTINGS_SID_ADDRESSES = 47;
// Filled by uisettings_make_sid_addresses before the SID form opens. Its entries point into the
// text array below, so both have to stay in static storage.
UiFormValue uisettings_sid_addresses[UISETTINGS_SID_ADDRESSES];
// "$D420" is five characters, and the sixth byte holds the terminating zero.
char uisettings_sid_address_texts[UISETTINGS_SID_ADDRESSES][6];

// Page $D4 gives 7 entries and the five other pages 8 each: 7 + 5 * 8 = 47, which must equal
// UISETTINGS_SID_ADDRESSES or the arrays overflow or keep blank entries. Running it again stores
// the same values.
void uisettings_make_sid_addresses()
{
    static const int pages[] = {0xd4, 0xd5, 0xd6, 0xd7, 0xde, 0xdf};
    int n = 0;
    for (int page : pages) {
        // Page $D4 starts at $20 because $D400 is the address of the first SID. The first entry is
        // thus "$D420" with the value 0xd4 * 0x100 + 0x20 = 54304.
        for (int offset = page == 0xd4 ? 0x20 : 0; offset < 0x100; offset += 0x20) {
            char *text = uisettings_sid_address_texts[n];
            snprintf(text, sizeof uisettings_sid_address_texts[n], "$%02X%02X", page, offset);
            uisettings_sid_addresses[n] = {text, page * 0x100 + offset};
            n++;
        }
    }
}

// The model buttons 1342 and 1343 and the check box 1345 have no row in the table below. The
// dialog function shows their settings and their handlers write them.
const char uisettings_sid_form[] = UIS_GRID(
    UIS_AT(0, 0, UIS_RADIO(1342, "", "6581 (old)")) UIS_AT(1, 0, UIS_RADIO(1343, UIS_GROUP(1342), "8580 (new)"))
    UIS_AT(0, 1, UIS_CHECK(1341, "SID Filters"))
    UIS_AT(0, 2, UIS_CHECK(1344, "Stereo SID at")) UIS_AT(1, 2, UIS_COMBO(1348))
    UIS_AT(0, 3, UIS_CHECK(1345, "Enable Mirel"))
    UIS_AT(0, 4, UIS_CAPTION("Sample method", 1346)) UIS_AT(1, 4, UIS_COMBO(1346))
    UIS_AT(0, 5, UIS_CAPTION("Passband (0-90%)", 1347))
    UIS_AT(1, 5, UIS_ENTRY(1347, 4, UIS_PROP("max-length", "3"))));

// In the order OK writes them.
const UiSettingsRow uisettings_sid_rows[] = {
    UIS_ROW(1341, UISETTINGS_CHECK, "SidFilters"),
    UIS_ROW(1344, UISETTINGS_CHECK, "SidStereo"),
    UIS_LIST(1346, "SidMirelSampling", uisettings_sid_methods, -1),
    UIS_ROW(1347, UISETTINGS_NUMBER, "SidMirelPassband"),
    {1348, UISETTINGS_LIST, "SidStereoAddressStart", uisettings_sid_addresses, UISETTINGS_SID_ADDRESSES, -1, 0, 0},
};

// The address list follows the stereo setting, the Mirel controls the Mirel
// setting, as they are now.
void uisettings_sid_enables(GtkBuilder *form)
{
    // Looks at the setting and not at the check box, so a handler has to write its setting before
    // it calls this function.
    uiform_enable(form, 1348, uisettings_get_int("SidStereo"));
    int mirel = uisettings_get_int("SidUseMirel");
    uiform_enable(form, 1346, mirel);
    uiform_enable(form, 1347, mirel);
}

// A switch between the two models emits "toggled" twice, once for the button going off and once
// for the one going on. The test lets just the second one write.
void uisettings_sid_model_toggled(GtkToggleButton *button, gpointer model)
{
    if (gtk_toggle_button_get_active(button))
        resources_set_value("SidModel", GPOINTER_TO_INT(model));
}

// Flips the setting without reading the check box; the two agree because the form showed the
// setting before this was connected. On OK the row for 1344 writes the state of the box once more.
void uisettings_sid_stereo_clicked(GtkButton *, gpointer form)
{
    resources_toggle("SidStereo", nullptr);
    uisettings_sid_enables((GtkBuilder *)form);
}

// The check box has already changed when "clicked" gets here, so the state read is the new one.
// The setting is written first because the enabling below reads it back.
void uisettings_sid_mirel_clicked(GtkButton *, gpointer form)
{
    resources_set_value("SidUseMirel", uiform_get_check((GtkBuilder *)form, 1345));
    uisettings_sid_enables((GtkBuilder *)form);
}

/* ------------------------------------------------------------------------ */
/* Sound */

const UiFormValue uisettings_sample_rates[] = {
    {"8000 Hz", 8000}, {"11025 Hz", 11025}, {"22050 Hz", 22050}, {"44100 Hz", 44100}};
const UiFormValue uisettings_buffer_sizes[] = {{"100 msec", 100}, {"150 msec", 150}, {"200 msec", 200},
                                               {"250 msec", 250}, {"300 msec", 300}, {"350 msec", 350}};
// The value is the power of two of the factor: 8x is stored as 3.
const UiFormValue uisettings_oversampling[] = {{"None", 0}, {"2x", 1}, {"4x", 2}, {"8x", 3}};
const UiFormValue uisettings_sync_methods[] = {{"Flexible", 0}, {"Adjusting", 1}, {"Exact", 2}};

// The two devices that play through the host audio layer, by how they pace
// their writes.
struct UiSoundDriver {
    // The value for SoundDeviceName, followed by the line shown in the status bar once it is
    // chosen.
    const char *device;
    const char *status;
};
// The position is the signal data of the radio buttons: entry 0 belongs to 1245 and entry 1 to
// 1246. Reordering the table needs the same change in ui_sound_settings_dialog.
const UiSoundDriver uisettings_sound_drivers[] = {
    {"dx", "Sound driver: SDL audio, polled buffer"},
    {"wmm", "Sound driver: SDL audio, blocking writes"},
};

const char uisettings_sound_form[] = UIS_GRID(
    UIS_AT(0, 0, UIS_RADIO(1245, "", "SDL audio, polled buffer"))
    UIS_AT(1, 0, UIS_RADIO(1246, UIS_GROUP(1245), "SDL audio, blocking writes"))
    UIS_AT(0, 1, UIS_CAPTION("Sample _Frequency :", 1241)) UIS_AT(1, 1, UIS_COMBO(1241))
    UIS_AT(0, 2, UIS_CAPTION("Sound Buffer _Size :", 1242)) UIS_AT(1, 2, UIS_COMBO(1242))
    UIS_AT(0, 3, UIS_CAPTION("_Oversampling Factor :", 1243)) UIS_AT(1, 3, UIS_COMBO(1243))
    UIS_AT(0, 4, UIS_CAPTION("Synchronization _Method :", 1244)) UIS_AT(1, 4, UIS_COMBO(1244)));

// A sample rate of 48000 is not listed, so entry 3, "44100 Hz", is shown and OK writes 44100. An
// unlisted oversampling value shows nothing and is kept.
const UiSettingsRow uisettings_sound_rows[] = {
    UIS_LIST(1241, "SoundSampleRate", uisettings_sample_rates, 3),
    UIS_LIST(1242, "SoundBufferSize", uisettings_buffer_sizes, 5),
    UIS_LIST(1243, "SoundOversample", uisettings_oversampling, -1),
    UIS_LIST(1244, "SoundSpeedAdjustment", uisettings_sync_methods, 0),
};

// The button that goes off reports too and is ignored, so one change of driver writes the device
// name and shows the status text once.
void uisettings_sound_driver_toggled(GtkToggleButton *button, gpointer index)
{
    if (!gtk_toggle_button_get_active(button))
        return;
    const UiSoundDriver &driver = uisettings_sound_drivers[GPOINTER_TO_INT(index)];
    resources_set_value("SoundDeviceName", driver.device);
    ui_display_statustext(driver.status);
}

/* ------------------------------------------------------------------------ */
/* Joystick */

const UiFormValue uisettings_joy_devices[] = {{"None", JOYDEV_NONE},         {"Numpad + RCtrl", JOYDEV_NUMPAD},
                                              {"Keyset A", JOYDEV_KEYSET1},  {"Keyset B", JOYDEV_KEYSET2},
                                              {"PC joystick #1", JOYDEV_HW1}, {"PC joystick #2", JOYDEV_HW2}};
// Value 0 is the numeric choice, the one that makes uisettings_joystick_enables open the speed
// field.
const UiFormValue uisettings_joy_axes[] = {
    {"numeric (see above)", 0}, {"Z-axis", 1}, {"V-axis", 2}, {"U-axis", 3}, {"R-axis", 4}};

const char uisettings_joystick_form[] = UIS_BOX("vertical",
    UIS_C(UIS_GRID(
        UIS_AT(1, 0, UIS_CAPTION("Port 1", 1201)) UIS_AT(2, 0, UIS_CAPTION("Port 2", 1202))
        UIS_AT(0, 1, UIS_CAPTION("Device", 1201)) UIS_AT(1, 1, UIS_COMBO(1201)) UIS_AT(2, 1, UIS_COMBO(1202))
        UIS_AT(0, 2, UIS_CAPTION("Autofire axis", 1208)) UIS_AT(1, 2, UIS_COMBO(1208)) UIS_AT(2, 2, UIS_COMBO(1209))
        UIS_AT(0, 3, UIS_CAPTION("Autofire _speed (1..32)", 1206)) UIS_AT(1, 3, UIS_ENTRY(1206, 4, ""))
        UIS_AT(2, 3, UIS_ENTRY(1207, 4, ""))))
    UIS_C(UIS_BOX("horizontal",
        UIS_C(UIS_BUTTON(1204, "Config Keyset _A")) UIS_C(UIS_BUTTON(1205, "Config Keyset _B"))
        UIS_C(UIS_BUTTON(1203, "_Calibrate Joystick(s)")))));

// The form text spells out "(1..32)" on its own, so a change of these limits has to be made there
// too.
constexpr int UISETTINGS_SPEED_MIN = 1, UISETTINGS_SPEED_MAX = 32;

// Both speed rows carry limits. They are used twice: by uisettings_write on OK and by the focus
// handler, which gets a pointer to the row.
const UiSettingsRow uisettings_joystick_rows[] = {
    UIS_LIST(1201, "JoyDevice1", uisettings_joy_devices, -1),
    UIS_LIST(1202, "JoyDevice2", uisettings_joy_devices, -1),
    {1206, UISETTINGS_NUMBER, "JoyAutofire1Speed", nullptr, 0, -1, UISETTINGS_SPEED_MIN, UISETTINGS_SPEED_MAX},
    UIS_LIST(1208, "JoyAutofire1Axis", uisettings_joy_axes, -1),
    {1207, UISETTINGS_NUMBER, "JoyAutofire2Speed", nullptr, 0, -1, UISETTINGS_SPEED_MIN, UISETTINGS_SPEED_MAX},
    UIS_LIST(1209, "JoyAutofire2Axis", uisettings_joy_axes, -1),
};

// Controls of a port: device list, axis list, speed field.
struct UiJoystickPort {
    // These are control numbers, not values of the settings.
    int device, axis, speed;
};
const UiJoystickPort uisettings_joystick_ports[2] = {{1201, 1208, 1206}, {1202, 1209, 1207}};

// The axis list serves a PC joystick; the speed field only its numeric axis.
void uisettings_joystick_enables(GtkBuilder *form)
{
    // Works from what the lists show now, not from the settings, since the rows are not written
    // until OK. With PC joystick #1 and "numeric" both controls are open; with "Z-axis" just the
    // axis list is; with "Keyset A" neither is. A list without a selection counts as no PC
    // joystick.
    for (const UiJoystickPort &port : uisettings_joystick_ports) {
        int device = uiform_combo_value(form, port.device, uisettings_joy_devices,
                                        (int)std::size(uisettings_joy_devices), UISETTINGS_NONE);
        int axis = uiform_combo_value(form, port.axis, uisettings_joy_axes, (int)std::size(uisettings_joy_axes),
                                      UISETTINGS_NONE);
        int pc = device == JOYDEV_HW1 || device == JOYDEV_HW2;
        uiform_enable(form, port.axis, pc);
        uiform_enable(form, port.speed, pc && axis == 0);
    }
}

// Serves the device and the axis lists of both ports. It recomputes both ports, so it need not
// know which list changed.
void uisettings_joystick_changed(GtkComboBox *, gpointer form)
{
    uisettings_joystick_enables((GtkBuilder *)form);
}

// The field shows the number its row would write.
gboolean uisettings_number_focus_out(GtkWidget *entry, GdkEvent *, gpointer data)
{
    // The row is the signal data and supplies the limits. It is null if the lookup at connecting
    // found none, and then the text stays as typed.
    const UiSettingsRow *row = (const UiSettingsRow *)data;
    if (row == nullptr)
        return FALSE;
    // Text without a leading number, or an empty field, reads as 0, which the speed limits turn
    // into 1.
    long value = strtol(gtk_entry_get_text(GTK_ENTRY(entry)), nullptr, 10);
    // The value is brought into the range of int before the cast. Where long is wider, 4294967301
    // would otherwise wrap to 5 and pass as a good speed; this way it becomes 32.
    long clamped = uisettings_clamp(*row, value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : (int)value);
    // The field is rewritten only when the number had to change, so "007" stays as typed.
    if (clamped != value) {
        char text[16];
        snprintf(text, sizeof text, "%ld", clamped);
        gtk_entry_set_text(GTK_ENTRY(entry), text);
    }
    // FALSE lets the entry go on with its own focus-out handling, which it needs to drop the
    // cursor and the focus state.
    return FALSE;
}

void uisettings_calibrate_clicked(GtkWidget *button, gpointer)
{
    joystick_calibrate(gtk_widget_get_toplevel(button));
}

// The key set dialog opens on top of this one and saves on its own OK, so Cancel in the joystick
// dialog does not undo it. The data is 0 for set A and 1 for set B.
void uisettings_keyset_clicked(GtkWidget *button, gpointer set)
{
    ui_keyset_dialog(gtk_widget_get_toplevel(button), GPOINTER_TO_INT(set));
}

/* ------------------------------------------------------------------------ */
/* Key set and key capture */

// In the order of the key set settings.
struct UiKeysetDirection {
    // Control numbers of the button that starts a capture and of the label that shows the key.
    int button, label;
    // Forms the end of the setting name, as in "KeySet1North", and also appears in the title of
    // the capture box. A change of spelling would address another setting.
    const char *name;
};
// The index of an entry is also the index of its key in UiKeysetEditor::keys.
const UiKeysetDirection uisettings_directions[JOYSTICK_KEYSET_NUM_KEYS] = {
    {1216, 1225, "NorthWest"}, {1217, 1226, "North"}, {1218, 1227, "NorthEast"},
    {1215, 1224, "East"},      {1213, 1222, "SouthEast"}, {1212, 1221, "South"},
    {1211, 1220, "SouthWest"}, {1214, 1223, "West"},  {1219, 1228, "Fire"},
};

// One cell of the key set form: the button with the label below it. The label starts empty and is
// filled by uisettings_keyset_show.
#define UIS_KEY(col, row, button, label, text) \
    UIS_AT(col, row, UIS_BOX("vertical", UIS_C(UIS_BUTTON(button, text)) UIS_C(UIS_LABEL(label, ""))))

const char uisettings_keyset_form[] = UIS_GRID(
    UIS_KEY(0, 0, 1216, 1225, "No_rth West") UIS_KEY(1, 0, 1217, 1226, "_North")
    UIS_KEY(2, 0, 1218, 1227, "Nor_th East")
    UIS_KEY(0, 1, 1214, 1223, "_West") UIS_KEY(1, 1, 1219, 1228, "_Fire button") UIS_KEY(2, 1, 1215, 1224, "_East")
    UIS_KEY(0, 2, 1211, 1220, "S_outh West") UIS_KEY(1, 2, 1212, 1221, "_South")
    UIS_KEY(2, 2, 1213, 1222, "So_uth East"));

// The box has no buttons, so it ends by a key or by being closed.
const char uisettings_capture_form[] = "<interface><object class='GtkDialog'" UIS_ID(1229) ">"
                                       UIS_PROP("default-width", "280") UIS_PROP("default-height", "60")
                                       UIS_PROP("resizable", "False") "</object></interface>";

// Lives on the stack of ui_keyset_dialog. The button handlers hold its address, which stays good
// because the dialog is run and destroyed before that function returns.
struct UiKeysetEditor {
    GtkBuilder *form;
    // A captured key goes here, and the settings change when the dialog ends with OK, so Cancel
    // just drops the array.
    int keys[JOYSTICK_KEYSET_NUM_KEYS];  // the working copy
};

// A code without a name is shown as its decimal number. The name may then point to the local
// buffer, so the label is set before the function returns.
void uisettings_keyset_show(UiKeysetEditor *editor, int direction)
{
    const char *name = kbd_key_name(editor->keys[direction]);
    char number[16];
    if (name == nullptr) {
        snprintf(number, sizeof number, "%d", editor->keys[direction]);
        name = number;
    }
    uiform_set_label(editor->form, uisettings_directions[direction].label, name);
}

// The first key pressed ends the box; keys a PC keyboard does not have are
// passed over, so they cannot clear the direction.
gboolean uisettings_capture_key_press(GtkWidget *dialog, GdkEventKey *event, gpointer code)
{
    long lparam = kbd_lparam_from_keycode(event->hardware_keycode);
    // TRUE stops the event here, and the box stays open for another key. Otherwise the dialog's
    // own key handling could act on it, as it does when Esc closes a GtkDialog.
    if (lparam == 0)
        return TRUE;
    int key = kbd_key_code(lparam);
    *(int *)code = key == 1 ? 0 : key;  // Esc clears the direction
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return TRUE;
}

// The key code pressed for the direction, or -1 when the box was closed.
int uisettings_capture_key(GtkWidget *owner, const char *direction)
{
    GtkBuilder *form = uiform_load(uisettings_capture_form);
    if (form == nullptr)
        return -1;
    // The box is not made by uiform_load_dialog, so its control number comes from the text itself
    // and its title is set here.
    GtkWidget *dialog = uiform_control(form, 1229);
    gchar *title = g_strdup_printf("Press key for %s", direction);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    // The window keeps its own copy of the title.
    g_free(title);
    // The handler stores the key through this variable's address, so it has to live until
    // uiform_run returns.
    int code = -1;
    uiform_connect(form, 1229, "key-press-event", G_CALLBACK(uisettings_capture_key_press), &code);
    // Closing the box gives -1, which stays distinct from 0, the code of a cleared direction.
    if (uiform_run(form, 1229, owner) != GTK_RESPONSE_OK)
        code = -1;
    gtk_widget_destroy(dialog);
    g_object_unref(form);
    return code;
}

// One handler serves the buttons of all directions and finds its direction by comparing widgets,
// because the signal data is already taken by the editor.
void uisettings_direction_clicked(GtkWidget *button, gpointer data)
{
    UiKeysetEditor *editor = (UiKeysetEditor *)data;
    for (int d = 0; d < JOYSTICK_KEYSET_NUM_KEYS; d++) {
        if (uiform_control(editor->form, uisettings_directions[d].button) != button)
            continue;
        int code = uisettings_capture_key(gtk_widget_get_toplevel(button), uisettings_directions[d].name);
        // Code 0 passes the test and clears the direction, while -1 leaves the old key in place.
        if (code >= 0)
            editor->keys[d] = code;
        uisettings_keyset_show(editor, d);
    }
}

/* ------------------------------------------------------------------------ */
/* Datasette, VIC-II, REU */

const UiFormValue uisettings_trigger_delays[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                                 {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}};
const UiFormValue uisettings_zero_gaps[] = {{"1000", 1000},   {"2000", 2000},   {"5000", 5000},    {"10000", 10000},
                                            {"20000", 20000}, {"50000", 50000}, {"100000", 100000}};

const char uisettings_datasette_form[] = UIS_GRID(
    UIS_AT(0, 0, UIS_CHECK(1261, "_Reset Datasette with CPU"))
    UIS_AT(0, 1, UIS_CAPTION("Trigger delay", 1262)) UIS_AT(1, 1, UIS_COMBO(1262))
    UIS_AT(0, 2, UIS_CAPTION("Zero-gap delay (cycles)", 1263)) UIS_AT(1, 2, UIS_COMBO(1263)));

// A trigger delay outside 0..7 shows no entry and survives OK. An unlisted zero-gap delay shows
// entry 4, "20000", and OK writes that.
const UiSettingsRow uisettings_datasette_rows[] = {
    UIS_ROW(1261, UISETTINGS_CHECK, "DatasetteResetWithCPU"),
    UIS_LIST(1262, "DatasetteSpeedTuning", uisettings_trigger_delays, -1),
    UIS_LIST(1263, "DatasetteZeroGapDelay", uisettings_zero_gaps, 4),
};

const char uisettings_vicii_form[] = UIS_BOX("vertical",
    UIS_C(UIS_CHECK(1081, "Sprite-_sprite collisions")) UIS_C(UIS_CHECK(1082, "Sprite-background _collisions"))
    UIS_C(UIS_CHECK(1083, "New Colors")));

const UiSettingsRow uisettings_vicii_rows[] = {
    UIS_ROW(1081, UISETTINGS_CHECK, "CheckSsColl"),
    UIS_ROW(1082, UISETTINGS_CHECK, "CheckSbColl"),
    UIS_ROW(1083, UISETTINGS_CHECK, "NewLuminances"),
};

// The values are in kB, like the labels. An unlisted size shows the first entry, so OK then writes
// 128.
const UiFormValue uisettings_reu_sizes[] = {{"128 kB", 128},   {"256 kB", 256},   {"512 kB", 512},
                                            {"1024 kB", 1024}, {"2048 kB", 2048}, {"4096 kB", 4096},
                                            {"8192 kB", 8192}, {"16384 kB", 16384}};

// The file field takes a path of any length.
const char uisettings_reu_form[] = UIS_GRID(
    UIS_AT(0, 0, UIS_CHECK(1331, "_Enable REU"))
    UIS_AT(0, 1, UIS_CAPTION("REU size", 1332)) UIS_AT(1, 1, UIS_COMBO(1332))
    UIS_AT(0, 2, UIS_CAPTION("REU file", 1333)) UIS_AT(1, 2, UIS_ENTRY(1333, 40, ""))
    UIS_AT(2, 2, UIS_BUTTON(1334, "_Browse...")));

const UiSettingsRow uisettings_reu_rows[] = {
    UIS_ROW(1331, UISETTINGS_CHECK, "REU"),
    UIS_LIST(1332, "REUsize", uisettings_reu_sizes, 0),
    UIS_ROW(1333, UISETTINGS_TEXT, "REUfilename"),
};

// Puts the chosen path into the text field and leaves the setting alone. The row for 1333 writes
// it on OK, so Cancel discards the choice.
void uisettings_reu_browse_clicked(GtkWidget *button, gpointer form)
{
    char *path = ui_dialog_save_file(gtk_widget_get_toplevel(button), "Select File for REU", "All files (*.*)", "*.*");
    if (path != nullptr)
        uiform_set_text((GtkBuilder *)form, 1333, path);
    // The caller owns the returned path, and free accepts the null of a dialog left without a
    // choice.
    free(path);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/* The dialogs */

void ui_sid_settings_dialog(GtkWidget *owner)
{
    // Has to come before the form opens, because opening copies the address table into the list
    // and selects the current address by its value.
    uisettings_make_sid_addresses();
    GtkBuilder *form = uisettings_open(1340, "Configure SID Settings", uisettings_sid_form, uisettings_sid_rows);
    if (form == nullptr)
        return;
    // Any model value other than 1 shows as 6581. Turning on one button of the group turns the
    // other one off, so a single call is enough.
    uiform_set_check(form, uisettings_get_int("SidModel") == 1 ? 1343 : 1342, 1);
    uiform_set_check(form, 1345, uisettings_get_int("SidUseMirel"));
    uisettings_sid_enables(form);
    // The signal data is the model number to store, not a control number.
    uiform_connect(form, 1342, "toggled", G_CALLBACK(uisettings_sid_model_toggled), GINT_TO_POINTER(0));
    uiform_connect(form, 1343, "toggled", G_CALLBACK(uisettings_sid_model_toggled), GINT_TO_POINTER(1));
    uiform_connect(form, 1344, "clicked", G_CALLBACK(uisettings_sid_stereo_clicked), form);
    uiform_connect(form, 1345, "clicked", G_CALLBACK(uisettings_sid_mirel_clicked), form);
    uisettings_run(form, 1340, owner, uisettings_sid_rows);
}

void ui_sound_settings_dialog(GtkWidget *owner)
{
    GtkBuilder *form =
        uisettings_open(1240, "Configure Sound Device Settings", uisettings_sound_form, uisettings_sound_rows);
    if (form == nullptr)
        return;
    const char *device = nullptr;
    resources_get_value("SoundDeviceName", &device);
    // The compare ignores case. Another device name, or none, shows the first button but is not
    // overwritten: OK has no row for it, and the handler writes only when a button is toggled.
    uiform_set_check(form, device != nullptr && strcasecmp(device, "wmm") == 0 ? 1246 : 1245, 1);
    uiform_connect(form, 1245, "toggled", G_CALLBACK(uisettings_sound_driver_toggled), GINT_TO_POINTER(0));
    uiform_connect(form, 1246, "toggled", G_CALLBACK(uisettings_sound_driver_toggled), GINT_TO_POINTER(1));
    uisettings_run(form, 1240, owner, uisettings_sound_rows);
}

void ui_joystick_settings_dialog(GtkWidget *owner)
{
    GtkBuilder *form =
        uisettings_open(1200, "Joystick settings", uisettings_joystick_form, uisettings_joystick_rows);
    if (form == nullptr)
        return;
    // Needs the lists filled and selected by uisettings_open, as it reads the controls. It runs
    // once by hand here because the "changed" signals are not connected yet.
    uisettings_joystick_enables(form);
    uiform_enable(form, 1203, joystick_calibration_available());
    for (const UiJoystickPort &port : uisettings_joystick_ports) {
        uiform_connect(form, port.device, "changed", G_CALLBACK(uisettings_joystick_changed), form);
        uiform_connect(form, port.axis, "changed", G_CALLBACK(uisettings_joystick_changed), form);
        // Signal data is not const, so the cast drops the qualifier; the handler takes the row as
        // const again and does not write to it.
        uiform_connect(form, port.speed, "focus-out-event", G_CALLBACK(uisettings_number_focus_out),
                           (void *)uisettings_find_row(uisettings_joystick_rows, port.speed));
    }
    uiform_connect(form, 1203, "clicked", G_CALLBACK(uisettings_calibrate_clicked), nullptr);
    uiform_connect(form, 1204, "clicked", G_CALLBACK(uisettings_keyset_clicked), GINT_TO_POINTER(0));
    uiform_connect(form, 1205, "clicked", G_CALLBACK(uisettings_keyset_clicked), GINT_TO_POINTER(1));
    uisettings_run(form, 1200, owner, uisettings_joystick_rows);
}

// The set counts from 0 while the setting names count from 1: set 0 has the title "Configure
// Keyset A" and uses "KeySet1North" and its neighbours. Other numbers are refused, since no such
// title or name is meant for them.
void ui_keyset_dialog(GtkWidget *owner, int set)
{
    if (!ui_is_desktop() || set < 0 || set > 1)
        return;
    char title[32];
    snprintf(title, sizeof title, "Configure Keyset %c", 'A' + set);
    // The keys start at 0, the code of a cleared direction, in case a setting cannot be read.
    UiKeysetEditor editor{};
    editor.form = uiform_load_dialog(1210, title, uisettings_keyset_form);
    if (editor.form == nullptr)
        return;
    // Each key is loaded before its label is drawn, as uisettings_keyset_show takes the code from
    // the working copy.
    for (int d = 0; d < JOYSTICK_KEYSET_NUM_KEYS; d++) {
        resources_get_value_fmt(&editor.keys[d], "KeySet%d%s", set + 1, uisettings_directions[d].name);
        uisettings_keyset_show(&editor, d);
        uiform_connect(editor.form, uisettings_directions[d].button, "clicked",
                           G_CALLBACK(uisettings_direction_clicked), &editor);
    }
    // Writes the whole set, changed or not. Captures made before a Cancel end with the editor.
    if (uiform_run(editor.form, 1210, owner) == GTK_RESPONSE_OK) {
        for (int d = 0; d < JOYSTICK_KEYSET_NUM_KEYS; d++)
            resources_set_value_fmt(editor.keys[d], "KeySet%d%s", set + 1, uisettings_directions[d].name);
    }
    gtk_widget_destroy(uiform_control(editor.form, 1210));
    g_object_unref(editor.form);
}

void ui_datasette_settings_dialog(GtkWidget *owner)
{
    GtkBuilder *form =
        uisettings_open(1260, "Datasette Settings", uisettings_datasette_form, uisettings_datasette_rows);
    // The run takes over the form and releases it, so nothing is left to free here. Without a form
    // nothing was allocated.
    if (form != nullptr)
        uisettings_run(form, 1260, owner, uisettings_datasette_rows);
}

void ui_vicii_settings_dialog(GtkWidget *owner)
{
    GtkBuilder *form =
        uisettings_open(1080, "Configure VIC-II Settings", uisettings_vicii_form, uisettings_vicii_rows);
    if (form != nullptr)
        uisettings_run(form, 1080, owner, uisettings_vicii_rows);
}

void ui_reu_settings_dialog(GtkWidget *owner)
{
    GtkBuilder *form = uisettings_open(1330, "REU Settings", uisettings_reu_form, uisettings_reu_rows);
    if (form == nullptr)
        return;
    // The form is the signal data so that the handler can reach the file field. It stays valid for
    // the whole run and is released by uisettings_run after the dialog has ended.
    uiform_connect(form, 1334, "clicked", G_CALLBACK(uisettings_reu_browse_clicked), form);
    uisettings_run(form, 1330, owner, uisettings_reu_rows);
}
