// The PNG image writer, over libpng's write side (and through it zlib).
//
// libpng reports errors by a long jump to a buffer armed with setjmp. Every
// libpng call therefore goes through pngdrv_guarded, one plain function that
// arms the buffer, makes the call and returns: the jump always lands in a
// frame that is still live, and no object with a destructor lives across it.
// After an error the libpng structures are only fit to be destroyed; the
// writer then removes the file it began and returns -1. The picture goes to
// a temporary file beside the target, renamed over it once complete, so a
// failed save leaves an earlier file of the name whole.
//
// Rows come from the line converter in mode 1 (red, green, blue, 0); the
// invert-alpha transform stores the zero alpha as 255, opaque.
#include "video/pngdrv.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"
#include "video/gfxoutput.h"
#include "video/screenshot.h"

namespace {

struct PngdrvState {
    FILE *fd;
    char *path;
    char *temp;  // the file being written until it replaces path
    png_structp png;
    png_infop info;
    BYTE *row;  // width * 4 bytes
    unsigned int line;
};

enum PngdrvStep { PNGDRV_HEADER, PNGDRV_ROW, PNGDRV_END };

void pngdrv_error(png_structp png, png_const_charp message)
{
    log_error(gfxoutput_log_handle(), "PNG: %s.", message);
    png_longjmp(png, 1);
}

void pngdrv_warning(png_structp, png_const_charp message)
{
    log_warning(gfxoutput_log_handle(), "PNG: %s.", message);
}

// One libpng step under an armed error return: 0, or -1 when libpng failed.
int pngdrv_guarded(PngdrvState *st, PngdrvStep step, png_uint_32 width, png_uint_32 height)
{
    if (setjmp(png_jmpbuf(st->png)))
        return -1;
    switch (step) {
    case PNGDRV_HEADER:
        png_init_io(st->png, st->fd);
        png_set_compression_level(st->png, 9);
        png_set_IHDR(st->png, st->info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(st->png, st->info);
        png_set_invert_alpha(st->png);
        break;
    case PNGDRV_ROW:
        png_write_row(st->png, st->row);
        break;
    case PNGDRV_END:
        png_write_end(st->png, st->info);
        break;
    }
    return 0;
}

// Releases everything; the picture replaces the file of the name unless
// remove is set, when the file begun is deleted instead. The result is -1
// when the file could not be completed.
int pngdrv_release(ScreenshotDescriptor *screenshot, int remove)
{
    PngdrvState *st = static_cast<PngdrvState *>(screenshot->driver_data);
    if (st == nullptr)
        return -1;
    int rc = 0;
    if (st->png != nullptr)
        png_destroy_write_struct(&st->png, st->info ? &st->info : nullptr);
    if (st->fd != nullptr && platform_replace_commit(st->fd, &st->temp, st->path, !remove) != 0 &&
        !remove) {
        log_error(gfxoutput_log_handle(), "Cannot write `%s': %s.", st->path, strerror(errno));
        rc = -1;
    }
    free(st->row);
    free(st->path);
    free(st);
    screenshot->driver_data = nullptr;
    return remove ? -1 : rc;
}

}  // namespace

int pngdrv_open(ScreenshotDescriptor *screenshot, const char *filename)
{
    PngdrvState *st = static_cast<PngdrvState *>(xcalloc(1, sizeof(PngdrvState)));
    screenshot->driver_data = st;

    // The library checks that it is the version we were compiled against.
    st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngdrv_error, pngdrv_warning);
    if (st->png == nullptr) {
        log_error(gfxoutput_log_handle(), "Cannot create the PNG writer.");
        pngdrv_release(screenshot, 0);
        return -1;
    }
    st->info = png_create_info_struct(st->png);
    if (st->info == nullptr) {
        log_error(gfxoutput_log_handle(), "Cannot create the PNG writer.");
        pngdrv_release(screenshot, 0);
        return -1;
    }

    st->path = util_add_extension_const(filename, "png");
    st->fd = platform_replace_open(st->path, "wb", &st->temp);
    if (st->fd == nullptr) {
        log_error(gfxoutput_log_handle(), "Cannot create `%s': %s.", st->path, strerror(errno));
        pngdrv_release(screenshot, 0);
        return -1;
    }
    st->row = static_cast<BYTE *>(xcalloc(screenshot->width ? screenshot->width : 1, 4));

    if (pngdrv_guarded(st, PNGDRV_HEADER, screenshot->width, screenshot->height) < 0) {
        pngdrv_release(screenshot, 1);
        return -1;
    }
    return 0;
}

int pngdrv_write(ScreenshotDescriptor *screenshot)
{
    PngdrvState *st = static_cast<PngdrvState *>(screenshot->driver_data);
    if (st == nullptr)
        return -1;
    screenshot->convert_line(screenshot, st->row, st->line, 1);
    return pngdrv_guarded(st, PNGDRV_ROW, 0, 0);
}

int pngdrv_close(ScreenshotDescriptor *screenshot)
{
    PngdrvState *st = static_cast<PngdrvState *>(screenshot->driver_data);
    if (st == nullptr)
        return -1;
    int failed = pngdrv_guarded(st, PNGDRV_END, 0, 0) < 0;
    return pngdrv_release(screenshot, failed);
}

int pngdrv_save(ScreenshotDescriptor *screenshot, const char *filename)
{
    if (pngdrv_open(screenshot, filename) < 0)
        return -1;

    PngdrvState *st = static_cast<PngdrvState *>(screenshot->driver_data);
    for (unsigned int line = 0; line < screenshot->height; line++) {
        st->line = line;
        if (pngdrv_write(screenshot) < 0)
            return pngdrv_release(screenshot, 1);
    }
    return pngdrv_close(screenshot);
}

static const GfxOutputDriver pngdrv_driver = {
    "PNG", "png", pngdrv_open, pngdrv_close, pngdrv_write, pngdrv_save,
};

void pngdrv_init()
{
    gfxoutput_register(&pngdrv_driver);
}
