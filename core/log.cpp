// The one log output of the program: named logs, one line per message.
//
// A message is "<name>: <level text><text>\n"; the default log and logs with
// an empty name carry no prefix. The output is unbuffered, so a crash loses
// nothing already logged. log_init must run before the first log_open: the
// main program opens the output before any module opens its named log.
#include "core/log.h"

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"

static char **log_names = nullptr;  // one slot per handle, null = free
static int log_num_names = 0;
static FILE *log_file = nullptr;
static char *log_file_name = nullptr;
static volatile int log_fd = -1;  // read by the fault handler

static const char *const log_level_text[] = {"", "Warning - ", "Error - "};

static int log_set_logfile_name(const char *name, int /*param*/)
{
    util_replace_string(&log_file_name, name);
    return 0;
}

static const Resource log_resources[] = {
    resource_string("LogFileName", "", &log_file_name, log_set_logfile_name),
    RESOURCE_LIST_END,
};

int log_resources_init()
{
    return resources_register(log_resources);
}

static const CmdlineOption log_cmdline_options[] = {
    {"-logfile", SET_RESOURCE, 1, nullptr, 0, "LogFileName", 0, "<name>", "Specify log file name"},
    CMDLINE_LIST_END,
};

int log_cmdline_options_init()
{
    return cmdline_register_options(log_cmdline_options);
}

int log_init()
{
    if (log_names != nullptr)
        return -1;

    FILE *f;
    if (log_file_name == nullptr || *log_file_name == '\0')
        f = platform_open_default_log_file();
    else if (strcmp(log_file_name, "-") == 0)
        f = stdout;
    else
        f = fopen(log_file_name, "w");
    if (f == nullptr)
        return -1;
    setvbuf(f, nullptr, _IONBF, 0);
    log_file = f;
    log_fd = fileno(f);
    return 0;
}

int log_set_file(FILE *f)
{
    if (f == nullptr)
        return -1;
    log_file = f;
    log_fd = fileno(f);
    return 0;
}

int log_file_descriptor()
{
    return log_fd;
}

LogHandle log_open(const char *name)
{
    int i;
    for (i = 0; i < log_num_names; i++) {
        if (log_names[i] == nullptr)
            break;
    }
    if (i == log_num_names) {
        log_names = (char **)xrealloc(log_names, sizeof(char *) * (size_t)(log_num_names + 1));
        log_num_names++;
    }
    log_names[i] = stralloc(name);
    return i;
}

int log_close(LogHandle handle)
{
    if (handle < 0 || handle >= log_num_names || log_names[handle] == nullptr)
        return -1;
    free(log_names[handle]);
    log_names[handle] = nullptr;
    return 0;
}

int log_message_va(LogHandle handle, int level, const char *format, va_list ap)
{
    if (handle == LOG_HANDLE_NONE)
        return -1;
    const char *name = nullptr;
    if (handle != LOG_HANDLE_DEFAULT) {
        if (handle < 0 || handle >= log_num_names || log_names[handle] == nullptr)
            return -1;
        name = log_names[handle];
    }
    if (level < LOG_LEVEL_MESSAGE || level > LOG_LEVEL_ERROR)
        level = LOG_LEVEL_MESSAGE;

    char *prefix;
    if (name == nullptr || *name == '\0')
        prefix = stralloc("");
    else
        prefix = util_join_strings(name, ": ", log_level_text[level], nullptr);

    int rc = 0;
    if (log_file != nullptr) {
        if (fputs(prefix, log_file) == EOF || vfprintf(log_file, format, ap) < 0 ||
            fputc('\n', log_file) == EOF)
            rc = -1;
    } else {
        char *text = util_format_va(format, ap);
        char *piece = text;
        for (;;) {
            char *nl = strchr(piece, '\n');
            if (nl != nullptr)
                *nl = '\0';
            if (platform_log_line(*piece ? prefix : "", piece) < 0) {
                rc = -1;
                break;
            }
            if (nl == nullptr)
                break;
            piece = nl + 1;
        }
        free(text);
    }
    free(prefix);
    return rc;
}

int log_message(LogHandle handle, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int rc = log_message_va(handle, LOG_LEVEL_MESSAGE, format, ap);
    va_end(ap);
    return rc;
}

int log_warning(LogHandle handle, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int rc = log_message_va(handle, LOG_LEVEL_WARNING, format, ap);
    va_end(ap);
    return rc;
}

int log_error(LogHandle handle, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int rc = log_message_va(handle, LOG_LEVEL_ERROR, format, ap);
    va_end(ap);
    return rc;
}

int log_debug(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int rc = log_message_va(LOG_HANDLE_DEFAULT, LOG_LEVEL_MESSAGE, format, ap);
    va_end(ap);
    return rc;
}
