// Screenshots (see screenshot.h).
//
// Output geometry: the picture starts at the first displayed line and at the
// draw buffer's extra offscreen border; it is (screen width rounded down to a
// multiple of 4) pixels wide and last - first displayed lines high (the last
// displayed line itself is left out). The converter checks every request
// against the draw buffer, so a descriptor that does not fit the buffer gives
// a log line, never a read outside it.
#include "video/screenshot.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "machine/machine.h"
#include "video/gfxoutput.h"

static LogHandle screenshot_log = LOG_HANDLE_DEFAULT;

int screenshot_init()
{
    screenshot_log = log_open("Screenshot");
    return 0;
}

void screenshot_line_data(ScreenshotDescriptor *screenshot, BYTE *data, unsigned int line, int mode)
{
    if (line > screenshot->height) {
        log_error(screenshot_log, "Invalild line `%i' request.", static_cast<int>(line));
        return;
    }
    if (mode != 0 && mode != 1) {
        log_error(screenshot_log, "Invalid mode %i.", mode);
        return;
    }

    const DrawBuffer *db = screenshot->draw_buffer;
    unsigned long src_line =
        (static_cast<unsigned long>(line) + screenshot->y_offset) * screenshot->pixel_height;
    unsigned long last_x = screenshot->width == 0
                               ? 0
                               : static_cast<unsigned long>(screenshot->width - 1) *
                                         screenshot->pixel_width +
                                     screenshot->x_offset;
    if (src_line >= db->height || (screenshot->width != 0 && last_x >= db->width)) {
        log_error(screenshot_log, "Invalild line `%i' request.", static_cast<int>(line));
        return;
    }

    const BYTE *src = db->pixels + src_line * db->width + screenshot->x_offset;
    const BYTE *map = screenshot->color_map;
    const PaletteEntry *entries = screenshot->palette->entries;
    unsigned int step = screenshot->pixel_width;

    if (mode == 0) {
        for (unsigned int i = 0; i < screenshot->width; i++)
            data[i] = map[src[i * step]];
    } else {
        for (unsigned int i = 0; i < screenshot->width; i++) {
            const PaletteEntry *e = &entries[map[src[i * step]]];
            data[i * 4 + 0] = e->red;
            data[i * 4 + 1] = e->green;
            data[i * 4 + 2] = e->blue;
            data[i * 4 + 3] = 0;
        }
    }
}

static int screenshot_write(const GfxOutputDriver *driver, const char *filename,
                            ScreenshotDescriptor *screenshot)
{
    if (screenshot->draw_buffer == nullptr || screenshot->palette == nullptr ||
        screenshot->pixel_table == nullptr) {
        log_error(screenshot_log, "Retrieving screen geometry failed.");
        return -1;
    }
    screenshot->y_offset = screenshot->first_displayed_line;
    screenshot->width = screenshot->screen_width & ~3u;
    screenshot->height = screenshot->last_displayed_line > screenshot->first_displayed_line
                             ? screenshot->last_displayed_line - screenshot->first_displayed_line
                             : 0;

    // A colour map entry for every palette index the buffer can hold: a
    // byte the palette does not cover maps to index 0.
    BYTE *color_map = static_cast<BYTE *>(xcalloc(256, 1));
    unsigned int count = screenshot->palette->count;
    for (unsigned int i = 0; i < count && i < 256; i++)
        color_map[screenshot->pixel_table[i]] = static_cast<BYTE>(i);
    screenshot->color_map = color_map;
    screenshot->convert_line = screenshot_line_data;

    int rc = driver->save(screenshot, filename);
    if (rc < 0)
        log_error(screenshot_log, "Saving failed...");

    screenshot->color_map = nullptr;
    free(color_map);
    return rc < 0 ? -1 : 0;
}

int screenshot_save_descriptor(const char *driver_name, const char *filename,
                               ScreenshotDescriptor *screenshot)
{
    const GfxOutputDriver *driver = gfxoutput_get_driver(driver_name);
    if (driver == nullptr)
        return -1;
    return screenshot_write(driver, filename, screenshot);
}

int screenshot_save(const char *driver_name, const char *filename, unsigned int canvas_num)
{
    const GfxOutputDriver *driver = gfxoutput_get_driver(driver_name);
    if (driver == nullptr)
        return -1;

    ScreenshotDescriptor screenshot;
    std::memset(&screenshot, 0, sizeof(screenshot));
    if (machine_screenshot(&screenshot, static_cast<int>(canvas_num)) < 0) {
        log_error(screenshot_log, "Retrieving screen geometry failed.");
        return -1;
    }
    return screenshot_write(driver, filename, &screenshot);
}

int screenshot_save_canvas(const char *driver_name, const char *filename, Canvas *canvas)
{
    const GfxOutputDriver *driver = gfxoutput_get_driver(driver_name);
    if (driver == nullptr)
        return -1;

    ScreenshotDescriptor screenshot;
    std::memset(&screenshot, 0, sizeof(screenshot));
    if (machine_canvas_screenshot(&screenshot, canvas) < 0) {
        log_error(screenshot_log, "Retrieving screen geometry failed.");
        return -1;
    }
    return screenshot_write(driver, filename, &screenshot);
}
