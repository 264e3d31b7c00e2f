// Relative files of the virtual drive.
#pragma once

struct Vdrive;

// Opens a relative file on a channel; a serial status.
int vdrive_rel_open(Vdrive *drive, int secondary, int record_length);
