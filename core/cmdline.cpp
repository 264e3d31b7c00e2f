// Registry of command-line options and the parser that applies them.
//
// Modules register static tables after all settings are registered; the
// registry keeps copies of the records in registration order, which is the
// order of matching and of the help text. An option sets a setting or calls
// its module's function. Every parse error is reported through the start-up
// error output and stops parsing; options already applied stay applied.
#include "core/cmdline.h"

#include <cstdlib>
#include <cstring>

#include "core/platform/platform.h"
#include "core/uihooks.h"
#include "core/util.h"

static CmdlineOption *cmdline_options = nullptr;
static int cmdline_count = 0;
static int cmdline_capacity = 0;

int cmdline_init()
{
    free(cmdline_options);
    cmdline_capacity = 100;
    cmdline_count = 0;
    cmdline_options = (CmdlineOption *)xmalloc(sizeof(CmdlineOption) * (size_t)cmdline_capacity);
    return 0;
}

int cmdline_register_options(const CmdlineOption *table)
{
    if (cmdline_options == nullptr)
        cmdline_init();
    for (const CmdlineOption *o = table; o->name != nullptr; o++) {
        if (cmdline_count == cmdline_capacity) {
            cmdline_capacity *= 2;
            cmdline_options = (CmdlineOption *)xrealloc(cmdline_options,
                                                        sizeof(CmdlineOption) * (size_t)cmdline_capacity);
        }
        cmdline_options[cmdline_count++] = *o;
    }
    return 0;
}

int cmdline_get_num_options()
{
    return cmdline_count;
}

const CmdlineOption *cmdline_get_options()
{
    return cmdline_options;
}

// The option a word names: exact match, else the one name it begins.
// Reports and returns null for an unknown or ambiguous word.
static const CmdlineOption *cmdline_match(const char *word)
{
    size_t len = strlen(word);
    const CmdlineOption *prefix_match = nullptr;
    for (int i = 0; i < cmdline_count; i++) {
        const char *name = cmdline_options[i].name;
        if (strncmp(name, word, len) != 0)
            continue;
        if (name[len] == '\0')
            return &cmdline_options[i];
        if (prefix_match != nullptr) {
            platform_startup_error("Option '%s' is ambiguous.\n", word);
            return nullptr;
        }
        prefix_match = &cmdline_options[i];
    }
    if (prefix_match == nullptr)
        platform_startup_error("Unknown option '%s'.\n", word);
    return prefix_match;
}

int cmdline_parse(int *argc, char **argv)
{
    int num_args = *argc;
    int i = 1;
    while (i < num_args) {
        const char *word = argv[i];
        if (word[0] != '-' && word[0] != '+')
            break;
        if (word[1] == '\0') {
            platform_startup_error("Invalid option '%s'.\n", word);
            return -1;
        }
        if (word[1] == '-') {
            i++;
            break;
        }

        const CmdlineOption *o = cmdline_match(word);
        if (o == nullptr)
            return -1;
        if (o->need_arg && i + 1 >= num_args) {
            platform_startup_error("Option '%s' requires a parameter.\n", o->name);
            return -1;
        }
        const char *arg = o->need_arg ? argv[i + 1] : nullptr;

        int rc;
        switch (o->type) {
        case SET_RESOURCE:
            if (o->need_arg)
                rc = resources_set_value_string(o->resource_name, arg);
            else
                rc = resources_set_value(o->resource_name, o->resource_value);
            break;
        case CALL_FUNCTION:
            rc = o->set_func(arg, o->param);
            break;
        default:
            platform_startup_error("Invalid type for option '%s'.\n", o->name);
            return -1;
        }
        if (rc < 0) {
            if (o->need_arg)
                platform_startup_error("Argument '%s' not valid for option `%s'.\n", arg, o->name);
            else
                platform_startup_error("Option '%s' not valid.\n", o->name);
            return -1;
        }
        i += o->need_arg ? 2 : 1;
    }

    // With no argument 0 at all (argc 0) nothing is left over either.
    int left = num_args > i ? num_args - i : 0;
    for (int j = 0; j < left; j++)
        argv[1 + j] = argv[i + j];
    *argc = left;
    return 0;
}

char *cmdline_usage_text()
{
    char *text = stralloc("\n");
    for (int i = 0; i < cmdline_count; i++) {
        const CmdlineOption *o = &cmdline_options[i];
        char *line;
        if (o->need_arg && o->param_name != nullptr)
            line = util_format("%s %s\n\t%s\n", o->name, o->param_name, o->description);
        else
            line = util_format("%s\n\t%s\n", o->name, o->description);
        char *joined = util_join_strings(text, line, nullptr);
        free(text);
        free(line);
        text = joined;
    }
    return text;
}

void cmdline_print_options(FILE *f, int num_options, const CmdlineOption *options)
{
    for (int i = 0; i < num_options; i++) {
        const CmdlineOption *o = &options[i];
        fputs(o->name, f);
        if (o->need_arg && o->param_name != nullptr)
            fprintf(f, " %s", o->param_name);
        fprintf(f, "\n\t%s\n", o->description);
    }
    fputc('\n', f);
}

void cmdline_show_help(int /*unused*/)
{
    ui_hooks.cmdline_show_help(cmdline_count, cmdline_options);
}
