// The command language: what each line runs (the commands record their
// calls), numbers in the default radix, expressions, conditions, the
// assembler's operand forms and the error reports with their caret.
#include "mon_fixture.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace {

using MonitorParser = MonitorFixture;

struct LineCase {
    const char *line;
    std::vector<std::string> calls;
};

TEST_F(MonitorParser, LinesAndTheirCommands)
{
    const LineCase cases[] = {
        {"m1000", {"display(1, 0x1000, 0x40000)"}},
        {"m 10", {"display(1, 0x10, 0x40000)"}},
        {"m +10", {"display(1, 0xa, 0x40000)"}},
        {"m D 1000", {"display(2, 0x1000, 0x40000)"}},
        {"m DEAD", {"display(1, 0xdead, 0x40000)"}},
        {"m d", {"display(1, 0xd, 0x40000)"}},
        {"m c:1000 8:1010", {"display(1, 0x11000, 0x21010)"}},
        {"m", {"display(1, 0x40000, 0x40000)"}},
        {"i 1000", {"display(0, 0x1000, 0x40000)"}},
        {"mc 2000", {"display_data(0x2000, 0x40000, 8, 8)"}},
        {"ms", {"display_data(0x40000, 0x40000, 24, 21)"}},
        {"x;m", {}},
        {"m;x", {"display(1, 0x40000, 0x40000)"}},
        {"io;m", {}},
        {"io ;m", {"io()", "display(1, 0x40000, 0x40000)"}},
        {"m 1000; m 2000", {"display(1, 0x1000, 0x40000)", "display(1, 0x2000, 0x40000)"}},
        {"d", {"disassemble(0x40000, 0x40000)"}},
        {"d 1000 1010", {"disassemble(0x1000, 0x1010)"}},
        {"break 1000", {"checkpoint(0x1000, 0x40000, 0, 0, 0, 0)"}},
        {"break", {"print_checkpoints()"}},
        {"until 1234", {"checkpoint(0x1234, 0x40000, 0, 0, 0, 1)"}},
        {"tr 8:1000 8:1fff", {"checkpoint(0x21000, 0x21fff, 1, 0, 0, 0)"}},
        {"watch 1000", {"checkpoint(0x1000, 0x40000, 0, 1, 1, 0)"}},
        {"w load c:2000", {"checkpoint(0x12000, 0x40000, 0, 1, 0, 0)"}},
        {"w store 9:10 20", {"checkpoint(0x30010, 0x20, 0, 0, 1, 0)"}},
        {"break 1000 if .A == 1 && .X == 2",
         {"checkpoint(0x1000, 0x40000, 0, 0, 0, 0)", "condition(1, (1 (7 (1 r1:0 1) r1:1) 2))"}},
        {"break 1000 if (.A == 1) && (.X == 2)",
         {"checkpoint(0x1000, 0x40000, 0, 0, 0, 0)", "condition(1, (7 p(1 r1:0 1) p(1 r1:1 2)))"}},
        {"cond 3 if .PC != $fce2", {"condition(3, (2 r1:3 64738))"}},
        {"enable 12", {"switch(1, 12)"}},
        {"disable 3", {"switch(0, 3)"}},
        {"ignore 10 3", {"ignore(10, 3)"}},
        {"ignore 2", {"ignore(2, -1)"}},
        {"del 2", {"delete(2)"}},
        {"delete", {"delete(-1)"}},
        {"command 1 \"m 1000\"", {"command(1, m 1000)"}},
        {"f 1000 1007 1 2 3", {"fill(0x1000, 0x1007, [01 02 03])"}},
        {"> 1000 $1234 \"AB\"", {"fill(0x1000, 0x40000, [34 12 41 42])"}},
        {"h c000 cfff 20 d2", {"hunt(0xc000, 0xcfff, [20 d2])"}},
        {"t 1000 10ff 1001", {"move(0x1000, 0x10ff, 0x1001)"}},
        {"c 1000 10ff 2000", {"compare(0x1000, 0x10ff, 0x2000)"}},
        {"g c000", {"goto(0xc000)"}},
        {"bank", {"bank(0, (none))"}},
        {"bank c: rom", {"bank(1, rom)"}},
        {"cpu 6502", {"cpu(6502)"}},
        {"@i0", {"disk(i0)"}},
        {"cd /tmp/a b ", {"cd(/tmp/a b )"}},
        {"load \"prog\" 1000", {"load(prog, 0x1000, 0)"}},
        {"bl \"data\"", {"load(data, 0x40000, 1)"}},
        {"s \"out\" 1000 10ff", {"save(out, 0x1000, 0x10ff, 0)"}},
        {"bs \"out\" 1000 1000", {"save(out, 0x1000, 0x1000, 1)"}},
        {"v \"out\" 1000", {"verify(out, 0x1000)"}},
        {"br 12 0", {"block(0, 18, 0, 0x40000)"}},
        {"bw 12 1 c000", {"block(1, 18, 1, 0xc000)"}},
        {"rec \"r.mon\"", {"record(r.mon)"}},
        {"stop", {"stop()"}},
        {"~ 300", {"convert(768)"}},
        {"al 1000 .loop:", {"add_label(0x1000, .loop:)"}},
        {"dl .loop", {"remove_label(0, .loop)"}},
        {"shl 8:", {"show_labels(2)"}},
        {"sl \"labels\"", {"save_labels(0, labels)"}},
        {"up", {"up(-1)"}},
        {"down 3", {"down(3)"}},
        {"sc", {"screen()"}},
        {"dump \"snap\"", {"dump(snap)"}},
        {"undump \"snap\"", {"undump(snap)"}},
        {"a 1000 lda #$10: sta $d020", {"assemble(lda, 2, 0x10)", "assemble(sta, 6, 0xd020)"}},
        {"a 1000 jmp ($1234):", {"assemble(jmp, 9, 0x1234)"}},
        {"a .here lda #1", {}},
    };
    for (const LineCase &c : cases) {
        reset();
        run(c.line);
        EXPECT_EQ(mon_stub_calls(), c.calls) << c.line;
    }
}

TEST_F(MonitorParser, LeavingStopsTheLine)
{
    run("x;m");
    EXPECT_EQ(mon_state.exit_request, 1);
    mon_state.exit_request = 0;
    run("m;x");
    EXPECT_EQ(mon_state.exit_request, 1);
    mon_state.exit_request = 0;
    run("until 1000");
    EXPECT_EQ(mon_state.exit_request, 1) << "until leaves the monitor";
}

TEST_F(MonitorParser, PrintAndExpressions)
{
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
        EXPECT_EQ(out.substr(0, out.find("(C:")), c.second) << c.first;
    }
}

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
    EXPECT_EQ(run("p 17"), "\t15\n(C:$0000) ") << "an octal digit string stays octal";
    run("rad H");
    mon_stub_calls_clear();
    run("ignore 10");
    EXPECT_EQ(mon_stub_calls()[0], "ignore(10, -1)") << "checkpoint numbers are decimal";
}

TEST_F(MonitorParser, Settings)
{
    EXPECT_EQ(run("sidefx"), "I/O side effects are disabled\n(C:$0000) ");
    run("sfx on");
    EXPECT_EQ(mon_state.sidefx, 1);
    run("sfx toggle");
    EXPECT_EQ(mon_state.sidefx, 0);
    EXPECT_EQ(run("dev 9:"), "Setting default device to `Disk9'\n(9:$0000) ");
    EXPECT_EQ(mon_state.default_memspace, e_disk9_space);
}

TEST_F(MonitorParser, RegisterAssignments)
{
    run("r A = 1, X = $10");
    EXPECT_EQ(spaces[1]->regs.a, 1);
    EXPECT_EQ(spaces[1]->regs.x, 0x10);
    run("r PC = c000");
    EXPECT_EQ(spaces[1]->regs.pc, 0xc000u);
    std::string out = run("r a = 1");
    EXPECT_NE(out.find("ERROR -- "), std::string::npos) << out;
    EXPECT_EQ(spaces[1]->regs.a, 1);
}

TEST_F(MonitorParser, ConditionWithRegisterAssignmentState)
{
    // After a condition's "," the register state reads the next name.
    std::string out = run("r A = 5");
    EXPECT_EQ(spaces[1]->regs.a, 5);
    EXPECT_EQ(out, "(C:$0000) ");
}

TEST_F(MonitorParser, SystemRunsNothing)
{
    testing::internal::CaptureStdout();
    run("system touch /tmp/orba-monitor-must-not-exist");
    run("]");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "SYSTEM COMMAND: touch /tmp/orba-monitor-must-not-exist\nNot yet.\n");
    EXPECT_NE(access("/tmp/orba-monitor-must-not-exist", F_OK), 0);
}

TEST_F(MonitorParser, AssemblyMode)
{
    run("a 1000");
    EXPECT_EQ(mon_state.asm_mode, 1);
    EXPECT_EQ(mon_state.asm_address, 0x11000u);
    const std::pair<const char *, const char *> lines[] = {
        {"lda #$10", "assemble(lda, 2, 0x10)"},
        {"lda #a", "assemble(lda, 2, 0xa)"},
        {"lda a", "assemble(lda, 1, 0x0)"},
        {"asl", "assemble(asl, 0, 0x0)"},
        {"lda $12,y", "assemble(lda, 5, 0x12)"},
        {"lda $1234,x", "assemble(lda, 7, 0x1234)"},
        {"lda ($12),y", "assemble(lda, 11, 0x12)"},
        {"lda ($12,x)", "assemble(lda, 10, 0x12)"},
        {"jmp ($1234)", "assemble(jmp, 9, 0x1234)"},
        {"lda ( a ) , y", "assemble(lda, 11, 0xa)"},
        {"dec f", "assemble(dec, 3, 0xf)"},
        {"lda #$100", "assemble(lda, 18, 0x100)"},
        {"lda $10000", "assemble(lda, 127, 0x0)"},
    };
    for (const auto &l : lines) {
        mon_stub_calls_clear();
        run(l.first);
        ASSERT_EQ(mon_stub_calls().size(), 1u) << l.first;
        EXPECT_EQ(mon_stub_calls()[0], l.second) << l.first;
        EXPECT_EQ(mon_state.asm_mode, 1) << l.first;
    }
    run("");
    EXPECT_EQ(mon_state.asm_mode, 0) << "an empty line ends assembly mode";

    run("a 2000 nop");
    EXPECT_EQ(mon_state.asm_mode, 1) << "one instruction keeps assembly mode";
    std::string out = run("lda .label");
    EXPECT_NE(out.find("ERROR -- "), std::string::npos);
    EXPECT_EQ(mon_state.asm_mode, 0) << "a label operand ends assembly mode";

    run("a 2000 nop: nop");
    EXPECT_EQ(mon_state.asm_mode, 0) << "several instructions end assembly mode";
    run("a 2000");
    out = run("nop: nop");
    EXPECT_NE(out.find("ERROR -- "), std::string::npos) << "one instruction a line in assembly mode";
    EXPECT_EQ(mon_state.asm_mode, 0);
}

struct ErrorCase {
    const char *line;
    const char *message;
    int column;
};

TEST_F(MonitorParser, ErrorReports)
{
    const ErrorCase cases[] = {
        {"brmon", "Wrong syntax:\n", 0},
        {"m 1000 ; brmon", "Wrong syntax:\n", 1},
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
    for (const ErrorCase &c : cases) {
        std::string want = std::string("ERROR -- ") + c.message + "  " + c.line + "\n" + std::string((size_t)c.column, ' ')
                           + "  ^\n(C:$0000) ";
        EXPECT_EQ(run(c.line), want) << c.line;
    }
}

TEST_F(MonitorParser, CommandsBeforeAnErrorHaveRun)
{
    std::string out = run("m 1000; ignore");
    EXPECT_EQ(mon_stub_calls(), std::vector<std::string>{"display(1, 0x1000, 0x40000)"});
    EXPECT_NE(out.find("Checkpoint number expected:"), std::string::npos) << out;
}

TEST_F(MonitorParser, FailingLineLeavesNoDataBehind)
{
    run("f 1000 1010 1 2 \"abc\" .x");
    run("> 2000 9");
    EXPECT_EQ(mon_stub_calls().back(), "fill(0x2000, 0x40000, [09])");
}

TEST_F(MonitorParser, DataListHoldsAtMost256Bytes)
{
    std::string line = "> 1000 \"" + std::string(300, 'a') + "\"";
    run(line);
    const std::string &call = mon_stub_calls().back();
    EXPECT_EQ(std::count(call.begin(), call.end(), ' '), 256 + 1) << "one blank after the comma, 255 between bytes";
}

}  // namespace
