// Image contents (see imagecontents.h).
//
// Disk images are read through a temporary read-only virtual drive; the
// directory chain is walked here with a list of the blocks seen, so a chain
// that loops back answers "no contents" instead of walking for ever. The
// list stays allocated between calls (it only grows, by doubling).
//
// Tape images: the files of a T64 image as its reader selects them, the
// ones the tape traps would load (a TAP image holds pulses and no list).
#include "media/imagecontents.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/charset.h"
#include "core/log.h"
#include "core/util.h"
#include "core/zfile.h"
#include "media/diskimage.h"
#include "media/t64.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-dir.h"
#include "media/vdrive.h"

// Shared by successive disk reads and kept for the next call. A read counts its entries from zero,
// so values left by an earlier disk are overwritten and never compared. Two reads must not
// overlap, since both would use this list.
static int *image_contents_seen = nullptr;  // track << 8 | sector
// Capacity in entries, not bytes.
static size_t image_contents_seen_size = 0;

ImageContents *image_contents_new()
{
    ImageContents *c = (ImageContents *)xcalloc(1, sizeof(ImageContents));
    // Zero would be a valid count for a full disk, so -1 marks "no count";
    // image_contents_to_string then leaves out the blocks-free line.
    c->blocks_free = -1;
    return c;
}

void image_contents_destroy(ImageContents *contents)
{
    if (contents == nullptr)
        return;
    for (ImageContentsFile *f = contents->file_list; f != nullptr;) {
        // The link is fetched first because the record holding it is gone after the free.
        ImageContentsFile *next = f->next;
        std::free(f);
        f = next;
    }
    std::free(contents);
}

// The caller keeps the tail pointer, null before the first file. That makes each append a single
// step and keeps the files in the order read, which the lookup by number depends on.
static void image_contents_append(ImageContents *c, ImageContentsFile **last, ImageContentsFile *f)
{
    f->prev = *last;
    f->next = nullptr;
    if (*last == nullptr)
        c->file_list = f;
    else
        (*last)->next = f;
    *last = f;
}

ImageContents *image_contents_read_disk(const char *path)
{
    if (path == nullptr)
        return nullptr;
    Vdrive *drive = vdrive_open_image_temporary(path, 1);
    if (drive == nullptr)
        return nullptr;
    // A drive without an image is given code 74 (drive not ready), so it leaves through the same
    // failure path as a BAM that cannot be read.
    int bam_rc = drive->image != nullptr ? vdrive_bam_read(drive) : 74;
    if (bam_rc < 0 || bam_rc == 66 || bam_rc == 74) {
        vdrive_close_image_temporary(drive);
        return nullptr;
    }
    ImageContents *c = image_contents_new();
    // The record starts zeroed and both fields are one byte longer than the copy, so the last byte
    // stays as terminator.
    std::memcpy(c->name, drive->bam + drive->bam_name_offset, 16);
    std::memcpy(c->id, drive->bam + drive->bam_id_offset, 5);
    c->blocks_free = vdrive_bam_get_disk_free(drive);

    if (image_contents_seen == nullptr) {
        image_contents_seen_size = 512;
        image_contents_seen = (int *)xmalloc(image_contents_seen_size * sizeof(int));
    }
    size_t seen = 0;
    ImageContentsFile *last = nullptr;
    int track = drive->dir_track, sector = drive->dir_sector;
    BYTE block[256];
    bool ok = true;
    while (track != 0) {
        // Track and sector packed into one number: track 18, sector 1 gives 18 * 256 + 1 = 4609.
        int key = track << 8 | sector;
        for (size_t i = 0; i < seen && ok; i++)
            if (image_contents_seen[i] == key)
                ok = false;
        if (!ok)
            break;
        // Room is made before the store: with 512 entries in use, the list grows to 1024 and the
        // new key goes to index 512.
        if (seen == image_contents_seen_size) {
            image_contents_seen_size *= 2;
            image_contents_seen = (int *)xrealloc(image_contents_seen, image_contents_seen_size * sizeof(int));
        }
        image_contents_seen[seen++] = key;
        int rc = disk_image_read_sector(drive->image, block, track, sector);
        // Negative results, 66 (illegal track or sector) and 74 give up the whole directory; other
        // positive codes let the walk go on.
        if (rc < 0 || rc == 66 || rc == 74) {
            ok = false;
            break;
        }
        for (int i = 0; i < 8; i++) {
            const BYTE *e = block + 32 * i;
            // A zero type byte marks a scratched or unused slot. It is skipped and does not end
            // the block, since used slots may follow.
            if (e[2] == 0)
                continue;
            ImageContentsFile *f = (ImageContentsFile *)xcalloc(1, sizeof(ImageContentsFile));
            std::memcpy(f->name, e + 5, 16);
            // The block count is stored low byte first: $2C $01 gives 44 + 256 = 300.
            f->size = e[30] | (e[31] << 8);
            // A file never properly closed shows '*' before its type, as in a directory listing.
            f->type[0] = (e[2] & FT_CLOSED) ? ' ' : '*';
            std::memcpy(f->type + 1, vdrive_dir_type_name(e[2]), 3);
            f->type[4] = (e[2] & FT_LOCKED) ? '<' : ' ';
            image_contents_append(c, &last, f);
        }
        // The first two bytes of a directory block link to the next one; track 0 ends the chain
        // and the loop.
        track = block[0];
        sector = block[1];
    }
    // Closed before the result is judged, so success and failure both release the temporary drive.
    vdrive_close_image_temporary(drive);
    if (!ok) {
        image_contents_destroy(c);
        return nullptr;
    }
    return c;
}

ImageContents *image_contents_read_tape(const char *path)
{
    T64Image *t64 = t64_open(path);
    if (t64 == nullptr)
        return nullptr;
    ImageContents *c = image_contents_new();
    std::memcpy(c->name, t64->header.tape_name, 16);
    ImageContentsFile *last = nullptr;
    // The seek comes before each record is fetched, the first included; a negative result ends the
    // list.
    while (t64_seek_to_next_file(t64, 0) >= 0) {
        const T64FileRecord *rec = t64_get_current_file_record(t64);
        ImageContentsFile *file = (ImageContentsFile *)xcalloc(1, sizeof(ImageContentsFile));
        std::memcpy(file->name, rec->cbm_name, 16);
        std::memcpy(file->type, " PRG ", 5);
        // An end address at or below the start counts as 0 blocks instead of a negative size.
        file->size = rec->end_addr > rec->start_addr ? (rec->end_addr - rec->start_addr) / 254 : 0;
        image_contents_append(c, &last, file);
    }
    t64_close(t64);
    return c;
}

// The buffer may move as it grows, so callers must store the returned pointer; position and size
// are updated through their addresses.
static BYTE *image_contents_put(BYTE *buf, size_t *pos, size_t *size, const void *data, size_t len)
{
    return util_append_buffer(buf, pos, size, (const BYTE *)data, len);
}

// Stops at a zero byte or at max, so no zero lands inside the text and cuts it short. $A0 filler
// counts as text, which keeps the title at its stored width.
static size_t image_contents_length(const BYTE *text, size_t max)
{
    size_t n = 0;
    while (n < max && text[n] != 0)
        n++;
    return n;
}

char *image_contents_to_string(const ImageContents *contents, int mode)
{
    if (contents == nullptr)
        return nullptr;
    size_t pos = 0, size = 0;
    BYTE *buf = nullptr;
    buf = image_contents_put(buf, &pos, &size, "0 \"", 3);
    buf = image_contents_put(buf, &pos, &size, contents->name, image_contents_length(contents->name, 16));
    buf = image_contents_put(buf, &pos, &size, "\" ", 2);
    buf = image_contents_put(buf, &pos, &size, contents->id, image_contents_length(contents->id, 5));
    if (contents->file_list == nullptr) {
        // The wording differs by mode because ASCII output still passes through the character
        // conversion at the end.
        const char *empty = mode == IMAGE_CONTENTS_STRING_PETSCII ? "\n(EMPTY IMAGE.)" : "\n(eMPTY IMAGE.)";
        buf = image_contents_put(buf, &pos, &size, empty, std::strlen(empty));
    }
    for (const ImageContentsFile *f = contents->file_list; f != nullptr; f = f->next) {
        char line[32];
        // The size is left-aligned in five columns: 12 becomes "12", three spaces, the separating
        // space and the quote.
        int n = std::snprintf(line, sizeof(line), "\n%-5d \"", f->size);
        buf = image_contents_put(buf, &pos, &size, line, (size_t)n);
        size_t name_length = 0;
        // Unlike the title, a file name ends at its first $A0, so the closing quote follows the
        // last real character.
        while (name_length < 16 && f->name[name_length] != 0xa0 && f->name[name_length] != 0)
            name_length++;
        buf = image_contents_put(buf, &pos, &size, f->name, name_length);
        buf = image_contents_put(buf, &pos, &size, "\" ", 2);
        static const char spaces[] = "                ";
        // Makes up for the shortened name so the types line up: a 5-character name gets 11 spaces.
        buf = image_contents_put(buf, &pos, &size, spaces, 16 - name_length);
        buf = image_contents_put(buf, &pos, &size, f->type, image_contents_length(f->type, 5));
    }
    if (contents->blocks_free >= 0) {
        char line[40];
        int n = std::snprintf(line, sizeof(line),
                              mode == IMAGE_CONTENTS_STRING_PETSCII ? "\n%d BLOCKS FREE." : "\n%d blocks free.",
                              contents->blocks_free);
        buf = image_contents_put(buf, &pos, &size, line, (size_t)n);
    }
    // Must stay the last append, as the conversion below works on a terminated string.
    buf = image_contents_put(buf, &pos, &size, "\n", 2);  // with the terminator
    char *text = (char *)buf;
    if (mode == IMAGE_CONTENTS_STRING_ASCII)
        charset_convert_string(text, CONVERT_TO_ASCII);
    return text;
}

// Takes ownership of c and frees it on every path, including a bad number; a null c is accepted,
// so a failed read can be passed straight in.
static char *image_contents_name_by_number(ImageContents *c, int n)
{
    if (c == nullptr || n <= 0) {
        image_contents_destroy(c);
        return nullptr;
    }
    char *name = nullptr;
    const ImageContentsFile *f = c->file_list;
    // For n = 3 the loop takes two steps from the head; a number past the end leaves f null and
    // the answer null.
    for (int i = 1; f != nullptr && i < n; i++)
        f = f->next;
    // Copied because the record goes away with the list just below.
    if (f != nullptr)
        name = stralloc((const char *)f->name);
    image_contents_destroy(c);
    return name;
}

char *image_contents_disk_filename_by_number(const char *path, int n)
{
    // Refused early, so the image is not opened for a number that cannot match.
    if (n <= 0)
        return nullptr;
    return image_contents_name_by_number(image_contents_read_disk(path), n);
}

char *image_contents_tape_filename_by_number(const char *path, int n)
{
    // Numbers count the files the T64 reader yields, not the raw slots of its directory.
    if (n <= 0)
        return nullptr;
    return image_contents_name_by_number(image_contents_read_tape(path), n);
}
