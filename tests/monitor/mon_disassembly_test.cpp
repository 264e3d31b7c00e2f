// The disassembly view model: following the PC, label lines, breakpoint
// flags, scrolling (near $0000 too) and the actions offered for a line.
#include "mon_fixture.h"

#include "core/resources.h"
#include "monitor/mon_disassembly.h"

namespace {

// Keeps the view in a member so that TearDown frees it even when an assertion ends a test early.
class MonitorDisassemblyView : public MonitorFixture {
protected:
    DisassemblyView *view = nullptr;
    void TearDown() override
    {
        mon_disassembly_free(view);
        MonitorFixture::TearDown();
    }
    // Copies text and flags out before the list is freed, so tests can keep the result. per_page
    // is the page size the view is given, apart from the number of lines asked for.
    std::vector<std::pair<std::string, int>> lines(int count, int per_page = 10)
    {
        std::vector<std::pair<std::string, int>> out;
        DisassemblyLine *l = mon_disassembly_get_lines(view, count, per_page);
        for (DisassemblyLine *p = l; p; p = p->next)
            out.emplace_back(p->text, p->flags);
        mon_disassembly_free_lines(l);
        return out;
    }
};

TEST_F(MonitorDisassemblyView, NewViewShowsThePc)
{
    spaces[1]->regs.pc = 0x1000;
    spaces[1]->mem[0x1000] = 0xea;
    view = mon_disassembly_new();
    auto l = lines(2);
    EXPECT_EQ(l[0].first, "1000: EA         NOP          ");
    EXPECT_EQ(l[0].second, MON_DIS_FLAG_PC);
    EXPECT_EQ(l[1].second, 0);
}

TEST_F(MonitorDisassemblyView, LabelLineAndPageDown)
{
    for (int i = 0; i < 0x40; i++)
        spaces[1]->mem[0x1000 + i] = 0xea;
    run("al 1001 .here");
    view = mon_disassembly_new();
    mon_disassembly_set_address(view, 0x1000);
    // Scrolling takes no page size of its own, so the lines are fetched with a page of three
    // first. The label uses one of them, which leaves the instructions at $1000 and $1001, and the
    // next page starts at $1002.
    auto l = lines(3, 3);
    EXPECT_EQ(l[1].first, ".here:");
    EXPECT_EQ(l[2].first.substr(0, 6), "1001: ");
    EXPECT_EQ(mon_disassembly_scroll(view, MON_SCROLL_PAGE_DOWN), 0x1002) << "the label line counts";
    mon_disassembly_set_address(view, 0x1001);
    EXPECT_EQ(mon_disassembly_scroll(view, MON_SCROLL_DOWN), 0x1002) << "a label goes with its instruction";
}

TEST_F(MonitorDisassemblyView, BreakpointFlags)
{
    view = mon_disassembly_new();
    mon_disassembly_set_address(view, 0x1000);
    int actions = 0, def = 0;
    mon_disassembly_get_line_state(view, 0, 1, &actions, &def);
    EXPECT_EQ(actions, MON_ACTION_SET);
    EXPECT_EQ(def, MON_ACTION_SET);
    mon_disassembly_set_breakpoint(view);
    EXPECT_EQ(lines(2)[1].second, MON_DIS_FLAG_BREAKPOINT | MON_DIS_FLAG_BREAKPOINT_ENABLED);
    mon_disassembly_get_line_state(view, 0, 1, &actions, &def);
    EXPECT_EQ(actions, MON_ACTION_UNSET | MON_ACTION_DISABLE);
    EXPECT_EQ(def, MON_ACTION_UNSET);
    mon_disassembly_disable_breakpoint(view);
    EXPECT_EQ(lines(2)[1].second, MON_DIS_FLAG_BREAKPOINT);
    mon_disassembly_get_line_state(view, 0, 1, &actions, &def);
    // A disabled breakpoint offers SET again, and makes it the default, while an enabled one
    // defaults to UNSET.
    EXPECT_EQ(actions, MON_ACTION_SET | MON_ACTION_UNSET | MON_ACTION_ENABLE);
    EXPECT_EQ(def, MON_ACTION_SET);
    mon_disassembly_unset_breakpoint(view);
    EXPECT_EQ(lines(2)[1].second, 0);
}

TEST_F(MonitorDisassemblyView, LineStateWithDriveEmulation)
{
    // Static, because the callback below captures nothing and the registered resource refers to
    // this variable after the test has returned.
    static int drive_true_emulation;
    static Resource res[] = {
        resource_int("DriveTrueEmulation", 0, &drive_true_emulation,
                     [](int v, int) { drive_true_emulation = v; return 0; }),
        RESOURCE_LIST_END,
    };
    // Registers the resource only if the lookup fails, as it may already exist in this test
    // program.
    if (resources_get_value("DriveTrueEmulation", &drive_true_emulation) < 0) {
        ASSERT_EQ(resources_register(res), 0);
    }
    view = mon_disassembly_new();
    // Indexed by memory space, with entry 0 unused. Of the bits 0x10, 0x20 and 0x40 each space
    // gets two, and the one left out differs from space to space.
    const int expect[] = {0, 0x60, 0x50, 0x30};
    for (int space = 1; space <= 3; space++) {
        mon_disassembly_set_memspace(view, space);
        int actions = 0, def = 0;
        resources_set_value("DriveTrueEmulation", 0);
        mon_disassembly_get_line_state(view, 0, 0, &actions, &def);
        EXPECT_EQ(actions, MON_ACTION_SET) << space;
        resources_set_value("DriveTrueEmulation", 1);
        mon_disassembly_get_line_state(view, 0, 0, &actions, &def);
        EXPECT_EQ(actions, MON_ACTION_SET | expect[space]) << space;
    }
    // The resource outlives the test, so it goes back to 0 for the ones that follow.
    resources_set_value("DriveTrueEmulation", 0);
}

TEST_F(MonitorDisassemblyView, PcInsideTheLinesDoesNotMove)
{
    for (int i = 0; i < 0x40; i++)
        spaces[1]->mem[0x1000 + i] = 0xea;
    spaces[1]->regs.pc = 0x1000;
    view = mon_disassembly_new();
    lines(10);
    spaces[1]->regs.pc = 0x1005;
    mon_disassembly_update(view);
    EXPECT_EQ(view->first_address, 0x1000);
    EXPECT_EQ(lines(10)[5].second, MON_DIS_FLAG_PC);
    spaces[1]->regs.pc = 0x1020;
    mon_disassembly_update(view);
    EXPECT_EQ(view->first_address, 0x1020);
}

TEST_F(MonitorDisassemblyView, ScrollUp)
{
    // $0FFD: JMP $1234 (three bytes), then NOPs.
    const BYTE code[] = {0xea, 0xea, 0xea, 0x4c, 0x34, 0x12, 0xea};
    memcpy(&spaces[1]->mem[0x0ffa], code, sizeof(code));
    view = mon_disassembly_new();
    mon_disassembly_set_address(view, 0x1000);
    // Going back is ambiguous: $12 at $0FFF and $34 $12 at $0FFE also decode as instructions that
    // end right before $1000. The expected answer is the JMP, which fits the run of NOPs in front
    // of it.
    EXPECT_EQ(mon_disassembly_scroll(view, MON_SCROLL_UP), 0x0ffd);
    mon_disassembly_set_address(view, 0x0003);
    EXPECT_EQ(mon_disassembly_scroll(view, MON_SCROLL_UP), 0x0002) << "wraps below $0000";
    mon_disassembly_set_address(view, 0x0002);
    lines(5, 5);
    EXPECT_EQ(mon_disassembly_scroll(view, MON_SCROLL_PAGE_UP), 0xfffe) << "four BRK lines of two bytes back";
}

// Page sizes of 1 and 0 both have to move by one line, or the view would stand still. The two
// scrolls build on each other, from $1010 to $100F to $100E.
TEST_F(MonitorDisassemblyView, PageUpWithOneLineMovesOneLine)
{
    for (int i = 0; i < 0x40; i++)
        spaces[1]->mem[0x1000 + i] = 0xea;
    view = mon_disassembly_new();
    mon_disassembly_set_address(view, 0x1010);
    lines(1, 1);
    EXPECT_EQ(mon_disassembly_scroll(view, MON_SCROLL_PAGE_UP), 0x100f);
    lines(1, 0);
    EXPECT_EQ(mon_disassembly_scroll(view, MON_SCROLL_PAGE_UP), 0x100e);
    // 9 is no scroll code the view acts on, so the address comes back unchanged.
    EXPECT_EQ(mon_disassembly_scroll(view, 9), 0x100e) << "no move";
}

}  // namespace
