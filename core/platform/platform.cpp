// Host platform layer over POSIX (see platform.h for the folder layout).
//
// Module state is a few heap texts built once at start-up (program path,
// boot path, program name, system-data folders) and rebuilt file names.
// Nothing here runs a shell: external programs get an argument vector through
// posix_spawnp, and temporary files are created with mkstemp.
#include "core/platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/log.h"
#include "core/uihooks.h"
#include "core/util.h"

extern char **environ;

static size_t platform_fwrite(const void *data, size_t size, size_t n, FILE *f)
{
    return fwrite(data, size, n, f);
}

static FILE *platform_fopen(const char *path, const char *mode)
{
    return fopen(path, mode);
}

static const PlatformSyscalls platform_sys_host = {
    platform_fopen, fclose, platform_fwrite, fflush, rename, unlink, link, mkstemp, flock, clock_gettime,
    clock_nanosleep,
};

PlatformSyscalls platform_sys = platform_sys_host;

void platform_syscalls_reset()
{
    platform_sys = platform_sys_host;
}

static char *platform_program_path = nullptr;
static char *platform_boot = nullptr;
static char *platform_name = nullptr;
static char *platform_config = nullptr;
static char *platform_resource_file = nullptr;
static char **platform_data_dirs = nullptr;
static char *platform_sysfile_pathlist = nullptr;

/* ------------------------------------------------------------------------ */
/* Start-up and the program's own paths */

// Folder of the running executable: from /proc/self/exe when the kernel
// gives it, else the folder part of argv[0], else ".".
static char *platform_find_boot_path(const char *argv0)
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    char *dir = nullptr;
    if (n > 0) {
        buf[n] = '\0';
        util_split_path(buf, &dir, nullptr);
    } else if (argv0 != nullptr) {
        util_split_path(argv0, &dir, nullptr);
    }
    if (dir == nullptr)
        return stralloc(".");
    if (*dir == '\0') {  // the executable sits in "/"
        free(dir);
        return stralloc("/");
    }
    return dir;
}

int platform_startup(int * /*argc*/, char **argv)
{
    const char *argv0 = (argv != nullptr && argv[0] != nullptr) ? argv[0] : "orba";
    util_replace_string(&platform_program_path, argv0);

    free(platform_boot);
    platform_boot = platform_find_boot_path(argv0);

    char *file = nullptr;
    util_split_path(platform_program_path, nullptr, &file);
    char *dot = strchr(file, '.');
    if (dot != nullptr)
        *dot = '\0';
    free(platform_name);
    platform_name = file;
    return 0;
}

void platform_startup_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    ui_hooks.error_string(text);
    free(text);
}

const char *platform_program_name()
{
    return platform_name != nullptr ? platform_name : "orba";
}

const char *platform_boot_path()
{
    if (platform_boot == nullptr)
        platform_boot = platform_find_boot_path(nullptr);
    return platform_boot;
}

// $HOME, else the password database's home folder, else "/tmp".
static const char *platform_home_dir()
{
    const char *home = getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    struct passwd *pw = getpwuid(getuid());
    if (pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0')
        return pw->pw_dir;
    return "/tmp";
}

// $<variable>/orba when the variable holds an absolute path (relative values
// are ignored, as the XDG rules ask), else <home>/<fallback>/orba.
static char *platform_xdg_dir(const char *variable, const char *fallback)
{
    const char *base = getenv(variable);
    if (base != nullptr && base[0] == '/')
        return util_join_strings(base, "/orba", nullptr);
    return util_join_strings(platform_home_dir(), "/", fallback, "/orba", nullptr);
}

const char *platform_config_dir()
{
    free(platform_config);
    platform_config = platform_xdg_dir("XDG_CONFIG_HOME", ".config");
    return platform_config;
}

int platform_make_config_dir()
{
    char *path = stralloc(platform_config_dir());
    int rc = 0;
    // Create each missing parent in turn (mkdir -p).
    for (char *p = path + 1;; p++) {
        if (*p == '/' || *p == '\0') {
            char c = *p;
            *p = '\0';
            if (mkdir(path, 0700) != 0 && errno != EEXIST) {
                rc = -1;
                break;
            }
            *p = c;
            if (c == '\0')
                break;
        }
    }
    free(path);
    return rc;
}

const char *const *platform_system_data_dirs()
{
    if (platform_data_dirs == nullptr) {
        platform_data_dirs = (char **)xmalloc(sizeof(char *) * 5);
        platform_data_dirs[0] = platform_xdg_dir("XDG_DATA_HOME", ".local/share");
        platform_data_dirs[1] = util_join_strings(platform_boot_path(), "/data", nullptr);
        platform_data_dirs[2] = stralloc("/usr/local/share/orba");
        platform_data_dirs[3] = stralloc("/usr/share/orba");
        platform_data_dirs[4] = nullptr;
    }
    return platform_data_dirs;
}

const char *platform_default_sysfile_pathlist(const char *machine_name)
{
    if (platform_sysfile_pathlist == nullptr) {
        char *list = stralloc("");
        for (const char *const *d = platform_system_data_dirs(); *d != nullptr; d++) {
            char *n = util_join_strings(list, *list ? ";" : "", *d, "/", machine_name, ";", *d, "/DRIVES;", *d,
                                        "/PRINTER", nullptr);
            free(list);
            list = n;
        }
        platform_sysfile_pathlist = list;
    }
    return platform_sysfile_pathlist;
}

int platform_path_is_relative(const char *path)
{
    if (path == nullptr || path[0] == '/')
        return 0;
    return 1;
}

int platform_expand_path(char **result, const char *path)
{
    *result = stralloc(path);
    return 0;
}

char *platform_make_backup_filename(const char *name)
{
    char *backup = stralloc(name);
    size_t len = strlen(backup);
    if (len > 0)
        backup[len - 1] = '~';
    return backup;
}

const char *platform_default_resource_file_name()
{
    free(platform_resource_file);
    platform_resource_file = util_join_strings(platform_config_dir(), "/orba.ini", nullptr);
    return platform_resource_file;
}

const char *platform_default_save_resource_file_name()
{
    return platform_default_resource_file_name();
}

FILE *platform_open_default_log_file()
{
    if (platform_make_config_dir() < 0)
        return nullptr;
    char *name = util_join_strings(platform_config_dir(), "/orba.log", nullptr);
    FILE *f = fopen(name, "w");
    free(name);
    return f;
}

int platform_log_line(const char * /*prefix*/, const char * /*text*/)
{
    return 0;
}

char *platform_quote_parameter(const char *text)
{
    return util_join_strings("\"", text, "\"", nullptr);
}

char *platform_quote_name(const char *text)
{
    return util_join_strings("\"", text, "\"", nullptr);
}

char *platform_tmpnam()
{
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0')
        dir = "/tmp";
    char *name = util_join_strings(dir, "/orbaXXXXXX", nullptr);
    int fd = platform_sys.mkstemp(name);
    if (fd < 0) {
        free(name);
        return nullptr;
    }
    close(fd);
    return name;
}

// The file a replacement lands in: the target of a symbolic link (the link
// stays a link), else the path itself. Heap.
static char *platform_replace_target(const char *path)
{
    char *target = realpath(path, nullptr);
    if (target == nullptr)
        return stralloc(path);
    char *own = stralloc(target);
    free(target);
    return own;
}

int platform_file_read_only(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    return (st.st_mode & 0222) == 0 || access(path, W_OK) != 0;
}

FILE *platform_replace_open(const char *path, const char *mode, char **temp)
{
    char *target = platform_replace_target(path);
    *temp = util_join_strings(target, ".XXXXXX", nullptr);
    free(target);
    int fd = platform_sys.mkstemp(*temp);
    FILE *out = nullptr;
    if (fd >= 0) {
        out = fdopen(fd, mode);
        if (out == nullptr) {
            int saved = errno;
            close(fd);
            platform_sys.unlink(*temp);
            errno = saved;
        }
    }
    if (out == nullptr) {
        free(*temp);
        *temp = nullptr;
    }
    return out;
}

int platform_replace_commit(FILE *out, char **temp, const char *path, int ok)
{
    char *target = platform_replace_target(path);
    if (ok && platform_sys.fflush(out) != 0)
        ok = 0;
    // The data must be on the disk before the rename makes it the file.
    if (ok && fsync(fileno(out)) != 0 && errno != EINVAL)
        ok = 0;
    if (ok) {
        // mkstemp made the file 0600: an existing file keeps its mode and
        // group, a new one gets the mode a plain fopen gives.
        struct stat st;
        if (stat(target, &st) == 0) {
            // A group the user is not in cannot be kept: the user's own then.
            int ignored = fchown(fileno(out), (uid_t)-1, st.st_gid);
            (void)ignored;
            fchmod(fileno(out), st.st_mode & 07777);
        } else {
            mode_t mask = umask(0);
            umask(mask);
            fchmod(fileno(out), 0666 & ~mask);
        }
    }
    if (platform_sys.fclose(out) != 0)
        ok = 0;
    if (ok && platform_sys.rename(*temp, target) != 0)
        ok = 0;
    if (!ok) {
        int saved = errno;
        platform_sys.unlink(*temp);
        errno = saved;
    }
    free(target);
    free(*temp);
    *temp = nullptr;
    return ok ? 0 : -1;
}

int platform_file_is_gzip(const char *name)
{
    size_t len = strlen(name);
    if (len >= 4 && strcasecmp(name + len - 3, ".gz") == 0)
        return 1;
    if (len > 2 && strcasecmp(name + len - 2, ".z") == 0)
        return 1;
    if (len >= 4 && (name[len - 1] == 'z' || name[len - 1] == 'Z') && name[len - 4] == '.')
        return 1;
    return 0;
}

void platform_file_gzipped(const char * /*name*/)
{
}

/* ------------------------------------------------------------------------ */
/* Running external programs */

// Opens a redirection target (created or emptied, owner read/write); logs.
static int platform_open_redirect(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        log_error(LOG_HANDLE_DEFAULT, "open(\"%s\") failed: %s.", path, strerror(errno));
    return fd;
}

int platform_spawn(const char *program, char *const argv[], const char *stdout_file,
                   const char *stderr_file)
{
    return platform_spawn_limited(program, argv, stdout_file, stderr_file, 0);
}

int platform_spawn_limited(const char *program, char *const argv[], const char *stdout_file,
                           const char *stderr_file, long max_file_size)
{
    int out_fd = -1;
    int err_fd = -1;
    if (stdout_file != nullptr && (out_fd = platform_open_redirect(stdout_file)) < 0)
        return -1;
    if (stderr_file != nullptr && (err_fd = platform_open_redirect(stderr_file)) < 0) {
        if (out_fd >= 0)
            close(out_fd);
        return -1;
    }

    // Buffered output of ours must not end up inside the child's files.
    fflush(stdout);
    fflush(stderr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);

    // The child inherits the file-size limit; ours is put back at once (the
    // program is single-threaded, so nothing of ours writes meanwhile).
    struct rlimit saved_limit;
    bool limited = max_file_size > 0 && getrlimit(RLIMIT_FSIZE, &saved_limit) == 0;
    if (limited) {
        struct rlimit limit = saved_limit;
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (rlim_t)max_file_size)
            limit.rlim_cur = (rlim_t)max_file_size;
        limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    pid_t pid;
    int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    if (limited)
        setrlimit(RLIMIT_FSIZE, &saved_limit);
    posix_spawn_file_actions_destroy(&actions);
    if (out_fd >= 0)
        close(out_fd);
    if (err_fd >= 0)
        close(err_fd);
    if (rc != 0) {
        log_error(LOG_HANDLE_DEFAULT, "Cannot run `%s': %s.", program, strerror(rc));
        return -1;
    }

    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (!WIFEXITED(status))
        return -1;
    // posix_spawnp reports a missing program as exit status 127 of the child.
    return WEXITSTATUS(status);
}

/* ------------------------------------------------------------------------ */
/* Directory listings */

struct PlatformDir {
    DIR *dir;
    PlatformDirEntry entry;
};

PlatformDir *platform_opendir(const char *path)
{
    DIR *d = opendir(path);
    if (d == nullptr)
        return nullptr;
    PlatformDir *dir = (PlatformDir *)xmalloc(sizeof(PlatformDir));
    dir->dir = d;
    dir->entry.name = nullptr;
    dir->entry.length = 0;
    return dir;
}

PlatformDirEntry *platform_readdir(PlatformDir *dir)
{
    struct dirent *e = readdir(dir->dir);
    if (e == nullptr)
        return nullptr;
    dir->entry.name = e->d_name;
    dir->entry.length = strlen(e->d_name);
    return &dir->entry;
}

void platform_closedir(PlatformDir *dir)
{
    if (dir == nullptr)
        return;
    closedir(dir->dir);
    free(dir);
}

/* ------------------------------------------------------------------------ */
/* Time */

uint64_t platform_time_ns()
{
    struct timespec ts;
    platform_sys.clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint32_t platform_time_us()
{
    return (uint32_t)(platform_time_ns() / 1000u);
}

void platform_sleep_ms(int ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void platform_sleep_until_ns(uint64_t deadline_ns)
{
    struct timespec ts;
    ts.tv_sec = (time_t)(deadline_ns / 1000000000u);
    ts.tv_nsec = (long)(deadline_ns % 1000000000u);
    // Absolute: a sleep resumed after a signal still ends at the deadline.
    while (platform_sys.clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

/* ------------------------------------------------------------------------ */
/* Signals */

static volatile sig_atomic_t platform_pending_signal = 0;

void platform_signal_handler(int signum)
{
    if (signum == SIGINT || signum == SIGTERM) {
        // Only recorded: logging or exiting here could interrupt a half
        // written file or a half changed emulator state.
        platform_pending_signal = signum;
        return;
    }
    // A fault: the state is not to be trusted, so nothing is written back.
    char msg[32] = "Received signal ";
    size_t len = strlen(msg);
    char digits[12];
    int nd = 0;
    unsigned v = (unsigned)signum;
    do {
        digits[nd++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0 && nd < 11);
    while (nd > 0)
        msg[len++] = digits[--nd];
    msg[len++] = '.';
    msg[len++] = '\n';
    int log_fd = log_file_descriptor();
    ssize_t ignored = write(STDERR_FILENO, msg, len);
    if (log_fd >= 0 && log_fd != STDERR_FILENO)
        ignored = write(log_fd, msg, len);
    (void)ignored;
    _exit(255);
}

void platform_setup_signals(int do_core_dumps)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = platform_signal_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    if (!do_core_dumps) {
        sigaction(SIGSEGV, &sa, nullptr);
        sigaction(SIGILL, &sa, nullptr);
    }
}

int platform_signal_pending()
{
    return platform_pending_signal;
}

void platform_check_signals()
{
    int sig = platform_pending_signal;
    if (sig != 0) {
        platform_pending_signal = 0;
        log_message(LOG_HANDLE_DEFAULT, "Received signal %d.", sig);
        exit(-1);
    }
}
