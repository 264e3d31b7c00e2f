// o65 relocation: the built-in player driver and small hand-made objects
// with every relocation kind, and the refusals of malformed objects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/psid/o65.h"

namespace {

#include "machine/psid/psid_driver.inc"

std::vector<BYTE> driver_object()
{
    return std::vector<BYTE>(psid_driver_o65, psid_driver_o65 + sizeof(psid_driver_o65));
}

// Relocates a copy; returns the text segment (empty when refused).
std::vector<BYTE> relocate(std::vector<BYTE> object, int address, int *result = nullptr)
{
    BYTE *p = object.data();
    int length = (int)object.size();
    int r = o65_relocate(&p, &length, address);
    if (result)
        *result = r;
    if (!r)
        return {};
    return std::vector<BYTE>(p, p + length);
}

void put_word(std::vector<BYTE> &v, int w)
{
    v.push_back((BYTE)(w & 0xFF));
    v.push_back((BYTE)(w >> 8));
}

// Text at $0400: JMP $0403 (WORD), LDA #<$0403 (LOW), LDA #>$04FF (HIGH,
// low byte $FF carried in the table), one exported global at $0403.
std::vector<BYTE> small_object(int mode = 0)
{
    std::vector<BYTE> o = {0x01, 0x00, 'o', '6', '5', 0x00};
    put_word(o, mode);
    put_word(o, 0x0400);
    put_word(o, 7);
    for (int i = 0; i < 7; i++)
        put_word(o, 0);  // data, bss, zero page, stack
    o.insert(o.end(), {0x05, 0x00, 'a', 'b', 0x00});  // file name option
    o.push_back(0);
    o.insert(o.end(), {0x4C, 0x03, 0x04, 0xA9, 0x03, 0xA9, 0x04});
    put_word(o, 1);  // one undefined reference, unused
    o.insert(o.end(), {'x', 0x00});
    o.insert(o.end(), {0x02, 0x82, 0x03, 0x22, 0x02, 0x42, 0xFF, 0x00});
    o.push_back(0);  // data table
    put_word(o, 1);
    o.insert(o.end(), {'g', 0x00, 0x02});
    put_word(o, 0x0403);
    return o;
}

}  // namespace

TEST(O65Test, DriverRelocatesEveryWordItReferencesItself)
{
    std::vector<BYTE> at_1000 = relocate(driver_object(), 0x1000);
    std::vector<BYTE> at_2300 = relocate(driver_object(), 0x2300);
    ASSERT_FALSE(at_1000.empty());
    ASSERT_EQ(at_1000.size(), at_2300.size());
    ASSERT_GE(at_1000.size(), 0x20u);
    EXPECT_LE(at_1000.size(), 512u);  // two pages
    // JMP start at B+$20.
    EXPECT_EQ(at_2300[0], 0x4C);
    EXPECT_EQ(at_2300[1], 0x20);
    EXPECT_EQ(at_2300[2], 0x23);
    // The three vectors point into the driver.
    for (int i = 0; i < 3; i++) {
        int v = at_2300[0x1A + 2 * i] | at_2300[0x1B + 2 * i] << 8;
        EXPECT_GE(v, 0x2320) << i;
        EXPECT_LT(v, 0x2300 + (int)at_2300.size()) << i;
    }
    // The images differ only in high bytes of self-references, by $13.
    int changed = 0;
    for (size_t i = 0; i < at_1000.size(); i++) {
        if (at_1000[i] != at_2300[i]) {
            EXPECT_EQ((BYTE)(at_2300[i] - at_1000[i]), 0x13) << "offset " << i;
            EXPECT_GE(at_1000[i], 0x10) << "offset " << i;
            EXPECT_LE(at_1000[i], 0x11) << "offset " << i;
            changed++;
        }
    }
    EXPECT_GE(changed, 20);
}

TEST(O65Test, WordLowHighAndGlobalsAreRelocated)
{
    std::vector<BYTE> object = small_object();
    BYTE *p = object.data();
    int length = (int)object.size();
    ASSERT_EQ(o65_relocate(&p, &length, 0x1280), 1);
    ASSERT_EQ(length, 7);
    const BYTE expect[] = {0x4C, 0x83, 0x12, 0xA9, 0x83, 0xA9, 0x13};
    EXPECT_EQ(std::memcmp(p, expect, 7), 0);
    // The header holds the new text base; the global moved with the text.
    EXPECT_EQ(object[8], 0x80);
    EXPECT_EQ(object[9], 0x12);
    EXPECT_EQ(object[object.size() - 2], 0x83);
    EXPECT_EQ(object[object.size() - 1], 0x12);
}

TEST(O65Test, MalformedObjectsAreRefused)
{
    struct Case {
        const char *what;
        std::vector<BYTE> object;
    };
    std::vector<BYTE> bad_marker = small_object();
    bad_marker[3] = '7';
    std::vector<BYTE> truncated = small_object();
    truncated.resize(truncated.size() - 6);  // inside the relocation table
    std::vector<BYTE> past_text = small_object();
    // Header 26 bytes, options 6, text 7, undefined list 4: the table's
    // second entry (LOW at offset 4) moves to offset 8 of 7 bytes.
    ASSERT_EQ(past_text[45], 0x03);
    past_text[45] = 0x07;
    std::vector<BYTE> long_text = small_object();
    long_text[10] = 0xF0;  // text length beyond the object
    const Case cases[] = {
        {"marker", bad_marker},
        {"32-bit sizes", small_object(0x2000)},
        {"page-wise relocation", small_object(0x4000)},
        {"truncated", truncated},
        {"relocation past the segment", past_text},
        {"text beyond the object", long_text},
        {"empty", {}},
    };
    for (const Case &c : cases) {
        int result = -1;
        relocate(c.object, 0x2000, &result);
        EXPECT_EQ(result, 0) << c.what;
    }
}
