// Palettes and palette files.
//
// File format (text, one entry a line, lines of at most 1024 bytes with the
// blanks (spaces and tabs) around them removed):
//   # comment               a line beginning with "#"
//                           blank lines are skipped
//   RR GG BB D              red, green, blue (0..FF) and dither (0..F) in hex
// The file holds exactly as many entries as the palette it is loaded into,
// in palette order. Comments and blank lines still count for the line
// numbers in messages (the first line is 1).
//
// A file is parsed into a scratch palette first, so a broken file never
// leaves a half-loaded palette behind.
#include "video/palette.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/sysfile.h"
#include "core/util.h"

static LogHandle palette_log = LOG_HANDLE_DEFAULT;

static constexpr int PALETTE_LINE_MAX = 1024;

LogHandle palette_init()
{
    palette_log = log_open("Palette");
    return palette_log;
}

Palette *palette_create(unsigned int count, const char *const *entry_names)
{
    Palette *p = static_cast<Palette *>(xmalloc(sizeof(Palette)));
    p->count = count;
    p->entries = static_cast<PaletteEntry *>(xcalloc(count ? count : 1, sizeof(PaletteEntry)));
    if (entry_names != nullptr) {
        for (unsigned int i = 0; i < count; i++)
            p->entries[i].name = entry_names[i] ? stralloc(entry_names[i]) : nullptr;
    }
    return p;
}

void palette_free(Palette *palette)
{
    if (palette == nullptr)
        return;
    for (unsigned int i = 0; i < palette->count; i++)
        free(palette->entries[i].name);
    free(palette->entries);
    free(palette);
}

// Copies colours and dither, never the names: a loaded file recolours a
// palette but keeps what the chip calls its colours.
static int palette_copy(Palette *dest, const Palette *src)
{
    if (dest->count != src->count) {
        log_error(palette_log, "Number of entries of src and dest palette do not match.");
        return -1;
    }
    for (unsigned int i = 0; i < src->count; i++) {
        dest->entries[i].red = src->entries[i].red;
        dest->entries[i].green = src->entries[i].green;
        dest->entries[i].blue = src->entries[i].blue;
        dest->entries[i].dither = src->entries[i].dither;
    }
    return 0;
}

static const char *palette_skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// One entry line: four hex numbers and nothing after them.
static int palette_parse_entry(const char *line, const char *file_name, int line_num, PaletteEntry *e)
{
    static const long limits[4] = {0xff, 0xff, 0xff, 0x0f};
    long values[4];
    const char *p = line;

    for (int i = 0; i < 4; i++) {
        const char *end = nullptr;
        long v = 0;
        if (util_string_to_long(p, &end, 16, &v) < 0) {
            log_error(palette_log, "%s, %d: number expected.", file_name, line_num);
            return -1;
        }
        if (v < 0 || v > limits[i]) {
            log_error(palette_log, "%s, %d: invalid value %lx.", file_name, line_num, v);
            return -1;
        }
        values[i] = v;
        p = end;
    }
    if (*palette_skip_blanks(p) != '\0') {
        log_error(palette_log, "%s, %d: garbage at end of line.", file_name, line_num);
        return -1;
    }
    e->red = static_cast<BYTE>(values[0]);
    e->green = static_cast<BYTE>(values[1]);
    e->blue = static_cast<BYTE>(values[2]);
    e->dither = static_cast<BYTE>(values[3]);
    return 0;
}

int palette_read_file(FILE *f, const char *file_name, Palette *scratch, Palette *palette)
{
    char buf[PALETTE_LINE_MAX];
    int line_num = 0;
    unsigned int found = 0;

    for (;;) {
        int len = util_get_line(buf, PALETTE_LINE_MAX, f);
        if (len < 0)
            break;
        line_num++;
        // A tab is a blank like a space (the line reader and the number
        // parser know only spaces).
        for (char *q = buf; *q; q++)
            if (*q == '\t')
                *q = ' ';
        const char *line = palette_skip_blanks(buf);
        if (*line == '\0' || *line == '#')
            continue;
        if (found >= scratch->count) {
            log_error(palette_log, "%s: too many entries, %d expected.", file_name,
                      static_cast<int>(scratch->count));
            return -1;
        }
        if (palette_parse_entry(line, file_name, line_num, &scratch->entries[found]) < 0)
            return -1;
        found++;
    }

    if (line_num == 0) {
        log_error(palette_log, "Could not read from palette file.");
        return -1;
    }
    if (found < scratch->count) {
        log_error(palette_log, "%s: too few entries, %d found, %d expected.", file_name,
                  static_cast<int>(found), static_cast<int>(scratch->count));
        return -1;
    }
    if (palette_copy(palette, scratch) < 0) {
        log_error(palette_log, "Failed to copy palette.");
        return -1;
    }
    return 0;
}

int palette_load(const char *file_name, Palette *palette)
{
    char *complete_path = nullptr;
    FILE *f = sysfile_open(file_name, &complete_path, "rt");
    if (f == nullptr) {
        char *with_ext = util_add_extension_const(file_name, "opl");
        f = sysfile_open(with_ext, &complete_path, "rt");
        free(with_ext);
        if (f == nullptr)
            return -1;
    }

    log_message(palette_log, "Loading palette `%s'.", complete_path);

    Palette *scratch = palette_create(palette->count, nullptr);
    int rc = palette_read_file(f, complete_path, scratch, palette);
    fclose(f);
    free(complete_path);
    palette_free(scratch);
    return rc;
}

int palette_save(const char *file_name, const Palette *palette)
{
    FILE *f = fopen(file_name, "wt");
    if (f == nullptr) {
        log_error(palette_log, "Cannot create palette file `%s': %s.", file_name, strerror(errno));
        return -1;
    }

    int failed = fputs("#\n# ORBA Palette file\n#\n", f) < 0;
    failed |= fputs("# Syntax:\n# Red Green Blue Dither\n#\n\n", f) < 0;
    for (unsigned int i = 0; i < palette->count && !failed; i++) {
        const PaletteEntry *e = &palette->entries[i];
        failed |= fprintf(f, "# %s\n%02X %02X %02X %01X\n\n", e->name ? e->name : "", e->red,
                          e->green, e->blue, e->dither) < 0;
    }
    // A full disk shows up at the latest when the buffer is flushed.
    if (fclose(f) != 0)
        failed = 1;
    if (failed) {
        log_error(palette_log, "Cannot write palette file `%s'.", file_name);
        return -1;
    }
    return 0;
}
