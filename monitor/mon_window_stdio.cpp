// Stand-in for the monitor window: the monitor's text goes to standard
// output and its command lines come from a line source (standard input by
// default, or what the run harness or a test hands in). A window installed
// with monitor_window_use takes every call instead.
//
// The pane is 80 columns by 25 rows and may stay open between entries.
// When the input has ended, every line read is "x": the monitor leaves and
// the machine runs on instead of waiting for input that never comes.
#include "monitor/mon_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util.h"

static Console mon_window_console = {80, 25, 1, 0};
static const MonitorWindowOps *mon_window_ops;

void monitor_window_use(const MonitorWindowOps *ops)
{
    mon_window_ops = ops;
}

static char *mon_window_read_stdin()
{
    char *line = nullptr;
    size_t size = 0;
    ssize_t n = getline(&line, &size, stdin);
    if (n < 0) {
        free(line);
        return nullptr;
    }
    if (n > 0 && line[n - 1] == '\n')
        line[n - 1] = '\0';
    return line;
}

static monitor_window_line_source_t mon_window_source = mon_window_read_stdin;

void monitor_window_set_line_source(monitor_window_line_source_t source)
{
    mon_window_source = source ? source : mon_window_read_stdin;
}

Console *monitor_window_open()
{
    if (mon_window_ops)
        return mon_window_ops->open();
    return &mon_window_console;
}

Console *monitor_window_resume()
{
    if (mon_window_ops)
        return mon_window_ops->resume();
    return &mon_window_console;
}

void monitor_window_set_interfaces(MonitorInterface **interfaces, int count)
{
    if (mon_window_ops)
        mon_window_ops->set_interfaces(interfaces, count);
}

void monitor_window_update()
{
    if (mon_window_ops) {
        mon_window_ops->update();
        return;
    }
    std::fflush(stdout);
}

void monitor_window_suspend()
{
    if (mon_window_ops) {
        mon_window_ops->suspend();
        return;
    }
    std::fflush(stdout);
}

void monitor_window_close()
{
    if (mon_window_ops) {
        mon_window_ops->close();
        return;
    }
    std::fflush(stdout);
}

static int mon_window_write_stdout(const char *text)
{
    return std::fputs(text, stdout) < 0 ? -1 : 0;
}

static monitor_window_output_t mon_window_output = mon_window_write_stdout;

void monitor_window_set_output(monitor_window_output_t output)
{
    mon_window_output = output ? output : mon_window_write_stdout;
}

int monitor_window_out(const char *text)
{
    if (mon_window_ops)
        return mon_window_ops->out(text);
    return mon_window_output(text);
}

char *monitor_window_get_line(char *const *pending_command)
{
    if (mon_window_ops)
        return mon_window_ops->get_line(pending_command);
    std::fflush(stdout);
    char *line = mon_window_source();
    return line ? line : util_format("x");
}

int console_out(Console *console, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    int n = mon_window_ops ? mon_window_ops->console_out(console, text) : monitor_window_out(text);
    free(text);
    return n;
}
