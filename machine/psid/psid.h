// The PSID player mode: loads a PSID tune, places it with a small 6502
// driver into the RAM of a minimal C64 and starts the selected song at
// every machine reset (the Kernal enters the driver through a cartridge
// signature borrowed at $8000).
#pragma once

#include "core/types.h"

// The loaded tune (one at a time).
struct PsidTune {
    WORD version;        // 1 or 2
    WORD data_offset;    // from the file; not used
    WORD load_address;   // where the data goes
    WORD init_address;   // the tune's init routine
    WORD play_address;   // 0: the tune installs its own handler
    WORD songs;          // 1..256
    WORD start_song;     // 1-based
    DWORD speed;         // bit n set: song n + 1 runs from CIA 1 timer A
    char name[32];
    char author[32];
    char copyright[32];
    WORD flags;          // bit 0 MUS, bit 1 PlaySID, bits 2-3 video, 4-5 SID
    BYTE driver_page;    // first page of the driver's area
    BYTE driver_pages;   // length of that area in pages
    WORD reserved;
    unsigned int data_length;  // bytes of data, 1..65535
    BYTE data[65536];
    DWORD frames;        // frames since the last song start
};

int psid_resources_init();
int psid_cmdline_options_init();

// Reads a PSID file into a new tune record (the previous one is freed
// first). 0, or -1 with the reason on the log "Melo" and no tune.
int psid_load_file(const char *path);
// Places driver, tune data and parameter block into RAM (machine start).
void psid_init_driver();
// Starts the selected song (every machine reset).
void psid_init_tune();
// -1 frees the tune and selects 0 (the start song); else selects that song.
void psid_set_tune(int tune);
// The frame counter after adding 1; 0 without a tune.
unsigned int psid_increment_frames();

// The loaded tune, or null.
const PsidTune *psid_get_tune();
// The address the driver was (or will be) relocated to; 0 without a tune.
WORD psid_driver_address();
