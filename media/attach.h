// Attaching and detaching disk images on units 8 to 11, and the per-unit
// attach settings (read-only flag, file-system device).
#pragma once

struct Vdrive;

int attach_resources_init();
int attach_cmdline_options_init();
void attach_init();
// 0, or -1 when the image cannot be attached (the unit keeps its old image
// when the new file does not open).
int attach_disk(int unit, const char *path);
// One unit, or all four with -1.
void attach_detach_disk(int unit);
void attach_shutdown();
const char *attach_get_disk_name(int unit);
Vdrive *attach_get_vdrive(int unit);
