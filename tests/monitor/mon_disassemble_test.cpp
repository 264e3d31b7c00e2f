// The disassembler against the CPU's own opcode map, the line formats, and
// the "d" command's paging.
#include "mon_fixture.h"

namespace {

// The field order has to fit the initializers in the included map. The tests here read just the
// mode.
struct CpuMapEntry {
    const char *mnemonic;
    const char *mode;
    int cycles;
    int stars;
};

const CpuMapEntry cpu_map[256] = {
#include "machine/cpu6510_opcode_map.inc"
};

// A jam opcode counts as one byte, like the modes without an operand. Any mode name not listed
// falls through to two bytes, so a new three-byte mode has to be added here.
int length_of_mode(const std::string &mode)
{
    if (mode == "imp" || mode == "acc" || mode == "jam")
        return 1;
    if (mode == "abs" || mode == "abx" || mode == "aby" || mode == "ind")
        return 3;
    return 2;
}

using MonitorDisassembler = MonitorFixture;

TEST_F(MonitorDisassembler, LengthsMatchTheCpu)
{
    for (int op = 0; op < 256; op++) {
        const MonitorOpcodeInfo *info = mon_cpu6502_opcode_info((BYTE)op, 0, 0);
        EXPECT_EQ(mon_cpu6502_instr_length(info->addr_mode, (BYTE)op, 0), length_of_mode(cpu_map[op].mode))
            << std::hex << op << " " << info->mnemonic;
    }
}

// The end address $1003 lies inside the STA at $1002, which is still printed whole.
TEST_F(MonitorDisassembler, TwoInstructions)
{
    const BYTE code[] = {0xa9, 0x10, 0x8d, 0x20, 0xd0};
    memcpy(&spaces[1]->mem[0x1000], code, sizeof(code));
    EXPECT_EQ(printed("d 1000 1003"), ".C:1000   A9 10      LDA #$10\n"
                                      ".C:1002   8D 20 D0   STA $D020\n");
}

TEST_F(MonitorDisassembler, OperandForms)
{
    struct Case {
        WORD addr;
        std::vector<BYTE> bytes;
        const char *text;
    };
    // Branch targets count from the address after the two-byte instruction, with a signed offset:
    // $10F0 + 2 + $10 is $1102, and $F0 is -16, giving $10E2. From $FFF0 the sum $10071 wraps to
    // $0071.
    const Case cases[] = {
        {0x10f0, {0x10, 0x10}, "10 10      BPL $1102"},
        {0x10f0, {0x10, 0xf0}, "10 F0      BPL $10E2"},
        {0xfff0, {0xd0, 0x7f}, "D0 7F      BNE $0071"},
        {0x1000, {0x6c, 0x34, 0x12}, "6C 34 12   JMP ($1234)"},
        {0x1000, {0x0a}, "0A         ASL A"},
        {0x1000, {0xb5, 0x12}, "B5 12      LDA $12,X"},
        {0x1000, {0xb6, 0x12}, "B6 12      LDX $12,Y"},
        {0x1000, {0xbd, 0x34, 0x12}, "BD 34 12   LDA $1234,X"},
        {0x1000, {0xb9, 0x34, 0x12}, "B9 34 12   LDA $1234,Y"},
        {0x1000, {0xa1, 0x12}, "A1 12      LDA ($12,X)"},
        {0x1000, {0xb1, 0x12}, "B1 12      LDA ($12),Y"},
        {0x1000, {0x02}, "02         JAM"},
        {0x1000, {0xeb, 0x05}, "EB 05      USBC #$05"},
    };
    for (const Case &c : cases) {
        // The call takes four bytes whatever the length, so shorter instructions are padded with
        // zeros.
        BYTE b[4] = {0, 0, 0, 0};
        std::copy(c.bytes.begin(), c.bytes.end(), b);
        int len = 0;
        EXPECT_STREQ(mon_disassemble_to_string(mon_new_addr(1, c.addr), b[0], b[1], b[2], b[3], &len), c.text);
        EXPECT_EQ(len, (int)c.bytes.size()) << c.text;
    }
}

// One-byte NOPs make lines equal bytes: 41 lines cover $1000 to $1028, so the second d starts at
// $1029.
TEST_F(MonitorDisassembler, PlainDCoversMoreThan40BytesAndContinues)
{
    for (int i = 0; i < 0x100; i++)
        spaces[1]->mem[0x1000 + i] = 0xea;
    // The memory space sits above the 16-bit address: space 1 and $1000 make 0x11000.
    mon_state.dot_addr[e_comp_space] = 0x11000;
    std::string out = printed("d");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 41);
    std::string next = printed("d");
    EXPECT_EQ(next.rfind(".C:1029   EA", 0), 0u) << next;
}

TEST_F(MonitorDisassembler, DriveSpace)
{
    spaces[2]->mem[0x0500] = 0x60;
    // The prefix 8: selects spaces[2], and the printed line carries the same prefix.
    std::string out = printed("d 8:0500 8:0500");
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), ".8:0500   60         RTS\n");
}

TEST_F(MonitorDisassembler, CpuType)
{
    EXPECT_EQ(printed("cpu z80"), "Unknown CPU type `z80'\n");
    EXPECT_EQ(printed("cpu 6502"), "");
    EXPECT_EQ(printed("cpu foo"), "Unknown CPU type `foo'\n");
}

TEST_F(MonitorDisassembler, StepShowsTheNextInstruction)
{
    spaces[1]->mem[0x1000] = 0xea;
    spaces[1]->mem[0x1001] = 0xe8;
    spaces[1]->regs.pc = 0x1000;
    enter({"z"});
    // Drops what entering and stepping have printed, so the search sees the output of the next
    // stop only.
    output.clear();
    run_cpu(2);
    EXPECT_NE(output.find("\n** Monitor\n.C:1001   E8         INX\n"), std::string::npos) << output;
}

}  // namespace
