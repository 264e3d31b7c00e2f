// T64 tape archives (see t64.h).
//
// Layout, little-endian:
//   header   0 description (32), 32 version, 34 entries, 36 used,
//            38 reserved, 40 tape name (24)
//   record   at 64 + 32 i: 0 entry type, 1 C64 file type, 2 start,
//            4 end, 6 reserved, 8 data offset (4), 12 reserved, 16 name (16)
//
// Every record is read at open, so a table cut short refuses the image
// there and not at the first search. Reads stop at the file's length and at
// the end of the image file, whichever comes first; the data offset is
// trusted only as far as fseek and fread agree.
#include "media/t64.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "core/zfile.h"

// Turns a tape archive into a table of records in memory plus one current file that is read piece
// by piece. t64_open checks the header, loads the table and leaves no file current, so a seek has
// to come before t64_read or t64_get_current_file_record. Both seeks put the read position back to
// 0, and a read moves it on by the bytes it got. The data stays in the image file, which is held
// open until t64_close.
static const char *const t64_magic[] = {"C64 tape image file", "C64S tape file", "C64S tape image file"};

// Low byte first: the bytes 01 08 give 0x0801, whatever the byte order of the host.
static WORD t64_word(const BYTE *p)
{
    return (WORD)(p[0] | (p[1] << 8));
}

int t64_has_magic(const BYTE *start, size_t length)
{
    // Only the text's own length is compared, so what follows it in the description does not
    // matter. The length test comes first and keeps memcmp inside a short buffer.
    for (const char *m : t64_magic)
        if (length >= std::strlen(m) && std::memcmp(start, m, std::strlen(m)) == 0)
            return 1;
    return 0;
}

static int t64_header_read(T64Header *hdr, FILE *fd)
{
    BYTE buf[64];
    if (std::fread(buf, 1, sizeof(buf), fd) != sizeof(buf))
        return -1;
    if (!t64_has_magic(buf, sizeof buf))
        return -1;
    std::memcpy(hdr->description, buf, 32);
    hdr->version = t64_word(buf + 32);
    hdr->num_entries = t64_word(buf + 34);
    if (hdr->num_entries == 0)
        hdr->num_entries = 1;
    hdr->num_used = t64_word(buf + 36);
    std::memcpy(hdr->tape_name, buf + 40, 24);
    return hdr->num_used > hdr->num_entries ? -1 : 0;
}

static int t64_file_record_read(T64FileRecord *rec, FILE *fd)
{
    BYTE buf[32];
    if (std::fread(buf, 1, sizeof(buf), fd) != sizeof(buf))
        return -1;
    rec->entry_type = buf[0];
    rec->cbm_type = buf[1];
    rec->start_addr = t64_word(buf + 2);
    rec->end_addr = t64_word(buf + 4);
    rec->contents = util_le_buf_to_dword(buf + 8);
    std::memcpy(rec->cbm_name, buf + 16, 16);
    return 0;
}

T64Image *t64_open(const char *path)
{
    if (path == nullptr)
        return nullptr;
    FILE *fd = zfile_fopen(path, "rb");
    if (fd == nullptr)
        return nullptr;
    T64Image *t64 = (T64Image *)xcalloc(1, sizeof(T64Image));
    t64->fd = fd;
    t64->current_file_number = -1;
    // Until the image is returned, this function owns the handle and the allocations, so each
    // failure path releases what exists by then.
    if (t64_header_read(&t64->header, fd) < 0) {
        zfile_fclose(fd);
        std::free(t64);
        return nullptr;
    }
    t64->file_records = (T64FileRecord *)xcalloc(t64->header.num_entries, sizeof(T64FileRecord));
    for (int i = 0; i < t64->header.num_entries; i++) {
        if (t64_file_record_read(&t64->file_records[i], fd) < 0) {
            zfile_fclose(fd);
            std::free(t64->file_records);
            std::free(t64);
            return nullptr;
        }
    }
    t64->path = stralloc(path);
    return t64;
}

// Records handed out by t64_get_current_file_record point into the table freed here and end with
// it.
int t64_close(T64Image *t64)
{
    if (t64 == nullptr)
        return -1;
    int rc = t64->fd ? zfile_fclose(t64->fd) : 0;
    std::free(t64->path);
    std::free(t64->file_records);
    std::free(t64);
    return rc;
}

// Accepts a record of any entry type, unlike t64_seek_to_next_file. A number out of range leaves
// the current file and its position as they were.
int t64_seek_to_file(T64Image *t64, int file_number)
{
    if (t64 == nullptr || file_number < 0 || file_number >= t64->header.num_entries)
        return -1;
    t64->current_file_number = file_number;
    t64->current_file_seek_position = 0;
    return 0;
}

int t64_seek_to_next_file(T64Image *t64, int allow_rewind)
{
    if (t64 == nullptr)
        return -1;
    int n = t64->current_file_number < 0 ? 0 : t64->current_file_number + 1;
    int rewound = 0;
    for (;;) {
        if (n >= t64->header.num_entries) {
            // The second pass over the end stops the search, so a table without an entry of type 1
            // gives -1 instead of looping forever. When the current record is the only file,
            // rewinding finds it again.
            if (!allow_rewind || rewound)
                return -1;
            rewound = 1;
            n = 0;
        }
        if (t64->file_records[n].entry_type == 1) {
            t64->current_file_number = n;
            t64->current_file_seek_position = 0;
            return n;
        }
        n++;
    }
}

T64FileRecord *t64_get_current_file_record(T64Image *t64)
{
    if (t64 == nullptr)
        return nullptr;
    if (t64->current_file_number < 0) {
        log_error(LOG_HANDLE_NONE, "T64: Negative file number.");
        return nullptr;
    }
    return &t64->file_records[t64->current_file_number];
}

int t64_file_record_length(const T64FileRecord *rec)
{
    // The cast makes the length wrap: start 0xC000 and end 0x0000 give 0x4000, 16384 bytes. Equal
    // addresses give 0, not 65536.
    return (WORD)(rec->end_addr - rec->start_addr);
}

int t64_read(T64Image *t64, BYTE *buf, size_t size)
{
    if (t64 == nullptr || t64->fd == nullptr || t64->current_file_number < 0)
        return -1;
    if (size == 0)
        return 0;
    const T64FileRecord *rec = &t64->file_records[t64->current_file_number];
    int length = t64_file_record_length(rec);
    if (t64->current_file_seek_position >= length)
        return -1;
    // The place is sought anew on each call, so the handle's own position need not survive between
    // reads.
    long offset = (long)rec->contents + t64->current_file_seek_position;
    if (std::fseek(t64->fd, offset, SEEK_SET) != 0)
        return -1;
    // With a length of 100, 60 bytes already read and a size of 64, left is 40 and only 40 bytes
    // are asked for.
    size_t left = (size_t)(length - t64->current_file_seek_position);
    if (size > left)
        size = left;
    size_t n = std::fread(buf, 1, size, t64->fd);
    t64->current_file_seek_position += (int)n;
    return (int)n;
}
