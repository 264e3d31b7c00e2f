// The monitor's register window: the cells of a register list against the
// previous values (names centred over values, bits one by one, what counts
// as changed), and in a window on the display: everything red when it
// opens, only the changed registers red after the monitor was left and
// entered again.
#include "montool_fixture.h"

#include <string>

#include "ui/monregwin.h"

namespace {

std::vector<MonitorRegisterEntry> entries(std::vector<MonitorRegisterEntry> list)
{
    for (size_t i = 0; i + 1 < list.size(); i++)
        list[i].next = &list[i + 1];
    return list;
}

std::string describe(const std::vector<MonregCell> &cells)
{
    std::string s;
    for (const MonregCell &c : cells)
        s += std::to_string(c.x) + "," + std::to_string(c.row) + ":" + c.text + (c.changed ? "!" : "") + " ";
    return s;
}

TEST(MonregCells, NamesOverValuesAndChangedOnesMarked)
{
    auto list = entries({{"PC", 0xe5cf, 16, 0, nullptr},
                         {"AC", 0x0a, 8, 0, nullptr},
                         {"FLAGS", 7, 3, 1, nullptr},
                         {"ODD", 1, 12, 0, nullptr}});
    std::vector<MonregCell> cells;
    // No previous values: everything changed.
    int x = monreg_cells(list.data(), {}, &cells);
    EXPECT_EQ(x, 5 + 3 + 4 + 4);
    EXPECT_EQ(describe(cells), "0,1:E5CF! 1,0:PC 5,1:0A! 5,0:AC 8,1:1! 9,1:1! 10,1:1! 7,0:FLAGS 12,0:ODD ");

    // The same values: nothing changed; one bit and one register differ.
    monreg_cells(list.data(), {0xe5cf, 0x0a, 7, 1}, &cells);
    EXPECT_EQ(describe(cells), "0,1:E5CF 1,0:PC 5,1:0A 5,0:AC 8,1:1 9,1:1 10,1:1 7,0:FLAGS 12,0:ODD ");
    monreg_cells(list.data(), {0xe5cf, 0x0b, 5, 0}, &cells);
    EXPECT_EQ(describe(cells), "0,1:E5CF 1,0:PC 5,1:0A! 5,0:AC 8,1:1 9,1:1! 10,1:1 7,0:FLAGS 12,0:ODD ");
}

class RegisterWindow : public ToolWindowFixture {
protected:
    GtkWidget *window = nullptr;
    GtkWidget *area = nullptr;
    int cw = 8, ch = 16;

    void open()
    {
        spaces[1]->regs.pc = 0x1234;
        spaces[1]->regs.a = 0x11;
        window = open_tool(42012);
        ASSERT_NE(window, nullptr);
        area = gtk_bin_get_child(GTK_BIN(window));
        montool_measure(area, &cw, &ch);
        // The window fits itself to two rows of text.
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_allocated_height(area) == 2 * ch; }));
        pump();
    }
    // Which values are drawn in red, by register name.
    std::string red_values()
    {
        MonitorRegisterEntry *list = mon_registers_get_list(e_comp_space);
        std::vector<MonregCell> cells;
        std::vector<DWORD> none;
        monreg_cells(list, none, &cells);
        Picture p = paint(area);
        std::string red;
        const MonitorRegisterEntry *e = list;
        std::string pending;
        for (const MonregCell &c : cells) {
            if (c.row == 1 && p.has_red(c.x * cw, ch, (c.x + (int)c.text.size()) * cw, 2 * ch))
                pending = e->name;
            if (c.row == 0) {  // the name closes its entry
                if (!pending.empty())
                    red += pending + " ";
                pending.clear();
                e = e->next;
            }
        }
        free(list);
        EXPECT_FALSE(p.has_red(0, 0, p.width, ch)) << "the names are black";
        return red;
    }
};

TEST_F(RegisterWindow, AllRedWhenOpenedOnlyChangedAfterLeavingAndEntering)
{
    open();
    EXPECT_EQ(red_values(), "PC AC XR YR SP 00 01 FL NV-BDIZC ");
    int type = 0;
    montool_send(window, MONWIN_GET_TYPE, 0, &type);
    EXPECT_EQ(type, 3);

    // Left with the window kept, the machine runs, the monitor is entered
    // again.
    monitor_window_suspend();
    spaces[1]->regs.a = 0x22;
    spaces[1]->regs.pc = 0x1236;
    monitor_window_resume();
    monitor_window_update();
    EXPECT_EQ(red_values(), "PC AC ");
    // Left again without a change: nothing red.
    monitor_window_suspend();
    monitor_window_resume();
    EXPECT_EQ(red_values(), "");
}

}  // namespace
