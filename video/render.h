// Renderers: convert a rectangle of the 8-bit draw buffer (palette indexes,
// one byte per emulated pixel) into a locked display surface of 8, 16, 24 or
// 32 bits a pixel, at one of the pixel sizes the canvas shows, with the dark
// gap lines of double height and the PAL chroma mixing.
//
// The canvas calls video_render once per clip rectangle; the surface value of
// every colour lives in the canvas's RenderConfig.
#pragma once

#include "core/types.h"

// The raster engine's 8-bit picture: width bytes a line, height lines.
struct DrawBuffer {
    unsigned int width;
    unsigned int height;
    BYTE *pixels;  // width * height bytes, line after line
};

// render_mode values.
constexpr int VIDEO_RENDER_NULL = 0;
constexpr int VIDEO_RENDER_PAL_1X1 = 1;  // one-to-one, PAL mixing when active
constexpr int VIDEO_RENDER_PAL_2X2 = 2;  // double width and height, PAL mixing when active
constexpr int VIDEO_RENDER_RGB_1X1 = 3;
constexpr int VIDEO_RENDER_RGB_1X2 = 4;  // single width, double height
constexpr int VIDEO_RENDER_RGB_2X2 = 5;

struct RenderConfig {
    int render_mode;
    int double_size_x;  // the chip's DoubleSize; the renderers do not read it
    int double_size_y;
    int double_scan;  // double height: repeat each line (1) or leave gaps in colour 0 (0)
    // Surface value of each colour index, prepared for the depth by
    // video_render_set_physical_color (8 and 16 bits hold the pixel twice).
    DWORD physical_colors[256];
};

// Converts width x height screen pixels. xs, ys: source position in screen
// pixels (already multiplied by the pixel size); xt, yt: target position.
// The source has pitchs bytes a line; the target pixel (x, y) is at
// trg + y * pitcht + x * bytes per pixel. Other depths or modes draw nothing.
void video_render(const RenderConfig *config, const BYTE *src, BYTE *trg, int width, int height,
                  int xs, int ys, int xt, int yt, int pitchs, int pitcht, int depth);

// render_mode 0, double_scan 0, every physical colour 0; the double-size
// words are left alone.
void video_render_init_config(RenderConfig *config);

void video_render_set_physical_color(RenderConfig *config, int index, DWORD value, int depth);

// 1 while DelayLoopEmulation or PALEmulation is on: a mixed pixel depends on
// its upper-left neighbour, so refreshed areas grow by one pixel.
int video_render_pal_mixing_active();
