// Console windows. In the terminal form there is no window to register:
// the monitor and the log use standard input and output.
#include "ui/console.h"

int console_init()
{
    return 0;
}

void console_close_all()
{
}
