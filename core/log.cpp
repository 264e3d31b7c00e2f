// The one log output of the program: named logs, one line per message.
//
// A message is "<name>: <level text><text>\n"; the default log and logs with
// an empty name carry no prefix. The output is unbuffered, so a crash loses
// nothing already logged. Once the output is chosen and named logs use it,
// log_init can no longer change it.
//
// Lines written before the output is open (settings read at start-up, a bad
// option) are kept, up to a bound, and written out when it opens. The user
// started us from a terminal: lines of the terminal level and above (errors,
// or every line in console and player mode) are copied to standard error,
// unless the output already is standard output or standard error, so each
// line reaches the terminal once.
#include "core/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/cmdline.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"

static char **log_names = nullptr;  // one slot per handle, null = free
static int log_num_names = 0;
static FILE *log_file = nullptr;
static char *log_file_name = nullptr;
static volatile int log_fd = -1;  // read by the fault handler
static int log_output_chosen = 0;  // log_init or log_set_file has run
static int log_terminal_level = LOG_LEVEL_ERROR;

// Lines logged before the output was chosen, with their levels.
enum { LOG_PENDING_MAX = 256 };
static struct {
    char *line;
    int level;
    int shown;  // already copied to the terminal
} log_pending[LOG_PENDING_MAX];
static int log_num_pending = 0;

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

// 1 when a line of this level goes to standard error as well: the output
// is not already the terminal's standard output or error.
static int log_copies_to_terminal(int level)
{
    if (level < log_terminal_level)
        return 0;
    int fd = log_file != nullptr ? fileno(log_file) : -1;
    return fd != STDOUT_FILENO && fd != STDERR_FILENO;
}

static void log_write_terminal(const char *line)
{
    fputs(line, stderr);
    fflush(stderr);
}

static void log_drop_pending()
{
    for (int i = 0; i < log_num_pending; i++)
        free(log_pending[i].line);
    log_num_pending = 0;
}

// The kept lines go to the output (and to the terminal by their levels).
static void log_write_pending()
{
    for (int i = 0; i < log_num_pending; i++) {
        int shown = log_pending[i].shown;
        if (log_file != nullptr && !(shown && fileno(log_file) == STDERR_FILENO))
            fputs(log_pending[i].line, log_file);
        if (!shown && log_copies_to_terminal(log_pending[i].level))
            log_write_terminal(log_pending[i].line);
    }
    log_drop_pending();
}

void log_set_terminal_level(int level)
{
    log_terminal_level = level;
}

void log_show_kept_lines()
{
    for (int i = 0; i < log_num_pending; i++) {
        if (!log_pending[i].shown && log_pending[i].level >= log_terminal_level) {
            log_write_terminal(log_pending[i].line);
            log_pending[i].shown = 1;
        }
    }
}

int log_init()
{
    // Once logs write to an output, it stays. A log opened before any output
    // (a setter that warns while orba.ini is read) keeps its lines pending.
    if (log_names != nullptr && log_output_chosen)
        return -1;

    FILE *f;
    if (log_file_name == nullptr || *log_file_name == '\0')
        f = platform_open_default_log_file();
    else if (strcmp(log_file_name, "-") == 0)
        f = stdout;
    else if (strcmp(log_file_name, "/dev/stderr") == 0)
        // Our own stream: opening the name again would write from offset 0
        // over what a redirection of standard error already holds.
        f = stderr;
    else if (strcmp(log_file_name, "/dev/stdout") == 0)
        f = stdout;
    else
        f = fopen(log_file_name, "w");
    int open_errno = errno;
    log_output_chosen = 1;
    log_file = f;
    log_fd = f != nullptr ? fileno(f) : -1;
    if (f != nullptr)
        setvbuf(f, nullptr, _IONBF, 0);
    log_write_pending();
    if (f == nullptr) {
        // The caller's report says only that there is no log; this one,
        // with no output, reaches the terminal.
        char *name = log_file_name != nullptr && *log_file_name != '\0'
                         ? stralloc(log_file_name)
                         : util_join_strings(platform_config_dir(), "/orba.log", nullptr);
        log_error(LOG_HANDLE_DEFAULT, "Cannot open the log file `%s': %s.", name, strerror(open_errno));
        free(name);
        return -1;
    }
    return 0;
}

int log_set_file(FILE *f)
{
    if (f == nullptr)
        return -1;
    log_output_chosen = 1;
    log_drop_pending();
    log_file = f;
    log_fd = fileno(f);
    return 0;
}

int log_is_open()
{
    return log_output_chosen;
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

// One whole line: the prefix, the message (the C library's formatting,
// floating point included) and the line feed. Null when formatting fails.
static char *log_format_line(const char *prefix, const char *format, va_list ap)
{
    char *text = nullptr;
    if (vasprintf(&text, format, ap) < 0)
        return nullptr;
    char *line = util_join_strings(prefix, text, "\n", nullptr);
    free(text);
    return line;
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
    if (log_file != nullptr || log_output_chosen) {
        char *line = log_format_line(prefix, format, ap);
        if (line == nullptr || (log_file != nullptr && fputs(line, log_file) == EOF))
            rc = -1;
        if (line != nullptr && log_copies_to_terminal(level))
            log_write_terminal(line);
        free(line);
    } else if (log_num_pending < LOG_PENDING_MAX) {
        char *line = log_format_line(prefix, format, ap);
        if (line != nullptr) {
            log_pending[log_num_pending].line = line;
            log_pending[log_num_pending].level = level;
            log_pending[log_num_pending].shown = 0;
            log_num_pending++;
        }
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
