// The virtual drive's command channel: the status line with the DOS error
// table, and the execution of commands sent to channel 15.
#pragma once

#include "core/types.h"

struct Vdrive;

// DOS error codes used by the drive.
constexpr int CBMDOS_IPE_OK = 0;
constexpr int CBMDOS_IPE_DELETED = 1;
constexpr int CBMDOS_IPE_READ_ERROR_BNF = 20;
constexpr int CBMDOS_IPE_WRITE_PROTECT_ON = 26;
constexpr int CBMDOS_IPE_INVAL = 30;
constexpr int CBMDOS_IPE_INVAL_CMD = 31;
constexpr int CBMDOS_IPE_LONG_LINE = 32;
constexpr int CBMDOS_IPE_NO_NAME = 34;
constexpr int CBMDOS_IPE_FILE_NOT_OPEN = 61;
constexpr int CBMDOS_IPE_NOT_FOUND = 62;
constexpr int CBMDOS_IPE_FILE_EXISTS = 63;
constexpr int CBMDOS_IPE_BAD_TYPE = 64;
constexpr int CBMDOS_IPE_NO_RECORD = 50;
constexpr int CBMDOS_IPE_NO_BLOCK = 65;
constexpr int CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR = 66;
constexpr int CBMDOS_IPE_NO_CHANNEL = 70;
constexpr int CBMDOS_IPE_DISK_FULL = 72;
constexpr int CBMDOS_IPE_DOS_VERSION = 73;
constexpr int CBMDOS_IPE_NOT_READY = 74;
constexpr int CBMDOS_IPE_WRITE_FILE_OPEN = 60;

// The message of a DOS error code ("UNKNOWN ERROR NUMBER" when not in the table).
const char *cbmdos_errortext(int code);
void vdrive_command_set_error(Vdrive *drive, int code, int track, int sector);
// The command's result code, also left in the status line.
int vdrive_command_execute(Vdrive *drive, const BYTE *command, int length);
// M-R: count bytes (0 or above 128: 128) from address up into the drive's
// memory-read buffer; 4, which makes the status step deliver exactly them.
int vdrive_command_memory_read(Vdrive *drive, int address, int count);
// V: rebuilds the BAM from the directory; entries never closed are deleted.
int vdrive_command_validate(Vdrive *drive);
