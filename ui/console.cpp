// Console windows. There is no window class to register; in the terminal
// form the monitor and the log use standard input and output, on the
// desktop the monitor's pane lives in ui/console_window.cpp.
#include "ui/console.h"

#include "ui/console_window.h"

int console_init()
{
    return 0;
}

void console_close_all()
{
    console_close_all_panes();
}
