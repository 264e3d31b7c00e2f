// Screenshots: the emulated screen, as the raster's draw buffer holds it,
// written to an image file through a graphics output driver.
//
// The machine fills a ScreenshotDescriptor with the picture (draw buffer,
// palette, pixel table, screen geometry); this layer adds the colour map,
// the output size and the line converter, and the driver pulls the picture
// line by line through it. The printers use the same descriptor and drivers.
#pragma once

#include "core/types.h"
#include "video/palette.h"
#include "video/render.h"

struct Canvas;
struct ScreenshotDescriptor;

// Produces output line `line` (0 .. height): mode 0 palette indexes, one
// byte a pixel; mode 1 red, green, blue, 0 per pixel.
typedef void (*ScreenshotConvertLine)(ScreenshotDescriptor *screenshot, BYTE *data,
                                      unsigned int line, int mode);

struct ScreenshotDescriptor {
    DrawBuffer *draw_buffer;  // the picture, one byte per pixel (not owned)
    Palette *palette;         // its colours (not owned)
    BYTE *pixel_table;        // 256 entries: palette index -> draw-buffer value (not owned)
    BYTE *color_map;          // 256 entries: draw-buffer value -> palette index (this layer's)
    unsigned int width;       // pixels per output line
    unsigned int height;      // output lines
    unsigned int screen_width;
    unsigned int screen_height;
    unsigned int first_displayed_line;
    unsigned int last_displayed_line;
    unsigned int x_offset;      // draw-buffer x of the first output pixel
    unsigned int y_offset;      // draw-buffer line of the first output line
    unsigned int pixel_width;   // draw-buffer steps per output pixel
    unsigned int pixel_height;  // draw-buffer steps per output line
    unsigned int x_start;       // the viewport's first column; not used by the converter
    ScreenshotConvertLine convert_line;
    void *driver_data;  // the driver's state between open and close
};

// Opens the "Screenshot" log; 0.
int screenshot_init();

// Saves canvas number canvas_num (0: the machine's video canvas) with the
// named driver ("BMP", "PNG"); the driver adds its extension. 0 or -1.
int screenshot_save(const char *driver_name, const char *filename, unsigned int canvas_num);
int screenshot_save_canvas(const char *driver_name, const char *filename, Canvas *canvas);

// The part of a save that follows the machine's answer: completes a filled
// descriptor (output size, colour map, converter) and lets the driver write
// it. Any picture source may use it. 0 or -1.
int screenshot_save_descriptor(const char *driver_name, const char *filename,
                               ScreenshotDescriptor *screenshot);

void screenshot_line_data(ScreenshotDescriptor *screenshot, BYTE *data, unsigned int line,
                          int mode);
