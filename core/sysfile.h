// System-file locator: finds ROM images, palettes and the printer font along
// the search path of the Directory setting ("$$" stands for the program's
// default folders) and loads ROM images with a tolerant size check.
#pragma once

#include <cstdio>

#include "core/types.h"

int sysfile_init(const char *machine_name);
int sysfile_resources_init();
int sysfile_cmdline_options_init();
void sysfile_shutdown();

int sysfile_set_search_path(const char *value, int param);
// The expanded search path (";"-separated absolute folders); module-owned.
const char *sysfile_search_path();

// Opens name (found along the search path) with mode; the full path goes to
// *complete_path (the caller frees it) when asked for, null on failure.
FILE *sysfile_open(const char *name, char **complete_path, const char *mode);
int sysfile_locate(const char *name, char **complete_path);
// Loads a ROM image of min_size..max_size bytes; a short one ends where a
// full one would. The number of bytes loaded, or -1.
int sysfile_load(const char *name, BYTE *dest, int min_size, int max_size);

// Access modes of util_find_in_search_path (those of access(2)).
constexpr int SYSFILE_ACCESS_READ = 4;
// A name holding "/" is made absolute, not searched; otherwise the first
// folder of the ";"-separated list that holds it with the given access mode.
// New heap text, or null.
char *util_find_in_search_path(const char *name, const char *path, int mode);
