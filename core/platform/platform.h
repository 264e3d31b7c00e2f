// Host platform layer over POSIX: the program's own path, the per-user
// configuration folder, the system-data folders, path tests, temporary files,
// running external programs, directory listings, signals' host side,
// high-resolution time and the start-up error report.
//
// Per-user files (orba.ini, orba.log, quick snapshots, the RAM expansion
// image) live in $XDG_CONFIG_HOME/orba/ (default ~/.config/orba/), created on
// first save. System files (ROM images) are looked up, per folder of
// platform_system_data_dirs(), in its "C64", "DRIVES" and "PRINTER" subfolders.
// Paths use "/". External programs run from an argument vector, never a shell.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>
#include <ctime>

// Host calls that can fail, reached through one table so tests can make them
// fail (a full disk, a read-only folder) without touching the real system.
struct PlatformSyscalls {
    FILE *(*fopen)(const char *path, const char *mode);
    int (*fclose)(FILE *f);
    size_t (*fwrite)(const void *data, size_t size, size_t n, FILE *f);
    int (*fflush)(FILE *f);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
    int (*link)(const char *from, const char *to);
    int (*mkstemp)(char *templ);
    int (*flock)(int fd, int operation);
    int (*clock_gettime)(clockid_t clock, struct timespec *now);
    int (*clock_nanosleep)(clockid_t clock, int flags, const struct timespec *time, struct timespec *remain);
};
extern PlatformSyscalls platform_sys;
// Puts every entry of platform_sys back to the real host call.
void platform_syscalls_reset();

int platform_startup(int *argc, char **argv);
// Formats the text and reports it (standard error and the default log until
// the window user interface shows message boxes).
void platform_startup_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Module-owned texts built once at start-up.
const char *platform_program_name();  // file part of argv[0] up to its first "."
const char *platform_boot_path();     // folder of the executable ("." when unknown)

// Per-user configuration folder: $XDG_CONFIG_HOME/orba, else ~/.config/orba
// (module-owned, rebuilt on each call). platform_make_config_dir creates it
// with its parents; 0 or -1.
const char *platform_config_dir();
int platform_make_config_dir();

// The system-data folders, in search order: $XDG_DATA_HOME/orba (default
// ~/.local/share/orba), "data" beside the executable, /usr/local/share/orba,
// /usr/share/orba. Null-terminated, module-owned, built on the first call.
// The system-file locator expands "$$" to each of these followed by "/C64",
// "/DRIVES" and "/PRINTER" (see platform_default_sysfile_pathlist).
const char *const *platform_system_data_dirs();
// The "$$" expansion as one ";"-separated list: for each system-data folder,
// its machine-name, "DRIVES" and "PRINTER" subfolders. Module-owned.
const char *platform_default_sysfile_pathlist(const char *machine_name);

int platform_path_is_relative(const char *path);
int platform_expand_path(char **result, const char *path);
char *platform_make_backup_filename(const char *name);

// orba.ini in the per-user folder (module-owned, rebuilt on each call).
const char *platform_default_resource_file_name();
const char *platform_default_save_resource_file_name();
// orba.log in the per-user folder (the folder is created), mode "w"; or null.
FILE *platform_open_default_log_file();
// Line output of the log while it has no file: discarded. 0.
int platform_log_line(const char *prefix, const char *text);

// The text between double quotes, for display only: external programs get
// their arguments as a vector and need no quoting.
char *platform_quote_parameter(const char *text);
char *platform_quote_name(const char *text);
// A new empty temporary file in $TMPDIR (else /tmp), created with mkstemp so
// no other process can take the name; the caller removes it. Null on failure.
char *platform_tmpnam();
int platform_file_is_gzip(const char *name);

// Replacing a file so that a failure at any point leaves the old one whole:
// platform_replace_open creates a new temporary file beside `path` (mkstemp,
// so the rename stays within one file system) and stores its heap name in
// *temp; null with errno set on failure. platform_replace_commit flushes,
// syncs and closes it, gives it the mode and group of the file it replaces
// (the mode a plain fopen gives for a new file), and renames it over `path`;
// with ok 0, or when any step fails, it removes the temporary instead. It
// frees *temp; 0, or -1 with errno set. A `path` that is a symbolic link
// stays one: its target is replaced.
FILE *platform_replace_open(const char *path, const char *mode, char **temp);
int platform_replace_commit(FILE *out, char **temp, const char *path, int ok);
// Whether path names an existing file the user made read-only: one the
// process may not write, or one without any write bit (which root could
// write, but which is not the program's to change). A replacement would
// pass over that, so callers that replace a user's file ask first.
int platform_file_read_only(const char *path);

// Runs program (searched in PATH) with the null-terminated argument vector
// (argv[0] included), standard output and error optionally redirected to
// files (created or emptied, mode 0600). The exit status, or -1 when the
// program cannot be run, was killed, or a redirection file cannot be opened
// (logged as "open(\"%s\") failed: %s.").
int platform_spawn(const char *program, char *const argv[], const char *stdout_file,
                   const char *stderr_file);
// The same, with no file of the child growing beyond max_file_size bytes
// (0: no limit): a child that tries is ended by the system, which counts as
// a program that failed (-1).
int platform_spawn_limited(const char *program, char *const argv[], const char *stdout_file,
                           const char *stderr_file, long max_file_size);

struct PlatformDir;
struct PlatformDirEntry {
    const char *name;  // valid until the next platform_readdir
    size_t length;
};
// A listing that includes "." and ".."; null when the folder cannot be read.
PlatformDir *platform_opendir(const char *path);
PlatformDirEntry *platform_readdir(PlatformDir *dir);
void platform_closedir(PlatformDir *dir);

// Signals. SIGINT and SIGTERM are only recorded by the handler; the program
// ends at the next safe point (platform_check_signals, run once per frame by
// the event pump): "Received signal %d." on the log, exit status -1, exit
// handlers run. SIGSEGV and SIGILL (handled unless core dumps are wanted)
// write the message with write(2) and end the process at once without the
// exit handlers, so no image is written back from a corrupt state.
void platform_setup_signals(int do_core_dumps);
void platform_signal_handler(int signum);
int platform_signal_pending();  // the recorded signal number, or 0
void platform_check_signals();

// Monotonic time; platform_time_us wraps every 71 minutes (32 bits used).
uint64_t platform_time_ns();
uint32_t platform_time_us();
void platform_sleep_ms(int ms);
// One sleep until the monotonic clock reads deadline_ns (platform_time_ns
// scale); a signal does not cut it short, a past deadline returns at once.
void platform_sleep_until_ns(uint64_t deadline_ns);

// Hook after the compressed-file layer packed a file with gzip (nothing here).
void platform_file_gzipped(const char *name);
