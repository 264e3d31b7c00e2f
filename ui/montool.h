// The monitor's tool windows (register and disassembly windows) as the
// monitor frame and the windows themselves see each other: the private
// messages, the common window frame and the frame's services.
//
// A tool window is a utility window transient for the monitor frame. Each
// carries a message procedure; the frame talks to it only through
// montool_send, as it would through window messages.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef void *gpointer;
typedef void (*GDestroyNotify)(gpointer data);

// Private messages. MONWIN_SET_MEMSPACE takes the command 42016, 42017 or
// 42018 as wparam; MONWIN_GET_TYPE writes the window's type to *lparam.
enum {
    MONWIN_SET_MEMSPACE = 1281,
    MONWIN_GET_TYPE = 1282,
    MONWIN_SUSPEND = 1283,
    MONWIN_UPDATE = 1284,
    // The window got the focus and is the frame's active tool window now:
    // it shows its memory space (monitor_window_show_memspace).
    MONTOOL_ACTIVATE = 6,
};

// Types in the layout and answered to MONWIN_GET_TYPE.
enum {
    MONWIN_TYPE_CONSOLE = 1,
    MONWIN_TYPE_DISASSEMBLY = 2,
    MONWIN_TYPE_REGISTER = 3,
};

// The memory-space commands and the memory space each one shows.
enum {
    MONWIN_CMD_COMPUTER = 42016,
    MONWIN_CMD_DRIVE8 = 42017,
    MONWIN_CMD_DRIVE9 = 42018,
};
inline int montool_command_space(int command)
{
    return command - MONWIN_CMD_COMPUTER + 1;
}

typedef void (*MontoolProc)(GtkWidget *window, int message, int wparam, int *lparam);

// A new tool window (not yet shown) owned by the frame, with its type, its
// title, its class name (the window role), its procedure and its state,
// which is released with free_state when the window is destroyed. The
// common frame answers MONWIN_GET_TYPE itself, tells the frame of the
// activation before the procedure gets MONTOOL_ACTIVATE, and tells it when
// the window is destroyed.
GtkWidget *montool_window_new(GtkWidget *frame, int type, const char *title, const char *role, MontoolProc proc,
                              gpointer state, GDestroyNotify free_state);
void montool_send(GtkWidget *window, int message, int wparam, int *lparam);
gpointer montool_state(GtkWidget *window);
// The character cell of the tool windows' fixed-pitch font, measured on a
// blank, and the font itself.
void montool_measure(GtkWidget *widget, int *width, int *height);
struct _PangoFontDescription;
const struct _PangoFontDescription *montool_font();

// The two kinds (ui/monregwin.cpp, ui/mondiswin.cpp).
GtkWidget *monitor_reg_window_new(GtkWidget *frame);
GtkWidget *monitor_dis_window_new(GtkWidget *frame);

// Served by the frame (ui/monwin.cpp).
// Shows the tool window's memory space on the frame's memory-space
// commands and in the window's title.
void monitor_window_show_memspace(GtkWidget *tool, int memspace);
void monwin_tool_activated(GtkWidget *tool);
void monwin_tool_destroyed(GtkWidget *tool);
