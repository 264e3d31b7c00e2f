// The monitor's disassembly window: a scrollable disassembly of one memory
// space that follows the program counter, colours the PC line and the
// breakpoints, and sets, removes, enables and disables breakpoints with the
// mouse.
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;

// The window's commands besides the memory spaces (42016-42018).
enum {
    MONDIS_CMD_GOTO_PC = 42024,
    MONDIS_CMD_SET = 42026,
    MONDIS_CMD_UNSET = 42027,
    MONDIS_CMD_ENABLE = 42028,
    MONDIS_CMD_DISABLE = 42029,
};

// Text and background of a line with these view flags, as 0xRRGGBB.
void mondis_line_colours(int flags, uint32_t *text, uint32_t *background);

// Runs one of the window's commands on the line selected last.
void mondis_command(GtkWidget *window, int command);
// The line menu for a click at (x, y) of the text area, not yet shown; it
// belongs to the window and goes with the next one or with the window.
GtkWidget *mondis_line_menu(GtkWidget *window, int x, int y);
// The text area (for tests: clicks and painting).
GtkWidget *mondis_area(GtkWidget *window);
