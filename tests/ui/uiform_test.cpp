// Forms by control number: value lists select by value with their fallback,
// a bad text gives no form, and a form's dialog runs modal to its answer.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>

#include "dialog_script.h"
#include "display_lock.h"
#include "log_capture.h"
#include "ui/uiform.h"

namespace {

// The number passed to the uiform functions is the id without its "c", so control 102 is "c102".
// c104 is a list with an entry of its own, which lets text be set and read in it as in c103.
const char *const FORM = R"(<interface>
  <object class="GtkDialog" id="c100">
    <property name="title">Form test</property>
    <child internal-child="vbox">
      <object class="GtkBox">
        <child><object class="GtkCheckButton" id="c101"><property name="label">Box</property></object></child>
        <child><object class="GtkComboBoxText" id="c102"/></child>
        <child><object class="GtkComboBoxText" id="c104"><property name="has-entry">True</property></object></child>
        <child><object class="GtkEntry" id="c103"/></child>
      </object>
    </child>
  </object>
</interface>)";

const UiFormValue RATES[] = {{"8000 Hz", 8000}, {"22050 Hz", 22050}, {"44100 Hz", 44100}};

class Form : public ::testing::Test {
protected:
    void SetUp() override
    {
        DISPLAY_REQUIRE(display_named(), "the form tests");
        display_lock_acquire();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        form = uiform_load(FORM);
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        if (form != nullptr) {
            // GTK itself holds on to a toplevel window, so releasing the builder would not remove
            // the dialog. It is destroyed first, while the builder can still find it. SetUp may
            // stop before the form is loaded, hence the null check.
            gtk_widget_destroy(uiform_control(form, 100));
            g_object_unref(form);
        }
    }
    GtkBuilder *form = nullptr;
};

TEST_F(Form, ValueListsSelectByValueWithTheirFallback)
{
    uiform_combo_fill(form, 102, RATES, 3);
    // The fallback is an index into the list. 48000 is not offered, so fallback 2 selects 44100,
    // and fallback -1 selects nothing, which returns the caller's own value -7.
    struct Case {
        int value, fallback, shown;
    } cases[] = {{22050, 2, 22050}, {48000, 2, 44100}, {48000, -1, -7}};
    for (const Case &c : cases) {
        uiform_combo_select(form, 102, RATES, 3, c.value, c.fallback);
        EXPECT_EQ(uiform_combo_value(form, 102, RATES, 3, -7), c.shown) << c.value;
    }
    uiform_combo_fill(form, 102, RATES, 2);  // refilled: the old entries are gone
    uiform_combo_select(form, 102, RATES, 2, 44100, -1);
    EXPECT_EQ(uiform_combo_value(form, 102, RATES, 2, -7), -7);
}

TEST_F(Form, ChecksTextsAndEntriesOfComboBoxes)
{
    uiform_set_check(form, 101, 1);
    EXPECT_EQ(uiform_get_check(form, 101), 1);
    uiform_set_text(form, 103, "/a/path");
    EXPECT_STREQ(uiform_get_text(form, 103), "/a/path");
    uiform_set_text(form, 104, "default");
    EXPECT_STREQ(uiform_get_text(form, 104), "default");
    // An unknown number gives null or 0, and a control without text gives an empty string, so
    // callers get a usable result in each case.
    EXPECT_EQ(uiform_control(form, 999), nullptr);
    EXPECT_EQ(uiform_get_check(form, 999), 0);
    EXPECT_STREQ(uiform_get_text(form, 101), "");
}

TEST_F(Form, RunsModalToTheAnswer)
{
    // uiform_run blocks until the dialog is answered, so the script has to be in place before it.
    script_dialog("Form test", [](GtkWidget *dialog) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_named(dialog, "c101")), TRUE);
        return (int)GTK_RESPONSE_OK;
    });
    EXPECT_EQ(uiform_run(form, 100, nullptr), GTK_RESPONSE_OK);
    // The dialog is hidden and not destroyed after its answer, so its controls can still be read.
    EXPECT_EQ(uiform_get_check(form, 101), 1);
    EXPECT_FALSE(gtk_widget_get_visible(uiform_control(form, 100)));
}

TEST_F(Form, BadTextGivesNoForm)
{
    LogCapture log;
    EXPECT_EQ(uiform_load("<interface><object class=\"NoSuchClass\" id=\"c1\"/></interface>"), nullptr);
    EXPECT_NE(log.text().find("Dialog text does not build"), std::string::npos);
}

}  // namespace
