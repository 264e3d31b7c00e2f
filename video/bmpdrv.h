// The BMP image writer: 4 bits a pixel for palettes of up to 16 colours,
// else 8; uncompressed, rows bottom-up, at most 256 colours.
#pragma once

struct ScreenshotDescriptor;

void bmpdrv_init();
int bmpdrv_open(ScreenshotDescriptor *screenshot, const char *filename);
int bmpdrv_write(ScreenshotDescriptor *screenshot);
int bmpdrv_close(ScreenshotDescriptor *screenshot);
int bmpdrv_save(ScreenshotDescriptor *screenshot, const char *filename);
