// The console pane of the desktop: a cell grid in a fixed-pitch font that
// shows a ConsoleModel, edits its input line and lets the mouse select text
// for the clipboard. Consoles are known by name: reopening one keeps its
// text, cursor and history.
#pragma once

#include "monitor/mon_window.h"

typedef struct _GtkWidget GtkWidget;

struct ConsoleModel;

// Callbacks to the pane's owner: its close box was pressed (the pane is then
// gone), or its visible size changed.
struct ConsoleOwner {
    void (*closed)();
    void (*resized)(Console *console);
};

// Opens the pane (a header with the name and a close button above the cell
// grid); *pane gets the widget to pack.
Console *console_open_pane(const char *name, const ConsoleOwner *owner, GtkWidget **pane);
// Closes the pane as its close box does, but without telling the owner.
void console_close_pane(Console *console);
int console_out_text(Console *console, const char *text);
// A new string with the entered line (the caller frees it); "" when the pane
// closed or console_wake ended the wait.
char *console_in(Console *console);
void console_wake(Console *console);
ConsoleModel *console_get_model(Console *console);
// Hands back the other windows' input kept during output (console_in does
// it before each line; the monitor window when the monitor is left).
void console_replay_deferred();
// At shutdown (console_close_all): every pane and state goes.
void console_close_all_panes();
