// Registry of command-line options and the parser that applies them.
#pragma once

#include <cstdio>

#include "core/resources.h"

// A fixed underlying type: a table may hold any int here, and the parser
// reports a value other than the two as an invalid type (with a plain enum
// that value would be out of range, undefined behaviour).
enum CmdlineOptionType : int { SET_RESOURCE = 0, CALL_FUNCTION = 1 };

typedef int (*cmdline_func_t)(const char *argument, int param);

// One option as a module declares it; tables end with CMDLINE_LIST_END.
struct CmdlineOption {
    const char *name;  // begins with "-" or "+"
    CmdlineOptionType type;
    int need_arg;
    cmdline_func_t set_func;  // CALL_FUNCTION
    int param;
    const char *resource_name;     // SET_RESOURCE
    ResourceValue resource_value;  // given when the option takes no argument
    const char *param_name;        // "<name>", shown in the help; may be null
    const char *description;
};

constexpr CmdlineOption CMDLINE_LIST_END = {nullptr, SET_RESOURCE, 0, nullptr, 0, nullptr, 0, nullptr, nullptr};

int cmdline_init();
int cmdline_register_options(const CmdlineOption *table);
int cmdline_parse(int *argc, char **argv);
char *cmdline_usage_text();
void cmdline_show_help(int unused);
// The help's layout of options: name, argument name, tab and description;
// an empty line after the last.
void cmdline_print_options(FILE *f, int num_options, const CmdlineOption *options);
int cmdline_get_num_options();
const CmdlineOption *cmdline_get_options();
