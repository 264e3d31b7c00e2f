// Compressed-file layer: a replacement for fopen/fclose that opens packed
// files transparently. zfile_fopen recognises, in this order, the archives of
// the table below (first usable member), gzip (through zlib), bzip2, zipcode
// sets, lynx files and tzx tapes, unpacks into a private temporary file and
// opens that; zfile_fclose packs gzip and bzip2 files again when they were
// opened for writing and their unpacked data changed, then removes the
// temporary. Packing again replaces the file by rename (platform_replace_*):
// the old packed file stays whole until the new one is complete, and a link
// to it, its mode and its group are kept.
//
// Safety rules, because archive listings and file names are outside input:
//  - external programs run from an argument vector (platform_spawn), never
//    through a shell, so no name is ever parsed as a command;
//  - member names come after "--" where the program honours it, and a name
//    beginning with "-", an absolute name, a name with a ".." component or
//    with control characters is refused, so a crafted member cannot become
//    an option (tar's --to-command) or point outside the archive;
//  - an archive path beginning with "-" is passed as "./-...";
//  - temporaries are made with mkstemp (platform_tmpnam), registered here and
//    removed on close, and by the exit handler (zfile_shutdown) for files
//    still open.
// A program that is not installed simply fails to start, so its format is
// not recognised and the file is tried as the next format.
#include "core/zfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"

struct ZFileEntry {
    char *tmp_name;   // null when the file was not packed
    char *orig_name;  // the name the caller opened
    int write_mode;
    FILE *stream;
    int type;  // ZFileCompression
    int action;
    char *action_text;
    // The unpacked data as opened (length and CRC-32): a file that reads the
    // same at close was not changed and is not packed again.
    long unpacked_length;
    unsigned long unpacked_crc;
    ZFileEntry *prev;
    ZFileEntry *next;
};

static LogHandle zfile_log_handle = LOG_HANDLE_NONE;
static int zfile_log_opened = 0;
static int zfile_ever_opened = 0;
static ZFileEntry *zfile_list = nullptr;

// Temporaries still on disk, removed by zfile_shutdown at the latest. That
// is called by the program's exit handler after the images are detached (and
// so packed again): a handler of our own registered on first use would run
// before it and delete the unpacked data first.
static char **zfile_temporaries = nullptr;
static int zfile_num_temporaries = 0;
static int zfile_max_temporaries = 0;

static LogHandle zfile_log()
{
    if (!zfile_log_opened) {
        zfile_log_handle = log_open("ZFile");
        zfile_log_opened = 1;
    }
    return zfile_log_handle;
}

/* ------------------------------------------------------------------------ */
/* Temporaries. */

char *zfile_make_temporary()
{
    char *name = platform_tmpnam();
    if (name == nullptr) {
        log_error(zfile_log(), "Cannot create a temporary file: %s", strerror(errno));
        return nullptr;
    }
    if (zfile_num_temporaries == zfile_max_temporaries) {
        zfile_max_temporaries = zfile_max_temporaries ? zfile_max_temporaries * 2 : 8;
        zfile_temporaries = static_cast<char **>(
            xrealloc(zfile_temporaries, sizeof(char *) * (size_t)zfile_max_temporaries));
    }
    zfile_temporaries[zfile_num_temporaries++] = stralloc(name);
    return name;
}

int zfile_remove_temporary(const char *name)
{
    for (int i = 0; i < zfile_num_temporaries; i++) {
        if (strcmp(zfile_temporaries[i], name) == 0) {
            free(zfile_temporaries[i]);
            zfile_temporaries[i] = zfile_temporaries[--zfile_num_temporaries];
            break;
        }
    }
    return unlink(name);
}

void zfile_shutdown()
{
    for (int i = 0; i < zfile_num_temporaries; i++) {
        unlink(zfile_temporaries[i]);
        free(zfile_temporaries[i]);
    }
    zfile_num_temporaries = 0;
}

// The file being unpacked, and whether its data went past the limit.
static const char *zfile_unpacking;
static int zfile_too_large;

// Removes a temporary that a failed unpacker left, and frees its name. One
// that reached the limit was cut there: the file is refused as too large.
static void zfile_discard_temporary(char *name)
{
    struct stat st;
    if (!zfile_too_large && stat(name, &st) == 0 && st.st_size >= ZFILE_UNPACK_LIMIT) {
        zfile_too_large = 1;
        log_error(zfile_log(), "`%s' unpacks to more than %ld MB; it is not opened.",
                  zfile_unpacking != nullptr ? zfile_unpacking : name, ZFILE_UNPACK_LIMIT >> 20);
    }
    zfile_remove_temporary(name);
    free(name);
}

/* ------------------------------------------------------------------------ */
/* Helpers. */

static int zfile_ends_with_nocase(const char *s, size_t len, const char *suffix)
{
    size_t slen = strlen(suffix);
    return len >= slen && strncasecmp(s + len - slen, suffix, slen) == 0;
}

static const char *zfile_basename(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// An argument that names our input file must never read as an option.
static char *zfile_path_argument(const char *path)
{
    if (path[0] == '-')
        return util_join_strings("./", path, nullptr);
    return stralloc(path);
}

static int zfile_program_available(const char *program)
{
    const char *path = getenv("PATH");
    if (path == nullptr)
        return 0;
    char *list = stralloc(path);
    int found = 0;
    for (char *save = nullptr, *dir = strtok_r(list, ":", &save); dir != nullptr && !found;
         dir = strtok_r(nullptr, ":", &save)) {
        char *candidate = util_join_strings(*dir ? dir : ".", "/", program, nullptr);
        found = access(candidate, X_OK) == 0;
        free(candidate);
    }
    free(list);
    return found;
}

// Programs that are not installed are passed over quietly: their formats
// are simply not recognised.
static int zfile_run(const char *const *argv, const char *stdout_file)
{
    if (!zfile_program_available(argv[0]))
        return -1;
    // No program may fill the temporary folder: its files stop at the limit.
    return platform_spawn_limited(argv[0], const_cast<char *const *>(argv), stdout_file, "/dev/null",
                                  ZFILE_UNPACK_LIMIT);
}

/* ------------------------------------------------------------------------ */
/* Archives. */

struct ZFileArchiver {
    const char *program;
    const char *list_option;
    const char *extract_option;
    const char *extension;
    const char *heading;  // heading of the name column, or null: names at column 0
    // unzip reads "--" after the archive as a member name and matches member
    // names as wildcard patterns; the others take "--" before the names.
    int names_are_patterns;
    // The listing holds one whole name a line, nothing else: no cutting.
    int names_are_lines;
};

static const ZFileArchiver zfile_archivers[] = {
    // unzip's listing for programs ("-Z1"): names only, one a line, without
    // the archive comment, whatever their size.
    {"unzip", "-Z1", "-p", ".zip", nullptr, 1, 1},
    {"lha", "lv", "pq", ".lzh", nullptr, 0, 0},
    {"lha", "lv", "pq", ".lha", nullptr, 0, 0},
    {"gtar", "-tf", "-xOf", ".tar", nullptr, 0, 0},
    {"tar", "-tf", "-xOf", ".tar", nullptr, 0, 0},
    {"gtar", "-ztf", "-zxOf", ".tar.gz", nullptr, 0, 0},
    {"tar", "-ztf", "-zxOf", ".tar.gz", nullptr, 0, 0},
    {"gtar", "-ztf", "-zxOf", ".tgz", nullptr, 0, 0},
    {"tar", "-ztf", "-zxOf", ".tgz", nullptr, 0, 0},
    {"zoo", "lf1q", "xpq", ".zoo", nullptr, 0, 0},
};

// Files inside an archive worth opening.
static const char *const zfile_usable_extensions[] = {
    ".d64", ".d71", ".d80", ".d81", ".d82", ".g64", ".g41",
    ".zub", ".dsk", ".t64", ".p00", ".prg", ".lnx", ".tap",
};

static int zfile_is_zipcode_part_name(const char *s, size_t len)
{
    return len > 2 && s[0] >= '1' && s[0] <= '4' && s[1] == '!';
}

static int zfile_is_usable_name(const char *s, size_t len)
{
    if (zfile_is_zipcode_part_name(s, len))
        return 1;
    for (const char *ext : zfile_usable_extensions) {
        if (zfile_ends_with_nocase(s, len, ext))
            return 1;
    }
    return 0;
}

// Names from a listing are outside input: refuse anything that could be read
// as an option or that leaves the archive.
static int zfile_member_name_is_safe(const char *name)
{
    if (name[0] == '\0' || name[0] == '-' || name[0] == '/')
        return 0;
    for (const char *p = name; *p; p++) {
        if ((unsigned char)*p < 0x20 || *p == 0x7f)
            return 0;
    }
    for (const char *p = name; (p = strstr(p, "..")) != nullptr; p += 2) {
        int starts = p == name || p[-1] == '/';
        int ends = p[2] == '\0' || p[2] == '/';
        if (starts && ends)
            return 0;
    }
    return 1;
}

// unzip treats member names as patterns: quote its wildcard characters so a
// name like "game [a].d64" selects exactly that member.
static char *zfile_escape_pattern(const char *name)
{
    char *out = static_cast<char *>(xmalloc(strlen(name) * 2 + 1));
    char *q = out;
    for (const char *p = name; *p; p++) {
        if (*p == '*' || *p == '?' || *p == '[' || *p == ']' || *p == '\\')
            *q++ = '\\';
        *q++ = *p;
    }
    *q = '\0';
    return out;
}

// Reads a listing and returns the first usable, safe member name (heap), or
// null.
static char *zfile_find_member(const char *listing, const ZFileArchiver *arc, const char *archive)
{
    const char *heading = arc->heading;
    FILE *f = fopen(listing, "r");
    if (f == nullptr)
        return nullptr;

    char line[1024];
    long column = heading != nullptr ? -1 : 0;
    char *found = nullptr;

    while (found == nullptr && fgets(line, sizeof line, f) != nullptr) {
        size_t len = strlen(line);
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = '\0';

        if (column < 0) {
            // The heading line: it ends with the heading, after a blank or at
            // its start. (Matching the heading anywhere in a cut line would
            // also hit the "Archive: <path>" line of a path holding "name".)
            size_t hl = strlen(heading);
            size_t tl = len;
            while (tl > 0 && (line[tl - 1] == ' ' || line[tl - 1] == '\t'))
                tl--;
            if (zfile_ends_with_nocase(line, tl, heading)
                && (tl == hl || line[tl - hl - 1] == ' ' || line[tl - hl - 1] == '\t'))
                column = (long)(tl - hl);
            continue;
        }
        if ((long)len <= column)
            continue;

        // Cut the end one character at a time, so trailing columns of the
        // listing do not matter (a listing of whole names is taken as it is).
        const char *start = line + column;
        size_t shortest = arc->names_are_lines ? len - (size_t)column : 1;
        for (size_t cut = len - (size_t)column; cut >= shortest && cut >= 1; cut--) {
            if (!zfile_is_usable_name(start, cut))
                continue;
            char *name = static_cast<char *>(xmalloc(cut + 1));
            memcpy(name, start, cut);
            name[cut] = '\0';
            if (zfile_member_name_is_safe(name)) {
                found = name;
            } else {
                log_warning(zfile_log(), "Refusing member `%s' of archive `%s'.", name, archive);
                free(name);
            }
            break;
        }
    }
    fclose(f);
    return found;
}

// 1 when the archiver took the file (*tmp_name set: a temporary, or "" in
// test mode), 0 when it did not.
static int zfile_try_archive(const char *path, int test_only, const ZFileArchiver *arc,
                             char **tmp_name)
{
    size_t plen = strlen(path);
    size_t elen = strlen(arc->extension);
    if (plen <= elen || !zfile_ends_with_nocase(path, plen, arc->extension))
        return 0;

    char *listing = zfile_make_temporary();
    if (listing == nullptr)
        return 0;
    char *path_arg = zfile_path_argument(path);

    const char *list_argv[5];
    int n = 0;
    list_argv[n++] = arc->program;
    list_argv[n++] = arc->list_option;
    if (arc->names_are_patterns)
        list_argv[n++] = "--";
    list_argv[n++] = path_arg;
    list_argv[n] = nullptr;

    char *member = nullptr;
    if (zfile_run(list_argv, listing) == 0)
        member = zfile_find_member(listing, arc, path);
    zfile_discard_temporary(listing);

    if (member == nullptr) {
        free(path_arg);
        return 0;
    }
    if (test_only) {
        free(member);
        free(path_arg);
        *tmp_name = stralloc("");
        return 1;
    }

    // A zipcode set is four parts named 1!x to 4!x.
    int num_names = zfile_is_zipcode_part_name(member, strlen(member)) ? 4 : 1;
    char *names[4] = {};
    for (int i = 0; i < num_names; i++) {
        char *name = stralloc(member);
        if (num_names == 4)
            name[0] = (char)('1' + i);
        if (arc->names_are_patterns) {
            char *escaped = zfile_escape_pattern(name);
            free(name);
            name = escaped;
        }
        names[i] = name;
    }

    const char *extract_argv[10];
    n = 0;
    extract_argv[n++] = arc->program;
    extract_argv[n++] = arc->extract_option;
    if (arc->names_are_patterns) {
        extract_argv[n++] = "--";
        extract_argv[n++] = path_arg;
    } else {
        extract_argv[n++] = path_arg;
        extract_argv[n++] = "--";
    }
    for (int i = 0; i < num_names; i++)
        extract_argv[n++] = names[i];
    extract_argv[n] = nullptr;

    int result = 0;
    char *tmp = zfile_make_temporary();
    if (tmp != nullptr) {
        if (zfile_run(extract_argv, tmp) == 0) {
            *tmp_name = tmp;
            result = 1;
        } else {
            zfile_discard_temporary(tmp);
        }
    }

    for (int i = 0; i < num_names; i++)
        free(names[i]);
    free(member);
    free(path_arg);
    return result;
}

/* ------------------------------------------------------------------------ */
/* gzip, bzip2, zipcode, lynx, tzx. */

// gzip, bzip2 and tzx files are unpacked in test mode too (they are not
// refused for writing).
static char *zfile_try_gzip(const char *path, int /*test_only*/)
{
    if (!platform_file_is_gzip(path))
        return nullptr;

    gzFile gz = gzopen(path, "rb");
    if (gz == nullptr)
        return nullptr;
    char *tmp = zfile_make_temporary();
    if (tmp == nullptr) {
        gzclose(gz);
        return nullptr;
    }
    FILE *out = fopen(tmp, "w");
    if (out == nullptr) {
        gzclose(gz);
        zfile_discard_temporary(tmp);
        return nullptr;
    }

    int ok = 1;
    char buf[4096];
    long total = 0;
    for (;;) {
        int n = gzread(gz, buf, sizeof buf);
        if (n < 0) {
            ok = 0;
            break;
        }
        if (n == 0)
            break;
        if (fwrite(buf, 1, (size_t)n, out) != (size_t)n) {
            ok = 0;
            break;
        }
        total += n;
        if (total > ZFILE_UNPACK_LIMIT) {
            ok = 0;  // the discard below reports it
            break;
        }
    }
    if (gzclose(gz) != Z_OK)
        ok = 0;
    if (fclose(out) != 0)
        ok = 0;
    if (!ok) {
        zfile_discard_temporary(tmp);
        return nullptr;
    }
    return tmp;
}

static char *zfile_try_bzip2(const char *path, int /*test_only*/)
{
    size_t len = strlen(path);
    if (len <= 4 || !zfile_ends_with_nocase(path, len, ".bz2"))
        return nullptr;

    char *tmp = zfile_make_temporary();
    if (tmp == nullptr)
        return nullptr;
    const char *argv[] = {"bzip2", "-cd", "--", path, nullptr};
    if (zfile_run(argv, tmp) != 0) {
        zfile_discard_temporary(tmp);
        return nullptr;
    }
    return tmp;
}

int zfile_zipcode_read_sector(FILE *f, int track, int *sector, BYTE *buf)
{
    int t = fgetc(f);
    int s = fgetc(f);
    if (t == EOF || s == EOF)
        return 1;
    *sector = s;
    if ((t & 0x3f) != track)
        return 1;

    if (t & 0x80) {
        int len = fgetc(f);
        int marker = fgetc(f);
        if (len == EOF || marker == EOF)
            return 1;
        int pos = 0;
        for (int i = 0; i < len;) {
            int c = fgetc(f);
            if (c == EOF)
                return 1;
            i++;
            if (c != marker) {
                if (pos >= 256)
                    return 1;
                buf[pos++] = (BYTE)c;
            } else {
                int count = fgetc(f);
                int value = fgetc(f);
                if (count == EOF || value == EOF)
                    return 1;
                i += 2;
                if (pos + count > 256)
                    return 1;
                memset(buf + pos, value, (size_t)count);
                pos += count;
            }
        }
    } else if (t & 0x40) {
        int value = fgetc(f);
        if (value == EOF)
            return 1;
        memset(buf, value, 256);
    } else {
        if (fread(buf, 1, 256, f) != 256)
            return 1;
    }
    return 0;
}

static int zfile_is_zipcode(const char *path)
{
    const char *base = zfile_basename(path);
    if (strlen(base) <= 2 || base[1] != '!')
        return 0;

    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return 0;
    int ok = fseek(f, 4, SEEK_SET) == 0;
    int seen[21] = {};
    BYTE buf[256];
    // The first part holds track 1: its sectors decode with distinct numbers.
    for (int i = 0; ok && i < 20; i++) {
        int sector = -1;
        if (zfile_zipcode_read_sector(f, 1, &sector, buf) != 0 || sector < 0 || sector > 20
            || seen[sector])
            ok = 0;
        else
            seen[sector] = 1;
    }
    fclose(f);
    return ok;
}

static int zfile_is_lynx(const char *path)
{
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return 0;

    int ok = fgetc(f) == 0x01 && fgetc(f) == 0x08;
    // The BASIC loader ends with three zero bytes in a row.
    int zeros = 0;
    while (ok && zeros < 3) {
        int c = fgetc(f);
        if (c == EOF)
            ok = 0;
        zeros = c == 0 ? zeros + 1 : 0;
    }
    if (ok && fgetc(f) != 0x0d)
        ok = 0;
    if (ok) {
        char line[256];
        int len = 0;
        int c;
        while ((c = fgetc(f)) != EOF && c != 0x0d && len < 255)
            line[len++] = (char)c;
        line[len] = '\0';
        ok = c == 0x0d && len <= 254 && atoi(line) != 0;
    }
    fclose(f);
    return ok;
}

// Builds a disk image with dskut into a new temporary: its arguments are
// `options`, then the temporary, then `last_option` (if any) and the path.
// The temporary, "" in test mode, or null.
static char *zfile_dskut(const char *path, int test_only, const char *const *options, int num_options,
                         const char *last_option)
{
    if (!zfile_program_available("dskut"))
        return nullptr;
    if (test_only)
        return stralloc("");
    char *tmp = zfile_make_temporary();
    if (tmp == nullptr)
        return nullptr;
    char *path_arg = zfile_path_argument(path);
    const char *argv[8];
    int n = 0;
    argv[n++] = "dskut";
    for (int i = 0; i < num_options; i++)
        argv[n++] = options[i];
    argv[n++] = tmp;
    if (last_option != nullptr)
        argv[n++] = last_option;
    argv[n++] = path_arg;
    argv[n] = nullptr;
    int rc = zfile_run(argv, nullptr);
    free(path_arg);
    if (rc != 0) {
        zfile_discard_temporary(tmp);
        return nullptr;
    }
    return tmp;
}

static char *zfile_try_zipcode(const char *path, int test_only)
{
    static const char *const options[] = {"-zcreate"};
    return zfile_is_zipcode(path) ? zfile_dskut(path, test_only, options, 1, nullptr) : nullptr;
}

static char *zfile_try_lynx(const char *path, int test_only)
{
    static const char *const options[] = {"-format", "lynximage,00", "zub"};
    return zfile_is_lynx(path) ? zfile_dskut(path, test_only, options, 3, "-unlynx") : nullptr;
}

static char *zfile_try_tzx(const char *path, int /*test_only*/)
{
    size_t len = strlen(path);
    if (len < 4 || !zfile_ends_with_nocase(path, len, ".tzx"))
        return nullptr;
    char *tmp = zfile_make_temporary();
    if (tmp == nullptr)
        return nullptr;
    char *path_arg = zfile_path_argument(path);
    const char *argv[] = {"64tzxtap", path_arg, nullptr};
    int rc = zfile_run(argv, tmp);
    free(path_arg);
    if (rc != 0) {
        zfile_discard_temporary(tmp);
        return nullptr;
    }
    return tmp;
}

static int zfile_try_formats(const char *path, char **tmp_name, int test_only);

int zfile_try_uncompress(const char *path, char **tmp_name, int test_only)
{
    *tmp_name = nullptr;
    zfile_unpacking = path;
    zfile_too_large = 0;
    int type = zfile_try_formats(path, tmp_name, test_only);
    zfile_unpacking = nullptr;
    return type;
}

// Every format in turn; the first one that takes the file decides. Data past
// the limit ends the search: that file is refused, not opened as it is.
static int zfile_try_formats(const char *path, char **tmp_name, int test_only)
{
    for (const ZFileArchiver &arc : zfile_archivers) {
        if (zfile_try_archive(path, test_only, &arc, tmp_name))
            return ZFILE_COMPRESSION_ARCHIVE;
        if (zfile_too_large)
            return ZFILE_COMPRESSION_NONE;
    }
    static const struct {
        int type;
        char *(*unpack)(const char *path, int test_only);
    } unpackers[] = {
        {ZFILE_COMPRESSION_GZIP, zfile_try_gzip},
        {ZFILE_COMPRESSION_BZIP2, zfile_try_bzip2},
        {ZFILE_COMPRESSION_ZIPCODE, zfile_try_zipcode},
        {ZFILE_COMPRESSION_LYNX, zfile_try_lynx},
        {ZFILE_COMPRESSION_TZX, zfile_try_tzx},
    };
    for (const auto &u : unpackers) {
        if ((*tmp_name = u.unpack(path, test_only)) != nullptr)
            return u.type;
        if (zfile_too_large)
            return ZFILE_COMPRESSION_NONE;
    }
    return ZFILE_COMPRESSION_NONE;
}

/* ------------------------------------------------------------------------ */
/* Packing again. */

// Packs src into the open file out (a replacement beside the real file).
static int zfile_compress_gzip(const char *src, FILE *out, const char *dest)
{
    FILE *in = platform_sys.fopen(src, "r");
    if (in == nullptr) {
        log_error(zfile_log(), "Cannot open `%s': %s", src, strerror(errno));
        return -1;
    }
    int fd = dup(fileno(out));
    gzFile gz = fd >= 0 ? gzdopen(fd, "w9") : nullptr;
    if (gz == nullptr) {
        log_error(zfile_log(), "Cannot create `%s': %s", dest, strerror(errno));
        if (fd >= 0)
            close(fd);
        fclose(in);
        return -1;
    }
    int ok = 1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        if (gzwrite(gz, buf, (unsigned)n) != (int)n) {
            ok = 0;
            break;
        }
    }
    if (ferror(in))
        ok = 0;
    fclose(in);
    if (gzclose(gz) != Z_OK)
        ok = 0;
    if (!ok) {
        log_error(zfile_log(), "Cannot write `%s'.", dest);
        return -1;
    }
    platform_file_gzipped(dest);
    return 0;
}

static int zfile_compress_bzip2(const char *src, const char *out_name)
{
    const char *argv[] = {"bzip2", "-c", "--", src, nullptr};
    return zfile_run(argv, out_name) == 0 ? 0 : -1;
}

int zfile_compress(const char *tmp_name, const char *file_name, int type)
{
    switch (type) {
        case ZFILE_COMPRESSION_GZIP:
        case ZFILE_COMPRESSION_BZIP2:
            break;
        case ZFILE_COMPRESSION_ARCHIVE:
            log_error(zfile_log(), "compress: trying to compress archive-file.");
            return -1;
        case ZFILE_COMPRESSION_ZIPCODE:
            log_error(zfile_log(), "compress: trying to compress zipcode-file.");
            return -1;
        case ZFILE_COMPRESSION_LYNX:
            log_error(zfile_log(), "compress: trying to compress lynx-file.");
            return -1;
        case ZFILE_COMPRESSION_TZX:
            log_error(zfile_log(), "compress: trying to compress tzx-file.");
            return -1;
        default:
            log_error(zfile_log(), "compress: unknown compression type");
            return -1;
    }

    if (access(file_name, W_OK) != 0)
        return -1;

    // The packed data goes to a new file beside the old one, which is
    // renamed over it once complete: the old file stays whole until then,
    // and its contents are replaced in place (a link's target, its mode and
    // group kept).
    char *out_name = nullptr;
    FILE *out = platform_replace_open(file_name, "wb", &out_name);
    if (out == nullptr) {
        log_error(zfile_log(), "Cannot create a file beside `%s': %s", file_name, strerror(errno));
        return -1;
    }
    int result = type == ZFILE_COMPRESSION_GZIP ? zfile_compress_gzip(tmp_name, out, file_name)
                                                : zfile_compress_bzip2(tmp_name, out_name);
    if (platform_replace_commit(out, &out_name, file_name, result == 0) < 0) {
        if (result == 0)
            log_error(zfile_log(), "Cannot write `%s': %s", file_name, strerror(errno));
        result = -1;
    }
    return result;
}

/* ------------------------------------------------------------------------ */
/* Open and close. */

// Length and CRC-32 of a file's contents; -1 when it cannot be read.
static int zfile_digest(const char *name, long *length, unsigned long *crc)
{
    FILE *f = platform_sys.fopen(name, "rb");
    if (f == nullptr)
        return -1;
    unsigned long sum = crc32(0L, Z_NULL, 0);
    long total = 0;
    BYTE buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        sum = crc32(sum, buf, (uInt)n);
        total += (long)n;
    }
    int failed = ferror(f);
    fclose(f);
    if (failed)
        return -1;
    *length = total;
    *crc = sum;
    return 0;
}

// Whether the unpacked copy differs from what was unpacked (or cannot be
// told apart): only then is it packed again.
static int zfile_was_written(const ZFileEntry *e)
{
    long length;
    unsigned long crc;
    if (e->unpacked_length < 0 || zfile_digest(e->tmp_name, &length, &crc) < 0)
        return 1;
    return length != e->unpacked_length || crc != e->unpacked_crc;
}

static ZFileEntry *zfile_list_add(char *tmp_name, const char *orig_name, int write_mode, FILE *stream,
                                  int type)
{
    ZFileEntry *e = static_cast<ZFileEntry *>(xcalloc(1, sizeof(ZFileEntry)));
    e->tmp_name = tmp_name;
    platform_expand_path(&e->orig_name, orig_name);
    e->write_mode = write_mode;
    e->stream = stream;
    e->type = type;
    e->action = ZFILE_CLOSE_ACTION_NONE;
    e->unpacked_length = -1;
    e->next = zfile_list;
    if (zfile_list != nullptr)
        zfile_list->prev = e;
    zfile_list = e;
    return e;
}

static void zfile_list_remove(ZFileEntry *e)
{
    if (e->prev != nullptr)
        e->prev->next = e->next;
    else
        zfile_list = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    free(e->tmp_name);
    free(e->orig_name);
    free(e->action_text);
    free(e);
}

int zfile_check_plain(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0 || S_ISREG(st.st_mode))
        return 0;
    // A folder opens for reading on Linux, but no read from it succeeds. A
    // pipe (bash's <(...) too) would hold the open until a writer comes; a
    // device such as /dev/zero never ends. No image can be read back from
    // either.
    errno = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
    return -1;
}

FILE *zfile_fopen(const char *path, const char *mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    zfile_log();
    zfile_ever_opened = 1;

    if (zfile_check_plain(path) < 0)
        return nullptr;

    int write_mode = strchr(mode, 'w') != nullptr || strchr(mode, '+') != nullptr
                     || strchr(mode, 'a') != nullptr;
    if (write_mode && access(path, W_OK) != 0) {
        // A file that does not exist yet is simply created below; an
        // existing one that we may not write is refused.
        if (errno != ENOENT)
            return nullptr;
        FILE *f = fopen(path, mode);
        if (f != nullptr)
            zfile_list_add(nullptr, path, write_mode, f, ZFILE_COMPRESSION_NONE);
        return f;
    }

    char *tmp_name = nullptr;
    int type = zfile_try_uncompress(path, &tmp_name, write_mode);
    if (type != ZFILE_COMPRESSION_NONE && tmp_name != nullptr) {
        if (tmp_name[0] == '\0') {
            // An archive member cannot be written back into its archive.
            free(tmp_name);
            errno = EACCES;
            return nullptr;
        }
        long length = -1;
        unsigned long crc = 0;
        if (write_mode && zfile_digest(tmp_name, &length, &crc) < 0)
            length = -1;
        FILE *f = fopen(tmp_name, mode);
        if (f == nullptr) {
            int saved = errno;
            zfile_discard_temporary(tmp_name);
            errno = saved;
            return nullptr;
        }
        ZFileEntry *e = zfile_list_add(tmp_name, path, write_mode, f, type);
        e->unpacked_length = length;
        e->unpacked_crc = crc;
        return f;
    }
    if (zfile_too_large) {
        errno = EFBIG;
        return nullptr;
    }

    FILE *f = fopen(path, mode);
    if (f != nullptr)
        zfile_list_add(nullptr, path, write_mode, f, ZFILE_COMPRESSION_NONE);
    return f;
}

int zfile_stream_compression(FILE *stream)
{
    for (ZFileEntry *e = zfile_list; e != nullptr; e = e->next) {
        if (e->stream == stream)
            return e->type;
    }
    return ZFILE_COMPRESSION_NONE;
}

int zfile_fclose(FILE *stream)
{
    ZFileEntry *e = zfile_list;
    while (e != nullptr && e->stream != stream)
        e = e->next;

    // Not ours (or nothing was ever opened here): still close it, so the
    // caller does not leak the file.
    if (e == nullptr || !zfile_ever_opened)
        return fclose(stream);

    if (fclose(stream) != 0) {
        // The temporary may be incomplete: never pack it over the original.
        log_error(zfile_log(), "Cannot close `%s': %s", e->orig_name, strerror(errno));
        if (e->tmp_name != nullptr)
            zfile_remove_temporary(e->tmp_name);
        zfile_list_remove(e);
        return -1;
    }

    if (e->tmp_name != nullptr) {
        if (e->write_mode && zfile_was_written(e) && zfile_compress(e->tmp_name, e->orig_name, e->type) < 0) {
            // The unpacked data stays until exit; the original is untouched.
            log_error(zfile_log(), "Cannot pack `%s' again; changes are lost.", e->orig_name);
            e->stream = nullptr;
            free(e->tmp_name);
            e->tmp_name = nullptr;
            zfile_list_remove(e);
            errno = EBADF;
            return -1;
        }
        if (zfile_remove_temporary(e->tmp_name) < 0)
            log_error(zfile_log(), "Cannot unlink `%s': %s", e->tmp_name, strerror(errno));
    }

    if (e->action == ZFILE_CLOSE_ACTION_DEL || e->action == ZFILE_CLOSE_ACTION_REQUEST) {
        // A temporary of ours is forgotten too, so exit never removes a
        // later file of the same name.
        if (zfile_remove_temporary(e->orig_name) < 0)
            log_error(zfile_log(), "Cannot unlink `%s': %s", e->orig_name, strerror(errno));
    }

    zfile_list_remove(e);
    return 0;
}

int zfile_close_action(const char *path, int action, const char *text)
{
    char *name = nullptr;
    platform_expand_path(&name, path);
    ZFileEntry *e = zfile_list;
    while (e != nullptr && strcmp(e->orig_name, name) != 0)
        e = e->next;
    free(name);
    if (e == nullptr)
        return -1;
    e->action = action;
    free(e->action_text);
    e->action_text = text != nullptr ? stralloc(text) : nullptr;
    return 0;
}
