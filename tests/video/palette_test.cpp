// Palettes and palette files: round trip, the parser's messages, and that a
// broken file never changes the palette.
#include "video/palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "log_capture.h"
#include "temp_dir.h"

namespace {

// Creates, saves and loads palettes and checks the values, the names and the messages logged.
// Tests write palette files into a temporary directory with write_file(), mostly from
// sixteen_lines(), load them into a palette of a chosen size and free it afterwards.
// make_palette() supplies distinct colours and names for the round trip. The failure tests capture
// the log and check that a refused file leaves the colours of the target untouched.
class PaletteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { palette_init(); }

    void write_file(const std::string &name, const std::string &text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is loaded. Binary mode keeps tabs and newlines as given.
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }

    // A 16-entry palette with recognisable colours.
    static Palette *make_palette()
    {
        static const char *const names[16] = {"Black", "White", "Red", "Cyan", "Purple", "Green",
                                              "Blue", "Yellow", "Orange", "Brown", "Light Red",
                                              "Dark Grey", "Medium Grey", "Light Green",
                                              "Light Blue", "Light Grey"};
        Palette *p = palette_create(16, names);
        for (unsigned int i = 0; i < 16; i++) {
            // The formulas stay within a byte for all 16 entries: entry 15 has red 241, green 210,
            // blue 105. The dither of 0 to 15 fits one hex digit.
            p->entries[i].red = static_cast<BYTE>(i * 16 + 1);
            p->entries[i].green = static_cast<BYTE>(255 - i * 3);
            p->entries[i].blue = static_cast<BYTE>(i * 7);
            p->entries[i].dither = static_cast<BYTE>(i);
        }
        return p;
    }

    // Line i holds red i, green i + 1, blue i + 2 and dither i, so the last is "0F 10 11 F". The
    // text in between goes before every entry, the first included.
    static std::string sixteen_lines(const std::string &between = "")
    {
        std::string s;
        for (int i = 0; i < 16; i++) {
            char line[32];
            std::snprintf(line, sizeof line, "%02X %02X %02X %X\n", i, i + 1, i + 2, i & 15);
            s += between + line;
        }
        return s;
    }

    TempDir dir;
};

TEST_F(PaletteTest, CreateCopiesNamesAndStartsBlack)
{
    const char *names[2] = {"Black", nullptr};
    Palette *p = palette_create(2, names);
    ASSERT_EQ(p->count, 2u);
    EXPECT_STREQ(p->entries[0].name, "Black");
    // The pointers must differ: the palette holds its own copy of the name.
    EXPECT_NE(p->entries[0].name, names[0]);
    EXPECT_EQ(p->entries[1].name, nullptr);
    for (unsigned int i = 0; i < 2; i++) {
        EXPECT_EQ(p->entries[i].red, 0);
        EXPECT_EQ(p->entries[i].green, 0);
        EXPECT_EQ(p->entries[i].blue, 0);
        EXPECT_EQ(p->entries[i].dither, 0);
    }
    palette_free(p);
    // Freeing a null palette is allowed and does nothing harmful.
    palette_free(nullptr);
}

TEST_F(PaletteTest, SaveWritesTheFormatAndLoadReadsItBack)
{
    Palette *p = make_palette();
    std::string path = dir.file("round.opl");
    ASSERT_EQ(palette_save(path.c_str(), p), 0);

    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 matches only at the start, so this compares the beginning of the file.
    // Entry 1 of make_palette() is 17, 252, 7, 1, hence "11 FC 07 1".
    EXPECT_EQ(text.rfind("#\n# ORBA Palette file\n#\n# Syntax:\n# Red Green Blue Dither\n#\n\n"
                         "# Black\n01 FF 00 0\n\n# White\n11 FC 07 1\n\n",
                         0),
              0u);

    Palette *q = palette_create(16, nullptr);
    ASSERT_EQ(palette_load(path.c_str(), q), 0);
    for (unsigned int i = 0; i < 16; i++) {
        EXPECT_EQ(q->entries[i].red, p->entries[i].red) << i;
        EXPECT_EQ(q->entries[i].green, p->entries[i].green) << i;
        EXPECT_EQ(q->entries[i].blue, p->entries[i].blue) << i;
        EXPECT_EQ(q->entries[i].dither, p->entries[i].dither) << i;
        // Names are written as comments, which the loader skips, so they do not come back.
        EXPECT_EQ(q->entries[i].name, nullptr);
    }
    palette_free(p);
    palette_free(q);
}

TEST_F(PaletteTest, LoadKeepsTheNamesOfThePalette)
{
    write_file("named.opl", sixteen_lines());
    Palette *p = make_palette();
    ASSERT_EQ(palette_load(dir.file("named.opl").c_str(), p), 0);
    EXPECT_STREQ(p->entries[6].name, "Blue");
    EXPECT_EQ(p->entries[6].red, 6);
    EXPECT_EQ(p->entries[6].green, 7);
    EXPECT_EQ(p->entries[6].blue, 8);
    palette_free(p);
}

TEST_F(PaletteTest, CommentsAndBlankLinesBetweenEntries)
{
    // Puts an indented comment and a line of blanks before every entry, so neither may be counted
    // as an entry or reported as an error.
    write_file("comments.opl", "# header\n\n" + sixteen_lines("  # indented comment\n   \n"));
    Palette *p = palette_create(16, nullptr);
    LogCapture log;
    EXPECT_EQ(palette_load(dir.file("comments.opl").c_str(), p), 0) << log.text();
    EXPECT_EQ(p->entries[15].red, 15);
    EXPECT_TRUE(log.contains("Loading palette `" + dir.file("comments.opl") + "'.")) << log.text();
    palette_free(p);
}

TEST_F(PaletteTest, TabsAreBlanksToo)
{
    std::string text = "\t# tab-indented comment\n \t \n";
    for (int i = 0; i < 16; i++) {
        char line[40];
        // Tabs stand before, between and after the numbers. The one after the dither value must
        // not be taken for garbage at the end of the line.
        std::snprintf(line, sizeof line, "\t%02X\t%02X  \t%02X\t%X\t\n", i, i + 1, i + 2, i & 15);
        text += line;
    }
    write_file("tabs.opl", text);
    Palette *p = palette_create(16, nullptr);
    LogCapture log;
    EXPECT_EQ(palette_load(dir.file("tabs.opl").c_str(), p), 0) << log.text();
    EXPECT_EQ(p->entries[15].red, 15);
    EXPECT_EQ(p->entries[15].blue, 17);
    EXPECT_EQ(p->entries[15].dither, 15);
    palette_free(p);
}

TEST_F(PaletteTest, ExtensionIsAddedWhenTheBareNameIsMissing)
{
    write_file("mycolours.opl", sixteen_lines());
    Palette *p = palette_create(16, nullptr);
    // The name is given without its extension, and no file of that bare name exists, so the loader
    // has to try with .opl added.
    EXPECT_EQ(palette_load(dir.file("mycolours").c_str(), p), 0);
    EXPECT_EQ(p->entries[3].blue, 5);
    palette_free(p);
}

TEST_F(PaletteTest, MissingFileFailsSilently)
{
    Palette *p = palette_create(16, nullptr);
    LogCapture log;
    EXPECT_EQ(palette_load(dir.file("nothere").c_str(), p), -1);
    // Not even the "Loading palette" line may appear when there is no file.
    EXPECT_EQ(log.text(), "");
    palette_free(p);
}

// Every broken file gives its message and leaves the palette as it was.
struct BadFileCase {
    const char *label;
    std::string text;
    // Size of the palette to load into; it decides whether a well-formed file has too few or too
    // many entries.
    unsigned int count;
    const char *message;  // %s stands for the file's path
};

TEST_F(PaletteTest, BrokenFilesGiveTheirMessageAndChangeNothing)
{
    std::string sixteen = sixteen_lines();
    const BadFileCase cases[] = {
        {"dither too big", "# c\nFF 00 00 10\n", 16, "%s, 2: invalid value 10."},
        {"colour too big", "100 00 00 0\n", 16, "%s, 1: invalid value 100."},
        {"negative", "-1 00 00 0\n", 16, "%s, 1: invalid value ffffffffffffffff."},
        {"sign after a blank", "00 -1 00 0\n", 16, "%s, 1: number expected."},
        {"fifth word", "FF 00 00 1 7\n", 16, "%s, 1: garbage at end of line."},
        {"three numbers", "\n\nFF 00 00\n", 16, "%s, 3: number expected."},
        {"not a number", "FF zz 00 0\n", 16, "%s, 1: number expected."},
        {"empty file", "", 16, "Could not read from palette file."},
        {"too few", sixteen, 256, "%s: too few entries, 16 found, 256 expected."},
        {"too many", sixteen, 8, "%s: too many entries, 8 expected."},
        {"only comments", "# nothing\n", 2, "%s: too few entries, 0 found, 2 expected."},
    };
    for (const BadFileCase &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.file("bad.opl");
        write_file("bad.opl", c.text);

        Palette *p = palette_create(c.count, nullptr);
        // 0x5a occurs in none of the files, so even one entry copied before the error was found
        // would show.
        for (unsigned int i = 0; i < c.count; i++)
            p->entries[i].red = p->entries[i].green = p->entries[i].blue = 0x5a;

        LogCapture log;
        EXPECT_EQ(palette_load(path.c_str(), p), -1);

        std::string expected = c.message;
        size_t at = expected.find("%s");
        // The message for the empty file names no path, so there is nothing to replace.
        if (at != std::string::npos)
            expected.replace(at, 2, path);
        EXPECT_TRUE(log.contains("Palette: Error - " + expected)) << log.text();

        for (unsigned int i = 0; i < c.count; i++) {
            ASSERT_EQ(p->entries[i].red, 0x5a) << i;
            ASSERT_EQ(p->entries[i].green, 0x5a) << i;
            ASSERT_EQ(p->entries[i].blue, 0x5a) << i;
        }
        palette_free(p);
    }
}

TEST_F(PaletteTest, ReadFileRefusesPalettesOfDifferentSize)
{
    std::string path = dir.file("sixteen.opl");
    write_file("sixteen.opl", sixteen_lines());
    FILE *f = std::fopen(path.c_str(), "rt");
    ASSERT_NE(f, nullptr);
    // The file is read into scratch first and then copied to target. Its 16 entries fit scratch,
    // so reading succeeds and the refusal comes from the copy into 8 entries.
    Palette *scratch = palette_create(16, nullptr);
    Palette *target = palette_create(8, nullptr);
    LogCapture log;
    EXPECT_EQ(palette_read_file(f, path.c_str(), scratch, target), -1);
    // Two messages in a row are expected: the size mismatch, then the failed copy reported by the
    // palette code.
    EXPECT_TRUE(log.contains("Number of entries of src and dest palette do not match.\n"
                             "Palette: Error - Failed to copy palette."))
        << log.text();
    // The stream is still open after the failed read; closing it is left to the caller.
    std::fclose(f);
    palette_free(scratch);
    palette_free(target);
}

TEST_F(PaletteTest, SaveIntoMissingDirectoryFails)
{
    Palette *p = make_palette();
    LogCapture log;
    // The directories in the path do not exist, so the file cannot be created and the save reports
    // -1.
    EXPECT_EQ(palette_save(dir.file("no/such/dir.opl").c_str(), p), -1);
    palette_free(p);
}

}  // namespace
