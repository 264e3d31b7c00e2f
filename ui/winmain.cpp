// The window program's entry point: the desktop user interface takes its
// place in the hook table, then main_program starts everything. A start-up
// failure ends the process with a non-zero status, so scripts can see it.
#include "app/main.h"
#include "ui/ui.h"

int main(int argc, char **argv)
{
    ui_register_hooks();
    return main_program(argc, argv) < 0 ? 1 : 0;
}
