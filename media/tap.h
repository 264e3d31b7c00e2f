// TAP tape images: a 20-byte header and the pulse data, one byte per pulse
// interval (8 cycles per unit), a zero byte being a long gap (version 0) or
// the start of a four-byte entry with the exact interval (version 1).
#pragma once

#include <cstdio>

#include "core/types.h"

constexpr int TAP_HEADER_SIZE = 20;
constexpr int TAP_LENGTH_OFFSET = 16;

// The datasette owns the fields after `data_offset`.
struct TapImage {
    char *path;
    FILE *fd;
    int size;  // bytes of pulse data; grows while recording
    BYTE version;
    BYTE system;
    int current_file_seek_position;  // byte offset inside the pulse data
    int data_offset;                 // TAP_HEADER_SIZE
    int cycle_counter;               // tape position, in units of 8 cycles
    int cycle_counter_total;         // tape length, in units of 8 cycles
    int counter;                     // 0-999, as the user sees it
    int mode;                        // DATASETTE_CONTROL_*
    int read_only;
    int has_changed;  // pulses were recorded: the length is rewritten at close
};

// The image, or null (no message) when the file is missing, is no TAP or
// holds two data bytes or fewer. Opened for writing when the file allows it.
TapImage *tap_open(const char *path);
// 1 when the bytes begin with a TAP signature.
int tap_has_magic(const BYTE *start, size_t length);
// Writes the data length at offset 16 first when pulses were recorded.
int tap_close(TapImage *tap);
