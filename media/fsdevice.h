// The file-system device: a host folder as a disk unit (8 to 11). LOAD,
// SAVE, "$" listings and a few channel-15 commands act on host files, plain
// or in P00 containers; every path stays inside the unit's folder.
#pragma once

int fsdevice_resources_init();
int fsdevice_cmdline_options_init();
// Registers the unit as file-system device on the serial bus; 0, or 1 when
// the serial layer refuses it.
int fsdevice_attach(int unit, const char *name);
// Sets FSDevice<unit>Dir (null: the empty text).
void fsdevice_set_directory(const char *path, int unit);
// FSDevice<unit>Dir, or null for a unit outside 8-11.
const char *fsdevice_get_path(int unit);
