// Registry of named settings ("resources") and the settings file orba.ini.
//
// Modules register static tables; the registry keeps copies of the records
// (the names and texts stay the modules'). Values live in the modules'
// variables and change only through their setters, which may refuse. Lookup
// is a linear scan ignoring case; the first registration of a name wins.
//
// The settings file holds one "[<machine>]" section per machine; only ours
// is read and rewritten, every other line is carried over. Saving writes the
// whole new file under a temporary name beside the old one and renames it
// into place, so a failed save never loses the user's settings; the previous
// file stays as the backup (its name with the last character replaced by
// "~").
#include "core/resources.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"
#include "core/zfile.h"

static char *resources_machine = nullptr;
static Resource *resources_table = nullptr;
static int resources_count = 0;
static int resources_capacity = 0;

// Beside each record: the value the settings file keeps while the program
// has changed the setting for this run only (resources_set_value_for_run).
struct ResourceHold {
    int held;
    int value;
    char *text;
};
static ResourceHold *resources_holds = nullptr;

static void resources_release(const Resource *r)
{
    ResourceHold *h = &resources_holds[r - resources_table];
    free(h->text);
    *h = ResourceHold{0, 0, nullptr};
}

static void resources_release_all()
{
    for (int i = 0; i < resources_count; i++)
        resources_release(&resources_table[i]);
}

// An ordinary change (the user's, the file's, an option's): it is what the
// settings file gets, so a hold for this run ends.
static int resources_apply_int(const Resource *r, int value)
{
    int rc = r->set_int(value, r->param);
    if (rc >= 0)
        resources_release(r);
    return rc;
}

static int resources_apply_string(const Resource *r, const char *value)
{
    int rc = r->set_string(value, r->param);
    if (rc >= 0)
        resources_release(r);
    return rc;
}

static Resource *resources_lookup(const char *name)
{
    for (int i = 0; i < resources_count; i++) {
        if (strcasecmp(resources_table[i].name, name) == 0)
            return &resources_table[i];
    }
    return nullptr;
}

int resources_init(const char *machine_name)
{
    free(resources_machine);
    resources_machine = stralloc(machine_name);
    if (resources_holds != nullptr)
        resources_release_all();
    free(resources_table);
    free(resources_holds);
    resources_capacity = 100;
    resources_count = 0;
    resources_table = (Resource *)xmalloc(sizeof(Resource) * (size_t)resources_capacity);
    resources_holds = (ResourceHold *)xcalloc((size_t)resources_capacity, sizeof(ResourceHold));
    return 0;
}

void resources_shutdown()
{
    if (resources_holds != nullptr)
        resources_release_all();
    free(resources_holds);
    resources_holds = nullptr;
    free(resources_table);
    resources_table = nullptr;
    resources_count = resources_capacity = 0;
    free(resources_machine);
    resources_machine = nullptr;
}

const char *resources_machine_name()
{
    return resources_machine;
}

int resources_register(const Resource *table)
{
    if (resources_table == nullptr)
        resources_init("C64");
    for (const Resource *r = table; r->name != nullptr; r++) {
        int bad = (r->type == RES_STRING && (r->factory_string == nullptr || r->value_string == nullptr ||
                                              r->set_string == nullptr)) ||
                  (r->type == RES_INTEGER && (r->value_int == nullptr || r->set_int == nullptr)) ||
                  (r->type != RES_STRING && r->type != RES_INTEGER);
        if (bad) {
            platform_startup_error("Inconsistent resource declaration '%s'.", r->name);
            return -1;
        }
        if (resources_count == resources_capacity) {
            resources_capacity *= 2;
            resources_table =
                (Resource *)xrealloc(resources_table, sizeof(Resource) * (size_t)resources_capacity);
            resources_holds =
                (ResourceHold *)xrealloc(resources_holds, sizeof(ResourceHold) * (size_t)resources_capacity);
        }
        resources_holds[resources_count] = ResourceHold{0, 0, nullptr};
        resources_table[resources_count++] = *r;
    }
    return 0;
}

int resources_get_num()
{
    return resources_count;
}

int resources_set_value(const char *name, ResourceValue value)
{
    Resource *r = resources_lookup(name);
    if (r == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Trying to assign value to unknown resource `%s'.", name);
        return -1;
    }
    switch (r->type) {
    case RES_INTEGER:
        if (const int *v = std::get_if<int>(&value))
            return resources_apply_int(r, *v);
        break;
    case RES_STRING:
        if (const char *const *s = std::get_if<const char *>(&value))
            return resources_apply_string(r, *s);
        break;
    }
    // An integer for a text setting or the reverse: refused, never reinterpreted.
    log_warning(LOG_HANDLE_DEFAULT, "Unknown resource type for `%s'", name);
    return -1;
}

// The decimal value of an integer setting's text: an optional sign and
// digits, nothing else, within the range of an int. -1 for anything else
// (an empty text, "abc", "12x"), which the caller refuses: a text read as 0
// would quietly mean "off" or "unlimited".
static int resources_parse_int(const char *text, int *value)
{
    if (text == nullptr || *text == '\0')
        return -1;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < INT_MIN || v > INT_MAX || isspace((unsigned char)*text))
        return -1;
    *value = (int)v;
    return 0;
}

int resources_set_value_string(const char *name, const char *text)
{
    Resource *r = resources_lookup(name);
    if (r == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Trying to assign value to unknown resource `%s'.", name);
        return -1;
    }
    int value;
    switch (r->type) {
    case RES_INTEGER:
        if (resources_parse_int(text, &value) < 0) {
            log_error(LOG_HANDLE_DEFAULT, "`%s' is not a number for resource `%s'.", text, r->name);
            return -1;
        }
        return resources_apply_int(r, value);
    case RES_STRING:
        return resources_apply_string(r, text);
    }
    log_warning(LOG_HANDLE_DEFAULT, "Unknown resource type for `%s'", name);
    return -1;
}

int resources_set_value_for_run(const char *name, ResourceValue value)
{
    Resource *r = resources_lookup(name);
    if (r == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Trying to assign value to unknown resource `%s'.", name);
        return -1;
    }
    const int *v = std::get_if<int>(&value);
    const char *const *text = std::get_if<const char *>(&value);
    if ((r->type == RES_INTEGER && v == nullptr) || (r->type == RES_STRING && text == nullptr)) {
        log_warning(LOG_HANDLE_DEFAULT, "Unknown resource type for `%s'", name);
        return -1;
    }
    ResourceHold *h = &resources_holds[r - resources_table];
    int taken = !h->held;
    if (taken) {
        h->held = 1;
        if (r->type == RES_INTEGER)
            h->value = *r->value_int;
        else
            h->text = *r->value_string ? stralloc(*r->value_string) : nullptr;
    }
    int rc = r->type == RES_INTEGER ? r->set_int(*v, r->param) : r->set_string(*text, r->param);
    if (rc < 0 && taken)
        resources_release(r);
    return rc;
}

int resources_set_value_fmt(ResourceValue value, const char *name_format, ...)
{
    va_list ap;
    va_start(ap, name_format);
    char *name = util_format_va(name_format, ap);
    va_end(ap);
    int rc = resources_set_value(name, value);
    free(name);
    return rc;
}

int resources_toggle(const char *name, int *new_value)
{
    Resource *r = resources_lookup(name);
    if (r == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Trying to toggle boolean value of unknown resource `%s'.", name);
        return -1;
    }
    if (r->type != RES_INTEGER) {
        log_warning(LOG_HANDLE_DEFAULT, "Unknown resource type for `%s'", name);
        return -1;
    }
    int value = !*r->value_int;
    if (new_value != nullptr)
        *new_value = value;
    return resources_apply_int(r, value);
}

// The current value, or the factory value when `factory` is set.
static int resources_read(const Resource *r, const char *name, ResourceValue *value, bool factory = false)
{
    if (r == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Trying to read value from unknown resource `%s'.", name);
        return -1;
    }
    switch (r->type) {
    case RES_INTEGER:
        *value = factory ? r->factory_int : *r->value_int;
        return 0;
    case RES_STRING:
        *value = factory ? r->factory_string : (const char *)*r->value_string;
        return 0;
    }
    log_warning(LOG_HANDLE_DEFAULT, "Unknown resource type for `%s'", name);
    return -1;
}

int resources_get_value(const char *name, ResourceValue *value)
{
    return resources_read(resources_lookup(name), name, value);
}

// The value as T (int or const char *); a setting of the other type is
// refused with a warning.
template <class T>
static int resources_get_typed(const char *name, T *value)
{
    ResourceValue v;
    if (resources_get_value(name, &v) < 0)
        return -1;
    const T *typed = std::get_if<T>(&v);
    if (typed == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Unknown resource type for `%s'", name);
        return -1;
    }
    *value = *typed;
    return 0;
}

int resources_get_value(const char *name, int *value)
{
    return resources_get_typed(name, value);
}

int resources_get_value(const char *name, const char **value)
{
    return resources_get_typed(name, value);
}

int resources_get_value_fmt(int *value, const char *name_format, ...)
{
    va_list ap;
    va_start(ap, name_format);
    char *name = util_format_va(name_format, ap);
    va_end(ap);
    int rc = resources_get_value(name, value);
    free(name);
    return rc;
}

int resources_get_value_fmt(const char **value, const char *name_format, ...)
{
    va_list ap;
    va_start(ap, name_format);
    char *name = util_format_va(name_format, ap);
    va_end(ap);
    int rc = resources_get_value(name, value);
    free(name);
    return rc;
}

int resources_get_default_value(const char *name, ResourceValue *value)
{
    return resources_read(resources_lookup(name), name, value, true);
}

int resources_query_type(const char *name)
{
    const Resource *r = resources_lookup(name);
    return r == nullptr ? -1 : (int)r->type;
}

int resources_set_defaults()
{
    int rc = 0;
    for (int i = 0; i < resources_count; i++) {
        const Resource *r = &resources_table[i];
        if (r->type == RES_INTEGER)
            rc = resources_apply_int(r, r->factory_int);
        else
            rc = resources_apply_string(r, r->factory_string);
    }
    return rc;
}

// One "name=value" line; 0, or -1 when the write failed.
static int resources_write_record(FILE *f, const Resource *r)
{
    int ok = 1;
    const ResourceHold *h = &resources_holds[r - resources_table];
    switch (r->type) {
    case RES_INTEGER:
        ok = fprintf(f, "%s=%d\n", r->name,
                     h->held ? h->value : *r->value_int) >= 0;
        break;
    case RES_STRING:
        if ((h->held ? h->text : *r->value_string) != nullptr)
            ok = fprintf(f, "%s=\"%s\"\n", r->name, h->held ? h->text : *r->value_string) >= 0;
        else
            ok = fprintf(f, "%s=\n", r->name) >= 0;
        break;
    default:
        log_error(LOG_HANDLE_DEFAULT, "Unknown value type for resource `%s'.", r->name);
        ok = fprintf(f, "%s=\n", r->name) >= 0;
        break;
    }
    return ok ? 0 : -1;
}

int resources_write_entry(FILE *f, int index)
{
    if (index < 0 || index >= resources_count)
        return -1;
    return resources_write_record(f, &resources_table[index]);
}

int resources_print_entry(FILE *f, const char *name)
{
    const Resource *r = resources_lookup(name);
    if (r == nullptr) {
        log_warning(LOG_HANDLE_DEFAULT, "Trying to save unknown resource '%s'", name);
        return -1;
    }
    resources_write_record(f, r);
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Settings file */

enum { RESOURCES_LINE_SIZE = 1024 };

// True when the (trimmed) line is exactly "[<machine name>]", case counting.
static int resources_is_our_header(const char *line)
{
    size_t len = strlen(line);
    size_t mlen = strlen(resources_machine);
    return len == mlen + 2 && line[0] == '[' && line[len - 1] == ']' &&
           strncmp(line + 1, resources_machine, mlen) == 0;
}

int resources_parse_line(FILE *f, const char * /*path*/, int /*line_num*/)
{
    char buf[RESOURCES_LINE_SIZE];
    int len = util_get_line(buf, (int)sizeof(buf), f);
    if (len < 0)
        return 0;
    if (len == 0)
        return 1;
    if (buf[0] == '[')
        return 0;

    char *eq = strchr(buf, '=');
    if (eq == nullptr)
        return -1;
    *eq = '\0';
    char *value = eq + 1;
    size_t vlen = strlen(value);
    // One pair of quotes is stripped; a lone '"' reads as the empty text.
    if (vlen >= 1 && value[0] == '"' && value[vlen - 1] == '"') {
        if (vlen >= 2)
            value[vlen - 1] = '\0';
        value++;
    }

    Resource *r = resources_lookup(buf);
    if (r == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "Unknown resource `%s'.", buf);
        return -2;
    }
    int rc;
    int number;
    switch (r->type) {
    case RES_INTEGER:
        if (resources_parse_int(value, &number) < 0) {
            log_error(LOG_HANDLE_DEFAULT, "`%s' is not a number for resource `%s'.", value, r->name);
            return -1;
        }
        rc = resources_apply_int(r, number);
        break;
    case RES_STRING:
        rc = resources_apply_string(r, value);
        break;
    default:
        log_error(LOG_HANDLE_DEFAULT, "Unknown resource type for `%s'.", r->name);
        return -1;
    }
    if (rc < 0) {
        log_error(LOG_HANDLE_DEFAULT, "Cannot assign value to resource `%s'.", r->name);
        return -1;
    }
    return 1;
}

int resources_read_section(FILE *f, const char *path, int first_line)
{
    int failed = 0;
    for (int line_num = first_line;; line_num++) {
        int rc = resources_parse_line(f, path, line_num);
        if (rc == 0)
            break;
        if (rc == -1) {
            log_error(LOG_HANDLE_DEFAULT, "%s: Invalid resource specification at line %d.", path, line_num);
            failed = 1;
        } else if (rc == -2) {
            log_warning(LOG_HANDLE_DEFAULT, "%s: Unknown resource specification at line %d.", path,
                        line_num);
        }
    }
    return failed ? -1 : 0;
}

int resources_load(const char *path)
{
    if (path == nullptr)
        path = platform_default_resource_file_name();
    if (resources_machine == nullptr)
        return -3;
    // A pipe would hold the open until a writer comes, a device never end.
    if (zfile_check_plain(path) < 0) {
        log_error(LOG_HANDLE_DEFAULT, "Configuration file `%s' is not a plain file; using the factory settings.",
                  path);
        return -1;
    }
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return -1;

    log_message(LOG_HANDLE_DEFAULT, "Reading configuration file `%s'.", path);

    char buf[RESOURCES_LINE_SIZE];
    int line_num = 0;
    for (;;) {
        line_num++;
        if (util_get_line(buf, (int)sizeof(buf), f) < 0) {
            fclose(f);
            return -3;
        }
        if (resources_is_our_header(buf))
            break;
    }

    int rc = resources_read_section(f, path, line_num + 1);
    fclose(f);
    return rc < 0 ? -2 : 0;
}

// Reads one whole line of any length into *buf (getline); strips the line
// end and blanks as util_get_line does. -1 at end of file.
static ssize_t resources_read_whole_line(char **buf, size_t *size, FILE *f)
{
    ssize_t n = getline(buf, size, f);
    if (n < 0)
        return -1;
    char *s = *buf;
    size_t len = (size_t)n;
    while (len > 0 && (s[len - 1] == '\n' || s[len - 1] == '\r'))
        len--;
    while (len > 0 && s[len - 1] == ' ')
        len--;
    s[len] = '\0';
    size_t start = 0;
    while (s[start] == ' ')
        start++;
    if (start > 0)
        memmove(s, s + start, len - start + 1);
    return (ssize_t)(len - start);
}

// Writes the new settings file into out: the old file's lines before our
// section, our section, the old file's lines from the next section on (or
// our section at the end when the old file had none). 0 or -1 (write error).
static int resources_write_file(FILE *out, FILE *old)
{
    char *line = nullptr;
    size_t size = 0;
    int ok = 1;
    int found = 0;

    if (old != nullptr) {
        while (resources_read_whole_line(&line, &size, old) >= 0) {
            if (resources_is_our_header(line)) {
                found = 1;
                break;
            }
            ok = ok && fprintf(out, "%s\n", line) >= 0;
        }
    }

    ok = ok && fprintf(out, "[%s]\n", resources_machine) >= 0;
    for (int i = 0; i < resources_count && ok; i++)
        ok = resources_write_record(out, &resources_table[i]) == 0;
    ok = ok && fputc('\n', out) != EOF;

    if (old != nullptr && found) {
        int copying = 0;
        while (resources_read_whole_line(&line, &size, old) >= 0) {
            if (!copying && line[0] == '[')
                copying = 1;
            if (copying)
                ok = ok && fprintf(out, "%s\n", line) >= 0;
        }
        if (ferror(old))
            ok = 0;
    }
    free(line);
    return ok ? 0 : -1;
}

// Keeps the current file as the backup: a hard link when the folder allows
// one (the settings file never disappears), else a copy.
static int resources_make_backup(const char *path, const char *backup)
{
    platform_sys.unlink(backup);
    if (platform_sys.link(path, backup) == 0)
        return 0;
    FILE *in = fopen(path, "r");
    if (in == nullptr)
        return -1;
    FILE *out = platform_sys.fopen(backup, "w");
    if (out == nullptr) {
        fclose(in);
        return -1;
    }
    char buf[4096];
    size_t n;
    int ok = 1;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0)
        ok = ok && platform_sys.fwrite(buf, 1, n, out) == n;
    fclose(in);
    if (platform_sys.fclose(out) != 0)
        ok = 0;
    return ok ? 0 : -1;
}

int resources_save(const char *path)
{
    if (path == nullptr) {
        platform_make_config_dir();
        path = platform_default_save_resource_file_name();
    }
    if (resources_machine == nullptr)
        return -4;

    // Replacing a pipe or device with a plain file would break what the
    // user set up there.
    if (zfile_check_plain(path) < 0) {
        log_error(LOG_HANDLE_DEFAULT, "Configuration file `%s' is not a plain file; it is left alone.", path);
        return -3;
    }
    log_message(LOG_HANDLE_DEFAULT, "Writing configuration file `%s'.", path);

    FILE *old = fopen(path, "r");
    if (old == nullptr && errno != ENOENT) {
        // The file exists but cannot be read: writing now would drop the
        // other machines' sections.
        log_error(LOG_HANDLE_DEFAULT, "Cannot read configuration file `%s': %s.", path, strerror(errno));
        return -3;
    }

    char *temp = nullptr;
    FILE *out = platform_replace_open(path, "w", &temp);
    if (out == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "Cannot create configuration file `%s': %s.", path, strerror(errno));
        if (old != nullptr)
            fclose(old);
        return -4;
    }

    int rc = resources_write_file(out, old);
    if (old != nullptr) {
        fclose(old);
        // The backup is taken before the new file replaces the old one.
        if (rc == 0) {
            char *backup = platform_make_backup_filename(path);
            resources_make_backup(path, backup);
            free(backup);
        }
    }
    if (platform_replace_commit(out, &temp, path, rc == 0) != 0) {
        log_error(LOG_HANDLE_DEFAULT, "Cannot write configuration file `%s': %s.", path, strerror(errno));
        return -4;
    }
    return 0;
}
