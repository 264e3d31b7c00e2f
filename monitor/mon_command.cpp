// The command table and "help". A word names a command when it equals a
// name or an abbreviation (case ignored); otherwise the last row whose
// abbreviation begins the word is taken, and the scanner reads the rest of
// the word again as arguments ("m1000" is "m" and "1000"). Names are never
// matched as prefixes.
#include "monitor/mon_command.h"

#include <cstring>
#include <strings.h>

#include "monitor/mon_internal.h"

// Turns command words into rows of one constant table and prints help texts from the same rows.
// mon_command_lookup yields a row index and the number of characters an abbreviation used up;
// mon_command_token and mon_command_scanner_class then read that row, so they need an index of
// zero or more. The loops stop at token -1, so that row has to stay last and no command may carry
// that token. Row order matters too, because a later matching abbreviation replaces an earlier
// one. mon_print_help goes through the same lookup but refuses words with characters left over.
const MonitorCommand mon_cmd_array[] = {
    {"", "", 268, 0, nullptr, nullptr},
    {"~", "~", 262, 0, "<number>", "Display the specified number in decimal, hex, octal and binary."},
    {">", ">", 331, 0, "[<address>] <data_list>", "Write the specified data at `address'."},
    {"@", "@", 315, 3, "<disk command>",
     "Perform a disk command on the currently attached disk image on drive 8.  The\n"
     "specified disk command is sent to the drive's channel #15."},
    {"]", "]", 332, 0, nullptr, nullptr},
    {"a", "a", 307, 0, "<address> [ <instruction> [: <instruction>]* ]",
     "Assemble instructions to the specified address.  If only one instruction\n"
     "is specified, enter assembly mode (enter an empty line to exit assembly\n"
     "mode)."},
    {"add_label", "al", 322, 0, "<address> <label>",
     "Map a given address to a label.  This label can be used when entering\n"
     "assembly code and is shown during disassembly."},
    {"bank", "", 319, 4, "[<memspace>] [bankname]",
     "If bankname is not given, print the possible banks for the memspace.\n"
     "If bankname is given set the current bank in the memspace to the given\n"
     "bank."},
    {"bload", "bl", 333, 1, "\"<filename>\" <address>", "Load the specified file into memory at the specified address."},
    {"br", "", 279, 0, "<track> <sector> [<address>]",
     "Read the block at the specified track and sector.  If an address is\n"
     "specified, the data is loaded into memory.  If no address is given, the\n"
     "data is displayed using the default datatype."},
    {"break", "", 296, 0, "[<address> [if <cond_expr>] ]",
     "If no address is given, the currently valid watchpoints are printed.\n"
     "If an address is given, a breakpoint is set for that address and the\n"
     "breakpoint number is printed.  A conditional expression can also be\n"
     "specified for the breakpoint.  For more information on conditions, see\n"
     "the CONDITION command."},
    {"brmon", "", 299, 0, nullptr, nullptr},
    {"bsave", "bs", 334, 1, "\"<filename>\" <address1> <address2>",
     "Save the memory from address1 to address2 to the specified file."},
    {"bw", "", 280, 0, "<track> <sector> <address>",
     "Write a block of data at `address' on the specified track and sector\n"
     "of disk in drive 8."},
    {"cd", "", 318, 3, "<directory>", "Change the working directory."},
    {"command", "", 306, 0, "<checknum> \"<command>\"",
     "Specify `command' as the command to execute when checkpoint `checknum'\n"
     "is hit.  Note that the `x' command is not yet supported as a\n"
     "command argument."},
    {"compare", "c", 300, 0, "<address_range> <address>",
     "Compare memory from the source specified by the address range to the\n"
     "destination specified by the address.  The regions may overlap.  Any\n"
     "values that miscompare are displayed using the default displaytype.\n"},
    {"condition", "cond", 305, 0, "<checknum> if <cond_expr>",
     "Each time the specified checkpoint is examined, the condition is\n"
     "evaluated.  If it evaluates to true, the checkpoint is activated.\n"
     "Otherwise, it is ignored.  If registers are specified in the expression,\n"
     "the values used are those at the time the checkpoint is examined, not\n"
     "when the condition is set.\n"},
    {"cpu", "", 337, 5, "<type>", "Specify the type of CPU currently used (6502/z80)."},
    {"d", "d", 308, 0, "[<address> [<address>]]",
     "Disassemble instructions.  If two addresses are specified, they are used\n"
     "as a start and end address.  If only one is specified, it is treated as\n"
     "the start address and a default number of instructions are\n"
     "disassembled.  If no addresses are specified, a default number of\n"
     "instructions are disassembled from the dot address."},
    {"delete", "del", 304, 0, "<checknum>", "Delete checkpoint `checknum'."},
    {"delete_label", "dl", 323, 0, nullptr, nullptr},
    {"device", "dev", 312, 0, "[c:|8:|9:]",
     "Set the default memory device to either the computer `c:' or the\n"
     "specified disk drive (`8:', `9:')."},
    {"disable", "", 377, 0, "<checknum>", "Disable checkpoint `checknum'."},
    {"down", "", 282, 0, nullptr, nullptr},
    {"dump", "", 301, 1, nullptr, nullptr},
    {"enable", "", 376, 0, "<checknum>", "Enable checkpoint `checknum'."},
    {"exit", "x", 303, 0, nullptr, "Leave the monitor and return to execution."},
    {"fill", "f", 288, 0, "<address_range> <data_list>",
     "Fill memory in the specified address range with the data in\n"
     "<data_list>.  If the size of the address range is greater than the size\n"
     "of the data_list, the data_list is repeated."},
    {"goto", "g", 290, 0, "<address>", "Change the PC to ADDRESS and continue execution"},
    {"help", "?", 313, 3, nullptr, nullptr},
    {"hunt", "h", 287, 0, "<address_range> <data_list>",
     "Hunt memory in the specified address range for the data in\n"
     "<data_list>.  If the data is found, the starting address of the match is\n"
     "displayed.  The entire range is searched for all possible matches."},
    {"i", "i", 330, 0, "<address_opt_range>", "Display memory contents as PETSCII text."},
    {"ignore", "", 286, 0, "<checknum> [<count>]",
     "Ignore a checkpoint a given number of crossings.  If no count is given,\n"
     "the default value is 1.\n"},
    {"io", "", 298, 0, nullptr, nullptr},
    {"load", "l", 283, 1, "\"<filename>\" <address>",
     "Load the specified file into memory at the specified address. Set BASIC\n"
     "pointers appropriately. Use (otherwise ignored)\n"
     "two-byte load address from file if no address specified."},
    {"load_labels", "ll", 320, 1, "[<memspace>] \"<filename>\"",
     "Load a file containing a mapping of labels to addresses.  If no memory\n"
     "space is specified, the default readspace is used."},
    {"m", "m", 295, 0, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory.  If no datatype is given, the default is\n"
     "used.  If only one address is specified, the length of data displayed is\n"
     "based on the datatype.  If no addresses are given, the 'dot' address is\n"
     "used."},
    {"mc", "", 328, 0, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory as character data.  If only one address\n"
     "is specified, only one character is displayed.  If no addresses are\n"
     "given, the ``dot'' address is used."},
    {"move", "t", 289, 0, "<address_range> <address>",
     "Move memory from the source specified by the address range to\n"
     "the destination specified by the address.  The regions may overlap."},
    {"ms", "", 329, 0, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory as sprite data.  If only one address is\n"
     "specified, only one sprite is displayed.  If no addresses are given, the\n"
     "``dot'' address is used."},
    {"next", "n", 309, 0, nullptr,
     "Advance to the next instruction.  Subroutines are treated as\n"
     "a single instruction."},
    {"playback", "pb", 327, 1, "\"<filename>\"",
     "Monitor commands from the specified file are read and executed.  This\n"
     "command stops at the end of file or when a STOP command is read."},
    {"print", "p", 311, 0, "<expression>", "Evaluate the specified expression and output the result."},
    {"quit", "", 317, 0, nullptr, "Exit the emulator immediately."},
    {"radix", "rad", 294, 0, "[H|D|O|B]",
     "Set the default radix to hex, decimal, octal, or binary.  With no\n"
     "argument, the current radix is printed."},
    {"record", "rec", 325, 1, "\"<filename>\"",
     "After this command, all commands entered are written to the specified\n"
     "file until the STOP command is entered."},
    {"registers", "r", 291, 2, "[<reg_name> = <number> [, <reg_name> = <number>]*]",
     "Assign respective registers.  With no parameters, display register\n"
     "values."},
    {"return", "ret", 278, 0, nullptr,
     "Continues execution and returns to the monitor just before the next\n"
     "RTS or RTI is executed."},
    {"save", "s", 284, 1, "\"<filename>\" <address1> <address2>",
     "Save the memory from address1 to address2 to the specified file. Write\n"
     "two-byte load address."},
    {"save_labels", "sl", 321, 1, "[<memspace>] \"<filename>\"",
     "Save labels to a file.  If no memory space is specified, all of the\n"
     "labels are saved."},
    {"screen", "sc", 335, 0, nullptr, "Displays the contents of the screen."},
    {"show_labels", "shl", 324, 0, "[<memspace>]",
     "Display current label mappings.  If no memory space is specified, show\n"
     "all labels."},
    {"sidefx", "sfx", 277, 0, "[on|off|toggle]",
     "Control how monitor generated reads affect memory locations that have\n"
     "read side-effects.  If the argument is 'on' then reads may cause\n"
     "side-effects.  If the argument is 'off' then reads don't cause\n"
     "side-effects.  If the argument is 'toggle' then the current mode is\n"
     "switched.  No argument displays the current state."},
    {"step", "z", 310, 0, "[<count>]",
     "Single-step through instructions.  COUNT allows stepping\n"
     "more than a single instruction at a time."},
    {"stop", "", 326, 0, nullptr, "Stop recording commands.  See `record'."},
    {"system", "sys", 316, 3, nullptr, nullptr},
    {"trace", "tr", 297, 0, "[address [address]]",
     "Set a tracepoint.  If a single address is specified, set a tracepoint\n"
     "for that address.  If two addresses are specified, set a tracepoint\n"
     "for the memory locations between the two addresses."},
    {"until", "un", 336, 0, "[<address>]",
     "If no address is given, the currently valid breakpoints are printed.\n"
     "If an address is given, a temporary breakpoint is set for that address\n"
     "and the breakpoint number is printed.  Control is returned to the\n"
     "emulator by this command.  The breakpoint is deleted once it is hit.\n"},
    {"undump", "", 302, 1, nullptr, nullptr},
    {"up", "", 281, 0, nullptr, nullptr},
    {"verify", "v", 285, 1, nullptr, nullptr},
    {"watch", "w", 314, 0, "[loadstore] [address [address]]",
     "Set a watchpoint.  If a single address is specified, set a watchpoint\n"
     "for that address.  If two addresses are specified, set a watchpoint\n"
     "for the memory locations between the two addresses.\n"
     "`loadstore' is either `load' or `store' to specify on which operation\n"
     "the monitor breaks. If not specified, the monitor breaks on both\n"
     "operations."},
    {"", "", -1, 0, nullptr, nullptr},
};

// Makes one pass over the table that looks for both kinds of match at once: a whole-word match
// ends the search, while an abbreviation match is only remembered. *consumed is written only when
// something matches, so a caller that reads it after -1 sees whatever it held before. An empty
// word equals the empty name of row 0 and returns 0, not -1.
int mon_command_lookup(const char *word, int *consumed)
{
    if (word == nullptr)
        return -1;
    // Holds the best abbreviation match so far, and stays -1 when no row fits.
    int found = -1;
    for (int row = 0; mon_cmd_array[row].token != -1; row++) {
        const MonitorCommand &c = mon_cmd_array[row];
        // Whole words are tested before prefixes in each row, and rows without an abbreviation
        // cannot match a non-empty word through their empty string.
        if (strcasecmp(word, c.name) == 0 || strcasecmp(word, c.abbrev) == 0) {
            *consumed = 0;
            // Returning here lets a whole word beat any abbreviation remembered from an earlier
            // row. For "del", row "d" has already set *consumed to 1; the "delete" row then
            // matches in full, so the count has to go back to 0 before the return.
            return row;
        }
        size_t len = strlen(c.abbrev);
        // The length test is needed because comparing zero characters succeeds for every word:
        // without it, each row with an empty abbreviation would match. The comparison covers only
        // the abbreviation's own length, so whatever follows it in the word is ignored here and
        // left to the caller.
        if (len > 0 && strncasecmp(word, c.abbrev, len) == 0) {
            *consumed = (int)len;
            // The search goes on after a prefix match, so row order and not length decides between
            // abbreviations. "del5" first matches "d" with 1 character used, then "del" with 3,
            // and the result is the "delete" row with "5" left over. Moving rows around can
            // therefore change what a run-together command means.
            found = row;
        }
    }
    return found;
}

// Does no range check: the row must come from a successful lookup, since -1 would read in front of
// the table. Row 0, found for an empty word, gives 268.
int mon_command_token(int row)
{
    return mon_cmd_array[row].token;
}

// Gives the row's MonitorScannerClass value as a plain int. The precondition is the same as for
// mon_command_token, so test the lookup result for -1 before calling either.
int mon_command_scanner_class(int row)
{
    return mon_cmd_array[row].scanner_class;
}

// Width in characters of the left column in the command list; an entry of exactly 40 characters
// still fits but leaves no gap before its neighbour.
static const int MON_HELP_COLUMN = 40;

// With a null text it lists the commands in two columns; otherwise it explains the single command
// named by the text. An empty string is not the same as null: it finds row 0, which has no
// description, and so gets the "No help available" reply.
void mon_print_help(const char *text)
{
    if (text == nullptr) {
        mon_out("\nAvailable commands are:\n\n");
        // True while a left-hand entry has been printed and its line is still open.
        bool padded = false;
        // The stop flag is tested before each row, so a long listing can be cut short between
        // entries.
        for (int row = 0; mon_cmd_array[row].token != -1 && !mon_state.stop_output; row++) {
            const MonitorCommand &c = mon_cmd_array[row];
            // Skips row 0, which has no name to show. The jump leaves padded alone, so the two
            // columns stay in step.
            if (c.name[0] == '\0')
                continue;
            char entry[128];
            if (c.abbrev[0] != '\0')
                snprintf(entry, sizeof(entry), "%s (%s)", c.name, c.abbrev);
            else
                snprintf(entry, sizeof(entry), "%s", c.name);
            // An entry ends the line when it is the second of a pair or too wide for the left
            // column. With the present table, "~ (~)" is padded to 40 characters and "> (>)"
            // follows it with a newline. The longest present entries have 17 characters, so here
            // only the pairing takes effect.
            if ((int)strlen(entry) > MON_HELP_COLUMN || padded) {
                mon_out("%s\n", entry);
                padded = false;
            } else {
                mon_out("%-*s", MON_HELP_COLUMN, entry);
                padded = true;
            }
        }
        // If the last entry stood in the left column, the first newline closes its line; otherwise
        // both newlines give blank lines.
        mon_out("\n\n");
        return;
    }
    // Has to start at 0, because the lookup leaves it untouched when nothing matches.
    int consumed = 0;
    int row = mon_command_lookup(text, &consumed);
    // Help wants a whole command word. "m" is accepted, but "m1000" matches by abbreviation with 1
    // character used and is reported as unknown, although the same lookup would accept it as a
    // command with arguments.
    if (row < 0 || consumed != 0) {
        mon_out("Command `%s' unknown.\n", text);
        return;
    }
    const MonitorCommand &c = mon_cmd_array[row];
    // A null description marks a command that is known but has no text, such as "io" or "dump"; it
    // is tested here because the description is printed below without another check.
    if (c.description == nullptr) {
        mon_out("No help available for `%s'\n", text);
        return;
    }
    // Prints the name from the table and not the typed text, so asking for "x" shows "exit". The
    // syntax may be null even where a description exists, as in the "exit" row, hence the empty
    // string in its place.
    mon_out("\nSyntax: %s %s\n", c.name, c.syntax ? c.syntax : "");
    if (c.abbrev[0] != '\0')
        mon_out("Abbreviation: %s\n", c.abbrev);
    mon_out("\n%s\n\n", c.description);
}
