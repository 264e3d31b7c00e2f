// Fuzz target: the MPS-803 byte stream. The first byte chooses the output
// (bit 0: text or graphics) and the secondary address (bit 1: 7, lower
// case); the rest is what the machine sends. The printer state sits between
// two guard blocks that must stay untouched, its counters must stay inside
// the line after every byte, every text row must be 480 characters or
// empty, and every page image must be 480 x 594.
#include <cstring>
#include <unistd.h>

#include "core/resources.h"
#include "fuzz_support.h"
#include "media/printer.h"
#include "video/gfxoutput.h"

namespace {

// Feeds the input to the printer one byte at a time and checks it in two stages: the state in
// memory after every byte of the input, then the written output once it is closed. One static
// Guarded serves all inputs, so it is refilled before each stream: 0xa5 in the guards, zero in the
// state. Output is found again by name, text through text_path and pages in the temporary folder,
// so start-up must set the path and the working directory first.
struct Guarded {
    BYTE before[64];
    Mps803State state;
    BYTE after[64];
};

std::string text_path;

// One index serves both guards, which relies on their equal length.
bool guards_intact(const Guarded &g)
{
    for (size_t i = 0; i < sizeof g.before; i++)
        if (g.before[i] != 0xa5 || g.after[i] != 0xa5)
            return false;
    return true;
}

void check_state(const Mps803State &s)
{
    // pos and bitcnt may equal MPS803_COLUMNS, one past the last column, so neither can be used as
    // an index into line without a further test.
    if (s.pos < 0 || s.pos > MPS803_COLUMNS || s.tab < 0 || s.tab > 2 || s.bitcnt < 0
        || s.bitcnt > MPS803_COLUMNS || s.repeatn < 0 || s.repeatn > 255) {
        fprintf(stderr, "fuzz: printer state out of range (pos %d, tab %d, bitcnt %d)\n", s.pos, s.tab, s.bitcnt);
        abort();
    }
    for (int c = 0; c < MPS803_COLUMNS; c++)
        for (int r = 0; r < MPS803_ROWS; r++)
            if (s.line[c][r] > 1) {
                fprintf(stderr, "fuzz: a dot that is neither 0 nor 1\n");
                abort();
            }
}

void check_text_rows()
{
    FuzzBytes text = fuzz_read_file(text_path);
    // Counts the characters since the last newline. A row of 479 aborts at its newline, one of 481
    // at its last character; an unended row at the end of the file is tested only for being too
    // long.
    size_t row = 0;
    for (uint8_t b : text) {
        if (b == '\n') {
            if (row != 0 && row != (size_t)MPS803_COLUMNS) {
                fprintf(stderr, "fuzz: a text row of %zu characters\n", row);
                abort();
            }
            row = 0;
        } else if (++row > (size_t)MPS803_COLUMNS) {
            fprintf(stderr, "fuzz: a text row past the line\n");
            abort();
        }
    }
}

void check_page(const std::string &name)
{
    std::string path = fuzz_temp_dir() + "/" + name;
    // A missing page is no finding, as the number of pages depends on the input.
    if (access(path.c_str(), F_OK) != 0)
        return;
    FuzzBytes bmp = fuzz_read_file(path);
    // Little-endian: the bytes e0 01 00 00 give 0xe0 + 0x100 = 480. The size test must stay first
    // in the condition below, since it keeps these reads inside a short file.
    auto dword = [&](size_t o) { return bmp[o] | bmp[o + 1] << 8 | bmp[o + 2] << 16 | bmp[o + 3] << 24; };
    if (bmp.size() < 54 || dword(18) != 480 || dword(22) != 594 || bmp.size() != (size_t)dword(2)) {
        fprintf(stderr, "fuzz: %s is no 480 x 594 page\n", name.c_str());
        abort();
    }
    // Otherwise a page left by this input could be taken for the output of a later one.
    unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Pages land in the working directory of the start.
    if (chdir(fuzz_temp_dir().c_str()) != 0)
        abort();
    printer_resources_init();
    resources_set_defaults();
    gfxoutput_init();
    printer_init();
    BYTE *font = mps803_font();
    for (int i = 0; i < MPS803_FONT_SIZE; i++)
        font[i] = (BYTE)((i * 37 + (i >> 3)) & 0xfc);  // dots everywhere
    text_path = fuzz_temp_dir() + "/printer.txt";
    // Set after resources_set_defaults, which would otherwise put the default path back.
    resources_set_value("PrinterTextDevice1", text_path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    bool graphics = data[0] & 1;
    int secondary = (data[0] & 2) ? 7 : 0;
    data++;
    size--;
    resources_set_value("Printer5Output", graphics ? "graphics" : "text");
    PrinterOutputParams params = {480, 594, nullptr};
    if (printer_output_open(1, &params) < 0)
        abort();

    static Guarded g;
    memset(&g, 0xa5, sizeof g);
    memset(&g.state, 0, sizeof g.state);
    if (secondary == 7)
        g.state.mode |= MPS803_LOWER;
    for (size_t i = 0; i < size; i++) {
        mps803_putc(&g.state, 1, data[i]);
        if (!guards_intact(g)) {
            fprintf(stderr, "fuzz: the printer wrote outside its state at byte %zu\n", i);
            abort();
        }
        check_state(g.state);
    }
    mps803_putc(&g.state, 1, 0x0d);  // the last line
    printer_output_close(1);
    if (graphics) {
        check_page("prngfx.bmp");
        for (int n = 2; n < 200; n++)
            check_page("prngfx-" + std::to_string(n) + ".bmp");
    } else {
        check_text_rows();
    }
    return 0;
}

// --- seeds -------------------------------------------------------------------

static FuzzBytes stream(uint8_t choice, const FuzzBytes &body)
{
    FuzzBytes b(1, choice);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

void fuzz_make_seeds(const std::string &dir)
{
    FuzzBytes hello = {'H', 'E', 'L', 'L', 'O', 13, 18, 'R', 'V', 146, 14, 'W', 'I', 'D', 'E', 15, 13};
    FuzzBytes positions = {16, '1', '2', 'A', 27, 16, 0x01, 0x00, 'B', 16, '9', '9', 'C', 27, 16, 0xff, 0xff, 'D', 10};
    FuzzBytes bitimage = {8, 0xff, 0x80, 0xc1, 145, 146, 26, 200, 0xaa, 0xd5, 15, 13};
    // Position 0x01dd is 477, three columns short of the line's 480, so the repeat count of 255
    // runs into the end.
    FuzzBytes end_of_line = {27, 16, 0x01, 0xdd, 8, 26, 255, 0xff, 0xff, 0xff, 14, 'X', 'Y', 'Z'};
    FuzzBytes long_line(600, 'M');
    FuzzBytes full_page(700, 10);
    // Bits 0 and 1 give four pairs: 0 text, 1 graphics, 2 text in lower case, 3 graphics in lower
    // case.
    for (int choice = 0; choice < 4; choice++) {
        std::string c = std::to_string(choice);
        fuzz_save_seed(dir, "hello-" + c, stream((uint8_t)choice, hello));
        fuzz_save_seed(dir, "positions-" + c, stream((uint8_t)choice, positions));
        fuzz_save_seed(dir, "bitimage-" + c, stream((uint8_t)choice, bitimage));
        fuzz_save_seed(dir, "end-of-line-" + c, stream((uint8_t)choice, end_of_line));
    }
    fuzz_save_seed(dir, "long-line", stream(0, long_line));
    fuzz_save_seed(dir, "full-page", stream(1, full_page));
    fuzz_save_seed(dir, "empty", FuzzBytes{1});
}
