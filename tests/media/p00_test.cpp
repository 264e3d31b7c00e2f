// P00 files: the type from the host name's extension, and the 26-byte
// header read back and written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/p00.h"
#include "temp_dir.h"

namespace {

// Checks how a host file name maps to a P00 type number and how the 26-byte header is read from
// and written to an open stream. A type needs a known letter in either case and exactly two digits
// after the last dot; anything else, null included, gives -1. The header tests go through real
// temporary files, so stream position and open mode count too.
TEST(P00Test, TypeFromTheExtension)
{
    struct Case {
        const char *name;
        int type;
    };
    for (const Case &c : {Case{"GAME.P00", 2}, Case{"game.p17", 2}, Case{"DATA.S01", 1}, Case{"X.D99", 0},
                          Case{"X.u42", 3}, Case{"X.R00", 4}, Case{"A.B.P00", 2}, Case{"FILE.P0", -1},
                          Case{"FILE.PRG", -1}, Case{"FILE.X00", -1}, Case{"FILE.P0A", -1}, Case{"FILE.P000", -1},
                          Case{"NODOT", -1}, Case{"", -1}, Case{"P00.", -1}})
        EXPECT_EQ(p00_check_name(c.name), c.type) << c.name;
    EXPECT_EQ(p00_check_name(nullptr), -1);
}

class P00HeaderTest : public ::testing::Test {
protected:
    TempDir dir;
    // Writes the bytes to a file and reads the header from a fresh stream. The name buffer needs
    // 17 bytes, 16 characters and the terminator; record_length may be null.
    int read(const std::string &bytes, char name[17], int *record_length)
    {
        std::string path = dir.file("t.p00");
        write_text_file(path, bytes);
        FILE *f = std::fopen(path.c_str(), "rb");
        int rc = p00_read_header(f, name, record_length);
        std::fclose(f);
        return rc;
    }
};

TEST_F(P00HeaderTest, ShortOrWrongFilesAreRefused)
{
    char name[17];
    // 8 bytes of magic, 16 of name and 2 more make 26. The explicit length 8 keeps the zero that
    // ends the magic, and that zero is checked as well.
    std::string good = std::string("C64File\0", 8) + std::string(16, 'N') + std::string(2, '\0');
    EXPECT_EQ(read(good.substr(0, 25), name, nullptr), -1);
    std::string bad = good;
    bad[7] = 'X';
    EXPECT_EQ(read(bad, name, nullptr), -1);
    EXPECT_EQ(read(good, name, nullptr), 0);
}

TEST_F(P00HeaderTest, FullNameEndsAtSixteenWhateverFollows)
{
    std::string bytes = std::string("C64File\0", 8) + "ABCDEFGHIJKLMNOP" + "Z" + std::string(1, (char)0x40);
    char name[17];
    // The filler has no zero byte, so a missing terminator after the sixteenth character would
    // show in the comparison.
    std::memset(name, 0x55, sizeof name);
    int record_length = -1;
    ASSERT_EQ(read(bytes, name, &record_length), 0);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(record_length, 0x40);
}

TEST_F(P00HeaderTest, WrittenHeaderReadsBack)
{
    std::string path = dir.file("w.p00");
    write_text_file(path, std::string(40, 'x'));
    FILE *f = std::fopen(path.c_str(), "r+b");
    // The header must land at offset 0 wherever the stream stands, and the bytes from 26 on must
    // survive.
    std::fseek(f, 30, SEEK_SET);
    // Writing reports 1 for success and 0 for failure, while reading reports 0 and -1.
    EXPECT_EQ(p00_write_header(f, "HELLO", 7), 1);
    std::fclose(f);
    std::string s = read_text_file(path);
    ASSERT_EQ(s.size(), 40u);
    EXPECT_EQ(s.substr(0, 26), std::string("C64File\0HELLO", 13) + std::string(12, '\0') + "\x07");
    EXPECT_EQ(s.substr(26), std::string(14, 'x'));
    char name[17];
    int rl = 0;
    f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(p00_read_header(f, name, &rl), 0);
    std::fclose(f);
    EXPECT_STREQ(name, "HELLO");
    EXPECT_EQ(rl, 7);

    f = std::fopen(path.c_str(), "rb");  // not writable
    EXPECT_EQ(p00_write_header(f, "HELLO", 0), 0);
    std::fclose(f);
}

}  // namespace
