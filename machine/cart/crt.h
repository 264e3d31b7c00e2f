// CRT cartridge files: the reader that fills an attach's load buffer from a
// file's CHIP packets by the rule of its hardware type, and the writer of
// the Expert cartridge's RAM.
#pragma once

#include "core/types.h"

// Read a CRT file into buffer (CARTRIDGE_LOAD_BUFFER_SIZE bytes). On success
// *kind is the cartridge kind the file selects (hardware type 0 becomes -3,
// -2 or -6). On failure -1, one message in the log naming the file and the
// reason, and *kind untouched.
int cartridge_read_crt(const char *path, BYTE *buffer, int *kind);

// 1 when the file opens and begins with the CRT signature, else 0; quiet.
int cartridge_is_crt_file(const char *path);

// Write a CRT file of hardware type 6 holding the first 8 KB of ram
// (8272 bytes in all); -1 on any failure, the partial file removed.
int expert_crt_save(const char *path, const BYTE *ram);

// Report why an image was refused: to the log "Cartridge" once the machine
// is set up; before that (command-line attaches run before the log opens)
// through the start-up error output, so the reason is not lost.
void cartridge_log_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
