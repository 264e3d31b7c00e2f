// The console's text, input line, history and selection (see the header for
// the invariants). Nothing here draws: the window repaints from the buffer
// after every call that changed it.
#include "ui/console_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util.h"

// Frees the history strings but not the record itself. Each slot is set to null, so a second call
// does nothing and recall with the Up key finds an empty history.
void console_model_free(ConsoleModel *m)
{
    for (char *&h : m->history) {
        free(h);
        h = nullptr;
    }
}

// Bounds are those of the allocated buffer, not of the visible columns and rows; a position
// outside it reads as a blank.
char console_model_cell(const ConsoleModel *m, int column, int row)
{
    if (column < 0 || row < 0 || column >= m->capacity_columns || row >= m->capacity_rows)
        return ' ';
    return m->text[(size_t)row * m->capacity_columns + column];
}

// Does no range check: the caller keeps the cursor inside the buffer, whose row stride is
// capacity_columns, not columns.
static void console_model_store(ConsoleModel *m, int column, int row, char c)
{
    m->text[(size_t)row * m->capacity_columns + column] = c;
}

// Moves the whole buffer up one row, including rows below the visible part, and blanks the last
// one. Everything that refers to a row has to follow the text, so the cursor and the start of the
// input line move up too.
void console_model_scroll_up(ConsoleModel *m)
{
    size_t row = m->capacity_columns;
    std::memmove(m->text.data(), m->text.data() + row, m->text.size() - row);
    std::fill(m->text.end() - (ptrdiff_t)row, m->text.end(), ' ');
    if (m->cursor_y > 0)
        m->cursor_y--;
    // May go below zero when the start of a long input line leaves the top;
    // console_model_redraw_line brings it back to row 0.
    m->line_y--;
    // The selection is kept in window pixels, so after a scroll it would mark different text.
    m->selection_shown = 0;
}

static void console_model_next_row(ConsoleModel *m)
{
    m->cursor_x = 0;
    m->cursor_y++;
    // Keeps the last visible row empty. The loop ends because console_model_resize allows no fewer
    // than two rows: the cursor can always come to rest at rows - 2.
    while (m->cursor_y >= m->rows - 1)
        console_model_scroll_up(m);
}

void console_model_put_char(ConsoleModel *m, int c)
{
    c &= 0xff;
    // New output drops a finished selection, but one still being dragged stays.
    if (m->selection_shown && !m->selecting)
        m->selection_shown = 0;
    if (c >= 32) {
        console_model_store(m, m->cursor_x, m->cursor_y, (char)c);
        // Wraps at once: with 80 columns, a character stored in column 79 leaves the cursor in
        // column 0 of the next row.
        if (++m->cursor_x >= m->columns)
            console_model_next_row(m);
    } else if (c == 8) {
        // Column 0 is as far left as the cursor goes.
        if (m->cursor_x > 0) {
            m->cursor_x--;
            console_model_store(m, m->cursor_x, m->cursor_y, ' ');
        }
    } else if (c == 10 || c == 13) {
        // CR and LF each start a new row, so a CR LF pair advances two.
        console_model_next_row(m);
    }
}

void console_model_write(ConsoleModel *m, const char *text)
{
    for (const char *p = text; *p; p++)
        console_model_put_char(m, (unsigned char)*p);
}

// Rounds up, so a partly covered cell counts: with 8-pixel cells, 640 pixels give 80 and 641 give
// 81.
static int console_model_cells(int pixels, int cell)
{
    return (pixels + cell - 1) / cell;
}

// Fits the visible grid to a window size in pixels. The buffer grows when needed and never
// shrinks, so text cut off by a narrower window is still stored. Returns nonzero if the visible
// columns or rows changed.
int console_model_resize(ConsoleModel *m, int width, int height)
{
    // Two rows at least: the cursor needs one above the empty last row.
    int columns = std::max(1, console_model_cells(width, m->char_width));
    int rows = std::max(2, console_model_cells(height, m->char_height));
    if (columns > m->capacity_columns || rows > m->capacity_rows) {
        // Grows in steps so that dragging a window edge does not reallocate each time: from a
        // capacity of 80, a need for 81 columns gives 120, and a need for 200 gives 200.
        int cap_columns = std::max(m->capacity_columns + 40, columns);
        int cap_rows = std::max(m->capacity_rows + 20, rows);
        std::vector<char> text((size_t)cap_columns * cap_rows, ' ');
        // Copied row by row because the stride changes with the capacity.
        for (int r = 0; r < m->capacity_rows; r++)
            std::memcpy(&text[(size_t)r * cap_columns], &m->text[(size_t)r * m->capacity_columns],
                        m->capacity_columns);
        m->text.swap(text);
        m->capacity_columns = cap_columns;
        m->capacity_rows = cap_rows;
    }
    int changed = columns != m->columns || rows != m->rows;
    m->columns = columns;
    m->rows = rows;
    if (m->cursor_x >= m->columns)
        m->cursor_x = m->columns - 1;
    // A lower window height may leave the cursor on or below the last row; scrolling keeps the
    // newest text in view.
    while (m->cursor_y >= m->rows - 1)
        console_model_scroll_up(m);
    return changed;
}

/* ------------------------------------------------------------------------ */
/* Input line */

void console_model_begin_input(ConsoleModel *m)
{
    m->line_length = m->line_pos = 0;
    m->line[0] = '\0';
    m->line_ready = 0;
    m->insert_mode = 0;
    m->recall_depth = 0;
    m->line_x = m->cursor_x;
    m->line_y = m->cursor_y;
}

// Puts the cursor on the cell of line position pos.
static void console_model_place(ConsoleModel *m, int pos)
{
    // The line wraps at the window width: with 80 columns, line_x 10 and pos 75 give cell 85,
    // which is column 5 of the row below line_y.
    int cell = m->line_x + pos;
    m->cursor_x = cell % m->columns;
    m->cursor_y = m->line_y + cell / m->columns;
    while (m->cursor_y >= m->rows - 1) {
        console_model_scroll_up(m);
    }
}

// Redraws the line from its start, blanking what an older, longer line
// left, and puts the cursor back at the editing position.
static void console_model_redraw_line(ConsoleModel *m, int old_length)
{
    m->cursor_x = m->line_x;
    m->cursor_y = std::max(0, m->line_y);
    m->line_y = m->cursor_y;
    for (int i = 0; i < m->line_length; i++)
        console_model_put_char(m, (unsigned char)m->line[i]);
    for (int i = m->line_length; i < old_length; i++)
        console_model_put_char(m, ' ');
    // Writing the line may have scrolled the buffer and lowered line_y, so the position is worked
    // out afresh from it.
    console_model_place(m, m->line_pos);
}

void console_model_set_input_line(ConsoleModel *m, const char *text)
{
    int old = m->line_length;
    std::strncpy(m->line, text, CONSOLE_LINE_MAX);
    // strncpy writes no terminator when the text fills the whole limit.
    m->line[CONSOLE_LINE_MAX] = '\0';
    m->line_length = m->line_pos = (int)std::strlen(m->line);
    console_model_redraw_line(m, old);
}

void console_model_key(ConsoleModel *m, ConsoleKey key)
{
    switch (key) {
    case CONSOLE_KEY_HOME:
        m->line_pos = 0;
        break;
    case CONSOLE_KEY_END:
        m->line_pos = m->line_length;
        break;
    case CONSOLE_KEY_LEFT:
        if (m->line_pos > 0)
            m->line_pos--;
        break;
    case CONSOLE_KEY_RIGHT:
        if (m->line_pos < m->line_length)
            m->line_pos++;
        break;
    case CONSOLE_KEY_UP:
        if (m->recall_depth < CONSOLE_HISTORY) {
            m->recall_depth++;
            // recall_depth counts back from the next free slot, 1 being the newest line. Adding
            // CONSOLE_HISTORY keeps the index from going negative: with history_next 0 and depth 1
            // it is the last slot.
            const char *h = m->history[(m->history_next - m->recall_depth + CONSOLE_HISTORY) % CONSOLE_HISTORY];
            if (h == nullptr)
                m->recall_depth--;
            else
                console_model_set_input_line(m, h);
        }
        return;
    case CONSOLE_KEY_DOWN:
        if (m->recall_depth <= 1) {
            m->recall_depth = 0;
            console_model_set_input_line(m, "");
        } else {
            m->recall_depth--;
            const char *h = m->history[(m->history_next - m->recall_depth + CONSOLE_HISTORY) % CONSOLE_HISTORY];
            console_model_set_input_line(m, h ? h : "");
        }
        return;
    case CONSOLE_KEY_INSERT:
        m->insert_mode ^= 1;
        return;
    case CONSOLE_KEY_DELETE:
        if (m->line_pos < m->line_length) {
            // The count includes the terminator: deleting at position 1 of "abcd" moves the three
            // bytes of "cd" and its end mark.
            std::memmove(m->line + m->line_pos, m->line + m->line_pos + 1, m->line_length - m->line_pos);
            m->line_length--;
            console_model_redraw_line(m, m->line_length + 1);
        }
        return;
    }
    console_model_place(m, m->line_pos);
}

ConsoleAction console_model_char(ConsoleModel *m, int c)
{
    c &= 0xff;
    if (c >= 32) {
        // A full line refuses every printable character, even one that would only overwrite.
        if (m->line_length >= CONSOLE_LINE_MAX)
            return CONSOLE_ACTION_NONE;
        if (m->insert_mode) {
            std::memmove(m->line + m->line_pos + 1, m->line + m->line_pos, m->line_length - m->line_pos + 1);
            m->line_length++;
        }
        m->line[m->line_pos++] = (char)c;
        // Overwriting at the end of the line lengthens it; in insert mode the length has already
        // grown.
        if (m->line_pos > m->line_length)
            m->line_length = m->line_pos;
        m->line[m->line_length] = '\0';
        console_model_redraw_line(m, m->line_length);
        return CONSOLE_ACTION_NONE;
    }
    switch (c) {
    case 8:
        if (m->line_pos > 0) {
            std::memmove(m->line + m->line_pos - 1, m->line + m->line_pos, m->line_length - m->line_pos + 1);
            m->line_pos--;
            m->line_length--;
            console_model_redraw_line(m, m->line_length + 1);
        }
        return CONSOLE_ACTION_NONE;
    case 3:
        return CONSOLE_ACTION_COPY;
    case 12:
        return CONSOLE_ACTION_LOG;
    case 13:
        // The next output starts below the whole line, however it wrapped.
        console_model_place(m, m->line_length);
        console_model_put_char(m, '\n');
        m->line_ready = 1;
        return CONSOLE_ACTION_LINE_READY;
    case 27:
        m->esc = 1;
        return CONSOLE_ACTION_ESC;
    }
    return CONSOLE_ACTION_NONE;
}

// Returns the line as a heap string of its own, which the caller frees, and files a separate copy
// in the history ring, replacing the oldest entry once it is full. Empty lines are not filed.
char *console_model_take_line(ConsoleModel *m)
{
    std::string line(m->line, m->line_length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (!line.empty()) {
        char *&slot = m->history[m->history_next];
        free(slot);
        slot = util_format("%s", line.c_str());
        m->history_next = (m->history_next + 1) % CONSOLE_HISTORY;
    }
    m->line_ready = 0;
    return util_format("%s", line.c_str());
}

// Ends the input as Enter would, but with an empty line: console_model_take_line then returns ""
// and leaves the history alone.
void console_model_abort_input(ConsoleModel *m)
{
    m->line_length = m->line_pos = 0;
    m->line[0] = '\0';
    m->line_ready = 1;
}

/* ------------------------------------------------------------------------ */
/* Selection */

void console_model_select_begin(ConsoleModel *m, int x, int y, int block)
{
    m->anchor_x = m->sel_left = m->sel_right = x;
    m->anchor_y = m->sel_top = m->sel_bottom = y;
    m->block_mode = block;
    m->selecting = 1;
    m->selection_shown = 1;
}

void console_model_select_track(ConsoleModel *m, int x, int y, int width, int height)
{
    if (!m->selecting)
        return;
    // The pointer may leave the window during a drag; the selection stops at its edge.
    x = std::clamp(x, 0, std::max(0, width - 1));
    y = std::clamp(y, 0, std::max(0, height - 1));
    if (m->block_mode) {
        m->sel_left = std::min(x, m->anchor_x);
        m->sel_right = std::max(x, m->anchor_x);
        m->sel_top = std::min(y, m->anchor_y);
        m->sel_bottom = std::max(y, m->anchor_y);
        return;
    }
    // Reading order: the text row first, then the column.
    int row_a = m->anchor_y / m->char_height, row_p = y / m->char_height;
    // Compares text rows, not pixels, so a small vertical movement within one row does not swap
    // the ends. With 16-pixel rows, an anchor at y 20 and a pointer at y 18 are both in row 1, and
    // x decides.
    bool point_first = row_p < row_a || (row_p == row_a && x < m->anchor_x);
    if (point_first) {
        m->sel_left = x, m->sel_top = y, m->sel_right = m->anchor_x, m->sel_bottom = m->anchor_y;
    } else {
        m->sel_left = m->anchor_x, m->sel_top = m->anchor_y, m->sel_right = x, m->sel_bottom = y;
    }
}

void console_model_select_end(ConsoleModel *m, int x, int y, int width, int height)
{
    console_model_select_track(m, x, y, width, height);
    m->selecting = 0;
}

void console_model_select_clear(ConsoleModel *m)
{
    m->selection_shown = 0;
    m->selecting = 0;
}

// The selection in cells. Block: columns [c0, c1) of rows [r0, r1). Stream:
// from (r0, c0) to (r1, c1), the end column exclusive.
struct ConsoleCells {
    int c0, r0, c1, r1;
};

// Turns the pixel selection into cells. The start rounds down and the end column rounds up: with
// 8-pixel cells, 20 to 36 becomes columns 2 to 4. The last row is exclusive for a block but
// inclusive for a stream, hence the two ways of rounding it.
static ConsoleCells console_model_selection_cells(const ConsoleModel *m)
{
    ConsoleCells s;
    s.c0 = m->sel_left / m->char_width;
    s.r0 = m->sel_top / m->char_height;
    s.c1 = std::min(console_model_cells(m->sel_right, m->char_width), m->capacity_columns);
    if (m->block_mode)
        s.r1 = std::min(console_model_cells(m->sel_bottom, m->char_height), m->capacity_rows);
    else
        s.r1 = std::min(m->sel_bottom / m->char_height, m->capacity_rows - 1);
    return s;
}

int console_model_cell_selected(const ConsoleModel *m, int column, int row)
{
    if (!m->selection_shown)
        return 0;
    ConsoleCells s = console_model_selection_cells(m);
    if (m->block_mode)
        return column >= s.c0 && column < s.c1 && row >= s.r0 && row < s.r1;
    if (row < s.r0 || row > s.r1)
        return 0;
    if (s.r0 == s.r1)
        return column >= s.c0 && column < s.c1;
    if (row == s.r0)
        return column >= s.c0;
    if (row == s.r1)
        return column < s.c1;
    return 1;
}

// Cells [c0, c1) of a row, trailing blanks removed.
static void console_model_append_piece(const ConsoleModel *m, std::string *out, int row, int c0, int c1)
{
    size_t start = out->size();
    for (int c = c0; c < c1; c++)
        out->push_back(console_model_cell(m, c, row));
    while (out->size() > start && out->back() == ' ')
        out->pop_back();
}

// Returns null when no selection is shown, otherwise a heap string that may be empty. A block ends
// each row with a newline; a stream has newlines only between rows. Wrapped output is not
// rejoined, since the buffer does not record where it wrapped.
char *console_model_selection_text(const ConsoleModel *m)
{
    if (!m->selection_shown)
        return nullptr;
    ConsoleCells s = console_model_selection_cells(m);
    std::string out;
    if (m->block_mode) {
        for (int r = s.r0; r < s.r1; r++) {
            console_model_append_piece(m, &out, r, s.c0, s.c1);
            out += "\n";
        }
    } else if (s.r0 == s.r1) {
        console_model_append_piece(m, &out, s.r0, s.c0, s.c1);
    } else {
        console_model_append_piece(m, &out, s.r0, s.c0, m->capacity_columns);
        out += "\n";
        for (int r = s.r0 + 1; r < s.r1; r++) {
            console_model_append_piece(m, &out, r, 0, m->capacity_columns);
            out += "\n";
        }
        console_model_append_piece(m, &out, s.r1, 0, s.c1);
    }
    return util_format("%s", out.c_str());
}
