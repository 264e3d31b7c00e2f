// Graphics output drivers: one static record per image format ("BMP",
// "PNG"), kept in a registry in registration order and found by name.
//
// A driver never reads the picture itself: it pulls each line from the
// descriptor's line converter, as palette indexes (mode 0) or as red, green,
// blue and a zero byte per pixel (mode 1). Screenshots call save; the
// printers drive open, write and close themselves, supplying the line.
#pragma once

#include "core/log.h"

struct ScreenshotDescriptor;

struct GfxOutputDriver {
    const char *name;          // lookup key ("BMP")
    const char *display_name;  // also the file extension ("bmp")
    int (*open)(ScreenshotDescriptor *screenshot, const char *filename);
    int (*close)(ScreenshotDescriptor *screenshot);
    int (*write)(ScreenshotDescriptor *screenshot);
    int (*save)(ScreenshotDescriptor *screenshot, const char *filename);
};

// Opens the "Graphics Output" log, empties the registry and registers BMP,
// then PNG; 0.
int gfxoutput_init();
int gfxoutput_register(const GfxOutputDriver *driver);
int gfxoutput_num_drivers();
const GfxOutputDriver *gfxoutput_drivers_iter_init();
const GfxOutputDriver *gfxoutput_drivers_iter_next();
// Exact, case-sensitive match of name; logs and returns null when absent.
const GfxOutputDriver *gfxoutput_get_driver(const char *name);

// The "Graphics Output" log, for the drivers' own messages.
LogHandle gfxoutput_log_handle();
