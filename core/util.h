// Small helpers every module uses: allocation wrappers that end the program
// when memory is exhausted, heap strings, a printf-like formatter into a new
// heap string, whole-file load and save, a line reader, little-endian helpers,
// the pseudo-random numbers of the chips' unconnected bits.
// Every returned string is a malloc block owned by the caller (free()).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "core/types.h"

void *xmalloc(size_t size);
void *xcalloc(size_t nmemb, size_t size);
void *xrealloc(void *p, size_t size);
char *stralloc(const char *str);

char *util_join_strings(const char *first, ...);  // null-terminated list
int util_replace_string(char **str, const char *new_value);
char *util_replace_all(const char *text, const char *pattern, const char *replacement);
int util_string_to_long(const char *str, const char **endptr, int base, long *result);
char *util_get_current_dir();
void util_split_path(const char *path, char **directory, char **name);
char *util_add_extension_const(const char *name, const char *extension);
void util_add_extension(char **name, const char *extension);
void util_remove_spaces(char *s);
int util_check_null_string(const char *string);

char *util_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *util_format_va(const char *format, va_list ap);

constexpr unsigned int UTIL_FILE_LOAD_SKIP_ADDRESS = 1;
constexpr unsigned int UTIL_FILE_LOAD_FILL = 2;
int load_file(const char *path, void *buffer, size_t size, unsigned int flags);
int save_file(const char *path, const void *data, size_t size);
size_t util_file_length(FILE *f);
int util_remove_file(const char *path);
int util_file_exists(const char *path);
int util_get_line(char *buf, int bufsize, FILE *f);
BYTE *util_append_buffer(BYTE *buffer, size_t *pos, size_t *size, const BYTE *data, size_t len);

int util_dword_read(FILE *f, DWORD *buf, size_t num);
int util_dword_write(FILE *f, const DWORD *buf, size_t num);
void util_dword_to_le_buf(BYTE *buf, DWORD value);
DWORD util_le_buf_to_dword(const BYTE *buf);

// The next of the pseudo-random numbers (0 .. 2^31 - 1) that unconnected
// bits and open-bus reads give: the sequence of the C library's rand()
// without a seed, made here without the library's lock, which a read of
// colour RAM or open bus would otherwise pay for each time.
int util_random();
