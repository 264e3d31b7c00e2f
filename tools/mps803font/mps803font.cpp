// Build-time generator of the MPS-803 printer font: reads the drawn glyphs
// of mps803.font and writes the 3584-byte system file "mps803" (512 glyphs
// of 7 bytes, one byte per dot row, the six dot columns in bits 7-2).
//
//   mps803font SOURCE OUTPUT...
//
// Every output gets the same bytes. A malformed source stops the build with
// the line number at fault and writes nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int GLYPHS = 512;
constexpr int ROWS = 7;
constexpr int COLUMNS = 6;

// Static storage starts as zeros, so a glyph that the source never mentions prints as blank.
unsigned char font[GLYPHS * ROWS];

// Called only while the source is parsed, before an output is opened, so earlier output files stay
// as they were. Callers rely on it not returning and use the checked values without an else.
[[noreturn]] void fail(const std::string &source, int line, const std::string &why)
{
    fprintf(stderr, "%s:%d: %s\n", source.c_str(), line, why.c_str());
    exit(1);
}

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so 010 is 8. The whole
// word must be a number: "12a" is refused.
bool parse_number(const std::string &text, long *value)
{
    char *end = nullptr;
    *value = strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == 0;
}

std::vector<std::string> split(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Use this only between blocks. A glyph row may start with a set dot, as in "#....#", and would
// pass for a comment, so main reads the seven rows without it; blank lines and comments cannot
// stand among them.
bool skipped(const std::string &line)
{
    std::vector<std::string> w = split(line);
    return w.empty() || w[0][0] == '#';
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: mps803font SOURCE OUTPUT...\n");
        return 2;
    }
    std::string source = argv[1];
    std::ifstream in(source);
    if (!in) {
        fprintf(stderr, "%s: cannot read\n", source.c_str());
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);

    for (size_t i = 0; i < lines.size(); i++) {
        // Keeps the line of the directive for messages, because the row loop below moves i on.
        int number = (int)i + 1;
        if (skipped(lines[i]))
            continue;
        std::vector<std::string> w = split(lines[i]);
        long first = 0;
        if (w[0] == "copy") {
            long from = 0, count = 0;
            if (w.size() != 4 || !parse_number(w[1], &first) || !parse_number(w[2], &from)
                || !parse_number(w[3], &count))
                fail(source, number, "expected: copy <to> <from> <count>");
            if (first < 0 || from < 0 || count < 0 || first + count > GLYPHS || from + count > GLYPHS)
                fail(source, number, "glyph number out of range");
            // The two ranges may overlap, which memcpy does not allow. The copy takes the glyphs
            // as they are at this point, so a later directive that redraws the originals does not
            // change it.
            memmove(font + first * ROWS, font + from * ROWS, (size_t)count * ROWS);
            continue;
        }
        // Only the first glyph number is read; the labels after it are for the reader and are not
        // checked.
        if (w[0] != "glyphs" || w.size() < 2 || !parse_number(w[1], &first))
            fail(source, number, "expected: glyphs <first> <labels> or copy <to> <from> <count>");
        size_t count = 0;
        for (int row = 0; row < ROWS; row++) {
            if (++i >= lines.size())
                fail(source, number, "a glyph row is missing");
            std::vector<std::string> cells = split(lines[i]);
            if (row == 0)
                count = cells.size();
            if (cells.empty() || cells.size() != count)
                fail(source, (int)i + 1, "every row needs one cell per glyph");
            // The count is known only once the first row is split, and this must hold before
            // anything is stored. Five cells from glyph 508 would end at 513 and are refused.
            if (first < 0 || first + (long)count > GLYPHS)
                fail(source, number, "glyph number out of range");
            for (size_t g = 0; g < count; g++) {
                const std::string &cell = cells[g];
                if (cell.size() != COLUMNS || cell.find_first_not_of("#.") != std::string::npos)
                    fail(source, (int)i + 1, "a cell is six of \"#\" and \".\"");
                // The leftmost dot is bit 7 and the sixth is bit 2, so "#....#" gives 0x80 | 0x04
                // = 0x84.
                unsigned char bits = 0;
                for (int k = 0; k < COLUMNS; k++)
                    if (cell[k] == '#')
                        bits |= (unsigned char)(0x80 >> k);
                // A line holds one row of several glyphs, while the font keeps the rows of a glyph
                // together. Cell 2 of row 3 in a block from 65 goes to 67 * 7 + 3 = 472.
                font[(first + g) * ROWS + row] = bits;
            }
        }
    }

    for (int i = 2; i < argc; i++) {
        FILE *f = fopen(argv[i], "wb");
        // The result of fclose counts too, since buffered bytes may reach the disk only then. A
        // failure stops here and leaves the outputs already written in place.
        if (f == nullptr || fwrite(font, 1, sizeof font, f) != sizeof font || fclose(f) != 0) {
            fprintf(stderr, "%s: cannot write\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
