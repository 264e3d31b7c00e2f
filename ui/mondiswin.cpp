// The monitor's disassembly window over a DisassemblyView. The view holds
// the memory space, the first address shown and the selected line; this
// file paints its lines, maps the scroll bar and the mouse to it and runs
// the line menu's commands.
//
// - The scroll bar's position is the view's first address (range 0 to
//   65536); every scroll asks the view and puts the position back to the
//   first address it answers.
// - A left press runs the default action of the line under the pointer, a
//   right press shows the line menu; both first select that line's address
//   in the view (mon_disassembly_get_line_state).
#include "ui/mondiswin.h"

#include <gtk/gtk.h>

#include "monitor/mon_disassembly.h"
#include "ui/montool.h"

// Turns a DisassemblyView into a GTK window and keeps no copy of the listing: each paint asks the
// view for its lines again. Scrolling, commands and updates change the view first, then
// mondis_show_first_address brings the scroll bar and the text into line with it. A click selects
// its line before a command runs, since the commands name no line themselves. One DisassemblyPane,
// attached to the window through montool, is shared by the handlers and released in mondis_free.
enum {
    MONDIS_SIZE = 300,
};

// The pane owns the view; the widgets belong to GTK and are only borrowed here.
struct DisassemblyPane {
    int char_width;
    int char_height;
    DisassemblyView *view;
    GtkWidget *window;
    GtkWidget *area;
    GtkAdjustment *adjustment;
    GtkWidget *menu;  // the line menu shown last
};

// The PC colours win over the breakpoint colours, so a disabled breakpoint on the PC line shows as
// plain blue and only an enabled one turns it teal. Off the PC line a disabled breakpoint is
// yellow.
void mondis_line_colours(int flags, uint32_t *text, uint32_t *background)
{
    const uint32_t white = 0xffffff, black = 0, blue = 0x0000ff, teal = 0x008080, red = 0xff0000,
                   yellow = 0xffff00;
    int breakpoint = (flags & MON_DIS_FLAG_BREAKPOINT) != 0;
    int enabled = (flags & MON_DIS_FLAG_BREAKPOINT_ENABLED) != 0;
    if (flags & MON_DIS_FLAG_PC) {
        *text = white;
        *background = breakpoint && enabled ? teal : blue;
    } else {
        *text = black;
        *background = !breakpoint ? white : enabled ? red : yellow;
    }
}

static void mondis_set_colour(cairo_t *cr, uint32_t rgb)
{
    // Cairo takes each channel as 0 to 1: 0x008080 becomes 0, 128/255 and 128/255.
    cairo_set_source_rgb(cr, (rgb >> 16 & 255) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb & 255) / 255.0);
}

static gboolean mondis_draw(GtkWidget *area, cairo_t *cr, gpointer data)
{
    DisassemblyPane *p = (DisassemblyPane *)data;
    int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
    // One row more than fits, so that a partly visible last row is painted too: a height of 300
    // with 16-pixel cells gives 18 + 1 = 19 rows, the last one cut after 12 pixels. The view also
    // gets n - 1, here 18, the count of whole rows.
    int n = height / p->char_height + 1;
    DisassemblyLine *lines = mon_disassembly_get_lines(p->view, n, n - 1);
    PangoLayout *layout = gtk_widget_create_pango_layout(area, nullptr);
    pango_layout_set_font_description(layout, montool_font());
    int i = 0;
    for (DisassemblyLine *l = lines; l != nullptr; l = l->next, i++) {
        uint32_t text, background;
        mondis_line_colours(l->flags, &text, &background);
        mondis_set_colour(cr, background);
        cairo_rectangle(cr, 0, i * p->char_height, width, p->char_height);
        cairo_fill(cr);
        mondis_set_colour(cr, text);
        pango_layout_set_text(layout, l->text, -1);
        cairo_move_to(cr, 0, i * p->char_height);
        pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    // The list was made for this paint alone and is handed back to the view's module here.
    mon_disassembly_free_lines(lines);
    return TRUE;
}

static void mondis_repaint(DisassemblyPane *p)
{
    gtk_widget_queue_draw(p->area);
}

static void mondis_show_first_address(DisassemblyPane *p)
{
    // Setting the value does not emit "change-value", so this cannot run mondis_change_value
    // again. The repaint is asked for separately because the lines or their colours may have
    // changed while the first address stayed the same.
    gtk_adjustment_set_value(p->adjustment, p->view->first_address);
    mondis_repaint(p);
}

// Translates the scroll bar's request into a move of the view. Steps and pages go by the view's
// own idea of a line or page, not by the adjustment's increments. Returning TRUE keeps GTK from
// applying its proposed value over the address the view settled on.
static gboolean mondis_change_value(GtkRange *, GtkScrollType scroll, gdouble value, gpointer data)
{
    DisassemblyPane *p = (DisassemblyPane *)data;
    switch (scroll) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
        mon_disassembly_scroll(p->view, MON_SCROLL_UP);
        break;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
        mon_disassembly_scroll(p->view, MON_SCROLL_DOWN);
        break;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
        mon_disassembly_scroll(p->view, MON_SCROLL_PAGE_UP);
        break;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
        mon_disassembly_scroll(p->view, MON_SCROLL_PAGE_DOWN);
        break;
    case GTK_SCROLL_JUMP:
        // Clamped before the cast, because the bar's range ends at 65536, one past the last
        // address: a drag to the very end gives 0xffff.
        mon_disassembly_set_address(p->view, (WORD)(value < 0 ? 0 : value > 0xffff ? 0xffff : value));
        break;
    default:
        return FALSE;
    }
    mondis_show_first_address(p);
    return TRUE;
}

// The wheel over the text scrolls by lines, as the scroll bar's arrows do.
static gboolean mondis_scroll_event(GtkWidget *, GdkEventScroll *event, gpointer data)
{
    DisassemblyPane *p = (DisassemblyPane *)data;
    if (event->direction == GDK_SCROLL_UP)
        mon_disassembly_scroll(p->view, MON_SCROLL_UP);
    else if (event->direction == GDK_SCROLL_DOWN)
        mon_disassembly_scroll(p->view, MON_SCROLL_DOWN);
    else
        return FALSE;
    mondis_show_first_address(p);
    return TRUE;
}

// Does nothing for a window without state; an unknown command returns before anything is redrawn.
void mondis_command(GtkWidget *window, int command)
{
    DisassemblyPane *p = (DisassemblyPane *)montool_state(window);
    if (p == nullptr)
        return;
    switch (command) {
    case MONDIS_CMD_GOTO_PC:
        mon_disassembly_update_pc(p->view);
        break;
    case MONDIS_CMD_SET:
        mon_disassembly_set_breakpoint(p->view);
        break;
    case MONDIS_CMD_UNSET:
        mon_disassembly_unset_breakpoint(p->view);
        break;
    case MONDIS_CMD_ENABLE:
        mon_disassembly_enable_breakpoint(p->view);
        break;
    case MONDIS_CMD_DISABLE:
        mon_disassembly_disable_breakpoint(p->view);
        break;
    case MONWIN_CMD_COMPUTER:
    case MONWIN_CMD_DRIVE8:
    case MONWIN_CMD_DRIVE9:
        // Goes through the window's own message procedure, so the view, the frame's checks and the
        // title change together as they do for the frame's commands. The PC update must follow,
        // since it works on the space just set.
        montool_send(window, MONWIN_SET_MEMSPACE, command, nullptr);
        mon_disassembly_update_pc(p->view);
        break;
    default:
        return;
    }
    mondis_show_first_address(p);
}

// Ties each action bit of the view to its command and menu label. Row order is menu order, and
// mondis_action_command searches the same rows for the default action.
static const struct {
    int action;
    int command;
    const char *label;
} mondis_actions[] = {
    {MON_ACTION_SET, MONDIS_CMD_SET, "_set breakpoint"},
    {MON_ACTION_UNSET, MONDIS_CMD_UNSET, "_unset breakpoint"},
    {MON_ACTION_ENABLE, MONDIS_CMD_ENABLE, "_enable breakpoint"},
    {MON_ACTION_DISABLE, MONDIS_CMD_DISABLE, "_disable breakpoint"},
    {MON_ACTION_SPACE_COMPUTER, MONWIN_CMD_COMPUTER, "_Computer"},
    {MON_ACTION_SPACE_DISK8, MONWIN_CMD_DRIVE8, "Drive _8"},
    {MON_ACTION_SPACE_DISK9, MONWIN_CMD_DRIVE9, "Drive _9"},
};
enum { MONDIS_SPACES = MON_ACTION_SPACE_COMPUTER | MON_ACTION_SPACE_DISK8 | MON_ACTION_SPACE_DISK9 };

// Selects the line under (x, y); returns its actions and the default one.
static void mondis_line_state(DisassemblyPane *p, int x, int y, int *actions, int *default_action)
{
    *actions = *default_action = 0;
    // Pixels become character cells by whole division: with 16-pixel rows, y = 40 is row 2.
    // montool_measure never leaves a cell size of zero, so the division holds.
    mon_disassembly_get_line_state(p->view, x / p->char_width, y / p->char_height, actions, default_action);
}

// Expects a single action, not a mask of several. 0 means that no row matches, and the button
// handler then runs nothing.
static int mondis_action_command(int action)
{
    for (const auto &a : mondis_actions) {
        if (a.action == action)
            return a.command;
    }
    return 0;
}

// The menu may go first, with the text area it is attached to.
static void mondis_drop_menu(DisassemblyPane *p)
{
    GtkWidget *menu = p->menu;
    if (menu == nullptr)
        return;
    // The weak pointer goes before the menu does: it points into the pane, which mondis_free
    // deletes next, and a menu kept alive by another reference would otherwise write there later.
    g_object_remove_weak_pointer(G_OBJECT(menu), (gpointer *)&p->menu);
    p->menu = nullptr;
    gtk_widget_destroy(menu);
}

static void mondis_menu_activated(GtkMenuItem *item, gpointer data)
{
    GtkWidget *window = (GtkWidget *)g_object_get_data(G_OBJECT(item), "orba-window");
    mondis_command(window, GPOINTER_TO_INT(data));
}

static void mondis_menu_add(GtkWidget *menu, GtkWidget *window, int command, const char *label, int is_default,
                            int sensitive)
{
    GtkWidget *item = gtk_menu_item_new_with_mnemonic(label);
    // No default item in a menu here: the default action is shown in bold.
    if (is_default) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
        char *markup = g_strdup_printf("<b>%s</b>", label);
        // The label goes into the markup unescaped, so labels in the table must not contain & or
        // <.
        gtk_label_set_markup_with_mnemonic(GTK_LABEL(child), markup);
        g_free(markup);
    }
    gtk_widget_set_sensitive(item, sensitive);
    // The signal's data argument already carries the command, so the window travels on the item
    // itself.
    g_object_set_data(G_OBJECT(item), "orba-window", window);
    g_signal_connect(item, "activate", G_CALLBACK(mondis_menu_activated), GINT_TO_POINTER(command));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// Selects the clicked line even if no entry is chosen afterwards. Breakpoint entries appear only
// when the view offers them, the default one in bold; if any memory space is offered, all three
// appear and the unavailable ones are greyed. Returns null for a window without state.
GtkWidget *mondis_line_menu(GtkWidget *window, int x, int y)
{
    DisassemblyPane *p = (DisassemblyPane *)montool_state(window);
    if (p == nullptr)
        return nullptr;
    int actions, default_action;
    mondis_line_state(p, x, y, &actions, &default_action);
    mondis_drop_menu(p);
    GtkWidget *menu = p->menu = gtk_menu_new();
    // Clears p->menu when GTK disposes of the menu first, so mondis_drop_menu does not destroy it
    // twice.
    g_object_add_weak_pointer(G_OBJECT(menu), (gpointer *)&p->menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), p->area, nullptr);
    mondis_menu_add(menu, window, MONDIS_CMD_GOTO_PC, "go_to PC", 0, 1);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    for (const auto &a : mondis_actions) {
        if (a.action & MONDIS_SPACES)
            continue;
        if (actions & a.action)
            mondis_menu_add(menu, window, a.command, a.label, a.action == default_action, 1);
    }
    if (actions & MONDIS_SPACES) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        for (const auto &a : mondis_actions) {
            if (a.action & MONDIS_SPACES)
                mondis_menu_add(menu, window, a.command, a.label, 0, (actions & a.action) != 0);
        }
    }
    gtk_widget_show_all(menu);
    return menu;
}

static gboolean mondis_button_press(GtkWidget *, GdkEventButton *event, gpointer data)
{
    DisassemblyPane *p = (DisassemblyPane *)data;
    // GTK reports a double click as two plain presses plus an extra event; dropping the extra one
    // keeps it from running a further action.
    if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    if (event->button == 1) {
        int actions, default_action;
        mondis_line_state(p, (int)event->x, (int)event->y, &actions, &default_action);
        int command = mondis_action_command(default_action);
        if (command != 0)
            mondis_command(p->window, command);
        return TRUE;
    }
    if (event->button == 3) {
        GtkWidget *menu = mondis_line_menu(p->window, (int)event->x, (int)event->y);
        gtk_menu_popup_at_pointer(GTK_MENU(menu), (GdkEvent *)event);
        return TRUE;
    }
    return FALSE;
}

static void mondis_proc(GtkWidget *window, int message, int wparam, int *)
{
    DisassemblyPane *p = (DisassemblyPane *)montool_state(window);
    switch (message) {
    case MONTOOL_ACTIVATE:
        monitor_window_show_memspace(window, mon_disassembly_get_memspace(p->view));
        break;
    case MONWIN_SET_MEMSPACE:
        // The command is turned into a space number: 42017 gives 42017 - 42016 + 1 = 2.
        mon_disassembly_set_memspace(p->view, montool_command_space(wparam));
        monitor_window_show_memspace(window, mon_disassembly_get_memspace(p->view));
        mondis_repaint(p);
        break;
    case MONWIN_UPDATE:
        mon_disassembly_update(p->view);
        mondis_show_first_address(p);
        break;
    default:
        break;
    }
}

// Called once by the common frame while the window is destroyed. The menu must go before the pane,
// which holds its weak pointer.
static void mondis_free(gpointer data)
{
    DisassemblyPane *p = (DisassemblyPane *)data;
    mondis_drop_menu(p);
    mon_disassembly_free(p->view);
    delete p;
}

GtkWidget *monitor_dis_window_new(GtkWidget *frame)
{
    // The pane is made before its window because montool_window_new stores it; from that call on
    // the window owns it.
    DisassemblyPane *p = new DisassemblyPane{8, 16, mon_disassembly_new(), nullptr, nullptr, nullptr, nullptr};
    GtkWidget *window = montool_window_new(frame, MONWIN_TYPE_DISASSEMBLY, "Disassembly", "ORBA:Monitor:Dis",
                                           mondis_proc, p, mondis_free);
    p->window = window;
    gtk_window_set_default_size(GTK_WINDOW(window), MONDIS_SIZE, MONDIS_SIZE);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    p->area = gtk_drawing_area_new();
    montool_measure(p->area, &p->char_width, &p->char_height);
    // A drawing area gets no button or scroll events unless asked. Smooth scrolling is not
    // requested, as mondis_scroll_event handles only the up and down directions.
    gtk_widget_add_events(p->area, GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK);
    gtk_box_pack_start(GTK_BOX(box), p->area, TRUE, TRUE, 0);
    g_signal_connect(p->area, "draw", G_CALLBACK(mondis_draw), p);
    g_signal_connect(p->area, "button-press-event", G_CALLBACK(mondis_button_press), p);
    g_signal_connect(p->area, "scroll-event", G_CALLBACK(mondis_scroll_event), p);
    // Page size 0 lets the value reach the upper end, 65536.
    p->adjustment = gtk_adjustment_new(0, 0, 65536, 1, 16, 0);
    GtkWidget *scrollbar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, p->adjustment);
    gtk_box_pack_start(GTK_BOX(box), scrollbar, FALSE, FALSE, 0);
    g_signal_connect(scrollbar, "change-value", G_CALLBACK(mondis_change_value), p);
    gtk_adjustment_set_value(p->adjustment, mon_disassembly_scroll(p->view, 0));
    // Shows the contents only; the window itself stays hidden so that the caller can list and
    // place it first.
    gtk_widget_show_all(box);
    return window;
}

GtkWidget *mondis_area(GtkWidget *window)
{
    DisassemblyPane *p = (DisassemblyPane *)montool_state(window);
    return p != nullptr ? p->area : nullptr;
}
