// The monitor's disassembly window: the colours of each kind of line, and
// in a window on the display the left-click breakpoint cycle (set, remove,
// enable a disabled one), the line menu and switching to a drive.
#include "montool_fixture.h"

#include <string>

#include "monitor/mon_disassembly.h"
#include "ui/mondiswin.h"

namespace {

// The flags combine by precedence. An enabled breakpoint changes the colour of the PC line, but a
// disabled one does not: that line looks like a plain PC line. Away from the PC, enabled and
// disabled breakpoints have different backgrounds.
TEST(MondisColours, EveryKindOfLine)
{
    const struct {
        int flags;
        uint32_t text, background;
    } cases[] = {
        {0, 0x000000, 0xffffff},
        {MON_DIS_FLAG_PC, 0xffffff, 0x0000ff},
        {MON_DIS_FLAG_PC | MON_DIS_FLAG_BREAKPOINT | MON_DIS_FLAG_BREAKPOINT_ENABLED, 0xffffff, 0x008080},
        {MON_DIS_FLAG_PC | MON_DIS_FLAG_BREAKPOINT, 0xffffff, 0x0000ff},
        {MON_DIS_FLAG_BREAKPOINT | MON_DIS_FLAG_BREAKPOINT_ENABLED, 0x000000, 0xff0000},
        {MON_DIS_FLAG_BREAKPOINT, 0x000000, 0xffff00},
    };
    for (const auto &c : cases) {
        // No expected colour is 1, so an output the function failed to write would show up.
        uint32_t text = 1, background = 1;
        mondis_line_colours(c.flags, &text, &background);
        EXPECT_EQ(text, c.text) << c.flags;
        EXPECT_EQ(background, c.background) << c.flags;
    }
}

class DisassemblyWindow : public ToolWindowFixture {
protected:
    GtkWidget *window = nullptr;
    GtkWidget *area = nullptr;
    int cw = 8, ch = 16;

    // Opens the window with the PC at $1000 over zeroed memory. Each BRK line takes one byte, so
    // line i shows address $1000 + i, which the tests rely on when they turn a line number into an
    // address.
    void open()
    {
        // Set before the window opens, so that its first line is the PC line.
        spaces[1]->regs.pc = 0x1000;  // zeros: one-byte BRK lines
        window = open_tool(42014);
        ASSERT_NE(window, nullptr);
        area = mondis_area(window);
        montool_measure(area, &cw, &ch);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_allocated_height(area) > 4 * ch; }));
    }
    // The background at the right edge of line i, where no text is.
    uint32_t line_colour(int i)
    {
        Picture p = paint(area);
        return p.at(p.width - 3, i * ch + ch / 2);
    }
    void click(int line) { press(area, 1, 2 * cw, line * ch + ch / 2); }
    // Looks in the computer's memory space only; a drive's breakpoints need an address made with
    // the drive's space. The tests see 0 for no breakpoint and 2 for an enabled one.
    int state(WORD addr) { return mon_breakpoint_state(mon_new_addr(e_comp_space, addr)); }

    struct Item {
        std::string label;
        bool sensitive, bold;
    };
    // Builds the menu for a line and reduces it to plain values, so that a test can compare the
    // entries, their order and their state at once.
    std::vector<Item> menu_items(int line)
    {
        std::vector<Item> items;
        GtkWidget *menu = mondis_line_menu(window, 2 * cw, line * ch + ch / 2);
        GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList *l = children; l != nullptr; l = l->next) {
            GtkWidget *item = GTK_WIDGET(l->data);
            // A separator holds no label, so it has to be handled before the cast below.
            if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
                items.push_back({"-", true, false});
                continue;
            }
            GtkLabel *label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(item)));
            // Returns the label as it was set, with its markup and mnemonic underscores. The bold
            // test on the next line needs the markup, and the expected strings contain both.
            std::string text = gtk_label_get_label(label);
            items.push_back({text, (bool)gtk_widget_get_sensitive(item), text.find("<b>") == 0});
        }
        // Frees only the list; the items still belong to the menu.
        g_list_free(children);
        return items;
    }
};

TEST_F(DisassemblyWindow, LeftClicksSetRemoveAndEnableBreakpoints)
{
    open();
    EXPECT_EQ(line_colour(0), 0x0000ffu) << "the PC line";
    EXPECT_EQ(line_colour(2), 0xffffffu);

    click(2);
    EXPECT_EQ(state(0x1002), 2);
    EXPECT_EQ(line_colour(2), 0xff0000u);
    click(2);
    EXPECT_EQ(state(0x1002), 0);
    EXPECT_EQ(line_colour(2), 0xffffffu);

    click(2);
    // Disabled through the monitor, not by a click, because clicks alone go only between set and
    // removed.
    mon_breakpoint_disable(mon_new_addr(e_comp_space, 0x1002));
    EXPECT_EQ(line_colour(2), 0xffff00u) << "disabled";
    click(2);
    EXPECT_EQ(state(0x1002), 2) << "a left click enables it again";
    EXPECT_EQ(line_colour(2), 0xff0000u);

    click(0);
    EXPECT_EQ(line_colour(0), 0x008080u) << "the PC line with a breakpoint";
}

TEST_F(DisassemblyWindow, LineMenuOffersTheLinesActions)
{
    open();
    // Flattens a menu into one string, marking insensitive items with (grey) and bold ones with
    // (default).
    auto labels = [](const std::vector<Item> &items) {
        std::string s;
        for (const Item &i : items)
            s += i.label + (i.sensitive ? "" : "(grey)") + (i.bold ? "(default)" : "") + ";";
        return s;
    };
    // The bold entry is what a left click would do on the same line: set on an empty one, unset on
    // an enabled breakpoint, and set again on a disabled one.
    EXPECT_EQ(labels(menu_items(1)), "go_to PC;-;<b>_set breakpoint</b>(default);");
    click(1);
    EXPECT_EQ(labels(menu_items(1)), "go_to PC;-;<b>_unset breakpoint</b>(default);_disable breakpoint;");
    mon_breakpoint_disable(mon_new_addr(e_comp_space, 0x1001));
    EXPECT_EQ(labels(menu_items(1)),
              "go_to PC;-;<b>_set breakpoint</b>(default);_unset breakpoint;_enable breakpoint;");
    // With true drive emulation the other memory spaces are offered.
    resources_set_value("DriveTrueEmulation", 1);
    // The Computer entry is grey because the window already shows that space.
    EXPECT_EQ(labels(menu_items(3)),
              "go_to PC;-;<b>_set breakpoint</b>(default);-;_Computer(grey);Drive _8;Drive _9;");
}

TEST_F(DisassemblyWindow, DriveEightFromTheLineMenuFollowsItsPc)
{
    resources_set_value("DriveTrueEmulation", 1);
    spaces[2]->regs.pc = 0x0500;
    // A non-zero opcode at the drive's PC, unlike the BRK bytes in the computer's memory.
    spaces[2]->mem[0x0500] = 0xea;
    open();
    montool_send(window, MONTOOL_ACTIVATE, 0, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Disassembly:Computer");
    menu_items(2);
    mondis_command(window, 42017);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Disassembly:Drive 8");
    int sensitive = 0, checked = 0;
    ASSERT_EQ(monwin_command_state(42017, &sensitive, &checked), 0);
    EXPECT_TRUE(sensitive && checked);
    ASSERT_EQ(monwin_command_state(42016, &sensitive, &checked), 0);
    EXPECT_TRUE(sensitive && !checked);
    // $0500 lay outside the lines shown: the view moved to it.
    EXPECT_EQ(line_colour(0), 0x0000ffu);
    click(0);
    EXPECT_EQ(mon_breakpoint_state(mon_new_addr(e_disk8_space, 0x0500)), 2);
    EXPECT_EQ(state(0x1000), 0);
}

TEST_F(DisassemblyWindow, ScrollBarMovesTheFirstLine)
{
    open();
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(window));
    GList *children = gtk_container_get_children(GTK_CONTAINER(box));
    // The scroll bar is the last child packed in the window's box. Its adjustment holds the
    // address of the first line shown.
    GtkWidget *scrollbar = GTK_WIDGET(g_list_last(children)->data);
    g_list_free(children);
    ASSERT_TRUE(GTK_IS_SCROLLBAR(scrollbar));
    GtkAdjustment *adjustment = gtk_range_get_adjustment(GTK_RANGE(scrollbar));
    EXPECT_EQ(gtk_adjustment_get_value(adjustment), 0x1000);
    // The change-value signal returns a boolean, so emitting it needs a place to store the result.
    gboolean handled = FALSE;
    // A step moves by one disassembled line, here the single byte of a BRK. The 0.0 is not used as
    // a position; only the jump below takes its target from that argument.
    g_signal_emit_by_name(scrollbar, "change-value", GTK_SCROLL_STEP_FORWARD, 0.0, &handled);
    EXPECT_EQ(gtk_adjustment_get_value(adjustment), 0x1001);
    EXPECT_EQ(line_colour(0), 0xffffffu) << "the PC line moved up out of sight";
    g_signal_emit_by_name(scrollbar, "change-value", GTK_SCROLL_STEP_BACKWARD, 0.0, &handled);
    EXPECT_EQ(gtk_adjustment_get_value(adjustment), 0x1000);
    g_signal_emit_by_name(scrollbar, "change-value", GTK_SCROLL_JUMP, (double)0x2345, &handled);
    EXPECT_EQ(gtk_adjustment_get_value(adjustment), 0x2345);
    // The monitor's next update brings the PC back into view.
    monitor_window_update();
    EXPECT_EQ(gtk_adjustment_get_value(adjustment), 0x1000);
}

}  // namespace
