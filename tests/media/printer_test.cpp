// Printers: the serial interface on devices 4 and 5, the user port through
// CIA2, driver and output selection, the ascii and mps803 drivers and the
// text and graphics outputs. The mps803 font is the one this build made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "log_capture.h"
#include "machine/c64cia2.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "media/printer.h"
#include "media/serial.h"
#include "temp_dir.h"
#include "tests/drive/cia2_machine.h"
#include "testdata.h"
#include "video/gfxoutput.h"
#include "video/vicii.h"

namespace {

// Drives the printers from the device side, through serial channels, user-port strobes or the
// driver calls, and then checks what arrived in a text file or a BMP page. The suite sets up the
// resources, the serial bus, the outputs and the font once, inside a temporary working directory;
// every test starts with cleared MPS-803 state and ends with the printers off and their settings
// back at the defaults. Expected dots are computed from the font file itself, so the tests hold
// for whatever glyphs it contains. Text files outlive a test, which is why the tests use different
// file names.
TempDir *work;  // also the working directory: "prngfx" lands here
std::vector<BYTE> font_file;

// Only text ended by a line feed counts as a line; a tail without one is dropped.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// The rows of glyph g as "*" and " ", six columns each.
std::vector<std::string> glyph_rows(int g, bool twice = false)
{
    std::vector<std::string> rows;
    for (int r = 0; r < 7; r++) {
        std::string s;
        for (int k = 0; k < 6; k++) {
            // A glyph is seven bytes, one per row, with its leftmost column in bit 7. 'A' is 65,
            // so its rows are bytes 455 to 461.
            char c = (font_file[g * 7 + r] >> (7 - k)) & 1 ? '*' : ' ';
            s += c;
            if (twice)
                s += c;
        }
        rows.push_back(s);
    }
    return rows;
}

struct Bmp {
    int width = 0, height = 0, bpp = 0;
    std::vector<std::vector<int>> rows;  // top row first, palette indexes
};

// Reads an uncompressed BMP of 4 or 8 bits per pixel. A short file or a wrong signature gives an
// empty Bmp of height 0, so callers must check the size before they index the rows.
Bmp read_bmp(const std::string &path)
{
    std::string d = read_text_file(path);
    Bmp b;
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M')
        return b;
    auto dword = [&](size_t o) {
        // The casts to BYTE keep bytes from 0x80 up from being sign-extended into the higher ones.
        return (int)((BYTE)d[o] | (BYTE)d[o + 1] << 8 | (BYTE)d[o + 2] << 16 | (BYTE)d[o + 3] << 24);
    };
    int offset = dword(10);
    b.width = dword(18);
    b.height = dword(22);
    b.bpp = (BYTE)d[28];
    // Rows are padded to a multiple of four bytes. At 4 bits two pixels share a byte, so a width
    // of 480 takes 240 bytes and needs no padding.
    int row_size = ((b.bpp == 4 ? (b.width + 1) / 2 : b.width) + 3) & ~3;
    if (d.size() < (size_t)(offset + row_size * b.height))
        return Bmp{};
    for (int y = 0; y < b.height; y++) {
        // The file stores the bottom row first, so row 0 of the result is the last one stored.
        const char *row = d.data() + offset + (size_t)(b.height - 1 - y) * row_size;
        std::vector<int> px(b.width);
        // At 4 bits the even pixel is in the high half of the byte and the odd one in the low
        // half.
        for (int x = 0; x < b.width; x++)
            px[x] = b.bpp == 8 ? (BYTE)row[x] : (x & 1 ? (BYTE)row[x / 2] & 15 : (BYTE)row[x / 2] >> 4);
        b.rows.push_back(px);
    }
    return b;
}

class PrinterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work = new TempDir();
        // Changing directory comes before the printer set-up, since graphics pages and relative
        // output names end up in the working directory.
        ASSERT_EQ(chdir(work->path().c_str()), 0);
        cia2_machine_init();
        ASSERT_EQ(printer_resources_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        serial_init(nullptr, 0xa4);
        gfxoutput_init();
        printer_init();
        font_file.clear();
        std::string font = read_text_file(test_binary_dir() + "/data/PRINTER/mps803");
        font_file.assign(font.begin(), font.end());
        // 3584 bytes are 512 glyphs of seven rows: 256 for the normal set and 256 for the
        // lower-case one. Checking the size first also bounds the copy that follows.
        ASSERT_EQ(font_file.size(), 3584u) << "the build makes data/PRINTER/mps803";
        memcpy(mps803_font(), font_file.data(), font_file.size());
    }
    static void TearDownTestSuite()
    {
        // Leaves the temporary directory before the object that owns it is deleted.
        chdir("/");
        delete work;
    }
    void SetUp() override
    {
        cia2_machine_start(1000);
        // Column, modes and buffered dots live in this state, and what one test leaves behind
        // would shift the output of the next.
        for (unsigned int slot = 0; slot < PRINTER_SLOTS; slot++)
            memset(mps803_state(slot), 0, sizeof(Mps803State));
        // A page does not replace an existing file but takes the next free name, so leftovers
        // would move this test's pages to other names.
        unlink(work->file("prngfx.bmp").c_str());
        unlink(work->file("prngfx-2.bmp").c_str());
        unlink(work->file("prngfx-3.bmp").c_str());
    }
    void TearDown() override
    {
        // Switching the printers off comes first because it closes a job still open; the driver
        // and output can then change without a job in progress.
        resources_set_value("Printer4", 0);
        resources_set_value("Printer5", 0);
        resources_set_value("PrinterUserport", 0);
        for (const char *s : {"Printer4Driver", "Printer5Driver", "PrinterUserportDriver"})
            resources_set_value(s, "ascii");
        for (const char *s : {"Printer4Output", "Printer5Output", "PrinterUserportOutput"})
            resources_set_value(s, "text");
        for (const char *s : {"Printer4TextDevice", "Printer5TextDevice", "PrinterUserportTextDevice"})
            resources_set_value(s, 0);
    }
    // Points PrinterTextDevice1 at a file in the temporary directory. The printers use that device
    // by default, as their text device index is 0.
    static std::string text_device(const std::string &name)
    {
        std::string path = work->file(name);
        EXPECT_EQ(resources_set_value("PrinterTextDevice1", path.c_str()), 0);
        return path;
    }
    // A job on slot 1 straight through the driver.
    static void job(const char *driver, const char *output, const std::vector<BYTE> &bytes, int secondary = 0)
    {
        // Slot 1 belongs to device 5. Both settings must precede the open, because a running job
        // keeps the driver it began with.
        ASSERT_EQ(resources_set_value("Printer5Driver", driver), 0);
        ASSERT_EQ(resources_set_value("Printer5Output", output), 0);
        ASSERT_EQ(printer_driver_open(1, secondary), 0);
        for (BYTE b : bytes)
            printer_driver_putc(1, secondary, b);
        printer_driver_close(1, secondary);
    }
    static std::vector<BYTE> text(const std::string &s) { return std::vector<BYTE>(s.begin(), s.end()); }
};

TEST_F(PrinterTest, SerialPrinterAutoOpensAndTheAsciiDriverAddsLineFeeds)
{
    std::string out = text_device("serial.txt");
    ASSERT_EQ(resources_set_value("Printer4", 1), 0);
    SerialDevice *d = serial_get_device(4);
    ASSERT_TRUE(d->in_use);
    EXPECT_STREQ(d->name, "Printer #4 device");
    LogCapture log;
    // No channel was opened, so the first byte opens the printer. Only the carriage return is
    // changed, into CR LF; 0x01 and 0xff pass through as they are.
    for (BYTE b : std::vector<BYTE>{'H', 'I', 0x0d, 0x01, 0xff})
        EXPECT_EQ(d->put_byte(nullptr, b, 0), 0);
    EXPECT_TRUE(log.contains("Auto-opening printer #4."));
    BYTE b = 0;
    EXPECT_EQ(d->get_byte(nullptr, &b, 0), 0x80);  // nothing to read from a printer
    EXPECT_EQ(d->close_channel(nullptr, 0), 0);
    EXPECT_EQ(read_text_file(out), std::string("HI\r\n\x01\xff"));
    // Closing a second time does no harm: it leaves a log message and nothing more.
    d->close_channel(nullptr, 0);
    EXPECT_TRUE(log.contains("Close printer #4 while being closed - ignoring."));
}

TEST_F(PrinterTest, SwitchingThePrinterOffFlushesAndClosesTheJob)
{
    std::string out = text_device("off.txt");
    ASSERT_EQ(resources_set_value("Printer5", 1), 0);
    SerialDevice *d = serial_get_device(5);
    ASSERT_EQ(d->open_channel(nullptr, "", 0, 0), 0);
    for (BYTE b : text("PAGE"))
        d->put_byte(nullptr, b, 0);
    // The channel is left open on purpose, so the switch itself must write out the text and close
    // the job.
    ASSERT_EQ(resources_set_value("Printer5", 0), 0);
    EXPECT_EQ(read_text_file(out), "PAGE");
    EXPECT_FALSE(serial_get_device(5)->in_use);
}

TEST_F(PrinterTest, UnknownDriverOrOutputNameIsRefused)
{
    EXPECT_LT(resources_set_value("Printer4Driver", "epson"), 0);
    EXPECT_LT(resources_set_value("Printer4Output", "plotter"), 0);
    const char *v = nullptr;
    // A refused name must leave the earlier setting in place, not clear it.
    ASSERT_EQ(resources_get_value("Printer4Driver", &v), 0);
    EXPECT_STREQ(v, "ascii");
    ASSERT_EQ(resources_get_value("Printer4Output", &v), 0);
    EXPECT_STREQ(v, "text");
    EXPECT_EQ(resources_set_value("Printer4TextDevice", 3), 0);
    EXPECT_LT(resources_set_value("Printer4TextDevice", 4), 0);
}

TEST_F(PrinterTest, DriverChosenDuringAJobTakesOverAtTheNextOpen)
{
    std::string out = text_device("switch.txt");
    ASSERT_EQ(resources_set_value("Printer4", 1), 0);
    SerialDevice *d = serial_get_device(4);
    // This byte opens the job, which binds it to the ascii driver until the channel is closed.
    d->put_byte(nullptr, 'A', 0);
    ASSERT_EQ(resources_set_value("Printer4Driver", "mps803"), 0);
    d->put_byte(nullptr, 0x0d, 0);  // still ascii: CR LF, not a dot line
    d->close_channel(nullptr, 0);
    EXPECT_EQ(read_text_file(out), "A\r\n");
    d->put_byte(nullptr, 'B', 0);  // the new job is the MPS-803's
    // One character is six dot columns wide. The slot's column moving from 0 to 6 shows that the
    // MPS-803 driver received the byte.
    EXPECT_EQ(mps803_state(0)->pos, 6);
    d->close_channel(nullptr, 0);
}

TEST_F(PrinterTest, TextDeviceThatCannotOpenFailsTheOpen)
{
    ASSERT_EQ(resources_set_value("PrinterTextDevice1", "/nonexistent/folder/out.txt"), 0);
    ASSERT_EQ(resources_set_value("Printer4", 1), 0);
    LogCapture log;
    SerialDevice *d = serial_get_device(4);
    EXPECT_LT(d->open_channel(nullptr, "", 0, 0), 0);
    EXPECT_TRUE(log.contains("Couldn't open device #4."));
    ASSERT_EQ(resources_set_value("Printer4TextDevice", 3), 0);  // accepted, names no device
    // Without an open channel the byte first tries to open the printer, and that failure is passed
    // back as the result of the write.
    EXPECT_LT(d->put_byte(nullptr, 'X', 0), 0);
}

TEST_F(PrinterTest, LaterJobsAddToTheTextFile)
{
    std::string out = text_device("jobs.txt");
    // The first job of a run replaces what the file held before, so this text must be gone
    // afterwards; later jobs append.
    write_text_file(out, "from an earlier run");
    job("ascii", "text", text("ONE\r"));
    job("ascii", "text", text("TWO\r"));
    EXPECT_EQ(read_text_file(out), "ONE\r\nTWO\r\n");
    // A job printed elsewhere in between changes nothing of it.
    std::string other = text_device("other.txt");
    job("ascii", "text", text("ELSEWHERE"));
    // Going back to a file already used in this run must append, even though another file was open
    // in between.
    text_device("jobs.txt");
    job("ascii", "text", text("THREE"));
    EXPECT_EQ(read_text_file(out), "ONE\r\nTWO\r\nTHREE");
    EXPECT_EQ(read_text_file(other), "ELSEWHERE");
}

TEST_F(PrinterTest, TwoPrintersOnOneFileKeepPrintingWhenOneCloses)
{
    std::string out = text_device("shared.txt");
    ASSERT_EQ(resources_set_value("Printer4", 1), 0);
    ASSERT_EQ(resources_set_value("Printer5", 1), 0);
    SerialDevice *four = serial_get_device(4), *five = serial_get_device(5);
    EXPECT_EQ(four->put_byte(nullptr, '4', 0), 0);
    EXPECT_EQ(five->put_byte(nullptr, '5', 0), 0);
    // Both printers write to the same file, so closing one must not end the output of the other.
    // The bytes keep the order in which they were sent.
    four->close_channel(nullptr, 0);
    EXPECT_EQ(five->put_byte(nullptr, '5', 0), 0);
    five->close_channel(nullptr, 0);
    EXPECT_EQ(read_text_file(out), "455");
}

TEST_F(PrinterTest, OutputThatCannotOpenIsLoggedOnceNotForEveryByte)
{
    text_device("before.txt");
    // A job that works comes first, so the failure below is a change from a good state to a bad
    // one.
    job("ascii", "text", text("OK"));
    ASSERT_EQ(resources_set_value("PrinterTextDevice1", "/nonexistent/folder/out.txt"), 0);
    ASSERT_EQ(resources_set_value("Printer4", 1), 0);
    SerialDevice *d = serial_get_device(4);
    LogCapture log;
    // Each byte must fail, yet the failed open may be logged once and not 50 times. The new path
    // set below must lift that state without the printer being switched off and on.
    for (int i = 0; i < 50; i++)
        EXPECT_LT(d->put_byte(nullptr, 'X', 0), 0);
    EXPECT_EQ(log.count("Cannot open printer output `/nonexistent/folder/out.txt'"), 1u) << log.text();
    EXPECT_EQ(log.count("Couldn't open device #4."), 1u);
    EXPECT_EQ(log.count("Auto-opening printer #4."), 1u);
    // Once the output is set right, the next byte prints.
    std::string out = text_device("after.txt");
    EXPECT_EQ(d->put_byte(nullptr, 'Y', 0), 0);
    d->close_channel(nullptr, 0);
    EXPECT_EQ(read_text_file(out), "Y");
}

TEST_F(PrinterTest, EveryOptionIsReachableByItsFullName)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(printer_cmdline_options_init(), 0);
    // The options switch a printer on, so its output is directed into the temporary directory
    // beforehand.
    std::string out = text_device("options.txt");
    // The parser takes non-const strings, hence the arrays. The name -pruser also begins the
    // longer option -pruseroutput, so an exact match has to count even where it starts another
    // name.
    char prog[] = "orba", pruser[] = "-pruser", pr5drv[] = "-pr5drv", mps[] = "mps803", ppb[] = "-ppb", nine[] = "9";
    char *argv[] = {prog, pruser, pr5drv, mps, ppb, nine, nullptr};
    int argc = 6;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    int v = 0;
    ASSERT_EQ(resources_get_value("PrinterUserport", &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(resources_get_value("PixelsPerBit", &v), 0);
    EXPECT_EQ(v, 3);  // clamped
    const char *name = nullptr;
    ASSERT_EQ(resources_get_value("Printer5Driver", &name), 0);
    EXPECT_STREQ(name, "mps803");
}

TEST_F(PrinterTest, HostNamesOfTheTextDevices)
{
    // Each returned path is allocated and must be freed. The LPT names map to device files, a
    // relative name is completed with the working directory and an absolute one stays unchanged.
    char *p = printer_host_path("LPT1:");
    EXPECT_STREQ(p, "/dev/lp0");
    free(p);
    p = printer_host_path("LPT2:");
    EXPECT_STREQ(p, "/dev/lp1");
    free(p);
    p = printer_host_path("out.txt");
    EXPECT_EQ(std::string(p), work->path() + "/out.txt");  // where the program started
    free(p);
    p = printer_host_path("/tmp/abs.txt");
    EXPECT_STREQ(p, "/tmp/abs.txt");
    free(p);
}

TEST_F(PrinterTest, Mps803CharacterAndCarriageReturnMakeTenRows)
{
    std::string out = text_device("mps.txt");
    job("mps803", "text", {'A', 0x0d, 0x0a});
    std::vector<std::string> lines = lines_of(read_text_file(out));
    // A printed line makes ten text rows, seven of dots and three of spacing. The carriage return
    // and the line feed each finish one line, so 20 rows result.
    ASSERT_EQ(lines.size(), 20u);
    std::vector<std::string> a = glyph_rows('A');
    for (int r = 0; r < 7; r++) {
        // Dot rows have the full 480 columns however little was printed, while the spacing rows
        // are empty strings.
        ASSERT_EQ(lines[r].size(), 480u);
        EXPECT_EQ(lines[r].substr(0, 6), a[r]) << r;
        EXPECT_EQ(lines[r].find('*', 6), std::string::npos);
    }
    for (int r = 7; r < 10; r++)
        EXPECT_EQ(lines[r], "");
    // A line feed with nothing printed: ten rows of paper.
    for (int r = 10; r < 17; r++)
        EXPECT_EQ(lines[r], std::string(480, ' '));
    for (int r = 17; r < 20; r++)
        EXPECT_EQ(lines[r], "");
}

TEST_F(PrinterTest, Mps803ModesChangeTheGlyphs)
{
    std::string out = text_device("modes.txt");
    // Reverse, double width, then lower case from secondary address 7.
    job("mps803", "text", {18, 'A', 146, 14, 'B', 15, 0x0d});
    std::vector<std::string> lines = lines_of(read_text_file(out));
    ASSERT_GE(lines.size(), 7u);
    std::vector<std::string> a = glyph_rows('A'), b = glyph_rows('B', true);
    for (int r = 0; r < 7; r++) {
        std::string reversed;
        for (char c : a[r])
            reversed += c == '*' ? ' ' : '*';
        // The reversed 'A' fills columns 0 to 5. The double-width 'B' starts at column 6 and takes
        // 12 columns, each dot printed twice.
        EXPECT_EQ(lines[r].substr(0, 6), reversed) << r;
        EXPECT_EQ(lines[r].substr(6, 12), b[r]) << r;
    }
    // The second job adds to the file; on secondary address 7 every line
    // is lower case, not only the first.
    job("mps803", "text", {'A', 0x0d, 'A', 0x0d}, 7);
    lines = lines_of(read_text_file(out));
    // One line from the first job and two from the second, ten rows each.
    ASSERT_EQ(lines.size(), 30u);
    std::vector<std::string> small = glyph_rows(256 + 'A');
    // If both sets had the same 'A', the comparison below could not tell which one was printed.
    ASSERT_NE(small, a);
    for (int line = 1; line < 3; line++)
        for (int r = 0; r < 7; r++)
            EXPECT_EQ(lines[10 * line + r].substr(0, 6), small[r]) << line << "," << r;
}

TEST_F(PrinterTest, Mps803ReverseEndsWithTheLine)
{
    std::string out = text_device("reverse.txt");
    // Reverse is switched on once and not switched off again, so the carriage return has to end
    // it: the first 'A' is inverted and the second is plain.
    job("mps803", "text", {18, 'A', 0x0d, 'A', 0x0d});
    std::vector<std::string> lines = lines_of(read_text_file(out));
    ASSERT_EQ(lines.size(), 20u);
    std::vector<std::string> a = glyph_rows('A');
    for (int r = 0; r < 7; r++) {
        std::string reversed;
        for (char c : a[r])
            reversed += c == '*' ? ' ' : '*';
        EXPECT_EQ(lines[r].substr(0, 6), reversed) << r;
        EXPECT_EQ(lines[10 + r].substr(0, 6), a[r]) << r;
    }
}

TEST_F(PrinterTest, Mps803Positions)
{
    // A character position counts six dots, so 12 gives 72, and 'A' followed by 5 reads as 05 and
    // gives 30. Position 99 would be column 594 and is held at 479, the last of the 480. A dot
    // position is two bytes, high byte first: 0x01 0x00 is 256. In the last case 'X' and 'Y' both
    // print, 6 + 6 = 12.
    struct Case {
        std::vector<BYTE> bytes;
        int column;
    } cases[] = {
        {{16, '1', '2'}, 72},           // character position 12
        {{27, 16, 0x01, 0x00}, 256},    // dot position
        {{16, '9', '9'}, 479},          // clamped to the line
        {{27, 16, 0xff, 0xff}, 479},
        {{16, 'A', '5'}, 30},           // a non-digit counts as 0
        {{'X', 27, 'Y'}, 12},           // escape without 16 is dropped
    };
    for (const Case &c : cases) {
        // The driver's state machine is fed directly. No case ends a line, so no output has to be
        // open.
        Mps803State *s = mps803_state(2);
        memset(s, 0, sizeof *s);
        for (BYTE b : c.bytes)
            mps803_putc(s, 2, b);
        EXPECT_EQ(s->pos, c.column) << (int)c.bytes[0];
        EXPECT_EQ(s->mode & MPS803_ESC, 0);
    }
}

TEST_F(PrinterTest, Mps803BitImageColumnsAndRepeats)
{
    Mps803State *s = mps803_state(2);
    // 145 and 146 in bit-image mode are dot columns, not mode changes.
    for (BYTE b : std::vector<BYTE>{8, 145, 146})
        mps803_putc(s, 2, b);
    EXPECT_EQ(s->pos, 2);
    EXPECT_EQ(s->mode, MPS803_BITMAP);
    // Bit 6 of a byte is row 0 and bit 0 is row 6; bit 7 makes no dot. 145 sets rows 2 and 6, 146
    // sets rows 2 and 5.
    for (int r = 0; r < 7; r++) {
        EXPECT_EQ(s->line[0][r], (145 >> (6 - r)) & 1) << r;
        EXPECT_EQ(s->line[1][r], (146 >> (6 - r)) & 1) << r;
    }
    // Count 3, two columns, then 15: the two columns three times more.
    memset(s, 0, sizeof *s);
    for (BYTE b : std::vector<BYTE>{8, 26, 3, 0xff, 0xc1, 15})
        mps803_putc(s, 2, b);
    // Two columns as sent and three copies of them: 2 + 3 * 2 = 8.
    EXPECT_EQ(s->pos, 8);
    EXPECT_EQ(s->mode & MPS803_BITMAP, 0);
    // 0xff fills all seven rows and 0xc1 only rows 0 and 6, so copies in the wrong order would not
    // match.
    for (int c = 2; c < 8; c++)
        EXPECT_EQ(memcmp(s->line[c], s->line[c % 2], 7), 0) << c;
    // At the end of the line nothing lands outside it.
    memset(s, 0, sizeof *s);
    for (BYTE b : std::vector<BYTE>{27, 16, 0x01, 0xdd, 8, 26, 255, 0xff, 0xff, 14})  // from column 477
        mps803_putc(s, 2, b);
    // The columns sent fill 477 and 478. The 255 repeats would need 510 more, but only column 479
    // is left, so the rest must be dropped. The count is checked as well, since a write beyond the
    // line could damage other state.
    EXPECT_LE(s->pos, 480);
    EXPECT_EQ(s->line[479][0], 1);
    EXPECT_EQ(s->repeatn, 255);
}

TEST_F(PrinterTest, GraphicsPageDotsMatchTheFont)
{
    job("mps803", "graphics", {'O', 'K', 0x0d});
    // The page was only partly filled; closing the job is what writes it out.
    Bmp b = read_bmp(work->file("prngfx.bmp"));
    ASSERT_EQ(b.width, 480);
    ASSERT_EQ(b.height, 594);
    EXPECT_EQ(b.bpp, 4);
    // Checks the whole page of 594 rows, so a stray dot anywhere fails. Palette index 0 is a
    // printed dot and 1 is blank paper.
    for (int y = 0; y < 594; y++) {
        for (int x = 0; x < 480; x++) {
            bool dot = false;
            if (y < 7 && x < 12)
                dot = glyph_rows(x < 6 ? 'O' : 'K')[y][x % 6] == '*';
            ASSERT_EQ(b.rows[y][x], dot ? 0 : 1) << x << "," << y;
        }
    }
}

TEST_F(PrinterTest, GraphicsLineFeedWritesOneRowAndAFullPageBeginsTheNext)
{
    // With the ascii driver each character is one dot column, blank for a space, and each line
    // feed ends one dot row. The first row, 594 empty ones and the last row make 596, so two of
    // them fall on the second page.
    std::vector<BYTE> bytes = {'*', ' ', '*', 0x0a};
    for (int i = 0; i < 594; i++)
        bytes.push_back(0x0a);
    bytes.push_back('*');
    bytes.push_back(0x0a);
    job("ascii", "graphics", bytes);
    Bmp first = read_bmp(work->file("prngfx.bmp"));
    ASSERT_EQ(first.height, 594);
    EXPECT_EQ(first.rows[0][0], 0);
    EXPECT_EQ(first.rows[0][1], 1);
    EXPECT_EQ(first.rows[0][2], 0);
    EXPECT_EQ(first.rows[1][0], 1);
    Bmp second = read_bmp(work->file("prngfx-2.bmp"));
    ASSERT_EQ(second.height, 594);
    EXPECT_EQ(second.rows[0][0], 1);  // the 595th row
    EXPECT_EQ(second.rows[1][0], 0);  // the row with the dot
    EXPECT_EQ(second.rows[2][0], 1);
}

TEST_F(PrinterTest, GraphicsPagesNeverReplaceAnEarlierFile)
{
    // The file need not be a picture: its name being taken is enough to send the first job to
    // prngfx-2.bmp and the second to prngfx-3.bmp.
    write_text_file(work->file("prngfx.bmp"), "a picture of the user's");
    job("mps803", "graphics", {'A', 0x0d});
    job("mps803", "graphics", {'B', 0x0d});
    EXPECT_EQ(read_text_file(work->file("prngfx.bmp")), "a picture of the user's");
    Bmp first = read_bmp(work->file("prngfx-2.bmp")), second = read_bmp(work->file("prngfx-3.bmp"));
    ASSERT_EQ(first.height, 594);
    ASSERT_EQ(second.height, 594);
    std::vector<std::string> a = glyph_rows('A'), b = glyph_rows('B');
    for (int x = 0; x < 6; x++) {
        EXPECT_EQ(first.rows[0][x], a[0][x] == '*' ? 0 : 1) << x;
        EXPECT_EQ(second.rows[0][x], b[0][x] == '*' ? 0 : 1) << x;
    }
}

TEST_F(PrinterTest, UserPortStrobePrintsAndPulsesFlag)
{
    std::string out = text_device("userport.txt");
    ASSERT_EQ(resources_set_value("PrinterUserport", 1), 0);
    // Reading CIA2's interrupt register clears its flags, so an earlier FLAG cannot pass for the
    // printer's. The read in the loop clears it again for the next pass.
    cia2_read(0xdd0d);
    printer_userport_write_data('Z');
    for (int pass = 0; pass < 2; pass++) {
        // The fall from 4 to 0 prints the byte. The data is set once before the loop, so two
        // strobes print it twice.
        printer_userport_write_strobe(4);
        printer_userport_write_strobe(0);
        EXPECT_EQ(cia2_read(0xdd0d) & 0x10, 0x10) << pass;  // FLAG acknowledged the byte
    }
    printer_userport_write_strobe(0);  // staying low prints nothing more
    EXPECT_EQ(cia2_read(0xdd0d) & 0x10, 0);
    // Switching the printer off closes the job, so its text can be read from the file.
    ASSERT_EQ(resources_set_value("PrinterUserport", 0), 0);
    EXPECT_EQ(read_text_file(out), "ZZ");
    printer_userport_write_strobe(4);  // disabled: nothing
    printer_userport_write_strobe(0);
    EXPECT_EQ(read_text_file(out), "ZZ");
}

TEST_F(PrinterTest, UserPortThroughCia2Registers)
{
    std::string out = text_device("cia2.txt");
    ASSERT_EQ(resources_set_value("PrinterUserport", 1), 0);
    enum { PRA = 0xdd00, PRB, DDRA, DDRB };
    cia2_reset();
    // The port value is written before its direction, so PA2 is already high when it becomes an
    // output.
    cia2_store(PRA, 0x07);  // as the Kernal leaves it: no strobe edge
    // 0x3f makes the low six bits of port A outputs, PA2 among them; 0xff does the same for all of
    // port B, which carries the data.
    cia2_store(DDRA, 0x3f);
    cia2_store(DDRB, 0xff);
    for (BYTE c : std::vector<BYTE>{'O', 'K'}) {
        // The byte must be on port B before PA2 falls, since the strobe prints what stands there
        // at that moment.
        cia2_store(PRB, c);
        cia2_store(PRA, 0x03);  // PA2 low ...
        cia2_store(PRA, 0x07);  // ... and high again: one byte
    }
    ASSERT_EQ(resources_set_value("PrinterUserport", 0), 0);
    EXPECT_EQ(read_text_file(out), "OK");
}

}  // namespace
