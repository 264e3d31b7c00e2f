// Relative files of the virtual drive: opening one loads its side sectors,
// the P command selects a record, and the channel then delivers that
// record's bytes. Records are read only; nothing is created or enlarged.
#pragma once

struct Vdrive;

// Opens a relative file on the channel of secondary; the channel must hold
// the file's directory entry in its slot when the file exists. 0.
int vdrive_rel_open(Vdrive *drive, int secondary, int record_length);
// Loads the side sectors of the channel's file into the drive; 0 or -1.
int vdrive_rel_read_side_sectors(Vdrive *drive, int secondary);
// Selects a record (1 = first; 0 counts as 1) and a position in it (1 = first
// byte; 0 counts as 1): 0, 50 past the end of the file (the channel then
// holds a lone carriage return) or for a malformed file, 66 for a position beyond the record or an unreadable block, 70 for a
// channel without a relative file.
int vdrive_rel_position(Vdrive *drive, int secondary, int record_low, int record_high, int position);
