// The settings dialogs under a display, driven from inside their own loops:
// what each shows for the settings (lists with their fallbacks), what OK
// writes and in which order, what Cancel keeps, the controls that act at
// once, the enables, the speed fields' limits, the key capture box and the
// REU file field. The settings are stand-ins whose setters record each write.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/util.h"
#include "dialog_script.h"
#include "display_lock.h"
#include "setting_value.h"
#include "window_setup.h"
#include "temp_dir.h"
#include "ui/ui.h"
#include "ui/uisettings.h"

namespace {

// Stand-ins for the settings of the dialogs: each write is recorded.
struct FakeInt {
    // The same text goes to resource_int as the setting's name and into writes when the setter
    // runs, so the tests compare against this exact spelling.
    const char *name;
    int factory;
};
// The position of an entry is its identity: fake_table passes the index as param, and store_int
// uses it for both the value and the recorded name. Entries can be added or moved freely, since
// nothing else holds an index as a number.
const FakeInt fake_ints[] = {
    {"SidModel", 0}, {"SidFilters", 1}, {"SidStereo", 0}, {"SidStereoAddressStart", 0xde00}, {"SidUseMirel", 0},
    {"SidMirelSampling", 0}, {"SidMirelPassband", 90}, {"SoundSampleRate", 44100}, {"SoundBufferSize", 350},
    {"SoundOversample", 0}, {"SoundSpeedAdjustment", 2}, {"JoyDevice1", 0}, {"JoyDevice2", 0},
    {"JoyAutofire1Speed", 16}, {"JoyAutofire1Axis", 0}, {"JoyAutofire2Speed", 16}, {"JoyAutofire2Axis", 0},
    {"KeySet1NorthWest", 0}, {"KeySet1North", 0}, {"KeySet1NorthEast", 0}, {"KeySet1East", 0},
    {"KeySet1SouthEast", 0}, {"KeySet1South", 0}, {"KeySet1SouthWest", 0}, {"KeySet1West", 0},
    {"KeySet1Fire", 0}, {"KeySet2NorthWest", 0}, {"KeySet2North", 0}, {"KeySet2NorthEast", 0},
    {"KeySet2East", 0}, {"KeySet2SouthEast", 0}, {"KeySet2South", 0}, {"KeySet2SouthWest", 0},
    {"KeySet2West", 0}, {"KeySet2Fire", 0}, {"DatasetteResetWithCPU", 1}, {"DatasetteSpeedTuning", 1},
    {"DatasetteZeroGapDelay", 20000}, {"CheckSsColl", 1}, {"CheckSbColl", 1}, {"NewLuminances", 1},
    {"REU", 0}, {"REUsize", 512},
};
constexpr int NUM_INTS = sizeof fake_ints / sizeof fake_ints[0];
const char *const fake_strings[] = {"SoundDeviceName", "REUfilename"};

// Storage behind the registered settings. The tables made by fake_table point straight into these
// arrays, so they have to be globals that never move.
int int_values[NUM_INTS];
char *string_values[2];
// Names of the settings written, oldest first, one entry per setter call even if the value stays
// the same. The tests clear it after their own preparation, so that what remains was written by
// the dialog alone.
std::vector<std::string> writes;

int store_int(int value, int param)
{
    // The value is taken without a range check and 0 is returned every time. That is what lets a
    // test plant values no list offers, such as a buffer size of 999, and watch the fallback.
    int_values[param] = value;
    writes.push_back(fake_ints[param].name);
    return 0;
}

int store_string(const char *value, int param)
{
    // The string is replaced through the pointer's address, so string_values[param] is the place
    // that holds the current text, not the caller's buffer.
    util_replace_string(&string_values[param], value);
    writes.push_back(fake_strings[param]);
    return 0;
}

std::vector<Resource> fake_table()
{
    std::vector<Resource> table;
    // One setter serves all the integers. The last argument comes back to it as param, so it must
    // be the index of the same entry whose value address is passed before it.
    for (int i = 0; i < NUM_INTS; i++)
        table.push_back(resource_int(fake_ints[i].name, fake_ints[i].factory, &int_values[i], store_int, i));
    table.push_back(resource_string("SoundDeviceName", "dx", &string_values[0], store_string, 0));
    table.push_back(resource_string("REUfilename", "", &string_values[1], store_string, 1));
    // The table is handed over as a bare pointer without a count, so this end mark has to stay the
    // last entry.
    table.push_back(RESOURCE_LIST_END);
    return table;
}

GtkWidget *control(GtkWidget *dialog, int id)
{
    // The widgets are found by name, made of the letter c and the control number: 1344 is looked
    // up as "c1344".
    std::string name = "c" + std::to_string(id);
    GtkWidget *w = find_named(dialog, name.c_str());
    // A missing control is reported with its name but does not stop the test here, and the null
    // pointer goes on to the caller.
    EXPECT_NE(w, nullptr) << name;
    return w;
}

void click(GtkWidget *dialog, int id)
{
    // The clicked signal is emitted directly, and its handlers run before this returns. If a
    // handler opens a modal dialog, the call comes back only when that dialog is closed, so
    // whatever is to drive the inner dialog must be set up first.
    gtk_button_clicked(GTK_BUTTON(control(dialog, id)));
}

bool sensitive(GtkWidget *dialog, int id)
{
    // This reads the widget's own flag, not the combined state with its parents. It shows what the
    // dialog set on this very control; a control inside a disabled container would still count as
    // enabled.
    return gtk_widget_get_sensitive(control(dialog, id));
}

std::string shown(GtkWidget *dialog, int id)
{
    gchar *t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(control(dialog, id)));
    // GTK gives null when no row is active. "(none)" keeps that case apart from a row with an
    // empty text. The returned text is a copy and is freed after the string has taken it.
    std::string s = t != nullptr ? t : "(none)";
    g_free(t);
    return s;
}

std::string entry_text(GtkWidget *dialog, int id)
{
    return gtk_entry_get_text(GTK_ENTRY(control(dialog, id)));
}

std::string label_text(GtkWidget *dialog, int id)
{
    return gtk_label_get_text(GTK_LABEL(control(dialog, id)));
}

// The list entries of a combo box.
std::vector<std::string> entries(GtkWidget *dialog, int id)
{
    std::vector<std::string> out;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(control(dialog, id)));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *t = nullptr;
        // Column 0 holds the visible text of a text combo box. The model hands out a copy, which
        // is why each round frees it, and -1 ends the list of columns.
        gtk_tree_model_get(model, &it, 0, &t, -1);
        out.push_back(t != nullptr ? t : "");
        g_free(t);
    }
    return out;
}

// Selects the entry showing text.
void choose(GtkWidget *dialog, int id, const std::string &text)
{
    std::vector<std::string> e = entries(dialog, id);
    for (size_t i = 0; i < e.size(); i++) {
        if (e[i] == text) {
            // Rows are activated by position, and the first match wins. A change of row emits the
            // changed signal, so the dialog's handlers run as they would for a user's choice;
            // choosing the row that is already active emits nothing.
            gtk_combo_box_set_active(GTK_COMBO_BOX(control(dialog, id)), (int)i);
            return;
        }
    }
    ADD_FAILURE() << "no entry " << text << " in c" << id;
}

// The focus leaves the control, as when the user moves on.
void leave(GtkWidget *dialog, int id)
{
    GtkWidget *w = control(dialog, id);
    GdkEvent *e = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    // Without it the widget's window would lose a reference with each call.
    e->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = FALSE;
    // Setting a text from code does not move the focus, so handlers that wait for the focus to
    // leave would not run. This sends them the focus-out event directly, whether or not the
    // control had the focus.
    gtk_widget_send_focus_change(w, e);
    gdk_event_free(e);
}

// A key press with the window system's hardware key code (evdev + 8) and
// key symbol, delivered as the window system would deliver it.
void press_key(GtkWidget *window, guint16 hardware_keycode, guint keyval)
{
    GdkEvent *e = gdk_event_new(GDK_KEY_PRESS);
    // The event owns this reference and gives it back in gdk_event_free.
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    e->key.hardware_keycode = hardware_keycode;
    // A hand-made event carries no device, while GTK expects key events to name the keyboard they
    // come from, so the default seat's keyboard is filled in.
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    // The event goes through GTK's normal dispatch, with its grabs and key handlers, but not
    // through the queue: the key has been handled when this returns.
    gtk_main_do_event(e);
    gdk_event_free(e);
}

// For a dialog that opens inside another dialog's script: runs fn once the
// window titled title is shown, then gives fn's answer (0: none) until the
// window is gone.
void when_shown(const char *title, std::function<int(GtkWidget *)> fn)
{
    // State kept between the timer calls. It lives on the heap because when_shown returns before
    // the first call, and the timer callback deletes it on each path that ends the timer.
    struct Pending {
        std::string title;
        std::function<int(GtkWidget *)> fn;
        GtkWidget *window;
        int answer;
        gint64 deadline;
    };
    Pending *p = new Pending{title, std::move(fn), nullptr, 0, g_get_monotonic_time() + 5 * G_USEC_PER_SEC};
    // The timer fires in whichever main loop is running, so it also works inside the loop of the
    // inner dialog. Call when_shown before the click that opens that dialog, because the click
    // blocks until the dialog is closed.
    g_timeout_add(20, [](gpointer data) -> gboolean {
        Pending *p = (Pending *)data;
        GtkWidget *w = window_titled(p->title.c_str());
        // First stage: look for the window every 20 ms until it appears or five seconds have
        // passed. Once it is found its pointer is kept, so fn runs a single time.
        if (p->window == nullptr) {
            if (w == nullptr && g_get_monotonic_time() < p->deadline)
                return TRUE;
            if (w == nullptr) {
                ADD_FAILURE() << "no window " << p->title;
                delete p;
                return FALSE;
            }
            p->window = w;
            p->answer = p->fn(w);
        }
        // An answer of 0 means fn leaves the closing to the window itself, and the timer is
        // finished. With another answer it runs on until the title finds no window or a different
        // one. The kept pointer is only compared here, so it may already be stale.
        if (p->answer == 0 || w != p->window) {
            delete p;
            return FALSE;
        }
        // The answer is repeated on each tick as long as the window is still there, so a response
        // that did not close it is given again 20 ms later.
        gtk_dialog_response(GTK_DIALOG(w), p->answer);
        return TRUE;
    }, p);
}

// Hardware key codes (evdev + 8).
constexpr guint16 HW_ESC = 9, HW_TAB = 23, HW_RETURN = 36, HW_A = 38, HW_W = 25, HW_F22 = 200;

class SettingsDialogs : public ::testing::Test {
protected:
    // Runs once for all the tests. Each early return leaves ready false, which SetUp checks before
    // touching any setting.
    static void SetUpTestSuite()
    {
        if (!display_named())
            return;
        display_lock_acquire();
        resources_init("C64");
        // A static table keeps its entries in memory after this function returns, for as long as
        // the tests run.
        static std::vector<Resource> table = fake_table();
        if (resources_register(table.data()) < 0)
            return;
        ready = window_setup_ui_init("uisettings_test");
    }
    void SetUp() override
    {
        DISPLAY_REQUIRE(ready, "the settings dialog tests");
        // The defaults come before the clear, so that writes made while resetting do not count as
        // writes of the dialog. Each test thus starts from the factory values and an empty record.
        resources_set_defaults();
        writes.clear();
    }
    static bool ready;
};
bool SettingsDialogs::ready;

/* SID */

TEST_F(SettingsDialogs, StereoSidActsAtOnceAndOkSetsItToTheBox)
{
    // Each click flips the setting at once, so from 0 an odd number of clicks ends at 1 and an
    // even number at 0. Cancel has the same outcome as OK because it does not undo the clicks.
    struct Case {
        int clicks;
        int answer;
        int stereo;  // after the dialog, from 0
    } cases[] = {{1, GTK_RESPONSE_CANCEL, 1}, {1, GTK_RESPONSE_OK, 1}, {3, GTK_RESPONSE_OK, 1},
                 {2, GTK_RESPONSE_OK, 0},     {2, GTK_RESPONSE_CANCEL, 0}};
    for (const Case &c : cases) {
        resources_set_value("SidStereo", 0);
        // The script is set up before the dialog is opened, as the call that opens it returns only
        // after the script's answer has closed it. The results can therefore be checked right
        // below that call.
        script_dialog("Configure SID Settings", [&](GtkWidget *dialog) {
            for (int i = 0; i < c.clicks; i++)
                click(dialog, 1344);
            return c.answer;
        });
        ui_sid_settings_dialog(nullptr);
        EXPECT_EQ(setting_int("SidStereo"), c.stereo) << c.clicks << " clicks, answer " << c.answer;
    }
}

TEST_F(SettingsDialogs, StereoAddressListAndAnAddressNotInIt)
{
    resources_set_value("SidStereo", 1);
    // An address below the first list entry, $D420, so no row can match it.
    resources_set_value("SidStereoAddressStart", 0xd400);
    std::vector<std::string> list;
    std::string selected;
    script_dialog("Configure SID Settings", [&](GtkWidget *dialog) {
        list = entries(dialog, 1348);
        selected = shown(dialog, 1348);
        return (int)GTK_RESPONSE_OK;
    });
    writes.clear();
    ui_sid_settings_dialog(nullptr);
    // The expected positions fit steps of $20: $D420 to $D7E0 gives 31 entries (0 to 30), $DE00 to
    // $DFE0 gives 16, together 47. $D500 is $E0 above the start, which makes it entry 7.
    ASSERT_EQ(list.size(), 47u);
    EXPECT_EQ(list.front(), "$D420");
    EXPECT_EQ(list[7], "$D500");
    EXPECT_EQ(list[30], "$D7E0");
    EXPECT_EQ(list[31], "$DE00");
    EXPECT_EQ(list.back(), "$DFE0");
    EXPECT_EQ(selected, "(none)");
    EXPECT_EQ(setting_int("SidStereoAddressStart"), 0xd400);
    // With no row selected OK leaves the address out, so the odd value survives. The other four
    // are written although nothing was changed.
    EXPECT_EQ(writes, (std::vector<std::string>{"SidFilters", "SidStereo", "SidMirelSampling", "SidMirelPassband"}));

    // A chosen address is written last.
    script_dialog("Configure SID Settings", [&](GtkWidget *dialog) {
        choose(dialog, 1348, "$DF20");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control(dialog, 1341)), FALSE);
        gtk_entry_set_text(GTK_ENTRY(control(dialog, 1347)), "45");
        choose(dialog, 1346, "resample");
        return (int)GTK_RESPONSE_OK;
    });
    writes.clear();
    ui_sid_settings_dialog(nullptr);
    EXPECT_EQ(writes.back(), "SidStereoAddressStart");
    EXPECT_EQ(setting_int("SidStereoAddressStart"), 0xdf20);
    EXPECT_EQ(setting_int("SidFilters"), 0);
    EXPECT_EQ(setting_int("SidMirelPassband"), 45);
    EXPECT_EQ(setting_int("SidMirelSampling"), 2);
}

TEST_F(SettingsDialogs, SidEnablesFollowTheBoxesAndTheModelAndMirelActAtOnce)
{
    // The flags start at the opposite of what is expected, so a script that never ran cannot pass
    // for a good result.
    bool address_before = true, address_after = false, mirel_before = true, mirel_after = false;
    int mirel_at_once = -1, model_at_once = -1;
    script_dialog("Configure SID Settings", [&](GtkWidget *dialog) {
        address_before = sensitive(dialog, 1348);
        // Before the click neither of the two controls may be enabled, hence the "or"; afterwards
        // both must be, hence the "and".
        mirel_before = sensitive(dialog, 1346) || sensitive(dialog, 1347);
        click(dialog, 1344);
        address_after = sensitive(dialog, 1348);
        click(dialog, 1345);
        mirel_at_once = setting_int("SidUseMirel");
        mirel_after = sensitive(dialog, 1346) && sensitive(dialog, 1347);
        click(dialog, 1343);
        model_at_once = setting_int("SidModel");
        return (int)GTK_RESPONSE_CANCEL;
    });
    ui_sid_settings_dialog(nullptr);
    EXPECT_FALSE(address_before);
    EXPECT_TRUE(address_after);
    EXPECT_FALSE(mirel_before);
    EXPECT_TRUE(mirel_after);
    EXPECT_EQ(mirel_at_once, 1);
    EXPECT_EQ(model_at_once, 1);
    // Cancel keeps what acted at once and writes nothing else.
    EXPECT_EQ(setting_int("SidUseMirel"), 1);
    EXPECT_EQ(setting_int("SidModel"), 1);
    // The order is that of the clicks, each recorded once. A write made by Cancel would show up as
    // an extra name.
    EXPECT_EQ(writes, (std::vector<std::string>{"SidStereo", "SidUseMirel", "SidModel"}));
}

/* Sound */

TEST_F(SettingsDialogs, SoundListsFallBackAndOkWritesInOrder)
{
    // A value missing from the list is replaced by the one shown as soon as OK is pressed: 48000
    // becomes 44100. The fallback is not always the factory value: a speed adjustment of 7 ends at
    // 0, while the factory value is 2. Listed values stay, and an oversample setting of 2 is shown
    // as 4x.
    struct Case {
        const char *setting;
        int value;
        int id;
        const char *shown;
        int written;
    } cases[] = {
        {"SoundSampleRate", 48000, 1241, "44100 Hz", 44100},
        {"SoundBufferSize", 999, 1242, "350 msec", 350},
        {"SoundSpeedAdjustment", 7, 1244, "Flexible", 0},
        {"SoundSampleRate", 22050, 1241, "22050 Hz", 22050},
        {"SoundOversample", 2, 1243, "4x", 2},
    };
    for (const Case &c : cases) {
        // Back to the defaults in each round, or the values written by the round before would
        // still be in place.
        resources_set_defaults();
        resources_set_value(c.setting, c.value);
        std::string seen;
        script_dialog("Configure Sound Device Settings", [&](GtkWidget *dialog) {
            seen = shown(dialog, c.id);
            return (int)GTK_RESPONSE_OK;
        });
        writes.clear();
        ui_sound_settings_dialog(nullptr);
        EXPECT_EQ(seen, c.shown) << c.setting << " " << c.value;
        EXPECT_EQ(setting_int(c.setting), c.written) << c.setting << " " << c.value;
        EXPECT_EQ(writes, (std::vector<std::string>{"SoundSampleRate", "SoundBufferSize", "SoundOversample",
                                                    "SoundSpeedAdjustment"}));
    }
}

TEST_F(SettingsDialogs, SoundDriverFollowsTheNameAndActsAtOnce)
{
    resources_set_value("SoundDeviceName", "WMM");
    bool wmm_checked = false;
    std::string at_once;
    script_dialog("Configure Sound Device Settings", [&](GtkWidget *dialog) {
        wmm_checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(dialog, 1246)));
        click(dialog, 1245);
        at_once = setting_text("SoundDeviceName");
        return (int)GTK_RESPONSE_CANCEL;
    });
    ui_sound_settings_dialog(nullptr);
    EXPECT_TRUE(wmm_checked);
    EXPECT_EQ(at_once, "dx");
    EXPECT_EQ(setting_text("SoundDeviceName"), "dx");
    // An other device (a recording) checks the first button and is kept.
    resources_set_value("SoundDeviceName", "wav");
    bool dx_checked = false;
    script_dialog("Configure Sound Device Settings", [&](GtkWidget *dialog) {
        dx_checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(dialog, 1245)));
        return (int)GTK_RESPONSE_OK;
    });
    ui_sound_settings_dialog(nullptr);
    EXPECT_TRUE(dx_checked);
    EXPECT_EQ(setting_text("SoundDeviceName"), "wav");
}

/* Joystick */

TEST_F(SettingsDialogs, SpeedFieldsKeepTheirLimitsWhenTheFocusLeaves)
{
    resources_set_value("JoyDevice1", 4);
    resources_set_value("JoyDevice2", 5);
    // The limits are 1 and 32: 50 comes down to 32, while 0, -3 and a text without a number go up
    // to 1. 20 and the upper limit itself pass unchanged.
    struct Case {
        const char *typed, *shown;
    } cases[] = {{"50", "32"}, {"0", "1"}, {"-3", "1"}, {"abc", "1"}, {"20", "20"}, {"32", "32"}};
    std::vector<std::string> seen;
    script_dialog("Joystick settings", [&](GtkWidget *dialog) {
        for (const Case &c : cases) {
            gtk_entry_set_text(GTK_ENTRY(control(dialog, 1207)), c.typed);
            leave(dialog, 1207);
            seen.push_back(entry_text(dialog, 1207));
        }
        gtk_entry_set_text(GTK_ENTRY(control(dialog, 1206)), "50");
        leave(dialog, 1206);
        seen.push_back(entry_text(dialog, 1206));
        return (int)GTK_RESPONSE_OK;
    });
    writes.clear();
    ui_joystick_settings_dialog(nullptr);
    ASSERT_EQ(seen.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(seen[i], cases[i].shown) << cases[i].typed;
    EXPECT_EQ(seen.back(), "32");
    // Field 1206 belongs to the first port and was typed as 50. Field 1207 belongs to the second
    // and holds the last case, 32.
    EXPECT_EQ(setting_int("JoyAutofire1Speed"), 32);
    EXPECT_EQ(setting_int("JoyAutofire2Speed"), 32);
    EXPECT_EQ(writes, (std::vector<std::string>{"JoyDevice1", "JoyDevice2", "JoyAutofire1Speed", "JoyAutofire1Axis",
                                                "JoyAutofire2Speed", "JoyAutofire2Axis"}));
}

TEST_F(SettingsDialogs, JoystickEnablesFollowDeviceAndAxis)
{
    // The axis list is enabled only for the PC joysticks, and the speed field needs the numeric
    // axis as well. A keyset with the numeric axis therefore has both off, and PC joystick #2 on
    // the Z-axis has the axis on and the speed off.
    struct Case {
        const char *device, *axis;
        bool axis_on, speed_on;
    } cases[] = {
        {"None", "numeric (see above)", false, false},
        {"Keyset A", "numeric (see above)", false, false},
        {"Numpad + RCtrl", "Z-axis", false, false},
        {"PC joystick #1", "numeric (see above)", true, true},
        {"PC joystick #2", "Z-axis", true, false},
        {"PC joystick #2", "R-axis", true, false},
    };
    bool calibrate = true;
    std::vector<std::pair<bool, bool>> port1, port2;
    script_dialog("Joystick settings", [&](GtkWidget *dialog) {
        calibrate = sensitive(dialog, 1203);
        for (const Case &c : cases) {
            choose(dialog, 1201, c.device);
            choose(dialog, 1208, c.axis);
            port1.push_back({sensitive(dialog, 1208), sensitive(dialog, 1206)});
            // The axis first, then the device: both update the enables.
            choose(dialog, 1209, c.axis);
            choose(dialog, 1202, c.device);
            port2.push_back({sensitive(dialog, 1209), sensitive(dialog, 1207)});
        }
        // The final choices for OK. The second port's device is not chosen again, so it keeps PC
        // joystick #2 from the last case, stored as 5.
        choose(dialog, 1201, "Keyset B");
        choose(dialog, 1209, "V-axis");
        return (int)GTK_RESPONSE_OK;
    });
    ui_joystick_settings_dialog(nullptr);
    EXPECT_FALSE(calibrate);  // no calibration on this host
    ASSERT_EQ(port1.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        std::pair<bool, bool> want{cases[i].axis_on, cases[i].speed_on};
        EXPECT_EQ(port1[i], want) << cases[i].device << " " << cases[i].axis;
        EXPECT_EQ(port2[i], want) << cases[i].device << " " << cases[i].axis;
    }
    EXPECT_EQ(setting_int("JoyDevice1"), 3);
    EXPECT_EQ(setting_int("JoyDevice2"), 5);
    EXPECT_EQ(setting_int("JoyAutofire2Axis"), 2);
}

TEST_F(SettingsDialogs, KeyCaptureStoresTheKeyEscClearsAndTheCloseBoxKeeps)
{
    // The settings hold evdev codes, which are 8 less than the hardware codes sent by press_key: W
    // is 25 there and 17 here.
    resources_set_value("KeySet1North", 17);  // W
    resources_set_value("KeySet1East", 32);   // D
    // One capture per direction: its box, the key pressed, the direction's
    // button and the label that shows the key afterwards.
    struct Press {
        const char *box;
        guint16 hardware_keycode;
        guint keyval;
        int button, label;
        std::string shown;
    };
    // Static, because the timer's function keeps a reference to its entry and may run it only
    // after the setup code has moved on.
    static Press presses[] = {
        {"Press key for North", HW_ESC, GDK_KEY_Escape, 1217, 1226, ""},
        {"Press key for Fire", HW_A, GDK_KEY_a, 1219, 1228, ""},
        // Tab and Enter are keys like the others.
        {"Press key for NorthWest", HW_TAB, GDK_KEY_Tab, 1216, 1225, ""},
        {"Press key for South", HW_RETURN, GDK_KEY_Return, 1212, 1221, ""},
        // A key no PC keyboard has is passed over; the box waits on, and its
        // close box changes nothing.
        {"Press key for East", HW_F22, GDK_KEY_F22, 1215, 1224, ""},
    };
    std::string title, north_before;
    script_dialog("Configure Keyset A", [&](GtkWidget *dialog) {
        title = gtk_window_get_title(GTK_WINDOW(dialog));
        north_before = label_text(dialog, 1226);
        for (Press &p : presses) {
            when_shown(p.box, [&p](GtkWidget *box) {
                press_key(box, p.hardware_keycode, p.keyval);
                // The box ignores this key and would keep its loop running, so the click below
                // would not return. Closing the window ends the capture without a key.
                if (p.keyval == GDK_KEY_F22)
                    gtk_window_close(GTK_WINDOW(box));
                // No answer is needed: the box is closed by the key itself or by the close above.
                return 0;
            });
            click(dialog, p.button);
            p.shown = label_text(dialog, p.label);
        }
        return (int)GTK_RESPONSE_OK;
    });
    writes.clear();
    ui_keyset_dialog(nullptr, 0);
    EXPECT_EQ(title, "Configure Keyset A");
    EXPECT_EQ(north_before, "W");
    EXPECT_EQ(presses[0].shown, "None");
    EXPECT_EQ(presses[1].shown, "A");
    EXPECT_EQ(presses[2].shown, "Tab");
    EXPECT_EQ(presses[3].shown, "Enter");
    EXPECT_EQ(presses[4].shown, "D");
    // OK writes all nine directions in compass order and then fire, including those that were not
    // captured.
    EXPECT_EQ(writes, (std::vector<std::string>{"KeySet1NorthWest", "KeySet1North", "KeySet1NorthEast",
                                                "KeySet1East", "KeySet1SouthEast", "KeySet1South",
                                                "KeySet1SouthWest", "KeySet1West", "KeySet1Fire"}));
    EXPECT_EQ(setting_int("KeySet1North"), 0);
    // 38 - 8 = 30 for A; in the same way Tab gives 23 - 8 = 15 and Enter 36 - 8 = 28.
    EXPECT_EQ(setting_int("KeySet1Fire"), 30);
    EXPECT_EQ(setting_int("KeySet1NorthWest"), 15);
    EXPECT_EQ(setting_int("KeySet1South"), 28);
    EXPECT_EQ(setting_int("KeySet1East"), 32);
}

TEST_F(SettingsDialogs, KeySetCancelDropsTheWorkingCopy)
{
    script_dialog("Configure Keyset B", [&](GtkWidget *dialog) {
        when_shown("Press key for West", [](GtkWidget *box) {
            press_key(box, HW_W, GDK_KEY_w);
            return 0;
        });
        click(dialog, 1214);
        return (int)GTK_RESPONSE_CANCEL;
    });
    // The index counts from 0, so 1 opens Keyset B and concerns the KeySet2 settings.
    ui_keyset_dialog(nullptr, 1);
    EXPECT_EQ(setting_int("KeySet2West"), 0);
    EXPECT_TRUE(writes.empty());
}

TEST_F(SettingsDialogs, JoystickDialogOpensTheKeySetOfItsButton)
{
    std::string opened;
    script_dialog("Joystick settings", [&](GtkWidget *dialog) {
        when_shown("Configure Keyset B", [&](GtkWidget *keyset) {
            opened = gtk_window_get_title(GTK_WINDOW(keyset));
            // Here the answer is not 0, so the timer presses OK for the inner dialog. Only then
            // does the click below return and the outer script go on to its Cancel.
            return (int)GTK_RESPONSE_OK;
        });
        click(dialog, 1205);
        return (int)GTK_RESPONSE_CANCEL;
    });
    ui_joystick_settings_dialog(nullptr);
    EXPECT_EQ(opened, "Configure Keyset B");
    // The key set's OK acted; the joystick dialog's Cancel wrote nothing.
    ASSERT_EQ(writes.size(), 9u);
    EXPECT_EQ(writes.back(), "KeySet2Fire");
}

/* Datasette, VIC-II, REU */

TEST_F(SettingsDialogs, DatasetteZeroGapFallsBackTo20000)
{
    // 30000 is not in the list and falls back, whereas the delay of 5 set next is listed and must
    // come through unchanged.
    resources_set_value("DatasetteZeroGapDelay", 30000);
    resources_set_value("DatasetteSpeedTuning", 5);
    std::string gap, delay;
    script_dialog("Datasette Settings", [&](GtkWidget *dialog) {
        gap = shown(dialog, 1263);
        delay = shown(dialog, 1262);
        click(dialog, 1261);
        return (int)GTK_RESPONSE_OK;
    });
    writes.clear();
    ui_datasette_settings_dialog(nullptr);
    EXPECT_EQ(gap, "20000");
    EXPECT_EQ(delay, "5");
    EXPECT_EQ(setting_int("DatasetteZeroGapDelay"), 20000);
    EXPECT_EQ(setting_int("DatasetteResetWithCPU"), 0);
    EXPECT_EQ(writes,
              (std::vector<std::string>{"DatasetteResetWithCPU", "DatasetteSpeedTuning", "DatasetteZeroGapDelay"}));
}

TEST_F(SettingsDialogs, ViciiBoxesWriteOnOkOnly)
{
    // Cancel goes first because it leaves the settings at 1. After OK two of them are 0, and the
    // same clicks would switch them on instead of off.
    for (int answer : {(int)GTK_RESPONSE_CANCEL, (int)GTK_RESPONSE_OK}) {
        script_dialog("Configure VIC-II Settings", [&](GtkWidget *dialog) {
            click(dialog, 1081);
            click(dialog, 1083);
            return answer;
        });
        writes.clear();
        ui_vicii_settings_dialog(nullptr);
        int off = answer == GTK_RESPONSE_OK ? 0 : 1;
        EXPECT_EQ(setting_int("CheckSsColl"), off) << answer;
        EXPECT_EQ(setting_int("CheckSbColl"), 1) << answer;
        EXPECT_EQ(setting_int("NewLuminances"), off) << answer;
    }
    // The record is cleared in each round, so this is the OK round alone. All three are written,
    // also the one whose box was not clicked.
    EXPECT_EQ(writes, (std::vector<std::string>{"CheckSsColl", "CheckSbColl", "NewLuminances"}));
}

TEST_F(SettingsDialogs, ReuSizeFallsBackToTheFirstAndLongPathsStayWhole)
{
    // The stand-in takes a size the real unit refuses.
    resources_set_value("REUsize", 300);
    // The path is 5 + 300 + 8 = 313 characters long, enough to show up a fixed-size buffer of 256
    // on the way from the setting to the field and back.
    std::string path = "/tmp/" + std::string(300, 'r') + "/reu.img";
    resources_set_value("REUfilename", path.c_str());
    std::string size, field;
    std::vector<std::string> sizes;
    script_dialog("REU Settings", [&](GtkWidget *dialog) {
        size = shown(dialog, 1332);
        sizes = entries(dialog, 1332);
        field = entry_text(dialog, 1333);
        click(dialog, 1331);
        return (int)GTK_RESPONSE_OK;
    });
    writes.clear();
    ui_reu_settings_dialog(nullptr);
    EXPECT_EQ(size, "128 kB");
    // From 128 to 16384 by doubling is seven steps, so eight sizes. 300 lies between two of them
    // and is replaced by the first, not the nearest.
    ASSERT_EQ(sizes.size(), 8u);
    EXPECT_EQ(sizes.back(), "16384 kB");
    EXPECT_EQ(field, path);
    EXPECT_EQ(setting_int("REU"), 1);
    EXPECT_EQ(setting_int("REUsize"), 128);
    EXPECT_EQ(setting_text("REUfilename"), path);
    EXPECT_EQ(writes, (std::vector<std::string>{"REU", "REUsize", "REUfilename"}));
}

TEST_F(SettingsDialogs, ReuBrowsePutsTheChosenPathInTheField)
{
    TempDir dir;
    std::string chosen = dir.path() + "/expansion.reu";
    std::string filter, field_after_browse;
    int filters = 0;
    script_dialog("REU Settings", [&](GtkWidget *dialog) {
        when_shown("Select File for REU", [&](GtkWidget *chooser) {
            GSList *list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
            filters = (int)g_slist_length(list);
            // Only the list is freed; the filters in it still belong to the chooser.
            g_slist_free(list);
            filter = gtk_file_filter_get_name(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser)));
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir.path().c_str());
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "expansion.reu");
            // The accept is repeated until the chooser has closed, so the field is read below only
            // once the path has been handed over.
            return (int)GTK_RESPONSE_ACCEPT;
        });
        click(dialog, 1334);
        field_after_browse = entry_text(dialog, 1333);
        return (int)GTK_RESPONSE_CANCEL;
    });
    ui_reu_settings_dialog(nullptr);
    EXPECT_EQ(filters, 1);
    EXPECT_EQ(filter, "All files (*.*)");
    EXPECT_EQ(field_after_browse, chosen);
    // Cancel: the field only took the path.
    EXPECT_EQ(setting_text("REUfilename"), "");
    EXPECT_TRUE(writes.empty());
}

}  // namespace
