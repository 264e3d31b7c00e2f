// ROM sets: named groups of settings (as a rule the ROM image names of the
// machine and its drives), read and written in the settings-file line
// format, and an in-memory archive of named sets with its own text file.
#pragma once

int romset_load(const char *filename);
int romset_dump(const char *filename, const char *const *resource_list);

int romset_archive_load(const char *filename, int autoselect);
int romset_archive_save(const char *filename);
int romset_archive_item_save(const char *filename, const char *romset_name);
int romset_archive_item_select(const char *romset_name);
int romset_archive_item_create(const char *romset_name, const char *const *resource_list);
int romset_archive_item_delete(const char *romset_name);
int romset_archive_clear();
int romset_archive_get_number();
const char *romset_archive_get_item(int number);
