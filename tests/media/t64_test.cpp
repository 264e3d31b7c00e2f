// T64 archives: which headers are accepted, how the table is walked and
// that reads stay inside both the record's length and the image file.
#include <gtest/gtest.h>

#include "media/t64.h"
#include "tape_fixture.h"

namespace {

class T64Test : public ::testing::Test {
protected:
    TempDir dir;
    // Every call writes the same path, so an image has to be closed before the next one is opened.
    // The caller owns the result, which is null for a refused image.
    T64Image *open(const TapeBytes &bytes)
    {
        std::string path = dir.file("t.t64");
        tape_write_file(path, bytes);
        return t64_open(path.c_str());
    }
};

TEST_F(T64Test, HeadersAcceptedAndRefused)
{
    // The entry count follows the maximum in the header, not the used count or the records
    // present: maximum 2 with 0 used gives 2. The last three images are too short: three records
    // need 3 * 32 = 96 bytes after the 64-byte header, and 70 hold only two.
    struct Case {
        const char *what;
        TapeBytes image;
        bool accepted;
        int entries;
    } cases[] = {
        {"one file", t64_build({{1, 0x801, 0x803, "A", {1, 2}}}, 1, 1), true, 1},
        {"maximum 0 is one record", t64_build({{1, 0x801, 0x803, "A", {1, 2}}}, 0, 0), true, 1},
        {"C64S tape file", t64_build({}, 2, 0, "C64S tape file"), true, 2},
        {"C64S tape image file", t64_build({}, 1, 1, "C64S tape image file"), true, 1},
        {"used above maximum", t64_build({{1, 0x801, 0x803, "A", {1, 2}}}, 1, 2), false, 0},
        {"unknown description", t64_build({}, 1, 1, "C64 tape"), false, 0},
        {"header only", tape_prefix(t64_build({}, 1, 1), 64), false, 0},
        {"table cut short", tape_prefix(t64_build({}, 3, 1), 64 + 70), false, 0},
        {"short header", TapeBytes(40, 'C'), false, 0},
    };
    for (const Case &c : cases) {
        T64Image *t = open(c.image);
        EXPECT_EQ(t != nullptr, c.accepted) << c.what;
        if (t != nullptr) {
            EXPECT_EQ(t->header.num_entries, c.entries) << c.what;
            // A freshly opened archive has no current file until a seek succeeds.
            EXPECT_EQ(t->current_file_number, -1) << c.what;
            t64_close(t);
        }
    }
}

TEST_F(T64Test, NextFileSkipsOtherEntriesAndWrapsOnce)
{
    // Entry 1 has type 0, so the walk goes 0, 2 and then -1. Only a nonzero second argument lets
    // it start again at 0.
    T64Image *t = open(t64_build({{1, 0x801, 0x802, "A", {1}}, {0, 0, 0, "", {}}, {1, 0x801, 0x802, "C", {3}}}, 3, 2));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t64_get_current_file_record(t), nullptr);
    EXPECT_EQ(t64_seek_to_next_file(t, 0), 0);
    EXPECT_EQ(t64_seek_to_next_file(t, 0), 2);
    EXPECT_EQ(t64_seek_to_next_file(t, 0), -1);
    EXPECT_EQ(t64_seek_to_next_file(t, 1), 0);
    EXPECT_EQ(t64_get_current_file_record(t)->cbm_name[0], 'A');
    EXPECT_EQ(t64_seek_to_file(t, 3), -1);
    // A direct seek returns 0 for success, not the index, and it accepts the entry that the walk
    // skips.
    EXPECT_EQ(t64_seek_to_file(t, 1), 0);
    t64_close(t);

    T64Image *none = open(t64_build({{0, 0, 0, "", {}}}, 1, 0));
    ASSERT_NE(none, nullptr);
    // Wrapping must end after one round, or a table without any file would be searched forever.
    EXPECT_EQ(t64_seek_to_next_file(none, 1), -1);
    t64_close(none);
}

TEST_F(T64Test, ReadsStopAtTheLengthAndAtTheEndOfTheFile)
{
    // Addresses 0x1000 to 0x1004 give a length of 4, one less than the data present, so the 14
    // must never be delivered.
    TapeBytes data = {10, 11, 12, 13, 14};
    T64Image *t = open(t64_build({{1, 0x1000, 0x1004, "A", data},
                                  {1, 0x2000, 0x2000, "EMPTY", {}},
                                  {1, 0x3000, 0x3100, "BEYOND", {}, 0x7fff0000},
                                  {1, 0x4000, 0x4008, "SHORT", {}, 64 + 32 * 4 + 2}},
                                 4, 4));
    ASSERT_NE(t, nullptr);
    BYTE buf[16] = {};
    EXPECT_EQ(t64_read(t, buf, 4), -1);  // no current file
    ASSERT_EQ(t64_seek_to_file(t, 0), 0);
    // Asking for nothing is no error and returns 0, unlike a read at the end of the record, which
    // returns -1.
    EXPECT_EQ(t64_read(t, buf, 0), 0);
    EXPECT_EQ(t64_read(t, buf, 3), 3);
    EXPECT_EQ(t64_read(t, buf + 3, 16), 1);  // the length is 4, the data 5
    EXPECT_EQ(buf[3], 13);
    EXPECT_EQ(t64_read(t, buf, 16), -1);
    ASSERT_EQ(t64_seek_to_file(t, 1), 0);
    EXPECT_EQ(t64_read(t, buf, 16), -1);  // start = end: nothing to read
    ASSERT_EQ(t64_seek_to_file(t, 2), 0);
    // The record still has 0x100 bytes to give, so this is a read that finds no data (0), not the
    // end of the record (-1).
    EXPECT_EQ(t64_read(t, buf, 16), 0);  // data offset past the end of the file
    ASSERT_EQ(t64_seek_to_file(t, 3), 0);
    // The data begins at 64 + 32 * 4 = 192 and this record points two bytes further, at the 12.
    // Its length would allow 8 bytes, but the file ends after 12, 13 and 14.
    EXPECT_EQ(t64_read(t, buf, 8), 3);  // the last three bytes of the file
    EXPECT_EQ(buf[0], 12);
    t64_close(t);
}

}  // namespace
