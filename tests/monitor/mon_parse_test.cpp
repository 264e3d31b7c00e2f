// The command language: what each line runs (the commands record their
// calls), numbers in the default radix, expressions, conditions, the
// assembler's operand forms and the error reports with their caret.
#include "mon_fixture.h"

#include <algorithm>
#include <random>
#include <set>
#include <climits>
#include <unistd.h>

namespace {

using MonitorParser = MonitorFixture;

TEST_F(MonitorParser, FileAndLabelCommands)
{
    const std::pair<const char *, const char *> cases[] = {
        {"v \"out\" 1000", "Verify file out at address $1000\n"},
        {"load \"/nonexistent/prog\" 1000", "Loading /nonexistent/prog failed.\n"},
        {"bl \"/nonexistent/data\"", "Loading /nonexistent/data failed.\n"},
        {"s \"out\" 1010 1000", "Start address must be below end address.\n"},
        {"s \"out\" 1000 8:1010", "Invalid range.\n"},
        {"br 12 0", "No disk attached\n"},
        {"stop", "No file is currently being recorded.\n"},
        {"dl .loop", "Symbol .loop not found.\n"},
        {"al 1000 .PC", "Error: .PC is a reserved label.\n"},
        {"a .here lda #1", "ERROR -- Found an undefined label.\n  a .here lda #1\n    ^\n"},
    };
    for (const auto &c : cases) {
        // Each line gets a freshly initialised monitor, so a label or checkpoint made by one case
        // cannot change what the next one prints.
        reset();
        EXPECT_EQ(printed(c.first), c.second) << c.first;
    }
    reset();
    // Leaving drops the rest of the line, so .a is not defined and the listing stays empty.
    run("x;al 1000 .a");
    EXPECT_EQ(printed("shl"), "");
    mon_state.exit_request = 0;
    // The colon belongs to the label name, while the semicolon still ends the command.
    run("al 1000 .loop:;x");
    EXPECT_EQ(printed("shl"), "$1000 .loop:\n");
}

struct OutputCase {
    const char *line;
    std::string output;  // what the line prints before the prompt
};

TEST_F(MonitorParser, LinesAndWhatTheyPrint)
{
    // Padding keeps the text column in place: each hexadecimal byte takes three columns, so one
    // byte leaves 51 blanks and four leave 51 - 9 = 42. Upper-case D standing alone selects
    // decimal, but DEAD and a lower-case d are numbers. When the two ends of an m range lie in
    // different spaces, just the first address is listed.
    const OutputCase cases[] = {
        {"m1000 1003", ">C:1000  00 00 00 00" + std::string(42, ' ') + "....\n"},
        {"m 10 10", ">C:0010  00" + std::string(51, ' ') + ".\n"},
        {"m +10 +10", ">C:000a  00" + std::string(51, ' ') + ".\n"},
        {"m D 1000 1001", ">C:1000   0   0" + std::string(43, ' ') + "..\n"},
        {"m DEAD dead", ">C:dead  00" + std::string(51, ' ') + ".\n"},
        {"m d d", ">C:000d  00" + std::string(51, ' ') + ".\n"},
        {"m c:1000 8:1000", ">C:1000  00" + std::string(51, ' ') + ".\n"},
        {"io ;m 0 0", ">C:0000  00" + std::string(51, ' ') + ".\n"},
        {"m 0 0; m 1 1", ">C:0000  00" + std::string(51, ' ') + ".\n>C:0001  00" + std::string(51, ' ') + ".\n"},
        {"x;m 0 0", ""},
        {"io;m", "ERROR -- Unexpected token:\n  io;m\n   ^\n"},
        {"break 1000", "BREAK: 1 A:$1000   enabled\n"},
        {"break", "No breakpoints are set\n"},
        {"until 1234", "UNTIL: 1 A:$1234   enabled\n"},
        {"tr 8:1000 8:1fff", "TRACE: 1 A:$1000-$1fff   enabled\n"},
        {"watch 1000", "WATCH: 1 A:$1000 load store   enabled\n"},
        {"w load c:2000", "WATCH: 1 A:$2000 load   enabled\n"},
        {"w store 9:10 20", "WATCH: 1 A:$0010-$0020 store   enabled\n"},
        {"break 1000 if .A == 1 && .X == 2",
         "BREAK: 1 A:$1000   enabled\nSetting breakpoint 1 condition to: .A == 1 && .X == 2\n"},
        {"break 1000 if (.A == 1) && (.X == 2)",
         "BREAK: 1 A:$1000   enabled\nSetting breakpoint 1 condition to: ( .A == 1 ) && ( .X == 2 )\n"},
        {"cond 3 if .PC != $fce2", "#3 not a valid breakpoint\n"},
        {"enable 12", "#12 not a valid breakpoint\n"},
        {"delete", "Deleting all breakpoints\n"},
        {"g c000", ""},
        {"bank", "Banks not available in this memspace\n"},
        {"cpu z80", "Unknown CPU type `z80'\n"},
        {"cpu 6502", ""},
        {"~ +300", "+300\n$012c\n0454\n0001 00101100\n"},
        {"~ 300", "+768\n$0300\n0001400\n0011 00000000\n"},
        {"up", "Going up 1 stack frame(s).\n"},
        {"down 3", "Going down 3 stack frame(s).\n"},
    };
    for (const OutputCase &c : cases) {
        // Checkpoint numbers start again at 1 after a reset, which is why the expected texts can
        // name BREAK: 1, UNTIL: 1 and so on whatever the order of the cases.
        reset();
        EXPECT_EQ(printed(c.line), c.output) << c.line;
    }
}

TEST_F(MonitorParser, ConditionTreesBindLeftToRight)
{
    // .A == 1 && .X == 2 is ((A == 1) && X) == 2: with A 1 and X 2 that is
    // (1 && 2) == 2, false; with parentheses the comparisons come first.
    spaces[1]->regs.a = 1;
    spaces[1]->regs.x = 2;
    spaces[1]->mem[0x1000] = 0xea;
    run("break 1000 if .A == 1 && .X == 2");
    run("break 1000 if (.A == 1) && (.X == 2)");
    // Setting the breakpoints printed text of its own; clearing it leaves just the report of the
    // check for the searches below.
    output.clear();
    // One call tests both breakpoints at $1000. It returns 1 because the second condition holds,
    // and the output tells which of the two was hit.
    EXPECT_EQ(mon_check_checkpoint(e_comp_space, 0x1000, breakpoints[e_comp_space]), 1);
    EXPECT_EQ(output.find("#1 "), std::string::npos) << output;
    EXPECT_NE(output.find("#2 (Break) "), std::string::npos) << output;
}

TEST_F(MonitorParser, LeavingStopsTheLine)
{
    run("x;m");
    EXPECT_EQ(mon_state.exit_request, 1);
    // The request is cleared by hand between lines, so that each check sees what its own line
    // asked for.
    mon_state.exit_request = 0;
    run("m;x");
    EXPECT_EQ(mon_state.exit_request, 1);
    mon_state.exit_request = 0;
    run("until 1000");
    EXPECT_EQ(mon_state.exit_request, 1) << "until leaves the monitor";
}

TEST_F(MonitorParser, PrintAndExpressions)
{
    // Numbers are hexadecimal by default while results print in decimal, so 10-1 is 16 - 1 = 15.
    // Operators of equal rank group from the left: 9-2-3 is 4, not 10. Results wrap to signed 32
    // bits: 10000*10000 is 2 to the 32nd and leaves 0. Division by zero gives 1, and the lowest
    // integer divided by -1, whose true quotient does not fit, gives itself.
    const std::pair<const char *, const char *> cases[] = {
        {"p 2+3*4", "\t14\n"},
        {"p 2 + 3 * 4", "\t14\n"},
        {"p (2+3)*4", "\t20\n"},
        {"p 10-1", "\t15\n"},
        {"p 7/0", "\t1\n"},
        {"p 9-2-3", "\t4\n"},
        {"p 10/2/2", "\t4\n"},
        {"p +10", "\t10\n"},
        {"p 7fffffff+1", "\t-2147483648\n"},
        {"p 80000000/(0-1)", "\t-2147483648\n"},
        {"p 10000*10000", "\t0\n"},
        {"p %101", "\t5\n"},
        {"p &17", "\t15\n"},
    };
    for (const auto &c : cases) {
        std::string out = run(c.first);
        // The cut is made at the start of the prompt, leaving the result line to compare.
        EXPECT_EQ(out.substr(0, out.find("(C:")), c.second) << c.first;
    }
}

// A number without a prefix is tried in the default radix first, so 10 prints as 10 after radix D
// and as 8 after radix O. A prefix overrides the default: $10 is 16 even in decimal.
TEST_F(MonitorParser, NumbersFollowTheDefaultRadix)
{
    EXPECT_EQ(run("radix"), "Default radix is Hexadecimal\n(C:$0000) ");
    run("radix D");
    EXPECT_EQ(run("p 10"), "\t10\n(C:$0000) ");
    EXPECT_EQ(run("p 19"), "\t19\n(C:$0000) ");
    EXPECT_EQ(run("p $10"), "\t16\n(C:$0000) ");
    EXPECT_EQ(run("radix"), "Default radix is Decimal\n(C:$0000) ");
    run("radix O");
    EXPECT_EQ(run("p 10"), "\t8\n(C:$0000) ");
    EXPECT_EQ(run("p 9"), "\t9\n(C:$0000) ") << "a decimal digit string stays decimal";
    run("radix B");
    EXPECT_EQ(run("p 101"), "\t5\n(C:$0000) ");
    // 7 is no binary digit, so the string is read as octal: 1 * 8 + 7 = 15.
    EXPECT_EQ(run("p 17"), "\t15\n(C:$0000) ") << "an octal digit string stays octal";
    run("rad H");
    EXPECT_EQ(printed("ignore 10"), "#10 not a valid breakpoint\n") << "checkpoint numbers are decimal";
}

TEST_F(MonitorParser, Settings)
{
    EXPECT_EQ(run("sidefx"), "I/O side effects are disabled\n(C:$0000) ");
    run("sfx on");
    EXPECT_EQ(mon_state.sidefx, 1);
    // The switch was turned on just before, so toggling has to bring it back to 0.
    run("sfx toggle");
    EXPECT_EQ(mon_state.sidefx, 0);
    // The prompt takes its prefix and address from the default space, so it changes from C: to 9:
    // at once.
    EXPECT_EQ(run("dev 9:"), "Setting default device to `Disk9'\n(9:$0000) ");
    EXPECT_EQ(mon_state.default_memspace, e_disk9_space);
}

TEST_F(MonitorParser, RegisterAssignments)
{
    // Several assignments can share a line, separated by commas, and each value follows the usual
    // number rules.
    run("r A = 1, X = $10");
    EXPECT_EQ(spaces[1]->regs.a, 1);
    EXPECT_EQ(spaces[1]->regs.x, 0x10);
    run("r PC = c000");
    EXPECT_EQ(spaces[1]->regs.pc, 0xc000u);
    // Register names are upper case; a lower-case a is not accepted as one.
    std::string out = run("r a = 1");
    EXPECT_NE(out.find("ERROR -- "), std::string::npos) << out;
    EXPECT_EQ(spaces[1]->regs.a, 1);
}

TEST_F(MonitorParser, ConditionWithRegisterAssignmentState)
{
    // After a condition's "," the register state reads the next name.
    std::string out = run("r A = 5");
    EXPECT_EQ(spaces[1]->regs.a, 5);
    // A successful assignment prints nothing, so the prompt is the whole output.
    EXPECT_EQ(out, "(C:$0000) ");
}

TEST_F(MonitorParser, SystemRunsNothing)
{
    // These commands write to standard output and not to the monitor window, so run() would not
    // return their text.
    testing::internal::CaptureStdout();
    run("system touch /tmp/orba-monitor-must-not-exist");
    run("]");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "SYSTEM COMMAND: touch /tmp/orba-monitor-must-not-exist\nNot yet.\n");
    EXPECT_NE(access("/tmp/orba-monitor-must-not-exist", F_OK), 0);
}

TEST_F(MonitorParser, AssemblyMode)
{
    EXPECT_EQ(run("a 1000"), ".1000  ");
    EXPECT_EQ(mon_state.asm_mode, 1);
    // The address carries its memory space above the low 16 bits: space 1, address $1000.
    EXPECT_EQ(mon_state.asm_address, 0x11000u);
    struct Case {
        const char *line;
        std::vector<BYTE> bytes;  // empty: refused
        const char *message;
    };
    // A lone a is the hexadecimal number $0a, so "asl a" is a zero-page instruction and the
    // accumulator form is "asl" alone. The shortest form that the mnemonic has is taken: "jmp $12"
    // becomes absolute with a zero high byte because JMP has no zero-page form. "lda $12,y" is
    // refused, since LDA has no zero-page form indexed by Y and the operand is not widened.
    const Case lines[] = {
        {"lda #$10", {0xa9, 0x10}, ""},
        {"lda #a", {0xa9, 0x0a}, ""},
        {"lda a", {0xa5, 0x0a}, ""},
        {"asl", {0x0a}, ""},
        {"asl a", {0x06, 0x0a}, ""},
        {"jmp $12", {0x4c, 0x12, 0x00}, ""},
        {"jmp ($1234)", {0x6c, 0x34, 0x12}, ""},
        {"lda $1234,x", {0xbd, 0x34, 0x12}, ""},
        {"lda ($12),y", {0xb1, 0x12}, ""},
        {"lda ($12,x)", {0xa1, 0x12}, ""},
        {"lda ( a ) , y", {0xb1, 0x0a}, ""},
        {"dec f", {0xc6, 0x0f}, ""},
        {"ldx $12,y", {0xb6, 0x12}, ""},
        {"lda $12,y", {}, "Instruction not valid.\n"},
        {"lda #$100", {}, "Instruction not valid.\n"},
        {"lda $10000", {}, "Instruction not valid.\n"},
        // The indirect zero-page forms have a one-byte operand: a word
        // must not lose its high byte.
        {"lda ($1234),y", {}, "Instruction not valid.\n"},
        {"sta ($1234,x)", {}, "Instruction not valid.\n"},
        {"lda ($ff),y", {0xb1, 0xff}, ""},
        {"foo", {}, "Instruction not valid.\n"},
    };
    for (const Case &c : lines) {
        // The next free address is read from the state each time, so every accepted line continues
        // where the previous one ended.
        WORD at = mon_addr_location(mon_state.asm_address);
        // The fill value shows whether anything was written. Four bytes cover the longest
        // instruction, which has three.
        memset(&spaces[1]->mem[at], 0xff, 4);
        std::string out = run(c.line);
        // A refused line has no bytes, so the same address is expected in the prompt again.
        WORD next = (WORD)(at + c.bytes.size());
        char prompt[16];
        snprintf(prompt, sizeof(prompt), ".%04x  ", next);
        EXPECT_EQ(out, std::string(c.message) + prompt) << c.line;
        for (size_t i = 0; i < c.bytes.size(); i++)
            EXPECT_EQ(spaces[1]->mem[at + i], c.bytes[i]) << c.line << " byte " << i;
        if (c.bytes.empty()) {
            EXPECT_EQ(spaces[1]->mem[at], 0xff) << c.line;
        }
        EXPECT_EQ(mon_state.asm_mode, 1) << c.line;
    }
    run("");
    EXPECT_EQ(mon_state.asm_mode, 0) << "an empty line ends assembly mode";

    run("a 2000 nop");
    EXPECT_EQ(mon_state.asm_mode, 1) << "one instruction keeps assembly mode";
    // An instruction that cannot be encoded keeps assembly mode, as "foo" did above, but a line
    // the parser rejects ends it.
    std::string out = run("lda .label");
    EXPECT_NE(out.find("ERROR -- "), std::string::npos);
    EXPECT_EQ(mon_state.asm_mode, 0) << "a label operand ends assembly mode";

    // The three instructions follow each other without gaps: two bytes at $3000, three at $3002
    // and three at $3005.
    EXPECT_EQ(printed("a 3000 lda #$05: sta $d020: jmp $3000"), "");
    const BYTE program[] = {0xa9, 0x05, 0x8d, 0x20, 0xd0, 0x4c, 0x00, 0x30};
    EXPECT_EQ(memcmp(&spaces[1]->mem[0x3000], program, sizeof(program)), 0);
    EXPECT_EQ(mon_state.asm_mode, 0) << "several instructions end assembly mode";
    run("a 2000");
    out = run("nop: nop");
    EXPECT_NE(out.find("ERROR -- "), std::string::npos) << "one instruction a line in assembly mode";
    EXPECT_EQ(mon_state.asm_mode, 0);
}

TEST_F(MonitorParser, Branches)
{
    run("a 1000");
    // The offset counts from the instruction after the branch: $1005 - $1002 is 3.
    EXPECT_EQ(run("bne $1005"), ".1002  ");
    EXPECT_EQ(spaces[1]->mem[0x1000], 0xd0);
    EXPECT_EQ(spaces[1]->mem[0x1001], 0x03);
    // From $1002 to $1100 is 254, beyond the largest forward offset of 127. Nothing is assembled,
    // so the prompt stays at $1002.
    EXPECT_EQ(run("bne $1100"), "Branch offset too large.\n.1002  ");
    // $0f84 - $1004 is -128, the farthest backward offset, stored as 0x80.
    EXPECT_EQ(run("beq $0f84"), ".1004  ");
    EXPECT_EQ(spaces[1]->mem[0x1003], 0x80);
    // The program counter wraps at $FFFF: so does a branch's reach, as the
    // disassembler shows it.
    run("");
    run("a fff0");
    // Counted across the wrap, $10005 - $fff2 is $13.
    EXPECT_EQ(run("bne $0005"), ".fff2  ");
    EXPECT_EQ(spaces[1]->mem[0xfff1], 0x13);
    // The first 11 characters are the column of instruction bytes, eight for three bytes in
    // hexadecimal and three blanks, which leaves the mnemonic and operand.
    EXPECT_EQ(std::string(mon_disassemble_to_string(0x1fff0, 0xd0, 0x13, 0, 0, nullptr)).substr(11), "BNE $0005");
    run("");
    run("a 0005");
    // Backwards across zero, $fff0 lies 23 bytes before $0007, and -23 is stored as 0xe9. $ff00
    // would need -263 and is refused below.
    EXPECT_EQ(run("bpl $fff0"), ".0007  ");
    EXPECT_EQ(spaces[1]->mem[0x0006], 0xe9);
    EXPECT_EQ(run("bpl $ff00"), "Branch offset too large.\n.0007  ");
}

TEST_F(MonitorParser, EveryUniqueFormAssemblesFromItsDisassembly)
{
    // Opcodes whose mnemonic and mode no earlier opcode has.
    std::set<std::pair<std::string, int>> seen;
    for (int op = 0; op < 256; op++) {
        const MonitorOpcodeInfo *info = mon_cpu6502_opcode_info((BYTE)op, 0, 0);
        // A mnemonic and mode seen before belong to an earlier opcode. Their text cannot name the
        // later one, so a round trip is checked for the first opcode alone.
        if (!seen.insert({info->mnemonic, info->addr_mode}).second)
            continue;
        // "ASL A" and its kin take the zero-page form on $0A by design;
        // the accumulator form is the mnemonic alone (checked above).
        if (info->addr_mode == 1)
            continue;
        // An operand that keeps its mode: zero page below $100, absolute above.
        BYTE b1 = info->addr_mode == 12 ? 0x10 : 0x12, b2 = 0x34;
        // The text is made for the address at which it is assembled below, because the target
        // shown for a branch depends on it.
        std::string text = mon_disassemble_to_string(0x11000, (BYTE)op, b1, b2, 0, nullptr);
        std::string instruction = text.substr(11);
        reset();
        run("a 1000 " + instruction);
        EXPECT_EQ(spaces[1]->mem[0x1000], op) << std::hex << op << " " << instruction;
        // The instruction left assembly mode on; the empty line ends it before the next opcode.
        run("");
    }
}

// The column counts from 0 in the line as typed, without the indentation that the report adds.
struct ErrorCase {
    const char *line;
    const char *message;
    int column;
};

// The report of a line that fails: the message, the line, a caret below
// the column.
std::string error_report(const ErrorCase &c)
{
    // The failing line is indented by two, so the caret gets two more blanks than the column: for
    // "ignore" and column 6 it stands after eight, just past the end of the word. The message
    // brings its own line end.
    return std::string("ERROR -- ") + c.message + "  " + c.line + "\n" + std::string((size_t)c.column, ' ') + "  ^\n";
}

TEST_F(MonitorParser, ErrorReports)
{
    // A missing part is reported where the line ends, as in "p (1" with column 4; a part that does
    // not fit is reported where it starts, as the third number of "m 1000 1010 1020" at column 12.
    // "m 10000" is a valid number but needs 17 bits, one more than an address has.
    const ErrorCase cases[] = {
        {"brmon", "Wrong syntax:\n", 0},
        {"sfx on ; brmon", "Wrong syntax:\n", 1},
        {"qq", "Bad command:\n", 0},
        {"ignore", "Checkpoint number expected:\n", 6},
        {"ignore $1", "Checkpoint number expected:\n", 7},
        {"m 1000 1010 1020", "Unexpected token:\n", 12},
        {"p (1", "')' expected:\n", 4},
        {"break 1000 if .A ==", "Compare operation missing an operand:\n", 19},
        {"load foo", "Expecting a filename:\n", 5},
        {"stepper", "Expecting a filename:\n", 1},
        {"ll c: \"x\"", "Expecting a filename:\n", 3},
        {"m 10000", "Address too large:\n", 2},
        {"command 1 x", "Expecting a string.\n", 10},
        {"m .nolabel", "Found an undefined label.\n", 2},
    };
    for (const ErrorCase &c : cases)
        EXPECT_EQ(printed(c.line), error_report(c)) << c.line;
}

TEST_F(MonitorParser, NumbersBeyond32BitsAreRefused)
{
    // Cut to 32 bits they would name another address, count or checkpoint.
    const ErrorCase cases[] = {
        {"m 100001000 100001003", "Number too large:\n", 2},
        {"m $100001000", "Number too large:\n", 2},
        {"m %100000000000000000000000000001000", "Number too large:\n", 2},
        {"m &40000010000", "Number too large:\n", 2},
        {"m 1000 +4294971392", "Number too large:\n", 7},
        {"m 1000 abcdef123", "Number too large:\n", 7},
        {"p 99999999999999999999", "Number too large:\n", 2},
        {"z 100000001", "Number too large:\n", 2},
        {"f 1000 1003 100000001", "Number too large:\n", 12},
        {"a 1000 lda #$100000001", "Number too large:\n", 12},
        {"break 1000 if .A == 100000001", "Number too large:\n", 20},
        // A checkpoint number is decimal and positive: -1 would mean all.
        {"del 4294967295", "Number too large:\n", 4},
        {"del +4294967295", "Number too large:\n", 4},
        {"ignore 2147483648", "Number too large:\n", 7},
    };
    for (const ErrorCase &c : cases) {
        reset();
        // This puts checkpoint 1 in place, so that a del or ignore applied to a wrongly cut number
        // would have something to change.
        run("break 1000");
        EXPECT_EQ(printed(c.line), error_report(c)) << c.line;
        // Together these checks show that the refused line had no effect: no stepping was started,
        // nothing was filled or assembled at $1000, and the checkpoint remains.
        EXPECT_EQ(mon_state.steps_to_go, 0) << c.line;
        EXPECT_EQ(spaces[1]->mem[0x1000], 0) << c.line;
        EXPECT_EQ(mon_checkpoint_hit_count(1), 0) << c.line << ": the breakpoint is still there";
    }
    // The largest 32-bit values are numbers still.
    reset();
    // Values are held in 32 bits and printed as signed, so the largest one shows as -1.
    EXPECT_EQ(printed("p $ffffffff"), "\t-1\n");
    EXPECT_EQ(printed("p +4294967295"), "\t-1\n");
    EXPECT_EQ(printed("p ffffffff"), "\t-1\n");
    // Checkpoint numbers stop at the largest signed value, so this one is accepted as a number and
    // fails just because no such checkpoint exists.
    EXPECT_EQ(printed("del 2147483647"), "#2147483647 not a valid breakpoint\n");
    run("rad D");
    EXPECT_EQ(printed("p 4294967295"), "\t-1\n");
    EXPECT_EQ(printed("p 4294967296"), error_report({"p 4294967296", "Number too large:\n", 2}));
}

TEST_F(MonitorParser, CommandsBeforeAnErrorHaveRun)
{
    // Each command runs as soon as it is complete, so the fill is done by the time ignore turns
    // out to lack its number.
    std::string out = run("f 1000 1003 7; ignore");
    for (int a = 0x1000; a <= 0x1003; a++)
        EXPECT_EQ(spaces[1]->mem[a], 7) << std::hex << a;
    EXPECT_NE(out.find("Checkpoint number expected:"), std::string::npos) << out;
}

TEST_F(MonitorParser, FailingLineLeavesNoDataBehind)
{
    // The undefined label comes last, after the numbers and the string have already been
    // collected, so the failure has data to throw away.
    run("f 1000 1010 1 2 \"abc\" .x");
    EXPECT_EQ(spaces[1]->mem[0x1000], 0);
    run("> 2000 9");
    EXPECT_EQ(spaces[1]->mem[0x2000], 9);
    EXPECT_EQ(spaces[1]->mem[0x2001], 0) << "the failed line's data is gone";
}

TEST_F(MonitorParser, DataListHoldsAtMost256Bytes)
{
    run("> 1000 \"" + std::string(300, 'a') + "\"");
    // The list stops at 256 bytes, which fills $1000 to $10ff; the other 44 characters are
    // dropped.
    EXPECT_EQ(spaces[1]->mem[0x10ff], 'a');
    EXPECT_EQ(spaces[1]->mem[0x1100], 0);
}

// Lines pieced together from the language's own words: none may crash,
// hang or leak (the sanitizer builds run this too).
TEST_F(MonitorParser, RandomLinesAreHandled)
{
    const char *words[] = {"m", "d", "a", "1000", "$ffff", "c:", "8:", "9:", ";", " ", "\"", "x", "if", ".A", "==",
                           "&&", "(", ")", "+", "-", "*", "/", "lda", "#", ",", "y", "r", "A", "=", "break", "watch",
                           "load", "store", "f", "h", "t", "c", "al", ".lab", ":", "p", "ignore", "del", "command",
                           "cond", "~", ">", "i", "mc", "ms", "bank", "cpu", "sfx", "on", "rad", "D", "B", "dev",
                           "trace", "until", "enable", "disable", "%101", "&17", "+5", "0", "ffffffff", "80000000",
                           "io", "help", "?", "shl", "dl", "up", "down", "\xff", "\x01", "]"};
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    const int n = (int)(sizeof(words) / sizeof(words[0]));
    for (int i = 0; i < 5000; i++) {
        std::string line;
        // A line has 0 to 7 words, so empty lines occur too. The count is drawn once, when the
        // loop starts.
        for (int j = (int)(rng() % 8); j > 0; j--) {
            line += words[rng() % n];
            // About half the words get no blank after them and run into the next, which also tests
            // how the line is split.
            if (rng() % 2)
                line += " ";
        }
        run(line);
        // An x or until among the words may have asked to leave; clearing the request lets the
        // next line start as usual.
        mon_state.exit_request = 0;
        // Every 50th line, 100 times in all, the breakpoints that the random lines have left are
        // checked at a random address, so their conditions can be evaluated as well.
        if (i % 50 == 0)
            mon_check_checkpoint(e_comp_space, (WORD)(rng() & 0xffff), breakpoints[e_comp_space]);
    }
}

}  // namespace
