// The "graphics" printer output: the rows a driver sends become pages of an
// image, written through the BMP image writer. A row is one line of
// characters ending in a line feed; "*" is a dot, anything else paper.
//
// A page is kept in memory and written whole (the writer stores rows bottom
// up, so it needs the page before the first row goes out): when a job
// closes, when the page is full, and at exit for a job still open. Each
// page goes to the first of "prngfx.bmp", "prngfx-2.bmp", "prngfx-3.bmp"
// and on that does not exist yet, in the working directory the program
// started in, so no page ever replaces an earlier printout. No row is ever
// stored past the page: the row after the last one begins a new page.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "media/printer.h"
#include "video/gfxoutput.h"
#include "video/palette.h"
#include "video/screenshot.h"

namespace {

struct GraphicsSlot {
    const GfxOutputDriver *driver;
    ScreenshotDescriptor screenshot;
    Palette *palette;  // the driver's, or the output's own
    BYTE *line;        // width characters
    BYTE *page;        // height rows of width palette indexes
    unsigned int column;
    unsigned int row;  // rows stored on the current page
    bool dirty;        // the page holds rows not yet written
    bool open;
};

GraphicsSlot graphics_slots[PRINTER_SLOTS];
int graphics_pixels_per_bit = 3;
Palette *graphics_default_palette;
bool graphics_exit_hook;

int graphics_set_ppb(int value, int)
{
    graphics_pixels_per_bit = value < 0 ? 0 : value > 3 ? 3 : value;
    return 0;
}

const Resource graphics_resources[] = {
    resource_int("PixelsPerBit", 3, &graphics_pixels_per_bit, graphics_set_ppb),
    RESOURCE_LIST_END,
};

const CmdlineOption graphics_options[] = {
    {"-ppb", SET_RESOURCE, 1, nullptr, 0, "PixelsPerBit", 0, "<0-3>", "Number of pixel size in graphic [3]"},
    CMDLINE_LIST_END,
};

Palette *graphics_palette_without_driver()
{
    if (graphics_default_palette == nullptr) {
        static const char *const names[] = {"Black", "White"};
        graphics_default_palette = palette_create(2, names);
        graphics_default_palette->entries[1].red = 0xff;
        graphics_default_palette->entries[1].green = 0xff;
        graphics_default_palette->entries[1].blue = 0xff;
    }
    return graphics_default_palette;
}

GraphicsSlot *graphics_slot_of(ScreenshotDescriptor *screenshot)
{
    for (GraphicsSlot &g : graphics_slots)
        if (&g.screenshot == screenshot)
            return &g;
    return nullptr;
}

void graphics_clear_page(GraphicsSlot *g)
{
    memset(g->page, 1, (size_t)g->screenshot.width * g->screenshot.height);
    g->row = 0;
}

void graphics_write_page(GraphicsSlot *g)
{
    if (!g->dirty)
        return;
    g->dirty = false;
    char *path = nullptr;
    for (unsigned int number = 1; path == nullptr; number++) {
        char name[32];
        if (number == 1)
            snprintf(name, sizeof name, "prngfx.%s", g->driver->display_name);
        else
            snprintf(name, sizeof name, "prngfx-%u.%s", number, g->driver->display_name);
        path = printer_host_path(name);
        struct stat st;
        if (number < 100000 && lstat(path, &st) == 0) {
            free(path);
            path = nullptr;
        }
    }
    g->driver->save(&g->screenshot, path);  // the writer reports its own failures
    free(path);
}

void graphics_release(GraphicsSlot *g)
{
    free(g->line);
    free(g->page);
    g->line = g->page = nullptr;
    g->open = false;
}

void graphics_at_exit()
{
    for (GraphicsSlot &g : graphics_slots)
        if (g.open)
            graphics_write_page(&g);
}

int graphics_open(unsigned int slot, PrinterOutputParams *params)
{
    GraphicsSlot *g = &graphics_slots[slot];
    const GfxOutputDriver *driver = gfxoutput_get_driver("BMP");
    if (driver == nullptr)
        return -1;
    if (g->open)
        graphics_release(g);
    unsigned int width = params->width ? params->width : 1;
    unsigned int height = params->height ? params->height : 1;
    g->driver = driver;
    g->palette = params->palette != nullptr ? params->palette : graphics_palette_without_driver();
    g->screenshot = ScreenshotDescriptor{};
    g->screenshot.palette = g->palette;
    g->screenshot.width = g->screenshot.screen_width = width;
    g->screenshot.height = g->screenshot.screen_height = height;
    g->screenshot.convert_line = printer_graphics_output_convert_line;
    g->line = (BYTE *)xmalloc(width);
    memset(g->line, ' ', width);
    g->page = (BYTE *)xmalloc((size_t)width * height);
    graphics_clear_page(g);
    g->column = 0;
    g->dirty = false;
    g->open = true;
    if (!graphics_exit_hook) {
        graphics_exit_hook = true;
        atexit(graphics_at_exit);
    }
    return 0;
}

void graphics_close(unsigned int slot)
{
    GraphicsSlot *g = &graphics_slots[slot];
    if (!g->open)
        return;
    graphics_write_page(g);
    graphics_release(g);
}

void graphics_store_row(GraphicsSlot *g)
{
    unsigned int width = g->screenshot.width;
    if (g->row == g->screenshot.height) {  // the page is full: begin the next
        graphics_write_page(g);
        graphics_clear_page(g);
    }
    BYTE *dest = g->page + (size_t)g->row * width;
    for (unsigned int x = 0; x < width; x++)
        dest[x] = g->line[x] == '*' ? 0 : 1;
    g->row++;
    g->dirty = true;
}

int graphics_putc(unsigned int slot, BYTE b)
{
    GraphicsSlot *g = &graphics_slots[slot];
    if (!g->open)
        return -1;
    if (b == 0x0a) {
        graphics_store_row(g);
        memset(g->line, ' ', g->screenshot.width);
        g->column = 0;
        return 0;
    }
    g->line[g->column] = b;
    if (g->column < g->screenshot.width - 1)
        g->column++;
    return 0;
}

int graphics_getc(unsigned int, BYTE *)
{
    return 0;
}

int graphics_flush(unsigned int)
{
    return 0;
}

const PrinterOutput graphics_output = {"graphics", graphics_open, graphics_close, graphics_putc, graphics_getc,
                                       graphics_flush};

LogHandle graphics_log = LOG_HANDLE_NONE;

}  // namespace

// Row `row` of the slot's current page: mode 0 a palette index per dot, mode 1
// red, green, blue and 0 per dot.
void printer_graphics_output_convert_line(ScreenshotDescriptor *screenshot, BYTE *data, unsigned int row, int mode)
{
    GraphicsSlot *g = graphics_slot_of(screenshot);
    if (g == nullptr || g->page == nullptr || row >= screenshot->height)
        return;
    const BYTE *src = g->page + (size_t)row * screenshot->width;
    switch (mode) {
    case 0:
        memcpy(data, src, screenshot->width);
        break;
    case 1:
        for (unsigned int x = 0; x < screenshot->width; x++) {
            const PaletteEntry &e = g->palette->entries[src[x] < g->palette->count ? src[x] : 0];
            data[4 * x] = e.red;
            data[4 * x + 1] = e.green;
            data[4 * x + 2] = e.blue;
            data[4 * x + 3] = 0;
        }
        break;
    default:
        log_error(graphics_log, "Invalid mode %i.", mode);
        break;
    }
}

int printer_graphics_init_resources()
{
    if (printer_output_register(&graphics_output) < 0)
        return -1;
    return resources_register(graphics_resources);
}

int printer_graphics_init_cmdline_options()
{
    return cmdline_register_options(graphics_options);
}

void printer_graphics_init()
{
    for (GraphicsSlot &g : graphics_slots) {
        if (g.open)
            graphics_release(&g);
        g = GraphicsSlot{};
    }
}
