// One emulation window in this process: titles, the picture a refresh puts
// on the canvas surface, and key events through the window's handlers.
// Needs a display; skips without one unless ORBA_REQUIRE_DISPLAY is set.
#include <gtest/gtest.h>

#include <vector>

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "core/alarm.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "ui/c64ui.h"
#include "ui/canvas.h"
#include "ui/ui.h"
#include "video/palette.h"

namespace {

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char *d = getenv("DISPLAY");
        if (d == nullptr || *d == '\0')
            return;
        static int argc = 1;
        static char name[] = "window_test";
        static char *argv[] = {name, nullptr};
        if (ui_init(&argc, argv) < 0)
            return;
        palette = palette_create(2, nullptr);
        palette->entries[1] = {nullptr, 0x11, 0x22, 0x33, 0};
        unsigned int w = 64, h = 32;
        canvas = canvas_create("Win", &w, &h, 1, nullptr, palette, table, nullptr);
    }
    void SetUp() override
    {
        if (canvas == nullptr) {
            if (getenv("ORBA_REQUIRE_DISPLAY") != nullptr)
                FAIL() << "no display, but ORBA_REQUIRE_DISPLAY is set";
            GTEST_SKIP() << "no display (DISPLAY unset): the window tests run under Xvfb (.ci/run)";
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

}  // namespace
