// The file-system device (see fsdevice.h): a host folder as a disk unit.
//
// LOAD and SAVE read and write host files, "$" lists the folder as a BASIC
// program and channel 15 takes a few commands (cd, md, rd, scratch, rename,
// M-R). Files are plain host files or P00 containers found by their CBM
// name. The sixteen channels and the status are shared by units 8 to 11.
//
// Confinement: every host path is built from the unit's folder
// (FSDevice<n>Dir), the unit's current folder below it and one name. A name
// with a "/", "." or "..", or one that is a symbolic link leading out of the
// unit's folder, is refused as a host name with 62 (FILE NOT FOUND), while
// a P00 container, named by the short form, still holds such a Commodore
// name. "cd" keeps the current folder per unit and never changes the
// process's own, and refuses to leave the unit's folder with 81. A unit
// whose folder setting is empty serves nothing: it is not present. New
// files are created with O_EXCL|O_NOFOLLOW, so a dangling link cannot
// redirect a SAVE, and a rename never replaces an existing file (63). A
// name is looked up exactly first, then regardless of case, because host
// names are case-sensitive and Commodore names are not.
//
// "@:NAME" replaces an existing file (the plain file LOAD would read, else
// the container): the new data goes to a temporary file beside it, which
// takes the old file's place only when the channel closes with every byte
// written, so a SAVE that fails half-way leaves the old file whole.
//
// Status rule: a failure replaces the status only while it is 0 or 73, so
// an unread earlier failure stays; success always replaces it.
#include "media/fsdevice.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/charset.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"
#include "media/attach.h"
#include "media/p00.h"
#include "media/serial.h"
#include "media/vdrive-command.h"
#include "media/vdrive.h"

constexpr int FSDEVICE_MODE_WRITE = 0;
constexpr int FSDEVICE_MODE_READ = 1;
constexpr int FSDEVICE_MODE_DIRECTORY = 3;
constexpr int FSDEVICE_BUFFER_SIZE = 1024;
constexpr int FSDEVICE_COMMAND_MAX = 1023;
constexpr int FSDEVICE_STATUS_VERSION = 73;

struct FsdeviceChannel {
    FILE *fd;
    PlatformDir *dir;
    int mode;
    int unit;              // the unit whose folder a listing walks
    std::string dir_path;  // host folder of the listing
    BYTE line[FSDEVICE_BUFFER_SIZE];
    int line_left, line_pos;
    int eof_count;
    WORD address;
    int type;
    char *replace_temp;        // "@:" write: the temporary file, else null
    std::string replace_path;  // the file it replaces
    bool write_failed;         // a byte could not be written
};

static FsdeviceChannel fsdevice_channels[16];

static struct {
    int code;
    BYTE text[FSDEVICE_BUFFER_SIZE];
    int length;
    int pos;
    BYTE command[FSDEVICE_BUFFER_SIZE];
    int command_length;
    char pattern[FSDEVICE_BUFFER_SIZE];
} fsdevice_status;

static int fsdevice_convert_p00[4];
static int fsdevice_save_p00[4];
static int fsdevice_hide_cbm_files[4];
static char *fsdevice_dir[4];
// Current folder of each unit, relative to its FSDevice<n>Dir ("" = the top).
static std::string fsdevice_cwd[4];
// The unit's folder was found missing and that was logged (once per folder).
static bool fsdevice_dir_missing[4];

static bool fsdevice_unit_valid(int unit)
{
    return unit >= 8 && unit <= 11;
}

/* ------------------------------------------------------------------------ */
/* Status.                                                                  */

static void fsdevice_build_status(int code)
{
    const char *text = code == FSDEVICE_STATUS_VERSION ? "ORBA FS DRIVER V2.0" : cbmdos_errortext(code);
    int n = std::snprintf((char *)fsdevice_status.text, sizeof fsdevice_status.text, "%02d,%s,00,00\r", code, text);
    fsdevice_status.code = code;
    fsdevice_status.length = n;
    fsdevice_status.pos = 0;
}

// Records the result of an operation by the status rule; true when recorded.
static bool fsdevice_record(int code)
{
    if (code != 0 && fsdevice_status.code != 0 && fsdevice_status.code != FSDEVICE_STATUS_VERSION)
        return false;
    fsdevice_build_status(code);
    return true;
}

// Records a failure of an open and logs it; the serial status 2.
static int fsdevice_fail(int code)
{
    if (fsdevice_record(code))
        log_message(LOG_HANDLE_DEFAULT, "Fsdevice: ERR = %02d, %s", code, cbmdos_errortext(code));
    return 2;
}

/* ------------------------------------------------------------------------ */
/* Confined host paths.                                                     */

// The unit's folder as the host resolves it (no links, absolute); "" when
// it does not exist.
static std::string fsdevice_root(int unit)
{
    const char *dir = fsdevice_dir[unit - 8] != nullptr ? fsdevice_dir[unit - 8] : ".";
    if (*dir == 0)
        return "";  // the unit serves no folder
    char *real = realpath(dir, nullptr);
    if (real == nullptr) {
        if (!fsdevice_dir_missing[unit - 8])
            log_error(LOG_HANDLE_DEFAULT, "Fsdevice: the folder `%s' of unit %d cannot be opened: %s.", dir, unit,
                      std::strerror(errno));
        fsdevice_dir_missing[unit - 8] = true;
        return "";
    }
    fsdevice_dir_missing[unit - 8] = false;
    std::string root = real;
    std::free(real);
    return root;
}

static bool fsdevice_is_inside(const std::string &root, const std::string &path)
{
    if (root == "/")
        return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0
                            && path[root.size()] == '/');
}

// The unit's current folder, resolved and checked to lie inside its folder;
// "" when that cannot be had (the folder is gone, or a link below it was
// changed to lead out).
static std::string fsdevice_current_dir(int unit)
{
    std::string root = fsdevice_root(unit);
    if (root.empty())
        return "";
    const std::string &cwd = fsdevice_cwd[unit - 8];
    if (cwd.empty())
        return root;
    char *real = realpath((root + "/" + cwd).c_str(), nullptr);
    if (real == nullptr)
        return "";
    std::string dir = real;
    std::free(real);
    return fsdevice_is_inside(root, dir) ? dir : "";
}

// A single name that stays in its folder: not empty, no "/", no zero byte,
// not "." or "..".
static bool fsdevice_name_is_plain(const char *name, size_t length)
{
    if (length == 0 || std::memchr(name, '/', length) != nullptr || std::memchr(name, 0, length) != nullptr)
        return false;
    return !(length == 1 && name[0] == '.') && !(length == 2 && name[0] == '.' && name[1] == '.');
}

// Whether path (an entry of a folder inside the unit's folder) stays inside
// once links are followed. A path that does not exist stays inside.
static bool fsdevice_entry_is_confined(int unit, const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return false;  // a dangling link: nothing may be made through it
    bool inside = fsdevice_is_inside(fsdevice_root(unit), real);
    std::free(real);
    return inside;
}

// The host path of name in the unit's current folder, or "" when the name
// is refused. The name is looked up exactly, then regardless of case;
// *exists tells whether either found it.
static std::string fsdevice_host_path_in(int unit, const std::string &dir, const char *name, bool *exists)
{
    *exists = false;
    size_t length = std::strlen(name);
    if (!fsdevice_name_is_plain(name, length) || dir.empty())
        return "";
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        PlatformDir *d = platform_opendir(dir.c_str());
        if (d != nullptr) {
            while (PlatformDirEntry *e = platform_readdir(d)) {
                if (strcasecmp(e->name, name) == 0 && fsdevice_name_is_plain(e->name, e->length)) {
                    path = dir + "/" + e->name;
                    break;
                }
            }
            platform_closedir(d);
        }
    }
    if (!fsdevice_entry_is_confined(unit, path))
        return "";
    *exists = lstat(path.c_str(), &st) == 0;
    return path;
}

static std::string fsdevice_host_path(int unit, const char *name, bool *exists)
{
    return fsdevice_host_path_in(unit, fsdevice_current_dir(unit), name, exists);
}

static bool fsdevice_is_regular(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool fsdevice_is_directory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder a path of names separated by "/" names below the unit's
// current folder, each name looked up as fsdevice_host_path does (so none
// is "." or ".." and no link leads out); "" when one is refused or is no
// folder.
static std::string fsdevice_folder_path(int unit, const std::string &names)
{
    std::string dir = fsdevice_current_dir(unit);
    size_t start = 0;
    while (!dir.empty() && start < names.size()) {
        size_t slash = names.find('/', start);
        if (slash == std::string::npos)
            slash = names.size();
        std::string name = names.substr(start, slash - start);
        start = slash + 1;
        if (name.empty())
            continue;  // "A//B", a "/" at either end
        bool exists;
        dir = fsdevice_host_path_in(unit, dir, name.c_str(), &exists);
        if (!exists || !fsdevice_is_directory(dir))
            dir.clear();
    }
    return dir;
}

// A new host file, never an existing one nor one reached through a link.
static FILE *fsdevice_create_file(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr)
        close(fd);
    return f;
}

static int fsdevice_errno_code(int fallback)
{
    return (errno == EACCES || errno == EPERM || errno == EROFS) ? 81 : fallback;
}

/* ------------------------------------------------------------------------ */
/* Names and patterns.                                                      */

// Wildcards of a DOS name: "*" matches the rest, "?" any one character; the
// name may not be longer than the pattern. An empty pattern matches nothing.
static bool fsdevice_match_pattern(const char *pattern, int pattern_length, const char *name, bool ignore_case)
{
    if (pattern_length <= 0)
        return false;
    int i = 0;
    for (; i < pattern_length; i++) {
        if (pattern[i] == '*')
            return true;
        if (name[i] == 0)
            return false;
        if (pattern[i] == '?')
            continue;
        char a = pattern[i], b = name[i];
        if (ignore_case && a >= 'A' && a <= 'Z')
            a = (char)(a + 32);
        if (ignore_case && b >= 'A' && b <= 'Z')
            b = (char)(b + 32);
        if (a != b)
            return false;
    }
    return name[i] == 0;
}

// The listing's pattern: "*" before another character skips up to the
// first occurrence of that character; no backtracking.
static bool fsdevice_match_listing(const char *pattern, const char *name)
{
    while (*pattern != 0) {
        if (*pattern == '*') {
            pattern++;
            if (*pattern == 0)
                return true;
            while (*name != 0 && strncasecmp(name, pattern, 1) != 0)
                name++;
            if (*name == 0)
                return false;
        } else if (*name == 0) {
            return false;
        } else if (*pattern != '?' && strncasecmp(name, pattern, 1) != 0) {
            return false;
        }
        pattern++;
        name++;
    }
    return *name == 0;
}

// Reads the CBM name of a P00 container in the unit's current folder; the
// open file after its header, or null when the entry is no container.
static FILE *fsdevice_open_p00(const std::string &path, char cbm_name[17], int *type)
{
    const char *base = std::strrchr(path.c_str(), '/');
    *type = p00_check_name(base != nullptr ? base + 1 : path.c_str());
    if (*type < 0 || !fsdevice_is_regular(path))
        return nullptr;
    FILE *f = platform_sys.fopen(path.c_str(), "rb");
    if (f == nullptr)
        return nullptr;
    if (p00_read_header(f, cbm_name, nullptr) != 0) {
        platform_sys.fclose(f);
        return nullptr;
    }
    return f;
}

// The P00 container of the unit's current folder whose CBM name matches the
// pattern (PETSCII, as sent), open after its header; *path its host path.
static FILE *fsdevice_find_p00(int unit, const char *pattern, int length, std::string *path)
{
    std::string dir = fsdevice_current_dir(unit);
    if (dir.empty())
        return nullptr;
    PlatformDir *d = platform_opendir(dir.c_str());
    if (d == nullptr)
        return nullptr;
    FILE *found = nullptr;
    while (found == nullptr) {
        PlatformDirEntry *e = platform_readdir(d);
        if (e == nullptr)
            break;
        std::string entry = dir + "/" + e->name;
        if (!fsdevice_name_is_plain(e->name, e->length) || !fsdevice_entry_is_confined(unit, entry))
            continue;
        char cbm_name[17];
        int type;
        FILE *f = fsdevice_open_p00(entry, cbm_name, &type);
        if (f == nullptr)
            continue;
        if (fsdevice_match_pattern(pattern, length, cbm_name, false)) {
            found = f;
            *path = entry;
        } else {
            platform_sys.fclose(f);
        }
    }
    platform_closedir(d);
    return found;
}

// The first plain host file (no P00 container) of the unit's current folder
// that matches the pattern (ASCII); "" when none.
static std::string fsdevice_find_wildcard(int unit, const char *pattern)
{
    std::string dir = fsdevice_current_dir(unit);
    std::string result;
    PlatformDir *d = dir.empty() ? nullptr : platform_opendir(dir.c_str());
    if (d == nullptr)
        return result;
    while (PlatformDirEntry *e = platform_readdir(d)) {
        std::string entry = dir + "/" + e->name;
        if (!fsdevice_name_is_plain(e->name, e->length) || p00_check_name(e->name) >= 0
            || !fsdevice_is_regular(entry) || !fsdevice_entry_is_confined(unit, entry))
            continue;
        if (fsdevice_match_pattern(pattern, (int)std::strlen(pattern), e->name, true)) {
            result = entry;
            break;
        }
    }
    platform_closedir(d);
    return result;
}

static bool fsdevice_is_vowel(char c)
{
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

// Removes characters that pass the test, scanning from the right, from the
// end down to index `low`, until 8 remain.
template <class Test>
static void fsdevice_drop_from_right(std::string &s, size_t low, Test test)
{
    for (size_t i = s.size(); i > low && s.size() > 8; i--)
        if (test(s[i - 1]))
            s.erase(i - 1, 1);
}

static void fsdevice_shorten_name(std::string &s)
{
    fsdevice_drop_from_right(s, 0, [](char c) { return c == '_'; });
    size_t first_vowel = 0;
    while (first_vowel < s.size() && !fsdevice_is_vowel(s[first_vowel]))
        first_vowel++;
    fsdevice_drop_from_right(s, first_vowel, fsdevice_is_vowel);
    fsdevice_drop_from_right(s, 0, [](char c) { return c >= 'A' && c <= 'Z'; });
    if (s.size() > 8)
        s.resize(8);
}

// The 8-character host name of a CBM name: space and "-" become "_", letters
// upper case, other characters dropped.
static std::string fsdevice_make_short_name(const char *cbm_name, int length)
{
    std::string s;
    for (int i = 0; i < length && cbm_name[i] != 0; i++) {
        char c = cbm_name[i];
        if (c == ' ' || c == '-')
            s += '_';
        else if (c >= 'a' && c <= 'z')
            s += (char)(c - 32);
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            s += c;
    }
    if (s.empty())
        s = "_";
    if (s.size() > 8)
        fsdevice_shorten_name(s);
    return s;
}

// A free container name <short>.<letter><00-99> in dir; "" when all are taken.
static std::string fsdevice_free_p00_name(const std::string &dir, const std::string &short_name, int type)
{
    for (int n = 0; n < 100; n++) {
        char ext[16];
        std::snprintf(ext, sizeof ext, ".%c%02d", p00_type_letter(type), n);
        std::string path = dir + "/" + short_name + ext;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return path;
    }
    return "";
}

static bool fsdevice_write_p00_header(FILE *f, const char *cbm_name, int length)
{
    char name[17] = {0};
    std::memcpy(name, cbm_name, length > 16 ? 16 : (size_t)length);
    return p00_write_header(f, name, 0) == 1;
}

// Creates a container for the CBM name and leaves it open after its header;
// null with errno set (EEXIST when all 100 numbers are taken).
static FILE *fsdevice_create_p00(int unit, const char *cbm_name, int length, int type)
{
    std::string dir = fsdevice_current_dir(unit);
    if (dir.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    std::string path = fsdevice_free_p00_name(dir, fsdevice_make_short_name(cbm_name, length), type);
    if (path.empty()) {
        errno = EEXIST;
        return nullptr;
    }
    FILE *f = fsdevice_create_file(path);
    if (f == nullptr)
        return nullptr;
    if (!fsdevice_write_p00_header(f, cbm_name, length)) {
        std::fclose(f);
        platform_sys.unlink(path.c_str());
        return nullptr;
    }
    return f;
}

/* ------------------------------------------------------------------------ */
/* Directory listing.                                                       */

static void fsdevice_line_put(FsdeviceChannel *ch, int *n, BYTE b)
{
    if (*n < FSDEVICE_BUFFER_SIZE - 1)
        ch->line[(*n)++] = b;
}

// Ends a line that starts at `start` (its link): the link and the address
// of the next line follow from the length.
static void fsdevice_line_finish(FsdeviceChannel *ch, int start, int n)
{
    ch->line[n++] = 0;
    WORD next = (WORD)(ch->address + (n - start));
    ch->line[start] = (BYTE)(next & 0xff);
    ch->line[start + 1] = (BYTE)(next >> 8);
    ch->address = next;
    ch->line_left = n;
    ch->line_pos = 0;
}

static void fsdevice_listing_header(FsdeviceChannel *ch, const char *title)
{
    int n = 0;
    ch->address = 0x0401;
    fsdevice_line_put(ch, &n, 0x01);
    fsdevice_line_put(ch, &n, 0x04);
    int start = n;
    for (int i = 0; i < 4; i++)
        fsdevice_line_put(ch, &n, 0);
    fsdevice_line_put(ch, &n, 0x12);
    fsdevice_line_put(ch, &n, '"');
    int length = 0;
    for (const char *p = title; *p != 0 && n < FSDEVICE_BUFFER_SIZE - 16; p++, length++)
        fsdevice_line_put(ch, &n, charset_ascii_to_petscii((BYTE)*p));
    for (; length < 16; length++)
        fsdevice_line_put(ch, &n, ' ');
    fsdevice_line_put(ch, &n, '"');
    for (int i = 0; i < 6; i++)
        fsdevice_line_put(ch, &n, ' ');
    fsdevice_line_finish(ch, start, n);
}

// Builds the line of one accepted entry; false when the entry is skipped.
static bool fsdevice_listing_entry(FsdeviceChannel *ch, const char *host_name, size_t host_length)
{
    int unit = ch->unit;
    std::string path = ch->dir_path + "/" + host_name;
    bool dots = std::strcmp(host_name, ".") == 0 || std::strcmp(host_name, "..") == 0;
    if (!dots && (!fsdevice_name_is_plain(host_name, host_length) || !fsdevice_entry_is_confined(unit, path)))
        return false;

    int type = FT_PRG;
    std::string name;  // PETSCII
    bool converted = false;
    if (fsdevice_convert_p00[unit - 8]) {
        char cbm_name[17];
        int p00_type;
        FILE *f = fsdevice_open_p00(path, cbm_name, &p00_type);
        if (f != nullptr) {
            platform_sys.fclose(f);
            name = cbm_name;
            type = p00_type;
            converted = true;
        }
    }
    if (!converted) {
        if (fsdevice_hide_cbm_files[unit - 8])
            return false;
        for (size_t i = 0; i < host_length; i++)
            name += (char)charset_ascii_to_petscii((BYTE)host_name[i]);
    }
    if (fsdevice_status.pattern[0] != 0) {
        std::string ascii = name;
        if (converted)
            charset_convert_string(ascii.data(), CONVERT_TO_ASCII);
        else
            ascii = host_name;
        if (!fsdevice_match_listing(fsdevice_status.pattern, ascii.c_str()))
            return false;
    }

    struct stat st;
    bool is_dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    long blocks = 0;
    if (!is_dir && stat(path.c_str(), &st) == 0)
        blocks = (long)((st.st_size + 253) / 254);
    if (blocks > 65535)
        blocks = 65535;

    int n = 0;
    fsdevice_line_put(ch, &n, 0);
    fsdevice_line_put(ch, &n, 0);
    fsdevice_line_put(ch, &n, (BYTE)(blocks & 0xff));
    fsdevice_line_put(ch, &n, (BYTE)(blocks >> 8));
    int text_start = n;
    int pad = blocks < 10 ? 3 : blocks < 100 ? 2 : blocks < 1000 ? 1 : 0;
    for (int i = 0; i < pad; i++)
        fsdevice_line_put(ch, &n, ' ');
    fsdevice_line_put(ch, &n, '"');
    for (char c : name)
        fsdevice_line_put(ch, &n, (BYTE)c);
    fsdevice_line_put(ch, &n, '"');
    for (int i = (int)name.size(); i < 17; i++)
        fsdevice_line_put(ch, &n, ' ');
    static const char *const type_names[] = {"DEL", "SEQ", "PRG", "USR", "REL"};
    const char *type_name = is_dir ? "DIR" : type_names[type];
    for (const char *p = type_name; *p != 0; p++)
        fsdevice_line_put(ch, &n, (BYTE)*p);
    while (n - text_start < 27)
        fsdevice_line_put(ch, &n, ' ');
    fsdevice_line_finish(ch, 0, n);
    return true;
}

static int fsdevice_listing_read(FsdeviceChannel *ch, BYTE *data)
{
    if (ch->line_left == 0) {
        if (ch->eof_count != 0) {
            *data = 0xc7;
            return 0x40;
        }
        bool built = false;
        while (!built) {
            PlatformDirEntry *e = ch->dir != nullptr ? platform_readdir(ch->dir) : nullptr;
            if (e == nullptr)
                break;
            built = fsdevice_listing_entry(ch, e->name, e->length);
        }
        if (!built) {
            ch->line[0] = 0;
            ch->line[1] = 0;
            ch->line_left = 2;
            ch->line_pos = 0;
            ch->eof_count++;
        }
    }
    *data = ch->line[ch->line_pos++];
    ch->line_left--;
    return 0;
}

// "$", "$:folder", "$:pattern", "$:folder/pattern": a listing of the
// current folder or of a folder below it, optionally filtered by a pattern
// (wildcards count only after the last "/").
static int fsdevice_open_listing(int unit, FsdeviceChannel *ch, const char *name)
{
    const char *slash = std::strrchr(name, '/');
    const char *last = slash != nullptr ? slash + 1 : name;
    bool wild = std::strpbrk(last, "*?") != nullptr;
    std::string folder = !wild ? name : slash != nullptr ? std::string(name, (size_t)(slash - name)) : "";
    fsdevice_status.pattern[0] = 0;
    if (wild)
        std::snprintf(fsdevice_status.pattern, sizeof fsdevice_status.pattern, "%s", last);
    std::string dir = folder.empty() ? fsdevice_current_dir(unit) : fsdevice_folder_path(unit, folder);
    if (dir.empty())
        return fsdevice_fail(CBMDOS_IPE_NOT_FOUND);
    ch->dir = platform_opendir(dir.c_str());
    if (ch->dir == nullptr)
        return fsdevice_fail(CBMDOS_IPE_NOT_FOUND);
    ch->dir_path = dir;
    ch->unit = unit;
    std::string title;
    if (folder.empty()) {
        const char *top = fsdevice_dir[unit - 8];
        title = top != nullptr ? top : "";
        if (!fsdevice_cwd[unit - 8].empty())
            title += (title.empty() || title.back() == '/' ? "" : "/") + fsdevice_cwd[unit - 8];
    } else {
        title = folder;
    }
    fsdevice_listing_header(ch, title.c_str());
    ch->mode = FSDEVICE_MODE_DIRECTORY;
    ch->eof_count = 0;
    fsdevice_record(CBMDOS_IPE_OK);
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Channel callbacks.                                                       */

static int fsdevice_unit_of(Vdrive *drive)
{
    return drive != nullptr && fsdevice_unit_valid(drive->unit) ? drive->unit : 8;
}

static int fsdevice_write(Vdrive *drive, BYTE data, int channel);

// "@:": a write channel whose file takes the place of target at close.
static int fsdevice_open_replace(FsdeviceChannel *ch, const std::string &target, bool container,
                                 const char *cbm_name, int length)
{
    if (!fsdevice_is_regular(target))
        return fsdevice_fail(CBMDOS_IPE_FILE_EXISTS);
    char *temp = nullptr;
    FILE *f = platform_replace_open(target.c_str(), "wb", &temp);
    if (f == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "Fsdevice: cannot replace `%s': %s.", target.c_str(), std::strerror(errno));
        return fsdevice_fail(fsdevice_errno_code(CBMDOS_IPE_NOT_FOUND));
    }
    if (container && !fsdevice_write_p00_header(f, cbm_name, length)) {
        platform_replace_commit(f, &temp, target.c_str(), 0);
        return fsdevice_fail(CBMDOS_IPE_NOT_FOUND);
    }
    ch->fd = f;
    ch->replace_temp = temp;
    ch->replace_path = target;
    ch->write_failed = false;
    ch->mode = FSDEVICE_MODE_WRITE;
    fsdevice_record(CBMDOS_IPE_OK);
    return 0;
}

static int fsdevice_open(Vdrive *drive, const char *name, int length, int channel)
{
    int unit = fsdevice_unit_of(drive);
    FsdeviceChannel *ch = &fsdevice_channels[channel & 15];
    // A unit set to serve no folder (the device settings' "None") is not
    // there, rather than serving whatever folder the program runs in.
    if (fsdevice_dir[unit - 8] != nullptr && *fsdevice_dir[unit - 8] == 0)
        return 0x80;
    if (ch->fd != nullptr || ch->dir != nullptr)
        return 2;
    if (channel == 15) {
        int status = 0;
        for (int i = 0; name != nullptr && i < length; i++)
            status = fsdevice_write(drive, (BYTE)name[i], 15);
        return status;
    }

    char parsed[VDRIVE_PARSED_NAME_MAX + 1];
    int parsed_length = 0, write_mode = channel == 1 ? 1 : 0, type = 0;
    if (name == nullptr || vdrive_parse_name(name, length, parsed, &parsed_length, &write_mode, &type, nullptr) != 0)
        return 2;
    if (type == 0)
        type = channel <= 1 ? FT_PRG : FT_SEQ;
    if (channel == 0)
        write_mode = 0;
    else if (channel == 1)
        write_mode = 1;
    parsed[parsed_length] = 0;
    char sent[VDRIVE_PARSED_NAME_MAX + 1];  // PETSCII, for P00 names
    std::memcpy(sent, parsed, (size_t)parsed_length + 1);
    charset_convert_string(parsed, CONVERT_TO_ASCII);
    ch->type = type;
    ch->unit = unit;

    if (name[0] == '$') {
        if (channel != 0)
            return fsdevice_fail(CBMDOS_IPE_WRITE_FILE_OPEN);
        return fsdevice_open_listing(unit, ch, parsed);
    }

    // A name that is no single host name ("/", "." or "..", legal in a
    // Commodore name) finds no plain host file: fsdevice_host_path refuses
    // it. A container still holds it, under its short name in the folder.
    bool wild = std::strpbrk(parsed, "*?") != nullptr;
    bool exists = false;
    std::string path;
    if (wild) {
        if (write_mode)
            return fsdevice_fail(33);
        path = fsdevice_find_wildcard(unit, parsed);
        exists = !path.empty();
    } else {
        path = fsdevice_host_path(unit, parsed, &exists);
    }
    int convert = fsdevice_convert_p00[unit - 8];

    if (write_mode) {
        std::string p00_path;
        FILE *p00 = convert ? fsdevice_find_p00(unit, sent, parsed_length, &p00_path) : nullptr;
        if (p00 != nullptr)
            platform_sys.fclose(p00);
        if (name[0] == '@' && (exists || p00 != nullptr))
            return exists ? fsdevice_open_replace(ch, path, false, sent, parsed_length)
                          : fsdevice_open_replace(ch, p00_path, true, sent, parsed_length);
        if (p00 != nullptr || exists)
            return fsdevice_fail(CBMDOS_IPE_FILE_EXISTS);
        ch->write_failed = false;
        if (fsdevice_save_p00[unit - 8]) {
            // A folder that may not be written is said so (81), not
            // taken for a name in use.
            ch->fd = fsdevice_create_p00(unit, sent, parsed_length, type);
            if (ch->fd == nullptr)
                return fsdevice_fail(fsdevice_errno_code(CBMDOS_IPE_FILE_EXISTS));
        } else {
            ch->fd = path.empty() ? nullptr : fsdevice_create_file(path);
            if (ch->fd == nullptr)
                return fsdevice_fail(path.empty() ? CBMDOS_IPE_NOT_FOUND : fsdevice_errno_code(CBMDOS_IPE_NOT_FOUND));
        }
        ch->mode = FSDEVICE_MODE_WRITE;
        fsdevice_record(CBMDOS_IPE_OK);
        return 0;
    }

    if (exists && fsdevice_is_regular(path)) {
        if (fsdevice_hide_cbm_files[unit - 8])
            return fsdevice_fail(CBMDOS_IPE_NOT_FOUND);
        ch->fd = platform_sys.fopen(path.c_str(), "rb");
    }
    if (ch->fd == nullptr && convert) {
        std::string p00_path;
        ch->fd = fsdevice_find_p00(unit, sent, parsed_length, &p00_path);
    }
    if (ch->fd == nullptr)
        return fsdevice_fail(CBMDOS_IPE_NOT_FOUND);
    ch->mode = FSDEVICE_MODE_READ;
    fsdevice_record(CBMDOS_IPE_OK);
    return 0;
}

static int fsdevice_read(Vdrive *, BYTE *data, int channel)
{
    FsdeviceChannel *ch = &fsdevice_channels[channel & 15];
    if (channel == 15) {
        if (fsdevice_status.length == 0)
            fsdevice_build_status(CBMDOS_IPE_OK);
        if (fsdevice_status.pos < fsdevice_status.length) {
            *data = fsdevice_status.text[fsdevice_status.pos++];
            return 0;
        }
        fsdevice_build_status(CBMDOS_IPE_OK);
        *data = 0xc7;
        return 0x40;
    }
    switch (ch->mode) {
    case FSDEVICE_MODE_DIRECTORY:
        if (ch->dir == nullptr)
            break;
        return fsdevice_listing_read(ch, data);
    case FSDEVICE_MODE_READ: {
        if (ch->fd == nullptr)
            break;
        int c = std::fgetc(ch->fd);
        if (c != EOF) {
            *data = (BYTE)c;
            return 0;
        }
        if (std::ferror(ch->fd))
            break;
        *data = 0xc7;
        return 0x40;
    }
    default:
        break;
    }
    *data = 0xc7;
    return 2;
}

// A write to a host file that failed, recorded for channel 15: 72 (DISK
// FULL) when the host's disk or file-size limit is full, else 25 (WRITE
// ERROR). The serial status 2.
static int fsdevice_write_failed(FsdeviceChannel *ch, int err)
{
    ch->write_failed = true;
    return fsdevice_fail(err == ENOSPC || err == EDQUOT || err == EFBIG ? CBMDOS_IPE_DISK_FULL : 25);
}

static int fsdevice_write(Vdrive *, BYTE data, int channel)
{
    if (channel == 15) {
        if (fsdevice_status.command_length < FSDEVICE_COMMAND_MAX) {
            fsdevice_status.command[fsdevice_status.command_length++] = data;
            return 0;
        }
        return fsdevice_fail(CBMDOS_IPE_LONG_LINE);
    }
    FsdeviceChannel *ch = &fsdevice_channels[channel & 15];
    if (ch->mode != FSDEVICE_MODE_WRITE || ch->fd == nullptr)
        return 2;
    if (std::fputc(data, ch->fd) == EOF)
        return fsdevice_write_failed(ch, errno);
    return 0;
}

static int fsdevice_close(Vdrive *, int channel)
{
    FsdeviceChannel *ch = &fsdevice_channels[channel & 15];
    if (channel == 15) {
        fsdevice_record(CBMDOS_IPE_OK);
        return 0;
    }
    int result = 0;
    if (ch->mode == FSDEVICE_MODE_DIRECTORY) {
        if (ch->dir == nullptr)
            result = 2;
        platform_closedir(ch->dir);
        ch->dir = nullptr;
    } else {
        if (ch->fd == nullptr) {
            result = 2;
        } else if (ch->replace_temp != nullptr) {
            bool failed = ch->write_failed;
            if (platform_replace_commit(ch->fd, &ch->replace_temp, ch->replace_path.c_str(), !failed) != 0) {
                int err = errno;
                log_error(LOG_HANDLE_DEFAULT, "Fsdevice: `%s' is kept as it was: %s.", ch->replace_path.c_str(),
                          failed ? "the new data could not be written" : std::strerror(err));
                if (!failed)
                    fsdevice_write_failed(ch, err);
            }
        } else if (std::fclose(ch->fd) != 0) {
            int err = errno;
            log_error(LOG_HANDLE_DEFAULT, "Fsdevice: cannot close a host file: %s.", std::strerror(err));
            if (ch->mode == FSDEVICE_MODE_WRITE)
                fsdevice_write_failed(ch, err);
        }
        ch->fd = nullptr;
    }
    ch->mode = FSDEVICE_MODE_READ;
    ch->line_left = 0;
    return result;
}

/* ------------------------------------------------------------------------ */
/* Commands on channel 15.                                                  */

static int fsdevice_command_cd(int unit, const char *arg)
{
    std::string &cwd = fsdevice_cwd[unit - 8];
    if (std::strcmp(arg, "..") == 0) {
        if (cwd.empty())
            return 81;
        size_t slash = cwd.rfind('/');
        cwd = slash == std::string::npos ? "" : cwd.substr(0, slash);
        return CBMDOS_IPE_OK;
    }
    if (std::strcmp(arg, ".") == 0)
        return CBMDOS_IPE_OK;
    bool exists;
    std::string path = fsdevice_host_path(unit, arg, &exists);
    if (path.empty()) {
        // A link that leads out is leaving the unit's folder.
        size_t length = std::strlen(arg);
        return fsdevice_name_is_plain(arg, length) ? 81 : CBMDOS_IPE_NOT_FOUND;
    }
    if (!exists || !fsdevice_is_directory(path))
        return CBMDOS_IPE_NOT_FOUND;
    if (access(path.c_str(), X_OK) != 0)
        return 81;
    const char *found = std::strrchr(path.c_str(), '/') + 1;
    cwd = cwd.empty() ? std::string(found) : cwd + "/" + found;
    return CBMDOS_IPE_OK;
}

static int fsdevice_command_md(int unit, const char *arg)
{
    bool exists;
    std::string path = fsdevice_host_path(unit, arg, &exists);
    if (path.empty())
        return CBMDOS_IPE_NOT_FOUND;
    if (exists)
        return CBMDOS_IPE_FILE_EXISTS;
    if (mkdir(path.c_str(), 0777) == 0)
        return CBMDOS_IPE_OK;
    if (errno == EEXIST)
        return CBMDOS_IPE_FILE_EXISTS;
    if (errno == ENOENT)
        return CBMDOS_IPE_NOT_FOUND;
    return fsdevice_errno_code(CBMDOS_IPE_INVAL_CMD);
}

static int fsdevice_command_rd(int unit, const char *arg)
{
    bool exists;
    std::string path = fsdevice_host_path(unit, arg, &exists);
    if (path.empty() || !exists)
        return CBMDOS_IPE_NOT_FOUND;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return CBMDOS_IPE_NOT_FOUND;
    if (rmdir(path.c_str()) == 0)
        return CBMDOS_IPE_OK;
    return fsdevice_errno_code(80);
}

static int fsdevice_command_scratch(int unit, const char *sent, const char *ascii)
{
    std::string path;
    FILE *p00 = fsdevice_find_p00(unit, sent, (int)std::strlen(sent), &path);
    if (p00 != nullptr) {
        platform_sys.fclose(p00);
    } else {
        if (fsdevice_hide_cbm_files[unit - 8])
            return CBMDOS_IPE_NOT_FOUND;
        bool exists;
        path = fsdevice_host_path(unit, ascii, &exists);
        if (path.empty() || !exists)
            return CBMDOS_IPE_NOT_FOUND;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return CBMDOS_IPE_NOT_FOUND;
    }
    if (platform_sys.unlink(path.c_str()) != 0)
        return fsdevice_errno_code(CBMDOS_IPE_NOT_FOUND);
    return CBMDOS_IPE_DELETED;
}

// Renames without ever replacing a file that exists.
static int fsdevice_rename_host(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return CBMDOS_IPE_OK;
    if (errno == EEXIST)
        return CBMDOS_IPE_FILE_EXISTS;
    if (errno != EINVAL && errno != ENOSYS)
        return fsdevice_errno_code(CBMDOS_IPE_NOT_FOUND);
    // A file system without the no-replace rename: link, then unlink.
    if (platform_sys.link(from.c_str(), to.c_str()) != 0)
        return errno == EEXIST ? CBMDOS_IPE_FILE_EXISTS : fsdevice_errno_code(CBMDOS_IPE_NOT_FOUND);
    platform_sys.unlink(from.c_str());
    return CBMDOS_IPE_OK;
}

static int fsdevice_rename_p00(int unit, const std::string &path, const char *new_name, int new_length)
{
    std::string other;
    FILE *clash = fsdevice_find_p00(unit, new_name, new_length, &other);
    if (clash != nullptr) {
        platform_sys.fclose(clash);
        if (other != path)
            return CBMDOS_IPE_FILE_EXISTS;
    }
    FILE *f = platform_sys.fopen(path.c_str(), "r+b");
    if (f == nullptr)
        return CBMDOS_IPE_NOT_FOUND;
    BYTE name[16] = {0};
    std::memcpy(name, new_name, new_length > 16 ? 16 : (size_t)new_length);
    bool ok = std::fseek(f, 8, SEEK_SET) == 0 && std::fwrite(name, 1, 16, f) == 16;
    ok = (platform_sys.fclose(f) == 0) && ok;
    if (!ok)
        return CBMDOS_IPE_NOT_FOUND;

    size_t slash = path.rfind('/');
    std::string dir = path.substr(0, slash);
    std::string base = path.substr(slash + 1);
    std::string short_name = fsdevice_make_short_name(new_name, new_length);
    std::string current = base.substr(0, base.rfind('.'));
    if (short_name == current)
        return CBMDOS_IPE_OK;
    for (int n = 0; n < 100; n++) {
        char ext[16];
        std::snprintf(ext, sizeof ext, ".%c%02d", base[base.size() - 3], n);
        if (fsdevice_rename_host(path, dir + "/" + short_name + ext) == CBMDOS_IPE_OK)
            return CBMDOS_IPE_OK;
    }
    return CBMDOS_IPE_OK;  // the CBM name is changed; the host name stays
}

// R:NEW=OLD
static int fsdevice_command_rename(int unit, const char *sent, const char *ascii)
{
    const char *sent_eq = std::strchr(sent, '=');
    const char *ascii_eq = std::strchr(ascii, '=');
    if (sent_eq == nullptr || ascii_eq == nullptr)
        return CBMDOS_IPE_INVAL;
    int new_length = (int)(sent_eq - sent);
    std::string path;
    FILE *p00 = fsdevice_find_p00(unit, sent_eq + 1, (int)std::strlen(sent_eq + 1), &path);
    if (p00 != nullptr) {
        platform_sys.fclose(p00);
        return fsdevice_rename_p00(unit, path, sent, new_length);
    }
    if (fsdevice_hide_cbm_files[unit - 8])
        return CBMDOS_IPE_NOT_FOUND;
    std::string new_ascii(ascii, (size_t)(ascii_eq - ascii));
    bool old_exists, new_exists;
    std::string from = fsdevice_host_path(unit, ascii_eq + 1, &old_exists);
    std::string to = fsdevice_host_path(unit, new_ascii.c_str(), &new_exists);
    if (from.empty() || to.empty() || !old_exists)
        return CBMDOS_IPE_NOT_FOUND;
    if (new_exists)
        return CBMDOS_IPE_FILE_EXISTS;
    return fsdevice_rename_host(from, to);
}

static int fsdevice_execute(Vdrive *drive, int unit, BYTE *cmd, int length)
{
    if (length >= 3 && std::memcmp(cmd, "M-R", 3) == 0) {
        int address = (length > 3 ? cmd[3] : 0) | (length > 4 ? cmd[4] << 8 : 0);
        int count = length > 5 ? cmd[5] : 0;
        return vdrive_command_memory_read(drive, address, count);
    }
    std::string sent((const char *)cmd, (size_t)length);
    std::string ascii = sent;
    charset_convert_string(ascii.data(), CONVERT_TO_ASCII);
    size_t skip = ascii.find_first_not_of(' ');
    ascii.erase(0, skip == std::string::npos ? ascii.size() : skip);
    sent.erase(0, skip == std::string::npos ? sent.size() : skip);

    size_t sent_colon = sent.find(':');
    size_t colon = ascii.find(':');
    std::string word = ascii.substr(0, colon);
    bool has_arg = colon != std::string::npos && colon + 1 < ascii.size();
    std::string arg = has_arg ? ascii.substr(colon + 1) : "";
    std::string sent_arg = has_arg && sent_colon != std::string::npos ? sent.substr(sent_colon + 1) : "";

    // Initialising has nothing to do for a host folder.
    if (word == "i" || (word.size() == 2 && word[0] == 'i' && word[1] >= '0' && word[1] <= '9'))
        return CBMDOS_IPE_OK;
    if (word == "cd")
        return has_arg ? fsdevice_command_cd(unit, arg.c_str()) : CBMDOS_IPE_NOT_FOUND;
    if (word == "md")
        return has_arg ? fsdevice_command_md(unit, arg.c_str()) : CBMDOS_IPE_NOT_FOUND;
    if (word == "rd")
        return has_arg ? fsdevice_command_rd(unit, arg.c_str()) : CBMDOS_IPE_NOT_FOUND;
    if (!word.empty() && word[0] == 's' && has_arg)
        return fsdevice_command_scratch(unit, sent_arg.c_str(), arg.c_str());
    if (!word.empty() && word[0] == 'r' && has_arg && arg.find('=') != std::string::npos)
        return fsdevice_command_rename(unit, sent_arg.c_str(), arg.c_str());
    return CBMDOS_IPE_INVAL;
}

static void fsdevice_flush(Vdrive *drive, int channel)
{
    if (channel != 15 || fsdevice_status.command_length == 0)
        return;
    int unit = fsdevice_unit_of(drive);
    int length = fsdevice_status.command_length;
    while (length > 0 && fsdevice_status.command[length - 1] == '\r')
        length--;
    fsdevice_status.command_length = 0;
    int code = fsdevice_execute(drive, unit, fsdevice_status.command, length);
    if (code == 4) {
        // Raw bytes, under the same rule as a failure: an unread error stays.
        bool free_to_record = fsdevice_status.code == 0 || fsdevice_status.code == FSDEVICE_STATUS_VERSION;
        if (free_to_record && drive != nullptr) {
            std::memcpy(fsdevice_status.text, drive->mem_buf, (size_t)drive->mem_length);
            fsdevice_status.code = 4;
            fsdevice_status.length = drive->mem_length;
        }
    } else if (fsdevice_record(code) && code != 0 && code != FSDEVICE_STATUS_VERSION) {
        log_message(LOG_HANDLE_DEFAULT, "Fsdevice: ERR = %02d, %s", code, cbmdos_errortext(code));
    }
    fsdevice_status.pos = 0;
}

/* ------------------------------------------------------------------------ */
/* Attach, settings and options.                                            */

int fsdevice_attach(int unit, const char *name)
{
    if (serial_attach_device(unit, name, fsdevice_read, fsdevice_write, fsdevice_open, fsdevice_close,
                             fsdevice_flush) != 0)
        return 1;
    Vdrive *drive = fsdevice_unit_valid(unit) ? attach_get_vdrive(unit) : nullptr;
    if (drive != nullptr)
        drive->image_format = VDRIVE_IMAGE_FORMAT_1541;
    if (fsdevice_status.code == 0 || fsdevice_status.code == FSDEVICE_STATUS_VERSION)
        fsdevice_build_status(FSDEVICE_STATUS_VERSION);
    return 0;
}

void fsdevice_set_directory(const char *path, int unit)
{
    if (!fsdevice_unit_valid(unit)) {
        log_message(LOG_HANDLE_DEFAULT, "Invalid unit number %d.", unit);
        return;
    }
    resources_set_value_fmt(path != nullptr ? path : "", "FSDevice%dDir", unit);
}

const char *fsdevice_get_path(int unit)
{
    if (!fsdevice_unit_valid(unit)) {
        log_error(LOG_HANDLE_DEFAULT, "Boom! fsdevice_get_path called with invalid device %d", unit);
        return nullptr;
    }
    return fsdevice_dir[unit - 8];
}

static int fsdevice_set_convert_p00(int value, int unit)
{
    fsdevice_convert_p00[unit - 8] = value ? 1 : 0;
    return 0;
}

static int fsdevice_set_save_p00(int value, int unit)
{
    fsdevice_save_p00[unit - 8] = value ? 1 : 0;
    return 0;
}

static int fsdevice_set_hide_cbm_files(int value, int unit)
{
    if (value && !fsdevice_convert_p00[unit - 8])
        return -1;
    fsdevice_hide_cbm_files[unit - 8] = value ? 1 : 0;
    return 0;
}

static int fsdevice_set_dir(const char *value, int unit)
{
    util_replace_string(&fsdevice_dir[unit - 8], value);
    fsdevice_cwd[unit - 8].clear();  // the current folder belonged to the old one
    fsdevice_dir_missing[unit - 8] = false;
    return 0;
}

#define FSDEVICE_RESOURCES(n, save)                                                                \
    resource_int("FSDevice" #n "ConvertP00", 1, &fsdevice_convert_p00[n - 8], fsdevice_set_convert_p00, n), \
        resource_string("FSDevice" #n "Dir", ".", &fsdevice_dir[n - 8], fsdevice_set_dir, n),        \
        resource_int("FSDevice" #n "SaveP00", save, &fsdevice_save_p00[n - 8], fsdevice_set_save_p00, n), \
        resource_int("FSDevice" #n "HideCBMFiles", 0, &fsdevice_hide_cbm_files[n - 8],             \
                     fsdevice_set_hide_cbm_files, n)

static const Resource fsdevice_resources[] = {
    FSDEVICE_RESOURCES(8, 1), FSDEVICE_RESOURCES(9, 1), FSDEVICE_RESOURCES(10, 1), FSDEVICE_RESOURCES(11, 0),
    RESOURCE_LIST_END,
};

int fsdevice_resources_init()
{
    return resources_register(fsdevice_resources);
}

// -fs<n> <name>: the folder with a separator at its end.
static int fsdevice_cmdline_set_dir(const char *arg, int unit)
{
    std::string dir = arg != nullptr ? arg : "";
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    // The unit serves it all the same (it may be made later), but a typed
    // name that names no folder is said now.
    PlatformDir *d = platform_opendir(dir.c_str());
    if (d == nullptr)
        log_error(LOG_HANDLE_DEFAULT, "Fsdevice: Cannot open folder `%s' for unit %d: %s.", dir.c_str(), unit,
                  std::strerror(errno));
    else
        platform_closedir(d);
    return resources_set_value_fmt(dir.c_str(), "FSDevice%dDir", unit);
}

#define FSDEVICE_OPTION(n)                                                                         \
    {"-fs" #n, CALL_FUNCTION, 1, fsdevice_cmdline_set_dir, n, nullptr, 0, "<name>",                 \
     "Use <name> as directory for file system device #" #n}

static const CmdlineOption fsdevice_cmdline_options[] = {
    FSDEVICE_OPTION(8), FSDEVICE_OPTION(9), FSDEVICE_OPTION(10), FSDEVICE_OPTION(11), CMDLINE_LIST_END,
};

int fsdevice_cmdline_options_init()
{
    return cmdline_register_options(fsdevice_cmdline_options);
}
