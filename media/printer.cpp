// Printers. No printer is built yet: the user-port printer is never enabled,
// so a strobe only remembers its level and never pulses CIA2's FLAG line.
#include "media/printer.h"

static BYTE printer_userport_data;
static int printer_userport_strobe;

void printer_init()
{
}

void printer_reset()
{
}

int printer_resources_init()
{
    return 0;
}

int printer_cmdline_options_init()
{
    return 0;
}

void printer_userport_write_data(BYTE b)
{
    printer_userport_data = b;
}

void printer_userport_write_strobe(int value)
{
    (void)printer_userport_data;
    printer_userport_strobe = value;
}

// No serial printer exists yet, so none is registered.
int printer_serial_late_init()
{
    return 0;
}
