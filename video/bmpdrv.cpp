// The BMP image writer.
//
// File layout (little-endian; offsets from the start of the file):
//    0  "BM"                    14  40 (info header size)
//    2  file size               18  width
//    6  0                       22  height (positive: rows bottom-up)
//   10  offset of the rows      26  1 plane, 28 bits per pixel (4 or 8)
//                               30  0 (no compression), 34 0 (image size)
//                               38, 42  4000 pixels per metre
//                               46, 50  palette count (used, important)
//   54  palette: blue, green, red, 0 per entry
//   then the rows, last output line first, each padded to 4 bytes; at
//   4 bits the left pixel of a pair is the high nibble.
// A palette of more than 256 colours is refused before any file exists. The
// picture is written to a temporary file beside the target and renamed over
// it when complete, so a save that fails part-way leaves an earlier file of
// the name whole.
#include "video/bmpdrv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"
#include "video/gfxoutput.h"
#include "video/screenshot.h"

namespace {

struct BmpdrvState {
    FILE *fd;
    char *path;
    char *temp;  // the file being written until it replaces path
    BYTE *line_buf;    // width palette indexes
    BYTE *packed_buf;  // one padded row
    unsigned int line;
    unsigned int bpp;
    unsigned int row_size;
};

constexpr unsigned int BMPDRV_HEADER_SIZE = 54;

void bmpdrv_put_word(BYTE *p, unsigned int v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void bmpdrv_put_dword(BYTE *p, unsigned int v)
{
    util_dword_to_le_buf(p, v);
}

void bmpdrv_free_buffers(BmpdrvState *st)
{
    free(st->line_buf);
    free(st->packed_buf);
    st->line_buf = nullptr;
    st->packed_buf = nullptr;
}

// Ends a save or an open that went wrong: nothing half-written stays.
void bmpdrv_abandon(ScreenshotDescriptor *screenshot)
{
    BmpdrvState *st = static_cast<BmpdrvState *>(screenshot->driver_data);
    if (st == nullptr)
        return;
    if (st->fd != nullptr)
        platform_replace_commit(st->fd, &st->temp, st->path, 0);
    bmpdrv_free_buffers(st);
    free(st->path);
    free(st);
    screenshot->driver_data = nullptr;
}

}  // namespace

int bmpdrv_open(ScreenshotDescriptor *screenshot, const char *filename)
{
    const Palette *palette = screenshot->palette;
    if (palette->count > 256) {
        log_error(LOG_HANDLE_DEFAULT, "Max 256 colors supported.");
        return -1;
    }

    BmpdrvState *st = static_cast<BmpdrvState *>(xcalloc(1, sizeof(BmpdrvState)));
    screenshot->driver_data = st;
    st->bpp = palette->count > 16 ? 8 : 4;
    st->row_size = st->bpp == 8 ? screenshot->width : (screenshot->width + 1) / 2;
    st->row_size = (st->row_size + 3) & ~3u;

    st->path = util_add_extension_const(filename, "bmp");
    st->fd = platform_replace_open(st->path, "wb", &st->temp);
    if (st->fd == nullptr) {
        log_error(gfxoutput_log_handle(), "Cannot create `%s': %s.", st->path, strerror(errno));
        bmpdrv_abandon(screenshot);
        return -1;
    }

    unsigned int header_size = BMPDRV_HEADER_SIZE + 4 * palette->count;
    BYTE *header = static_cast<BYTE *>(xcalloc(header_size, 1));
    header[0] = 'B';
    header[1] = 'M';
    bmpdrv_put_dword(header + 2, header_size + st->row_size * screenshot->height);
    bmpdrv_put_dword(header + 6, 0);
    bmpdrv_put_dword(header + 10, header_size);
    bmpdrv_put_dword(header + 14, 40);
    bmpdrv_put_dword(header + 18, screenshot->width);
    bmpdrv_put_dword(header + 22, screenshot->height);
    bmpdrv_put_word(header + 26, 1);
    bmpdrv_put_word(header + 28, st->bpp);
    bmpdrv_put_dword(header + 30, 0);
    bmpdrv_put_dword(header + 34, 0);
    bmpdrv_put_dword(header + 38, 4000);
    bmpdrv_put_dword(header + 42, 4000);
    bmpdrv_put_dword(header + 46, palette->count);
    bmpdrv_put_dword(header + 50, palette->count);
    for (unsigned int i = 0; i < palette->count; i++) {
        BYTE *p = header + BMPDRV_HEADER_SIZE + 4 * i;
        p[0] = palette->entries[i].blue;
        p[1] = palette->entries[i].green;
        p[2] = palette->entries[i].red;
        p[3] = 0;
    }
    size_t written = fwrite(header, 1, header_size, st->fd);
    free(header);
    if (written != header_size) {
        log_error(gfxoutput_log_handle(), "Cannot write `%s': %s.", st->path, strerror(errno));
        bmpdrv_abandon(screenshot);
        return -1;
    }

    st->line_buf = static_cast<BYTE *>(xcalloc(screenshot->width ? screenshot->width : 1, 1));
    st->packed_buf = static_cast<BYTE *>(xcalloc(st->row_size ? st->row_size : 1, 1));
    return 0;
}

int bmpdrv_write(ScreenshotDescriptor *screenshot)
{
    BmpdrvState *st = static_cast<BmpdrvState *>(screenshot->driver_data);
    if (st == nullptr || st->line_buf == nullptr)
        return -1;

    screenshot->convert_line(screenshot, st->line_buf, st->line, 0);
    if (st->bpp == 8) {
        std::memcpy(st->packed_buf, st->line_buf, screenshot->width);
    } else {
        std::memset(st->packed_buf, 0, st->row_size);
        for (unsigned int i = 0; i < screenshot->width; i++) {
            BYTE nibble = st->line_buf[i] & 0x0f;
            st->packed_buf[i / 2] |= (i & 1) ? nibble : static_cast<BYTE>(nibble << 4);
        }
    }
    if (fwrite(st->packed_buf, 1, st->row_size, st->fd) != st->row_size) {
        log_error(gfxoutput_log_handle(), "Cannot write `%s': %s.", st->path, strerror(errno));
        bmpdrv_free_buffers(st);
        return -1;
    }
    return 0;
}

int bmpdrv_close(ScreenshotDescriptor *screenshot)
{
    BmpdrvState *st = static_cast<BmpdrvState *>(screenshot->driver_data);
    if (st == nullptr)
        return -1;
    int rc = 0;
    // Buffered rows reach the disk here, so a full disk shows up now.
    if (platform_replace_commit(st->fd, &st->temp, st->path, 1) != 0) {
        log_error(gfxoutput_log_handle(), "Cannot write `%s': %s.", st->path, strerror(errno));
        rc = -1;
    }
    bmpdrv_free_buffers(st);
    free(st->path);
    free(st);
    screenshot->driver_data = nullptr;
    return rc;
}

int bmpdrv_save(ScreenshotDescriptor *screenshot, const char *filename)
{
    if (bmpdrv_open(screenshot, filename) < 0)
        return -1;

    BmpdrvState *st = static_cast<BmpdrvState *>(screenshot->driver_data);
    for (long line = static_cast<long>(screenshot->height) - 1; line >= 0; line--) {
        st->line = static_cast<unsigned int>(line);
        if (bmpdrv_write(screenshot) < 0) {
            bmpdrv_abandon(screenshot);
            return -1;
        }
    }

    return bmpdrv_close(screenshot);
}

static const GfxOutputDriver bmpdrv_driver = {
    "BMP", "bmp", bmpdrv_open, bmpdrv_close, bmpdrv_write, bmpdrv_save,
};

void bmpdrv_init()
{
    gfxoutput_register(&bmpdrv_driver);
}
