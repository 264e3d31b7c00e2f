// Character-set conversion: the case swap, controls, screen codes.
#include "core/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Pins the character conversions with literal byte values, so a changed table entry shows up as a
// wrong number. Strings are converted in place by a rule constant, single bytes go through the two
// per-byte functions, and the screen-code string function hands back a buffer the caller frees.
// The tests share no state and can run in any order.
TEST(Charset, HelloRoundTrips)
{
    char text[] = "Hello";
    charset_convert_string(text, CONVERT_TO_PETSCII);
    EXPECT_EQ(std::string(text), "\xC8\x45\x4C\x4C\x4F");
    charset_convert_string(text, CONVERT_TO_ASCII);
    EXPECT_STREQ(text, "Hello");
}

TEST(Charset, AsciiLettersDigitsAndPunctuationRoundTrip)
{
    // Every printable character but the grave accent, which has no PETSCII
    // counterpart and becomes "@".
    EXPECT_EQ(charset_ascii_to_petscii('`'), '@');
    for (int c = 0x20; c <= 0x7e; c++) {
        if (c == '`')
            continue;
        BYTE p = charset_ascii_to_petscii((BYTE)c);
        EXPECT_EQ(charset_petscii_to_ascii(p, 0), c) << "ascii " << c;
    }
}

TEST(Charset, PetsciiToAsciiTable)
{
    // `plain` is the result with a second argument of 0, `keep` with 1. They differ only for low
    // control codes: 0x0d gives a newline (0x0a) or, with 0x40 added, 0x4d "M". 0x00 stays "."
    // either way.
    struct Case {
        int code, plain, keep;
    } cases[] = {
        {0x0d, 0x0a, 0x4d}, {0x0a, 0x0a, 0x4a}, {0x93, '.', '.'}, {0x00, '.', '.'},
        {0x01, '.', 0x41},  {0x40, 0x40, 0x40}, {0x60, 0x60, 0x60}, {0xa0, 0x20, 0x20},
        {0xe0, 0x20, 0x20}, {0x41, 0x61, 0x61}, {0x5a, 0x7a, 0x7a}, {0xc1, 0x41, 0x41},
        {0xdf, 0x5f, 0x5f}, {0x20, 0x20, 0x20}, {0x3f, 0x3f, 0x3f}, {0x80, '.', '.'},
        {0xff, '.', '.'},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(charset_petscii_to_ascii((BYTE)c.code, 0), c.plain) << std::hex << c.code;
        EXPECT_EQ(charset_petscii_to_ascii((BYTE)c.code, 1), c.keep) << std::hex << c.code;
    }
}

TEST(Charset, ScreenCodes)
{
    // The offset depends on the range: 0x41 loses 0x40, 0x60 loses 0x20, 0xc1 loses 0x80. 0xff is
    // the exception, giving 0x5e where subtracting 0x80 would give 0x7f.
    struct Case {
        int petscii, screen;
    } cases[] = {{0x20, 0x20}, {0x41, 0x01}, {0x40, 0x00}, {0x60, 0x40}, {0x7f, 0x5f},
                 {0xa0, 0x60}, {0xc1, 0x41}, {0xfe, 0x7e}, {0xff, 0x5e}, {0x90, 0x90}};
    for (const Case &c : cases)
        EXPECT_EQ(charset_petscii_to_screencode((BYTE)c.petscii), c.screen) << std::hex << c.petscii;

    BYTE *buf = nullptr;
    size_t len = 0;
    // The length counts the three converted bytes and no terminator.
    charset_petscii_to_screencode_string("\x41\xff ", &buf, &len);
    ASSERT_EQ(len, 3u);
    EXPECT_EQ(buf[0], 0x01);
    EXPECT_EQ(buf[1], 0x5e);
    EXPECT_EQ(buf[2], 0x20);
    free(buf);
}

TEST(Charset, UnknownRuleChangesNothing)
{
    char text[] = "Abc";
    charset_convert_string(text, 9);
    EXPECT_STREQ(text, "Abc");
    char ctrl[] = "\x01\x0d";
    charset_convert_string(ctrl, CONVERT_TO_ASCII_WITH_CTRLS);
    EXPECT_STREQ(ctrl, "AM");
}

}  // namespace
