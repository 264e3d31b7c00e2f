// The file-system device: a host folder as a drive on units 8 to 11.
#pragma once

int fsdevice_resources_init();
int fsdevice_cmdline_options_init();
