// One log output for the whole program: named logs, one line per message.
#pragma once

#include <cstdarg>
#include <cstdio>

typedef int LogHandle;
constexpr LogHandle LOG_HANDLE_NONE = -1;     // drops every message
constexpr LogHandle LOG_HANDLE_DEFAULT = -2;  // written without name or level

constexpr int LOG_LEVEL_MESSAGE = 0;
constexpr int LOG_LEVEL_WARNING = 1;
constexpr int LOG_LEVEL_ERROR = 2;

int log_resources_init();
int log_cmdline_options_init();
// Opens the output and writes the lines logged before it; -1 when it cannot
// be opened (those lines then reach only the terminal, by their levels).
int log_init();
int log_set_file(FILE *f);
// 1 once log_init or log_set_file has chosen the output.
int log_is_open();
// Lines of this level and above are copied to standard error, unless the
// output is standard output or standard error itself. LOG_LEVEL_ERROR at
// start; LOG_LEVEL_MESSAGE copies every line (console and player mode).
void log_set_terminal_level(int level);
// Before the output opens: copies the kept lines of the terminal level to
// standard error now (a start-up message box waits for the user), so that
// they are not copied again when the output opens.
void log_show_kept_lines();
// File descriptor of the log output, or -1; safe to call in a signal handler.
int log_file_descriptor();
LogHandle log_open(const char *name);
int log_close(LogHandle handle);

int log_message(LogHandle handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_warning(LogHandle handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_error(LogHandle handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_message_va(LogHandle handle, int level, const char *format, va_list ap);
