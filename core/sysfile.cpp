// System-file locator: the Directory setting, its expansion into a search
// path, lookup along it and the tolerant ROM loader.
//
// Directory is a ";"-separated list. "$$" stands for the program's default
// folders: for each system-data folder of the platform layer
// ($XDG_DATA_HOME/orba, "data" beside the executable, /usr/local/share/orba,
// /usr/share/orba) its machine-name ("C64"), "DRIVES" and "PRINTER"
// subfolders, in that order. Relative elements are made absolute against the
// current directory at the time the setting changes, so later changes of the
// current directory do not move the search path.
#include "core/sysfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/zfile.h"

// Longest path we build; longer candidates are skipped.
static constexpr size_t SYSFILE_PATH_MAX = PATH_MAX;

static char *sysfile_default_list = nullptr;  // "$$"
static char *sysfile_directory = nullptr;     // the Directory setting
static char *sysfile_expanded = nullptr;      // absolute folders, ";"-separated

static const Resource sysfile_resources[] = {
    resource_string("Directory", "$$", &sysfile_directory, sysfile_set_search_path),
    RESOURCE_LIST_END,
};

static const CmdlineOption sysfile_cmdline_options[] = {
    {"-directory", SET_RESOURCE, 1, nullptr, 0, "Directory", 0, "<path>",
     "Define search path to locate system files"},
    CMDLINE_LIST_END,
};

int sysfile_init(const char *machine_name)
{
    free(sysfile_default_list);
    sysfile_default_list = stralloc(platform_default_sysfile_pathlist(machine_name));
    return 0;
}

int sysfile_resources_init()
{
    return resources_register(sysfile_resources);
}

int sysfile_cmdline_options_init()
{
    return cmdline_register_options(sysfile_cmdline_options);
}

void sysfile_shutdown()
{
    free(sysfile_default_list);
    free(sysfile_directory);
    free(sysfile_expanded);
    sysfile_default_list = sysfile_directory = sysfile_expanded = nullptr;
}

const char *sysfile_search_path()
{
    return sysfile_expanded != nullptr ? sysfile_expanded : "";
}

int sysfile_set_search_path(const char *value, int /*param*/)
{
    util_replace_string(&sysfile_directory, value);
    free(sysfile_expanded);
    sysfile_expanded = nullptr;

    const char *dir = sysfile_directory != nullptr ? sysfile_directory : "";
    char *text = util_replace_all(dir, "$$", sysfile_default_list != nullptr ? sysfile_default_list : "");

    char *cwd = util_get_current_dir();
    char *result = stralloc("");
    // Split by hand: strtok would drop empty elements, which count as ".".
    char *p = text;
    for (;;) {
        char *end = strchr(p, ';');
        if (end != nullptr)
            *end = '\0';
        char *element;
        if (platform_path_is_relative(p))
            element = util_join_strings(cwd != nullptr ? cwd : ".", "/", p, nullptr);
        else
            element = stralloc(p);
        char *joined = util_join_strings(result, *result ? ";" : "", element, nullptr);
        free(element);
        free(result);
        result = joined;
        if (end == nullptr)
            break;
        p = end + 1;
    }

    free(cwd);
    free(text);
    sysfile_expanded = result;
    return 0;
}

// Appends one component of a relative name to an absolute path in buf,
// resolving "." and "..".
static void sysfile_append_component(char *buf, const char *comp, size_t len)
{
    if (len == 0 || (len == 1 && comp[0] == '.'))
        return;
    if (len == 2 && comp[0] == '.' && comp[1] == '.') {
        char *slash = strrchr(buf, '/');
        if (slash != nullptr && slash != buf)
            *slash = '\0';
        else
            buf[1] = '\0';  // never above the root
        return;
    }
    size_t blen = strlen(buf);
    if (blen == 0 || buf[blen - 1] != '/')
        buf[blen++] = '/';
    memcpy(buf + blen, comp, len);
    buf[blen + len] = '\0';
}

char *util_find_in_search_path(const char *name, const char *path, int mode)
{
    if (name == nullptr)
        return nullptr;

    if (strchr(name, '/') != nullptr) {
        // A name with a folder is taken as it is (made absolute), found or not.
        if (name[0] == '/')
            return stralloc(name);
        char *cwd = util_get_current_dir();
        if (cwd == nullptr)
            return nullptr;
        if (strlen(cwd) + 1 + strlen(name) > SYSFILE_PATH_MAX) {
            free(cwd);
            return nullptr;
        }
        char *buf = static_cast<char *>(xmalloc(strlen(cwd) + strlen(name) + 3));
        strcpy(buf, cwd);
        free(cwd);
        for (const char *p = name; *p;) {
            const char *end = strchr(p, '/');
            size_t len = end != nullptr ? (size_t)(end - p) : strlen(p);
            sysfile_append_component(buf, p, len);
            p += len;
            if (*p == '/')
                p++;
        }
        return buf;
    }

    if (path == nullptr)
        return nullptr;

    size_t name_len = strlen(name);
    const char *p = path;
    for (;;) {
        const char *end = strchr(p, ';');
        size_t len = end != nullptr ? (size_t)(end - p) : strlen(p);
        if (len + name_len + 1 <= SYSFILE_PATH_MAX) {
            char *candidate = static_cast<char *>(xmalloc(len + name_len + 2));
            memcpy(candidate, p, len);
            size_t pos = len;
            if (pos == 0 || candidate[pos - 1] != '/')
                candidate[pos++] = '/';
            memcpy(candidate + pos, name, name_len + 1);
            if (access(candidate, mode) == 0)
                return candidate;
            free(candidate);
        }
        if (end == nullptr)
            break;
        p = end + 1;
    }
    return nullptr;
}

FILE *sysfile_open(const char *name, char **complete_path, const char *mode)
{
    if (complete_path != nullptr)
        *complete_path = nullptr;
    if (name == nullptr || *name == '\0')
        return nullptr;

    char *path = util_find_in_search_path(name, sysfile_search_path(), SYSFILE_ACCESS_READ);
    if (path == nullptr)
        return nullptr;
    // A folder, pipe or device of that name is no system file.
    if (zfile_check_plain(path) < 0) {
        log_error(LOG_HANDLE_DEFAULT, "`%s' is not a plain file.", path);
        free(path);
        return nullptr;
    }
    FILE *f = fopen(path, mode);
    if (f == nullptr || complete_path == nullptr)
        free(path);
    else
        *complete_path = path;
    return f;
}

int sysfile_locate(const char *name, char **complete_path)
{
    FILE *f = sysfile_open(name, complete_path, "r");
    if (f == nullptr)
        return -1;
    fclose(f);
    return 0;
}

int sysfile_load(const char *name, BYTE *dest, int min_size, int max_size)
{
    char *path = nullptr;
    FILE *f = sysfile_open(name, &path, "r");
    if (f == nullptr)
        return -1;

    log_message(LOG_HANDLE_DEFAULT, "Loading system file `%s'.", path);

    int result = -1;
    long rsize = (long)util_file_length(f);
    if (rsize < min_size) {
        log_error(LOG_HANDLE_DEFAULT, "ROM %s: short file.", path);
        goto out;
    }
    if (rsize == (long)max_size + 2) {
        // A dump saved by a C64 program carries its load address in front.
        log_warning(LOG_HANDLE_DEFAULT,
                    "ROM `%s': two bytes too large - removing assumed start address.", path);
        if (fseek(f, 2, SEEK_SET) != 0)
            goto out;
        rsize = max_size;
    }
    if (rsize < max_size) {
        // A short image (an older, smaller ROM) ends where the full one would.
        dest += max_size - rsize;
    } else if (rsize > max_size) {
        log_warning(LOG_HANDLE_DEFAULT, "ROM `%s': long file, discarding end.", path);
        rsize = max_size;
    }
    {
        size_t n = fread(dest, 1, (size_t)rsize, f);
        if ((long)n >= min_size)
            result = (int)n;
    }

out:
    fclose(f);
    free(path);
    return result;
}
