// Snapshot container: the .osf file header and the named, versioned modules
// every chip writes and reads through a SnapshotModule.
//
// File layout (little-endian):
//   0  19  "ORBA Snapshot File" + 0x1A
//   19  1  format major, 20 1 format minor
//   21 16  machine name, zero-padded
//   37 ..  modules: 16-byte name (zero-padded, cut at 16), major, minor,
//          dword size including this 22-byte header, then the data.
//
// A module being written counts its size as values go out and patches the
// size field at close. A module being read refuses any value that would end
// past its stored end, so a truncated or corrupt file gives -1 to the chip's
// reader instead of letting it read into the next module.
//
// A snapshot is written to a temporary beside its file and renamed over it
// only when every write succeeded, so an old snapshot survives a full disk.
#include "core/snapshot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"
#include "core/zfile.h"

#include "core/vsync.h"

static const char snapshot_magic_string[] = "ORBA Snapshot File\032";
static constexpr int SNAPSHOT_MAGIC_LEN = 19;
static constexpr long SNAPSHOT_FIRST_MODULE_OFFSET = SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN;
static constexpr DWORD SNAPSHOT_MODULE_HEADER_SIZE = SNAPSHOT_MODULE_NAME_LEN + 1 + 1 + 4;

struct Snapshot {
    FILE *file;
    long first_module_offset;
    int write_mode;
    // Writing goes to a temporary beside the file, renamed over it at a
    // close without failure: a full disk never costs the previous snapshot.
    char *path;
    char *temp_name;
    int write_failed;
};

struct SnapshotModule {
    Snapshot *snapshot;
    FILE *file;
    int write_mode;
    DWORD size;          // bytes so far (writing) or the stored size (reading)
    long offset;         // file offset of the module's header
    long size_offset;    // file offset of the size field
};

/* ------------------------------------------------------------------------ */
/* Values on a plain open file. */

// Every write goes through the platform table, where a test can fail it.
static int snapshot_file_write(FILE *f, const void *data, size_t num)
{
    return platform_sys.fwrite(data, 1, num, f) == num ? 0 : -1;
}

int snapshot_file_write_byte(FILE *f, BYTE data)
{
    return snapshot_file_write(f, &data, 1);
}

int snapshot_file_write_word(FILE *f, WORD data)
{
    BYTE buf[2] = {(BYTE)(data & 0xff), (BYTE)(data >> 8)};
    return snapshot_file_write(f, buf, 2);
}

int snapshot_file_write_dword(FILE *f, DWORD data)
{
    BYTE buf[4] = {(BYTE)(data & 0xff), (BYTE)((data >> 8) & 0xff), (BYTE)((data >> 16) & 0xff),
                   (BYTE)(data >> 24)};
    return snapshot_file_write(f, buf, 4);
}

int snapshot_file_write_byte_array(FILE *f, const BYTE *data, unsigned int num)
{
    if (num == 0)
        return 0;
    return snapshot_file_write(f, data, num);
}

// Length word counts the terminating zero; a null text is a length of 0.
int snapshot_file_write_string(FILE *f, const char *s)
{
    if (s == nullptr)
        return snapshot_file_write_word(f, 0);
    size_t len = strlen(s) + 1;
    if (len > 0xffff)
        return -1;
    if (snapshot_file_write_word(f, (WORD)len) < 0)
        return -1;
    return snapshot_file_write_byte_array(f, reinterpret_cast<const BYTE *>(s), (unsigned int)len);
}

int snapshot_file_write_padded_string(FILE *f, const char *s, BYTE pad, int len)
{
    size_t slen = s != nullptr ? strlen(s) : 0;
    for (int i = 0; i < len; i++) {
        BYTE c = (size_t)i < slen ? (BYTE)s[i] : pad;
        if (snapshot_file_write(f, &c, 1) < 0)
            return -1;
    }
    return 0;
}

int snapshot_file_read_byte(FILE *f, BYTE *value)
{
    int c = fgetc(f);
    if (c == EOF)
        return -1;
    *value = (BYTE)c;
    return 0;
}

int snapshot_file_read_word(FILE *f, WORD *value)
{
    BYTE buf[2];
    if (fread(buf, 1, 2, f) != 2)
        return -1;
    *value = (WORD)(buf[0] | (buf[1] << 8));
    return 0;
}

int snapshot_file_read_dword(FILE *f, DWORD *value)
{
    BYTE buf[4];
    if (fread(buf, 1, 4, f) != 4)
        return -1;
    *value = (DWORD)buf[0] | ((DWORD)buf[1] << 8) | ((DWORD)buf[2] << 16) | ((DWORD)buf[3] << 24);
    return 0;
}

int snapshot_file_read_byte_array(FILE *f, BYTE *value, unsigned int num)
{
    if (num == 0)
        return 0;
    return fread(value, 1, num, f) == num ? 0 : -1;
}

int snapshot_file_read_string(FILE *f, char **s)
{
    WORD len;
    if (snapshot_file_read_word(f, &len) < 0)
        return -1;
    if (len == 0) {
        *s = nullptr;
        return 0;
    }
    char *text = static_cast<char *>(xmalloc(len));
    if (fread(text, 1, len, f) != len) {
        free(text);
        return -1;
    }
    text[len - 1] = '\0';
    *s = text;
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Values inside a module. */

// Room for num more bytes before the module's stored end?
static int snapshot_module_has_room(const SnapshotModule *m, unsigned long num)
{
    long pos = ftell(m->file);
    if (pos < 0)
        return 0;
    return (unsigned long)(pos - m->offset) + num <= m->size;
}

// A failed value spoils the whole file: the close then keeps the old one.
static int snapshot_module_wrote(SnapshotModule *m, int result, DWORD num)
{
    if (result < 0) {
        m->snapshot->write_failed = 1;
        return -1;
    }
    m->size += num;
    return 0;
}

int snapshot_module_write_byte(SnapshotModule *m, BYTE data)
{
    return snapshot_module_wrote(m, snapshot_file_write_byte(m->file, data), 1);
}

int snapshot_module_write_word(SnapshotModule *m, WORD data)
{
    return snapshot_module_wrote(m, snapshot_file_write_word(m->file, data), 2);
}

int snapshot_module_write_dword(SnapshotModule *m, DWORD data)
{
    return snapshot_module_wrote(m, snapshot_file_write_dword(m->file, data), 4);
}

int snapshot_module_write_byte_array(SnapshotModule *m, const BYTE *data, unsigned int num)
{
    return snapshot_module_wrote(m, snapshot_file_write_byte_array(m->file, data, num), num);
}

int snapshot_module_write_string(SnapshotModule *m, const char *s)
{
    return snapshot_module_wrote(m, snapshot_file_write_string(m->file, s),
                                 2 + (s != nullptr ? (DWORD)strlen(s) + 1 : 0));
}

int snapshot_module_write_padded_string(SnapshotModule *m, const char *s, BYTE pad, int len)
{
    return snapshot_module_wrote(m, snapshot_file_write_padded_string(m->file, s, pad, len), (DWORD)len);
}

int snapshot_module_read_byte(SnapshotModule *m, BYTE *value)
{
    if (!snapshot_module_has_room(m, 1))
        return -1;
    return snapshot_file_read_byte(m->file, value);
}

int snapshot_module_read_word(SnapshotModule *m, WORD *value)
{
    if (!snapshot_module_has_room(m, 2))
        return -1;
    return snapshot_file_read_word(m->file, value);
}

int snapshot_module_read_dword(SnapshotModule *m, DWORD *value)
{
    if (!snapshot_module_has_room(m, 4))
        return -1;
    return snapshot_file_read_dword(m->file, value);
}

int snapshot_module_read_byte_array(SnapshotModule *m, BYTE *value, unsigned int num)
{
    if (!snapshot_module_has_room(m, num))
        return -1;
    return snapshot_file_read_byte_array(m->file, value, num);
}

int snapshot_module_read_string(SnapshotModule *m, char **s)
{
    long start = ftell(m->file);
    WORD len;
    if (snapshot_module_read_word(m, &len) < 0)
        return -1;
    if (len == 0) {
        *s = nullptr;
        return 0;
    }
    // Nothing is stored on failure: step back over the length word too.
    if (!snapshot_module_has_room(m, len)) {
        fseek(m->file, start, SEEK_SET);
        return -1;
    }
    char *text = static_cast<char *>(xmalloc(len));
    if (fread(text, 1, len, m->file) != len) {
        free(text);
        return -1;
    }
    text[len - 1] = '\0';
    *s = text;
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Modules. */

SnapshotModule *snapshot_module_create(Snapshot *s, const char *name, BYTE major, BYTE minor)
{
    long offset = ftell(s->file);
    if (offset < 0)
        return nullptr;

    if (snapshot_file_write_padded_string(s->file, name, 0, SNAPSHOT_MODULE_NAME_LEN) < 0
        || snapshot_file_write_byte(s->file, major) < 0
        || snapshot_file_write_byte(s->file, minor) < 0) {
        s->write_failed = 1;
        return nullptr;
    }
    long size_offset = ftell(s->file);
    if (size_offset < 0 || snapshot_file_write_dword(s->file, 0) < 0) {
        s->write_failed = 1;
        return nullptr;
    }

    SnapshotModule *m = static_cast<SnapshotModule *>(xmalloc(sizeof(SnapshotModule)));
    m->snapshot = s;
    m->file = s->file;
    m->write_mode = 1;
    m->size = SNAPSHOT_MODULE_HEADER_SIZE;
    m->offset = offset;
    m->size_offset = size_offset;
    return m;
}

// Stored name (16 bytes, zero-padded) against a wanted name: equal bytes, and
// the stored one ends there unless the wanted one fills all 16.
static int snapshot_name_matches(const char *stored, const char *wanted, int field_len)
{
    size_t len = strlen(wanted);
    if (len > (size_t)field_len)
        len = (size_t)field_len;
    if (memcmp(stored, wanted, len) != 0)
        return 0;
    return len == (size_t)field_len || stored[len] == '\0';
}

SnapshotModule *snapshot_module_open(Snapshot *s, const char *name, BYTE *major, BYTE *minor)
{
    long offset = s->first_module_offset;

    if (fseek(s->file, offset, SEEK_SET) < 0)
        return nullptr;

    for (;;) {
        char stored_name[SNAPSHOT_MODULE_NAME_LEN];
        BYTE stored_major, stored_minor;
        DWORD size;

        if (snapshot_file_read_byte_array(s->file, reinterpret_cast<BYTE *>(stored_name),
                                          SNAPSHOT_MODULE_NAME_LEN) < 0
            || snapshot_file_read_byte(s->file, &stored_major) < 0
            || snapshot_file_read_byte(s->file, &stored_minor) < 0
            || snapshot_file_read_dword(s->file, &size) < 0)
            break;

        if (snapshot_name_matches(stored_name, name, SNAPSHOT_MODULE_NAME_LEN)) {
            if (size < SNAPSHOT_MODULE_HEADER_SIZE)
                break;
            if (major != nullptr)
                *major = stored_major;
            if (minor != nullptr)
                *minor = stored_minor;
            SnapshotModule *m = static_cast<SnapshotModule *>(xmalloc(sizeof(SnapshotModule)));
            m->snapshot = s;
            m->file = s->file;
            m->write_mode = 0;
            m->size = size;
            m->offset = offset;
            m->size_offset = offset + SNAPSHOT_MODULE_NAME_LEN + 2;
            return m;
        }

        // A size below the header would never advance: a corrupt file, stop.
        if (size < SNAPSHOT_MODULE_HEADER_SIZE)
            break;
        offset += (long)size;
        if (fseek(s->file, offset, SEEK_SET) < 0)
            break;
    }

    fseek(s->file, s->first_module_offset, SEEK_SET);
    return nullptr;
}

int snapshot_module_close(SnapshotModule *m)
{
    int result = 0;

    if (m->write_mode) {
        if (fseek(m->file, m->size_offset, SEEK_SET) < 0
            || snapshot_file_write_dword(m->file, m->size) < 0)
            result = -1;
    }
    if (fseek(m->file, m->offset + (long)m->size, SEEK_SET) < 0)
        result = -1;
    if (result < 0 && m->write_mode)
        m->snapshot->write_failed = 1;

    free(m);
    return result;
}

/* ------------------------------------------------------------------------ */
/* Snapshots. */

Snapshot *snapshot_create(const char *path, BYTE major, BYTE minor, const char *machine_name)
{
    if (platform_file_read_only(path)) {
        log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: `%s' is read-only; it is left as it is.", path);
        return nullptr;
    }
    char *temp = nullptr;
    FILE *f = platform_replace_open(path, "w", &temp);
    if (f == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: Cannot create `%s': %s.", path, strerror(errno));
        return nullptr;
    }

    Snapshot *s = static_cast<Snapshot *>(xcalloc(1, sizeof(Snapshot)));
    s->file = f;
    s->first_module_offset = SNAPSHOT_FIRST_MODULE_OFFSET;
    s->write_mode = 1;
    s->path = stralloc(path);
    s->temp_name = temp;

    if (snapshot_file_write_byte_array(f, reinterpret_cast<const BYTE *>(snapshot_magic_string),
                                       SNAPSHOT_MAGIC_LEN) < 0
        || snapshot_file_write_byte(f, major) < 0 || snapshot_file_write_byte(f, minor) < 0
        || snapshot_file_write_padded_string(f, machine_name, 0, SNAPSHOT_MACHINE_NAME_LEN) < 0) {
        log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: Cannot write `%s': %s.", path, strerror(errno));
        snapshot_abort(s);
        return nullptr;
    }
    return s;
}

// 1 when the file begins with the magic; the file is left after it.
static int snapshot_read_magic(FILE *f)
{
    char magic[SNAPSHOT_MAGIC_LEN];
    return snapshot_file_read_byte_array(f, reinterpret_cast<BYTE *>(magic), SNAPSHOT_MAGIC_LEN) == 0
           && memcmp(magic, snapshot_magic_string, SNAPSHOT_MAGIC_LEN) == 0;
}

int snapshot_is_snapshot_file(const char *path)
{
    FILE *f = zfile_fopen(path, "r");
    if (f == nullptr)
        return 0;
    int is_snapshot = snapshot_read_magic(f);
    zfile_fclose(f);
    return is_snapshot;
}

Snapshot *snapshot_open(const char *path, BYTE *major, BYTE *minor, const char *machine_name)
{
    FILE *f = zfile_fopen(path, "r");
    if (f == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: Cannot open `%s': %s.", path, strerror(errno));
        return nullptr;
    }

    if (!snapshot_read_magic(f)) {
        log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: `%s' is not a snapshot file.", path);
        zfile_fclose(f);
        return nullptr;
    }

    BYTE stored_major, stored_minor;
    char name[SNAPSHOT_MACHINE_NAME_LEN];
    if (snapshot_file_read_byte(f, &stored_major) < 0 || snapshot_file_read_byte(f, &stored_minor) < 0
        || snapshot_file_read_byte_array(f, reinterpret_cast<BYTE *>(name), SNAPSHOT_MACHINE_NAME_LEN)
               < 0) {
        log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: `%s' is cut short in its header.", path);
        zfile_fclose(f);
        return nullptr;
    }
    *major = stored_major;
    *minor = stored_minor;

    if (!snapshot_name_matches(name, machine_name, SNAPSHOT_MACHINE_NAME_LEN)) {
        log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: Wrong machine type.");
        zfile_fclose(f);
        return nullptr;
    }

    Snapshot *s = static_cast<Snapshot *>(xcalloc(1, sizeof(Snapshot)));
    s->file = f;
    s->first_module_offset = SNAPSHOT_FIRST_MODULE_OFFSET;
    s->write_mode = 0;

    // Loading may take long (unpacking, big images): not lag to catch up on.
    vsync_suspend_speed_eval();
    return s;
}

int snapshot_check(Snapshot *s, const char *path, const char *const *required)
{
    FILE *f = s->file;
    if (fseek(f, 0, SEEK_END) < 0)
        return -1;
    const long end = ftell(f);
    long offset = s->first_module_offset;
    int result = 0;
    while (result == 0 && offset < end) {
        char name[SNAPSHOT_MODULE_NAME_LEN];
        BYTE versions[2];
        DWORD size = 0;
        if (fseek(f, offset, SEEK_SET) < 0
            || snapshot_file_read_byte_array(f, reinterpret_cast<BYTE *>(name), SNAPSHOT_MODULE_NAME_LEN) < 0
            || snapshot_file_read_byte_array(f, versions, 2) < 0 || snapshot_file_read_dword(f, &size) < 0) {
            log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: `%s' is cut short inside the module header at offset %ld.",
                      path, offset);
            result = -1;
        } else if (size < SNAPSHOT_MODULE_HEADER_SIZE) {
            log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: `%s' is damaged: module `%.16s' at offset %ld gives a size of %lu.",
                      path, name, offset, (unsigned long)size);
            result = -1;
        } else if ((unsigned long)(end - offset) < size) {
            log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: `%s' is cut short: module `%.16s' needs %lu bytes, %ld are left.",
                      path, name, (unsigned long)size, end - offset);
            result = -1;
        } else {
            offset += (long)size;
        }
    }
    for (const char *const *name = required; result == 0 && *name != nullptr; name++) {
        SnapshotModule *m = snapshot_module_open(s, *name, nullptr, nullptr);
        if (m == nullptr) {
            log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: `%s' holds no module `%s'.", path, *name);
            result = -1;
        } else {
            snapshot_module_close(m);
        }
    }
    fseek(f, s->first_module_offset, SEEK_SET);
    return result;
}

// Ends a snapshot being written: renamed into place when every write
// succeeded (ok), else the temporary goes and the old file stays.
static int snapshot_finish(Snapshot *s, int ok)
{
    int result;
    if (s->write_mode) {
        ok = ok && !s->write_failed;
        result = platform_replace_commit(s->file, &s->temp_name, s->path, ok);
        if (ok && result < 0)
            log_error(LOG_HANDLE_DEFAULT, "SNAPSHOT: Cannot write `%s': %s.", s->path, strerror(errno));
        if (!ok)
            result = -1;
    } else {
        result = zfile_fclose(s->file) < 0 ? -1 : 0;
    }
    free(s->path);
    free(s);
    return result;
}

int snapshot_close(Snapshot *s)
{
    return snapshot_finish(s, 1);
}

void snapshot_abort(Snapshot *s)
{
    snapshot_finish(s, 0);
}
