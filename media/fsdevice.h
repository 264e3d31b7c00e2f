// The file-system device: a host folder as a drive on units 8 to 11.
#pragma once

int fsdevice_resources_init();
int fsdevice_cmdline_options_init();
// Registers the unit as file-system device on the serial bus; 0 on success.
int fsdevice_attach(int unit, const char *name);
