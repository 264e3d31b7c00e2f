// Palettes: the list of colours a picture is drawn with (the video chip's 16
// colours, the 256 mixed colours of the PAL emulation, a printer's page), and
// the ".opl" palette file that stores one.
//
// A Palette owns its entries and each entry owns its name (may be null).
// Loading never changes a palette unless the whole file was read correctly.
#pragma once

#include <cstdio>

#include "core/log.h"
#include "core/types.h"

struct PaletteEntry {
    char *name;  // owned, may be null
    BYTE red;
    BYTE green;
    BYTE blue;
    BYTE dither;  // 0 .. 15; kept in files, used by no renderer
};

struct Palette {
    unsigned int count;
    PaletteEntry *entries;  // count entries, owned
};

// Opens the "Palette" log and returns its handle.
LogHandle palette_init();

// A new palette of count black entries; names (count texts) may be null,
// otherwise every entry gets a copy of its name.
Palette *palette_create(unsigned int count, const char *const *entry_names);
void palette_free(Palette *palette);

// Fills the colours of palette from the named file, found along the system
// directories (".opl" is added when the bare name is not found). The names
// stay. 0, or -1 (the palette is then unchanged).
int palette_load(const char *file_name, Palette *palette);

// The parser behind palette_load: reads f into scratch (same count as
// palette), then copies the colours into palette. 0 or -1.
int palette_read_file(FILE *f, const char *file_name, Palette *scratch, Palette *palette);

// Writes the palette as a palette file; 0, or -1 when the file cannot be
// created or written.
int palette_save(const char *file_name, const Palette *palette);
