// TAP images: accepted headers and sizes, the read-only fallback, and the
// length field, which only a recording rewrites.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/tap.h"
#include "tape_fixture.h"

namespace {

class TapTest : public ::testing::Test {
protected:
    TempDir dir;
    // Kept as a member because the length test reads the file back and opens it again after
    // closing.
    std::string path;
    TapImage *open(const TapeBytes &bytes)
    {
        path = dir.file("t.tap");
        tape_write_file(path, bytes);
        return tap_open(path.c_str());
    }
};

TEST_F(TapTest, HeadersAndSizes)
{
    TapeBytes c16 = tap_build(0, {1, 2, 3});
    // Only the first three characters change; the rest of the magic stays as built.
    std::memcpy(c16.data(), "C16", 3);
    TapeBytes other = tap_build(0, {1, 2, 3});
    other[0] = 'X';
    // The header takes 20 bytes and at least three data bytes must follow, so 22 bytes are refused
    // and 23 accepted.
    struct Case {
        const char *what;
        TapeBytes image;
        bool accepted;
    } cases[] = {
        {"22 bytes", tap_build(1, {1, 2}), false},
        {"23 bytes", tap_build(1, {1, 2, 3}), true},
        {"C16 magic", c16, true},
        {"other magic", other, false},
        {"header only", tap_build(0, {}), false},
        {"short header", tape_prefix(tap_build(0, {}), 12), false},
    };
    for (const Case &c : cases) {
        TapImage *t = open(c.image);
        EXPECT_EQ(t != nullptr, c.accepted) << c.what;
        if (t != nullptr) {
            EXPECT_EQ(t->size, (int)c.image.size() - 20) << c.what;
            EXPECT_EQ(t->data_offset, 20) << c.what;
            EXPECT_EQ(t->read_only, 0) << c.what;
            // The stream is left at the first data byte, ready for reading without another seek.
            EXPECT_EQ(std::ftell(t->fd), 20) << c.what;
            tap_close(t);
        }
    }
    // Version and system get different values so that mixing up the two header bytes would show.
    TapImage *t = open(tap_build(1, {1, 2, 3}, 2));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->version, 1);
    EXPECT_EQ(t->system, 2);
    tap_close(t);
}

TEST_F(TapTest, LengthFieldRewrittenOnlyAfterARecording)
{
    // The field says 999 while four data bytes follow. Opening and closing without a change must
    // leave even this wrong value as it is.
    TapeBytes image = tap_build(1, {10, 20, 30, 40}, 0, 999);
    TapImage *t = open(image);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 4);  // from the file's size, not the field
    ASSERT_EQ(tap_close(t), 0);
    EXPECT_EQ(tape_read_file(path), image);

    t = tap_open(path.c_str());
    ASSERT_NE(t, nullptr);
    // Stands in for a recording: the flag alone makes tap_close write the length.
    t->has_changed = 1;
    ASSERT_EQ(tap_close(t), 0);
    TapeBytes after = tape_read_file(path);
    ASSERT_EQ(after.size(), image.size());
    // The length is stored low byte first at offsets 16 to 19. 999 had a 3 in byte 17, so the zero
    // check shows that the whole field was rewritten, and the equal file size that nothing was
    // appended.
    EXPECT_EQ(after[16], 4);
    EXPECT_EQ(after[17] | after[18] | after[19], 0);
}

TEST_F(TapTest, AnImageInsideAnArchiveOpensReadOnly)
{
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip is not installed";
    std::string plain = dir.file("inner.tap");
    tape_write_file(plain, tap_build(1, {1, 2, 3}));
    std::string archive = dir.file("tape.zip");
    // Changing into the directory first stores the image under its bare name, without the
    // temporary path.
    std::string cmd = "cd '" + dir.path() + "' && zip -q tape.zip inner.tap";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TapImage *t = tap_open(archive.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->read_only, 1);
    // The size is that of the unpacked image, 23 - 20 = 3, not of the archive around it.
    EXPECT_EQ(t->size, 3);
    tap_close(t);
}

}  // namespace
