// The PNG image writer (libpng): 8-bit RGBA, opaque, compression level 9.
#pragma once

struct ScreenshotDescriptor;

void pngdrv_init();
int pngdrv_open(ScreenshotDescriptor *screenshot, const char *filename);
int pngdrv_write(ScreenshotDescriptor *screenshot);
int pngdrv_close(ScreenshotDescriptor *screenshot);
int pngdrv_save(ScreenshotDescriptor *screenshot, const char *filename);
