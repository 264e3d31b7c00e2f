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
int log_init();
int log_set_file(FILE *f);
// File descriptor of the log output, or -1; safe to call in a signal handler.
int log_file_descriptor();
LogHandle log_open(const char *name);
int log_close(LogHandle handle);

int log_message(LogHandle handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_warning(LogHandle handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_error(LogHandle handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_message_va(LogHandle handle, int level, const char *format, va_list ap);
