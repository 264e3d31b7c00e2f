// The directory of a virtual drive's disk: searching entries by pattern and
// type (or for a free entry), growing the directory, removing files,
// preparing the entry of a file being written, and the "$" listing.
#pragma once

#include "core/types.h"

struct Vdrive;
struct VdriveChannel;

void vdrive_dir_find_first_slot(Vdrive *drive, const BYTE *pattern, int length, int type);
// The next matching entry (32 bytes, valid until the next search call), or
// null. The drive's directory state then designates the entry.
BYTE *vdrive_dir_find_next_slot(Vdrive *drive);
int vdrive_dir_remove_slot(Vdrive *drive, const BYTE *entry);
// Removes the entry the last search returned (frees its data and side-sector
// chains, writes the BAM and the directory block): names with wildcard
// characters cannot pick another file. 0, or -1 when a write failed (the
// BAM buffer is then read from the disk again).
int vdrive_dir_remove_current_slot(Vdrive *drive);
void vdrive_dir_create_slot(VdriveChannel *channel, const BYTE *name, int length, int type);
// Length of the listing written to out (room for 10240 bytes), or -1.
int vdrive_dir_create_directory_listing(Vdrive *drive, const BYTE *pattern, int length, int type,
                                        BYTE *out);
// Writes the buffered directory block back where it was read from.
int vdrive_dir_write_buffer(Vdrive *drive);
// Three-letter name of a file type (low three bits).
const char *vdrive_dir_type_name(int type);
