// Full screen: validation of the wanted mode against a mode list, the
// suspension brackets (a counting double stands in for the switch), a
// toggle with no monitor known, the choice lists of the settings page and,
// on a display, the page itself.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "core/resources.h"
#include "dialog_script.h"
#include "display_lock.h"
#include "ui/fullscreen.h"
#include "ui/ui.h"
#include "ui/uiform.h"
#include "ui/uipropsheet.h"

namespace {

struct Wanted {
    int driver, width, height, bits, refresh;
};

// Driver 0: 16 bits only at 640x480 and 1024x768; 800x600 at 32 bits with
// two rates. Driver 1: one mode.
class Modes : public ::testing::Test {
protected:
    void SetUp() override
    {
        FullscreenMode *prev = nullptr;
        for (int i = (int)(sizeof m / sizeof m[0]) - 1; i >= 0; i--) {
            m[i].next = prev;
            prev = &m[i];
        }
    }
    Wanted validate(Wanted w, const FullscreenMode *list)
    {
        result = fullscreen_validate_mode_in(list, &w.driver, &w.width, &w.height, &w.bits, &w.refresh);
        return w;
    }
    FullscreenMode m[5] = {
        {nullptr, 0, 640, 480, 16, 60},  {nullptr, 0, 1024, 768, 16, 70}, {nullptr, 0, 800, 600, 32, 60},
        {nullptr, 0, 800, 600, 32, 75},  {nullptr, 1, 1280, 1024, 32, 60},
    };
    int result = 0;
};

TEST_F(Modes, ValidationCorrectsToAnOfferedMode)
{
    struct Case {
        Wanted in, out;
    };
    const Case cases[] = {
        // A size the depth does not offer: the first of that depth.
        {{0, 800, 600, 16, 75}, {0, 640, 480, 16, 0}},
        {{0, 1024, 768, 16, 70}, {0, 1024, 768, 16, 70}},
        // A rate the mode does not offer becomes the default, 0.
        {{0, 800, 600, 32, 75}, {0, 800, 600, 32, 75}},
        {{0, 800, 600, 32, 85}, {0, 800, 600, 32, 0}},
        // A driver past the list: the first mode's driver.
        {{5, 640, 480, 16, 0}, {0, 640, 480, 16, 0}},
        // A depth the driver lacks: its first mode's depth, then its size.
        {{1, 640, 480, 8, 60}, {1, 1280, 1024, 32, 60}},
        {{0, 640, 480, 24, 0}, {0, 640, 480, 16, 0}},
    };
    for (const Case &c : cases) {
        Wanted w = validate(c.in, &m[0]);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(w.driver, c.out.driver) << c.in.driver << " " << c.in.width << "x" << c.in.height;
        EXPECT_EQ(w.width, c.out.width) << c.in.width;
        EXPECT_EQ(w.height, c.out.height) << c.in.height;
        EXPECT_EQ(w.bits, c.out.bits) << c.in.bits;
        EXPECT_EQ(w.refresh, c.out.refresh) << c.in.refresh;
    }
}

TEST_F(Modes, AnEmptyListLeavesTheValuesAlone)
{
    Wanted w = validate({3, 800, 600, 8, 75}, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(w.driver, 3);
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.bits, 8);
    EXPECT_EQ(w.refresh, 75);
}

int enters, leaves;

class Brackets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(ui_resources_init(), 0);
    }
    void SetUp() override
    {
        enters = leaves = 0;
        fullscreen_ops.enter = [](GtkWidget *) {
            enters++;
            return 0;
        };
        fullscreen_ops.leave = [](GtkWidget *) { leaves++; };
    }
    void TearDown() override
    {
        fullscreen_ops_reset();
        resources_set_value("FullscreenEnabled", 0);
    }
};

TEST_F(Brackets, NestedBracketsLeaveOnceAndReturnOnce)
{
    resources_set_value("FullscreenEnabled", 1);
    fullscreen_suspend(nullptr);
    EXPECT_EQ(leaves, 1);
    fullscreen_suspend(nullptr);
    fullscreen_resume(nullptr);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(enters, 0);  // still inside the outer box
    fullscreen_resume(nullptr);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(fullscreen_suspension_depth(), 0);
    // An extra resume does not go below zero or switch again.
    fullscreen_resume(nullptr);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(fullscreen_suspension_depth(), 0);
}

TEST_F(Brackets, WindowedBracketsDoNothing)
{
    fullscreen_suspend(nullptr);
    fullscreen_suspend(nullptr);
    fullscreen_resume(nullptr);
    fullscreen_resume(nullptr);
    EXPECT_EQ(enters + leaves, 0);
    EXPECT_EQ(fullscreen_suspension_depth(), 0);
}

TEST_F(Brackets, ToggleSwitchesBothWays)
{
    fullscreen_toggle(nullptr);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(fullscreen_is_enabled(), 1);
    fullscreen_toggle(nullptr);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(fullscreen_is_enabled(), 0);
}

TEST_F(Brackets, WithoutAMonitorFullScreenStaysOff)
{
    fullscreen_ops_reset();
    EXPECT_EQ(fullscreen_get_modes(), nullptr);
    fullscreen_toggle(nullptr);
    EXPECT_EQ(fullscreen_is_enabled(), 0);
    int driver = 0, w = 640, h = 480, bits = 8, rate = 0;
    EXPECT_EQ(fullscreen_validate_mode(&driver, &w, &h, &bits, &rate), -1);
    EXPECT_EQ(w, 640);
}

std::string texts(FullscreenChoice *list)
{
    std::string all;
    for (const FullscreenChoice *c = list, *before = nullptr; c != nullptr; before = c, c = c->next) {
        EXPECT_EQ(c->previous, before) << c->text;
        all += std::string(all.empty() ? "" : " ") + c->text;
    }
    fullscreen_free_choices(list);
    return all;
}

TEST_F(Modes, ChoiceListsAreDistinctAndSortedByValue)
{
    // Enumerated out of order, a rate repeated and one not known (0).
    FullscreenMode out_of_order[] = {
        {&out_of_order[1], 0, 1024, 768, 16, 70}, {&out_of_order[2], 0, 640, 480, 16, 75},
        {&out_of_order[3], 0, 640, 480, 16, 60},  {&out_of_order[4], 0, 640, 480, 16, 60},
        {&out_of_order[5], 0, 640, 480, 16, 0},   {nullptr, 0, 320, 200, 8, 70},
    };
    EXPECT_EQ(texts(fullscreen_build_depth_list(out_of_order, 0)), "8 16");
    EXPECT_EQ(texts(fullscreen_build_resolution_list(out_of_order, 0, 16)), "640x480 1024x768");
    EXPECT_EQ(texts(fullscreen_build_refresh_list(out_of_order, 0, 16, 640, 480)), "Default 60 75");
    // "Default" leads even where the mode offers no rate at all.
    EXPECT_EQ(texts(fullscreen_build_refresh_list(out_of_order, 0, 16, 800, 600)), "Default");
    EXPECT_EQ(texts(fullscreen_build_depth_list(out_of_order, 3)), "");
}

// The settings page on its own form: the lists follow each choice, and the
// page's apply writes the five settings.
class Page : public Modes {
protected:
    void SetUp() override
    {
        DISPLAY_REQUIRE(display_named(), "the page tests");
        static int lock = display_lock_acquire();  // once: a second lock would wait for the first
        (void)lock;
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        Modes::SetUp();
        static bool registered = false;
        if (!registered) {
            resources_init("C64");
            ASSERT_EQ(ui_resources_init(), 0);
            registered = true;
        }
        drivers[0] = {&drivers[1], 1, (char *)"Monitor 1"};
        drivers[1] = {nullptr, 0, (char *)"Monitor 2"};
        fullscreen_use_lists(drivers, m);
        form = uiform_load(fullscreen_settings_dialog_text);
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        if (form != nullptr) {
            fullscreen_settings_dialog_proc(form, UI_PAGE_CLOSE, 0);
            g_object_unref(form);
        }
        fullscreen_use_lists(nullptr, nullptr);
    }
    // The entries of a list, the selected one in brackets.
    std::string shown(int id)
    {
        GtkComboBox *combo = GTK_COMBO_BOX(uiform_control(form, id));
        GtkTreeModel *model = gtk_combo_box_get_model(combo);
        int active = gtk_combo_box_get_active(combo);
        std::string all;
        GtkTreeIter it;
        int i = 0;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
            gchar *text = nullptr;
            gtk_tree_model_get(model, &it, 0, &text, -1);
            all += std::string(all.empty() ? "" : " ") + (i == active ? "[" : "") + text + (i == active ? "]" : "");
            g_free(text);
            i++;
        }
        return all;
    }
    void set_mode(int device, int bits, int width, int height, int rate)
    {
        resources_set_value("FullscreenDevice", device);
        resources_set_value("FullscreenBitdepth", bits);
        resources_set_value("FullscreenWidth", width);
        resources_set_value("FullscreenHeight", height);
        resources_set_value("FullscreenRefreshRate", rate);
    }
    // All four lists, in the page's order.
    std::string lists() { return shown(1321) + " | " + shown(1323) + " | " + shown(1322) + " | " + shown(1324); }
    void choose(int id, int index) { gtk_combo_box_set_active(GTK_COMBO_BOX(uiform_control(form, id)), index); }
    int get(const char *name)
    {
        int v = -99;
        resources_get_value(name, &v);
        return v;
    }
    FullscreenDriver drivers[2];
    GtkBuilder *form = nullptr;
};

TEST_F(Page, ListsFollowTheChoicesAndOkWritesTheFiveSettings)
{
    set_mode(0, 32, 800, 600, 75);
    fullscreen_settings_dialog_proc(form, UI_PAGE_INIT, 0);
    EXPECT_EQ(lists(), "[Monitor 1] Monitor 2 | 16 [32] | [800x600] | Default 60 [75]");

    struct Step {
        int id, index;
        const char *depths, *sizes, *rates;
    } steps[] = {
        // 16 bits: its sizes; the first is taken, 75 Hz is not offered.
        {1323, 0, "[16] 32", "[640x480] 1024x768", "[Default] 60"},
        {1322, 1, "[16] 32", "640x480 [1024x768]", "[Default] 70"},
        {1324, 1, "[16] 32", "640x480 [1024x768]", "Default [70]"},
        {1321, 1, "[32]", "[1280x1024]", "[Default] 60"},
    };
    for (const Step &s : steps) {
        choose(s.id, s.index);
        EXPECT_EQ(shown(1323), s.depths) << s.id << " " << s.index;
        EXPECT_EQ(shown(1322), s.sizes) << s.id << " " << s.index;
        EXPECT_EQ(shown(1324), s.rates) << s.id << " " << s.index;
    }
    choose(1324, 1);
    // Nothing is written before the sheet is confirmed.
    EXPECT_EQ(get("FullscreenDevice"), 0);
    EXPECT_EQ(fullscreen_settings_dialog_proc(form, UI_PAGE_APPLY, 0), 0);
    EXPECT_EQ(get("FullscreenDevice"), 1);
    EXPECT_EQ(get("FullscreenBitdepth"), 32);
    EXPECT_EQ(get("FullscreenWidth"), 1280);
    EXPECT_EQ(get("FullscreenHeight"), 1024);
    EXPECT_EQ(get("FullscreenRefreshRate"), 60);
}

TEST_F(Page, SettingsNoModeOffersAreCorrectedOnOpening)
{
    set_mode(7, 24, 800, 600, 85);
    fullscreen_settings_dialog_proc(form, UI_PAGE_INIT, 0);
    EXPECT_EQ(lists(), "[Monitor 1] Monitor 2 | [16] 32 | [640x480] 1024x768 | [Default] 60");
}

}  // namespace
