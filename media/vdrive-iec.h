// The five callbacks through which the serial device layer drives a virtual
// drive (open, read, write, close, flush of a channel by secondary address),
// and the block writer of files being saved. They return a serial status:
// 0, $40 end of file, $80 device not present, 2 error (the DOS code is then
// in the command channel).
#pragma once

#include "core/types.h"

struct Vdrive;
struct VdriveChannel;

int vdrive_iec_attach(int unit, const char *name);
int vdrive_iec_open(Vdrive *drive, const char *name, int length, int secondary);
int vdrive_iec_read(Vdrive *drive, BYTE *data, int secondary);
int vdrive_iec_write(Vdrive *drive, BYTE data, int secondary);
int vdrive_iec_close(Vdrive *drive, int secondary);
void vdrive_iec_flush(Vdrive *drive, int secondary);
int vdrive_iec_write_block(Vdrive *drive, VdriveChannel *p, int count);
