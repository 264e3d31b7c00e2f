// The open dialog: the filter rows and the one shown first from the
// memory of the last ones used, the Create Image names and images, the
// preview's text and its limits, then the chooser itself under a display,
// driven from inside its own loop (controls found by their names).
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "../media/disk_fixture.h"
#include "dialog_script.h"
#include "display_lock.h"
#include "window_setup.h"
#include "log_capture.h"
#include "core/resources.h"
#include "media/attach.h"
#include "media/imagecontents.h"
#include "ui/c64ui.h"
#include "ui/canvas.h"
#include "video/gfxoutput.h"
#include "video/palette.h"
#include "ui/filedialog.h"
#include "ui/ui.h"
#include "ui/uicmd.h"
#include "ui/uidialog.h"

namespace {

std::string take(char *s)
{
    std::string r = s != nullptr ? s : "(null)";
    free(s);
    return r;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A disk of three programs, ONE, TWO and THREE.
void make_three_program_disk(const std::string &path)
{
    disk_make_formatted(path, DISK_IMAGE_TYPE_D64, 35, "GAMES", "G1");
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(disk_save(drive, "ONE", {1, 8, 1}), 0);
    ASSERT_EQ(disk_save(drive, "TWO", {1, 8, 2}), 0);
    ASSERT_EQ(disk_save(drive, "THREE", {1, 8, 3}), 0);
    vdrive_close_image_temporary(drive);
}

constexpr int ATTACH_DISK = UI_FILTER_ALL | UI_FILTER_DISK | UI_FILTER_ZIP;                   // 41
constexpr int ATTACH_TAPE = UI_FILTER_ALL | UI_FILTER_TAPE | UI_FILTER_ZIP;                   // 49
constexpr int AUTOSTART = UI_FILTER_ALL | UI_FILTER_DISK | UI_FILTER_TAPE | UI_FILTER_ZIP;   // 57

TEST(FileFilters, RowsOfTheMaskInRowOrder)
{
    int rows[UI_NUM_FILTERS];
    ASSERT_EQ(ui_file_filter_rows(AUTOSTART, rows), 4);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 3);
    EXPECT_EQ(rows[2], 4);
    EXPECT_EQ(rows[3], 5);
    EXPECT_TRUE(ui_file_filter_match(ui_file_filters[3].pattern, "GAME.D64"));
    EXPECT_TRUE(ui_file_filter_match(ui_file_filters[3].pattern, "demo.d67"));
    EXPECT_FALSE(ui_file_filter_match(ui_file_filters[3].pattern, "notes.txt"));
}

TEST(FileFilters, InitialIndexFollowsTheHistoryAcrossDialogs)
{
    UiFilterHistory h{};
    // The first attach-disk dialog starts on all files; the user picks
    // with the disk filter (index 2 of 41).
    EXPECT_EQ(ui_filter_initial_index(&h, ATTACH_DISK), 1);
    ui_filter_history_record(&h, ATTACH_DISK, 2);
    EXPECT_EQ(ui_filter_initial_index(&h, ATTACH_DISK), 2);
    EXPECT_EQ(ui_filter_initial_index(&h, AUTOSTART), 2);
    // The tape dialog offers no disk filter: all files.
    EXPECT_EQ(ui_filter_initial_index(&h, ATTACH_TAPE), 1);
    // It picks with the tape filter (index 2 of 49): next time it starts
    // there; autostart shows tape as its third row.
    ui_filter_history_record(&h, ATTACH_TAPE, 2);
    EXPECT_EQ(ui_filter_initial_index(&h, ATTACH_TAPE), 2);
    EXPECT_EQ(ui_filter_initial_index(&h, AUTOSTART), 3);
    // An older entry counts when the newer ones do not fit the mask.
    EXPECT_EQ(ui_filter_initial_index(&h, ATTACH_DISK), 2);
    // The ring keeps eight: after eight zipped picks the disk one is gone.
    for (int i = 0; i < 8; i++)
        ui_filter_history_record(&h, ATTACH_TAPE, 3);
    EXPECT_EQ(ui_filter_initial_index(&h, ATTACH_DISK), 3);
    EXPECT_EQ(ui_filter_initial_index(&h, UI_FILTER_ALL | UI_FILTER_SNAPSHOT), 1);
}

TEST(CreateImage, NamesFromTypeAndTypedExtension)
{
    struct Case {
        const char *name, *type;
        const char *path;
        int foreign;
    } cases[] = {
        {"game", "d71", "/f/game.d71", 0},  {"game.d64", "d71", "/f/game.d64", 0},
        {"GAME.D81", "d64", "/f/GAME.D81", 0}, {"game.img", "d64", "/f/game.img", 1},
        {"music.prg", nullptr, "/f/music.prg", 0}, {"music", nullptr, "/f/music.tap", 0},
    };
    for (const Case &c : cases) {
        int foreign = -1;
        EXPECT_EQ(take(ui_create_image_path("/f", c.name, c.type, &foreign)), c.path) << c.name;
        EXPECT_EQ(foreign, c.foreign) << c.name;
    }
    int foreign;
    EXPECT_EQ(ui_create_image_path("/f", "", "d64", &foreign), nullptr);
}

TEST(CreateImage, MakesTheSelectedTypeUnderTheTypedName)
{
    DiskTempDir dir;
    int foreign;
    // game.d64 with the type d71: a 1571 image under the typed name.
    EXPECT_EQ(take(ui_create_image(dir.path.c_str(), "game.d64", 1, "orba", "1a", &foreign)), dir.file("game.d64"));
    EXPECT_EQ(disk_read_bytes(dir.file("game.d64")).size(), (size_t)disk_image_size_of(DISK_IMAGE_TYPE_D71));
    EXPECT_EQ(take(ui_create_image(dir.path.c_str(), "game", 1, "orba", "1a", &foreign)), dir.file("game.d71"));
    std::string text = take(ui_image_contents_text(2, dir.file("game.d71").c_str()));
    // The listing shows the name as typed.
    EXPECT_EQ(text.substr(0, 25), "0 \"orba            \" 1a 2");
    // The tape panel: music.prg is a TAP image.
    EXPECT_EQ(take(ui_create_image(dir.path.c_str(), "music.prg", -1, "", "", &foreign)), dir.file("music.prg"));
    std::vector<unsigned char> tap = disk_read_bytes(dir.file("music.prg"));
    ASSERT_GE(tap.size(), 12u);
    EXPECT_EQ(std::string(tap.begin(), tap.begin() + 12), "C64-TAPE-RAW");
}

// The fields are host text: the header holds them as the C64 would have
// typed them (ORBA and 1A on its screen), not host lower case, which the
// C64 shows as graphic characters.
TEST(CreateImage, NameAndIdAreStoredAsTheC64TypesThem)
{
    DiskTempDir dir;
    int foreign;
    EXPECT_EQ(take(ui_create_image(dir.path.c_str(), "new", 0, "orba", "1a", &foreign)), dir.file("new.d64"));
    std::vector<unsigned char> d64 = disk_read_bytes(dir.file("new.d64"));
    const size_t header = 0x16500;  // track 18, sector 0
    ASSERT_GE(d64.size(), header + 0xa6);
    EXPECT_EQ(std::string(d64.begin() + header + 0x90, d64.begin() + header + 0x94), "ORBA");
    EXPECT_EQ(d64[header + 0x94], 0xa0);
    EXPECT_EQ(std::string(d64.begin() + header + 0xa2, d64.begin() + header + 0xa4), "1A");
}

TEST(CreateImage, NoNameAsksForOne)
{
    DiskTempDir dir;
    LogCapture log;
    int foreign;
    EXPECT_EQ(ui_create_image(dir.path.c_str(), "", 0, "orba", "1a", &foreign), nullptr);
    EXPECT_NE(log.text().find("Please enter a filename."), std::string::npos);
}

TEST(Preview, TextOfADiskAndTheNamesByLine)
{
    DiskTempDir dir;
    std::string path = dir.file("games.d64");
    make_three_program_disk(path);
    std::string text = take(ui_image_contents_text(3, path.c_str()));
    EXPECT_NE(text.find("\"two\""), std::string::npos) << text;
    EXPECT_NE(text.find("BLOCKS FREE."), std::string::npos) << text;
    EXPECT_EQ(take(ui_image_name_by_number(2, path.c_str(), 2)).substr(0, 3), "TWO");
    EXPECT_EQ(ui_image_name_by_number(2, path.c_str(), 0), nullptr);
    EXPECT_EQ(ui_image_name_by_number(2, path.c_str(), 4), nullptr);
    // The tape style reads no disk.
    EXPECT_EQ(ui_image_contents_text(1, path.c_str()), nullptr);
}

TEST(Preview, BadHugeAndPackedFilesGiveNothing)
{
    DiskTempDir dir;
    std::string bad = dir.file("bad.d64");
    disk_write_bytes(bad, std::vector<unsigned char>(1000, 0x55));
    EXPECT_EQ(ui_image_contents_text(3, bad.c_str()), nullptr);
    std::string huge = dir.file("huge.d64");
    FILE *f = fopen(huge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 64L * 1024 * 1024), 0);
    fclose(f);
    EXPECT_EQ(ui_image_contents_text(3, huge.c_str()), nullptr);
    // A packed image is not unpacked for a look (no temporary file).
    std::string packed = dir.file("games.d6z");
    make_three_program_disk(packed);
    EXPECT_EQ(ui_image_contents_text(3, packed.c_str()), nullptr);
    EXPECT_EQ(ui_image_contents_text(3, dir.path.c_str()), nullptr);
    EXPECT_EQ(ui_image_contents_text(3, dir.file("missing.d64").c_str()), nullptr);
}

TEST(ConsoleLog, AppendsOrTruncatesAsAsked)
{
    DiskTempDir dir;
    std::string path = dir.file("session.dbg");
    disk_write_bytes(path, {'o', 'l', 'd', '\n'});
    FILE *f = ui_console_log_open((dir.path + "/session").c_str(), 1);
    ASSERT_NE(f, nullptr);
    fputs("new\n", f);
    fclose(f);
    EXPECT_EQ(disk_read_bytes(path).size(), 8u);
    f = ui_console_log_open(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    fputs("x\n", f);
    fclose(f);
    EXPECT_EQ(disk_read_bytes(path).size(), 2u);
    LogCapture log;
    EXPECT_EQ(ui_console_log_open("/nonexistent-folder/x", 1), nullptr);
    EXPECT_NE(log.text().find("Cannot write log file `/nonexistent-folder/x.dbg'."), std::string::npos);
}

/* The chooser under a display */

std::vector<std::string> preview_lines(GtkWidget *dialog)
{
    std::vector<std::string> lines;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(find_named(dialog, "1252")));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *text = nullptr;
        gtk_tree_model_get(model, &it, 0, &text, -1);
        lines.push_back(text != nullptr ? text : "");
        g_free(text);
    }
    return lines;
}

class Chooser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!display_named())
            return;
        display_lock_acquire();
        ready = window_setup_ui_init("filedialog_test");
    }
    void SetUp() override
    {
        DISPLAY_REQUIRE(ready, "the chooser tests");
        ui_filter_history = UiFilterHistory{};
    }

    char *run(const char *title, int mask, int style, char **slot, std::function<int(GtkWidget *)> script)
    {
        script_dialog(title, std::move(script));
        return ui_dialog_select_file(nullptr, title, mask, style, slot);
    }

    static bool ready;
};
bool Chooser::ready;

// Opens folder in the dialog and waits until it is the current one.
void show_folder(GtkWidget *dialog, const std::string &folder)
{
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    wait_for([&] {
        gchar *f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        bool there = f != nullptr && folder == f;
        g_free(f);
        return there;
    });
}

// Shows path in the dialog and waits for its preview. The chooser loads
// the folder in the background: the selection is asked for again until
// the file is there.
bool select_and_wait(GtkWidget *dialog, const std::string &folder, const std::string &path)
{
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    gint64 next = 0;
    return wait_for([&] {
        if (g_get_monotonic_time() >= next) {
            gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(dialog));
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
            next = g_get_monotonic_time() + G_USEC_PER_SEC / 4;
        }
        return !preview_lines(dialog).empty();
    });
}

TEST_F(Chooser, DiskUnderTheDiskFilterFillsThePreviewAndCancelRecordsTheFilter)
{
    DiskTempDir dir;
    std::string game = dir.file("GAME.D64");
    make_three_program_disk(game);
    char *program = nullptr;
    std::vector<std::string> lines;
    std::string accept_label;
    char *path = run("Attach disk image", ATTACH_DISK, 2, &program, [&](GtkWidget *dialog) {
        GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
        EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)), "All files (*.*)");
        GSList *filters = gtk_file_chooser_list_filters(chooser);
        gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(g_slist_nth_data(filters, 1)));
        g_slist_free(filters);
        GtkWidget *ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        accept_label = gtk_button_get_label(GTK_BUTTON(ok));
        if (select_and_wait(dialog, dir.path, game))
            lines = preview_lines(dialog);
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(accept_label, "_Attach");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 9), "0 \"games ");
    EXPECT_NE(lines[1].find("\"one\""), std::string::npos);
    EXPECT_NE(lines[3].find("\"three\""), std::string::npos);
    EXPECT_NE(lines[4].find("BLOCKS FREE."), std::string::npos);
    // Cancelled, the disk filter is still remembered: autostart starts on it.
    EXPECT_EQ(ui_filter_initial_index(&ui_filter_history, AUTOSTART), 2);
}

// The chooser with its preview and panel is wider than a small screen at
// its own size: it is brought within the monitor's work area.
TEST_F(Chooser, DialogWithThePreviewFitsTheScreen)
{
    GdkRectangle area{};
    int width = 0, height = 0;
    char *path = run("Attach disk image", ATTACH_DISK, 2, nullptr, [&](GtkWidget *dialog) {
        wait_for([&] { return gtk_widget_get_mapped(dialog); });
        GdkMonitor *monitor =
            gdk_display_get_monitor_at_window(gtk_widget_get_display(dialog), gtk_widget_get_window(dialog));
        gdk_monitor_get_workarea(monitor, &area);
        // The resize is asked for as it is mapped and takes a round trip.
        wait_for([&] {
            gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
            return width <= area.width && height <= area.height;
        });
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(path, nullptr);
    EXPECT_LE(width, area.width);
    EXPECT_LE(height, area.height);
}

TEST_F(Chooser, ActivatingTheThirdLinePicksTheSecondProgram)
{
    DiskTempDir dir;
    std::string game = dir.file("games.d64");
    make_three_program_disk(game);
    char *program = nullptr;
    char *path = run("Autostart disk/tape image", AUTOSTART, 3, &program, [&](GtkWidget *dialog) {
        if (!select_and_wait(dialog, dir.path, game))
            return (int)GTK_RESPONSE_CANCEL;
        GtkTreeView *view = GTK_TREE_VIEW(find_named(dialog, "1252"));
        GtkTreePath *row = gtk_tree_path_new_from_indices(2, -1);
        gtk_tree_view_row_activated(view, row, gtk_tree_view_get_column(view, 0));
        gtk_tree_path_free(row);
        return 0;
    });
    EXPECT_EQ(take(path), game);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(take(program).substr(0, 4), "TWO\xa0");
}

TEST_F(Chooser, CreateImageMakesAFormattedDiskAndShowsIt)
{
    DiskTempDir dir;
    std::string made = dir.file("fresh.d64");
    std::vector<std::string> lines;
    std::string name, id, type;
    char *path = run("Attach disk image", ATTACH_DISK, 2, nullptr, [&](GtkWidget *dialog) {
        show_folder(dialog, dir.path);
        name = gtk_entry_get_text(GTK_ENTRY(find_named(dialog, "1255")));
        id = gtk_entry_get_text(GTK_ENTRY(find_named(dialog, "1256")));
        gchar *t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(find_named(dialog, "1254")));
        type = t != nullptr ? t : "";
        g_free(t);
        gtk_entry_set_text(GTK_ENTRY(find_named(dialog, "filename")), "fresh");
        gtk_button_clicked(GTK_BUTTON(find_named(dialog, "1253")));
        lines = preview_lines(dialog);
        return GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(name, "orba");
    EXPECT_EQ(id, "1a");
    EXPECT_EQ(type, "d64");
    EXPECT_EQ(disk_read_bytes(made).size(), (size_t)disk_image_size_of(DISK_IMAGE_TYPE_D64));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 8), "0 \"orba ");
    EXPECT_EQ(lines[1], "(Empty image.)");
    EXPECT_EQ(lines[2], "664 BLOCKS FREE.");
}

// The folder is on show with another entry selected when the user makes
// a new image: the new one becomes the selection, so Attach takes it.
TEST_F(Chooser, CreateImageSelectsTheNewImage)
{
    DiskTempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    std::string old = dir.file("old.d64");
    make_three_program_disk(old);
    std::string made = dir.file("fresh.d64");
    std::string selected;
    char *path = run("Attach disk image", ATTACH_DISK, 2, nullptr, [&](GtkWidget *dialog) {
        GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
        if (!select_and_wait(dialog, dir.path, old))
            return (int)GTK_RESPONSE_CANCEL;
        gtk_entry_set_text(GTK_ENTRY(find_named(dialog, "filename")), "fresh");
        gtk_button_clicked(GTK_BUTTON(find_named(dialog, "1253")));
        wait_for([&] {
            gchar *f = gtk_file_chooser_get_filename(chooser);
            selected = f != nullptr ? f : "";
            g_free(f);
            return selected == made;
        });
        return (int)GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(path, nullptr);
    EXPECT_TRUE(exists(made));
    EXPECT_EQ(selected, made);
}

std::string command_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string seen_dialog;
bool dialog_closed;

// Finds the attach dialog by its name, as a user's tool would, and closes
// it with Escape.
gboolean escape_attach_dialog(gpointer)
{
    std::string id = command_output("xdotool search --onlyvisible --name '^Attach disk image$' 2>/dev/null | head -1");
    if (id.empty())
        return G_SOURCE_CONTINUE;
    seen_dialog = command_output("xdotool getwindowname " + id);
    command_output("xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key Escape");
    dialog_closed = true;
    return G_SOURCE_REMOVE;
}

TEST_F(Chooser, AltEightOpensTheAttachDialogAndEscapeLeavesTheDriveAlone)
{
    if (system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool not installed (scripts/install-deps installs it)";
    resources_init("C64");
    ui_resources_init();
    c64ui_init();
    static BYTE table[256];
    Palette *palette = palette_create(2, nullptr);
    unsigned int w = 64, h = 32;
    Canvas *canvas = canvas_create("Drive8Win", &w, &h, 1, nullptr, palette, table, nullptr);
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(wait_for([&] { return !command_output("xdotool search --onlyvisible --name '^Drive8Win' 2>/dev/null").empty(); }));
    const char *before = attach_get_disk_name(8);
    std::string drive_before = before != nullptr ? before : "";

    std::string id = command_output("xdotool search --onlyvisible --name '^Drive8Win' | head -1");
    g_timeout_add(50, escape_attach_dialog, nullptr);
    command_output("xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key alt+8");
    EXPECT_TRUE(wait_for([] { return dialog_closed; }));
    EXPECT_EQ(seen_dialog, "Attach disk image");
    // Closed: no chooser left on the screen.
    EXPECT_TRUE(wait_for([] { return window_titled("Attach disk image") == nullptr; }));
    const char *after = attach_get_disk_name(8);
    EXPECT_EQ(after != nullptr ? after : "", drive_before);
}

struct SnapshotWrite {
    std::string path;
    int save_roms, save_disks;
} snapshot_written;

TEST_F(Chooser, SnapshotSaveAddsTheExtensionUnlessPresentAndPassesTheOptions)
{
    DiskTempDir dir;
    ui_command_ops.write_snapshot = [](const char *path, int save_roms, int save_disks) {
        snapshot_written = {path, save_roms, save_disks};
        return 0;
    };
    struct Case {
        const char *typed, *written;
        bool disks;
    } cases[] = {{"state", "state.osf", true}, {"state.OSF", "state.OSF", false}};
    for (const Case &c : cases) {
        snapshot_written = {};
        script_dialog("Save snapshot image", [&](GtkWidget *dialog) {
            show_folder(dialog, dir.path);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), c.typed);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_named(dialog, "1072")), c.disks);
            return (int)GTK_RESPONSE_ACCEPT;
        });
        ui_snapshot_save_dialog(nullptr);
        EXPECT_EQ(snapshot_written.path, dir.path + "/" + c.written);
        EXPECT_EQ(snapshot_written.save_disks, c.disks ? 1 : 0);
        EXPECT_EQ(snapshot_written.save_roms, 0);
    }
}

// The question about replacing the file the extension makes, answered as
// the user would; the chooser is then cancelled when it stays open.
int question_answer;
int questions_seen;
GtkWidget *question_chooser;
const char *question_chooser_title = "Save snapshot image";
guint question_source;

gboolean answer_replace_question(gpointer)
{
    // A write that went ahead without asking may report a failure: the
    // box is closed so that the test ends.
    if (GtkWidget *error = window_titled("ORBA Error!"))
        gtk_dialog_response(GTK_DIALOG(error), GTK_RESPONSE_OK);
    GtkWidget *box = window_titled("ORBA question");
    if (box == nullptr)
        return G_SOURCE_CONTINUE;
    questions_seen++;
    question_source = 0;
    gtk_dialog_response(GTK_DIALOG(box), question_answer);
    // After No the chooser stays open and is cancelled from its own loop;
    // after Yes it is gone.
    if (question_answer == GTK_RESPONSE_NO)
        g_idle_add([](gpointer) -> gboolean {
            if (window_titled(question_chooser_title) == question_chooser)
                gtk_dialog_response(GTK_DIALOG(question_chooser), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        }, nullptr);
    return G_SOURCE_REMOVE;
}

// The chooser's name entry, found by its type.
GtkWidget *find_name_entry(GtkWidget *w)
{
    if (g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkFileChooserEntry") == 0)
        return w;
    if (!GTK_IS_CONTAINER(w))
        return nullptr;
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = children; l != nullptr && found == nullptr; l = l->next)
        found = find_name_entry(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

// Types name as a whole path, as the user did. The entry would complete a
// name to the file that is there, in the background, whenever the folder
// has loaded; the completion is switched off so that the name stays typed.
void type_save_name(GtkWidget *dialog, const std::string &name)
{
    GtkWidget *entry = find_name_entry(dialog);
    GtkEntryCompletion *completion = entry != nullptr ? gtk_entry_get_completion(GTK_ENTRY(entry)) : nullptr;
    if (completion != nullptr) {
        gtk_entry_completion_set_inline_completion(completion, FALSE);
        gtk_entry_completion_set_popup_completion(completion, FALSE);
    }
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
}

// The user types state where state.osf exists: the chooser saw no file of
// that name, so the replacement of state.osf is asked for before writing.
TEST_F(Chooser, SnapshotSaveAsksBeforeReplacingTheFileWithTheExtension)
{
    DiskTempDir dir;
    std::string existing = dir.file("state.osf");
    FILE *f = fopen(existing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("keep", f);
    fclose(f);
    ui_command_ops.write_snapshot = [](const char *path, int save_roms, int save_disks) {
        snapshot_written = {path, save_roms, save_disks};
        return 0;
    };
    struct Case {
        int answer;
        bool written;
    } cases[] = {{GTK_RESPONSE_NO, false}, {GTK_RESPONSE_YES, true}};
    for (const Case &c : cases) {
        snapshot_written = {};
        question_answer = c.answer;
        questions_seen = 0;
        script_dialog("Save snapshot image", [&](GtkWidget *dialog) {
            show_folder(dialog, dir.path);
            type_save_name(dialog, dir.path + "/state");
            question_chooser = dialog;
            question_source = g_timeout_add(10, answer_replace_question, nullptr);
            return (int)GTK_RESPONSE_ACCEPT;
        });
        ui_snapshot_save_dialog(nullptr);
        if (question_source != 0)
            g_source_remove(question_source);
        question_source = 0;
        EXPECT_EQ(questions_seen, 1) << c.answer;
        EXPECT_EQ(snapshot_written.path, c.written ? existing : "") << c.answer;
    }
    EXPECT_EQ(disk_read_bytes(existing).size(), 4u);
    ui_command_ops_reset();
}

// The screenshot (its format's extension) and the sound recording ask the
// same; No leaves the file as it was and starts nothing.
TEST_F(Chooser, ScreenshotAndRecordingAskBeforeReplacingTheFileWithTheExtension)
{
    ASSERT_EQ(gfxoutput_init(), 0);
    struct Case {
        const char *title, *file;
        void (*run)(GtkWidget *);
    } cases[] = {
        {"Save screenshot image", "shot.bmp", ui_screenshot_save_dialog},
        {"Save sound file", "rec.wav", ui_sound_record_toggle},
    };
    for (const Case &c : cases) {
        DiskTempDir dir;
        std::string existing = dir.file(c.file);
        FILE *f = fopen(existing.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("keep", f);
        fclose(f);
        std::string typed = existing.substr(0, existing.rfind('.'));
        question_answer = GTK_RESPONSE_NO;
        questions_seen = 0;
        question_chooser_title = c.title;
        script_dialog(c.title, [&](GtkWidget *dialog) {
            show_folder(dialog, dir.path);
            type_save_name(dialog, typed);
            question_chooser = dialog;
            question_source = g_timeout_add(10, answer_replace_question, nullptr);
            return (int)GTK_RESPONSE_ACCEPT;
        });
        c.run(nullptr);
        if (question_source != 0)
            g_source_remove(question_source);
        question_source = 0;
        EXPECT_EQ(questions_seen, 1) << c.title;
        EXPECT_EQ(disk_read_bytes(existing).size(), 4u) << c.title;
    }
    question_chooser_title = "Save snapshot image";
}

TEST_F(Chooser, ConsoleLogOptionStartsOnAppendAndCancelOpensNothing)
{
    DiskTempDir dir;
    bool checked = false;
    script_dialog("Logging console output image", [&](GtkWidget *dialog) {
        show_folder(dialog, dir.path);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "session");
        checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(find_named(dialog, "1311")));
        return (int)GTK_RESPONSE_CANCEL;
    });
    EXPECT_EQ(ui_console_log_file_dialog(nullptr), nullptr);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(exists(dir.path + "/session.dbg"));
}

TEST_F(Chooser, ConsoleLogOptionIsKeptAndTruncatesWhenCleared)
{
    DiskTempDir dir;
    std::string log = dir.file("session.dbg");
    disk_write_bytes(log, {'o', 'l', 'd', '\n'});
    bool checked[2] = {false, true};
    for (bool &seen : checked) {
        script_dialog("Logging console output image", [&](GtkWidget *dialog) {
            show_folder(dialog, dir.path);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "session.dbg");
            GtkWidget *append = find_named(dialog, "1311");
            seen = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(append));
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(append), FALSE);
            return (int)GTK_RESPONSE_ACCEPT;
        });
        FILE *f = ui_console_log_file_dialog(nullptr);
        ASSERT_NE(f, nullptr);
        fputs("x\n", f);
        fclose(f);
    }
    EXPECT_TRUE(checked[0]);
    EXPECT_FALSE(checked[1]);
    EXPECT_EQ(disk_read_bytes(log).size(), 2u);  // truncated, not appended
}

}  // namespace
