// The monitor core over fake processors: the prompt, repeating a line,
// steps through nested subroutines, the watch queues, playback, quit and
// Ctrl-C, range completion and the hand-over of window commands.
#include "mon_fixture.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "temp_dir.h"

namespace {

using MonitorCore = MonitorFixture;

// An empty command list still enters and leaves the monitor, so only what the entry itself prints
// is tested.
TEST_F(MonitorCore, EntryShowsBannerAndPrompt)
{
    spaces[1]->regs.pc = 0x0000;
    std::string out = enter({});
    // A search with rfind from position 0 can match only at the start, so this is a prefix test,
    // and text after the prompt is left unchecked.
    EXPECT_EQ(out.rfind("\n** Monitor\n(C:$0000) ", 0), 0u) << out;
}

TEST_F(MonitorCore, PromptFollowsDefaultSpaceAndAssemblyMode)
{
    // The dot address is kept per memory space. Setting the one of drive 8 before `dev 8:` shows
    // that the prompt takes the address of the new default space.
    mon_state.dot_addr[e_disk8_space] = mon_new_addr(e_disk8_space, 0x1234);
    std::string out = run("dev 8:");
    EXPECT_EQ(out, "Setting default device to `Disk8'\n(8:$1234) ");
    mon_start_assemble_mode(0x2000);
    // The text of the `dev` command has to go first, because the prompt is now printed by a direct
    // call and compared as a whole.
    output.clear();
    mon_print_prompt();
    EXPECT_EQ(output, ".2000  ");
}

TEST_F(MonitorCore, EmptyLineRepeatsTheLastCommand)
{
    // This must come before any other command, as it covers the empty line with nothing
    // remembered. Only the prompt comes back.
    EXPECT_EQ(run(""), "(C:$0000) ") << "nothing to repeat yet";
    run("p 7");
    EXPECT_EQ(run(""), "\t7\n(C:$0000) ");
}

TEST_F(MonitorCore, EmptyLineContinuesAListing)
{
    mon_state.console = monitor_window_open();
    run("m 1000");
    // Without an address `m` goes on where the last listing ended. Each listing covers $90 bytes
    // here, so the starts are $1000, $1090 and, after the empty line, $1120.
    std::string next = run("m");
    EXPECT_EQ(next.rfind(">C:1090 ", 0), 0u) << next;
    std::string again = run("");
    EXPECT_EQ(again.rfind(">C:1120 ", 0), 0u) << again;
    mon_state.console = nullptr;
}

// $1000 JSR $2000; $1003 NOP. $2000 JSR $3000; $2003 NOP; $2004 RTS.
// $3000 NOP; $3001 RTS.
void nested_subroutines(FakeSpace *s)
{
    // The JSR opcode $20 is followed by its target with the low byte first, so 20 00 20 calls
    // $2000.
    const BYTE main_code[] = {0x20, 0x00, 0x20, 0xea};
    const BYTE outer[] = {0x20, 0x00, 0x30, 0xea, 0x60};
    const BYTE inner[] = {0xea, 0x60};
    memcpy(&s->mem[0x1000], main_code, sizeof(main_code));
    memcpy(&s->mem[0x2000], outer, sizeof(outer));
    memcpy(&s->mem[0x3000], inner, sizeof(inner));
    s->regs.pc = 0x1000;
}

TEST_F(MonitorCore, StepStopsBeforeTheNextInstruction)
{
    nested_subroutines(spaces[1]);
    enter({"z"});
    EXPECT_EQ(monitor_mask[e_comp_space], MI_STEP);
    EXPECT_TRUE(spaces[1]->ints.pending & IK_MONITOR);
    EXPECT_EQ(mon_state.window_closed, 0) << "a single step keeps the window";
    // The JSR at $1000 runs and the stop comes at its target. `z` goes into a subroutine, unlike
    // `n`.
    std::vector<WORD> stops = run_cpu(3);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], 0x2000);
    // Reaching the stop has to drop both the step mask and the pending interrupt. If either stayed
    // set, the finished step would still look active.
    EXPECT_EQ(monitor_mask[e_comp_space], 0u);
    EXPECT_FALSE(spaces[1]->ints.pending & IK_MONITOR);
}

TEST_F(MonitorCore, StepAfterAnEntryThatRanNoHookInItsPass)
{
    // Entered from a request served before the hooks were due (a menu
    // request): the CPU runs the instruction at PC before the next hook.
    nested_subroutines(spaces[1]);
    spaces[1]->mem[0x2000] = 0xea;
    enter({"z"});
    // Moving the clock and PC by hand stands for an instruction that ran without a hook call. No
    // return address is pushed, so this setup can't be run on through an RTS.
    spaces[1]->clk += 3;
    spaces[1]->regs.pc = 0x2000;  // the JSR at $1000 has run
    std::vector<WORD> stops = run_cpu(3);
    ASSERT_EQ(stops.size(), 1u);
    // The step was used up by the JSR, so the stop is at $2000 itself and not behind the NOP
    // there.
    EXPECT_EQ(stops[0], 0x2000);
}

TEST_F(MonitorCore, StepCountIsReadInTheDefaultRadix)
{
    // The NOPs reach to $101F, past the expected stop, so a step that runs too far still meets
    // known code and reports a different address.
    for (int i = 0; i < 0x20; i++)
        spaces[1]->mem[0x1000 + i] = 0xea;
    spaces[1]->regs.pc = 0x1000;
    std::string out = enter({"z 10"});
    EXPECT_NE(out.find("Stepping through the next 16 instruction(s).\n"), std::string::npos) << out;
    std::vector<WORD> stops = run_cpu(40);
    ASSERT_EQ(stops.size(), 1u);
    // "10" is read as hexadecimal: 16 one-byte NOPs from $1000 end at $1010. A decimal reading
    // would stop at $100A.
    EXPECT_EQ(stops[0], 0x1010);
}

TEST_F(MonitorCore, NextStepsOverNestedSubroutines)
{
    nested_subroutines(spaces[1]);
    enter({"n"});
    // Six instructions run before $1003 is reached: two JSRs, then NOP and RTS in each subroutine.
    // The limit of 20 leaves room for them, and the inner RTS must not count as the end.
    std::vector<WORD> stops = run_cpu(20);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], 0x1003);
}

TEST_F(MonitorCore, NextWithCountStopsAtTheRtsOfItsLevel)
{
    nested_subroutines(spaces[1]);
    // The start is inside the inner subroutine without a JSR having run. The count of 3 would go
    // beyond the RTS, which is the second instruction, so the stop must come before the count is
    // used up.
    spaces[1]->regs.pc = 0x3000;
    enter({"n 3"});
    std::vector<WORD> stops = run_cpu(20);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], 0x3001) << "stops at the RTS before it runs";
}

TEST_F(MonitorCore, ReturnStopsAfterTheCurrentSubroutine)
{
    nested_subroutines(spaces[1]);
    // Inside the outer subroutine, at its JSR to the inner one.
    spaces[1]->regs.pc = 0x1000;
    // The JSR is really executed, so that a true return address is on the stack for the outer RTS
    // to use later.
    run_cpu(1);
    ASSERT_EQ(spaces[1]->regs.pc, 0x2000u);
    enter({"ret"});
    // From $2000 the inner subroutine is called and left first. Its RTS at $3001 belongs to a
    // deeper level and must not end the command; only the RTS at $2004 does.
    std::vector<WORD> stops = run_cpu(20);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], 0x1003);
}

TEST_F(MonitorCore, InterruptWhileNextingIsSteppedOver)
{
    nested_subroutines(spaces[1]);
    enter({"n"});
    // No CPU run lies between, so the depth checked next comes from the `n` command and this one
    // call alone.
    mon_step_interrupt();
    EXPECT_EQ(mon_state.step_depth, 2);
}

TEST_F(MonitorCore, WatchQueueDropsTheTenthAccess)
{
    // Ten loads from $1000 to $1009 go into a queue that keeps nine. The first nine stay in order
    // and $1009 is the one lost.
    for (int i = 0; i < 10; i++)
        mon_watch_push_load((WORD)(0x1000 + i), e_comp_space);
    EXPECT_EQ(mon_state.watch_load_count[e_comp_space], 9);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(mon_state.watch_load[e_comp_space][i], 0x1000 + i);
    // The value is 1 after ten pushes, so it tells that loads are waiting and does not count them.
    EXPECT_EQ(mon_state.watch_loads_pending, 1);
    // The check empties the queue and clears the pending mark, although this test has set no
    // watchpoint.
    mon_check_watchpoints(0);
    EXPECT_EQ(mon_state.watch_load_count[e_comp_space], 0);
    EXPECT_EQ(mon_state.watch_loads_pending, 0);
}

TEST_F(MonitorCore, WatchQueueIsClosedWhileEntered)
{
    // The entered state is faked by hand and must be taken back before the test ends. While it is
    // set, a push is ignored and leaves neither an entry nor a pending mark.
    mon_state.in_monitor = 1;
    mon_watch_push_store(0x1000, e_comp_space);
    mon_state.in_monitor = 0;
    EXPECT_EQ(mon_state.watch_store_count[e_comp_space], 0);
    EXPECT_EQ(mon_state.watch_stores_pending, 0);
}

TEST_F(MonitorCore, RangeCompletion)
{
    // Both addresses are passed by pointer and completed in place, so a case gives their values
    // before and after the call. A length of -1 means that no range was formed, and the addresses
    // then stay as they were.
    struct Case {
        unsigned int start, end;
        int must, deflen;
        long length;
        unsigned int want_start, want_end;
    };
    // The memory space sits above the 16-bit location: 0x11000 is $1000 in space 1, and a bare
    // 0x1000 gets the default space. Lengths count both ends modulo 0x10000, so $FFF0 to $000F is
    // 0x10 + 0x10 = 0x20. A missing end becomes start plus default length, which is itself
    // returned: $1000 and 0x80 give the end $1080 but the length 0x80. For $FFC0 the end wraps to
    // $0040, which is 0x10040 in space 1.
    const Case cases[] = {
        {0x1000, 0x1010, 0, 0, 0x11, 0x11000, 0x11010},
        // A wrapping range holds every byte from start to end.
        {0x1000, 0x0fff, 0, 0, 0x10000, 0x11000, 0x10fff},
        {0xfff0, 0x000f, 0, 0, 0x20, 0x1fff0, 0x1000f},
        // The end takes the start's memory space.
        {0x11000, 0x21010, 0, 0, 0x11, 0x11000, 0x11010},
        {0x11000, 0x21010, 1, 0, -1, 0x11000, 0x21010},
        {0x1000, MONITOR_NO_ADDRESS, 0, 0x80, 0x80, 0x11000, 0x11080},
        {0xffc0, MONITOR_NO_ADDRESS, 0, 0x80, 0x80, 0x1ffc0, 0x10040},
        {MONITOR_NO_ADDRESS, MONITOR_NO_ADDRESS, 1, 0x80, -1, MONITOR_NO_ADDRESS, MONITOR_NO_ADDRESS},
        {0x21000, 0x21003, 1, 0, 4, 0x21000, 0x21003},
    };
    for (const Case &c : cases) {
        unsigned int s = c.start, e = c.end;
        EXPECT_EQ(mon_evaluate_address_range(&s, &e, c.must, (WORD)c.deflen), c.length)
            << std::hex << c.start << "-" << c.end;
        EXPECT_EQ(s, c.want_start) << std::hex << c.start;
        EXPECT_EQ(e, c.want_end) << std::hex << c.end;
    }
    // With both addresses missing and no range demanded, the start comes from the dot address,
    // here $0400 in space 1, and the end lies 8 above it.
    mon_state.dot_addr[e_comp_space] = 0x10400;
    unsigned int s = MONITOR_NO_ADDRESS, e = MONITOR_NO_ADDRESS;
    EXPECT_EQ(mon_evaluate_address_range(&s, &e, 0, 8), 8);
    EXPECT_EQ(s, 0x10400u);
    EXPECT_EQ(e, 0x10408u);
}

TEST_F(MonitorCore, AddressHelpers)
{
    // Counting past $FFFF returns 1 and stays in the same space: 0x2ffff goes to 0x20000 and not
    // to 0x30000, which would be the next space.
    unsigned int a = 0x2fffe;
    EXPECT_EQ(mon_inc_addr_location(&a, 1), 0);
    EXPECT_EQ(a, 0x2ffffu);
    EXPECT_EQ(mon_inc_addr_location(&a, 1), 1);
    EXPECT_EQ(a, 0x20000u);
    unsigned int d = 0x1234;
    mon_evaluate_default_addr(&d);
    EXPECT_EQ(d, 0x11234u);
    d = MONITOR_NO_ADDRESS;
    mon_evaluate_default_addr(&d);
    EXPECT_EQ(d, MONITOR_NO_ADDRESS);
    EXPECT_FALSE(mon_is_valid_addr(MONITOR_NO_ADDRESS));
    EXPECT_TRUE(mon_is_valid_addr(0x30000));
}

TEST_F(MonitorCore, DriveSpacesWithoutDrives)
{
    // The monitor is set up again with null for the remaining arguments, which leaves it without
    // drives.
    mon_init(&spaces[1]->mi, nullptr, nullptr, nullptr);
    // The fake drive memory holds a value other than 0, so the 0 read below can't have come from
    // it.
    spaces[2]->mem[0x10] = 0x55;
    output.clear();
    EXPECT_EQ(mon_get_mem_val(e_disk8_space, 0x10), 0);
    mon_set_mem_val(e_disk9_space, 0x10, 1);
    EXPECT_EQ(output, "True drive emulation not supported for this machine.\n"
                      "True drive emulation not supported for this machine.\n");
    output.clear();
    // An invalid space is ignored without the message that a missing drive gives.
    mon_set_mem_val(e_invalid_space, 0x10, 1);
    EXPECT_EQ(output, "");
}

TEST_F(MonitorCore, PendingCommandIsCopied)
{
    char text[] = "m 2000";
    mon_set_command(nullptr, text, nullptr);
    // The replacement is as long as the text it overwrites, so it fits the array. If only the
    // pointer had been kept, the line would read "xxxxxx".
    strcpy(text, "xxxxxx");
    char *line = mon_get_command_line();
    EXPECT_STREQ(line, "m 2000");
    // The returned line belongs to the caller, who has to free it.
    free(line);
}

TEST_F(MonitorCore, PendingCommandWinsOverTheLineRead)
{
    // A static can be used in a lambda without captures. It is set again on the next line because
    // its value would survive a repeated run of the test.
    static bool handed = false;
    handed = false;
    // The command is set from inside the read, as when a request arrives while the monitor waits
    // for typing. The line "typed" is then discarded in favour of "d".
    monitor_window_set_line_source([]() -> char * {
        if (!handed) {
            handed = true;
            mon_set_command(nullptr, "d", nullptr);
        }
        return strdup("typed");
    });
    char *line = mon_get_command_line();
    EXPECT_STREQ(line, "d");
    free(line);
}

TEST_F(MonitorCore, QuitExitsWithStatusZero)
{
    // The statement runs in a child process, so the exit ends only that. The empty pattern accepts
    // whatever is written to stderr.
    EXPECT_EXIT(enter({"quit"}), ::testing::ExitedWithCode(0), "");
}

TEST_F(MonitorCore, ExitLeavesAndClosesTheWindow)
{
    enter({"x"});
    EXPECT_EQ(mon_state.exit_request, 0);
    EXPECT_EQ(mon_state.in_monitor, 0);
    // Leaving with `x` closes the window, whereas a single step keeps it open.
    EXPECT_EQ(mon_state.window_closed, 1);
}

TEST_F(MonitorCore, CommandsThatLeavePrintNoPrompt)
{
    // The machine runs on after them: a prompt would wait for nothing, and
    // the next entry prints its own.
    const struct {
        const char *line;
        const char *said;
    } cases[] = {
        {"x", ""},
        {"z", ""},
        {"z 3", "Stepping through the next 3 instruction(s).\n"},
        {"n", ""},
        {"ret", ""},
        {"g 1000", ""},
        {"un 2000", "UNTIL: 1 A:$2000   enabled\n"},
        {"p 1;x", "\t1\n"},
    };
    for (const auto &c : cases) {
        // Each row needs a fresh state, or a step or checkpoint from the row before could change
        // its output. The checkpoint number 1 in the `un` row depends on this too.
        reset();
        spaces[1]->regs.pc = 0x0000;
        std::string out = enter({c.line});
        // The whole output is compared, so a second prompt after the command would fail the row.
        EXPECT_EQ(out, std::string("\n** Monitor\n(C:$0000) ") + c.said) << c.line;
    }
}

TEST_F(MonitorCore, StepReentryShowsOnePromptPerEntry)
{
    nested_subroutines(spaces[1]);
    enter({"z"});
    // The output of the first entry is dropped, so what remains belongs to the entry made by the
    // step.
    output.clear();
    run_cpu(3, {"x"});
    EXPECT_EQ(output, "\n** Monitor\n.C:2000   20 00 30   JSR $3000\n(C:$2000) ");
}

TEST_F(MonitorCore, CtrlCStopsHelpAndTheHandlerIsRestored)
{
    static int lines_out = 0;
    lines_out = 0;
    // The hook counts writes that contain a line feed and raises the signal in the middle of the
    // listing, at the fifth. It returns 0 so that the write itself counts as successful and only
    // the signal can stop the help.
    output_hook = [](const std::string &text) {
        if (text.find('\n') != std::string::npos && ++lines_out == 5)
            raise(SIGINT);
        return 0;
    };
    // The handler in place beforehand is noted, as the monitor has to put back the one it found
    // and not just some default.
    struct sigaction before;
    sigaction(SIGINT, nullptr, &before);
    std::string out = enter({"help"});
    EXPECT_EQ(out.find("watch (w)"), std::string::npos) << "the listing went on after Ctrl-C";
    // The heading proves that the listing had begun, so the missing entry above is not due to an
    // empty output.
    EXPECT_NE(out.find("Available commands are:"), std::string::npos);
    struct sigaction after;
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(MonitorCore, FailedOutputStopsTheListing)
{
    // Every write reports failure with -1. A listing that ignored this would go on to the last
    // entries.
    output_hook = [](const std::string &) { return -1; };
    run("help");
    EXPECT_EQ(output.find("~ (~)"), std::string::npos);
}

class MonitorPlayback : public MonitorFixture {
protected:
    TempDir dir;
    // Binary mode keeps the line ends exactly as given. The stream is a temporary, so the file is
    // complete and closed before the path is returned.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(MonitorPlayback, StopsAtStopAndRunsALastLineWithoutLineFeed)
{
    std::string a = write("a.mon", "p 1\np 2\nstop\np 3\n");
    // The prompt appears once, after the whole playback, and not after each played line.
    EXPECT_EQ(run("pb \"" + a + "\""), "\t1\n\t2\n(C:$0000) ");
    std::string b = write("b.mon", "p 1\np 3");
    EXPECT_EQ(run("pb \"" + b + "\""), "\t1\n\t3\n(C:$0000) ");
}

TEST_F(MonitorPlayback, LinesEndedWithCarriageReturnAndLineFeed)
{
    // As a file written on another system has them.
    std::string a = write("a.mon", "p 1\r\np 2\r\nstop\r\np 3\r\n");
    // The carriage return must be cut off before the line is read as a command, or `stop` would
    // not be recognised and "3" would be printed.
    EXPECT_EQ(run("pb \"" + a + "\""), "\t1\n\t2\n(C:$0000) ");
    std::string labels = write("a.lbl", "al C:1000 .start\r\nal C:2000 .end\r\n");
    EXPECT_EQ(run("ll \"" + labels + "\""), "(C:$0000) ");
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, ".start"), 0x1000);
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, ".end"), 0x2000);
}

TEST_F(MonitorPlayback, PlayedLinesAreNotRemembered)
{
    std::string a = write("a.mon", "p 1\n");
    run("pb \"" + a + "\"");
    // The remembered command is the `pb` line, so an empty line afterwards would play the file
    // again and not repeat `p 1`.
    EXPECT_EQ(std::string(mon_state.last_command), "pb \"" + a + "\"");
}

TEST_F(MonitorPlayback, MissingFile)
{
    std::string out = run("pb \"" + dir.file("none.mon") + "\"");
    EXPECT_EQ(out.rfind("Playback for `" + dir.file("none.mon") + "' failed.\n", 0), 0u) << out;
    // A failed open must not leave a file name behind, as that would look like a playback still in
    // progress.
    EXPECT_EQ(mon_state.playback_name, nullptr);
}

TEST_F(MonitorPlayback, OverlongLineIsSkippedWhole)
{
    // 300 characters: its tail "m 4000" must not run as a command.
    std::string longline = "p 1" + std::string(291, ' ') + "p 4000";
    std::string a = write("a.mon", longline + "\np 2\n");
    // If only the first 254 characters were dropped, the other 46, 40 spaces and `p 4000`, would
    // run as a line of their own. The line after it still runs.
    std::string out = run("pb \"" + a + "\"");
    EXPECT_EQ(out, a + ": line 1 is longer than 254 characters, skipped.\n\t2\n(C:$0000) ");
}

TEST_F(MonitorPlayback, LineOf254CharactersRuns)
{
    // The command of 3 characters and 251 spaces make exactly 254, the longest line accepted.
    std::string line = "p 1" + std::string(251, ' ');
    ASSERT_EQ(line.size(), 254u);
    std::string a = write("a.mon", line + "\np 2\n");
    EXPECT_EQ(run("pb \"" + a + "\""), "\t1\n\t2\n(C:$0000) ");
}

TEST_F(MonitorPlayback, DoesNotNest)
{
    std::string a = dir.file("self.mon");
    // The script has to contain its own path, so the path is made before the file is written.
    write("self.mon", "p 1\npb \"" + a + "\"\n");
    std::string out = run("pb \"" + a + "\"");
    EXPECT_EQ(out, "\t1\nPlayback of `" + a + "' refused: a playback is already running.\n(C:$0000) ");
}

TEST_F(MonitorPlayback, LabelFilesRunOnlyLabelLines)
{
    std::string saved = dir.file("x");
    // The two lines in the middle are valid monitor commands with visible effects: a saved file
    // and an exit. The label after them shows that loading goes on past skipped lines.
    std::string a = write("labels.lbl", "al C:1000 .start\nsave \"" + saved + "\" 0 1\nquit\nal 8:0300 .drive:\n");
    std::string out = run("ll \"" + a + "\"");
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, ".start"), 0x1000) << out;
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_disk8_space, ".drive:"), 0x0300) << out;
    EXPECT_NE(access(saved.c_str(), F_OK), 0) << "the save line did not run";
    EXPECT_NE(out.find(a + ": line 2 is not a label definition, skipped.\n"), std::string::npos) << out;
    EXPECT_NE(out.find(a + ": line 3 is not a label definition, skipped.\n"), std::string::npos) << out;
    EXPECT_EQ(mon_state.exit_request, 0);
}

TEST_F(MonitorPlayback, RecordingWritesEachLine)
{
    std::string path = dir.file("rec.mon");
    // The file is handed to the monitor directly, so no command for starting a recording shows up
    // in it.
    mon_state.recording = fopen(path.c_str(), "w");
    ASSERT_NE(mon_state.recording, nullptr);
    run("p 1");
    run("sfx");
    // Closing writes out the buffered text before it is read back. The pointer is cleared next, so
    // that the monitor can't write to a closed file.
    fclose(mon_state.recording);
    mon_state.recording = nullptr;
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "p 1\nsfx\n");
}

TEST_F(MonitorCore, RegistersOfThe6502)
{
    CpuRegisters &r = spaces[1]->regs;
    // N and Z are kept apart from the other flags, and a `z` of 0 means that Z is set. The status
    // is thus 0x24 | 0x80 | 0x02 = 0xa6, shown as 10100110 further down.
    r.p = 0x24;
    r.n = 0x80;
    r.z = 0;
    EXPECT_EQ(mon_cpu6502_register_get(e_comp_space, 5), 0xa6u);
    run("r A = 1, X = $10");
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.x, 0x10);
    EXPECT_EQ(mon_registers_changed(e_comp_space), 1);
    // Asking for the change also clears it, so the second call returns 0.
    EXPECT_EQ(mon_registers_changed(e_comp_space), 0);
    r.pc = 0xfd7c;
    r.y = 2;
    spaces[1]->mem[0] = 0x2f;
    spaces[1]->mem[1] = 0x37;
    EXPECT_EQ(run("r"), "  ADDR AC XR YR SP 00 01 NV-BDIZC\n"
                        ".;fd7c 01 10 02 ff 2f 37 10100110\n(C:$0000) ");
    spaces[2]->mem[0] = 0x12;
    spaces[2]->regs.pc = 0x0500;
    run("dev 8:");
    EXPECT_EQ(run("r"), "  ADDR AC XR YR SP 00 01 NV-BDIZC\n"
                        ".;0500 00 00 00 ff 12 00 00100000\n(8:$0000) ");
}

TEST_F(MonitorCore, RegisterList)
{
    spaces[1]->regs.pc = 0x1234;
    spaces[1]->regs.p = 0x04;
    spaces[1]->mem[1] = 0x37;
    // The entries are linked by `next` but also lie in one block: they can be indexed like an
    // array, and a single free releases them all.
    MonitorRegisterEntry *list = mon_registers_get_list(e_comp_space);
    std::string names;
    for (MonitorRegisterEntry *e = list; e; e = e->next)
        names += std::string(e->name) + (e->is_bits ? "*" : "") + " ";
    EXPECT_EQ(names, "PC AC XR YR SP 00 01 FL NV-BDIZC* ");
    EXPECT_EQ(list[0].val, 0x1234u);
    EXPECT_EQ(list[6].val, 0x37u);
    // The status is 0x04 with bit 5 added, which reads as 1: 0x24.
    EXPECT_EQ(list[7].val, 0x24u);
    // The list is a copy. A changed value reaches the CPU only when the list is written back.
    list[1].val = 0x42;
    mon_cpu6502_register_list_set(list, e_comp_space);
    EXPECT_EQ(spaces[1]->regs.a, 0x42);
    free(list);
    MonitorRegisterEntry *drive = mon_registers_get_list(e_disk8_space);
    int n = 0;
    for (MonitorRegisterEntry *e = drive; e; e = e->next)
        n++;
    EXPECT_EQ(n, 7) << "no processor port bytes in a drive";
    free(drive);
}

}  // namespace
