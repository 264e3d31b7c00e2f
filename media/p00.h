// P00-family files: one Commodore file in a host folder, behind a 26-byte
// header that keeps its 16-character CBM name. The host name's extension is
// a type letter (D S P U R, either case) and two digits that tell apart
// files whose short host names collide.
#pragma once

#include <cstdio>

constexpr int P00_HEADER_SIZE = 26;
constexpr int P00_NAME_LENGTH = 16;

// The file type 0-4 (DEL SEQ PRG USR REL) from the extension after the last
// dot, or -1 when the name is not of the family.
int p00_check_name(const char *name);
// The type letter that p00_check_name maps to type (0-4), or 0.
char p00_type_letter(int type);
// Reads the header from the current position (the file's start). 0, or -1
// when 26 bytes cannot be read or the signature is wrong. name gets the 16
// name bytes and always a terminating zero.
int p00_read_header(FILE *f, char name[17], int *record_length);
// Writes the header at the start of the file: 1 when written, 0 when the
// write failed, -1 when the file cannot be set back to its start.
int p00_write_header(FILE *f, const char name[17], int record_length);
