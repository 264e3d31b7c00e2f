// The "mps803" printer driver: a 7-dot-high dot-matrix printer. Text is drawn
// from a 6x7 font, bit-image bytes become dot columns, and each finished
// line goes to the output as seven rows of characters ("*" a dot, " "
// paper), followed by three blank rows after a text line.
//
// The line is 480 columns. Nothing is ever stored outside it: positions from
// code 16 (two decimal digits, a non-digit counting as 0, times 6) and from
// ESC 16 (a dot position, high byte first) are clamped to the line; dots,
// characters and repeats past column 479 are dropped, and the next byte
// prints the line first. The state of each slot survives between jobs, so
// dots not yet printed appear at the start of the next one.
//
// Control codes (bit-image bytes of 128 and more are dot columns instead):
//   8 bit-image mode          10 print the line        13 CR: column 0, reverse
//                                                         and lower case off, print
//   14/15 double width on/off; in bit-image mode they repeat the columns
//         since the repeat count and leave bit-image mode
//   16 position follows       17 upper case            18 reverse on
//   26 repeat count follows   27 escape                145 lower case
//   146 reverse off
// In lower-case mode (code 145, and every byte sent on secondary address
// 7) characters come from the font's second 256 glyphs.
#include <cstring>

#include "core/log.h"
#include "core/sysfile.h"
#include "media/printer.h"
#include "video/palette.h"

namespace {

Mps803State mps803_states[PRINTER_SLOTS];
BYTE mps803_charset[MPS803_FONT_SIZE];
Palette *mps803_palette;
LogHandle mps803_log = LOG_HANDLE_DEFAULT;

Palette *mps803_get_palette()
{
    if (mps803_palette == nullptr) {
        static const char *const names[] = {"Black", "White"};
        mps803_palette = palette_create(2, names);
        mps803_palette->entries[1].red = mps803_palette->entries[1].green = mps803_palette->entries[1].blue = 0xff;
    }
    return mps803_palette;
}

void mps803_set_dot(Mps803State *s, int column, int row, int dot)
{
    if (column >= 0 && column < MPS803_COLUMNS)
        s->line[column][row] = (BYTE)dot;
}

void mps803_advance(Mps803State *s, int columns)
{
    s->pos += columns;
    if (s->pos > MPS803_COLUMNS)
        s->pos = MPS803_COLUMNS;  // anything past the line prints it next
}

void mps803_print_line(Mps803State *s, unsigned int slot)
{
    for (int row = 0; row < MPS803_ROWS; row++) {
        for (int column = 0; column < MPS803_COLUMNS; column++)
            printer_output_putc(slot, s->line[column][row] ? '*' : ' ');
        printer_output_putc(slot, 0x0a);
    }
    if (!(s->mode & MPS803_BITMAP))
        for (int i = 0; i < 3; i++)
            printer_output_putc(slot, 0x0a);
    memset(s->line, 0, sizeof s->line);
    s->pos = 0;
}

void mps803_print_char(Mps803State *s, BYTE c)
{
    int glyph = (s->mode & MPS803_LOWER) ? 256 + c : c;
    int reverse = s->mode & MPS803_REVERSE ? 1 : 0;
    int width = s->mode & MPS803_DOUBLE ? 2 : 1;
    for (int row = 0; row < MPS803_ROWS; row++) {
        BYTE bits = mps803_charset[glyph * 7 + row];
        for (int k = 0; k < 6; k++) {
            int dot = ((bits >> (7 - k)) & 1) ^ reverse;
            for (int w = 0; w < width; w++)
                mps803_set_dot(s, s->pos + k * width + w, row, dot);
        }
    }
    mps803_advance(s, 6 * width);
}

void mps803_bit_image(Mps803State *s, BYTE c)
{
    for (int row = 0; row < MPS803_ROWS; row++)
        mps803_set_dot(s, s->pos, row, (c >> (6 - row)) & 1);
    mps803_advance(s, 1);
    if (s->bitcnt < MPS803_COLUMNS)
        s->bitcnt++;
}

// Copies the columns since the count began, repeat-count times; only
// columns inside the line are read or written.
void mps803_repeat(Mps803State *s)
{
    int count = s->bitcnt;
    for (int n = 0; n < s->repeatn && count > 0 && s->pos < MPS803_COLUMNS; n++) {
        int from = s->pos - count;
        for (int i = 0; i < count; i++) {
            int src = from + i;
            if (src >= 0 && src < MPS803_COLUMNS && s->pos + i < MPS803_COLUMNS)
                memcpy(s->line[s->pos + i], s->line[src], MPS803_ROWS);
        }
        mps803_advance(s, count);
    }
}

int mps803_digit(BYTE c)
{
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

void mps803_position(Mps803State *s)
{
    int column;
    if (s->mode & MPS803_ESC)
        column = s->tabc[0] * 256 + s->tabc[1];
    else
        column = (mps803_digit(s->tabc[0]) * 10 + mps803_digit(s->tabc[1])) * 6;
    s->pos = column < MPS803_COLUMNS ? column : MPS803_COLUMNS - 1;
    s->mode &= ~MPS803_ESC;
}

int mps803_open(unsigned int slot, int secondary)
{
    PrinterOutputParams params = {480, 594, mps803_get_palette()};
    if (secondary == 7)
        mps803_states[slot].mode |= MPS803_LOWER;
    return printer_output_open(slot, &params);
}

void mps803_close(unsigned int slot, int)
{
    printer_output_close(slot);
}

int mps803_driver_putc(unsigned int slot, int secondary, BYTE b)
{
    // Everything sent on secondary address 7 is printed from the lower-case
    // set, on every line: a carriage return ends lower-case mode only for
    // the other channels.
    if (secondary == 7)
        mps803_states[slot].mode |= MPS803_LOWER;
    mps803_putc(&mps803_states[slot], slot, b);
    return 0;
}

int mps803_getc(unsigned int slot, int, BYTE *b)
{
    return printer_output_getc(slot, b);
}

void mps803_flush(unsigned int slot, int)
{
    printer_output_flush(slot);
}

const PrinterDriver mps803_driver = {"mps803", mps803_open, mps803_close, mps803_driver_putc, mps803_getc,
                                     mps803_flush};

}  // namespace

void mps803_putc(Mps803State *s, unsigned int slot, BYTE c)
{
    if (s->pos >= MPS803_COLUMNS)
        mps803_print_line(s, slot);

    if (s->tab > 0) {
        s->tabc[2 - s->tab] = c;
        if (--s->tab == 0)
            mps803_position(s);
        return;
    }
    if ((s->mode & MPS803_ESC) && c != 16)
        s->mode &= ~MPS803_ESC;
    if (s->mode & MPS803_REPEAT) {
        s->repeatn = c;
        s->mode &= ~MPS803_REPEAT;
        return;
    }
    if ((s->mode & MPS803_BITMAP) && c >= 128) {
        mps803_bit_image(s, c);
        return;
    }
    switch (c) {
    case 8:
        s->mode |= MPS803_BITMAP;
        s->bitcnt = 0;
        break;
    case 10:
        mps803_print_line(s, slot);
        break;
    case 13:
        // The carriage return ends reverse too, as on the screen: one
        // reverse code in a listed line leaves the next lines as they are.
        s->pos = 0;
        s->mode &= ~(MPS803_LOWER | MPS803_REVERSE);
        mps803_print_line(s, slot);
        break;
    case 14:
    case 15:
        if (c == 14)
            s->mode |= MPS803_DOUBLE;
        else
            s->mode &= ~MPS803_DOUBLE;
        if (s->mode & MPS803_BITMAP) {
            mps803_repeat(s);
            s->mode &= ~MPS803_BITMAP;
        }
        break;
    case 16:
        s->tab = 2;
        break;
    case 17:
        s->mode &= ~MPS803_LOWER;
        break;
    case 18:
        s->mode |= MPS803_REVERSE;
        break;
    case 26:
        s->mode |= MPS803_REPEAT;
        s->repeatn = 0;
        s->bitcnt = 0;
        break;
    case 27:
        s->mode |= MPS803_ESC;
        break;
    case 145:
        s->mode |= MPS803_LOWER;
        break;
    case 146:
        s->mode &= ~MPS803_REVERSE;
        break;
    default:
        if (!(s->mode & MPS803_BITMAP))
            mps803_print_char(s, c);
        break;
    }
}

Mps803State *mps803_state(unsigned int slot)
{
    return &mps803_states[slot];
}

BYTE *mps803_font()
{
    return mps803_charset;
}

int printer_mps803_init_resources()
{
    return printer_driver_register(&mps803_driver);
}

int mps803_init()
{
    mps803_log = log_open("MPS-803");
    if (sysfile_load("mps803", mps803_charset, MPS803_FONT_SIZE, MPS803_FONT_SIZE) < 0) {
        log_error(mps803_log, "Could not load MPS-803 charset '%s'.", "mps803");
        memset(mps803_charset, 0, sizeof mps803_charset);
    }
    if (palette_load("mps803.opl", mps803_get_palette()) < 0) {
        log_error(mps803_log, "Cannot load palette file `%s'.", "mps803.opl");
        return -1;
    }
    return 0;
}
