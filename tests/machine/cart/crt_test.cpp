// CRT files: which files each hardware type accepts or refuses (one table),
// where accepted chips land in the load buffer, the message a refusal
// writes, and that a refusal leaves the caller's kind untouched.
#include "cart_fixture.h"

#include <unistd.h>

#include "core/log.h"
#include "machine/cart/crt.h"

namespace {

using namespace cart_test;

// The kind variable starts at this value before a read, so finding it there afterwards proves that
// the reader stored nothing. In the table it also marks a row as a refusal, so it must stay
// different from every kind that a row expects.
constexpr int KIND_UNSET = 1234;

// One file and what the reader has to make of it. The expected return value is not stored: the
// test derives it from the kind, -1 for KIND_UNSET and 0 for anything else.
struct CrtCase {
    const char *what;
    std::vector<BYTE> file;
    int kind;             // expected kind, or KIND_UNSET when refused
    // A null pointer stands for an accepted file, and the test then demands that nothing at all
    // was logged.
    const char *message;  // part of the refusal's message
};

// The image comes in by value, so the caller's copy stays intact and one good image can serve
// several rows. The index is not checked and has to lie inside the file.
std::vector<BYTE> with_signature(std::vector<BYTE> f, int index, char c)
{
    f[index] = (BYTE)c;
    return f;
}

// Takes bytes off the end without touching the sizes written in the headers. cut(good8k, 0x1000)
// thus leaves a chip that claims 8192 bytes with 4096 behind it. The file must hold at least that
// many bytes, as the subtraction is unsigned.
std::vector<BYTE> cut(std::vector<BYTE> f, size_t bytes)
{
    f.resize(f.size() - bytes);
    return f;
}

// Adds filler after a complete file. Five such bytes are too few for another chip header, which is
// how the row with the header cut short is made.
std::vector<BYTE> append(std::vector<BYTE> f, size_t bytes)
{
    f.resize(f.size() + bytes, 0xee);
    return f;
}

// The chips go into the file in the order of the list, which lets a test shuffle the banks. The
// load value is the high byte of the address: 0x80 is $8000, 0xa0 is $A000.
std::vector<CrtChip> banks_8k(std::initializer_list<int> banks, int load = 0x80)
{
    std::vector<CrtChip> chips;
    for (int b : banks)
        chips.push_back({b, load, 0x2000});
    return chips;
}

// Same as banks_8k but with chips of 0x4000 bytes, for the types whose banks fill ROML and ROMH
// together.
std::vector<CrtChip> banks_16k(std::initializer_list<int> banks, int load = 0x80)
{
    std::vector<CrtChip> chips;
    for (int b : banks)
        chips.push_back({b, load, 0x4000});
    return chips;
}

// Builds the table anew on each call. A row that is accepted next to a similar one that is refused
// pins down a limit: for type 5, bank 63 passes and bank 64 does not.
std::vector<CrtCase> crt_cases()
{
    const std::vector<BYTE> good8k = crt_image(0, {{0, 0x80, 0x2000}});
    // Some rows show what the reader leaves unexamined. Type 1 takes a fifth chip with bank 9
    // although bank 4 among the first four is refused, so reading ends after four chips. For type
    // 5 only the low byte of the bank field counts: $0101 is bank 1, and $0100 collides with bank
    // 0.
    return {
        // Hardware type 0.
        {"one 8 KB chip", good8k, CARTRIDGE_GENERIC_8KB, nullptr},
        {"one 16 KB chip", crt_image(0, {{0, 0x80, 0x4000}}), CARTRIDGE_GENERIC_16KB, nullptr},
        {"4 KB Ultimax chip at $F000", crt_image(0, {{0, 0xf0, 0x1000}}), CARTRIDGE_ULTIMAX, nullptr},
        {"ROML chip and Ultimax chip", crt_image(0, {{0, 0x80, 0x2000}, {0, 0xe0, 0x2000}}), CARTRIDGE_ULTIMAX,
         nullptr},
        {"chip at $8000 then chip at $A000", crt_image(0, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}), KIND_UNSET,
         "Ultimax"},
        {"Ultimax chip not ending at $FFFF", crt_image(0, {{0, 0xe0, 0x1000}}), KIND_UNSET, "Ultimax"},
        {"chip of no pages", crt_image(0, {{0, 0x80, 0x00}}), KIND_UNSET, "holds 0 bytes"},
        {"16 KB chip overlapped by an Ultimax chip", crt_image(0, {{0, 0x80, 0x4000}, {0, 0xe0, 0x2000}}),
         KIND_UNSET, "overlaps"},
        {"header length 128", crt_image(0, {{0, 0x80, 0x2000}}, 128), CARTRIDGE_GENERIC_8KB, nullptr},
        // Header.
        {"signature differs in a trailing blank", with_signature(good8k, 15, 'X'), KIND_UNSET, "signature"},
        {"signature differs in the first byte", with_signature(good8k, 0, 'D'), KIND_UNSET, "signature"},
        {"short header", std::vector<BYTE>(good8k.begin(), good8k.begin() + 40), KIND_UNSET, "header"},
        {"hardware type 14", crt_image(14, banks_8k({0})), KIND_UNSET, "hardware type 14"},
        {"hardware type 19", crt_image(19, banks_8k({0})), KIND_UNSET, "hardware type 19"},
        // Packets that do not hold what they claim.
        {"chip claims more data than the file holds", cut(good8k, 0x1000), KIND_UNSET, "claims 8192 bytes"},
        {"header of a second chip cut short", append(crt_image(5, banks_8k({0})), 5), KIND_UNSET, "cut short"},
        // Four-bank kinds.
        {"type 1 with four chips", crt_image(1, banks_8k({0, 1, 2, 3})), CARTRIDGE_ACTION_REPLAY, nullptr},
        {"type 1 with five chips", crt_image(1, banks_8k({0, 1, 2, 3, 9})), CARTRIDGE_ACTION_REPLAY, nullptr},
        {"type 1 with three chips", crt_image(1, banks_8k({0, 1, 2})), KIND_UNSET, "ends before CHIP packet 4"},
        {"type 1 with bank 4", crt_image(1, banks_8k({0, 1, 2, 4})), KIND_UNSET, "bank 4"},
        {"type 1 with bank 1 twice", crt_image(1, banks_8k({0, 1, 1, 3})), KIND_UNSET, "overlaps"},
        {"type 9", crt_image(9, banks_8k({3, 2, 1, 0})), CARTRIDGE_ATOMIC_POWER, nullptr},
        {"type 3 with four chips", crt_image(3, banks_16k({0, 1, 2, 3})), CARTRIDGE_FINAL_III, nullptr},
        {"type 3 with bank 4", crt_image(3, banks_16k({0, 1, 2, 4})), KIND_UNSET, "bank 4"},
        // Two 8 KB halves.
        {"type 2", crt_image(2, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}), CARTRIDGE_KCS_POWER, nullptr},
        {"type 4 halves swapped", crt_image(4, {{0, 0xa0, 0x2000}, {0, 0x80, 0x2000}}), CARTRIDGE_SIMONS_BASIC,
         nullptr},
        {"type 4 with one chip", crt_image(4, {{0, 0x80, 0x2000}}), KIND_UNSET, "ends before"},
        {"type 4 with a chip at $C000", crt_image(4, {{0, 0x80, 0x2000}, {0, 0xc0, 0x2000}}), KIND_UNSET,
         "$C000"},
        // Every chip to the end of the file.
        {"type 5 without chips", crt_image(5, {}), CARTRIDGE_OCEAN, nullptr},
        {"type 5 banks 0 and 63", crt_image(5, banks_8k({0, 63})), CARTRIDGE_OCEAN, nullptr},
        {"type 5 bank 64", crt_image(5, banks_8k({0, 64})), KIND_UNSET, "bank 64"},
        {"type 5 bank 2 twice", crt_image(5, banks_8k({2, 2})), KIND_UNSET, "overlaps"},
        {"type 5 bank field $0101 is bank 1", crt_image(5, banks_8k({0, 0x0101})), CARTRIDGE_OCEAN, nullptr},
        {"type 5 bank fields $0100 and 0 overlap", crt_image(5, banks_8k({0x0100, 0})), KIND_UNSET, "overlaps"},
        {"type 15 chips at $A000", crt_image(15, banks_8k({0, 1}, 0xa0)), CARTRIDGE_GS, nullptr},
        {"type 17", crt_image(17, banks_8k({0, 1, 2})), CARTRIDGE_DINAMIC, nullptr},
        {"type 7", crt_image(7, banks_8k({0x00, 0x08, 0x01})), CARTRIDGE_FUNPLAY, nullptr},
        {"type 7 banks that map alike", crt_image(7, banks_8k({0x01, 0x04})), KIND_UNSET, "overlaps"},
        {"type 7 bank $F9, a register value", crt_image(7, banks_8k({0xf9})), CARTRIDGE_FUNPLAY, nullptr},
        {"type 8", crt_image(8, banks_16k({0, 1, 2, 3})), CARTRIDGE_SUPER_GAMES, nullptr},
        {"type 8 with a chip at $A000", crt_image(8, banks_16k({0}, 0xa0)), KIND_UNSET, "$A000"},
        {"type 8 with an 8 KB chip", crt_image(8, banks_8k({0})), KIND_UNSET, "holds 8192 bytes"},
        // One chip.
        {"type 6, header not examined", crt_image(6, {{0x777, 0x12, 0x2000}}), CARTRIDGE_EXPERT, nullptr},
        {"type 10", crt_image(10, banks_8k({0})), CARTRIDGE_EPYX_FASTLOAD, nullptr},
        {"type 12 with 4 KB of data", crt_image(12, {{0, 0x80, 0x1000}}), KIND_UNSET, "cut short"},
        {"type 11", crt_image(11, banks_16k({0})), CARTRIDGE_WESTERMANN, nullptr},
        {"type 13 with an 8 KB chip", crt_image(13, banks_8k({0})), KIND_UNSET, "holds 8192 bytes"},
        {"type 16", crt_image(16, banks_16k({0})), CARTRIDGE_ROM_PAGES, nullptr},
        // Type 18.
        {"type 18 with a 4 KB first chip",
         crt_image(18, {{0, 0x80, 0x1000}, {0, 0xa0, 0x2000}, {1, 0xa0, 0x2000}}), CARTRIDGE_ZAXXON, nullptr},
        {"type 18 with an 8 KB first chip",
         crt_image(18, {{0, 0x80, 0x2000}, {1, 0xa0, 0x2000}, {0, 0xa0, 0x2000}}), CARTRIDGE_ZAXXON, nullptr},
        {"type 18 with bank 2", crt_image(18, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}, {2, 0xa0, 0x2000}}),
         KIND_UNSET, "bank 2"},
        {"type 18 with one ROMH chip", crt_image(18, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}), KIND_UNSET,
         "ends before"},
    };
}

// Adds a load buffer and a private log file to the cartridge fixture, so that a test can look at
// the bytes the reader placed and at the exact text it wrote.
class CrtTest : public CartFixture {
protected:
    void SetUp() override
    {
        CartFixture::SetUp();
        buffer.assign(CARTRIDGE_LOAD_BUFFER_SIZE, 0);
        log = tmpfile();
        ASSERT_NE(log, nullptr);
        // Redirected only after the base fixture is set up, so messages from that setup do not
        // count as the reader's.
        log_set_file(log);
    }

    void TearDown() override
    {
        // The log has to leave the temporary file before it is closed, or the next message would
        // go to a closed stream.
        log_set_file(stderr);
        fclose(log);
        CartFixture::TearDown();
    }

    // Returns what was logged since the last call and empties the file, so each table row is
    // judged by its own messages alone.
    std::string log_text()
    {
        std::string text;
        // The stream was last written to, and C allows reading from it only after a flush or a
        // change of position.
        fflush(log);
        rewind(log);
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, log)) > 0)
            text.append(buf, n);
        // Cutting the file does not move the stream's position. Without going back to the start,
        // the next message would land at the old offset behind a gap of zero bytes.
        rewind(log);
        // A failed cut shows up in the returned text, so a row that expects an empty log fails
        // with the cause in view.
        if (ftruncate(fileno(log), 0) != 0)
            text += "(log not truncated)";
        return text;
    }

    // Writes the image as t.crt, the name the table test looks for in refusals, and hands it to
    // the reader.
    int read(const std::vector<BYTE> &file, int *kind)
    {
        // Cleared for each file, so that bytes left by an earlier one cannot pass for this one's
        // and gaps between chips read as 0.
        std::fill(buffer.begin(), buffer.end(), 0);
        return cartridge_read_crt(write_file("t.crt", file).c_str(), buffer.data(), kind);
    }

    std::vector<BYTE> buffer;
    FILE *log = nullptr;
};

TEST_F(CrtTest, AcceptsAndRefusesByHardwareType)
{
    for (const CrtCase &c : crt_cases()) {
        SCOPED_TRACE(c.what);
        int kind = KIND_UNSET;
        int rc = read(c.file, &kind);
        // Fetched for accepted files too, since the call also empties the log for the next row.
        std::string text = log_text();
        EXPECT_EQ(rc, c.kind == KIND_UNSET ? -1 : 0);
        EXPECT_EQ(kind, c.kind);
        if (c.message != nullptr) {
            // A refusal has to say that it is one, give the row's reason and name the file.
            EXPECT_NE(text.find("refused"), std::string::npos) << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            EXPECT_NE(text.find("t.crt"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

TEST_F(CrtTest, MissingFileIsRefusedWithItsReason)
{
    int kind = KIND_UNSET;
    // No file of this name is written, so the open itself fails and the log has to carry the
    // system's own error text.
    EXPECT_EQ(cartridge_read_crt((dir + "/none.crt").c_str(), buffer.data(), &kind), -1);
    EXPECT_EQ(kind, KIND_UNSET);
    EXPECT_NE(log_text().find("No such file"), std::string::npos);
}

// The last number in a chip's braces is the byte that fills it. Chips without one are told apart
// by block_marker of their bank field.
TEST_F(CrtTest, ChipsLandWhereTheirRuleSays)
{
    int kind;
    // Ultimax: the 4 KB at $F000 lands at $3000, the top of ROMH.
    ASSERT_EQ(read(crt_image(0, {{0, 0xf0, 0x1000, -1, 0x5f}}), &kind), 0);
    // ROMH begins at $2000 in the buffer and $F000 lies $1000 above $E000, hence $3000. The byte
    // just below keeps the 0 from the clearing in read().
    EXPECT_EQ(buffer[0x2fff], 0);
    EXPECT_EQ(buffer[0x3000], 0x5f);
    EXPECT_EQ(buffer[0x3fff], 0x5f);

    // Banked 8 KB kinds: bank x 8 KB, whatever the order.
    ASSERT_EQ(read(crt_image(1, banks_8k({3, 0, 2, 1})), &kind), 0);
    // Looks at the last byte of each bank, which also proves the full length arrived. Bank 3 comes
    // first in the file but ends at 3 * 0x2000 + 0x1fff = 0x7fff.
    for (int b = 0; b < 4; b++)
        EXPECT_EQ(buffer[b * 0x2000 + 0x1fff], block_marker(b));

    // Type 3: bank x 16 KB.
    ASSERT_EQ(read(crt_image(3, banks_16k({1, 0, 3, 2})), &kind), 0);
    EXPECT_EQ(buffer[3 * 0x4000 + 0x3fff], block_marker(3));

    // Type 7: the bank register's mapping.
    ASSERT_EQ(read(crt_image(7, banks_8k({0x39})), &kind), 0);
    // The bank field $39 is taken as a register value that selects bank 15, so the chip starts at
    // 15 * 0x2000 = 0x1e000.
    EXPECT_EQ(buffer[15 * 0x2000], block_marker(0x39));

    // Type 18: a 4 KB first chip fills the whole ROML bank.
    ASSERT_EQ(read(crt_image(18, {{0, 0x80, 0x1000, -1, 0x21}, {1, 0xa0, 0x2000, -1, 0x31},
                                  {0, 0xa0, 0x2000, -1, 0x30}}),
                   &kind),
              0);
    // The 4 KB chip shows at both ends of the 8 KB. The two ROMH banks follow by number, 0 at
    // $2000 and 1 at $4000, although bank 1 comes first in the file.
    EXPECT_EQ(buffer[0x0000], 0x21);
    EXPECT_EQ(buffer[0x1fff], 0x21);
    EXPECT_EQ(buffer[0x2000], 0x30);
    EXPECT_EQ(buffer[0x4000], 0x31);
}

TEST_F(CrtTest, RefusedCrtAttachKeepsTheCrtKindAndTheMode)
{
    // A good cartridge goes in first, so that there is a kind for the failed attach to lose.
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, write_file("ar.crt", crt_image(1, banks_8k({0, 1, 2, 3}))).c_str()),
              0);
    EXPECT_EQ(cartridge_get_crt_kind(), CARTRIDGE_ACTION_REPLAY);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_ACTION_REPLAY);
    // Any value but 0 will do: the 0 expected further down can then only come from the resource.
    int mode = 7;
    ASSERT_EQ(resources_set_value("CartridgeMode", 0), 0);
    // An Expert file cut short: neither the kind nor CartridgeMode changes.
    EXPECT_EQ(cartridge_attach_image(CARTRIDGE_CRT, write_file("e.crt", cut(crt_image(6, banks_8k({0})), 1)).c_str()),
              -1);
    EXPECT_EQ(cartridge_get_crt_kind(), CARTRIDGE_ACTION_REPLAY);
    ASSERT_EQ(resources_get_value("CartridgeMode", &mode), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_NE(log_text().find("e.crt"), std::string::npos);
}

TEST_F(CrtTest, GenericSixteenKbCrtKeepsItsModeAcrossResets)
{
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, write_file("g.crt", crt_image(0, banks_16k({0}))).c_str()), 0);
    // The active kind is the one found in the file, while the selected kind stays at CRT, the type
    // that was asked for.
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_GENERIC_16KB);
    EXPECT_EQ(cartridge_get_selected_kind(), CARTRIDGE_CRT);
    // The first pass checks the state right after the attach, the second the state after a reset.
    // $A000 is the upper half of the 16 KB, which would not show the chip if the mode had dropped
    // to 8 KB.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(port_mode(), 1);
        EXPECT_EQ(mem_read(0xa000), block_marker(0));
        reset();
    }
}

TEST_F(CrtTest, UltimaxCrtShowsItsChipAtTheTopOfMemory)
{
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT,
                                     write_file("u.crt", crt_image(0, {{0, 0xf0, 0x1000, -1, 0x5f}})).c_str()),
              0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_ULTIMAX);
    EXPECT_EQ(port_mode(), 3);
    EXPECT_EQ(mem_read(0xf000), 0x5f);
    EXPECT_EQ(mem_read(0xfffc), 0x5f);
    EXPECT_EQ(mem_read(0xe000), 0x00) << "the part of ROMH the chip leaves empty";
    // In Ultimax mode a C64 maps nothing at $A000, so neither BASIC nor the chip may appear there.
    EXPECT_EQ(mem_read(0xa000), 0x55);
    reset();
    EXPECT_EQ(port_mode(), 3);
}

}  // namespace
