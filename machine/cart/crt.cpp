// CRT cartridge files.
//
// Layout (numbers big-endian): a 64-byte header, "C64 CARTRIDGE   " at 0,
// the hardware type at $16; then CHIP packets from offset $40 whatever the
// header length field says, each a 16-byte header (bank at $0A-$0B, of
// which only the low byte counts; load address at $0C-$0D, data size at
// $0E-$0F) followed by its data. Which packets a file must hold, and where
// their data lands in the load buffer, depends on the hardware type
// (crt_read_chips below).
//
// Every chip that is read is checked before its data is copied: its data
// size must fit in what is left of the file, its bank must lie in the
// kind's range and its data must not land on bytes an earlier chip filled.
// A file breaking any rule is refused with one message naming it; the
// reader then leaves the caller's kind untouched.
#include "machine/cart/crt.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "core/platform/platform.h"
#include "core/util.h"
#include "core/zfile.h"
#include "machine/cart/cartridge.h"

namespace {

constexpr char CRT_SIGNATURE[] = "C64 CARTRIDGE   ";
constexpr int CRT_HEADER_SIZE = 0x40;
constexpr int CRT_CHIP_HEADER_SIZE = 0x10;
constexpr int CRT_PAGE = 0x100;
constexpr int CRT_PAGES = CARTRIDGE_LOAD_BUFFER_SIZE / CRT_PAGE;

struct CrtReader {
    FILE *f;
    const char *path;
    long file_size;
    BYTE *buffer;
    bool used[CRT_PAGES];  // buffer pages a chip has filled
    int chips;             // chip packets read so far
};

struct CrtChip {
    long offset;  // file offset of the packet
    int bank;     // low byte of the bank field (the high byte is not used)
    int load;     // high byte of the load address
    int pages;    // high byte of the data size
    long size;    // whole 16-bit data size
};

int crt_fail(const CrtReader *r, const char *format, ...) __attribute__((format(printf, 2, 3)));

int crt_fail(const CrtReader *r, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *reason = util_format_va(format, ap);
    va_end(ap);
    cartridge_log_error("CRT file `%s' refused: %s.", r->path, reason);
    free(reason);
    return -1;
}

// The next chip header. 1 read, 0 clean end of file (only when allowed),
// -1 refused (message written).
int crt_next_chip(CrtReader *r, CrtChip *chip, bool end_allowed, bool examine = true)
{
    BYTE h[CRT_CHIP_HEADER_SIZE];
    long offset = ftell(r->f);
    size_t n = fread(h, 1, sizeof h, r->f);
    if (n == 0 && end_allowed)
        return 0;
    if (n != sizeof h) {
        if (n == 0)
            return crt_fail(r, "the file ends before CHIP packet %d", r->chips + 1);
        return crt_fail(r, "CHIP packet %d at offset %ld is cut short", r->chips + 1, offset);
    }
    chip->offset = offset;
    chip->bank = h[0x0b];
    chip->load = h[0x0c];
    chip->pages = h[0x0e];
    chip->size = (h[0x0e] << 8) | h[0x0f];
    r->chips++;
    long left = r->file_size - (offset + CRT_CHIP_HEADER_SIZE);
    if (examine && chip->size > left)
        return crt_fail(r, "CHIP packet %d at offset %ld claims %ld bytes of data, the file holds %ld more",
                        r->chips, offset, chip->size, left);
    return 1;
}

int crt_check_bank(CrtReader *r, const CrtChip *chip, int last)
{
    if (chip->bank > last)
        return crt_fail(r, "CHIP packet %d names bank %d, this hardware type has banks 0 to %d", r->chips,
                        chip->bank, last);
    return 0;
}

int crt_check_load(CrtReader *r, const CrtChip *chip, int load1, int load2 = -1)
{
    if (chip->load == load1 || chip->load == load2)
        return 0;
    return crt_fail(r, "CHIP packet %d loads at $%02X00, not where this hardware type expects it", r->chips,
                    chip->load);
}

int crt_check_pages(CrtReader *r, const CrtChip *chip, int pages1, int pages2 = -1)
{
    if (chip->pages == pages1 || chip->pages == pages2)
        return 0;
    return crt_fail(r, "CHIP packet %d holds %d bytes, not a size this hardware type accepts", r->chips,
                    chip->pages * CRT_PAGE);
}

// Copy the next len bytes of the file to buffer offset.
int crt_read_data(CrtReader *r, long offset, long len)
{
    if (offset < 0 || offset + len > CARTRIDGE_LOAD_BUFFER_SIZE)
        return crt_fail(r, "CHIP packet %d does not fit in the cartridge memory", r->chips);
    for (long p = offset / CRT_PAGE; p < (offset + len + CRT_PAGE - 1) / CRT_PAGE; p++) {
        if (r->used[p])
            return crt_fail(r, "CHIP packet %d overlaps the data of an earlier packet", r->chips);
    }
    if (fread(r->buffer + offset, 1, (size_t)len, r->f) != (size_t)len)
        return crt_fail(r, "the data of CHIP packet %d is cut short (%ld bytes needed)", r->chips, len);
    for (long p = offset / CRT_PAGE; p < (offset + len + CRT_PAGE - 1) / CRT_PAGE; p++)
        r->used[p] = true;
    return 0;
}

// Hardware type 0: one ROML chip at $8000 of up to 16 KB, optionally followed
// by an Ultimax chip that ends at $FFFF, or an Ultimax chip alone.
int crt_read_ultimax_chip(CrtReader *r, const CrtChip *c, int *kind)
{
    if (c->load < 0xe0 || c->pages == 0 || c->load + c->pages != 0x100)
        return crt_fail(r, "CHIP packet %d is not an Ultimax chip ending at $FFFF", r->chips);
    if (crt_read_data(r, (c->load * CRT_PAGE) & 0x3fff, (long)c->pages * CRT_PAGE) < 0)
        return -1;
    *kind = CARTRIDGE_ULTIMAX;
    return 0;
}

int crt_read_generic(CrtReader *r, int *kind)
{
    CrtChip c;
    if (crt_next_chip(r, &c, false) < 0)
        return -1;
    if (c.load >= 0xe0)
        return crt_read_ultimax_chip(r, &c, kind);
    if (crt_check_load(r, &c, 0x80) < 0)
        return -1;
    if (c.pages < 1 || c.pages > 0x40)
        return crt_fail(r, "CHIP packet 1 holds %d bytes, a generic cartridge takes 256 to 16384", c.pages * CRT_PAGE);
    if (crt_read_data(r, 0, (long)c.pages * CRT_PAGE) < 0)
        return -1;
    *kind = c.pages > 0x20 ? CARTRIDGE_GENERIC_16KB : CARTRIDGE_GENERIC_8KB;
    int rc = crt_next_chip(r, &c, true);
    if (rc <= 0)
        return rc;
    return crt_read_ultimax_chip(r, &c, kind);
}

// A fixed number of 8 KB chips, banks 0..count-1 at bank x 8 KB.
int crt_read_banks_8k(CrtReader *r, int count)
{
    for (int i = 0; i < count; i++) {
        CrtChip c;
        if (crt_next_chip(r, &c, false) < 0 || crt_check_bank(r, &c, count - 1) < 0
            || crt_read_data(r, (long)c.bank * 0x2000, 0x2000) < 0)
            return -1;
    }
    return 0;
}

int crt_read_two_8k(CrtReader *r)
{
    for (int i = 0; i < 2; i++) {
        CrtChip c;
        if (crt_next_chip(r, &c, false) < 0 || crt_check_load(r, &c, 0x80, 0xa0) < 0
            || crt_read_data(r, c.load == 0x80 ? 0 : 0x2000, 0x2000) < 0)
            return -1;
    }
    return 0;
}

int crt_read_four_16k(CrtReader *r)
{
    for (int i = 0; i < 4; i++) {
        CrtChip c;
        if (crt_next_chip(r, &c, false) < 0 || crt_check_bank(r, &c, 3) < 0
            || crt_read_data(r, (long)c.bank * 0x4000, 0x4000) < 0)
            return -1;
    }
    return 0;
}

// Every chip to the end of the file (none at all is accepted).
int crt_read_all(CrtReader *r, int hardware_type)
{
    for (;;) {
        CrtChip c;
        int rc = crt_next_chip(r, &c, true);
        if (rc <= 0)
            return rc;
        long offset;
        long len = 0x2000;
        switch (hardware_type) {
        case 7:
            // The same bank mapping as the kind's bank register, which
            // takes any byte.
            if (crt_check_load(r, &c, 0x80, 0xa0) < 0)
                return -1;
            offset = (long)(((c.bank >> 2) | (c.bank & 1)) & 15) * 0x2000;
            break;
        case 8:
            if (crt_check_load(r, &c, 0x80) < 0 || crt_check_pages(r, &c, 0x40) < 0 || crt_check_bank(r, &c, 3) < 0)
                return -1;
            offset = (long)c.bank * 0x4000;
            len = 0x4000;
            break;
        default:  // 5, 15, 17
            if (crt_check_bank(r, &c, 63) < 0 || crt_check_load(r, &c, 0x80, 0xa0) < 0)
                return -1;
            offset = (long)c.bank * 0x2000;
            break;
        }
        if (crt_read_data(r, offset, len) < 0)
            return -1;
    }
}

// One chip whose header is not examined, 8 KB of data.
int crt_read_one_8k(CrtReader *r)
{
    CrtChip c;
    if (crt_next_chip(r, &c, false, false) < 0)
        return -1;
    return crt_read_data(r, 0, 0x2000);
}

int crt_read_one_16k(CrtReader *r)
{
    CrtChip c;
    if (crt_next_chip(r, &c, false) < 0 || crt_check_load(r, &c, 0x80) < 0 || crt_check_pages(r, &c, 0x40) < 0)
        return -1;
    return crt_read_data(r, 0, 0x4000);
}

int crt_read_zaxxon(CrtReader *r)
{
    CrtChip c;
    if (crt_next_chip(r, &c, false) < 0 || crt_check_load(r, &c, 0x80) < 0
        || crt_check_pages(r, &c, 0x10, 0x20) < 0 || crt_read_data(r, 0, (long)c.pages * CRT_PAGE) < 0)
        return -1;
    if (c.pages == 0x10)
        memcpy(r->buffer + 0x1000, r->buffer, 0x1000);
    for (int i = 0; i < 2; i++) {
        if (crt_next_chip(r, &c, false) < 0 || crt_check_load(r, &c, 0xa0) < 0 || crt_check_pages(r, &c, 0x20) < 0
            || crt_check_bank(r, &c, 1) < 0 || crt_read_data(r, 0x2000 + (long)c.bank * 0x2000, 0x2000) < 0)
            return -1;
    }
    return 0;
}

int crt_read_chips(CrtReader *r, int type, int *kind)
{
    switch (type) {
    case 0:
        return crt_read_generic(r, kind);
    case 1:
    case 9:
        return crt_read_banks_8k(r, 4);
    case 2:
    case 4:
        return crt_read_two_8k(r);
    case 3:
        return crt_read_four_16k(r);
    case 5:
    case 7:
    case 8:
    case 15:
    case 17:
        return crt_read_all(r, type);
    case 6:
    case 10:
    case 12:
        return crt_read_one_8k(r);
    case 11:
    case 13:
    case 16:
        return crt_read_one_16k(r);
    case 18:
        return crt_read_zaxxon(r);
    default:
        return crt_fail(r, "hardware type %d is not supported", type);
    }
}

}  // namespace

int cartridge_is_crt_file(const char *path)
{
    if (zfile_check_plain(path) < 0)
        return 0;
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return 0;
    char signature[16];
    int is_crt = fread(signature, 1, sizeof signature, f) == sizeof signature
                 && memcmp(signature, CRT_SIGNATURE, sizeof signature) == 0;
    fclose(f);
    return is_crt;
}

int cartridge_read_crt(const char *path, BYTE *buffer, int *kind)
{
    static CrtReader reader;  // the used-page map is too big for the stack
    CrtReader *r = &reader;
    memset(r, 0, sizeof *r);
    r->path = path;
    r->buffer = buffer;

    if (zfile_check_plain(path) < 0)
        return crt_fail(r, "%s", strerror(errno));
    r->f = fopen(path, "rb");
    if (r->f == nullptr)
        return crt_fail(r, "%s", strerror(errno));
    fseek(r->f, 0, SEEK_END);
    r->file_size = ftell(r->f);
    fseek(r->f, 0, SEEK_SET);

    BYTE header[CRT_HEADER_SIZE];
    int rc;
    if (fread(header, 1, sizeof header, r->f) != sizeof header) {
        rc = crt_fail(r, "the header is cut short");
    } else if (memcmp(header, CRT_SIGNATURE, 16) != 0) {
        rc = crt_fail(r, "no \"C64 CARTRIDGE   \" signature");
    } else {
        int type = (header[0x16] << 8) | header[0x17];
        int selected = type;
        rc = crt_read_chips(r, type, &selected);
        if (rc == 0)
            *kind = selected;
    }
    fclose(r->f);
    return rc;
}

int expert_crt_save(const char *path, const BYTE *ram)
{
    BYTE header[CRT_HEADER_SIZE] = {};
    memcpy(header, CRT_SIGNATURE, 16);
    header[0x13] = CRT_HEADER_SIZE;
    header[0x14] = 0x01;
    header[0x17] = CARTRIDGE_EXPERT;
    header[0x18] = 1;
    header[0x19] = 1;
    memcpy(header + 0x20, "Expert Cartridge", 16);

    const BYTE chip[CRT_CHIP_HEADER_SIZE] = {'C', 'H', 'I', 'P', 0x00, 0x00, 0x20, 0x10,
                                             0x00, 0x02, 0x00, 0x00, 0x80, 0x00, 0x20, 0x00};

    if (platform_file_read_only(path)) {
        cartridge_log_error("`%s' is read-only; it is left as it is.", path);
        return -1;
    }
    // Written beside the file and renamed over it: a failure keeps the old image.
    char *temp = nullptr;
    FILE *f = platform_replace_open(path, "wb", &temp);
    if (f == nullptr) {
        cartridge_log_error("Cannot create `%s': %s.", path, strerror(errno));
        return -1;
    }
    bool ok = platform_sys.fwrite(header, 1, sizeof header, f) == sizeof header
              && platform_sys.fwrite(chip, 1, sizeof chip, f) == sizeof chip
              && platform_sys.fwrite(ram, 1, 0x2000, f) == 0x2000;
    int saved = errno;
    if (platform_replace_commit(f, &temp, path, ok) < 0) {
        cartridge_log_error("Cannot write `%s': %s.", path, strerror(ok ? errno : saved));
        return -1;
    }
    return 0;
}
