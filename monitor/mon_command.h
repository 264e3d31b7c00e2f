// The monitor's command table: every command word with its abbreviation,
// the parser token it gives, the scanner state its arguments are read in,
// and the texts of "help".
#pragma once

// How the scanner reads a command's arguments.
enum MonitorScannerClass {
    e_scan_args = 0,         // ordinary arguments
    e_scan_filename = 1,     // a quoted file name first
    e_scan_registers = 2,    // register assignments
    e_scan_rest_of_line = 3, // the rest of the line as one argument
    e_scan_bank = 4,         // memory space and bank name
    e_scan_cputype = 5,      // a CPU type name
};

struct MonitorCommand {
    const char *name;
    const char *abbrev;
    int token;
    int scanner_class;
    const char *syntax;       // may be null
    const char *description;  // may be null
};

// The rows, row 0 standing for a word that is no command, ended by a row
// with token -1.
extern const MonitorCommand mon_cmd_array[];

// Row of the word, or -1; *consumed is 0 for a whole-word match, else the
// length of the abbreviation that begins the word.
int mon_command_lookup(const char *word, int *consumed);
int mon_command_token(int row);
int mon_command_scanner_class(int row);
void mon_print_help(const char *text);
