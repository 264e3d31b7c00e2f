// The monitor's window: what the monitor core calls to show its text and to
// read command lines. The stand-in in mon_window_stdio.cpp serves these on
// standard input and output; the desktop program installs its monitor
// window with monitor_window_use, and every call then goes there.
#pragma once

#include <cstdarg>

struct MonitorInterface;

// The text pane of the monitor window.
struct Console {
    int console_xres;           // columns
    int console_yres;           // rows
    int console_can_stay_open;  // may be kept (suspended) between two entries
    int console_cannot_output;
};

Console *monitor_window_open();
Console *monitor_window_resume();
void monitor_window_set_interfaces(MonitorInterface **interfaces, int count);
void monitor_window_update();
void monitor_window_suspend();
void monitor_window_close();
// Writes the text; negative when the window refused it.
int monitor_window_out(const char *text);
// Waits for a typed line (a new string the caller frees) or for a command
// handed over with mon_set_command (then null may be returned).
char *monitor_window_get_line(char *const *pending_command);
int console_out(Console *console, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The stand-in's line source: returns a new string (without line feed) or
// null when its input has ended. The default reads standard input. Once the
// input has ended every further line read is "x", so the machine goes on.
typedef char *(*monitor_window_line_source_t)();
void monitor_window_set_line_source(monitor_window_line_source_t source);
// The stand-in's text sink: returns negative to refuse the text. The
// default writes standard output.
typedef int (*monitor_window_output_t)(const char *text);
void monitor_window_set_output(monitor_window_output_t output);

// A window for the monitor: one entry per call above.
struct MonitorWindowOps {
    Console *(*open)();
    Console *(*resume)();
    void (*set_interfaces)(MonitorInterface **interfaces, int count);
    void (*update)();
    void (*suspend)();
    void (*close)();
    int (*out)(const char *text);
    char *(*get_line)(char *const *pending_command);
    int (*console_out)(Console *console, const char *text);
};
// Null goes back to the stand-in.
void monitor_window_use(const MonitorWindowOps *ops);
