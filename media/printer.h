// Printers on the serial bus and on the user port.
#pragma once

#include "core/types.h"

void printer_init();
void printer_reset();
int printer_resources_init();
int printer_cmdline_options_init();
void printer_userport_write_data(BYTE b);
void printer_userport_write_strobe(int value);
// Registers the enabled serial printers with the serial device layer; 0 or -1.
int printer_serial_late_init();
