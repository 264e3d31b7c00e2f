// The tape layer: the two Kernal traps on a T64 image (the header search as
// an endless loop over the files, STOP, the program read that never writes
// past $FFFF), and attaching: a file that is no tape keeps the old one, and
// a TAP image takes the traps out and puts them back exactly.
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "machine/c64.h"
#include "machine/cpu6510.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/traps.h"
#include "media/datasette.h"
#include "media/t64.h"
#include "media/tap.h"
#include "media/tape.h"
#include "tape_fixture.h"

namespace {

constexpr WORD BUFFER = 0x033c;

class TapeLayerTest : public ::testing::Test {
protected:
    TempDir dir;
    BYTE kernal_before[sizeof(mem_kernal_rom)];

    void SetUp() override
    {
        std::memset(mem_kernal_rom, 0xea, sizeof(mem_kernal_rom));
        for (const KernalTrap *t = c64_tape_traps; t->func; t++)
            std::memcpy(mem_kernal_rom + (t->address - 0xe000), t->check, 3);
        mem_build_tables();
        maincpu_init();
        datasette_init();
        traps_set_virtual_devices(1);
        traps_init();
        tape_init(0xb2, 0x90, 0x93, 0x29f, 0, 0xc1, 0xae, 0x277, 0xc6, c64_tape_traps);
        std::memcpy(kernal_before, mem_kernal_rom, sizeof(kernal_before));
        mem_ram[0xb2] = BUFFER & 0xff;
        mem_ram[0xb3] = BUFFER >> 8;
        mem_ram[0xc6] = 0;
    }
    void TearDown() override
    {
        tape_detach_image();
        traps_shutdown();
    }
    std::string write(const std::string &name, const TapeBytes &bytes)
    {
        std::string path = dir.file(name);
        tape_write_file(path, bytes);
        return path;
    }
    // verify: the Kernal's verify flag, which it keeps across the header
    // search.
    void receive(unsigned start, unsigned end, BYTE x = 0x0e, BYTE verify = 0)
    {
        mem_ram[0x93] = verify;
        mem_ram[0xc1] = (BYTE)start;
        mem_ram[0xc2] = (BYTE)(start >> 8);
        mem_ram[0xae] = (BYTE)end;
        mem_ram[0xaf] = (BYTE)(end >> 8);
        mem_ram[0x90] = 0;
        maincpu_regs.x = x;
        tape_receive_trap();
    }
};

TEST_F(TapeLayerTest, HeaderSearchLoopsOverTheFiles)
{
    std::string path = write("two.t64", t64_build({{1, 0x0801, 0x0803, "FIRST", {1, 2}},
                                                   {1, 0xc000, 0xc001, "SECOND", {3}}},
                                                  2, 2));
    ASSERT_EQ(tape_attach_image(path.c_str()), 0);
    EXPECT_EQ(mem_ram[1] & 0x10, 0);  // PLAY reads pressed
    const char *expected[] = {"FIRST", "SECOND", "FIRST"};
    for (const char *name : expected) {
        mem_ram[0x90] = 0xff;
        mem_ram[0x93] = 1;
        maincpu_regs.p |= P_CARRY;
        tape_find_header_trap();
        EXPECT_EQ(mem_ram[BUFFER], 1) << name;
        EXPECT_EQ(std::memcmp(mem_ram + BUFFER + 5, name, std::strlen(name)), 0) << name;
        EXPECT_EQ(mem_ram[BUFFER + 5 + std::strlen(name)], ' ') << name;
        EXPECT_EQ(mem_ram[0x90], 0);
        EXPECT_EQ(mem_ram[0x93], 0);
        EXPECT_EQ(maincpu_regs.p & P_CARRY, 0);
        EXPECT_EQ(maincpu_regs.z, 0);  // Z set
    }
    EXPECT_EQ(mem_ram[BUFFER + 1], 0x01);  // start and end of FIRST
    EXPECT_EQ(mem_ram[BUFFER + 2], 0x08);
    EXPECT_EQ(mem_ram[BUFFER + 3], 0x03);
    EXPECT_EQ(mem_ram[BUFFER + 4], 0x08);

    // STOP (code 3) anywhere in the key queue.
    mem_ram[0x277] = 'A';
    mem_ram[0x278] = 3;
    mem_ram[0xc6] = 2;
    tape_find_header_trap();
    EXPECT_NE(maincpu_regs.p & P_CARRY, 0);
    mem_ram[0xc6] = 1;
    tape_find_header_trap();
    EXPECT_EQ(maincpu_regs.p & P_CARRY, 0);

    ASSERT_EQ(tape_detach_image(), 0);
    EXPECT_NE(mem_ram[1] & 0x10, 0);
    tape_find_header_trap();
    EXPECT_EQ(mem_ram[BUFFER], 5);  // no tape: end of tape
}

TEST_F(TapeLayerTest, ProgramReadStaysInsideMemory)
{
    TapeBytes data(0x40);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (BYTE)(0x80 + i);
    std::string path = write("load.t64", t64_build({{1, 0xfff0, 0x0010, "WRAP", data}}, 1, 1));
    ASSERT_EQ(tape_attach_image(path.c_str()), 0);
    tape_find_header_trap();
    std::memset(mem_ram + 2, 0x55, 0x100);
    BYTE port[2] = {mem_ram[0], mem_ram[1]};
    mem_ram[0xfffe] = 0;

    // The end lies below the start: the load stops at $FFFF.
    maincpu_regs.p |= P_CARRY | P_INTERRUPT;
    receive(0xfff0, 0x0010);
    EXPECT_EQ(mem_ram[0xfff0], 0x80);
    EXPECT_EQ(mem_ram[0xffff], 0x8f);
    EXPECT_EQ(mem_ram[0], port[0]);
    EXPECT_EQ(mem_ram[1], port[1]);
    EXPECT_EQ(mem_ram[2], 0x55);
    EXPECT_EQ(mem_ram[0x90], 0x40);
    EXPECT_EQ(maincpu_regs.p & (P_CARRY | P_INTERRUPT), 0);

    // The record is $20 bytes long ($0010 - $FFF0); what is left of it is
    // shorter than asked: truncated.
    LogCapture log;
    std::memset(mem_ram + 0x1000, 0, 0x40);
    receive(0x1000, 0x1040);
    EXPECT_EQ(mem_ram[0x1000], 0x90);
    EXPECT_EQ(mem_ram[0x100f], 0x9f);
    EXPECT_EQ(mem_ram[0x1010], 0x00);
    EXPECT_EQ(mem_ram[0x90], 0x10);
    EXPECT_TRUE(log.contains("Unexpected end of tape: file may be truncated.")) << log.text();

    receive(0x1000, 0x1000, 0x0c);
    EXPECT_EQ(mem_ram[0x90], 0x40);
    EXPECT_TRUE(log.contains("Kernal command c not supported.")) << log.text();
}

TEST_F(TapeLayerTest, VerifyComparesAndChangesNothing)
{
    std::string path = write("v.t64", t64_build({{1, 0x1000, 0x1004, "V", {1, 2, 3, 4}}}, 1, 1));
    ASSERT_EQ(tape_attach_image(path.c_str()), 0);
    struct Case {
        TapeBytes memory;
        BYTE status;
    } cases[] = {
        {{1, 2, 3, 4}, 0x40},  // the same: OK
        {{1, 2, 9, 4}, 0x50},  // one byte differs: VERIFY ERROR
    };
    for (const Case &c : cases) {
        std::memcpy(mem_ram + 0x1000, c.memory.data(), 4);
        tape_find_header_trap();
        receive(0x1000, 0x1004, 0x0e, 1);
        EXPECT_EQ(mem_ram[0x90], c.status) << (int)c.memory[2];
        EXPECT_EQ(TapeBytes(mem_ram + 0x1000, mem_ram + 0x1004), c.memory);
    }
}

TEST_F(TapeLayerTest, ASaveToAT64FailsInsteadOfSeemingDone)
{
    std::string path = write("s.t64", t64_build({{1, 0x0801, 0x0802, "S", {1}}}, 1, 1));
    ASSERT_EQ(tape_attach_image(path.c_str()), 0);
    LogCapture log;
    maincpu_regs.p &= (BYTE)~P_CARRY;
    receive(0x0801, 0x0900, 0x08);  // the Kernal's write command
    EXPECT_NE(maincpu_regs.p & P_CARRY, 0);
    EXPECT_TRUE(log.contains("Kernal command 8 not supported.")) << log.text();
    EXPECT_EQ(tape_read_file(path), t64_build({{1, 0x0801, 0x0802, "S", {1}}}, 1, 1));
}

TEST_F(TapeLayerTest, AttachingNoTapeKeepsTheOldOne)
{
    std::string t64 = write("keep.t64", t64_build({{1, 0x0801, 0x0802, "KEEP", {1}}}, 1, 1));
    std::string junk = write("junk.prg", TapeBytes(100, 0x42));
    ASSERT_EQ(tape_attach_image(t64.c_str()), 0);
    LogCapture log;
    EXPECT_EQ(tape_attach_image(junk.c_str()), -1);
    EXPECT_TRUE(log.contains("Tape: `" + junk + "' is neither a T64 nor a TAP image.")) << log.text();
    std::string missing = dir.file("missing.tap");
    EXPECT_EQ(tape_attach_image(missing.c_str()), -1);
    EXPECT_TRUE(log.contains("Tape: Error - Cannot open tape image `" + missing + "': No such file or directory."))
        << log.text();
    EXPECT_EQ(tape_attach_image(dir.path().c_str()), -1);
    EXPECT_TRUE(log.contains("Tape: Error - Cannot open tape image `" + dir.path() + "': Is a directory."))
        << log.text();
    // One that begins as a tape image but cannot be used is told apart.
    std::string cut_tap = write("cut.tap", tap_build(1, {0x30}));
    std::string bad_t64 = write("bad.t64", t64_build({{1, 0x0801, 0x0802, "BAD", {1}}}, 1, 5));
    for (const std::string &bad : {cut_tap, bad_t64}) {
        EXPECT_EQ(tape_attach_image(bad.c_str()), -2) << bad;
        EXPECT_TRUE(log.contains("Tape: Error - Tape image `" + bad + "' is cut short or damaged.")) << log.text();
    }
    EXPECT_EQ(tape_attach_image(""), -1);
    EXPECT_EQ(tape_attach_image(nullptr), -1);
    ASSERT_NE(tape_get_t64_image(), nullptr);
    EXPECT_STREQ(tape_get_t64_image()->path, t64.c_str());
    EXPECT_EQ(tape_tap_attached(), 0);
}

TEST_F(TapeLayerTest, TapImageTakesTheTrapsOutAndPutsThemBack)
{
    for (const KernalTrap *t = c64_tape_traps; t->func; t++)
        ASSERT_EQ(mem_kernal_rom[t->address - 0xe000], 0x00) << t->name;
    std::string tap = write("t.tap", tap_build(1, {0x30, 0x30, 0x30}));
    ASSERT_EQ(tape_attach_image(tap.c_str()), 0);
    EXPECT_EQ(tape_tap_attached(), 1);
    for (const KernalTrap *t = c64_tape_traps; t->func; t++)
        EXPECT_EQ(mem_kernal_rom[t->address - 0xe000], t->check[0]) << t->name;
    EXPECT_NE(mem_ram[1] & 0x10, 0);  // the datasette's keys are up

    // A T64 replaces the TAP: the traps come back once.
    std::string t64 = write("t.t64", t64_build({{1, 0x0801, 0x0802, "X", {1}}}, 1, 1));
    ASSERT_EQ(tape_attach_image(t64.c_str()), 0);
    EXPECT_EQ(std::memcmp(kernal_before, mem_kernal_rom, sizeof(kernal_before)), 0);
    ASSERT_EQ(tape_attach_image(tap.c_str()), 0);
    ASSERT_EQ(tape_detach_image(), 0);
    EXPECT_EQ(std::memcmp(kernal_before, mem_kernal_rom, sizeof(kernal_before)), 0);
    EXPECT_EQ(tape_tap_attached(), 0);
    EXPECT_EQ(tape_detach_image(), 0);
    EXPECT_EQ(tape_read_file(tap), tap_build(1, {0x30, 0x30, 0x30}));  // played, not changed
}

TEST_F(TapeLayerTest, AttachingTheTapeJustRecordedSeesAllOfIt)
{
    std::string tap = write("rec.tap", tap_build(1, {0, 0, 0, 0}));
    ASSERT_EQ(tape_attach_image(tap.c_str()), 0);
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_RECORD);
    // 1000 pulses of 400 cycles: the first edge only starts the count.
    for (int i = 0; i <= 1000; i++) {
        maincpu_clk += 400;
        datasette_toggle_write_bit(8);
        datasette_toggle_write_bit(0);
    }
    ASSERT_EQ(tape_get_tap_image()->size, 1000);

    // The same file again, as from the attach dialog: what was recorded is
    // all on it, and the length field was rewritten.
    ASSERT_EQ(tape_attach_image(tap.c_str()), 0);
    ASSERT_NE(tape_get_tap_image(), nullptr);
    EXPECT_EQ(tape_get_tap_image()->size, 1000);
    datasette_set_motor(0);
    ASSERT_EQ(tape_detach_image(), 0);
    TapeBytes file = tape_read_file(tap);
    ASSERT_EQ(file.size(), 1020u);
    EXPECT_EQ(file[16] | (file[17] << 8), 1000);
    EXPECT_EQ(file[1019], 50);
}

}  // namespace
