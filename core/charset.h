// Conversion between host text (ASCII) and the Commodore character code
// (PETSCII), and from PETSCII to the screen codes of video memory.
#pragma once

#include <cstddef>

#include "core/types.h"

constexpr int CONVERT_TO_PETSCII = 0;
constexpr int CONVERT_TO_ASCII = 1;
constexpr int CONVERT_TO_ASCII_WITH_CTRLS = 2;

BYTE charset_petscii_to_ascii(BYTE code, int keep_controls);
BYTE charset_ascii_to_petscii(BYTE c);
// In place, byte by byte; an unknown rule logs an error and changes nothing.
char *charset_convert_string(char *text, int rule);
BYTE charset_petscii_to_screencode(BYTE code);
// A new buffer (no terminating zero) of the text's length, converted.
void charset_petscii_to_screencode_string(const char *text, BYTE **buffer, size_t *length);
