// Utilities: the formatter against snprintf, string helpers, file helpers.
#include "core/util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Takes ownership of a heap string: copies it, then frees it, so the results of util_format,
// util_join_strings and the like can be compared inline without leaking. The pointer must come
// from malloc and must not be null.
std::string fmt(char *s)
{
    std::string r = s;
    free(s);
    return r;
}

// mkstemp replaces the X's in name, so the path is only known after the call. The length is passed
// explicitly, so zero bytes in contents are written too. The caller unlinks the file.
std::string temp_file(const std::string &contents)
{
    char name[] = "/tmp/orba_util_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, contents.data(), contents.size()), (ssize_t)contents.size());
    close(fd);
    return name;
}

TEST(UtilFormat, AgreesWithSnprintf)
{
    char ref[256];
// Each argument is evaluated twice, once for the reference and once for util_format, so it must
// have no side effects. A reference text must stay below 256 characters, or snprintf cuts it and
// the comparison fails.
#define CHECK_FMT(...)                                        \
    do {                                                      \
        snprintf(ref, sizeof(ref), __VA_ARGS__);              \
        EXPECT_EQ(fmt(util_format(__VA_ARGS__)), ref) << #__VA_ARGS__; \
    } while (0)
    // 4000000000 does not fit a signed 32-bit int; printed as signed it would come out as
    // -294967296.
    CHECK_FMT("%d|%i|%u", -42, 17, 4000000000u);
    CHECK_FMT("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42);
    CHECK_FMT("%x|%X|%#x|%#o|%o", 0xbeefu, 0xbeefu, 255u, 8u, 8u);
    CHECK_FMT("%.3d|%8.3d|%-8.3d|%08x", 7, -7, 7, 0xabu);
    CHECK_FMT("%lu|%ld|%lx", (unsigned long)UINT64_MAX, (long)INT64_MIN, (unsigned long)0x123456789abcdefUL);
    CHECK_FMT("%llu|%lld", (unsigned long long)1 << 40, -((long long)1 << 40));
    CHECK_FMT("%zu", (size_t)1 << 33);
    // The h modifier narrows the int argument to 16 bits: 70000 - 65536 = 4464 for both
    // conversions.
    CHECK_FMT("%hd|%hu", 70000, 70000);
    // Each * takes its number from the argument list ahead of the value: width 6 for 1,
    // left-justified width 6 for 2, and precision 3, which cuts "abcdef" to "abc".
    CHECK_FMT("%*d|%-*d|%.*s", 6, 1, 6, 2, 3, "abcdef");
    CHECK_FMT("%c|%3c|%-3c|", 'a', 'b', 'c');
    CHECK_FMT("%s|%10s|%-10s|%5.2s", "x", "right", "left", "longer");
    CHECK_FMT("100%%");
#undef CHECK_FMT
}

TEST(UtilFormat, OwnRules)
{
    // These results are spelled out because the C standard does not fix what snprintf gives for a
    // null %s or for %p. Here a pointer is zero-padded to eight hex digits without a 0x prefix.
    EXPECT_EQ(fmt(util_format("%s", (const char *)nullptr)), "<NULL>");
    EXPECT_EQ(fmt(util_format("%-4d|", 7)), "7   |");
    EXPECT_EQ(fmt(util_format("%p", (void *)0x1234)), "00001234");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    // An unknown conversion and a lone % at the end are copied through as they stand.
    EXPECT_EQ(fmt(util_format("a%yb")), "a%yb");
    EXPECT_EQ(fmt(util_format("end%")), "end%");
#pragma GCC diagnostic pop
    // Growth past the first buffer.
    std::string big(5000, 'q');
    EXPECT_EQ(fmt(util_format("<%s>", big.c_str())), "<" + big + ">");
}

TEST(UtilStrings, ReplaceString)
{
    char *s = nullptr;
    EXPECT_EQ(util_replace_string(&s, nullptr), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(util_replace_string(&s, "abc"), 0);
    EXPECT_STREQ(s, "abc");
    char *before = s;
    // Equal text returns -1 and leaves the pointer alone, whereas null replaced by null above
    // returns 0.
    EXPECT_EQ(util_replace_string(&s, "abc"), -1);
    EXPECT_EQ(s, before);
    EXPECT_EQ(util_replace_string(&s, "longer text"), 0);
    EXPECT_STREQ(s, "longer text");
    EXPECT_EQ(util_replace_string(&s, nullptr), 0);
    EXPECT_EQ(s, nullptr);
}

TEST(UtilStrings, JoinReplaceSplitExtension)
{
    EXPECT_EQ(fmt(util_join_strings("only", nullptr)), "only");
    EXPECT_EQ(fmt(util_join_strings("a", "/", "b", ".c", nullptr)), "a/b.c");
    EXPECT_EQ(fmt(util_replace_all("aXbXXc", "X", "--")), "a--b----c");
    EXPECT_EQ(fmt(util_replace_all("$$;x;$$", "$$", "/usr")), "/usr;x;/usr");

    char *dir, *name;
    util_split_path("/usr/share/orba/kernal", &dir, &name);
    EXPECT_STREQ(dir, "/usr/share/orba");
    EXPECT_STREQ(name, "kernal");
    free(dir);
    free(name);
    // Without a slash there is no directory part: dir comes back null and only name has to be
    // freed.
    util_split_path("kernal", &dir, &name);
    EXPECT_EQ(dir, nullptr);
    EXPECT_STREQ(name, "kernal");
    free(name);

    EXPECT_EQ(fmt(util_add_extension_const("pic", "bmp")), "pic.bmp");
    // An extension that is already there is recognised regardless of case, so no second one is
    // added.
    EXPECT_EQ(fmt(util_add_extension_const("PIC.BMP", "bmp")), "PIC.BMP");
    EXPECT_EQ(fmt(util_add_extension_const("pic", "")), "pic");
    // The string is passed by address and may be replaced, so it has to start out on the heap.
    char *n = stralloc("shot");
    util_add_extension(&n, "png");
    EXPECT_STREQ(n, "shot.png");
    free(n);

    char sp[] = "  mid dle  ";
    util_remove_spaces(sp);
    EXPECT_STREQ(sp, "mid dle");
    EXPECT_EQ(util_check_null_string(nullptr), -1);
    EXPECT_EQ(util_check_null_string(""), -1);
    EXPECT_EQ(util_check_null_string("x"), 0);
}

TEST(UtilStrings, StringToLong)
{
    // Blanks may stand before the digits, even after a sign, but not before the sign: "-  12"
    // parses and "  -12" does not. Base 36 gives 35 * 36 + 35 = 1295 for "zz". The value is not
    // checked where rc is -1.
    struct Case {
        const char *text;
        int base;
        int rc;
        long value;
    } cases[] = {
        {"-  12", 10, 0, -12}, {"  -12", 10, -1, 0}, {"ff", 16, 0, 255}, {"FF", 16, 0, 255},
        {"g1", 16, -1, 0},     {"+7", 10, 0, 7},     {"-", 10, -1, 0},   {"101", 2, 0, 5},
        {"  42", 10, 0, 42},   {"zz", 36, 0, 1295},
    };
    for (const Case &c : cases) {
        long v = 0;
        const char *end = nullptr;
        EXPECT_EQ(util_string_to_long(c.text, &end, c.base, &v), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(*end, '\0') << c.text;
        }
    }
    long v;
    const char *end;
    // Trailing text is no error: parsing stops at the first character that is no digit in the
    // base, and end points there.
    EXPECT_EQ(util_string_to_long("12ab", &end, 10, &v), 0);
    EXPECT_EQ(v, 12);
    EXPECT_STREQ(end, "ab");
}

TEST(UtilFiles, LoadFile)
{
    // Two address bytes plus 8192 data bytes: the file fits the buffer exactly once the address is
    // skipped.
    std::string with_address = std::string("\x01\x08", 2) + std::string(8192, 'k');
    std::string f1 = temp_file(with_address);
    BYTE buf[8192];
    EXPECT_EQ(load_file(f1.c_str(), buf, sizeof(buf), UTIL_FILE_LOAD_SKIP_ADDRESS), 0);
    EXPECT_EQ(buf[0], 'k');
    EXPECT_EQ(load_file(f1.c_str(), buf, sizeof(buf), 0), -1);  // too long without the flag

    std::string half(4096, 0);
    for (int i = 0; i < 4096; i++)
        half[i] = (char)(i & 0xff);
    std::string f2 = temp_file(half);
    // The 0xee background makes the halves differ unless the load really repeats the 4096 bytes
    // into the second half.
    memset(buf, 0xee, sizeof(buf));
    EXPECT_EQ(load_file(f2.c_str(), buf, sizeof(buf), UTIL_FILE_LOAD_FILL), 0);
    EXPECT_EQ(memcmp(buf, buf + 4096, 4096), 0);
    EXPECT_EQ(buf[4097], 1);

    // One byte short is refused when the fill flag is not given; an empty file is refused even
    // with it, having nothing to repeat.
    std::string f3 = temp_file(std::string(8191, 'x'));
    EXPECT_EQ(load_file(f3.c_str(), buf, sizeof(buf), 0), -1);
    std::string f4 = temp_file("");
    EXPECT_EQ(load_file(f4.c_str(), buf, sizeof(buf), UTIL_FILE_LOAD_FILL), -1);
    EXPECT_EQ(load_file("", buf, sizeof(buf), 0), -1);
    EXPECT_EQ(load_file("/nonexistent/orba", buf, sizeof(buf), 0), -1);
    for (const std::string &f : {f1, f2, f3, f4})
        unlink(f.c_str());
}

TEST(UtilFiles, SaveExistsRemoveLength)
{
    std::string name = "/tmp/orba_util_save_" + std::to_string(getpid());
    EXPECT_EQ(save_file(name.c_str(), "hello", 5), 0);
    EXPECT_EQ(util_file_exists(name.c_str()), 1);
    FILE *f = fopen(name.c_str(), "r");
    // Moves the position to 1, to show that measuring the length restores it.
    fgetc(f);
    EXPECT_EQ(util_file_length(f), 5u);
    EXPECT_EQ(ftell(f), 1);
    fclose(f);
    EXPECT_EQ(util_remove_file(name.c_str()), 0);
    EXPECT_EQ(util_file_exists(name.c_str()), 0);
    EXPECT_EQ(save_file("", "x", 1), -1);
    EXPECT_EQ(save_file("/nonexistent/dir/file", "x", 1), -1);
}

TEST(UtilFiles, GetLine)
{
    // Blanks and the carriage return are trimmed from both ends, and the return value is the
    // remaining length. Blank lines therefore give 0, and only the end of the file gives -1.
    std::string name = temp_file("  text  \r\n\n   \nlast");
    FILE *f = fopen(name.c_str(), "r");
    char buf[64];
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 4);
    EXPECT_STREQ(buf, "text");
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 0);
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 0);
    // No final line feed: the last character stays.
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(util_get_line(buf, sizeof(buf), f), -1);
    fclose(f);
    unlink(name.c_str());
}

TEST(UtilBuffers, AppendAndLittleEndian)
{
    size_t pos = 0, size = 0;
    BYTE *b = nullptr;
    BYTE data[5000];
    memset(data, 7, sizeof(data));
    b = util_append_buffer(b, &pos, &size, data, 10);
    EXPECT_EQ(size, 4096u);
    // The buffer may move as it grows, so the result must be assigned back. pos counts the used
    // bytes, 10 + 5000 = 5010, and size the allocated ones, 8192.
    b = util_append_buffer(b, &pos, &size, data, 5000);
    EXPECT_EQ(pos, 5010u);
    EXPECT_EQ(size, 8192u);
    free(b);

    BYTE le[4];
    util_dword_to_le_buf(le, 0x12345678);
    EXPECT_EQ(le[0], 0x78);
    EXPECT_EQ(le[3], 0x12);
    EXPECT_EQ(util_le_buf_to_dword(le), 0x12345678u);

    FILE *f = tmpfile();
    DWORD out[2] = {0xdeadbeef, 1}, in[2] = {0, 0};
    EXPECT_EQ(util_dword_write(f, out, 8), 0);
    rewind(f);
    EXPECT_EQ(util_dword_read(f, in, 8), 0);
    EXPECT_EQ(in[0], 0xdeadbeefu);
    EXPECT_EQ(in[1], 1u);
    EXPECT_EQ(util_dword_read(f, in, 8), -1);
    fclose(f);
}

TEST(UtilAlloc, ExhaustedMemoryEndsTheProcess)
{
    // The threadsafe style runs the test binary afresh for each child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(xmalloc(SIZE_MAX / 2), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(stralloc(nullptr), ::testing::ExitedWithCode(255), "");
}

}  // namespace

// The open-bus numbers keep the sequence the machine always gave.
TEST(UtilRandom, GivesTheSequenceOfTheUnseededCLibraryRand)
{
    // Both generators must still be at their start: an earlier rand() or util_random() call in
    // this process would shift one sequence against the other. ASSERT stops at the first
    // difference instead of reporting thousands.
    for (int i = 0; i < 100000; i++)
        ASSERT_EQ(util_random(), std::rand()) << "number " << i;
}
