// A synthetic screen as the raster engine would hand it to a screenshot: a
// draw buffer with an offscreen border, a palette, the pixel table, and the
// descriptor fields raster_screenshot fills.
#pragma once

#include <cstring>
#include <vector>

#include "video/screenshot.h"

struct SyntheticPicture {
    // PAL-like geometry by default: 384 x 312, lines 16 to 287 displayed.
    SyntheticPicture(unsigned int colors = 16, unsigned int screen_width = 384,
                     unsigned int screen_height = 312, unsigned int border = 8,
                     unsigned int first_line = 16, unsigned int last_line = 287)
        : border(border)
    {
        buffer.width = screen_width + 2 * border;
        buffer.height = screen_height;
        pixels.resize(static_cast<size_t>(buffer.width) * buffer.height);
        buffer.pixels = pixels.data();
        palette = palette_create(colors, nullptr);
        for (unsigned int i = 0; i < colors; i++) {
            palette->entries[i].red = static_cast<BYTE>(i * 37 + 5);
            palette->entries[i].green = static_cast<BYTE>(i * 11 + 100);
            palette->entries[i].blue = static_cast<BYTE>(255 - i * 13);
        }
        // Every pixel's value differs along x and y; values stay below the count.
        for (unsigned int y = 0; y < buffer.height; y++)
            for (unsigned int x = 0; x < buffer.width; x++)
                pixels[y * buffer.width + x] =
                    static_cast<BYTE>(colors ? (x * 3 + y * 7 + (x / 5) * (y / 3)) % colors : 0);
        for (unsigned int i = 0; i < 256; i++)
            pixel_table[i] = static_cast<BYTE>(i);

        std::memset(&desc, 0, sizeof(desc));
        desc.draw_buffer = &buffer;
        desc.palette = palette;
        desc.pixel_table = pixel_table;
        desc.screen_width = screen_width;
        desc.screen_height = screen_height;
        desc.first_displayed_line = first_line;
        desc.last_displayed_line = last_line;
        desc.x_offset = border;
        desc.pixel_width = 1;
        desc.pixel_height = 1;
        desc.x_start = border;
    }
    ~SyntheticPicture() { palette_free(palette); }
    SyntheticPicture(const SyntheticPicture &) = delete;
    SyntheticPicture &operator=(const SyntheticPicture &) = delete;

    // Palette index of output pixel (x, y), the way the screenshot maps it.
    BYTE index_at(unsigned int x, unsigned int y) const
    {
        return pixels[(y + desc.first_displayed_line) * buffer.width + x + border];
    }

    unsigned int border;
    std::vector<BYTE> pixels;
    DrawBuffer buffer;
    Palette *palette;
    BYTE pixel_table[256];
    ScreenshotDescriptor desc;
};
