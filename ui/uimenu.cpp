// Menu bar, ticks, accelerators and the menu loop of the emulation windows.
//
// Invariants:
// - Ticks are set with each item's activate handler blocked: setting a
//   check item's state activates it, and that must run no command.
// - The menu loop begins with the first menu shown and ends when the menu
//   bar deactivates; ui_dispatch_events waits meanwhile, so emulated time
//   stands still while the user reads a menu.
// - Accelerator groups live from the window's creation to the exit handler.
#include "ui/uimenu.h"

#include <gtk/gtk.h>

#include <cstring>

#include "core/vsync.h"
#include "ui/kbd.h"
#include "ui/ui.h"
#include "ui/uicmd.h"

// Builds the menu bar of each emulation window from one static table and keeps its items in step
// with the emulator. ui_menu_create fills a slot in ui_menu_state, connects the accelerators and
// walks the table, recording a UiMenuItem for each command. Activated items and accelerators both
// end in ui_dispatch_command; ui_update_menu_checks works the other way and sets sensitivity and
// ticks from the current state. Showing a top-level menu triggers that refresh and marks the menu
// loop open until the bar deactivates. ui_menu_shutdown drops the accelerator groups at the end.
enum UiMenuKind {
    UI_MENU_ITEM,   // a plain command
    UI_MENU_CHECK,  // a switch
    UI_MENU_RADIO,  // one value of a choice: a check item drawn as a radio item
    UI_MENU_SUB,    // opens a submenu, closed by UI_MENU_END
    UI_MENU_END,
};

// The flat list encodes a tree: a SUB entry opens a level and the matching END closes it. Both
// carry command 0, which is how ui_menu_count_commands tells them from items.
struct UiMenuEntry {
    UiMenuKind kind;
    int command;
    const char *text;
};

#define ITEM(c, t) {UI_MENU_ITEM, c, t}
#define CHECK(c, t) {UI_MENU_CHECK, c, t}
#define RADIO(c, t) {UI_MENU_RADIO, c, t}
#define SUB(t) {UI_MENU_SUB, 0, t}
#define END {UI_MENU_END, 0, nullptr}

// In each text "&" marks the mnemonic, and what follows the tab is only displayed: the keys that
// work come from ui_c64_accelerators, so a changed shortcut has to be changed in both places. A
// SUB without its END would swallow the entries after it into its own submenu.
static const UiMenuEntry ui_menu_101[] = {
    SUB("&File"),
        ITEM(40004, "&Autostart disk/tape image..."),
        SUB("Attach &disk image"),
            ITEM(40007, "Drive &8\tAlt+8"),
            ITEM(40008, "Drive &9\tAlt+9"),
            ITEM(40009, "Drive 1&0\tAlt+0"),
            ITEM(40010, "Drive &11\tAlt+1"),
        END,
        SUB("D&etach disk image"),
            ITEM(40014, "Drive &8"),
            ITEM(40015, "Drive &9"),
            ITEM(40016, "Drive 1&0"),
            ITEM(40017, "Drive &11"),
            ITEM(40018, "&All"),
        END,
        SUB("&Flip list"),
            ITEM(40170, "&Add current image\tAlt-i"),
            ITEM(40171, "&Remove current image\tAlt-k"),
            ITEM(40172, "Attach &next image\tAlt-n"),
            ITEM(40173, "Attach &previous image\tCtrl+Alt-n"),
        END,
        ITEM(40011, "Attach &tape image...\tAlt+T"),
        ITEM(40012, "Detac&h tape image"),
        SUB("Datassette contro&l"),
            ITEM(40161, "S&top"),
            ITEM(40160, "&Start"),
            ITEM(40162, "&Forward"),
            ITEM(40163, "&Rewind"),
            ITEM(40164, "Re&cord"),
            ITEM(40165, "R&eset"),
            ITEM(40166, "Reset C&ounter"),
        END,
        SUB("Attach &cartridge image..."),
            ITEM(40040, "&CRT image..."),
            ITEM(40041, "Generic &8KB image..."),
            ITEM(40042, "Generic &16KB image..."),
            ITEM(40043, "&Action Replay image..."),
            ITEM(40044, "Atomic &Power image..."),
            ITEM(40045, "&Epyx fastload image..."),
            ITEM(40046, "&IEEE488 interface image..."),
            ITEM(40047, "&Retro Replay image..."),
            ITEM(40048, "Super Snapshot &4 image..."),
            ITEM(40049, "Super Snapshot &5 image..."),
            ITEM(40058, "Set cartridge as &default"),
        END,
        ITEM(40059, "Detach cartridge &image"),
        ITEM(40149, "Cartridge free&ze\tAlt+Z"),
        CHECK(40003, "&Pause\tCtrl+Alt+P"),
        ITEM(40146, "&Monitor\tAlt+M"),
        SUB("&Reset"),
            ITEM(40005, "&Hard\tCtrl+Alt+R"),
            ITEM(40006, "&Soft\tAlt+R"),
        END,
        ITEM(40001, "E&xit\tAlt+X"),
    END,
    SUB("Sna&pshot"),
        ITEM(40080, "Load snapshot &image...\tAlt+L"),
        ITEM(40081, "Save sna&pshot image...\tAlt+S"),
        ITEM(40151, "&Load quicksnapshot image\tCtrl+Alt+L"),
        ITEM(40150, "&Save quicksnapshot image\tCtrl+Alt+S"),
        ITEM(40082, "Save Screenshot\tAlt+C"),
        ITEM(40083, "Start/Stop Soundshot\tAlt+U"),
    END,
    SUB("&Options"),
        SUB("&Refresh rate"),
            RADIO(40100, "&Auto"),
            RADIO(40101, "1/&1"),
            RADIO(40102, "1/&2"),
            RADIO(40103, "1/&3"),
            RADIO(40104, "1/&4"),
            RADIO(40105, "1/&5"),
            RADIO(40106, "1/&6"),
            RADIO(40107, "1/&7"),
            RADIO(40108, "1/&8"),
            RADIO(40109, "1/&9"),
            RADIO(40110, "1/1&0"),
        END,
        SUB("&Maximum Speed"),
            RADIO(40120, "&200%"),
            RADIO(40121, "&100%"),
            RADIO(40122, "&50%"),
            RADIO(40123, "&20%"),
            RADIO(40124, "1&0%"),
            RADIO(40125, "No &limit"),
        END,
        CHECK(40129, "&Warp mode\tAlt+W"),
        CHECK(40200, "Fullscreen\tAlt+D"),
        CHECK(40023, "Video &cache"),
        CHECK(40020, "&Double size"),
        CHECK(40021, "Dou&ble scan"),
        CHECK(40209, "Fast PAL"),
        ITEM(40184, "Swap &Joystick\tAlt+J"),
        CHECK(40019, "&Sound playback"),
        CHECK(40022, "&True drive emulation"),
        CHECK(40193, "&Virtual device traps"),
        SUB("Vide&o standard"),
            RADIO(40140, "&PAL-G"),
            RADIO(40141, "&NTSC-M"),
            RADIO(40142, "&Old NTSC-M"),
        END,
        CHECK(40185, "Emulator &Identification"),
        CHECK(40187, "&1351 mouse emulation\tAlt+Q"),
    END,
    SUB("S&ettings"),
        ITEM(40210, "Video settings..."),
        ITEM(40093, "&Device settings..."),
        ITEM(40030, "D&rive settings..."),
        ITEM(40188, "D&atasette settings..."),
        ITEM(40130, "&VIC-II settings..."),
        ITEM(40143, "&Joystick settings..."),
        ITEM(40144, "S&ound settings..."),
        ITEM(40202, "S&ID settings..."),
        ITEM(40180, "R&EU settings..."),
        ITEM(40090, "&Save current settings"),
        ITEM(40091, "&Load saved settings"),
        ITEM(40092, "Set de&fault settings"),
        CHECK(40199, "Save settings on e&xit"),
        CHECK(40201, "&Confirm on exit"),
    END,
    SUB("&Help"),
        ITEM(40002, "&About..."),
        ITEM(40197, "Command line &options"),
        ITEM(40194, "&Contributors"),
        ITEM(40195, "&License"),
        ITEM(40196, "No &warranty"),
    END,
};

#undef ITEM
#undef CHECK
#undef RADIO
#undef SUB
#undef END

// Evaluated at compile time, because the result sizes an array; a new table entry enlarges it
// without further edits. Every item needs a nonzero command: one with 0 would not be counted here,
// yet ui_menu_build_level would still take a slot for it.
static constexpr int ui_menu_count_commands()
{
    int n = 0;
    for (const UiMenuEntry &e : ui_menu_101)
        n += e.command != 0;
    return n;
}
constexpr int UI_MENU_NUM_ITEMS = ui_menu_count_commands();

// The address of a record is the data of its item's activate handler, so records must stay in
// place while the widgets live.
struct UiMenuItem {
    GtkWidget *window;
    GtkWidget *widget;
    int command;
    int check;  // a check item: its ticks are set
    // Id of the activate connection, needed to block it while a tick is set.
    gulong handler;
};

// One window's slot. After the window is destroyed, window and bar are null and no items are left,
// but the accelerator group stays.
struct UiMenuWindow {
    GtkWidget *window;
    GtkWidget *bar;
    GtkAccelGroup *accel_group;  // our reference, dropped by the exit handler
    UiMenuItem items[UI_MENU_NUM_ITEMS];
    int num_items;
};

// Static storage keeps the slots at fixed addresses, which the signal handlers rely on. Slots are
// handed out in order and not given back; the open flag is shared by all windows.
static struct {
    UiMenuWindow windows[UI_MAX_WINDOWS];
    int num_windows;
    int open;  // inside a menu loop
} ui_menu_state;

static UiMenuWindow *ui_menu_window(GtkWidget *window)
{
    for (int i = 0; i < ui_menu_state.num_windows; i++) {
        // The slot of a destroyed window holds null, so without the second test a null argument
        // would find that dead slot.
        if (ui_menu_state.windows[i].window == window && window != nullptr)
            return &ui_menu_state.windows[i];
    }
    return nullptr;
}

// Splits a table text into a GTK mnemonic label and a shortcut text: "Drive 1&0\tAlt+0" gives
// "Drive 1_0" and "Alt+0". Without a tab the shortcut is empty. Both buffers need room for at
// least the terminator.
void ui_menu_split_text(const char *text, char *label, int label_size, char *shortcut, int shortcut_size)
{
    int n = 0;
    const char *p = text;
    for (; *p != '\0' && *p != '\t'; p++) {
        // One pass may write two characters, and the terminator needs one more. With 128 bytes the
        // last pass starts at n = 125, can end at 127 and leaves the final byte for the
        // terminator.
        if (n + 2 >= label_size)
            break;
        if (*p == '&') {
            label[n++] = '_';
        } else if (*p == '_') {
            // A single underscore would mark a mnemonic in GTK; a doubled one shows as a plain
            // underscore.
            label[n++] = '_';
            label[n++] = '_';
        } else {
            label[n++] = *p;
        }
    }
    label[n] = '\0';
    // Searches the whole text rather than going on from p, so the shortcut is found even when the
    // label was cut short.
    const char *tab = strchr(text, '\t');
    snprintf(shortcut, (size_t)shortcut_size, "%s", tab != nullptr ? tab + 1 : "");
}

/* ------------------------------------------------------------------------ */
/* Menu loop */

static void ui_menu_on_show(GtkWidget *, gpointer window)
{
    // Comes before the test of the open flag, so moving along the bar to another menu refreshes
    // the items as well; the steps after the test run once per menu loop.
    ui_update_menu_checks((GtkWidget *)window);
    if (ui_menu_state.open)
        return;
    ui_menu_state.open = 1;
    vsync_suspend_speed_eval();
    // The menu takes the keys now: a key held for it is let go in the machine.
    kbd_release_all();
}

static void ui_menu_on_deactivate(GtkMenuShell *, gpointer)
{
    // Connected to the bar and not to the single menus, so the flag stays set while the user moves
    // from one menu to the next.
    ui_menu_state.open = 0;
}

int ui_menu_is_open()
{
    return ui_menu_state.open;
}

/* ------------------------------------------------------------------------ */
/* Building */

static void ui_menu_on_activate(GtkMenuItem *, gpointer data)
{
    const UiMenuItem *item = (const UiMenuItem *)data;
    // Sent without UI_ACCELERATOR_FLAG, which tells a menu choice from a key press.
    ui_dispatch_command((unsigned int)item->command, 0, item->window);
}

// The item's child: the mnemonic label, and the shortcut text at the right.
static void ui_menu_fill_item(GtkWidget *item, const char *text)
{
    char label[128], shortcut[64];
    ui_menu_split_text(text, label, sizeof label, shortcut, sizeof shortcut);
    // A menu item holds a single child, so both labels go into a box. The first one expands and
    // thereby pushes the shortcut to the right edge.
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    GtkWidget *l = gtk_label_new_with_mnemonic(label);
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
    gtk_box_pack_start(GTK_BOX(box), l, TRUE, TRUE, 0);
    if (shortcut[0] != '\0') {
        GtkWidget *s = gtk_label_new(shortcut);
        gtk_style_context_add_class(gtk_widget_get_style_context(s), "accelerator");
        gtk_box_pack_end(GTK_BOX(box), s, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(item), box);
}

// Builds the entries from *pos up to the END of this level into the shell.
static void ui_menu_build_level(UiMenuWindow *w, GtkWidget *shell, int *pos, int top)
{
    // All levels of the recursion share *pos. For "&File" at entry 0 the inner call starts at
    // entry 1 and reads through the matching END, so the outer loop goes on with "Sna&pshot".
    constexpr int n = (int)(sizeof ui_menu_101 / sizeof ui_menu_101[0]);
    while (*pos < n) {
        const UiMenuEntry &e = ui_menu_101[(*pos)++];
        if (e.kind == UI_MENU_END)
            return;
        if (e.kind == UI_MENU_SUB) {
            GtkWidget *item = gtk_menu_item_new();
            ui_menu_fill_item(item, e.text);
            GtkWidget *menu = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(menu), w->accel_group);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
            // Top-level menus are enough: a nested menu can only open from one that is already
            // showing, and the refresh covers every item of the window.
            if (top)
                g_signal_connect(menu, "show", G_CALLBACK(ui_menu_on_show), w->window);
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
            ui_menu_build_level(w, menu, pos, 0);
            continue;
        }
        // Radio entries are plain check items without a GTK group, so ticking one does not clear
        // its neighbours; ui_update_menu_checks sets each of them by its own command.
        GtkWidget *item = e.kind == UI_MENU_ITEM ? gtk_menu_item_new() : gtk_check_menu_item_new();
        if (e.kind == UI_MENU_RADIO)
            gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
        ui_menu_fill_item(item, e.text);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        // Cannot run past the array, whose size was counted from the same table.
        UiMenuItem *mi = &w->items[w->num_items++];
        mi->window = w->window;
        mi->widget = item;
        mi->command = e.command;
        mi->check = e.kind != UI_MENU_ITEM;
        mi->handler = g_signal_connect(item, "activate", G_CALLBACK(ui_menu_on_activate), mi);
    }
}

static void ui_menu_on_window_destroy(GtkWidget *, gpointer data)
{
    UiMenuWindow *w = (UiMenuWindow *)data;
    // GTK is taking the widgets down, so the pointers to them are dropped; lookups by window then
    // miss this slot. The group is left alone, since its reference is released in
    // ui_menu_shutdown.
    w->window = nullptr;
    w->bar = nullptr;
    w->num_items = 0;
}

static gboolean ui_menu_on_accelerator(GtkAccelGroup *, GObject *acceleratable, guint, GdkModifierType,
                                       gpointer command)
{
    // The command number travels inside the data pointer, and the object the group is attached to
    // is the window. The flag marks the command as coming from the keyboard.
    ui_dispatch_command(GPOINTER_TO_UINT(command) + UI_ACCELERATOR_FLAG, 0, GTK_WIDGET(acceleratable));
    // TRUE reports the key as handled, so GTK does not offer it to anything else.
    return TRUE;
}

GtkWidget *ui_menu_create(GtkWidget *window)
{
    if (ui_menu_state.num_windows == UI_MAX_WINDOWS)
        return nullptr;
    UiMenuWindow *w = &ui_menu_state.windows[ui_menu_state.num_windows++];
    // Has to be set before the build, which copies it into every item record and into the "show"
    // connections.
    w->window = window;
    w->num_items = 0;
    // This reference is ours; the window takes another one when the group is added to it, so the
    // group outlives the window until the shutdown.
    w->accel_group = gtk_accel_group_new();
    for (const UiAccelerator &a : ui_c64_accelerators) {
        // Translates the table's own modifier bits into GDK's; an entry with both bits set, as for
        // Ctrl+Alt+R, needs both keys. GDK_MOD1_MASK is normally the Alt key.
        int mods = ((a.modifiers & UI_ACCEL_CTRL) ? GDK_CONTROL_MASK : 0) | ((a.modifiers & UI_ACCEL_ALT) ? GDK_MOD1_MASK : 0);
        GClosure *closure = g_cclosure_new(G_CALLBACK(ui_menu_on_accelerator), GUINT_TO_POINTER((guint)a.command), nullptr);
        gtk_accel_group_connect(w->accel_group, a.keyval, (GdkModifierType)mods, (GtkAccelFlags)0, closure);
    }
    gtk_window_add_accel_group(GTK_WINDOW(window), w->accel_group);
    g_signal_connect(window, "destroy", G_CALLBACK(ui_menu_on_window_destroy), w);

    w->bar = gtk_menu_bar_new();
    g_signal_connect(w->bar, "deactivate", G_CALLBACK(ui_menu_on_deactivate), nullptr);
    int pos = 0;
    // The 1 marks the bar's own level, whose menus get the "show" handler.
    ui_menu_build_level(w, w->bar, &pos, 1);
    // The bar never takes the keyboard focus from the picture.
    gtk_widget_set_can_focus(w->bar, FALSE);
    // Gives the items their right state at once, without waiting for a first menu to be shown.
    ui_update_menu_checks(window);
    return w->bar;
}

void ui_menu_bar_set_visible(GtkWidget *window, int visible)
{
    UiMenuWindow *w = ui_menu_window(window);
    if (w == nullptr || w->bar == nullptr)
        return;
    if (visible)
        gtk_widget_show(w->bar);
    else
        gtk_widget_hide(w->bar);
}

int ui_menu_bar_visible(GtkWidget *window)
{
    UiMenuWindow *w = ui_menu_window(window);
    // Reports the bar's own visibility flag; it can be 1 while the window around it is hidden.
    return w != nullptr && w->bar != nullptr && gtk_widget_get_visible(w->bar);
}

void ui_update_menu_checks(GtkWidget *window)
{
    UiMenuWindow *w = ui_menu_window(window);
    if (w == nullptr)
        return;
    for (int i = 0; i < w->num_items; i++) {
        UiMenuItem *mi = &w->items[i];
        // Applies to plain commands too, hence before the test for check items.
        gtk_widget_set_sensitive(mi->widget, ui_command_available(mi->command));
        if (!mi->check)
            continue;
        int tick = ui_menu_tick(mi->command);
        // A negative answer means there is no tick to set, so the item keeps its present state.
        if (tick < 0)
            continue;
        // GTK activates a check item whenever its state really changes: ticking 40003 here
        // unblocked would dispatch the pause command again. A click also flips the item by itself,
        // even a radio entry already chosen, and this refresh returns it to the state ui_menu_tick
        // reports.
        g_signal_handler_block(mi->widget, mi->handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi->widget), tick);
        g_signal_handler_unblock(mi->widget, mi->handler);
    }
}

GtkWidget *ui_menu_find_item(GtkWidget *window, int command)
{
    UiMenuWindow *w = ui_menu_window(window);
    // Returns the first match in table order; an unknown or destroyed window gives null, as does
    // an unknown command.
    for (int i = 0; w != nullptr && i < w->num_items; i++) {
        if (w->items[i].command == command)
            return w->items[i].widget;
    }
    return nullptr;
}

GtkWidget *ui_menu_get_bar(GtkWidget *window)
{
    UiMenuWindow *w = ui_menu_window(window);
    return w != nullptr ? w->bar : nullptr;
}

void ui_menu_shutdown()
{
    for (int i = 0; i < ui_menu_state.num_windows; i++) {
        UiMenuWindow *w = &ui_menu_state.windows[i];
        // Goes through the slots of destroyed windows as well, because they still hold their
        // group. Clearing the pointer makes a second call release nothing twice.
        if (w->accel_group != nullptr) {
            g_object_unref(w->accel_group);
            w->accel_group = nullptr;
        }
    }
}
