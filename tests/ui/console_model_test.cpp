// The console's text without a window: output wrapping and scrolling, buffer
// growth, line editing, history recall and selection to text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/console_model.h"

namespace {

// Reads the visible columns only and drops trailing blanks, so an empty row gives "" and a blank
// at a row's end cannot be checked with it.
std::string row_text(const ConsoleModel &m, int row)
{
    std::string s;
    for (int c = 0; c < m.columns; c++)
        s.push_back(console_model_cell(&m, c, row));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The line comes as a malloc'd string that the caller owns, so it is copied before it is freed.
std::string take(ConsoleModel &m)
{
    char *line = console_model_take_line(&m);
    std::string s = line;
    free(line);
    return s;
}

void type(ConsoleModel &m, const char *text)
{
    // The cast keeps characters above 127 from arriving as negative codes.
    for (const char *p = text; *p; p++)
        console_model_char(&m, (unsigned char)*p);
}

// One whole round of input: begin, type, Return, take. Taking the line comes last, after Return
// has reported it ready.
std::string enter(ConsoleModel &m, const char *text)
{
    console_model_begin_input(&m);
    type(m, text);
    EXPECT_EQ(console_model_char(&m, 13), CONSOLE_ACTION_LINE_READY);
    return take(m);
}

// Each test gets a new fixture and so a fresh model, which the tests expect to be 80 by 25 cells;
// TearDown releases its storage.
class ConsoleModelTest : public ::testing::Test {
protected:
    void TearDown() override { console_model_free(&m); }
    ConsoleModel m;
};

// The cursor moves on with the 80th character itself, not when an 81st arrives.
TEST_F(ConsoleModelTest, OutputOfTheFullWidthWrapsToTheNextRow)
{
    console_model_write(&m, std::string(80, 'a').c_str());
    EXPECT_EQ(m.cursor_x, 0);
    EXPECT_EQ(m.cursor_y, 1);
    EXPECT_EQ(row_text(m, 0), std::string(80, 'a'));
}

TEST_F(ConsoleModelTest, ALineFeedOnTheLastWorkingRowScrolls)
{
    console_model_write(&m, "top\n");
    // The first write left the cursor in row 1; 22 more line feeds bring it to row 23, the last
    // working row, with nothing scrolled yet. Row 24 stays blank.
    for (int i = 1; i < 23; i++)
        console_model_write(&m, "\n");
    EXPECT_EQ(m.cursor_y, 23);
    EXPECT_EQ(row_text(m, 0), "top");
    console_model_write(&m, "x\n");
    EXPECT_EQ(m.cursor_y, 23);
    EXPECT_EQ(row_text(m, 0), "");
    EXPECT_EQ(row_text(m, 22), "x");
    EXPECT_EQ(row_text(m, 24), "");
}

TEST_F(ConsoleModelTest, BackspaceInColumnZeroStaysThere)
{
    // The backspace after the line feed must not climb back to row 0. The one after "cd" also
    // blanks its cell, which leaves "c".
    console_model_write(&m, "ab\n\b");
    EXPECT_EQ(m.cursor_x, 0);
    EXPECT_EQ(m.cursor_y, 1);
    console_model_write(&m, "\bcd\b");
    EXPECT_EQ(row_text(m, 1), "c");
}

TEST_F(ConsoleModelTest, GrowingAddsFortyColumnsAndTwentyRowsShrinkingKeeps)
{
    console_model_write(&m, "keep");
    // Sizes are in pixels, with cells of 8 by 16. One column too many grows both capacities, 80 +
    // 40 = 120 and 25 + 20 = 45, though 25 rows would still have fitted.
    EXPECT_EQ(console_model_resize(&m, 81 * 8, 25 * 16), 1);
    EXPECT_EQ(m.columns, 81);
    EXPECT_EQ(m.capacity_columns, 120);
    EXPECT_EQ(m.capacity_rows, 45);
    EXPECT_EQ(row_text(m, 0), "keep");
    // 1597 pixels round up to 200 columns. A step of 40 would only reach 160, so the capacity
    // becomes the 200 asked for, while the rows take their usual step from 45 to 65.
    console_model_resize(&m, 200 * 8 - 3, 30 * 16);  // a remainder counts as a cell
    EXPECT_EQ(m.columns, 200);
    EXPECT_EQ(m.capacity_columns, 200);
    EXPECT_EQ(m.capacity_rows, 65);
    console_model_resize(&m, 40 * 8, 10 * 16);
    EXPECT_EQ(m.columns, 40);
    EXPECT_EQ(m.rows, 10);
    EXPECT_EQ(m.capacity_columns, 200);
    EXPECT_EQ(m.capacity_rows, 65);
}

TEST_F(ConsoleModelTest, ShrinkingScrollsTheCursorAboveTheLastRow)
{
    for (int i = 0; i < 20; i++)
        console_model_write(&m, "line\n");
    console_model_resize(&m, 80 * 8, 10 * 16);
    // The cursor stood in row 20. With 10 rows the last working row is 8, just as it is 23 with 25
    // rows.
    EXPECT_EQ(m.cursor_y, 8);
}

TEST_F(ConsoleModelTest, AnEmptyLineReturnsEmptyAndIsNotKept)
{
    EXPECT_EQ(enter(m, ""), "");
    EXPECT_EQ(m.history_next, 0);
    EXPECT_EQ(enter(m, "r"), "r");
    EXPECT_EQ(m.history_next, 1);
}

TEST_F(ConsoleModelTest, EditingInsertsOverwritesAndDeletes)
{
    // The prompt goes out before the input begins, so Home stops behind it in column 2 and the
    // prompt is not part of the line.
    console_model_write(&m, "> ");
    console_model_begin_input(&m);
    type(m, "abcd");
    console_model_key(&m, CONSOLE_KEY_HOME);
    // The line goes from abcd to Xbcd here, then to XYbcd by the insert, XYcd by Delete and XYc by
    // the backspace at the end. The cursor ends at 2 + 3 = 5.
    type(m, "X");  // overwrite
    console_model_key(&m, CONSOLE_KEY_INSERT);
    type(m, "Y");
    console_model_key(&m, CONSOLE_KEY_DELETE);  // the b
    console_model_key(&m, CONSOLE_KEY_END);
    console_model_char(&m, 8);
    EXPECT_EQ(row_text(m, 0), "> XYc");
    EXPECT_EQ(m.cursor_x, 5);
    EXPECT_EQ(console_model_char(&m, 13), CONSOLE_ACTION_LINE_READY);
    EXPECT_EQ(take(m), "XYc");
}

TEST_F(ConsoleModelTest, AFullLineTakesNoMoreCharactersEvenAsOverwrite)
{
    console_model_begin_input(&m);
    type(m, std::string(70, 'a').c_str());
    EXPECT_EQ(m.line_length, CONSOLE_LINE_MAX);
    console_model_key(&m, CONSOLE_KEY_HOME);
    // Overwriting would not lengthen the line, yet a full line refuses this character too.
    type(m, "b");
    EXPECT_EQ(m.line[0], 'a');
}

TEST_F(ConsoleModelTest, ALineWrappedOntoTheNextRowIsEditedFromItsStart)
{
    console_model_write(&m, std::string(50, '.').c_str());
    console_model_begin_input(&m);
    type(m, std::string(40, 'w').c_str());
    // 50 dots and 40 letters make 90 cells: 80 fill row 0 and 10 go to row 1. Home has to cross
    // back over that row break.
    EXPECT_EQ(m.cursor_y, 1);
    EXPECT_EQ(m.cursor_x, 10);
    console_model_key(&m, CONSOLE_KEY_HOME);
    EXPECT_EQ(m.cursor_x, 50);
    EXPECT_EQ(m.cursor_y, 0);
}

TEST_F(ConsoleModelTest, HistoryRecall)
{
    enter(m, "first");
    enter(m, "second");
    console_model_begin_input(&m);
    // The recall depth counts back from the newest line: 1 is "second", 2 is "first". A third Up
    // finds no line and leaves the depth at 2, so one Down is enough to return to "second".
    console_model_key(&m, CONSOLE_KEY_UP);
    EXPECT_STREQ(m.line, "second");
    console_model_key(&m, CONSOLE_KEY_UP);
    EXPECT_STREQ(m.line, "first");
    // An empty slot changes nothing.
    console_model_key(&m, CONSOLE_KEY_UP);
    EXPECT_STREQ(m.line, "first");
    EXPECT_EQ(m.recall_depth, 2);
    console_model_key(&m, CONSOLE_KEY_DOWN);
    EXPECT_STREQ(m.line, "second");
    // Down at depth 1 empties the line and its cells.
    console_model_key(&m, CONSOLE_KEY_DOWN);
    EXPECT_STREQ(m.line, "");
    EXPECT_EQ(m.recall_depth, 0);
    EXPECT_EQ(row_text(m, m.cursor_y), "");
}

TEST_F(ConsoleModelTest, UpAtDepthTwentyChangesNothing)
{
    for (int i = 0; i < 25; i++)
        enter(m, std::to_string(i).c_str());
    console_model_begin_input(&m);
    for (int i = 0; i < 20; i++)
        console_model_key(&m, CONSOLE_KEY_UP);
    EXPECT_STREQ(m.line, "5");
    console_model_key(&m, CONSOLE_KEY_UP);
    EXPECT_STREQ(m.line, "5");
    EXPECT_EQ(m.recall_depth, 20);
}

TEST_F(ConsoleModelTest, EscAndControlKeysAskTheWindow)
{
    console_model_begin_input(&m);
    EXPECT_EQ(console_model_char(&m, 27), CONSOLE_ACTION_ESC);
    EXPECT_EQ(m.esc, 1);
    // Codes 3 and 12 are Ctrl+C and Ctrl+L. They come back as actions for the caller and add
    // nothing to the line.
    EXPECT_EQ(console_model_char(&m, 3), CONSOLE_ACTION_COPY);
    EXPECT_EQ(console_model_char(&m, 12), CONSOLE_ACTION_LOG);
    EXPECT_EQ(m.line_length, 0);
}

std::string selection(const ConsoleModel &m)
{
    char *t = console_model_selection_text(&m);
    std::string s = t ? t : "<none>";
    free(t);
    return s;
}

TEST_F(ConsoleModelTest, ADragAlongOneRowSelectsTheCellsBetween)
{
    console_model_write(&m, "0123456789\nabcdefghij\n");
    // From the middle of cell 2 to the middle of cell 6, one pixel higher.
    console_model_select_begin(&m, 2 * 8 + 3, 8, 0);
    // Pixel 19 lies in cell 2 and pixel 51 in cell 6, both included. Heights 8 and 7 are the same
    // row, so the drag does not count as a backward one.
    console_model_select_end(&m, 6 * 8 + 3, 7, 640, 400);
    EXPECT_EQ(selection(m), "23456");
    EXPECT_TRUE(console_model_cell_selected(&m, 2, 0));
    EXPECT_TRUE(console_model_cell_selected(&m, 6, 0));
    EXPECT_FALSE(console_model_cell_selected(&m, 7, 0));
    EXPECT_FALSE(console_model_cell_selected(&m, 2, 1));
}

TEST_F(ConsoleModelTest, SelectionToTextInBothModes)
{
    console_model_write(&m, "0123456789\nabcdefghij\nABCDEFGHIJ\n");
    struct Case {
        int block, x0, y0, x1, y1;
        const char *text;
    } cases[] = {
        // Stream, backwards: first row to its end, middle rows, the last up to the point.
        {0, 3 * 8 + 1, 2 * 16 + 4, 7 * 8 + 1, 4, "789\nabcdefghij\nABCD"},
        // Block: the same columns of every row, each ended with a line feed.
        {1, 7 * 8 + 1, 2 * 16 + 4, 3 * 8 + 1, 4, "34567\ndefgh\nDEFGH\n"},
        // Trailing blanks are removed, never beyond the piece's start.
        {1, 12 * 8, 0, 14 * 8, 20, "\n\n"},
    };
    // The first case runs from column 3 of row 2 back to column 7 of row 0; the ends are put in
    // reading order first, hence "789" at the start and "ABCD" at the end. The block case takes
    // columns 3 to 7 whichever corner came first.
    for (const Case &c : cases) {
        console_model_select_begin(&m, c.x0, c.y0, c.block);
        // A stop halfway along the starting row must leave no trace: the end point alone decides
        // the result.
        console_model_select_track(&m, (c.x0 + c.x1) / 2, c.y0, 640, 400);
        console_model_select_end(&m, c.x1, c.y1, 640, 400);
        EXPECT_EQ(selection(m), c.text) << "block " << c.block << " from " << c.x0 << "," << c.y0;
    }
    // Output removes the highlight; nothing is left to copy.
    console_model_write(&m, "x");
    EXPECT_EQ(selection(m), "<none>");
}

}  // namespace
