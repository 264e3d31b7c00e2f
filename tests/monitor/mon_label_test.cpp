// Labels: adding, changing and removing, the newest definition winning,
// label files written and played back, and labels in the disassembly.
#include "mon_fixture.h"

#include <fstream>

#include "temp_dir.h"

namespace {

using MonitorLabels = MonitorFixture;

// Redefining a label adds a newer entry instead of replacing the old one: a lookup by name finds
// $2000, while a lookup by address still finds .loop at $1000.
TEST_F(MonitorLabels, ChangeOfAddress)
{
    EXPECT_EQ(printed("al 1000 .loop"), "");
    EXPECT_EQ(printed("al 2000 .loop"), "Changing address of label .loop from $1000 to $2000\n");
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_default_space, ".loop"), 0x2000);
    EXPECT_STREQ(mon_symbol_table_lookup_name(e_comp_space, 0x1000), ".loop") << "the old address keeps its name";
}

TEST_F(MonitorLabels, SecondLabelOnAnAddress)
{
    run("al 1000 .a");
    EXPECT_EQ(printed("al 1000 .b"), "Warning: label(s) for address $1000 already exist.\n");
    EXPECT_STREQ(mon_symbol_table_lookup_name(e_comp_space, 0x1000), ".b");
    EXPECT_EQ(printed("al 1000 .a"), "") << "the same name again";
    EXPECT_EQ(printed("al c:1000 .a"), "");
}

TEST_F(MonitorLabels, RemovingKeepsOlderLabels)
{
    run("al 1000 .one");
    run("al 1100 .two");
    run("al 1200 .three");
    EXPECT_EQ(printed("dl .three"), "");
    // The listing runs from the newest definition to the oldest, so .two comes before .one.
    EXPECT_EQ(printed("shl"), "$1100 .two\n$1000 .one\n");
    EXPECT_EQ(mon_symbol_table_lookup_name(e_comp_space, 0x1200), nullptr);
    EXPECT_EQ(printed("dl .PC"), "") << "the program counter has no entry to remove";
}

TEST_F(MonitorLabels, DefaultSpaceAndProgramCounter)
{
    run("al 8:0300 .drive");
    run("al 0400 .screen");
    EXPECT_EQ(printed("shl"), "$0400 .screen\n");
    EXPECT_EQ(printed("shl 8:"), "$0300 .drive\n");
    run("dev 8:");
    EXPECT_EQ(printed("shl"), "$0300 .drive\n");
    // With drive 8 as the default space, .PC is read from that processor's registers at the moment
    // of the lookup.
    spaces[2]->regs.pc = 0x0567;
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_default_space, ".PC"), 0x0567);
    EXPECT_EQ(printed("al 1000 .PC"), "Error: .PC is a reserved label.\n");
}

TEST_F(MonitorLabels, LabelAsAddress)
{
    run("al 1234 .here");
    run("> .here 7");
    EXPECT_EQ(spaces[1]->mem[0x1234], 7);
    run("a .here");
    EXPECT_EQ(mon_state.asm_mode, 1) << "a label alone starts assembly mode";
    EXPECT_EQ(run("nop"), ".1235  ");
}

TEST_F(MonitorLabels, SaveThenLoadReversesTheOrder)
{
    TempDir dir;
    run("al 1000 .x");
    run("al 2000 .y");
    run("al 3000 .x");
    std::string file = dir.file("labels.lbl");
    EXPECT_EQ(printed("sl \"" + file + "\""), "Saving symbol table to `" + file + "'...\n");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The newest definition is written first. Playing the file back therefore adds $1000 last,
    // which makes it the newest .x, where $3000 was the newest before saving.
    EXPECT_EQ(text, "al C:3000 .x\nal C:2000 .y\nal C:1000 .x\n");
    reset();
    run("ll \"" + file + "\"");
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, ".x"), 0x1000) << "of two definitions the older wins";
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, ".y"), 0x2000);
    EXPECT_EQ(printed("sl \"/nonexistent/dir/x\""), "Saving for `/nonexistent/dir/x' failed.\n");
}

TEST_F(MonitorLabels, DisassemblyShowsLabels)
{
    const BYTE code[] = {0x6c, 0x34, 0x12, 0xad, 0x34, 0x12, 0x4c, 0x00, 0x20};
    memcpy(&spaces[1]->mem[0x1000], code, sizeof(code));
    run("al 1233 .table");
    // An operand without a label of its own can be shown through the label one byte below: LDA
    // $1234 becomes .table+1. The indirect JMP keeps the bare number.
    EXPECT_EQ(printed("d 1000 1004"), ".C:1000   6C 34 12   JMP ($1234)\n"
                                      ".C:1003   AD 34 12   LDA .table+1\n");
    run("al 2000 .start");
    run("al 1006 .jump");
    EXPECT_EQ(printed("d 1006 1006"), ".C:1006   .jump:\n.C:1006   4C 00 20   JMP .start\n");
}

// Both spaces have a label at $2000, which tells their tables apart: the line's own address takes
// .entry from the drive, the operand takes .computer.
TEST_F(MonitorLabels, DriveDisassemblyTakesOperandLabelsFromTheComputer)
{
    const BYTE code[] = {0x20, 0x00, 0x20};
    memcpy(&spaces[2]->mem[0x0300], code, sizeof(code));
    run("al 2000 .computer");
    run("al 8:2000 .drive");
    run("al 8:0300 .entry");
    std::string out = printed("d 8:0300 8:0302");
    // The inner find() stops at the first line end and the outer one at the second, so the label
    // line and the instruction line are compared.
    EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1) + 1), ".8:0300   .entry:\n.8:0300   20 00 20   JSR .computer\n");
}

}  // namespace
