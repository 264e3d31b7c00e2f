// One emulation window in this process: titles, the picture a refresh puts
// on the canvas surface, key events through the window's handlers, the menu
// bar's ticks, the status bar's drawing, the cartridge chooser and the
// full-screen brackets around nested boxes.
// Needs a display; skips without one unless ORBA_REQUIRE_DISPLAY is set.
#include <gtest/gtest.h>

#include <vector>

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "core/alarm.h"
#include "core/resources.h"
#include "dialog_script.h"
#include "display_lock.h"
#include "window_setup.h"
#include "core/util.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "machine/cart/cartridge.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "ui/c64ui.h"
#include "ui/canvas.h"
#include "ui/fullscreen.h"
#include "ui/statusbar.h"
#include "ui/ui.h"
#include "ui/uicmd.h"
#include "ui/uimenu.h"
#include "video/palette.h"

#include <string>
#include <vector>

namespace {

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!display_named())
            return;
        // Its windows and dialogs would take the focus from a desktop test
        // typing on the same display.
        display_lock_acquire();
        if (!window_setup_ui_init("window_test"))
            return;
        palette = palette_create(2, nullptr);
        palette->entries[1] = {nullptr, 0x11, 0x22, 0x33, 0};
        unsigned int w = 64, h = 32;
        canvas = canvas_create("Win", &w, &h, 1, nullptr, palette, table, nullptr);
    }
    void SetUp() override
    {
        if (canvas == nullptr) {
            const char *d = getenv("DISPLAY");
            if (d != nullptr && *d != '\0')
                FAIL() << "cannot open a window on the display " << d;
            DISPLAY_REQUIRE(false, "the window tests");
        }
    }
    // The matrix latches through its alarm, on a clock of our own.
    static void init_keyboard()
    {
        static AlarmContext *context = alarm_context_new("WindowTest");
        static Clock clk = 0;
        keyboard_init_on(context, &clk);
        ASSERT_EQ(c64ui_keymap_init(), 0);
        keyboard_clear_matrix();
    }
    // A key event for the emulation window, as the window system makes it.
    static GdkEvent *key_event(GdkEventType type, guint keyval, guint16 keycode, guint state = 0)
    {
        GdkEvent *ev = gdk_event_new(type);
        ev->key.window = (GdkWindow *)g_object_ref(gtk_widget_get_window(ui_get_main_hwnd()));
        ev->key.keyval = keyval;
        ev->key.hardware_keycode = keycode;
        ev->key.state = state;
        return ev;
    }
    static gboolean answer_box(gpointer);
    static void pump()
    {
        for (int i = 0; i < 20; i++)
            ui_dispatch_events();
    }
    static Palette *palette;
    static Canvas *canvas;
    static BYTE table[256];
};

Palette *Window::palette;
Canvas *Window::canvas;
BYTE Window::table[256];

TEST_F(Window, TitlesShowSpeedWarpAndPause)
{
    ui_display_speed(99.5f, 49.6f, 0);
    EXPECT_STREQ(ui_get_window_title(canvas->window), "Win at 100% speed, 50 fps");
    ui_display_speed(49.4f, 25.0f, 1);
    EXPECT_STREQ(ui_get_window_title(canvas->window), "Win at 49% speed, 25 fps (warp)");
    ui_display_paused(1);
    EXPECT_STREQ(ui_get_window_title(canvas->window), "Win (paused)");
    ui_display_paused(0);
    EXPECT_STREQ(ui_get_window_title(canvas->window), "Win (resumed)");
    EXPECT_EQ(ui_get_main_hwnd(), canvas->window);
}

TEST_F(Window, PauseUndoneBeforeItsTrapRanLeavesTheTitleResumed)
{
    ui_pause_toggle();
    ui_pause_toggle();  // in the same frame: the trap is still queued
    ui_pause_trap(0, nullptr);
    EXPECT_STREQ(ui_get_window_title(canvas->window), "Win (resumed)");
    EXPECT_EQ(ui_emulation_is_paused(), 0);
    maincpu_int_status.trap_func = nullptr;
    maincpu_int_status.pending = 0;
}

TEST_F(Window, AcceleratorsWantTheirModifiersExactly)
{
    // Ctrl+Alt+P pauses; with Shift as well it is another combination.
    GdkEvent *ev = key_event(GDK_KEY_PRESS, GDK_KEY_P, 33, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
    gtk_widget_event(canvas->window, ev);
    EXPECT_EQ(ui_emulation_is_paused(), 0);
    ev->key.keyval = GDK_KEY_p;
    ev->key.state = GDK_CONTROL_MASK | GDK_MOD1_MASK;
    gtk_widget_event(canvas->window, ev);
    EXPECT_EQ(ui_emulation_is_paused(), 1);
    ui_pause_toggle();
    gdk_event_free(ev);
    maincpu_int_status.trap_func = nullptr;
    maincpu_int_status.pending = 0;
}

TEST_F(Window, RefreshConvertsTheRectangleIntoTheSurface)
{
    canvas->videoconfig.render_mode = VIDEO_RENDER_RGB_1X1;
    DrawBuffer *b = nullptr;
    canvas_draw_buffer_alloc(&b, 80, 40);
    canvas_draw_buffer_clear(b, 0);
    b->pixels[5 * 80 + 12] = 1;  // source (12, 5)
    // Source (10, 4) lands at picture (2, 3).
    canvas_refresh(canvas, b, 10, 4, 2, 3, 8, 4);
    pump();
    cairo_surface_flush(canvas->surface);
    const BYTE *data = cairo_image_surface_get_data(canvas->surface);
    int stride = cairo_image_surface_get_stride(canvas->surface);
    auto pixel = [&](int x, int y) { return *(const uint32_t *)(data + y * stride + x * 4) & 0xffffff; };
    EXPECT_EQ(pixel(4, 4), 0x112233u);
    EXPECT_EQ(pixel(3, 4), 0u);
    // A rectangle reaching past the picture is clipped, not written beyond.
    canvas_refresh(canvas, b, 70, 30, 60, 30, 20, 20);
    canvas_draw_buffer_free(b);
}

TEST_F(Window, AFreedDrawBufferIsNotRedrawn)
{
    canvas->videoconfig.render_mode = VIDEO_RENDER_RGB_1X1;
    DrawBuffer *b = nullptr;
    canvas_draw_buffer_alloc(&b, 80, 40);
    canvas_draw_buffer_clear(b, 1);
    canvas_refresh(canvas, b, 0, 0, 0, 0, 64, 32);
    // The raster frees its buffer on a geometry change; a new palette
    // before the next refresh redraws the picture and must not read it.
    canvas_draw_buffer_free(b);
    EXPECT_EQ(canvas->draw_buffer, nullptr);
    EXPECT_EQ(canvas_set_palette(canvas, palette, table), 0);
}

TEST_F(Window, KeyEventsReachTheMatrix)
{
    init_keyboard();
    GdkEvent *ev = key_event(GDK_KEY_PRESS, GDK_KEY_a, 38);
    gtk_widget_event(canvas->window, ev);
    EXPECT_TRUE((keyboard_matrix.key_rows[1] >> 2) & 1);
    ui_dispatch_events();  // the next frame
    ev->key.type = GDK_KEY_RELEASE;
    gtk_widget_event(canvas->window, ev);
    EXPECT_FALSE((keyboard_matrix.key_rows[1] >> 2) & 1);
    ui_dispatch_events();
    // Pressed and released within one frame's events: the machine still
    // sees the key for a frame, or a short tap on a busy host is lost.
    ev->key.type = GDK_KEY_PRESS;
    gtk_widget_event(canvas->window, ev);
    ev->key.type = GDK_KEY_RELEASE;
    gtk_widget_event(canvas->window, ev);
    EXPECT_TRUE((keyboard_matrix.key_rows[1] >> 2) & 1);
    ui_dispatch_events();
    EXPECT_FALSE((keyboard_matrix.key_rows[1] >> 2) & 1);
    // Two taps in one frame's events: one key a frame, in typing order, so
    // the machine never sees both down at once and drops one.
    auto tap = [&](guint keyval, guint16 keycode) {
        ev->key.keyval = keyval;
        ev->key.hardware_keycode = keycode;
        ev->key.type = GDK_KEY_PRESS;
        gtk_widget_event(canvas->window, ev);
        ev->key.type = GDK_KEY_RELEASE;
        gtk_widget_event(canvas->window, ev);
    };
    auto a_down = [] { return (keyboard_matrix.key_rows[1] >> 2) & 1; };
    auto s_down = [] { return (keyboard_matrix.key_rows[1] >> 5) & 1; };
    ui_dispatch_events();  // a frame in which no key has changed yet
    tap(GDK_KEY_a, 38);
    tap(GDK_KEY_s, 39);
    EXPECT_TRUE(a_down());
    EXPECT_FALSE(s_down());
    ui_dispatch_events();
    EXPECT_FALSE(a_down());
    EXPECT_TRUE(s_down());
    ui_dispatch_events();
    EXPECT_FALSE(s_down());
    // A doubled letter typed inside one frame: the release and the second
    // press each get a frame of their own, so the keyboard scan sees both.
    ui_dispatch_events();
    tap(GDK_KEY_a, 38);
    tap(GDK_KEY_a, 38);
    std::vector<bool> seen;
    for (int frame = 0; frame < 5; frame++) {
        seen.push_back(a_down());
        ui_dispatch_events();
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false, false}));
    ev->key.keyval = GDK_KEY_a;
    ev->key.hardware_keycode = 38;
    // With Alt held a key is the window system's, not the machine's.
    ev->key.type = GDK_KEY_PRESS;
    ev->key.state = GDK_MOD1_MASK;
    ev->key.keyval = GDK_KEY_b;
    ev->key.hardware_keycode = 56;
    gtk_widget_event(canvas->window, ev);
    EXPECT_FALSE((keyboard_matrix.key_rows[3] >> 4) & 1);
    gdk_event_free(ev);
}

// Typed faster than the machine takes keys (a slow speed setting, a busy
// host): every tap still reaches it, one key at a time and in typing
// order, however far behind it is.
TEST_F(Window, ManyTapsAheadOfTheMachineKeepTheirOrder)
{
    init_keyboard();
    // Keys of matrix row 1 and their PC key codes: A S Z E.
    const guint16 codes[] = {38, 39, 52, 26};
    const int columns[] = {2, 5, 4, 6};
    GdkEvent *ev = key_event(GDK_KEY_PRESS, GDK_KEY_a, 38);
    ui_dispatch_events();
    const int taps = 60;  // 120 events in one frame
    for (int i = 0; i < taps; i++) {
        ev->key.hardware_keycode = codes[i % 4];
        ev->key.type = GDK_KEY_PRESS;
        gtk_widget_event(canvas->window, ev);
        ev->key.type = GDK_KEY_RELEASE;
        gtk_widget_event(canvas->window, ev);
    }
    std::vector<int> pressed;  // the key down in each frame that has one
    int together = 0;
    for (int frame = 0; frame < 3 * taps; frame++) {
        int down = -1, count = 0;
        for (int k = 0; k < 4; k++) {
            if ((keyboard_matrix.key_rows[1] >> columns[k]) & 1) {
                down = k;
                count++;
            }
        }
        if (count > 1)
            together++;
        if (down >= 0)
            pressed.push_back(down);
        ui_dispatch_events();
    }
    gdk_event_free(ev);
    EXPECT_EQ(together, 0);
    std::vector<int> expected;
    for (int i = 0; i < taps; i++)
        expected.push_back(i % 4);
    EXPECT_EQ(pressed, expected);
}

// A held key repeats in the window system; the machine has its own repeat.
// The repeats do not hold up the keys after them: the release and the next
// key come a frame later, not a frame per repeat later.
TEST_F(Window, RepeatsOfAHeldKeyDoNotDelayTheNextKeys)
{
    init_keyboard();
    auto a_down = [] { return (keyboard_matrix.key_rows[1] >> 2) & 1; };
    auto s_down = [] { return (keyboard_matrix.key_rows[1] >> 5) & 1; };
    GdkEvent *ev = key_event(GDK_KEY_PRESS, GDK_KEY_a, 38);
    ui_dispatch_events();
    for (int i = 0; i < 40; i++)
        gtk_widget_event(canvas->window, ev);
    ev->key.type = GDK_KEY_RELEASE;
    gtk_widget_event(canvas->window, ev);
    ev->key.hardware_keycode = 39;
    ev->key.type = GDK_KEY_PRESS;
    gtk_widget_event(canvas->window, ev);
    EXPECT_TRUE(a_down());
    ui_dispatch_events();
    EXPECT_FALSE(a_down());
    EXPECT_TRUE(s_down());
    ev->key.type = GDK_KEY_RELEASE;
    gtk_widget_event(canvas->window, ev);
    ui_dispatch_events();
    EXPECT_FALSE(s_down());
    gdk_event_free(ev);
}

// Text typed far faster than one key a frame (a paste, a key macro), as
// taps of A, S, D and F in one frame's events; the frames after it record
// each new key the matrix shows. The machine must get the keys in typing
// order, one at a time, and none may be left down.
struct BurstResult {
    std::vector<int> typed, seen;
    int together = 0, left_down = 0;
};

BurstResult type_burst(GtkWidget *window, GdkEvent *ev, int taps, int frames)
{
    struct Key {
        guint keyval;
        guint16 keycode;
        int row, column;
    } keys[] = {{GDK_KEY_a, 38, 1, 2}, {GDK_KEY_s, 39, 1, 5}, {GDK_KEY_d, 40, 2, 2}, {GDK_KEY_f, 41, 2, 5}};
    BurstResult r;
    for (int i = 0; i < taps; i++) {
        int k = (i * 7 / 3) % 4;
        r.typed.push_back(k);
        ev->key.keyval = keys[k].keyval;
        ev->key.hardware_keycode = keys[k].keycode;
        ev->key.type = GDK_KEY_PRESS;
        gtk_widget_event(window, ev);
        ev->key.type = GDK_KEY_RELEASE;
        gtk_widget_event(window, ev);
    }
    int last = -1, count = 0;
    for (int frame = 0; frame <= frames; frame++) {
        int down = -1;
        count = 0;
        for (int k = 0; k < 4; k++) {
            if ((keyboard_matrix.key_rows[keys[k].row] >> keys[k].column) & 1) {
                down = k;
                count++;
            }
        }
        r.together += count > 1;
        if (down >= 0 && down != last)
            r.seen.push_back(down);
        last = down;
        if (frame < frames)
            ui_dispatch_events();
    }
    r.left_down = count;
    return r;
}

TEST_F(Window, AFastBurstOfKeysArrivesWholeAndInOrder)
{
    init_keyboard();
    ui_dispatch_events();
    GdkEvent *ev = key_event(GDK_KEY_PRESS, GDK_KEY_a, 38);
    BurstResult r = type_burst(canvas->window, ev, 150, 400);
    EXPECT_EQ(r.together, 0);
    EXPECT_EQ(r.seen, r.typed);
    EXPECT_EQ(r.left_down, 0);

    // Far more than the queue holds: the keys that fit arrive in order, the
    // rest are dropped with a warning, and nothing stays down.
    LogCapture log;
    r = type_burst(canvas->window, ev, 2000, 2000);
    gdk_event_free(ev);
    EXPECT_EQ(r.together, 0);
    EXPECT_EQ(r.left_down, 0);
    ASSERT_GT(r.seen.size(), 300u);
    ASSERT_LT(r.seen.size(), r.typed.size());
    EXPECT_EQ(r.seen, std::vector<int>(r.typed.begin(), r.typed.begin() + r.seen.size()));
    EXPECT_TRUE(log.contains("Keys typed faster than the machine takes them were dropped.")) << log.text();
}

// Answers the message box once it is up. First a held key is let go the
// way the window system delivers it: to the emulation window, which the
// box's grab takes the event away from.
gboolean Window::answer_box(gpointer)
{
    GtkWidget *box = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            box = GTK_WIDGET(l->data);
    g_list_free(all);
    if (box == nullptr)
        return G_SOURCE_CONTINUE;
    GdkEvent *ev = key_event(GDK_KEY_RELEASE, GDK_KEY_a, 38);
    gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
}

TEST_F(Window, AMessageBoxLetsGoOfHeldKeys)
{
    init_keyboard();
    GdkEvent *ev = key_event(GDK_KEY_PRESS, GDK_KEY_a, 38);
    gtk_widget_event(canvas->window, ev);
    gdk_event_free(ev);
    ASSERT_TRUE((keyboard_matrix.key_rows[1] >> 2) & 1);
    g_timeout_add(20, answer_box, nullptr);
    EXPECT_EQ(ui_messagebox("Box", "ORBA", UI_MB_OK), UI_IDOK);
    // The release went to the box; the machine must not see A held.
    EXPECT_FALSE((keyboard_matrix.key_rows[1] >> 2) & 1);
}

TEST_F(Window, ResizeRecordsThePictureSize)
{
    canvas_resize(canvas, 100, 50);
    unsigned int w = 0, h = 0;
    ASSERT_TRUE(ui_get_window_picture_size(canvas->window, &w, &h));
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 50u);
    EXPECT_EQ(cairo_image_surface_get_width(canvas->surface), 100);
    canvas_resize(canvas, 64, 32);
}

/* ------------------------------------------------------------------------ */
/* Menus, status bar, dialogs */

int warp_value;
int warp_sets;
int set_warp(int value, int)
{
    warp_value = value;
    warp_sets++;
    return 0;
}
char *sound_device;
char *sound_arg;
int sound_on;
int set_text(const char *value, int param)
{
    util_replace_string(param ? &sound_arg : &sound_device, value);
    return 0;
}
int set_sound(int value, int)
{
    sound_on = value;
    return 0;
}
const Resource window_test_settings[] = {
    resource_int("WarpMode", 0, &warp_value, set_warp),
    resource_string("SoundDeviceName", "", &sound_device, set_text, 0),
    resource_string("SoundDeviceArg", "", &sound_arg, set_text, 1),
    resource_int("Sound", 0, &sound_on, set_sound),
    RESOURCE_LIST_END,
};

void register_settings()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    resources_init("C64");
    ui_resources_init();
    resources_register(window_test_settings);
    c64ui_init();
}

TEST_F(Window, TicksAreSetWithoutRunningTheirCommand)
{
    register_settings();
    resources_set_value("WarpMode", 1);
    int sets = warp_sets;
    ui_update_menu_checks(canvas->window);
    GtkWidget *warp = ui_menu_find_item(canvas->window, 40129);
    ASSERT_NE(warp, nullptr);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(warp)));
    EXPECT_EQ(warp_sets, sets);  // setting the tick ran nothing
    EXPECT_EQ(warp_value, 1);
    // Choosing the item runs the command.
    gtk_menu_item_activate(GTK_MENU_ITEM(warp));
    EXPECT_EQ(warp_value, 0);
    ui_update_menu_checks(canvas->window);
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(warp)));
    // Choices are check items drawn as radio items; missing subsystems grey.
    GtkWidget *auto_rate = ui_menu_find_item(canvas->window, 40100);
    ASSERT_NE(auto_rate, nullptr);
    EXPECT_TRUE(gtk_check_menu_item_get_draw_as_radio(GTK_CHECK_MENU_ITEM(auto_rate)));
    EXPECT_FALSE(gtk_widget_get_sensitive(ui_menu_find_item(canvas->window, 40022)));
    EXPECT_TRUE(gtk_widget_get_sensitive(ui_menu_find_item(canvas->window, 40004)));
}

TEST_F(Window, MenuItemsShowTheirMnemonicAndShortcut)
{
    GtkWidget *item = ui_menu_find_item(canvas->window, 40009);
    ASSERT_NE(item, nullptr);
    GList *children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(item))));
    ASSERT_EQ(g_list_length(children), 2u);
    GtkLabel *label = GTK_LABEL(children->data);
    GtkLabel *shortcut = GTK_LABEL(children->next->data);
    g_list_free(children);
    EXPECT_STREQ(gtk_label_get_text(label), "Drive 10");
    EXPECT_EQ(gtk_label_get_mnemonic_keyval(label), (guint)GDK_KEY_0);
    EXPECT_STREQ(gtk_label_get_text(shortcut), "Alt+0");
}

// The bar drawn into an image, as the window would show it.
std::vector<uint32_t> draw_bar(GtkWidget *bar, int *w, int *h)
{
    *w = gtk_widget_get_allocated_width(bar);
    *h = gtk_widget_get_allocated_height(bar);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, *w, *h);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    gtk_widget_draw(bar, cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<uint32_t> px((size_t)*w * (size_t)*h);
    const unsigned char *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < *h; y++)
        for (int x = 0; x < *w; x++)
            px[(size_t)y * (size_t)*w + (size_t)x] = *(const uint32_t *)(data + y * stride + x * 4) & 0xffffff;
    cairo_surface_destroy(s);
    return px;
}

TEST_F(Window, StatusBarShowsLedsAndTheCounter)
{
    canvas_resize(canvas, 600, 60);
    GtkWidget *bar = statusbar_get_widget(0);
    ASSERT_NE(bar, nullptr);
    // The new size arrives from the X server.
    for (int i = 0; i < 200 && gtk_widget_get_allocated_width(bar) < 600; i++) {
        pump();
        g_usleep(10000);
    }
    EXPECT_EQ(statusbar_get_height(), STATUSBAR_HEIGHT);
    static int colors[2] = {1, 0};  // unit 8 green, unit 9 red
    statusbar_set_tape_status(1);
    statusbar_enable_drive_status(3, colors);
    statusbar_display_drive_led(0, 1);
    statusbar_display_drive_led(1, 1);
    statusbar_display_tape_counter(7);
    pump();
    int w, h;
    std::vector<uint32_t> px = draw_bar(bar, &w, &h);
    ASSERT_GE(w, 600);
    EXPECT_EQ(h, STATUSBAR_HEIGHT);
    auto at = [&](int x, int y) { return px[(size_t)y * (size_t)w + (size_t)x]; };
    StatusbarLayout layout;
    statusbar_compute_layout(w, 1, 3, &layout);
    const int T = 2;
    auto part_left = [&](int part) { return layout.right[part - 1] + 2; };
    // LED boxes (L+86, T+2)-(L+102, T+14).
    EXPECT_EQ(at(part_left(2) + 94, T + 8), 0x00ff00u);
    EXPECT_EQ(at(part_left(3) + 94, T + 8), 0xff0000u);
    // The motor box is grey while the motor stands.
    EXPECT_EQ(at(part_left(1) + 37, T + 2), 0x808080u);
    // The counter's ink spans three digits, not one.
    int L = part_left(1);
    int ink_left = -1, ink_right = -1;
    uint32_t background = at(L + 72, T + 1);
    for (int x = L + 75; x < L + 105; x++)  // short of the edge to the next part
        for (int y = T + 2; y < T + 18; y++)
            if (at(x, y) != background) {
                if (ink_left < 0)
                    ink_left = x;
                ink_right = x;
            }
    PangoLayout *digits = gtk_widget_create_pango_layout(bar, "007");
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(digits, &ink, &logical);
    g_object_unref(digits);
    ASSERT_GE(ink_left, 0);
    EXPECT_NEAR(ink_right - ink_left + 1, ink.width, 2);

    // Off: black. Recording: the play triangle and a red dot beside it;
    // a running motor turns its box yellow.
    statusbar_display_drive_led(0, 0);
    statusbar_display_tape_control_status(4);
    statusbar_display_tape_motor_status(1);
    px = draw_bar(bar, &w, &h);
    EXPECT_EQ(at(part_left(2) + 94, T + 8), 0u);
    EXPECT_EQ(at(L + 40, T + 8), 0u);         // inside the triangle
    EXPECT_EQ(at(L + 46, T + 5), 0xffff00u);  // beside it, the motor box
    EXPECT_EQ(at(L + 59, T + 8), 0xff0000u);  // the dot
    statusbar_display_tape_control_status(0);
    statusbar_display_tape_motor_status(0);

    // An unchanged counter draws nothing; a new value redraws the tape part.
    long redraws = statusbar_redraw_count();
    statusbar_display_tape_counter(7);
    EXPECT_EQ(statusbar_redraw_count(), redraws);
    statusbar_display_tape_counter(8);
    EXPECT_EQ(statusbar_redraw_count(), redraws + 1);

    statusbar_set_tape_status(0);
    statusbar_enable_drive_status(0, nullptr);
    canvas_resize(canvas, 64, 32);
}

std::string chooser_title;
std::vector<std::string> chooser_filters;

gboolean cancel_chooser(gpointer)
{
    GtkWidget *dialog = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            dialog = GTK_WIDGET(l->data);
    g_list_free(all);
    if (dialog == nullptr)
        return G_SOURCE_CONTINUE;
    chooser_title = gtk_window_get_title(GTK_WINDOW(dialog));
    GSList *filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    for (GSList *f = filters; f != nullptr; f = f->next)
        chooser_filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    g_slist_free(filters);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

TEST_F(Window, Generic8KbImageOffersTwoFiltersAndCancelDoesNothing)
{
    register_settings();
    LogCapture log;
    g_timeout_add(20, cancel_chooser, nullptr);
    ui_dispatch_command(40041, 0, canvas->window);
    EXPECT_EQ(chooser_title, "Attach raw 8KB cartridge image");
    ASSERT_EQ(chooser_filters.size(), 2u);
    EXPECT_EQ(chooser_filters[0], "All files (*.*)");
    EXPECT_EQ(chooser_filters[1], "Raw cartridge image files (*.bin)");
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_NONE);
    EXPECT_EQ(log.text(), "");  // nothing reported
}

int fs_enters, fs_leaves;

// Answers the box titled caption; the outer one first opens the inner one.
gboolean answer_titled(gpointer caption);
gboolean open_inner_then_answer(gpointer)
{
    g_timeout_add(20, answer_titled, (gpointer) "inner");
    ui_messagebox("Inner", "inner", UI_MB_OK);
    answer_titled((gpointer) "outer");
    return G_SOURCE_REMOVE;
}
gboolean answer_titled(gpointer caption)
{
    GList *all = gtk_window_list_toplevels();
    GtkWidget *box = nullptr;
    for (GList *l = all; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))
            && strcmp(gtk_window_get_title(GTK_WINDOW(l->data)), (const char *)caption) == 0)
            box = GTK_WIDGET(l->data);
    g_list_free(all);
    if (box == nullptr)
        return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
}

TEST_F(Window, NestedBoxesInFullScreenLeaveAndReturnOnce)
{
    register_settings();
    fs_enters = fs_leaves = 0;
    fullscreen_ops.enter = [](GtkWidget *) {
        fs_enters++;
        return 0;
    };
    fullscreen_ops.leave = [](GtkWidget *) { fs_leaves++; };
    resources_set_value("FullscreenEnabled", 1);
    g_timeout_add(20, open_inner_then_answer, nullptr);
    ui_messagebox("Outer", "outer", UI_MB_OK);
    EXPECT_EQ(fs_leaves, 1);
    EXPECT_EQ(fs_enters, 1);
    EXPECT_EQ(fullscreen_suspension_depth(), 0);
    resources_set_value("FullscreenEnabled", 0);
    fullscreen_ops_reset();
}

// The texts of the newest visible dialog (labels and text views), then OK.
std::string dialog_title;
std::string dialog_texts;
void collect_texts(GtkWidget *w, gpointer)
{
    if (GTK_IS_LABEL(w)) {
        dialog_texts += gtk_label_get_text(GTK_LABEL(w));
        dialog_texts += "\n";
    } else if (GTK_IS_TEXT_VIEW(w)) {
        GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(b, &start, &end);
        gchar *t = gtk_text_buffer_get_text(b, &start, &end, FALSE);
        dialog_texts += t;
        g_free(t);
    }
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), collect_texts, nullptr);
}
gboolean read_and_close_dialog(gpointer)
{
    GtkWidget *dialog = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            dialog = GTK_WIDGET(l->data);
    g_list_free(all);
    if (dialog == nullptr)
        return G_SOURCE_CONTINUE;
    dialog_title = gtk_window_get_title(GTK_WINDOW(dialog));
    dialog_texts.clear();
    collect_texts(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
}

TEST_F(Window, AboutBoxAndOptionsDialog)
{
    register_settings();
    static bool options = false;
    if (!options) {
        options = true;
        ui_cmdline_options_init();
    }
    g_timeout_add(20, read_and_close_dialog, nullptr);
    ui_dispatch_command(40002, 0, canvas->window);
    EXPECT_NE(dialog_texts.find("Version 1.8\n"), std::string::npos) << dialog_texts;
    g_timeout_add(20, read_and_close_dialog, nullptr);
    ui_dispatch_command(40197, 0, canvas->window);
    EXPECT_EQ(dialog_title, "Command line options");
    EXPECT_NE(dialog_texts.find("Which command line options are available?"), std::string::npos);
    EXPECT_NE(dialog_texts.find("-saveres"), std::string::npos) << dialog_texts;
    EXPECT_NE(dialog_texts.find("Never confirm quiting ORBA"), std::string::npos) << dialog_texts;
}

std::string chooser_folder;
int chooser_stage;
// Types the name into the save chooser, then presses its accept button
// until the chooser (which checks the name first) closes.
gboolean accept_chooser(gpointer name)
{
    GtkWidget *dialog = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            dialog = GTK_WIDGET(l->data);
    g_list_free(all);
    if (dialog == nullptr)
        return chooser_stage > 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    if (chooser_stage++ == 0) {
        chooser_title = gtk_window_get_title(GTK_WINDOW(dialog));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), chooser_folder.c_str());
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), (const char *)name);
    } else {
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
    }
    return G_SOURCE_CONTINUE;
}

gboolean close_error_box(gpointer seen)
{
    GtkWidget *box = window_titled("ORBA Error!");
    if (box == nullptr)
        return G_SOURCE_CONTINUE;
    *(int *)seen = 1;
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
}

// The recording's file is made only when sound starts again, where a file
// that cannot be made is one line in the log: a place where it cannot be
// written is reported at once, and no recording is shown as running.
TEST_F(Window, SoundRecordingIntoAPlaceThatCannotBeWrittenIsReported)
{
    register_settings();
    resources_set_value("SoundDeviceName", "dx");
    resources_set_value("Sound", 0);
    chooser_folder = "/proc";
    chooser_stage = 0;
    int box_seen = 0;
    LogCapture log;
    g_timeout_add(50, accept_chooser, (gpointer) "take");
    guint box_source = g_timeout_add(20, close_error_box, &box_seen);
    ui_dispatch_command(40083, 0, canvas->window);
    if (!box_seen)
        g_source_remove(box_source);
    EXPECT_EQ(chooser_title, "Save sound file");
    EXPECT_EQ(box_seen, 1);
    EXPECT_NE(log.text().find("Cannot write sound file `/proc/take.wav': "), std::string::npos) << log.text();
    EXPECT_STREQ(sound_device, "dx");
    EXPECT_EQ(sound_on, 0);
}

TEST_F(Window, SoundRecordingStartsWithAFileAndStopsWithout)
{
    register_settings();
    TempDir temp;
    chooser_folder = temp.path();
    resources_set_value("SoundDeviceName", "dx");
    chooser_stage = 0;
    g_timeout_add(50, accept_chooser, (gpointer) "take");
    ui_dispatch_command(40083 + UI_ACCELERATOR_FLAG, 0, canvas->window);  // Alt+U
    EXPECT_EQ(chooser_title, "Save sound file");
    EXPECT_STREQ(sound_device, "wav");
    EXPECT_EQ(std::string(sound_arg), temp.file("take.wav"));
    EXPECT_EQ(sound_on, 1);
    // The second use asks nothing and brings the device back.
    chooser_title.clear();
    ui_dispatch_command(40083, 0, canvas->window);
    EXPECT_EQ(chooser_title, "");
    EXPECT_STREQ(sound_device, "dx");
}

}  // namespace
