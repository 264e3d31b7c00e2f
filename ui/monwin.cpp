// The desktop monitor window. The monitor core calls it through the table
// installed by monwin_install while it holds the CPU loop; this file builds
// the frame (menu, toolbar, console pane), hands menu and toolbar commands
// to the monitor as pending command lines, and keeps the frame's layout in
// "MonitorDimensions".
//
// - At most one frame exists. Closed: no frame. Open: the monitor reads
//   lines. Kept: the monitor was left while stepping; the frame stays, its
//   commands that hand a text to the monitor are insensitive and its close
//   box only saves and closes (nothing left pending for the next entry).
// - Text written while there is no frame (a checkpoint's hit, printed
//   before the monitor enters) is shown in the pane at the next opening.
// - The user's close box hands "x" to the monitor, saves the layout and
//   destroys the frame; the monitor's own close then finds no frame and does
//   nothing, so the layout is saved once.
// - There is no multiple-document client: the console pane is packed below
//   the toolbar, the window commands 42020-42023 stay in the menu, greyed.
//   The register and disassembly windows are utility windows owned by the
//   frame (ui/monregwin.cpp, ui/mondiswin.cpp), kept newest first.
// - The memory-space commands 42016-42018 act on the tool window activated
//   last. It stays their target while the frame or its menu has the focus,
//   until another tool window is activated or it is destroyed.
// - The layout is the frame's placement record (eleven little-endian 32-bit
//   fields) followed by one type byte and record per window (the tool
//   windows oldest first, then the pane; at most 21); positions are
//   honoured where the window system lets a program place its windows (X11).
#include "ui/monwin.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdlib>
#include <cstring>

#include "core/resources.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_window.h"
#include "ui/console_window.h"
#include "ui/fullscreen.h"
#include "ui/montool.h"
#include "ui/ui.h"

enum {
    MONWIN_PLACEMENT_SIZE = 44,
    MONWIN_RECORD_SIZE = 45,
    MONWIN_MAX_RECORDS = 21,
    MONWIN_WIDTH = 472,
    MONWIN_HEIGHT = 354,
    MONWIN_ICON_WIDTH = 16,
    MONWIN_ICON_HEIGHT = 15,
};

// What a frame command does.
enum MonwinAction {
    MONWIN_GREY,     // always insensitive
    MONWIN_TEXT,     // hands its text to the monitor
    MONWIN_CONSOLE,  // toggles the console pane
    MONWIN_TOOL,     // opens a register or disassembly window
    MONWIN_SPACE,    // shows a memory space in the active tool window
};

struct MonwinCommand {
    int command;
    const char *menu;   // null: toolbar only
    const char *glyph;  // toolbar icon text, null: menu only
    MonwinAction action;
    const char *text;
};

// In menu order; the toolbar takes the entries with a glyph, 0 a separator.
static const MonwinCommand monwin_commands[] = {
    {40001, "E_xit", nullptr, MONWIN_TEXT, "x"},
    {42000, "_Open", "O", MONWIN_GREY, nullptr},
    {42001, "_Save", "S", MONWIN_GREY, nullptr},
    {42002, "_Print", "P", MONWIN_GREY, nullptr},
    {42003, "_Stop Debug", "X", MONWIN_TEXT, "x"},
    {42004, "Stop E_xecution", "||", MONWIN_GREY, nullptr},
    {42005, "_Current instruction", ">", MONWIN_GREY, nullptr},
    {42006, "Step _into", "Z", MONWIN_TEXT, "z"},
    {42007, "Step _over", "N", MONWIN_TEXT, "n"},
    {42008, "Step until _return", "R", MONWIN_TEXT, "ret"},
    {42009, "Go to _cursor", "G", MONWIN_GREY, nullptr},
    {42010, "_Evaluate", "=", MONWIN_GREY, nullptr},
    {42011, "Evaluation _window", "E", MONWIN_GREY, nullptr},
    {42012, "_Register window", "Rg", MONWIN_TOOL, nullptr},
    {42013, "_Memory window", "M", MONWIN_GREY, nullptr},
    {42014, "_Disassembly window", "D", MONWIN_TOOL, nullptr},
    {42015, "_Console window", "C", MONWIN_CONSOLE, nullptr},
    {42016, "_Computer", "64", MONWIN_SPACE, nullptr},
    {42017, "Drive _8", "8", MONWIN_SPACE, nullptr},
    {42018, "Drive _9", "9", MONWIN_SPACE, nullptr},
    {42019, nullptr, "?", MONWIN_GREY, nullptr},
    {42020, "_Cascade", nullptr, MONWIN_GREY, nullptr},
    {42021, "Tile _horizontally", nullptr, MONWIN_GREY, nullptr},
    {42022, "Tile _vertically", nullptr, MONWIN_GREY, nullptr},
    {42023, "_Arrange icons", nullptr, MONWIN_GREY, nullptr},
};

static const int monwin_toolbar[] = {42000, 42001, 42002, 0,     42003, 42004, 42005, 0,     42006,
                                     42007, 42008, 42009, 0,     42010, 42011, 42012, 42013, 42014,
                                     0,     42015, 0,     42016, 42017, 42018, 0,     42019};

static const struct {
    const char *title;
    int first, last;
} monwin_menus[] = {
    {"_File", 40001, 40001},
    {"_Debug", 42000, 42011},
    {"_View", 42012, 42018},
    {"_Window", 42020, 42023},
};

static struct {
    GtkWidget *frame;
    GtkWidget *client;  // where the pane is packed
    GtkWidget *pane;
    Console *pane_console;
    Console record;  // the monitor's copy of the pane's record
    GtkWidget *active_window;
    GtkWidget *toolbar;
    GtkWidget *menu_items[sizeof monwin_commands / sizeof monwin_commands[0]];
    GtkToolItem *tool_items[sizeof monwin_commands / sizeof monwin_commands[0]];
    int kept;
    int updating;  // the checks are being set, not pressed
    MonitorInterface **interfaces;
    int interface_count;
    std::vector<GtkWidget *> tools;  // newest first
    GtkWidget *active_tool;
    int spaces_enabled;  // the memory-space commands
    int space_checked;   // 1-3, 0 none
    std::string held;    // written while there was no frame
} monwin;

// The pane shows no more than this of what came while there was no frame.
static const size_t MONWIN_HELD_MAX = 16384;

/* ------------------------------------------------------------------------ */
/* Layout text */

static void monwin_put_group(std::string *out, const uint8_t b[3])
{
    out->push_back((char)((b[0] & 63) + 63));
    out->push_back((char)((b[1] & 63) + 63));
    out->push_back((char)((b[2] & 63) + 63));
    out->push_back((char)(((b[0] >> 6) | (b[1] >> 6) << 2 | (b[2] >> 6) << 4) + 63));
}

std::string monwin_layout_encode(const std::vector<uint8_t> &data)
{
    size_t n = data.size() & 0xffff;
    uint8_t check = (uint8_t)((n & 255) ^ (n >> 8));
    for (size_t i = 0; i < n; i++)
        check ^= data[i];
    std::string out;
    uint8_t header[3] = {(uint8_t)(n & 255), (uint8_t)(n >> 8), check};
    monwin_put_group(&out, header);
    for (size_t i = 0; i < n; i += 3) {
        uint8_t g[3] = {data[i], i + 1 < n ? data[i + 1] : (uint8_t)0, i + 2 < n ? data[i + 2] : (uint8_t)0};
        monwin_put_group(&out, g);
    }
    return out;
}

static int monwin_get_group(const char *p, uint8_t b[3])
{
    for (int k = 0; k < 4; k++) {
        if (p[k] < 63 || p[k] > 126)
            return -1;
    }
    int high = p[3] - 63;
    for (int k = 0; k < 3; k++)
        b[k] = (uint8_t)((p[k] - 63) | ((high >> (2 * k)) & 3) << 6);
    return 0;
}

int monwin_layout_decode(const char *text, std::vector<uint8_t> *data)
{
    data->clear();
    if (text == nullptr)
        return -1;
    size_t length = strlen(text);
    uint8_t h[3];
    if (length < 4 || monwin_get_group(text, h) < 0)
        return -1;
    size_t n = h[0] | h[1] << 8;
    uint8_t check = (uint8_t)(h[2] ^ (n & 255) ^ (n >> 8));
    size_t groups = (n + 2) / 3;
    if (length < 4 + 4 * groups)
        return -1;
    for (size_t g = 0; g < groups; g++) {
        uint8_t b[3];
        if (monwin_get_group(text + 4 + 4 * g, b) < 0)
            return -1;
        for (int k = 0; k < 3 && data->size() < n; k++) {
            data->push_back(b[k]);
            check ^= b[k];
        }
    }
    if (check != 0) {
        data->clear();
        return -1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Placement records */

static void monwin_put32(std::vector<uint8_t> *out, int32_t v)
{
    for (int i = 0; i < 4; i++)
        out->push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

static int32_t monwin_get32(const uint8_t *p)
{
    return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
}

// Length, flags, show command (1 normal, 3 maximised), minimised and
// maximised positions (unused: -1), the normal rectangle.
static void monwin_put_placement(std::vector<uint8_t> *out, GtkWidget *window)
{
    int x = 0, y = 0, w = 0, h = 0, show = 1;
    if (window != nullptr) {
        gtk_window_get_position(GTK_WINDOW(window), &x, &y);
        gtk_window_get_size(GTK_WINDOW(window), &w, &h);
        show = gtk_window_is_maximized(GTK_WINDOW(window)) ? 3 : 1;
    }
    int32_t fields[11] = {MONWIN_PLACEMENT_SIZE, 0, show, -1, -1, -1, -1, x, y, x + w, y + h};
    for (int32_t f : fields)
        monwin_put32(out, f);
}

static void monwin_apply_placement(GtkWidget *window, const uint8_t *p)
{
    int32_t left = monwin_get32(p + 28), top = monwin_get32(p + 32);
    int32_t right = monwin_get32(p + 36), bottom = monwin_get32(p + 40);
    if (right - left > 0 && bottom - top > 0)
        gtk_window_resize(GTK_WINDOW(window), right - left, bottom - top);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(window)))
        gtk_window_move(GTK_WINDOW(window), left, top);
#endif
    if (monwin_get32(p + 8) == 3)
        gtk_window_maximize(GTK_WINDOW(window));
}

static void monwin_save_layout()
{
    std::vector<uint8_t> data;
    monwin_put_placement(&data, monwin.frame);
    // The tool windows from the oldest, then the pane, whose record keeps
    // only its presence.
    std::vector<GtkWidget *> windows(monwin.tools.rbegin(), monwin.tools.rend());
    if (monwin.pane != nullptr)
        windows.push_back(nullptr);
    for (size_t i = 0; i < windows.size() && i < MONWIN_MAX_RECORDS; i++) {
        int type = MONWIN_TYPE_CONSOLE;
        if (windows[i] != nullptr)
            montool_send(windows[i], MONWIN_GET_TYPE, 0, &type);
        data.push_back((uint8_t)type);
        monwin_put_placement(&data, windows[i]);
    }
    std::string text = monwin_layout_encode(data);
    resources_set_value("MonitorDimensions", text.c_str());
}

/* ------------------------------------------------------------------------ */
/* Menu and toolbar */

static int monwin_index(int command)
{
    for (size_t i = 0; i < sizeof monwin_commands / sizeof monwin_commands[0]; i++) {
        if (monwin_commands[i].command == command)
            return (int)i;
    }
    return -1;
}

static int monwin_sensitive(const MonwinCommand &c)
{
    switch (c.action) {
    case MONWIN_GREY:
        return 0;
    case MONWIN_TEXT:
        return !monwin.kept;
    case MONWIN_CONSOLE:
    case MONWIN_TOOL:
        return 1;
    case MONWIN_SPACE:
        return monwin.spaces_enabled && monwin.active_tool != nullptr;
    }
    return 0;
}

// Whether the command shows as checked; -1 for a command without a check.
static int monwin_checked(const MonwinCommand &c)
{
    if (c.action == MONWIN_CONSOLE)
        return monwin.pane != nullptr;
    if (c.action == MONWIN_SPACE)
        return montool_command_space(c.command) == monwin.space_checked;
    return -1;
}

static void monwin_update_menu()
{
    monwin.updating = 1;
    for (size_t i = 0; i < sizeof monwin_commands / sizeof monwin_commands[0]; i++) {
        const MonwinCommand &c = monwin_commands[i];
        int on = monwin_sensitive(c);
        int checked = monwin_checked(c);
        if (monwin.menu_items[i] != nullptr) {
            gtk_widget_set_sensitive(monwin.menu_items[i], on);
            if (checked >= 0)
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(monwin.menu_items[i]), checked);
        }
        if (monwin.tool_items[i] != nullptr) {
            gtk_widget_set_sensitive(GTK_WIDGET(monwin.tool_items[i]), on);
            if (checked >= 0)
                gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(monwin.tool_items[i]), checked);
        }
    }
    monwin.updating = 0;
}

/* ------------------------------------------------------------------------ */
/* Tool windows */

static void monwin_show_tool(GtkWidget *tool)
{
    monwin.tools.insert(monwin.tools.begin(), tool);
    gtk_widget_show(tool);
}

static GtkWidget *monwin_new_tool(int type)
{
    GtkWidget *tool = type == MONWIN_TYPE_REGISTER ? monitor_reg_window_new(monwin.frame)
                                                   : monitor_dis_window_new(monwin.frame);
    monwin_show_tool(tool);
    return tool;
}

void monwin_tool_activated(GtkWidget *tool)
{
    monwin.active_tool = tool;
}

void monwin_tool_destroyed(GtkWidget *tool)
{
    for (auto it = monwin.tools.begin(); it != monwin.tools.end(); ++it) {
        if (*it == tool) {
            monwin.tools.erase(it);
            break;
        }
    }
    if (monwin.active_tool == tool) {
        monwin.active_tool = nullptr;
        monwin.spaces_enabled = 0;
        monwin.space_checked = 0;
        if (monwin.frame != nullptr)
            monwin_update_menu();
    }
}

void monitor_window_show_memspace(GtkWidget *tool, int memspace)
{
    static const char *const names[] = {"", "Computer", "Drive 8", "Drive 9"};
    int true_drive = 0;
    if (resources_get_value("DriveTrueEmulation", &true_drive) < 0)
        true_drive = 0;
    if (!true_drive) {
        monwin.spaces_enabled = 0;
        monwin.space_checked = 1;
    } else {
        monwin.spaces_enabled = 1;
        monwin.space_checked = memspace;
        std::string title = gtk_window_get_title(GTK_WINDOW(tool));
        size_t colon = title.find(':');
        title = colon == std::string::npos ? title + ":" : title.substr(0, colon + 1);
        if (memspace >= 1 && memspace <= 3)
            title += names[memspace];
        gtk_window_set_title(GTK_WINDOW(tool), title.c_str());
    }
    if (monwin.frame != nullptr)
        monwin_update_menu();
}

// Tells every tool window, the newest first.
static void monwin_send_tools(int message)
{
    std::vector<GtkWidget *> tools = monwin.tools;
    for (GtkWidget *tool : tools)
        montool_send(tool, message, 0, nullptr);
}

static void monwin_wake_console()
{
    if (monwin.pane_console != nullptr)
        console_wake(monwin.pane_console);
}

static void monwin_hand_text(const char *text)
{
    mon_set_command(monwin.pane_console, text, monwin_wake_console);
}

static void monwin_pane_closed();
static void monwin_pane_resized(Console *console);
static const ConsoleOwner monwin_owner = {monwin_pane_closed, monwin_pane_resized};

static void monwin_copy_record(Console *console)
{
    monwin.record = *console;
}

static void monwin_open_pane()
{
    GtkWidget *pane = nullptr;
    monwin.pane_console = console_open_pane("Monitor", &monwin_owner, &pane);
    monwin.pane = pane;
    gtk_box_pack_start(GTK_BOX(monwin.client), pane, TRUE, TRUE, 0);
    monwin_copy_record(monwin.pane_console);
}

static void monwin_pane_closed()
{
    monwin.pane = nullptr;
    monwin.pane_console = nullptr;
    monwin.record = Console{80, 5, 1, 0};
    monwin_update_menu();
}

static void monwin_pane_resized(Console *console)
{
    if (console == monwin.pane_console)
        monwin_copy_record(console);
}

int monwin_command(int command)
{
    int i = monwin_index(command);
    if (i < 0 || monwin.frame == nullptr || !monwin_sensitive(monwin_commands[i]))
        return -1;
    const MonwinCommand &c = monwin_commands[i];
    if (c.action == MONWIN_TEXT) {
        monwin_hand_text(c.text);
    } else if (c.action == MONWIN_TOOL) {
        GtkWidget *tool = monwin_new_tool(c.command == 42012 ? MONWIN_TYPE_REGISTER : MONWIN_TYPE_DISASSEMBLY);
        gtk_window_present(GTK_WINDOW(tool));
    } else if (c.action == MONWIN_SPACE) {
        montool_send(monwin.active_tool, MONWIN_SET_MEMSPACE, c.command, nullptr);
        // A toolbar toggle flips itself; put the checks back as they are.
        monwin_update_menu();
    } else if (c.action == MONWIN_CONSOLE) {
        if (monwin.pane_console != nullptr) {
            console_close_pane(monwin.pane_console);
            monwin_pane_closed();
        } else {
            monwin_open_pane();
            monwin_update_menu();
        }
    }
    return 0;
}

static void monwin_activated(GtkWidget *, gpointer data)
{
    if (!monwin.updating)
        monwin_command(GPOINTER_TO_INT(data));
}

// Our own 16 x 15 images: a framed tile with the command's short glyph.
static GtkWidget *monwin_icon(const char *glyph)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, MONWIN_ICON_WIDTH, MONWIN_ICON_HEIGHT);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.85, 0.88, 0.95);
    cairo_rectangle(cr, 0.5, 0.5, MONWIN_ICON_WIDTH - 1, MONWIN_ICON_HEIGHT - 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.2, 0.25, 0.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *font = pango_font_description_from_string("Sans Bold 6");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, glyph, -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_move_to(cr, (MONWIN_ICON_WIDTH - w) / 2.0, (MONWIN_ICON_HEIGHT - h) / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    GtkWidget *image = gtk_image_new_from_surface(surface);
    cairo_surface_destroy(surface);
    return image;
}

static void monwin_strip_mnemonic(const char *label, char *out, size_t size)
{
    size_t n = 0;
    for (const char *p = label; *p && n + 1 < size; p++) {
        if (*p != '_')
            out[n++] = *p;
    }
    out[n] = '\0';
}

static GtkWidget *monwin_build_toolbar()
{
    GtkWidget *toolbar = gtk_toolbar_new();
    gtk_toolbar_set_style(GTK_TOOLBAR(toolbar), GTK_TOOLBAR_ICONS);
    for (int command : monwin_toolbar) {
        if (command == 0) {
            gtk_toolbar_insert(GTK_TOOLBAR(toolbar), gtk_separator_tool_item_new(), -1);
            continue;
        }
        int i = monwin_index(command);
        const MonwinCommand &c = monwin_commands[i];
        int toggle = c.action == MONWIN_CONSOLE || c.action == MONWIN_SPACE;
        GtkToolItem *item = toggle ? gtk_toggle_tool_button_new() : gtk_tool_button_new(nullptr, nullptr);
        gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(item), monwin_icon(c.glyph));
        char tip[64];
        monwin_strip_mnemonic(c.menu ? c.menu : "", tip, sizeof tip);
        if (tip[0])
            gtk_tool_item_set_tooltip_text(item, tip);
        g_signal_connect(item, toggle ? "toggled" : "clicked", G_CALLBACK(monwin_activated),
                         GINT_TO_POINTER(command));
        monwin.tool_items[i] = item;
        gtk_toolbar_insert(GTK_TOOLBAR(toolbar), item, -1);
    }
    return toolbar;
}

static GtkWidget *monwin_build_menu()
{
    GtkWidget *bar = gtk_menu_bar_new();
    for (const auto &m : monwin_menus) {
        GtkWidget *top = gtk_menu_item_new_with_mnemonic(m.title);
        GtkWidget *menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        for (size_t i = 0; i < sizeof monwin_commands / sizeof monwin_commands[0]; i++) {
            const MonwinCommand &c = monwin_commands[i];
            if (c.menu == nullptr || c.command < m.first || c.command > m.last)
                continue;
            GtkWidget *item = monwin_checked(c) >= 0 ? gtk_check_menu_item_new_with_mnemonic(c.menu)
                                                     : gtk_menu_item_new_with_mnemonic(c.menu);
            if (c.command == 40001) {
                GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), GDK_KEY_F4, GDK_MOD1_MASK);
            }
            g_signal_connect(item, "activate", G_CALLBACK(monwin_activated), GINT_TO_POINTER(c.command));
            monwin.menu_items[i] = item;
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
}

/* ------------------------------------------------------------------------ */
/* The frame */

static void monwin_forget_frame()
{
    std::vector<GtkWidget *> tools = monwin.tools;
    for (GtkWidget *tool : tools)
        gtk_widget_destroy(tool);
    monwin.tools.clear();
    monwin.active_tool = nullptr;
    GtkWidget *frame = monwin.frame;
    monwin.frame = monwin.client = monwin.toolbar = nullptr;
    monwin.pane = nullptr;
    monwin.pane_console = nullptr;
    memset(monwin.menu_items, 0, sizeof monwin.menu_items);
    memset(monwin.tool_items, 0, sizeof monwin.tool_items);
    if (frame != nullptr)
        gtk_widget_destroy(frame);
    fullscreen_resume(monwin.active_window);
    console_replay_deferred();
}

static gboolean monwin_delete(GtkWidget *, GdkEvent *, gpointer)
{
    // Kept: the monitor is not running, there is nobody to hand "x" to.
    if (!monwin.kept)
        monwin_hand_text("x");
    monwin_save_layout();
    monwin_forget_frame();
    return TRUE;
}

static void monwin_create_frame()
{
    GtkWidget *frame = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(frame), "ORBA monitor");
    gtk_window_set_role(GTK_WINDOW(frame), "ORBA:Monitor");
    gtk_window_set_default_size(GTK_WINDOW(frame), MONWIN_WIDTH, MONWIN_HEIGHT);
    gtk_window_move(GTK_WINDOW(frame), 0, 0);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), monwin_build_menu(), FALSE, FALSE, 0);
    monwin.toolbar = monwin_build_toolbar();
    gtk_box_pack_start(GTK_BOX(box), monwin.toolbar, FALSE, FALSE, 0);
    monwin.client = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), monwin.client, TRUE, TRUE, 0);
    g_signal_connect(frame, "delete-event", G_CALLBACK(monwin_delete), nullptr);
    monwin.frame = frame;
    monwin.spaces_enabled = 0;
    monwin.space_checked = 0;
    gtk_widget_show_all(box);
}

static Console *monwin_open()
{
    monwin.active_window = ui_get_active_window();
    fullscreen_suspend(monwin.active_window);
    monwin.kept = 0;
    monwin_create_frame();
    const char *text = nullptr;
    std::vector<uint8_t> data;
    int layout = resources_get_value("MonitorDimensions", &text) == 0 && monwin_layout_decode(text, &data) == 0 &&
                 data.size() >= MONWIN_PLACEMENT_SIZE;
    monwin.record = Console{80, 5, 1, 0};
    if (layout) {
        monwin_apply_placement(monwin.frame, data.data());
        for (size_t at = MONWIN_PLACEMENT_SIZE; at + MONWIN_RECORD_SIZE <= data.size(); at += MONWIN_RECORD_SIZE) {
            int type = data[at];
            if (type == 0)
                break;
            // Unknown types are skipped.
            if (type == MONWIN_TYPE_CONSOLE && monwin.pane == nullptr)
                monwin_open_pane();
            if (type == MONWIN_TYPE_DISASSEMBLY || type == MONWIN_TYPE_REGISTER)
                monwin_apply_placement(monwin_new_tool(type), &data[at + 1]);
        }
    } else {
        monwin_open_pane();
    }
    monwin_update_menu();
    gtk_widget_show(monwin.frame);
    gtk_window_present(GTK_WINDOW(monwin.frame));
    std::string held;
    held.swap(monwin.held);
    if (monwin.pane_console != nullptr && !held.empty())
        console_out_text(monwin.pane_console, held.c_str());
    return &monwin.record;
}

static Console *monwin_resume()
{
    if (monwin.frame == nullptr)
        return monwin_open();
    monwin.kept = 0;
    monwin_update_menu();
    return &monwin.record;
}

static void monwin_set_interfaces(MonitorInterface **interfaces, int count)
{
    monwin.interfaces = interfaces;
    monwin.interface_count = count;
}

static void monwin_update()
{
    if (monwin.frame == nullptr)
        return;
    monwin_send_tools(MONWIN_UPDATE);
    for (GtkWidget *tool : monwin.tools)
        gtk_widget_queue_draw(tool);
    if (monwin.pane != nullptr)
        gtk_widget_queue_draw(monwin.pane);
    gtk_widget_queue_draw(monwin.frame);
}

static void monwin_suspend()
{
    if (monwin.frame == nullptr)
        return;
    monwin.kept = 1;
    monwin_send_tools(MONWIN_SUSPEND);
    monwin_update_menu();
    console_replay_deferred();
}

static void monwin_close()
{
    if (monwin.frame == nullptr)
        return;
    monwin_suspend();
    monwin_save_layout();
    monwin_forget_frame();
}

// A checkpoint's hit is reported before the monitor enters and opens the
// frame (and a trace point's while it stays closed): the text waits for the
// next opening, only its latest lines kept.
static void monwin_hold(const char *text)
{
    monwin.held += text;
    // Cut back only now and then: a trace point in a tight loop writes a
    // line for every pass.
    if (monwin.held.size() <= 2 * MONWIN_HELD_MAX)
        return;
    size_t cut = monwin.held.find('\n', monwin.held.size() - MONWIN_HELD_MAX);
    monwin.held.erase(0, cut == std::string::npos ? monwin.held.size() - MONWIN_HELD_MAX : cut + 1);
}

static int monwin_console_out(Console *, const char *text)
{
    if (monwin.frame == nullptr) {
        monwin_hold(text);
        return 0;
    }
    if (monwin.pane_console == nullptr)
        return 0;
    int rc = console_out_text(monwin.pane_console, text);
    // Kept (a trace point printing while the machine runs): no line will be
    // asked for, so the other windows get their input back at once.
    if (monwin.kept)
        console_replay_deferred();
    return rc;
}

static int monwin_out(const char *text)
{
    return monwin_console_out(nullptr, text);
}

static char *monwin_get_line(char *const *pending)
{
    if (monwin.pane_console != nullptr)
        return console_in(monwin.pane_console);
    while (*pending == nullptr && monwin.pane_console == nullptr && monwin.frame != nullptr)
        ui_dispatch_next_event();
    return nullptr;
}

static const MonitorWindowOps monwin_ops = {
    monwin_open, monwin_resume, monwin_set_interfaces, monwin_update,     monwin_suspend,
    monwin_close, monwin_out,   monwin_get_line,       monwin_console_out,
};

void monwin_install()
{
    monitor_window_use(&monwin_ops);
}

GtkWidget *monwin_get_frame()
{
    return monwin.frame;
}

GtkWidget *monwin_get_pane()
{
    return monwin.pane;
}

std::vector<GtkWidget *> monwin_get_tools()
{
    return monwin.tools;
}

GtkWidget *monwin_get_active_tool()
{
    return monwin.active_tool;
}

int monwin_command_state(int command, int *sensitive, int *checked)
{
    int i = monwin_index(command);
    if (i < 0 || monwin.frame == nullptr)
        return -1;
    int states[2][2], n = 0;
    if (monwin.menu_items[i] != nullptr) {
        GtkWidget *item = monwin.menu_items[i];
        states[n][0] = gtk_widget_get_sensitive(item);
        states[n++][1] = GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    }
    if (monwin.tool_items[i] != nullptr) {
        GtkToolItem *item = monwin.tool_items[i];
        states[n][0] = gtk_widget_get_sensitive(GTK_WIDGET(item));
        states[n++][1] =
            GTK_IS_TOGGLE_TOOL_BUTTON(item) && gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(item));
    }
    if (n == 0 || (n == 2 && (states[0][0] != states[1][0] || states[0][1] != states[1][1])))
        return -1;
    *sensitive = states[0][0];
    *checked = states[0][1];
    return 0;
}

int monwin_toolbar_entries()
{
    return monwin.toolbar != nullptr ? gtk_toolbar_get_n_items(GTK_TOOLBAR(monwin.toolbar)) : 0;
}
