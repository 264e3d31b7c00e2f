// The tool windows in the monitor frame: the memory-space commands follow
// the tool window activated last (greyed with "Computer" checked without
// true drive emulation), stay with it while the frame has the focus and go
// grey when it is destroyed; the layout keeps the tool windows oldest first
// and at most 21 records, and restores them.
#include "montool_fixture.h"

#include <string>

namespace {

class ToolWindows : public ToolWindowFixture {
protected:
    // "s" sensitive, "c" checked, per memory-space command.
    static std::string spaces_state()
    {
        std::string s;
        for (int command : {42016, 42017, 42018}) {
            int sensitive = 0, checked = 0;
            if (monwin_command_state(command, &sensitive, &checked) < 0)
                return "menu and toolbar differ";
            s += std::string(sensitive ? "s" : "-") + (checked ? "c" : "-") + " ";
        }
        return s;
    }
    static std::vector<uint8_t> saved_layout()
    {
        const char *dims = nullptr;
        std::vector<uint8_t> data;
        EXPECT_EQ(resources_get_value("MonitorDimensions", &dims), 0);
        EXPECT_EQ(monwin_layout_decode(dims, &data), 0) << dims;
        return data;
    }
    static std::string record_types(const std::vector<uint8_t> &data)
    {
        std::string s;
        for (size_t at = 44; at < data.size(); at += 45)
            s += std::to_string(data[at]);
        return s;
    }
    static std::string tool_types()
    {
        std::string s;
        for (GtkWidget *tool : monwin_get_tools()) {
            int type = 0;
            montool_send(tool, MONWIN_GET_TYPE, 0, &type);
            s += std::to_string(type);
        }
        return s;
    }
};

TEST_F(ToolWindows, WithoutTrueDriveEmulationTheSpacesStayGreyComputerChecked)
{
    monitor_window_open();
    EXPECT_EQ(spaces_state(), "-- -- -- ") << "no tool window yet";
    GtkWidget *dis = open_tool(42014);
    ASSERT_NE(dis, nullptr);
    // A real activation: the new window takes the focus.
    gtk_window_present(GTK_WINDOW(dis));
    ASSERT_TRUE(pump_until([&] { return monwin_get_active_tool() == dis; }));
    EXPECT_EQ(spaces_state(), "-c -- -- ");
    EXPECT_EQ(monwin_command(42017), -1);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dis)), "Disassembly");
    GtkWidget *reg = open_tool(42012);
    montool_send(reg, MONTOOL_ACTIVATE, 0, nullptr);
    EXPECT_EQ(spaces_state(), "-c -- -- ");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(reg)), "Register");
}

TEST_F(ToolWindows, SpaceCommandsActOnTheLastActivatedToolWindow)
{
    resources_set_value("DriveTrueEmulation", 1);
    GtkWidget *dis = open_tool(42014);
    GtkWidget *reg = open_tool(42012);
    // The newest window took the focus.
    ASSERT_TRUE(pump_until([&] { return monwin_get_active_tool() == reg; }));
    montool_send(dis, MONTOOL_ACTIVATE, 0, nullptr);
    EXPECT_EQ(spaces_state(), "sc s- s- ");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dis)), "Disassembly:Computer");
    // The frame takes the focus to reach its toolbar: the target stays.
    gtk_window_present(GTK_WINDOW(monwin_get_frame()));
    pump();
    ASSERT_EQ(monwin_command(42018), 0);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dis)), "Disassembly:Drive 9");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(reg)), "Register:Computer");
    EXPECT_EQ(spaces_state(), "s- s- sc ");

    montool_send(reg, MONTOOL_ACTIVATE, 0, nullptr);
    EXPECT_EQ(spaces_state(), "sc s- s- ");
    ASSERT_EQ(monwin_command(42017), 0);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(reg)), "Register:Drive 8");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dis)), "Disassembly:Drive 9");

    // Destroyed: the commands have no target any more.
    gtk_widget_destroy(reg);
    EXPECT_EQ(monwin_get_active_tool(), nullptr);
    EXPECT_EQ(spaces_state(), "-- -- -- ");
    EXPECT_EQ(monwin_command(42016), -1);
    EXPECT_EQ(monwin_get_tools().size(), 1u);
}

TEST_F(ToolWindows, LayoutKeepsToolWindowsOldestFirstAndRestoresThem)
{
    open_tool(42012);
    open_tool(42014);
    EXPECT_EQ(tool_types(), "23");
    monitor_window_close();
    std::vector<uint8_t> data = saved_layout();
    ASSERT_EQ(data.size(), 44u + 3 * 45u);
    EXPECT_EQ(record_types(data), "321");

    monitor_window_open();
    ASSERT_NE(monwin_get_pane(), nullptr);
    EXPECT_EQ(tool_types(), "23");
    pump_until([] { return gtk_widget_get_mapped(monwin_get_tools().back()); });
    for (GtkWidget *tool : monwin_get_tools())
        EXPECT_TRUE(gtk_widget_get_visible(tool));
    monitor_window_close();
    EXPECT_EQ(saved_layout(), data);
}

TEST_F(ToolWindows, TwentyTwoWindowsKeepTheFirstTwentyOneWritten)
{
    monitor_window_open();
    for (int i = 0; i < 11; i++)
        ASSERT_EQ(monwin_command(42014), 0);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(monwin_command(42012), 0);
    ASSERT_NE(monwin_get_pane(), nullptr);
    monitor_window_close();
    std::vector<uint8_t> data = saved_layout();
    ASSERT_EQ(data.size(), 44u + 21 * 45u);
    // Oldest first; the pane, written last, is left out.
    EXPECT_EQ(record_types(data), std::string(11, '2') + std::string(10, '3'));

    monitor_window_open();
    EXPECT_EQ(monwin_get_pane(), nullptr);
    EXPECT_EQ(monwin_get_tools().size(), 21u);
    EXPECT_EQ(tool_types(), std::string(10, '3') + std::string(11, '2'));
}

}  // namespace
