// TAP tape images (see tap.h).
//
// Header, little-endian: 0 "C64-TAPE-RAW" (or "C16-TAPE-RAW"), 12 version,
// 13 system, 14 reserved (2), 16 pulse data length (4), 20 the data.
//
// The data length is taken from the file's size, never from offset 16,
// since writers disagree on that field; it is written back only when this
// program recorded into the image, so an image merely played stays byte
// for byte as it was.
#include "media/tap.h"

#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "core/zfile.h"

int tap_has_magic(const BYTE *start, size_t length)
{
    return length >= 12 && (std::memcmp(start, "C64-TAPE-RAW", 12) == 0 || std::memcmp(start, "C16-TAPE-RAW", 12) == 0);
}

TapImage *tap_open(const char *path)
{
    if (path == nullptr)
        return nullptr;
    int read_only = 0;
    FILE *fd = zfile_fopen(path, "rb+");
    if (fd == nullptr) {
        fd = zfile_fopen(path, "rb");
        if (fd == nullptr)
            return nullptr;
        read_only = 1;
    }
    BYTE header[TAP_HEADER_SIZE];
    if (std::fread(header, 1, sizeof(header), fd) != sizeof(header) || !tap_has_magic(header, sizeof header)) {
        zfile_fclose(fd);
        return nullptr;
    }
    size_t file_size = util_file_length(fd);
    if (file_size > 0x7fffffffu || (long)file_size - TAP_HEADER_SIZE <= 2
        || std::fseek(fd, TAP_HEADER_SIZE, SEEK_SET) != 0) {
        zfile_fclose(fd);
        return nullptr;
    }
    TapImage *tap = (TapImage *)xcalloc(1, sizeof(TapImage));
    tap->path = stralloc(path);
    tap->fd = fd;
    tap->size = (int)file_size - TAP_HEADER_SIZE;
    tap->version = header[12];
    tap->system = header[13];
    tap->data_offset = TAP_HEADER_SIZE;
    tap->read_only = read_only;
    return tap;
}

int tap_close(TapImage *tap)
{
    if (tap == nullptr)
        return -1;
    int rc = 0;
    if (tap->fd != nullptr) {
        if (tap->has_changed) {
            BYTE len[4];
            util_dword_to_le_buf(len, (DWORD)tap->size);
            if (std::fseek(tap->fd, TAP_LENGTH_OFFSET, SEEK_SET) != 0 || std::fwrite(len, 1, 4, tap->fd) != 4)
                rc = -1;
        }
        if (zfile_fclose(tap->fd) != 0)
            rc = -1;
    }
    std::free(tap->path);
    std::free(tap);
    return rc;
}
