// The property sheets on a display, driven from inside their modal loops:
// the drive page's enables and at-once writes, the device manager's pages
// and its close rules, the colour fields' rounding (also under a locale
// with a decimal comma), the refused palette that keeps the sheet open, and
// the numeric locale the window system leaves behind.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <clocale>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../media/disk_fixture.h"
#include "app/main.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/uihooks.h"
#include "dialog_script.h"
#include "display_lock.h"
#include "setting_value.h"
#include "window_setup.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "log_capture.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/serial.h"
#include "testdata.h"
#include "ui/c64ui.h"
#include "ui/ui.h"
#include "ui/uicmd.h"
#include "ui/uipropsheet.h"

namespace {

// The first installed locale whose decimal point is a comma, or "".
std::string find_comma_locale()
{
    // Some encodings are listed in two spellings, as systems name the same locale differently.
    static const char *const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                                             "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", "pt_BR.UTF-8",
                                             "ru_RU.UTF-8", "da_DK.UTF-8", "sv_SE.UTF-8"};
    // The name is copied because a later setlocale call may overwrite the string that was
    // returned.
    std::string old = setlocale(LC_NUMERIC, nullptr);
    std::string found;
    for (const char *name : candidates) {
        // That setlocale accepts the name is not enough; the decimal point actually in force is
        // looked at as well.
        if (setlocale(LC_NUMERIC, name) != nullptr && strcmp(localeconv()->decimal_point, ",") == 0) {
            found = name;
            break;
        }
    }
    // The numeric locale is put back whether or not a candidate was found, so asking has no
    // lasting effect.
    setlocale(LC_NUMERIC, old.c_str());
    return found;
}

// Builds de_DE.UTF-8 into a folder of this process (LOCPATH) from the
// system's locale sources, so that the case runs on a machine with no
// such locale generated; 0 when localedef or the sources are missing.
int build_comma_locale()
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array. It is
    // static because the exit handler below uses it long after this function has returned.
    static char dir[] = "/tmp/orba-locale-XXXXXX";
    if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0 || mkdtemp(dir) == nullptr)
        return 0;
    // The folder has to stay for the rest of the process, since LOCPATH points to it, and is
    // therefore removed at exit only.
    atexit([] { std::filesystem::remove_all(dir); });
    std::string target = std::string(dir) + "/de_DE.UTF-8";
    pid_t pid = fork();
    if (pid == 0) {
        // The messages of localedef would otherwise mix with the test output, so both output
        // streams of the child go to /dev/null.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), (char *)nullptr);
        // This is reached only when localedef could not be started. _exit skips the exit handlers
        // that the child inherited; with exit, the handler above would remove the folder in the
        // child.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 0;
    // localedef warns (status 1) about details of some sources, yet writes
    // the locale.
    if (access(target.c_str(), R_OK) != 0)
        return 0;
    // LOCPATH makes setlocale look in the new folder, where a second find_comma_locale can find
    // "de_DE.UTF-8".
    setenv("LOCPATH", dir, 1);
    return 1;
}

const char *const NO_COMMA_LOCALE =
    "no locale with a decimal comma is installed (locale -a) and none could be built (localedef, package locales)";

std::string comma_locale()
{
    // The static is initialised once, so the search and the build happen at most once and each
    // test gets the same answer. It stays empty when neither worked.
    static std::string found = [] {
        std::string name = find_comma_locale();
        if (name.empty() && build_comma_locale())
            name = find_comma_locale();
        return name;
    }();
    return found;
}

// The error hook is a plain function, so the texts it receives are collected in a global. SetUp
// empties the list before each test.
std::vector<std::string> errors;
void capture_error(const char *text)
{
    errors.push_back(text);
}

GtkNotebook *notebook(GtkWidget *dialog)
{
    return GTK_NOTEBOOK(find_named(dialog, "sheet"));
}

GtkWidget *page(GtkWidget *dialog, int index)
{
    return gtk_notebook_get_nth_page(notebook(dialog), index);
}

// The control numbered id on a page.
GtkWidget *control(GtkWidget *dialog, int index, int id)
{
    // The search starts at the page and not at the dialog, because the pages for the drives use
    // the same control numbers. Control 1021, for example, exists on both pages of the drive
    // sheet.
    std::string name = "c" + std::to_string(id);
    GtkWidget *w = find_named(page(dialog, index), name.c_str());
    // An ASSERT cannot be used in a function that returns a value, so a missing control is
    // reported here and null goes on to the caller.
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Acts as a user's click would. The order of the tests matters: a GTK radio button is also a
// toggle button, so it must be caught first. A radio button is switched on and stays on when
// clicked again, while a check box is inverted.
void click(GtkWidget *dialog, int index, int id)
{
    GtkWidget *w = control(dialog, index, id);
    if (GTK_IS_RADIO_BUTTON(w))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
    else if (GTK_IS_TOGGLE_BUTTON(w))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)));
    else
        gtk_button_clicked(GTK_BUTTON(w));
}

bool checked(GtkWidget *dialog, int index, int id)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(dialog, index, id)));
}

// This reads the control's own flag. A control would still count as enabled if only a container
// around it were disabled.
bool enabled(GtkWidget *dialog, int index, int id)
{
    return gtk_widget_get_sensitive(control(dialog, index, id));
}

// The entry of a field, or of a list that has one.
GtkEntry *entry(GtkWidget *dialog, int index, int id)
{
    GtkWidget *w = control(dialog, index, id);
    // A list with an entry keeps that entry as its child widget, so both kinds of field can be
    // read and typed into alike.
    if (GTK_IS_COMBO_BOX(w))
        w = gtk_bin_get_child(GTK_BIN(w));
    return GTK_ENTRY(w);
}

// Replacing the text sends the entry's "changed" signal but moves no focus. Fields that act when
// the focus leaves need the event sent to them separately.
void type_into(GtkWidget *dialog, int index, int id, const std::string &text)
{
    gtk_entry_set_text(entry(dialog, index, id), text.c_str());
}

std::string field(GtkWidget *dialog, int index, int id)
{
    return gtk_entry_get_text(entry(dialog, index, id));
}

std::vector<std::string> titles(GtkWidget *dialog)
{
    std::vector<std::string> all;
    GtkNotebook *nb = notebook(dialog);
    for (int i = 0; i < gtk_notebook_get_n_pages(nb); i++)
        all.push_back(gtk_notebook_get_tab_label_text(nb, gtk_notebook_get_nth_page(nb, i)));
    return all;
}

// Runs fn on the main loop after ms, once.
void later(int ms, std::function<void()> fn)
{
    // There is one slot, so a second call before the first has run would replace its function. For
    // the same reason fn must not call later itself, as that would destroy the function while it
    // runs. Returning FALSE ends the timer after one shot.
    static std::function<void()> pending;
    pending = std::move(fn);
    g_timeout_add(ms, [](gpointer) -> gboolean {
        pending();
        return FALSE;
    }, nullptr);
}

// A palette file of 16 grey entries.
void write_palette(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The numbers are written in hexadecimal: entry 1 is "10 10 10 0" and entry 15 is "F0 F0 F0
    // 0".
    for (int i = 0; i < 16; i++)
        fprintf(f, "%X %X %X 0\n", i * 16, i * 16, i * 16);
    fclose(f);
}

// Set once by the suite's set-up. Tests that need a working drive look at it and skip themselves
// when it is false.
bool drive_roms_loaded = false;

// The machine parts and the window system are set up once for all tests. Each test then gets its
// own folder with two formatted images, an empty error list and the error hook pointed at
// capture_error.
class Sheets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without a display nothing is set up, and SetUp then stops each test before it touches
        // any of this.
        if (!display_named())
            return;
        display_lock_acquire();
        // The window system starts under a decimal-comma locale when one is
        // installed, as it would for such a user.
        std::string comma = comma_locale();
        // The environment has to be changed before the window system starts further down, because
        // GTK takes its locale from the environment when it is initialised.
        if (!comma.empty())
            setenv("LC_ALL", comma.c_str(), 1);
        drive_setup_context();
        sysfile_init("C64");
        ASSERT_EQ(main_init_resources(), 0);
        resources_set_defaults();
        mem_build_tables();
        serial_init(nullptr, 0xa4);
        attach_init();
        // The drive ROMs are optional. Without them the suite still runs, apart from the tests
        // that check drive_roms_loaded.
        if (testdata_exists("roms/DRIVES/dos1541")) {
            ASSERT_EQ(resources_set_value("Directory", testdata_path("roms/DRIVES").c_str()), 0);
            drivecpu_init(&drive0_context);
            drivecpu_init(&drive1_context);
            maincpu_clk = 0;
            // Takes up what drive_init logs, until the end of this block.
            LogCapture quiet;
            drive_roms_loaded = drive_init(985248, 1022730) == 0;
        }
        ASSERT_TRUE(window_setup_ui_init("uipropsheet_test"));
    }
    void SetUp() override
    {
        DISPLAY_REQUIRE(display_named(), "the property sheet tests");
        errors.clear();
        saved_error = ui_hooks.error_string;
        ui_hooks.error_string = capture_error;
        // Known starting values, set before any sheet is opened: no true drive emulation, a 1541
        // as drive 8 and the current folder as its directory.
        resources_set_value("DriveTrueEmulation", 0);
        resources_set_value("Drive8Type", 1541);
        resources_set_value("FSDevice8Dir", ".");
        d64 = dir.file("a.d64");
        disk_make_formatted(d64, DISK_IMAGE_TYPE_D64, 35, "FIRST");
        d64_9 = dir.file("b.d64");
        disk_make_formatted(d64_9, DISK_IMAGE_TYPE_D64, 35, "SECOND");
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early. saved_error is then still null, and the
        // hook is left as it was.
        if (saved_error != nullptr)
            ui_hooks.error_string = saved_error;
        // dir is destroyed after this function, so the images that lie in it are detached first.
        attach_detach_disk(-1);
        resources_set_value("DriveTrueEmulation", 0);
    }
    void (*saved_error)(const char *) = nullptr;
    DiskTempDir dir;
    std::string d64, d64_9;
};

// Printing and strtod both follow LC_NUMERIC. Under a decimal comma 1.5 would print as "1,500",
// and strtod would stop at the point in "0.25" and return 0.
TEST_F(Sheets, TheWindowSystemLeavesNumbersInTheCLocale)
{
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    char text[32];
    snprintf(text, sizeof text, "%.3f", 1.5);
    EXPECT_STREQ(text, "1.500");
    EXPECT_EQ(strtod("0.25", nullptr), 0.25);
}

TEST_F(Sheets, UnderADecimalCommaLocaleOnlyTheNumbersAreC)
{
    if (comma_locale().empty())
        GTEST_SKIP() << NO_COMMA_LOCALE << ": the window system started under "
                     << setlocale(LC_ALL, nullptr);
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    // When the categories differ, setlocale returns a text that names them all, so the locale is
    // searched for inside it. Only the first five characters, such as "de_DE", are compared, which
    // leaves out the encoding and its spelling.
    EXPECT_NE(std::string(setlocale(LC_ALL, nullptr)).find(comma_locale().substr(0, 5)), std::string::npos)
        << "the rest of the locale follows the environment";
}

// The settings are given their values before the sheet opens, so the first checks know which
// buttons must be on. The type buttons are then clicked one after another in the same open sheet,
// and the other controls have to follow each time.
TEST_F(Sheets, DrivePageEnablesFollowTheTypeAndClicksWriteAtOnce)
{
    resources_set_value("Drive8IdleMethod", 0);
    resources_set_value("Drive8ParallelCable", 0);
    resources_set_value("Drive8RAM2000", 0);
    resources_set_value("Drive8ExtendImagePolicy", 0);
    script_dialog("Drive Settings", [](GtkWidget *dialog) {
        EXPECT_EQ(titles(dialog), (std::vector<std::string>{"Drive 8", "Drive 9"}));
        EXPECT_EQ(gtk_notebook_get_current_page(notebook(dialog)), 0);
        EXPECT_TRUE(checked(dialog, 0, 1021));
        EXPECT_TRUE(checked(dialog, 0, 1041));
        const int track40[] = {1031, 1032, 1033}, idle[] = {1041, 1042, 1043}, ram[] = {1190, 1191, 1192, 1193, 1194};
        // t40_idle_cable covers the 40-track buttons, the idle buttons and the cable box together,
        // and ram the five expansion boxes. The last case clicks 1021 again, so the type is back
        // at 1541 and all of these controls are enabled for the clicks below.
        struct Case {
            int button;
            bool t40_idle_cable, ram;
        } cases[] = {{1024, false, false}, {1025, true, false}, {1022, true, true}, {1029, false, false},
                     {1021, true, true}};
        for (const Case &c : cases) {
            click(dialog, 0, c.button);
            for (int id : track40)
                EXPECT_EQ(enabled(dialog, 0, id), c.t40_idle_cable) << c.button << " " << id;
            for (int id : idle)
                EXPECT_EQ(enabled(dialog, 0, id), c.t40_idle_cable) << c.button << " " << id;
            EXPECT_EQ(enabled(dialog, 0, 1060), c.t40_idle_cable) << c.button;
            for (int id : ram)
                EXPECT_EQ(enabled(dialog, 0, id), c.ram) << c.button << " " << id;
        }
        EXPECT_EQ(setting_int("Drive8Type"), 1541);
        // The button numbers do not run in the order of the values: 1041 is 0, 1042 is 2 and 1043
        // is 1.
        click(dialog, 0, 1042);
        EXPECT_EQ(setting_int("Drive8IdleMethod"), 2) << "Trap idle";
        click(dialog, 0, 1043);
        EXPECT_EQ(setting_int("Drive8IdleMethod"), 1) << "Skip cycles";
        click(dialog, 0, 1033);
        EXPECT_EQ(setting_int("Drive8ExtendImagePolicy"), 2);
        click(dialog, 0, 1060);
        EXPECT_EQ(setting_int("Drive8ParallelCable"), 1);
        click(dialog, 0, 1190);
        EXPECT_EQ(setting_int("Drive8RAM2000"), 1);
        return (int)GTK_RESPONSE_CANCEL;
    });
    ui_drive_settings_dialog(nullptr);
    // Cancel takes back nothing that was written at once.
    EXPECT_EQ(setting_int("Drive8IdleMethod"), 1);
    EXPECT_EQ(setting_int("Drive8RAM2000"), 1);
    // Written settings outlast the sheet, so these two are switched off again for the tests that
    // follow.
    resources_set_value("Drive8RAM2000", 0);
    resources_set_value("Drive8ParallelCable", 0);
}

TEST_F(Sheets, DriveTypesNotAllowedOnTheDriveAreDisabled)
{
    if (!drive_roms_loaded)
        GTEST_SKIP() << "drive ROMs not found under " << testdata_path("roms/DRIVES")
                     << " (set ORBA_TESTDATA): without them every type but None is refused";
    script_dialog("Drive Settings", [](GtkWidget *dialog) {
        gtk_notebook_set_current_page(notebook(dialog), 1);
        const struct {
            int id, type;
        } types[] = {{1021, 1541}, {1022, 1542}, {1023, 1571}, {1024, 1581}, {1025, 2031},
                     {1026, 1001}, {1027, 8050}, {1028, 8250}, {1029, 0}};
        for (int index = 0; index < 2; index++) {
            // index counts from 0, so index 1 is drive 9. Comparing with drive_check_type shows
            // that the page and the drive code agree, but both could be wrong together. The four
            // fixed checks after the loop rule that out for some types.
            for (const auto &t : types)
                EXPECT_EQ(enabled(dialog, index, t.id), drive_check_type(t.type, index) != 0)
                    << "drive " << index + 8 << " type " << t.type;
        }
        // No IEEE-488 interface: its drives are refused; the serial ones have ROMs.
        EXPECT_FALSE(enabled(dialog, 0, 1025));
        EXPECT_FALSE(enabled(dialog, 0, 1027));
        EXPECT_TRUE(enabled(dialog, 0, 1021));
        EXPECT_TRUE(enabled(dialog, 1, 1029));
        return (int)GTK_RESPONSE_OK;
    });
    ui_drive_settings_dialog(nullptr);
}

// Page 0 is the printer, so drive 8 is on page 1 and drive 9 on page 2. The other device manager
// tests rely on these numbers.
TEST_F(Sheets, DeviceManagerHasFivePagesWithoutTrueDriveEmulation)
{
    script_dialog("Device manager", [](GtkWidget *dialog) {
        EXPECT_EQ(titles(dialog),
                  (std::vector<std::string>{"Printer 4", "Drive 8", "Drive 9", "Drive 10", "Drive 11"}));
        EXPECT_EQ(gtk_notebook_get_current_page(notebook(dialog)), 0);
        return (int)GTK_RESPONSE_CANCEL;
    });
    ui_device_manager_dialog(nullptr);
}

TEST_F(Sheets, WithTrueDriveEmulationOnlyImagesOnThreePages)
{
    if (!drive_roms_loaded)
        GTEST_SKIP() << "drive ROMs not found under " << testdata_path("roms/DRIVES")
                     << " (set ORBA_TESTDATA): true drive emulation needs them";
    // If switching it on is refused, the sheet would open with five pages and every check below
    // would mislead, so the test stops here.
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    script_dialog("Device manager", [](GtkWidget *dialog) {
        EXPECT_EQ(titles(dialog), (std::vector<std::string>{"Printer 4", "Drive 8", "Drive 9"}));
        for (int index = 1; index <= 2; index++) {
            // On both drive pages the image button is on and its field usable, while the other two
            // choices are disabled.
            gtk_notebook_set_current_page(notebook(dialog), index);
            EXPECT_TRUE(checked(dialog, index, 1007)) << index;
            EXPECT_FALSE(enabled(dialog, index, 1008)) << index;
            EXPECT_FALSE(enabled(dialog, index, 1009)) << index;
            EXPECT_TRUE(enabled(dialog, index, 1012)) << index;
        }
        return (int)GTK_RESPONSE_OK;
    });
    ui_device_manager_dialog(nullptr);
}

// Button 1007 stands for a disk image, 1008 for nothing and 1009 for a directory. Cancel does not
// protect the image: {1009, CANCEL} still detaches it, because the page was shown and left without
// the image choice. Choosing 1008 also clears the folder.
TEST_F(Sheets, ClosingDetachesTheImagesOfShownPagesWithoutDiskImage)
{
    std::string folder = dir.path;
    struct Case {
        int button, response;
        bool detached;
        const char *dir;  // "" cleared, else the folder
    } cases[] = {
        {1007, GTK_RESPONSE_OK, false, "folder"},
        {1009, GTK_RESPONSE_CANCEL, true, "folder"},
        {1008, GTK_RESPONSE_OK, true, ""},
        {1008, GTK_RESPONSE_CANCEL, true, ""},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
        ASSERT_EQ(attach_disk(9, d64_9.c_str()), 0);
        ASSERT_EQ(resources_set_value("FSDevice8Dir", folder.c_str()), 0);
        static int button;
        static std::string shown_dir;
        // The value is assigned apart from the declaration, since a static in a loop is
        // initialised on the first pass only.
        button = c.button;
        script_dialog("Device manager", [](GtkWidget *dialog) {
            gtk_notebook_set_current_page(notebook(dialog), 1);
            // Both an image and a folder are set for drive 8, and the page has to start on the
            // image.
            EXPECT_TRUE(checked(dialog, 1, 1007)) << "the image wins";
            EXPECT_EQ(field(dialog, 1, 1012), attach_get_disk_name(8));
            shown_dir = field(dialog, 1, 1013);
            click(dialog, 1, button);
            EXPECT_EQ(enabled(dialog, 1, 1012), button == 1007);
            EXPECT_EQ(enabled(dialog, 1, 1013), button == 1009);
            EXPECT_EQ(enabled(dialog, 1, 1014), button == 1009);
            // No answer is given here. The sheet stays open until the timer below sends the
            // response of this case.
            return 0;
        });
        // The timer has to be started first, because the next call does not return until the sheet
        // has been answered.
        later(150, [r = c.response] { gtk_dialog_response(GTK_DIALOG(window_titled("Device manager")), r); });
        ui_device_manager_dialog(nullptr);
        EXPECT_EQ(shown_dir, folder);
        EXPECT_EQ(attach_get_disk_name(8) == nullptr, c.detached) << c.button << " " << c.response;
        // The word "folder" in the table is only a mark. Any text that is not empty means that the
        // setting must still hold the real folder.
        EXPECT_EQ(setting_text("FSDevice8Dir"), *c.dir ? folder : std::string()) << c.button;
        // Drive 9 was never shown: its image stays.
        EXPECT_NE(attach_get_disk_name(9), nullptr) << c.button;
        // Both images are detached so that the next case starts by attaching them anew.
        attach_detach_disk(-1);
    }
}

TEST_F(Sheets, DrivePageFieldsAndBoxesWriteAtOnce)
{
    resources_set_value("FSDevice8ConvertP00", 1);
    resources_set_value("AttachDevice8Readonly", 0);
    // A path longer than 259 characters is taken whole.
    std::string deep = dir.path + "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    static std::string long_image;
    long_image = deep + "/" + std::string(90, 'i') + ".d64";
    ASSERT_GT(long_image.size(), 300u);
    disk_make_formatted(long_image, DISK_IMAGE_TYPE_D64, 35, "LONG");
    static std::string folder;
    folder = dir.path;
    script_dialog("Device manager", [](GtkWidget *dialog) {
        gtk_notebook_set_current_page(notebook(dialog), 1);
        EXPECT_TRUE(checked(dialog, 1, 1009)) << "a directory and no image";
        type_into(dialog, 1, 1013, folder);
        EXPECT_EQ(setting_text("FSDevice8Dir"), folder);
        click(dialog, 1, 1014);
        EXPECT_EQ(setting_int("FSDevice8ConvertP00"), 0);
        click(dialog, 1, 1007);
        click(dialog, 1, 1017);
        EXPECT_EQ(setting_int("AttachDevice8Readonly"), 1);
        GtkWidget *image = control(dialog, 1, 1012);
        // The image is attached when the field loses the focus, so a focus event is made by hand.
        // The window gets an extra reference because gdk_event_free releases one; without it, the
        // field's own window would lose a reference it still needs.
        GdkEvent *out = gdk_event_new(GDK_FOCUS_CHANGE);
        out->focus_change.in = FALSE;
        out->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(image)));
        gboolean handled;
        // A file that is not there: one box, and not again for the same text.
        gtk_entry_set_text(GTK_ENTRY(image), "/nonexistent/x.d64");
        // The same text is sent twice and must give one error. The sheet would otherwise complain
        // again each time the user passes through the field.
        g_signal_emit_by_name(image, "focus-out-event", out, &handled);
        g_signal_emit_by_name(image, "focus-out-event", out, &handled);
        EXPECT_EQ(errors, (std::vector<std::string>{"Cannot attach specified file"}));
        gtk_entry_set_text(GTK_ENTRY(image), long_image.c_str());
        g_signal_emit_by_name(image, "focus-out-event", out, &handled);
        gdk_event_free(out);
        // Still one error, so the long path was accepted, and the attached name is compared in
        // full to show that nothing was cut off.
        EXPECT_EQ(errors.size(), 1u);
        const char *attached = attach_get_disk_name(8);
        EXPECT_EQ(attached != nullptr ? attached : "", long_image);
        return (int)GTK_RESPONSE_OK;
    });
    ui_device_manager_dialog(nullptr);
    EXPECT_EQ(setting_int("AttachDevice8Readonly"), 1);
    resources_set_value("AttachDevice8Readonly", 0);
    resources_set_value("FSDevice8ConvertP00", 1);
    // The order counts: the image is detached before its file goes, and the file goes before the
    // folder, as rmdir removes empty folders only.
    attach_detach_disk(8);
    unlink(long_image.c_str());
    rmdir(deep.c_str());
}

TEST_F(Sheets, PrinterPageInvertsAtOnceAndLogsNothingOnClose)
{
    // The present value is read and not assumed. Two clicks invert it and bring it back, so the
    // test leaves the setting as it found it.
    int before = setting_int("Printer4");
    script_dialog("Device manager", [before](GtkWidget *dialog) {
        EXPECT_EQ(checked(dialog, 0, 1291), before != 0);
        click(dialog, 0, 1291);
        EXPECT_EQ(setting_int("Printer4"), !before);
        click(dialog, 0, 1291);
        return (int)GTK_RESPONSE_OK;
    });
    ui_device_manager_dialog(nullptr);
    EXPECT_EQ(setting_int("Printer4"), before);
    // The capture begins after the first sheet has closed, so it covers just the opening and
    // cancelling of the second one.
    LogCapture log;
    script_dialog("Device manager", [](GtkWidget *) { return (int)GTK_RESPONSE_CANCEL; });
    ui_device_manager_dialog(nullptr);
    EXPECT_EQ(log.text(), "");
}

TEST_F(Sheets, MenuCommandsOpenTheSheets)
{
    c64ui_init();
    const struct {
        unsigned int command;
        const char *caption;
    } cases[] = {{40030, "Drive Settings"}, {40093, "Device manager"}, {40210, "Video settings"}};
    for (const auto &c : cases) {
        static bool opened;
        // Cleared on each pass, so that a sheet opened by an earlier command cannot count for this
        // one. The dispatch returns after the sheet has been cancelled, which is why the flag can
        // be checked straight after it.
        opened = false;
        script_dialog(c.caption, [](GtkWidget *) {
            opened = true;
            return (int)GTK_RESPONSE_CANCEL;
        });
        ui_dispatch_command(c.command, 0, nullptr);
        EXPECT_TRUE(opened) << c.command;
    }
}

// Two modal loops are nested here, the folder browser inside the device manager. Page 2 is drive
// 9, so the choice has to reach FSDevice9Dir. The second folder is "/", whose slash is the whole
// path and must survive.
TEST_F(Sheets, ChosenFolderGoesIntoTheFieldAndTheSettingAtOnce)
{
    static std::string chosen;
    static std::vector<std::string> fields;
    fields.clear();
    for (std::string folder : {dir.path, std::string("/")}) {
        chosen = folder;
        script_dialog("Device manager", [](GtkWidget *dialog) {
            gtk_notebook_set_current_page(notebook(dialog), 2);
            click(dialog, 2, 1009);
            // Clicking 1010 does not return until the browser is answered, so the answer is
            // scheduled before the click.
            later(100, [] {
                GtkWidget *chooser = nullptr;
                EXPECT_TRUE(wait_for([&] { return (chooser = window_titled("Select file system directory")) != nullptr; }));
                if (chooser == nullptr)
                    return;
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), chosen.c_str());
                // GTK changes the folder in the background. Accepting before the chooser reports
                // the new folder could return the old one, so the test waits until the two are
                // equal. The reported name is a copy and has to be freed each time.
                EXPECT_TRUE(wait_for([&] {
                    gchar *now = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
                    bool there = now != nullptr && chosen == now;
                    g_free(now);
                    return there;
                }));
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
            });
            click(dialog, 2, 1010);  // runs the folder browser to its answer
            // The browser has closed by now, so the field must already show the folder. The sheet
            // is cancelled afterwards, and the setting has to keep it all the same.
            fields.push_back(field(dialog, 2, 1013));
            return (int)GTK_RESPONSE_CANCEL;
        });
        ui_device_manager_dialog(nullptr);
        EXPECT_EQ(setting_text("FSDevice9Dir"), folder);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{dir.path, "/"}));
    resources_set_value("FSDevice9Dir", ".");
}

TEST(FolderText, ATrailingSlashGoesButTheRootStays)
{
    const struct {
        // All slashes at the end go, as in "/a//", but the first character is kept, so "//"
        // becomes "/". The returned text belongs to the caller and is freed.
        const char *in, *out;
    } cases[] = {{"/home/user/c64/", "/home/user/c64"}, {"/home/user/c64", "/home/user/c64"}, {"/", "/"},
                 {"//", "/"}, {"/a//", "/a"}};
    for (const auto &c : cases) {
        char *text = uipropsheet_folder_text(c.in);
        EXPECT_STREQ(text, c.out) << c.in;
        free(text);
    }
}

// Types the three colour fields and confirms; the settings are compared.
void confirm_colors(const char *saturation, const char *contrast, const char *brightness)
{
    // The pointers stay valid for the script, as the dialog runs to its end before this function
    // returns.
    static const char *texts[3];
    texts[0] = saturation;
    texts[1] = contrast;
    texts[2] = brightness;
    script_dialog("Video settings", [](GtkWidget *dialog) {
        // Controls 1401, 1402 and 1403 are saturation, contrast and brightness, in the order of
        // the texts.
        for (int i = 0; i < 3; i++)
            type_into(dialog, 0, 1401 + i, texts[i]);
        return (int)GTK_RESPONSE_OK;
    });
    ui_video_settings_dialog(nullptr);
}

// A setting of 1250 is shown as "1.250". On the way back the number is multiplied by 1000 and
// rounded: 0.9996 gives 999.6 and becomes 1000, while 0.9994 gives 999.4 and becomes 999. Unlike
// the drive sheets, this page writes nothing until it is confirmed.
TEST_F(Sheets, ColorFieldsAreThousandthsRoundedHalfUp)
{
    resources_set_value("ColorSaturation", 1250);
    resources_set_value("ColorContrast", 1000);
    resources_set_value("ColorBrightness", 1000);
    script_dialog("Video settings", [](GtkWidget *dialog) {
        EXPECT_EQ(titles(dialog), (std::vector<std::string>{"Colors", "Fullscreen", "Advanced"}));
        EXPECT_EQ(field(dialog, 0, 1401), "1.250");
        EXPECT_EQ(field(dialog, 0, 1402), "1.000");
        type_into(dialog, 0, 1401, "0.5");
        return (int)GTK_RESPONSE_CANCEL;
    });
    ui_video_settings_dialog(nullptr);
    EXPECT_EQ(setting_int("ColorSaturation"), 1250) << "Cancel writes nothing";

    const struct {
        const char *text;
        int value;
    } cases[] = {{"1.5", 1500}, {"0.9996", 1000}, {"0.9994", 999}, {"0", 0}, {"2", 2000}};
    for (const auto &c : cases) {
        confirm_colors(c.text, c.text, c.text);
        EXPECT_EQ(setting_int("ColorSaturation"), c.value) << c.text;
        EXPECT_EQ(setting_int("ColorContrast"), c.value) << c.text;
        EXPECT_EQ(setting_int("ColorBrightness"), c.value) << c.text;
    }
}

TEST_F(Sheets, ColorFieldsUseThePointUnderADecimalCommaLocale)
{
    std::string comma = comma_locale();
    if (comma.empty())
        GTEST_SKIP() << NO_COMMA_LOCALE << ": the fields are checked in the C locale only";
    // Even with the numbers of the locale switched on, "." is the point.
    setlocale(LC_NUMERIC, comma.c_str());
    resources_set_value("ColorSaturation", 1250);
    script_dialog("Video settings", [](GtkWidget *dialog) {
        // With the comma in force, plain printing would show "1,250" and plain strtod would read
        // "1.5" as 1. The sheet therefore has to handle its numbers independently of the locale.
        EXPECT_EQ(field(dialog, 0, 1401), "1.250");
        type_into(dialog, 0, 1401, "1.5");
        type_into(dialog, 0, 1402, "0.9996");
        return (int)GTK_RESPONSE_OK;
    });
    ui_video_settings_dialog(nullptr);
    // The C locale is restored before the checks, as the other tests in this process expect it.
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(setting_int("ColorSaturation"), 1500);
    EXPECT_EQ(setting_int("ColorContrast"), 1000);
}

// The first OK is refused because of the palette file, and the sheet must stay open with the
// Advanced page in front. A timer then enters a good file and confirms again, which ends the modal
// loop.
TEST_F(Sheets, ARefusedPaletteKeepsTheSheetOpenOnAdvanced)
{
    static std::string good;
    good = dir.file("grey.opl");
    write_palette(good);
    resources_set_value("ExternalPalette", 0);
    resources_set_value("PaletteFile", "default");
    resources_set_value("ColorGamma", 880);
    static int stayed_on;
    static size_t errors_at_retry;
    // -1 is no page number, so it shows if the timer never got as far as reading the page.
    stayed_on = -1;
    errors_at_retry = 0;
    script_dialog("Video settings", [](GtkWidget *dialog) {
        gtk_notebook_set_current_page(notebook(dialog), 2);
        EXPECT_EQ(field(dialog, 2, 1410), "0.880");
        EXPECT_EQ(field(dialog, 2, 1411), "N/A");
        EXPECT_FALSE(checked(dialog, 2, 1412));
        // The list holds our own palettes only.
        GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(control(dialog, 2, 1413)));
        EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
        EXPECT_EQ(field(dialog, 2, 1413), "default");
        // The sheet is put back on the first page before confirming. Finding page 2 in front later
        // then proves that the refusal brought it there.
        gtk_notebook_set_current_page(notebook(dialog), 0);
        click(dialog, 2, 1412);
        type_into(dialog, 2, 1413, "/nonexistent/palette.opl");
        type_into(dialog, 2, 1410, "1.1");
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // The response just sent is handled after this script returns, so the outcome is looked at
        // from a timer. The sheet is searched for again by its title, and a failed ASSERT leaves
        // only this function.
        later(150, [] {
            GtkWidget *open = window_titled("Video settings");
            ASSERT_NE(open, nullptr) << "the refused palette closed the sheet";
            stayed_on = gtk_notebook_get_current_page(notebook(open));
            errors_at_retry = errors.size();
            type_into(open, 2, 1413, good);
            gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_OK);
        });
        return 0;
    });
    ui_video_settings_dialog(nullptr);
    EXPECT_EQ(stayed_on, 2);
    // There was one error when the second try began and there is still one at the end, so the good
    // palette was taken without a complaint.
    EXPECT_EQ(errors_at_retry, 1u);
    EXPECT_EQ(errors, (std::vector<std::string>{"Could not load palette file."}));
    EXPECT_EQ(setting_int("ColorGamma"), 1100) << "written before the refusal";
    EXPECT_EQ(setting_int("ExternalPalette"), 1);
    EXPECT_EQ(setting_text("PaletteFile"), good);
    // The palette file lies in the test's temporary folder, so the settings must not go on
    // pointing to it.
    resources_set_value("ExternalPalette", 0);
    resources_set_value("PaletteFile", "default");
}

}  // namespace
