// The command table and "help": lookup by name and abbreviation, the
// token numbers the scanner hands the grammar, and the help texts.
#include "mon_fixture.h"

#include "monitor/mon_command.h"
#include "mon_parse.h"

namespace {

using MonitorCommands = MonitorFixture;

// The length of the match comes back through the second argument: 0 when the whole word is a name
// or an abbreviation, otherwise the length of the abbreviation at its front. For m1000 that is 1,
// which leaves 1000 as the rest.
TEST_F(MonitorCommands, Lookup)
{
    struct Case {
        const char *word;
        const char *name;  // null: not found
        int consumed;
    };
    // Apart from whole-word matches, which ignore case, an abbreviation may match the front of a
    // word, but a full name may not. So stepper finds s for save and not step, whose abbreviation
    // is z, and io;m finds i and not io, which has none. In shlx both s and shl fit; shl wins
    // although save stands earlier in the table. The empty word finds the row with the empty name.
    const Case cases[] = {
        {"x", "exit", 0},      {"X", "exit", 0},       {"sfx", "sidefx", 0},     {"s1000", "save", 1},
        {"stepper", "save", 1}, {"m", "m", 0},          {"m1000", "m", 1},        {"m;x", "m", 1},
        {"io;m", "i", 1},      {"io", "io", 0},        {"MC", "mc", 0},          {"?", "help", 0},
        {"shl", "show_labels", 0}, {"shlx", "show_labels", 3}, {"bogus", nullptr, 0}, {"qq", nullptr, 0},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        // Starts at a value that no row expects, so a lookup that finds the word but stores no
        // length fails the comparison below.
        int consumed = -1;
        int row = mon_command_lookup(c.word, &consumed);
        if (c.name == nullptr) {
            EXPECT_EQ(row, -1) << c.word;
            continue;
        }
        // Ends the test on a miss, since a row of -1 would index in front of mon_cmd_array in the
        // next line.
        ASSERT_GE(row, 0) << c.word;
        EXPECT_STREQ(mon_cmd_array[row].name, c.name) << c.word;
        EXPECT_EQ(consumed, c.consumed) << c.word;
    }
    int consumed = 0;
    EXPECT_EQ(mon_command_lookup(nullptr, &consumed), -1);
}

// Scanner and grammar agree on plain integers, so a table row with the wrong number would start a
// different command.
TEST_F(MonitorCommands, TableTokensAreTheGrammarTokens)
{
    // Yacc and bison number named tokens from 258 in order of declaration, so a token inserted in
    // the middle moves those behind it. These five values, spread from the first token up to 378,
    // reveal such a shift even when names and table still agree.
    EXPECT_EQ(H_NUMBER, 258);
    EXPECT_EQ(TRAIL, 267);
    EXPECT_EQ(BAD_CMD, 268);
    EXPECT_EQ(CMD_ASSEMBLE, 307);
    EXPECT_EQ(TOGGLE, 378);
    // The order counts, because the position in this list is also the row read from mon_cmd_array.
    // Row 0 has an empty name and gives BAD_CMD.
    const std::pair<const char *, int> rows[] = {
        {"", BAD_CMD}, {"~", CONVERT_OP}, {">", CMD_ENTER_DATA}, {"@", CMD_DISK}, {"]", CMD_ENTER_BIN_DATA},
        {"a", CMD_ASSEMBLE}, {"add_label", CMD_ADD_LABEL}, {"bank", CMD_BANK}, {"bload", CMD_BLOAD},
        {"br", CMD_BLOCK_READ}, {"break", CMD_BREAK}, {"brmon", CMD_BRMON}, {"bsave", CMD_BSAVE},
        {"bw", CMD_BLOCK_WRITE}, {"cd", CMD_CHDIR}, {"command", CMD_COMMAND}, {"compare", CMD_COMPARE},
        {"condition", CMD_CONDITION}, {"cpu", CMD_CPU}, {"d", CMD_DISASSEMBLE}, {"delete", CMD_DELETE},
        {"delete_label", CMD_DEL_LABEL}, {"device", CMD_DEVICE}, {"disable", CMD_CHECKPT_OFF}, {"down", CMD_DOWN},
        {"dump", CMD_DUMP}, {"enable", CMD_CHECKPT_ON}, {"exit", CMD_EXIT}, {"fill", CMD_FILL}, {"goto", CMD_GOTO},
        {"help", CMD_HELP}, {"hunt", CMD_HUNT}, {"i", CMD_TEXT_DISPLAY}, {"ignore", CMD_IGNORE}, {"io", CMD_IO},
        {"load", CMD_LOAD}, {"load_labels", CMD_LOAD_LABELS}, {"m", CMD_MEM_DISPLAY}, {"mc", CMD_CHAR_DISPLAY},
        {"move", CMD_MOVE}, {"ms", CMD_SPRITE_DISPLAY}, {"next", CMD_NEXT}, {"playback", CMD_PLAYBACK},
        {"print", CMD_PRINT}, {"quit", CMD_QUIT}, {"radix", CMD_RADIX}, {"record", CMD_RECORD},
        {"registers", CMD_REGISTERS}, {"return", CMD_RETURN}, {"save", CMD_SAVE}, {"save_labels", CMD_SAVE_LABELS},
        {"screen", CMD_SCREEN}, {"show_labels", CMD_SHOW_LABELS}, {"sidefx", CMD_SIDEFX}, {"step", CMD_STEP},
        {"stop", CMD_STOP}, {"system", CMD_SYSTEM}, {"trace", CMD_TRACE}, {"until", CMD_UNTIL},
        {"undump", CMD_UNDUMP}, {"up", CMD_UP}, {"verify", CMD_VERIFY}, {"watch", CMD_WATCH},
    };
    int n = 0;
    for (const auto &r : rows) {
        EXPECT_STREQ(mon_cmd_array[n].name, r.first) << "row " << n;
        EXPECT_EQ(mon_command_token(n), r.second) << r.first;
        n++;
    }
    // Rows 0 to 62 are compared above and row 63 closes the table, so adding a command means
    // raising both numbers as well as extending the list.
    EXPECT_EQ(n, 63);
    EXPECT_EQ(mon_cmd_array[63].token, -1) << "the end row";
}

// The list runs across, two commands to a line: 31 lines hold the 62 named rows, and the row with
// the empty name is left out.
TEST_F(MonitorCommands, HelpListsEveryCommand)
{
    // Called directly and not through run, so no prompt follows the text in output.
    mon_print_help(nullptr);
    EXPECT_EQ(output,
        "\n"
        "Available commands are:\n"
        "\n"
        "~ (~)                                   > (>)\n"
        "@ (@)                                   ] (])\n"
        "a (a)                                   add_label (al)\n"
        "bank                                    bload (bl)\n"
        "br                                      break\n"
        "brmon                                   bsave (bs)\n"
        "bw                                      cd\n"
        "command                                 compare (c)\n"
        "condition (cond)                        cpu\n"
        "d (d)                                   delete (del)\n"
        "delete_label (dl)                       device (dev)\n"
        "disable                                 down\n"
        "dump                                    enable\n"
        "exit (x)                                fill (f)\n"
        "goto (g)                                help (?)\n"
        "hunt (h)                                i (i)\n"
        "ignore                                  io\n"
        "load (l)                                load_labels (ll)\n"
        "m (m)                                   mc\n"
        "move (t)                                ms\n"
        "next (n)                                playback (pb)\n"
        "print (p)                               quit\n"
        "radix (rad)                             record (rec)\n"
        "registers (r)                           return (ret)\n"
        "save (s)                                save_labels (sl)\n"
        "screen (sc)                             show_labels (shl)\n"
        "sidefx (sfx)                            step (z)\n"
        "stop                                    system (sys)\n"
        "trace (tr)                              until (un)\n"
        "undump                                  up\n"
        "verify (v)                              watch (w)\n"
        "\n"
        "\n");
}

TEST_F(MonitorCommands, HelpForOneCommand)
{
    // A command that has no help text gets a different message from a word that is no command.
    EXPECT_EQ(run("help up"), "No help available for `up'\n(C:$0000) ");
    EXPECT_EQ(run("help exit"),
              "\nSyntax: exit \nAbbreviation: x\n\nLeave the monitor and return to execution.\n\n(C:$0000) ");
    // The argument is looked up with its trailing blank, so even a valid name misses.
    EXPECT_EQ(run("help exit "), "Command `exit ' unknown.\n(C:$0000) ");
    // The lookup alone would take s1000 as save with one character consumed; help accepts a match
    // of the whole word only.
    EXPECT_EQ(run("? s1000"), "Command `s1000' unknown.\n(C:$0000) ");
    EXPECT_EQ(run("help goto"), "\nSyntax: goto <address>\nAbbreviation: g\n\n"
                                "Change the PC to ADDRESS and continue execution\n\n(C:$0000) ");
    // break has no abbreviation, so that line is left out of the text.
    EXPECT_EQ(run("help break"),
              "\nSyntax: break [<address> [if <cond_expr>] ]\n\n"
              "If no address is given, the currently valid watchpoints are printed.\n"
              "If an address is given, a breakpoint is set for that address and the\n"
              "breakpoint number is printed.  A conditional expression can also be\n"
              "specified for the breakpoint.  For more information on conditions, see\n"
              "the CONDITION command.\n\n(C:$0000) ");
    std::string load = run("help load");
    EXPECT_NE(load.find("pointers appropriately. Use (otherwise ignored)\n"), std::string::npos) << load;
}

}  // namespace
