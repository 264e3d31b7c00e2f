// Machine-independent video settings and the colour generator that turns a
// video chip's colour description (luminance and colour angle per colour)
// into an RGB Palette.
//
// Every setting change rebuilds the palette at once and hands it to the
// chip's raster. Until the chip has given both its raster and its colour
// table, changes are only stored.
#pragma once

#include "video/palette.h"

struct Raster;

// One colour of a video chip, as the chip's video signal carries it.
struct ChipColorEntry {
    float luminance;   // 0 .. 256
    float angle;       // colour angle in degrees
    int sign;          // 0 no chroma, 1 chroma as is, -1 chroma inverted
    const char *name;
};

struct ChipColorTable {
    unsigned int count;
    const ChipColorEntry *entries;  // count entries
    float saturation;               // chroma amplitude
    float phase;                    // degrees added to every angle
};

// Current values of the video settings; the renderers read them.
struct VideoSettings {
    int external_palette;      // ExternalPalette
    char *palette_file;        // PaletteFile
    int color_saturation;      // ColorSaturation, 0 .. 2000
    int color_contrast;        // ColorContrast, 0 .. 2000
    int color_brightness;      // ColorBrightness, 0 .. 2000
    int color_gamma;           // ColorGamma, 0 .. 2000
    int delay_loop_emulation;  // DelayLoopEmulation ("Fast PAL")
    int pal_emulation;         // PALEmulation
};

const VideoSettings *video_settings();

// Machine kind 1: ExternalPalette and PaletteFile only; kinds 2 and 3 (the
// C64 passes 2): all eight settings; any other kind: none. Then the window
// layer's video settings. 0, or negative when a registration failed.
int video_resources_init(int kind);

void video_color_set_raster(Raster *raster);
void video_color_set_table(const ChipColorTable *table);

// Rebuilds the palette and installs it into the raster; 0 or -1 (the raster
// keeps its old palette).
int video_color_update_palette();

// A new palette made from the table with the current picture settings: one
// entry per colour, or with DelayLoopEmulation every pair of colours
// (entry i * count + j: luminance of j, chroma averaged between i and j).
Palette *video_color_generate_palette(const ChipColorTable *table);

// Luminance/chroma to RGB with the picture controls applied: saturation and
// contrast as factors, brightness as an offset, gamma as an exponent.
void video_convert_yuv_to_rgb(float y, float u, float v, float saturation, float brightness,
                              float contrast, float gamma, PaletteEntry *entry);
