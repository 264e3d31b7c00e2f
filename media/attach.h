// Attaching and detaching disk images on units 8 to 11, and the per-unit
// attach settings (read-only flag, file-system device).
#pragma once

int attach_resources_init();
int attach_cmdline_options_init();
void attach_init();
// 0, or -1 when the image cannot be attached (the caller reports it).
int attach_disk(int unit, const char *path);
void attach_shutdown();
