// The text of a console window without the window: the cell buffer, the
// output cursor, the input line being edited, its history and the mouse
// selection. The window (ui/console_window.cpp) only draws what this holds
// and feeds it keys and pointer positions, so every rule here is testable
// without a display.
//
// Invariants:
// - The buffer is capacity columns x capacity rows, blank-filled; the
//   visible size never exceeds the capacity, and the capacity never shrinks.
// - The cursor stays in rows 0 .. rows - 2: the last visible row is empty.
// - The input line holds at most CONSOLE_LINE_MAX characters and is edited
//   relative to the cell where it started, which moves up as the text scrolls.
#pragma once

#include <vector>

enum {
    CONSOLE_LINE_MAX = 60,
    CONSOLE_HISTORY = 20,
};

// Editing keys the window forwards (characters go through console_model_char).
enum ConsoleKey {
    CONSOLE_KEY_HOME,
    CONSOLE_KEY_END,
    CONSOLE_KEY_LEFT,
    CONSOLE_KEY_RIGHT,
    CONSOLE_KEY_UP,
    CONSOLE_KEY_DOWN,
    CONSOLE_KEY_INSERT,
    CONSOLE_KEY_DELETE,
};

// What a character asks of the window besides editing.
enum ConsoleAction {
    CONSOLE_ACTION_NONE,
    CONSOLE_ACTION_LINE_READY,  // Enter
    CONSOLE_ACTION_COPY,        // Ctrl+C
    CONSOLE_ACTION_LOG,         // Ctrl+L
    CONSOLE_ACTION_ESC,         // Esc
};

struct ConsoleModel {
    int columns = 80, rows = 25;
    int capacity_columns = 80, capacity_rows = 25;
    std::vector<char> text = std::vector<char>(80 * 25, ' ');
    int cursor_x = 0, cursor_y = 0;
    int char_width = 8, char_height = 16;

    char *history[CONSOLE_HISTORY] = {};
    int history_next = 0;
    int recall_depth = 0;

    char line[CONSOLE_LINE_MAX + 1] = {};
    int line_length = 0, line_pos = 0;
    int line_x = 0, line_y = 0;  // cell where the line started
    int insert_mode = 0;
    int line_ready = 0;
    int esc = 0;

    int selecting = 0, block_mode = 0, selection_shown = 0;
    int anchor_x = 0, anchor_y = 0;                            // pixels
    int sel_left = 0, sel_top = 0, sel_right = 0, sel_bottom = 0;  // pixels
};

void console_model_free(ConsoleModel *m);
char console_model_cell(const ConsoleModel *m, int column, int row);

// Output: printable characters, backspace, carriage return and line feed.
void console_model_put_char(ConsoleModel *m, int c);
void console_model_write(ConsoleModel *m, const char *text);
void console_model_scroll_up(ConsoleModel *m);
// New client size in pixels; returns 1 when the visible size changed.
int console_model_resize(ConsoleModel *m, int width, int height);

// Input: starts a new line at the cursor.
void console_model_begin_input(ConsoleModel *m);
void console_model_key(ConsoleModel *m, ConsoleKey key);
ConsoleAction console_model_char(ConsoleModel *m, int c);
void console_model_set_input_line(ConsoleModel *m, const char *text);
// Ends the input: a new string with the line (the caller frees it); a
// non-empty line is kept in the history.
char *console_model_take_line(ConsoleModel *m);
// The line as it stands, ended without Enter (the pane closed, a command
// came from the menu): ready with the text typed so far discarded.
void console_model_abort_input(ConsoleModel *m);

// Selection in client pixels.
void console_model_select_begin(ConsoleModel *m, int x, int y, int block);
void console_model_select_track(ConsoleModel *m, int x, int y, int width, int height);
void console_model_select_end(ConsoleModel *m, int x, int y, int width, int height);
void console_model_select_clear(ConsoleModel *m);
int console_model_cell_selected(const ConsoleModel *m, int column, int row);
// The selected text, lines ended with "\n", trailing blanks removed; a new
// string, or null when no selection is shown.
char *console_model_selection_text(const ConsoleModel *m);
