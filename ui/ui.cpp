// The shell over GTK 3: the hidden main window, the emulation windows and
// their event handlers, the two pumps, titles, message boxes and pause. The
// menu bar and accelerators (ui/uimenu.cpp), the commands (ui/uicmd.cpp),
// the status bar and full screen have files of their own.
//
// Invariants:
// - GTK is opened only by ui_init, never in console mode; every function
//   here works without it (console forms), so the headless harness and the
//   tests need no display.
// - Nothing calls gtk_main(). ui_dispatch_events runs at most
//   UI_EVENTS_PER_FRAME ready sources a frame, so a source that is always
//   ready cannot stall the emulation; ui_dispatch_next_event waits for one.
// - Closing an emulation window destroys it, which records the quit status
//   0; the pump that sees the record ends the process with exit(), so exit
//   handlers run outside every window callback's own work.
// - Window table slots are filled in creation order and never reused.
// - The machine sees every key tap for at least a frame, one tap a frame
//   when they come faster, in typing order; keys whose releases the window
//   will not get (focus lost, a modal box) are let go at once. A press that
//   finds the queue full is dropped with its release; the queue always
//   keeps room for the release of every key whose press it took.
#include "ui/ui.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/vsync.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "media/autostart.h"
#include "monitor/monitor.h"
#include "ui/c64ui.h"
#include "ui/canvas.h"
#include "ui/console.h"
#include "ui/fullscreen.h"
#include "ui/joystick.h"
#include "ui/kbd.h"
#include "ui/meloui.h"
#include "ui/monwin.h"
#include "ui/mouse.h"
#include "ui/statusbar.h"
#include "ui/uimenu.h"

// Ready sources run per frame at most; the rest wait for the next frame.
constexpr int UI_EVENTS_PER_FRAME = 64;
// The blocking wait wakes at least this often to look at recorded signals.
constexpr int UI_WAIT_WAKEUP_MS = 100;

// Key events that wait for later frames (a paste of some hundred
// characters); presses leave room for one release of every key code.
constexpr int UI_KEY_CODES = 256;
constexpr int UI_KEY_QUEUE_SIZE = 1024;

struct UiKeyEvent {
    BYTE code;  // hardware key code
    BYTE down;
    long lparam;
};

struct UiWindow {
    GtkWidget *window;
    GtkWidget *area;  // the drawing area the canvas paints
    char *base_title;
    unsigned int width;  // picture size, without the status bar
    unsigned int height;
    int minimised;
};

static struct {
    int desktop;            // GTK is open
    GtkWidget *main_window; // hidden window of role "ORBA:Main"
    UiWindow windows[UI_MAX_WINDOWS];
    int num_windows;
    GtkWidget *active_window;
    int active;
    int paused;
    int quit_requested;
    int quit_status;
    // Keys by hardware key code pressed since the current pump began, and
    // the key events held back for later frames, oldest first.
    BYTE key_fresh[UI_KEY_CODES];
    UiKeyEvent key_queue[UI_KEY_QUEUE_SIZE];
    int key_queue_head;
    int key_queue_count;
    // By key code: the last event taken was a press; a press was dropped,
    // so its release is dropped too. Whether this burst was logged.
    BYTE key_taken_down[UI_KEY_CODES];
    BYTE key_dropped[UI_KEY_CODES];
    int key_drop_logged;
    // The titles: window name, the note (" (no sound)"), the speed or pause.
    char title_note[64];
    char title_suffix[96];
} ui_state;

/* ------------------------------------------------------------------------ */
/* Settings and options */

static int ui_fullscreen_device;
static int ui_fullscreen_bitdepth;
static int ui_fullscreen_width;
static int ui_fullscreen_height;
static int ui_fullscreen_refresh_rate;
static int ui_fullscreen_enabled;
static int ui_save_resources_on_exit;
static int ui_confirm_on_exit;
static char *ui_monitor_dimensions;

static int ui_set_int(int value, int param)
{
    static int *const vars[] = {&ui_fullscreen_device,      &ui_fullscreen_bitdepth, &ui_fullscreen_width,
                                &ui_fullscreen_height,      &ui_fullscreen_refresh_rate,
                                &ui_fullscreen_enabled,     &ui_save_resources_on_exit,
                                &ui_confirm_on_exit};
    *vars[param] = value;
    return 0;
}

static int ui_set_monitor_dimensions(const char *value, int /*param*/)
{
    const char *v = value != nullptr ? value : "";
    if (ui_monitor_dimensions == nullptr || strcmp(ui_monitor_dimensions, v) != 0)
        util_replace_string(&ui_monitor_dimensions, v);
    return 0;
}

static const Resource ui_resources[] = {
    resource_int("FullscreenDevice", 0, &ui_fullscreen_device, ui_set_int, 0),
    resource_int("FullscreenBitdepth", 8, &ui_fullscreen_bitdepth, ui_set_int, 1),
    resource_int("FullscreenWidth", 640, &ui_fullscreen_width, ui_set_int, 2),
    resource_int("FullscreenHeight", 480, &ui_fullscreen_height, ui_set_int, 3),
    resource_int("FullscreenRefreshRate", 0, &ui_fullscreen_refresh_rate, ui_set_int, 4),
    resource_int("FullscreenEnabled", 0, &ui_fullscreen_enabled, ui_set_int, 5),
    resource_int("SaveResourcesOnExit", 0, &ui_save_resources_on_exit, ui_set_int, 6),
    resource_int("ConfirmOnExit", 1, &ui_confirm_on_exit, ui_set_int, 7),
    resource_string("MonitorDimensions", "", &ui_monitor_dimensions, ui_set_monitor_dimensions),
    RESOURCE_LIST_END,
};

int ui_resources_init()
{
    return resources_register(ui_resources);
}

static const CmdlineOption ui_cmdline_options[] = {
    {"-saveres", SET_RESOURCE, 0, nullptr, 0, "SaveResourcesOnExit", 1, nullptr,
     "Save settings (resources) on exit"},
    {"+saveres", SET_RESOURCE, 0, nullptr, 0, "SaveResourcesOnExit", 0, nullptr,
     "Never save settings (resources) on exit"},
    // "-" asks for confirmation, as its help says (and as "-saveres" switches on).
    {"-confirmexit", SET_RESOURCE, 0, nullptr, 0, "ConfirmOnExit", 1, nullptr,
     "Confirm quiting ORBA"},
    {"+confirmexit", SET_RESOURCE, 0, nullptr, 0, "ConfirmOnExit", 0, nullptr,
     "Never confirm quiting ORBA"},
    CMDLINE_LIST_END,
};

int ui_cmdline_options_init()
{
    return cmdline_register_options(ui_cmdline_options);
}

/* ------------------------------------------------------------------------ */
/* Window table */

static UiWindow *ui_find_window(GtkWidget *window)
{
    for (int i = 0; i < ui_state.num_windows; i++) {
        if (ui_state.windows[i].window == window && window != nullptr)
            return &ui_state.windows[i];
    }
    return nullptr;
}

int ui_window_count()
{
    return ui_state.num_windows;
}

GtkWidget *ui_get_active_window()
{
    return ui_state.active && ui_find_window(ui_state.active_window) != nullptr ? ui_state.active_window
                                                                                : nullptr;
}

int ui_is_desktop()
{
    return ui_state.desktop;
}

GtkWidget *ui_get_main_hwnd()
{
    if (ui_state.num_windows > 0 && ui_state.windows[0].window != nullptr)
        return ui_state.windows[0].window;
    return ui_state.main_window;
}

GtkWidget *ui_get_canvas_area(GtkWidget *window)
{
    UiWindow *w = ui_find_window(window);
    return w != nullptr ? w->area : nullptr;
}

int ui_window_is_minimised(GtkWidget *window)
{
    UiWindow *w = ui_find_window(window);
    return w != nullptr && w->minimised;
}

int ui_get_window_picture_size(GtkWidget *window, unsigned int *width, unsigned int *height)
{
    UiWindow *w = ui_find_window(window);
    if (w == nullptr)
        return 0;
    *width = w->width;
    *height = w->height;
    return 1;
}

int ui_statusbar_height()
{
    return statusbar_get_height();
}

const char *ui_get_window_title(GtkWidget *window)
{
    if (window == nullptr || !ui_state.desktop)
        return nullptr;
    return gtk_window_get_title(GTK_WINDOW(window));
}

/* ------------------------------------------------------------------------ */
/* Event handlers of the emulation windows */

static gboolean ui_on_delete(GtkWidget *widget, GdkEvent *, gpointer)
{
    ui_close_window(widget);
    return TRUE;  // destroying is ui_close_window's decision
}

static void ui_on_destroy(GtkWidget *widget, gpointer)
{
    canvas_window_destroyed(widget);
    UiWindow *w = ui_find_window(widget);
    if (w != nullptr) {
        w->window = nullptr;
        w->area = nullptr;
    }
    if (ui_state.active_window == widget) {
        ui_state.active_window = nullptr;
        ui_state.active = 0;
        mouse_set_acquire();
    }
    // Closing any emulation window ends the program through the pump.
    ui_state.quit_requested = 1;
    ui_state.quit_status = 0;
}

/* ------------------------------------------------------------------------ */
/* Keys. The pump runs once a frame, so a press and its release can arrive in
   one call; the machine would then never see the key, and two taps in one
   call would be down together, so that it takes only one. A key that went
   down or up in this frame therefore changes again only in the next one (a
   doubled letter's release and second press would otherwise fall between
   two keyboard scans), and every key event after a waiting one waits too:
   the queue hands the machine its taps in typing order, each state held
   for at least a frame. The window system's repeats of a held key change
   nothing and are not queued (the machine repeats keys itself), so they
   cannot hold up the release and the keys after it. */

static int ui_key_may_act(const UiKeyEvent *e)
{
    return !ui_state.key_fresh[e->code];
}

static void ui_key_act(const UiKeyEvent *e)
{
    ui_state.key_fresh[e->code] = 1;
    if (e->down)
        kbd_handle_keydown(0, e->lparam);
    else
        kbd_handle_keyup(0, e->lparam);
}

// frame: a frame of emulated time has passed since the last pump, so the
// queue moves on; in a blocking wait the machine stands still and keys
// only stop counting as fresh.
static void ui_keys_new_pump(int frame)
{
    memset(ui_state.key_fresh, 0, sizeof ui_state.key_fresh);
    if (!frame)
        return;
    while (ui_state.key_queue_count > 0) {
        const UiKeyEvent *e = &ui_state.key_queue[ui_state.key_queue_head];
        if (!ui_key_may_act(e))
            break;
        ui_key_act(e);
        ui_state.key_queue_head = (ui_state.key_queue_head + 1) % UI_KEY_QUEUE_SIZE;
        ui_state.key_queue_count--;
    }
    if (ui_state.key_queue_count == 0)
        ui_state.key_drop_logged = 0;
}

// Whether the event goes on (acted or queued): a press that would take the
// room kept for releases is dropped, and so is the release that follows it.
static int ui_key_take(const UiKeyEvent *e)
{
    if (!e->down) {
        if (ui_state.key_dropped[e->code]) {
            ui_state.key_dropped[e->code] = 0;
            return 0;
        }
        ui_state.key_taken_down[e->code] = 0;
        return 1;
    }
    // The window system repeats a held key; the machine has its own repeat,
    // and queued repeats would hold up the keys typed after them.
    if (ui_state.key_taken_down[e->code])
        return 0;
    if (ui_state.key_queue_count > 0 && ui_state.key_queue_count >= UI_KEY_QUEUE_SIZE - UI_KEY_CODES) {
        ui_state.key_dropped[e->code] = 1;
        if (!ui_state.key_drop_logged)
            log_warning(LOG_HANDLE_DEFAULT, "Keys typed faster than the machine takes them were dropped.");
        ui_state.key_drop_logged = 1;
        return 0;
    }
    ui_state.key_dropped[e->code] = 0;
    ui_state.key_taken_down[e->code] = 1;
    return 1;
}

static void ui_key_event(const GdkEventKey *event, int down)
{
    UiKeyEvent e = {(BYTE)(event->hardware_keycode & 0xff), (BYTE)down,
                    kbd_lparam_from_keycode(event->hardware_keycode)};
    if (!ui_key_take(&e))
        return;
    if (ui_state.key_queue_count == 0 && ui_key_may_act(&e)) {
        ui_key_act(&e);
    } else if (ui_state.key_queue_count < UI_KEY_QUEUE_SIZE) {
        int tail = (ui_state.key_queue_head + ui_state.key_queue_count) % UI_KEY_QUEUE_SIZE;
        ui_state.key_queue[tail] = e;
        ui_state.key_queue_count++;
    } else {
        ui_key_act(&e);  // never reached: releases always have room
    }
}

// The window no longer gets the keys' releases.
static void ui_release_all_keys()
{
    ui_state.key_queue_count = 0;
    memset(ui_state.key_taken_down, 0, sizeof ui_state.key_taken_down);
    memset(ui_state.key_dropped, 0, sizeof ui_state.key_dropped);
    kbd_release_all();
}

static gboolean ui_on_focus(GtkWidget *widget, GdkEventFocus *event, gpointer)
{
    if (event->in) {
        ui_state.active_window = widget;
        ui_state.active = 1;
    } else {
        ui_state.active = 0;
        // The release of a key held now would go to another window.
        ui_release_all_keys();
    }
    mouse_set_acquire();
    return FALSE;
}

// The active flag again from the window system, after a menu, box, dialog or
// the monitor gave the emulation windows back.
static void ui_recheck_active(GtkWidget *window)
{
    if (window != nullptr && gtk_window_is_active(GTK_WINDOW(window))) {
        ui_state.active_window = window;
        ui_state.active = 1;
    }
    mouse_set_acquire();
}

// A menu, a box or a modal dialog of this program takes the input (it adds
// a grab) and the window stops counting as active; when the grab goes, it
// counts again if it still has the focus.
static void ui_on_grab_notify(GtkWidget *widget, gboolean was_grabbed, gpointer)
{
    if (was_grabbed) {
        ui_recheck_active(widget);
    } else if (ui_state.active_window == widget) {
        ui_state.active = 0;
        mouse_set_acquire();
    }
}

static gboolean ui_on_window_state(GtkWidget *widget, GdkEventWindowState *event, gpointer)
{
    UiWindow *w = ui_find_window(widget);
    if (w != nullptr) {
        int minimised = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        if (w->minimised && !minimised)
            canvas_window_restored(widget);
        w->minimised = minimised;
    }
    return FALSE;
}

static gboolean ui_on_key(GtkWidget *, GdkEventKey *event, gpointer)
{
    int down = event->type == GDK_KEY_PRESS;
    if (down) {
        if (event->keyval == GDK_KEY_Pause)
            log_message(LOG_HANDLE_DEFAULT, "WM_KEYDOWN PAUSE!!!");
        // Alt combinations are the window's (accelerators, menu
        // mnemonics), except F10.
        if ((event->state & GDK_MOD1_MASK) != 0 && event->keyval != GDK_KEY_F10)
            return FALSE;
        ui_key_event(event, 1);
    } else {
        // Releases always pass: a key pressed before Alt must not stay down.
        ui_key_event(event, 0);
    }
    return TRUE;
}

// The first dropped file, started once the drop is over: GTK finishes the
// drop itself (GTK_DEST_DEFAULT_DROP) after this handler, and an error box
// must not hold the dragging program waiting for that.
static char ui_dropped_name[256];
static guint ui_drop_idle;

static gboolean ui_start_dropped(gpointer)
{
    ui_drop_idle = 0;
    if (autostart_autodetect(ui_dropped_name, nullptr, 0, 0) < 0)
        ui_error("Cannot autostart specified file.");
    return G_SOURCE_REMOVE;
}

static void ui_on_drop(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *data, guint, guint,
                       gpointer)
{
    gchar **uris = gtk_selection_data_get_uris(data);
    if (uris != nullptr && uris[0] != nullptr) {
        gchar *path = g_filename_from_uri(uris[0], nullptr, nullptr);
        if (path != nullptr) {
            snprintf(ui_dropped_name, sizeof ui_dropped_name, "%s", path);
            if (ui_drop_idle == 0)
                ui_drop_idle = g_idle_add(ui_start_dropped, nullptr);
            g_free(path);
        }
    }
    g_strfreev(uris);
}

static gboolean ui_on_draw(GtkWidget *area, cairo_t *cr, gpointer window)
{
    canvas_paint((GtkWidget *)window, cr, area);
    return TRUE;
}

/* ------------------------------------------------------------------------ */
/* Start-up */

// A display to open: an X server named by DISPLAY, or a Wayland socket.
static int ui_display_available()
{
    const char *x = getenv("DISPLAY");
    if (x != nullptr && *x != '\0')
        return 1;
    const char *wl = getenv("WAYLAND_DISPLAY");
    if (wl != nullptr && *wl != '\0')
        return 1;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        char *sock = util_format("%s/wayland-0", runtime);
        struct stat st;
        int found = stat(sock, &st) == 0;
        free(sock);
        if (found)
            return 1;
    }
    return 0;
}

// GTK's own settings (the file chooser's folder and columns) go to the
// session bus's store; without a bus every write fails with a warning on
// the terminal, so they are kept in memory for the run instead.
static void ui_settings_backend_without_bus()
{
    if (getenv("GSETTINGS_BACKEND") != nullptr || getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
        return;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr) {
        std::string bus = std::string(runtime) + "/bus";
        struct stat st;
        if (stat(bus.c_str(), &st) == 0)
            return;  // the session's bus at its standard place
    }
    setenv("GSETTINGS_BACKEND", "memory", 0);
}

// A box or dialog runs its own loop, where no pump looks at the recorded
// signals: on one, every modal dialog is answered as if closed, so its
// caller goes on to a pump, which ends the program outside the callbacks.
static gboolean ui_signal_watch(gpointer)
{
    if (platform_signal_pending() == 0)
        return G_SOURCE_CONTINUE;
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l != nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (GTK_IS_DIALOG(w) && gtk_window_get_modal(GTK_WINDOW(w)) && gtk_widget_get_visible(w))
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_DELETE_EVENT);
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

int ui_init(int *argc, char **argv)
{
    if (ui_state.desktop)
        return 0;
    if (!ui_display_available()) {
        ui_error_string("No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so no window can be "
                        "opened. Start ORBA from a desktop session, or give -console to run without "
                        "a window.");
        return -1;
    }
    ui_settings_backend_without_bus();
    // GTK must not see our options; it gets only the program name.
    int gtk_argc = 1;
    char *gtk_args[2] = {argc != nullptr && *argc > 0 ? argv[0] : (char *)"orba", nullptr};
    char **gtk_argv = gtk_args;
    if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
        const char *x = getenv("DISPLAY");
        const char *wl = getenv("WAYLAND_DISPLAY");
        char *text = util_format("Cannot open the display `%s': no window can be opened. Give -console "
                                 "to run without a window.",
                                 x != nullptr ? x : wl != nullptr ? wl : "");
        ui_error_string(text);
        free(text);
        return -1;
    }
    // GTK took the whole locale from the environment; numbers are read and
    // written with "." everywhere (settings file, dialogs, monitor), so the
    // numeric part goes back to "C".
    setlocale(LC_NUMERIC, "C");
    ui_state.desktop = 1;
    g_timeout_add(UI_WAIT_WAKEUP_MS, ui_signal_watch, nullptr);
    monwin_install();
    ui_state.main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_role(GTK_WINDOW(ui_state.main_window), "ORBA:Main");
    gtk_window_set_title(GTK_WINDOW(ui_state.main_window), "No title");
    ui_state.num_windows = 0;
    return 0;
}

int ui_init_finish()
{
    fullscreen_enumerate();
    if (atexit(ui_menu_shutdown) != 0)
        perror("atexit");
    return 0;
}

int ui_init_finalize()
{
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Emulation windows */

static void ui_set_window_title(UiWindow *w)
{
    char *title = util_format("%s%s%s", w->base_title, ui_state.title_note, ui_state.title_suffix);
    gtk_window_set_title(GTK_WINDOW(w->window), title);
    free(title);
}

GtkWidget *ui_open_canvas_window(const char *title, unsigned int width, unsigned int height,
                                 int /*exposure*/, int no_status_bar)
{
    if (!ui_state.desktop || ui_state.num_windows >= UI_MAX_WINDOWS)
        return nullptr;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) {
        log_message(LOG_HANDLE_DEFAULT, "Window creation failed");
        return nullptr;
    }
    UiWindow *w = &ui_state.windows[ui_state.num_windows++];
    w->window = window;
    w->base_title = stralloc(title != nullptr ? title : "");
    w->width = width;
    w->height = height;
    w->minimised = 0;

    ui_set_window_title(w);
    gtk_window_set_role(GTK_WINDOW(window), "ORBA");
    // The picture decides the size; the user cannot drag it.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *menu_bar = ui_menu_create(window);
    if (menu_bar != nullptr)
        gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    w->area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(w->area, TRUE);
    gtk_box_pack_start(GTK_BOX(box), w->area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK
                                      | GDK_STRUCTURE_MASK);
    g_signal_connect(window, "delete-event", G_CALLBACK(ui_on_delete), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(ui_on_destroy), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(ui_on_focus), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(ui_on_focus), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(ui_on_window_state), nullptr);
    g_signal_connect(window, "grab-notify", G_CALLBACK(ui_on_grab_notify), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(ui_on_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(ui_on_key), nullptr);
    g_signal_connect(w->area, "draw", G_CALLBACK(ui_on_draw), window);

    // Dropped files are started.
    static const GtkTargetEntry targets[] = {{(gchar *)"text/uri-list", 0, 0}};
    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(ui_on_drop), nullptr);

    if (!no_status_bar)
        statusbar_create(window);
    ui_resize_canvas_window(window, width, height);
    gtk_widget_show_all(window);
    return window;
}

void ui_resize_canvas_window(GtkWidget *window, unsigned int width, unsigned int height)
{
    UiWindow *w = ui_find_window(window);
    if (w == nullptr)
        return;
    w->width = width;
    w->height = height;
    // The status bar is a widget of its own below the picture. In full
    // screen the area keeps the monitor's size; leaving takes the new one.
    if (!fullscreen_is_active(window))
        gtk_widget_set_size_request(w->area, (gint)width, (gint)height);
    gtk_widget_queue_draw(w->area);
}

/* ------------------------------------------------------------------------ */
/* Pumps */

static void ui_check_quit()
{
    if (ui_state.quit_requested)
        exit(ui_state.quit_status);
}

void ui_dispatch_events()
{
    platform_check_signals();
    if (!ui_state.desktop)
        return;
    ui_keys_new_pump(1);
    GMainContext *context = g_main_context_default();
    for (int n = 0; n < UI_EVENTS_PER_FRAME && g_main_context_pending(context); n++) {
        g_main_context_iteration(context, FALSE);
        ui_check_quit();
    }
    ui_check_quit();
    // An open menu holds the emulation until it closes.
    if (ui_menu_is_open()) {
        while (ui_menu_is_open())
            ui_dispatch_next_event();
        vsync_suspend_speed_eval();
    }
}

static gboolean ui_wait_wakeup(gpointer fired)
{
    *(int *)fired = 1;
    return G_SOURCE_REMOVE;
}

void ui_dispatch_next_event()
{
    if (!ui_state.desktop) {
        platform_sleep_ms(10);
        platform_check_signals();
        return;
    }
    // The machine stands still while it waits here: a key pressed in one
    // wait and released in another is released at once.
    ui_keys_new_pump(0);
    int fired = 0;
    guint timer = g_timeout_add(UI_WAIT_WAKEUP_MS, ui_wait_wakeup, &fired);
    g_main_context_iteration(g_main_context_default(), TRUE);
    if (!fired)
        g_source_remove(timer);
    ui_check_quit();
    platform_check_signals();
}

/* ------------------------------------------------------------------------ */
/* Titles */

static void ui_set_titles(const char *suffix)
{
    if (suffix != ui_state.title_suffix)
        snprintf(ui_state.title_suffix, sizeof ui_state.title_suffix, "%s", suffix);
    if (!ui_state.desktop)
        return;
    for (int i = 0; i < ui_state.num_windows; i++) {
        UiWindow *w = &ui_state.windows[i];
        if (w->window != nullptr)
            ui_set_window_title(w);
    }
}

const char *ui_get_title_note()
{
    return ui_state.title_note;
}

void ui_display_title_note(const char *note)
{
    snprintf(ui_state.title_note, sizeof ui_state.title_note, "%s", note != nullptr ? note : "");
    ui_set_titles(ui_state.title_suffix);
}

void ui_display_speed(float percent, float framerate, int warp_flag)
{
    char suffix[96];
    snprintf(suffix, sizeof suffix, " at %d%% speed, %d fps%s", (int)(percent + 0.5f),
             (int)(framerate + 0.5f), warp_flag ? " (warp)" : "");
    ui_set_titles(suffix);
}

void ui_display_paused(int flag)
{
    ui_set_titles(flag ? " (paused)" : " (resumed)");
}

/* ------------------------------------------------------------------------ */
/* Message boxes */

static GtkWidget *ui_messagebox_owner()
{
    if (ui_state.num_windows == 1)
        return ui_state.windows[0].window;
    if (ui_state.active && ui_find_window(ui_state.active_window) != nullptr)
        return ui_state.active_window;
    return nullptr;
}

int ui_messagebox(const char *text, const char *caption, int style)
{
    if (!ui_state.desktop)
        return uihooks_console_messagebox(text, caption, style);
    GtkWidget *owner = ui_messagebox_owner();
    GtkMessageType type = GTK_MESSAGE_OTHER;
    if (style & UI_MB_ICONERROR)
        type = GTK_MESSAGE_ERROR;
    else if (style & UI_MB_ICONQUESTION)
        type = GTK_MESSAGE_QUESTION;
    else if (style & UI_MB_ICONINFORMATION)
        type = GTK_MESSAGE_INFO;
    GtkButtonsType buttons = (style & UI_MB_YESNO) ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
    GtkWidget *box = gtk_message_dialog_new(owner != nullptr ? GTK_WINDOW(owner) : nullptr,
                                            GTK_DIALOG_MODAL, type, buttons, "%s", text);
    gtk_window_set_title(GTK_WINDOW(box), caption);
    if ((style & UI_MB_YESNO) && (style & UI_MB_DEFBUTTON2))
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
    // The box's grab takes the key releases that would reach the emulation
    // window: let go of every held key now, or it stays down in the matrix.
    ui_release_all_keys();
    // The box's own loop runs the window system meanwhile; the emulation waits.
    if (owner != nullptr)
        fullscreen_suspend(owner);
    gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (owner != nullptr)
        fullscreen_resume(owner);
    switch (response) {
    case GTK_RESPONSE_YES:
        return UI_IDYES;
    case GTK_RESPONSE_NO:
        return UI_IDNO;
    case GTK_RESPONSE_OK:
        return UI_IDOK;
    default:  // closed without an answer
        return (style & UI_MB_YESNO) ? UI_IDNO : UI_IDOK;
    }
}

// The log carries the text to the terminal (see log.h); the window, when
// there is one, shows it in a box as well.
void ui_error_string(const char *text)
{
    log_error(LOG_HANDLE_DEFAULT, "%.*s", uihooks_text_length(text), text);
    if (ui_state.desktop) {
        // At start-up the log may not be open yet: the terminal gets the
        // reasons now, not only once the box is answered.
        log_show_kept_lines();
        ui_messagebox(text, "ORBA Error!", UI_MB_OK | UI_MB_ICONERROR);
    }
}

int ui_extend_image_dialog()
{
    return ui_messagebox("Extend image to 40-track format?", "ORBA question", UI_MB_YESNO | UI_MB_ICONQUESTION)
                   == UI_IDYES
               ? 1
               : 0;
}

/* ------------------------------------------------------------------------ */
/* Status display forwarders */

void ui_enable_drive_status(int enable, int *drive_led_color)
{
    statusbar_enable_drive_status(enable, drive_led_color);
}
void ui_display_drive_track(int drive_number, int drive_base, double track_number)
{
    statusbar_display_drive_track(drive_number, drive_base, track_number);
}
void ui_display_drive_led(int drive_number, int status)
{
    statusbar_display_drive_led(drive_number, status);
}
void ui_set_tape_status(int tape_status)
{
    statusbar_set_tape_status(tape_status);
}
void ui_display_tape_motor_status(int motor)
{
    statusbar_display_tape_motor_status(motor);
}
void ui_display_tape_control_status(int control)
{
    statusbar_display_tape_control_status(control);
}
void ui_display_tape_counter(int counter)
{
    statusbar_display_tape_counter(counter);
}
void ui_display_statustext(const char *text)
{
    statusbar_display_statustext(text);
}
void ui_display_drive_current_image(unsigned int, const char *) {}
void ui_display_tape_current_image(const char *) {}

// Menu ticks are refreshed whenever a menu opens.
void ui_update_menus() {}

/* ------------------------------------------------------------------------ */
/* Pause and commands */

int ui_emulation_is_paused()
{
    return ui_state.paused;
}

void ui_pause_toggle()
{
    if (ui_state.paused) {
        ui_state.paused = 0;
        ui_display_paused(0);
    } else {
        ui_state.paused = 1;
        interrupt_trigger_trap(&maincpu_int_status, ui_pause_trap, nullptr);
    }
}

void ui_pause_trap(WORD /*addr*/, void * /*data*/)
{
    // Resumed before the trap ran: the title already says so.
    if (!ui_state.paused)
        return;
    ui_display_paused(1);
    vsync_suspend_speed_eval();
    // Emulated time stands still; windows, keys and commands are served here.
    while (ui_state.paused) {
        platform_sleep_ms(10);
        ui_dispatch_next_event();
    }
    vsync_suspend_speed_eval();
}

void ui_monitor_trap(WORD addr, void * /*data*/)
{
    // The monitor runs inside the CPU loop until the user leaves it; the
    // pointer belongs to the desktop meanwhile.
    ui_state.active = 0;
    mouse_set_acquire();
    mon_enter(addr & 0xffff);
    if (ui_state.desktop)
        ui_recheck_active(ui_find_window(ui_state.active_window) != nullptr ? ui_state.active_window : nullptr);
}

void ui_close_window(GtkWidget *window)
{
    if (ui_find_window(window) == nullptr)
        return;
    fullscreen_suspend(window);
    vsync_suspend_speed_eval();
    if (ui_confirm_on_exit) {
        int answer = ui_messagebox("Do you really want to exit?\n\nAll the data present in the emulated RAM "
                                   "will be lost.",
                                   "ORBA", UI_MB_YESNO | UI_MB_DEFBUTTON2 | UI_MB_ICONQUESTION | UI_MB_TASKMODAL);
        if (answer != UI_IDYES) {
            fullscreen_resume(window);
            return;
        }
    }
    if (ui_save_resources_on_exit && resources_save(nullptr) < 0)
        ui_error("Cannot save settings.");
    gtk_widget_destroy(window);
}

// ui_dispatch_command and the commands are in ui/uicmd.cpp.

/* ------------------------------------------------------------------------ */
/* Help */

void ui_cmdline_show_help(int num_options, const CmdlineOption *options)
{
    printf("\nAvailable command-line options:\n\n");
    cmdline_print_options(stdout, num_options, options);
    fflush(stdout);
}

/* ------------------------------------------------------------------------ */
/* The hooks of the lower layers */

void ui_register_hooks()
{
    UiHooks &h = ui_hooks;
    h.resources_init = ui_resources_init;
    h.cmdline_options_init = ui_cmdline_options_init;
    h.init = ui_init;
    h.init_finish = ui_init_finish;
    h.init_finalize = ui_init_finalize;
    h.canvas_init = canvas_init;
    h.console_init = console_init;
    h.joystick_resources_init = joystick_resources_init;
    h.joystick_cmdline_options_init = joystick_cmdline_options_init;
    h.joystick_init = joystick_init;
    h.joystick_close = joystick_close;
    h.mouse_resources_init = mouse_resources_init;
    h.kbd_resources_init = kbd_resources_init;
    h.canvas_resources_init = canvas_resources_init;
    h.canvas_cmdline_options_init = canvas_cmdline_options_init;
    h.mouse_cmdline_options_init = mouse_cmdline_options_init;
    h.kbd_cmdline_options_init = kbd_cmdline_options_init;
    h.keymap_init = c64ui_keymap_init;
    h.machine_ui_init = c64ui_init;
    h.mouse_init = mouse_init;
    h.console_close_all = console_close_all;
    h.mouse_x = &mouse_x;
    h.mouse_y = &mouse_y;
    h.melo_init = melo_ui_init;
    h.melo_close = melo_ui_close;
    h.melo_display_time = melo_ui_display_time;
    h.melo_display_irq_type = melo_ui_display_irq_type;
    h.melo_display_name = melo_ui_display_name;
    h.melo_display_author = melo_ui_display_author;
    h.melo_display_copyright = melo_ui_display_copyright;
    h.melo_display_sync = melo_ui_display_sync;
    h.melo_display_sid_model = melo_ui_display_sid_model;
    h.melo_display_tune_number = melo_ui_display_tune_number;
    h.melo_display_default_tune = melo_ui_display_default_tune;
    h.melo_display_number_of_tunes = melo_ui_display_number_of_tunes;
    h.error_string = ui_error_string;
    h.messagebox = ui_messagebox;
    h.extend_image_dialog = ui_extend_image_dialog;
    h.cmdline_show_help = ui_cmdline_show_help;
    h.dispatch_events = ui_dispatch_events;
    h.mouse_update = mouse_update;
    h.joystick_update = joystick_update;
    h.display_speed = ui_display_speed;
    h.display_title_note = ui_display_title_note;
    h.update_menus = ui_update_menus;
    h.enable_drive_status = ui_enable_drive_status;
    h.display_drive_track = ui_display_drive_track;
    h.display_drive_led = ui_display_drive_led;
    h.set_tape_status = ui_set_tape_status;
    h.display_tape_motor_status = ui_display_tape_motor_status;
    h.display_tape_control_status = ui_display_tape_control_status;
    h.display_tape_counter = ui_display_tape_counter;
    h.display_drive_current_image = ui_display_drive_current_image;
    h.display_tape_current_image = ui_display_tape_current_image;
    h.canvas_register_raster = canvas_register_raster;
    h.canvas_create = canvas_create;
    h.canvas_set_palette = canvas_set_palette;
    h.canvas_resize = canvas_resize;
    h.canvas_refresh = canvas_refresh;
    h.canvas_destroy = canvas_destroy;
    h.canvas_draw_buffer_alloc = canvas_draw_buffer_alloc;
    h.canvas_draw_buffer_free = canvas_draw_buffer_free;
    h.canvas_draw_buffer_clear = canvas_draw_buffer_clear;
}

// Linked in means chosen: the table is filled before main() runs. The table
// itself is constant-initialised, so it is complete before this runs.
static const int ui_hooks_registered = (ui_register_hooks(), 1);
