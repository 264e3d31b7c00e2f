// Checkpoints: creation into sorted lists, the masks that switch the CPU's
// monitor hooks, ignore counts, conditions, trace and until points, watch
// hits across memory spaces, and commands that change the lists while a
// check walks them.
#include "mon_fixture.h"

namespace {

// Adds to the monitor fixture a record of how often the watchpoint hook of a memory space is
// switched and to which state. The counters are static because toggle is a plain callback without
// an object; they outlive a test, so SetUp clears them.
class MonitorCheckpoints : public MonitorFixture {
protected:
    static inline int watch_switch_calls[MONITOR_NUM_MEMSPACES];
    static inline int watch_switch_state[MONITOR_NUM_MEMSPACES];

    static void toggle(int on, void *context)
    {
        for (int i = 1; i < MONITOR_NUM_MEMSPACES; i++) {
            // The callback gets no space number, just a context pointer, so the space is found by
            // comparing addresses. The loop starts at 1 here and in SetUp; entry 0 is not used.
            if (context == spaces[i]) {
                watch_switch_calls[i]++;
                watch_switch_state[i] = on;
            }
        }
    }

    void SetUp() override
    {
        MonitorFixture::SetUp();
        for (int i = 1; i < MONITOR_NUM_MEMSPACES; i++) {
            spaces[i]->mi.toggle_watchpoints_func = toggle;
            watch_switch_calls[i] = 0;
            watch_switch_state[i] = 0;
        }
        // 0xea is the 6502's NOP, which the expected "EA         NOP" report lines rely on.
        spaces[1]->mem[0x1005] = 0xea;
    }

    // Returns 1 when the CPU must stop and 0 when it runs on. The list head is read afresh for
    // each call, since an earlier hit or command may have changed the list.
    int check(WORD addr) { return mon_check_checkpoint(e_comp_space, addr, breakpoints[e_comp_space]); }
};

TEST_F(MonitorCheckpoints, MasksSwitchTheMonitorHooks)
{
    run("break 1000");
    EXPECT_EQ(monitor_mask[e_comp_space], MI_BREAK);
    EXPECT_TRUE(spaces[1]->ints.pending & IK_MONITOR);
    run("watch 2000");
    EXPECT_EQ(monitor_mask[e_comp_space], MI_BREAK | MI_WATCH);
    EXPECT_EQ(watch_switch_calls[1], 1);
    EXPECT_EQ(watch_switch_state[1], 1);
    run("watch store 2100");
    EXPECT_EQ(watch_switch_calls[1], 1) << "switched once, when the first watchpoint came";
    // The masks are kept by kind: without the breakpoint MI_BREAK goes, but the two watchpoints
    // still need the monitor interrupt.
    run("del 1");
    EXPECT_EQ(monitor_mask[e_comp_space], MI_WATCH);
    EXPECT_TRUE(spaces[1]->ints.pending & IK_MONITOR);
    // One watchpoint is left, so the hook must not be switched yet; deleting #3 then turns it off
    // and clears the pending interrupt.
    run("del 2");
    EXPECT_EQ(watch_switch_calls[1], 1);
    run("del 3");
    EXPECT_EQ(watch_switch_state[1], 0);
    EXPECT_EQ(monitor_mask[e_comp_space], 0u);
    EXPECT_FALSE(spaces[1]->ints.pending & IK_MONITOR);
}

TEST_F(MonitorCheckpoints, IgnoreCountAndHits)
{
    run("break 1000 1010");
    EXPECT_EQ(printed("ignore 1 2"), "Ignoring the next 2 crossings of breakpoint #1\n");
    EXPECT_EQ(check(0x1005), 0);
    EXPECT_EQ(check(0x1005), 0);
    output.clear();
    spaces[1]->regs.pc = 0x1005;
    EXPECT_EQ(check(0x1005), 1) << "the third crossing stops";
    EXPECT_EQ(output, "#1 (Break) .C:1005   EA         NOP\n");
    // The two ignored crossings are not counted as hits. The end address 1010 belongs to the
    // range, and 1011 is the first one outside.
    EXPECT_EQ(mon_checkpoint_hit_count(1), 1);
    EXPECT_EQ(check(0x1011), 0);
}

TEST_F(MonitorCheckpoints, FalseConditionKeepsTheIgnoreCount)
{
    // The condition is tested before the ignore count is used up. With A = 0 the count stays 1,
    // the first crossing with A = 5 takes it to 0, and the second one stops.
    run("break 1005 if .A == 5");
    run("ignore 1");
    spaces[1]->regs.a = 0;
    EXPECT_EQ(check(0x1005), 0);
    spaces[1]->regs.a = 5;
    EXPECT_EQ(check(0x1005), 0) << "the ignore count was still 1";
    EXPECT_EQ(check(0x1005), 1);
    EXPECT_EQ(mon_checkpoint_hit_count(1), 1);
}

TEST_F(MonitorCheckpoints, TracepointReportsAndRunsOn)
{
    run("trace 1005");
    output.clear();
    spaces[1]->regs.pc = 0x1005;
    // A tracepoint prints its report like a breakpoint but returns 0, so execution is not stopped.
    EXPECT_EQ(check(0x1005), 0);
    EXPECT_EQ(output, "#1 (Trace) .C:1005   EA         NOP\n");
}

TEST_F(MonitorCheckpoints, UntilPointIsListedAndDeletesItself)
{
    EXPECT_EQ(printed("until 1005"), "UNTIL: 1 A:$1005   enabled\n");
    // The command also asks the monitor to exit, so that the CPU can run towards the address.
    EXPECT_EQ(mon_state.exit_request, 1);
    mon_state.exit_request = 0;
    EXPECT_EQ(printed("break"), "UNTIL: 1 A:$1005   enabled\n");
    // The hit removes the checkpoint, so the list is empty afterwards and the mask goes back to 0.
    EXPECT_EQ(check(0x1005), 1);
    EXPECT_EQ(printed("break"), "No breakpoints are set\n");
    EXPECT_EQ(monitor_mask[e_comp_space], 0u);
}

TEST_F(MonitorCheckpoints, ListingAndChanges)
{
    run("break 1000 10ff");
    run("watch load 8:2000");
    run("cond 1 if .X != 3");
    run("command 1 \"m 0 0\"");
    // A disabled checkpoint keeps its number and its place in the listing.
    EXPECT_EQ(printed("disable 2"), "Set breakpoint #2 to state: disabled\n");
    EXPECT_EQ(printed("break"), "BREAK: 1 A:$1000-$10ff   enabled\n"
                                "\tCondition: .X != 3\n"
                                "\tCommand: m 0 0\n"
                                "WATCH: 2 A:$2000 load   disabled\n");
    EXPECT_EQ(printed("enable 7"), "#7 not a valid breakpoint\n");
    // Without a number the command takes all checkpoints, in the computer's space and in drive
    // 8's.
    EXPECT_EQ(printed("delete"), "Deleting all breakpoints\n");
    EXPECT_EQ(printed("break"), "No breakpoints are set\n");
}

TEST_F(MonitorCheckpoints, WalkEndsAtTheFirstRangeThatMisses)
{
    // $50 against $10-$100, $20-$30, $25-$200 in this order: the second
    // does not hold it, so the third is never examined.
    run("trace 10 100");
    run("trace 20 30");
    run("trace 25 200");
    output.clear();
    // The result does not matter here, as tracepoints never stop; the printed reports show which
    // ranges were examined.
    check(0x50);
    EXPECT_NE(output.find("#1 (Trace)"), std::string::npos) << output;
    EXPECT_EQ(output.find("#3 (Trace)"), std::string::npos) << output;
}

TEST_F(MonitorCheckpoints, WrappingRange)
{
    // A start above the end wraps at the top of memory: the range holds $fff0-$ffff and
    // $0000-$0010, so $0800 lies outside.
    run("break fff0 0010");
    EXPECT_EQ(check(0xfff8), 1);
    EXPECT_EQ(check(0x0008), 1);
    EXPECT_EQ(check(0x0800), 0);
}

TEST_F(MonitorCheckpoints, DriveNineByNumber)
{
    run("break 1000");
    // Checkpoint numbers run on across memory spaces, so the first one in drive 9 is #2. Its
    // interrupt goes to spaces[3] and leaves drive 8, spaces[2], alone.
    EXPECT_EQ(printed("break 9:1005"), "BREAK: 2 A:$1005   enabled\n");
    EXPECT_TRUE(spaces[3]->ints.pending & IK_MONITOR);
    EXPECT_FALSE(spaces[2]->ints.pending & IK_MONITOR);
    spaces[3]->mem[0x1005] = 0xea;
    spaces[3]->regs.pc = 0x1005;
    output.clear();
    EXPECT_EQ(mon_check_checkpoint(e_disk9_space, 0x1005, breakpoints[e_disk9_space]), 1);
    EXPECT_EQ(output, "#2 (Break) .9:1005   EA         NOP\n");
    run("disable 2");
    // Deleting a checkpoint that is already disabled must still leave the drive's interrupt
    // cleared.
    run("del 2");
    EXPECT_EQ(printed("break"), "BREAK: 1 A:$1000   enabled\n");
    EXPECT_FALSE(spaces[3]->ints.pending & IK_MONITOR);
}

TEST_F(MonitorCheckpoints, LoadAndStoreWatchSaysWatchLoad)
{
    run("watch 3000");
    run("watch store 3100");
    // Accesses are first queued and then matched by mon_check_watchpoints. #1 watches both loads
    // and stores and is reported as "Watch-load" even though a store hit it; both hits lie in one
    // space and share one monitor entry.
    mon_watch_push_store(0x3000, e_comp_space);
    mon_watch_push_store(0x3100, e_comp_space);
    output.clear();
    mon_check_watchpoints(0x1005);
    EXPECT_NE(output.find("#1 (Watch-load) "), std::string::npos) << output;
    EXPECT_NE(output.find("#2 (Watch-store) "), std::string::npos) << output;
    EXPECT_EQ(count_entries(), 1) << output;
}

TEST_F(MonitorCheckpoints, HitsInTwoSpacesEnterTwiceComputerFirst)
{
    run("watch load 1000");
    run("watch load 8:1000");
    // The drive's access is queued first on purpose: the order of the entries must follow the
    // memory spaces, not the order of the accesses.
    mon_watch_push_load(0x1000, e_disk8_space);
    mon_watch_push_load(0x1000, e_comp_space);
    output.clear();
    mon_check_watchpoints(0x1005);
    EXPECT_EQ(count_entries(), 2) << output;
    size_t first = output.find("#1 (Watch-load)");
    size_t second = output.find("#2 (Watch-load)");
    ASSERT_NE(first, std::string::npos) << output;
    ASSERT_NE(second, std::string::npos) << output;
    EXPECT_LT(first, second);
    EXPECT_LT(output.find("(C:$"), second) << "the first entry is the computer's";
}

TEST_F(MonitorCheckpoints, CommandThatDeletesItsOwnCheckpoint)
{
    run("break 1005");
    run("command 1 \"del 1\"");
    output.clear();
    // The command removes the checkpoint while its hit is still being handled, so the stop result
    // must not depend on reading it afterwards.
    EXPECT_EQ(check(0x1005), 1);
    EXPECT_NE(output.find("Executing: del 1\n"), std::string::npos) << output;
    EXPECT_EQ(printed("break"), "No breakpoints are set\n");
}

TEST_F(MonitorCheckpoints, TemporaryCheckpointWhoseCommandDeletesIt)
{
    run("until 1005");
    mon_state.exit_request = 0;
    run("break 1005");
    // "delete" removes both checkpoints in the middle of the walk. The until point's own removal
    // then finds it already gone, and the walk must not step on to an entry that was freed.
    run("command 1 \"delete\"");
    check(0x1005);
    EXPECT_EQ(printed("break"), "No breakpoints are set\n");
}

TEST_F(MonitorCheckpoints, CommandThatAddsCheckpointsDuringTheWalk)
{
    run("trace 1005");
    run("command 1 \"trace 1005\"");
    output.clear();
    // The new checkpoint covers the very address being checked. If the walk picked it up at once,
    // it would report a checkpoint that did not exist when the address was reached.
    check(0x1005);
    EXPECT_EQ(output.find("#2 (Trace)"), std::string::npos) << "added during the walk, examined next time";
    output.clear();
    check(0x1005);
    EXPECT_NE(output.find("#2 (Trace)"), std::string::npos) << output;
}

TEST_F(MonitorCheckpoints, DisassemblyViewActions)
{
    // The part above the low 16 bits selects the space: 0x11000 is $1000 in space 1, the computer.
    // The state is 0 for none, 1 for disabled and 2 for enabled.
    EXPECT_EQ(mon_breakpoint_state(0x11000), 0);
    output.clear();
    mon_breakpoint_set(0x11000);
    EXPECT_EQ(output, "") << "set without printing";
    EXPECT_EQ(mon_breakpoint_state(0x11000), 2);
    mon_breakpoint_disable(0x11000);
    EXPECT_EQ(mon_breakpoint_state(0x11000), 1);
    // Setting an address whose checkpoint is disabled brings it back to the enabled state, and one
    // unset is then enough to clear it.
    mon_breakpoint_set(0x11000);
    EXPECT_EQ(mon_breakpoint_state(0x11000), 2);
    mon_breakpoint_unset(0x11000);
    EXPECT_EQ(mon_breakpoint_state(0x11000), 0);
    EXPECT_EQ(monitor_mask[e_comp_space], 0u);
}

}  // namespace
