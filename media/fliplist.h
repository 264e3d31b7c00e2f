// The fliplist: a ring of disk image names per unit (8 and 9) through which
// the user steps, each step attaching the next or previous image. Rings can
// be saved to and loaded from a text file "# Orba fliplist file".
#pragma once

struct FliplistEntry;

// Remembers the image attach_disk attached last (a copy of path, and its unit).
void fliplist_set_current(int unit, const char *path);
// Adds the current image to its unit's ring as the new head; unit unused.
void fliplist_add_image(int unit);
// Removes name (null: the head) from the unit's ring.
void fliplist_remove(int unit, const char *name);
// Steps the head (direction 1 next, 0 previous) and attaches it: the result
// of attach_disk, or 0 for an empty ring.
int fliplist_attach_head(int unit, int direction);
const char *fliplist_get_head(int unit);
const char *fliplist_get_next(int unit);
const char *fliplist_get_prev(int unit);
FliplistEntry *fliplist_init_iterate(int unit);
FliplistEntry *fliplist_next_iterate(int unit);
const char *fliplist_get_image(FliplistEntry *entry);
int fliplist_get_unit(FliplistEntry *entry);
void fliplist_clear_list(int unit);
// 0 or -1.
int fliplist_save_list(int unit, const char *path);
int fliplist_load_list(int unit, const char *path, int autoattach);
void fliplist_log_list(int unit);
