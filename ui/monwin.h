// The desktop monitor window: the frame "ORBA monitor" with its menu, its
// toolbar and the monitor's console pane. monwin_install hands it to the
// monitor (see monitor/mon_window.h); without it the monitor keeps its
// stand-in on standard input and output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

void monwin_install();

// The text form of the layout setting "MonitorDimensions".
std::string monwin_layout_encode(const std::vector<uint8_t> &data);
// Returns 0 and the data, or -1 for an empty, short or corrupt text.
int monwin_layout_decode(const char *text, std::vector<uint8_t> *data);

// For tests: the frame (null while the window is closed) and its pane.
GtkWidget *monwin_get_frame();
GtkWidget *monwin_get_pane();
// Runs a frame command (menu or toolbar); returns -1 when it is unknown or
// insensitive now.
int monwin_command(int command);
int monwin_toolbar_entries();
// The register and disassembly windows, newest first, and the one the
// memory-space commands act on (null when none).
std::vector<GtkWidget *> monwin_get_tools();
GtkWidget *monwin_get_active_tool();
// How the command shows in the menu and on the toolbar: 0 when both agree
// (sensitive and checked set), -1 when they differ or it is unknown.
int monwin_command_state(int command, int *sensitive, int *checked);
