// Small helpers every module uses.
//
// The allocation wrappers never return null for a non-zero request: exhausted
// memory is logged and ends the process with status -1 (exit handlers run).
// Every string returned is a malloc block owned by the caller, so any of them
// may go to free() or xrealloc(). Files are opened in byte mode; only modes
// with "t" are text, and on this host the two are the same.
#include "core/util.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/log.h"

// malloc(0) may return null without having failed, so only a null for a non-zero size ends the
// process.
void *xmalloc(size_t size)
{
    void *p = malloc(size);
    if (p == nullptr && size > 0) {
        log_error(LOG_HANDLE_DEFAULT, "xmalloc - virtual memory exhausted: cannot allocate %lu bytes.",
                  (unsigned long)size);
        exit(-1);
    }
    return p;
}

// As with xmalloc, a null counts as failure only when both factors are non-zero. The overflow
// check of nmemb * size is left to calloc.
void *xcalloc(size_t nmemb, size_t size)
{
    void *p = calloc(nmemb, size);
    if (p == nullptr && nmemb > 0 && size > 0) {
        log_error(LOG_HANDLE_DEFAULT, "xcalloc - virtual memory exhausted: cannot allocate %lux%lu bytes.",
                  (unsigned long)nmemb, (unsigned long)size);
        exit(-1);
    }
    return p;
}

// The block may move, so the old pointer is dead after the call and callers must store the result.
// A null p makes this a plain allocation, which util_append_buffer can use for its first block.
void *xrealloc(void *p, size_t size)
{
    void *n = realloc(p, size);
    if (n == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "xrealloc - virtual memory exhausted: cannot allocate %lu bytes.",
                  (unsigned long)size);
        exit(-1);
    }
    return n;
}

// A null string is a caller's error that ends the process, so text that may be null has to be
// tested first, as util_replace_string does.
char *stralloc(const char *str)
{
    if (str == nullptr) {
        log_error(LOG_HANDLE_DEFAULT, "stralloc() called with NULL pointer.");
        exit(-1);
    }
    size_t len = strlen(str);
    char *p = (char *)xmalloc(len + 1);
    memcpy(p, str, len + 1);
    return p;
}

/* ------------------------------------------------------------------------ */
/* Strings */

char *util_join_strings(const char *first, ...)
{
    // The list must end in nullptr. A null among the parts also ends it, and parts after the 128th
    // are not joined. The first pass records each length, so the block is allocated once at its
    // final size and the copying pass needs no second strlen.
    enum { MAX_PARTS = 128 };
    const char *parts[MAX_PARTS];
    size_t lens[MAX_PARTS];
    int n = 0;
    size_t total = 0;

    va_list ap;
    va_start(ap, first);
    for (const char *s = first; s != nullptr && n < MAX_PARTS; s = va_arg(ap, const char *)) {
        parts[n] = s;
        lens[n] = strlen(s);
        total += lens[n];
        n++;
    }
    va_end(ap);

    char *out = (char *)xmalloc(total + 1);
    char *p = out;
    for (int i = 0; i < n; i++) {
        memcpy(p, parts[i], lens[i]);
        p += lens[i];
    }
    *p = '\0';
    return out;
}

// Sets a heap string, with null allowed on both sides. The result tells whether there was work to
// do: -1 means the old text already equals the new one and the block was kept, 0 covers the rest,
// null replaced by null included.
int util_replace_string(char **str, const char *new_value)
{
    if (*str == nullptr) {
        if (new_value != nullptr)
            *str = stralloc(new_value);
        return 0;
    }
    if (new_value == nullptr) {
        free(*str);
        *str = nullptr;
        return 0;
    }
    if (strcmp(*str, new_value) == 0)
        return -1;
    size_t len = strlen(new_value);
    // new_value may point into *str itself; copy before resizing.
    char *copy = (char *)xmalloc(len + 1);
    memcpy(copy, new_value, len + 1);
    // Freed only now, since new_value may lie inside this block.
    free(*str);
    *str = copy;
    return 0;
}

// Replaces from left to right without overlap and does not search inserted text again: "$$$" with
// pattern "$$" becomes the replacement followed by one "$". The first loop only counts, so the
// output can be allocated in one piece.
char *util_replace_all(const char *text, const char *pattern, const char *replacement)
{
    size_t plen = strlen(pattern);
    size_t rlen = strlen(replacement);
    size_t count = 0;
    // An empty pattern matches everywhere and p + plen would not advance, so the loops below would
    // never end.
    if (plen == 0)
        return stralloc(text);
    for (const char *p = strstr(text, pattern); p != nullptr; p = strstr(p + plen, pattern))
        count++;
    // For "a;$$" and the replacement "/x/C64" this is 4 + 6 - 2 = 8. Adding before subtracting
    // keeps the unsigned sum right when the replacement is shorter than the pattern.
    size_t out_len = strlen(text) + count * rlen - count * plen;
    char *out = (char *)xmalloc(out_len + 1);
    char *o = out;
    const char *s = text;
    for (const char *p = strstr(s, pattern); p != nullptr; p = strstr(s, pattern)) {
        memcpy(o, s, (size_t)(p - s));
        o += p - s;
        memcpy(o, replacement, rlen);
        o += rlen;
        s = p + plen;
    }
    // Copies the rest after the last match with its terminator, or the whole text when nothing
    // matched.
    strcpy(o, s);
    return out;
}

// Value of c as a digit, or -1. Decimal digits count whatever the base.
static int util_digit_value(int c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // A letter counts only when its value is below the base: in base 16 "f" is 15, while "g" would
    // be 16 and is refused.
    if (base > 10) {
        int v = -1;
        if (c >= 'a' && c <= 'z')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            v = c - 'A' + 10;
        if (v >= 0 && v < base)
            return v;
    }
    return -1;
}

// Reads an optional sign, then spaces, then digits. Text after the number is no error: "12abc" in
// base 10 gives 12 and leaves *endptr at "abc", so a caller wanting a pure number must check that.
// No "0x" prefix is known: "0x10" in base 16 gives 0 and stops at the "x". On -1 neither *endptr
// nor *result is written.
int util_string_to_long(const char *str, const char **endptr, int base, long *result)
{
    if (str == nullptr || base < 2 || base > 36)
        return -1;
    const char *p = str;
    int c = (unsigned char)*p;
    if (!(c == ' ' || c == '+' || c == '-' || util_digit_value(c, base) >= 0))
        return -1;

    int negative = 0;
    if (c == '+' || c == '-') {
        negative = (c == '-');
        p++;
    }
    // Spaces may follow the sign, so "- 5" is -5. A sign after leading spaces is refused, because
    // it is looked for in the first character only.
    while (*p == ' ')
        p++;
    // Catches a sign or spaces with no digit behind them.
    if (util_digit_value((unsigned char)*p, base) < 0)
        return -1;

    uint32_t value = 0;  // 32-bit wrap-around, as the value was always a 32-bit long
    int d;
    while ((d = util_digit_value((unsigned char)*p, base)) >= 0) {
        value = value * (uint32_t)base + (uint32_t)d;
        p++;
    }
    if (endptr != nullptr)
        *endptr = p;
    // The 32 bits are read as a signed number, so "ffffffff" in base 16 gives -1 and not
    // 4294967295.
    int32_t v = (int32_t)value;
    *result = negative ? -(long)v : (long)v;
    return 0;
}

// Kept between calls, so once a long path has made it grow, later calls start with a size that was
// enough.
static size_t util_current_dir_size = 128;

// Tries getcwd with a growing buffer and trims the result to its length. Callers have to handle
// null, which comes back when getcwd fails for another reason than a short buffer, for instance
// because the folder was deleted.
char *util_get_current_dir()
{
    for (;;) {
        char *buf = (char *)xmalloc(util_current_dir_size);
        if (getcwd(buf, util_current_dir_size) != nullptr) {
            char *out = (char *)xrealloc(buf, strlen(buf) + 1);
            return out;
        }
        free(buf);
        // ERANGE alone means the buffer was too small; retrying after another error could loop for
        // ever.
        if (errno != ERANGE)
            return nullptr;
        util_current_dir_size *= 2;
    }
}

// Cuts at the last slash, which belongs to neither part: "/a/b.d64" gives "/a" and "b.d64". Either
// output pointer may be null when that part is not wanted. The caller frees what it gets.
void util_split_path(const char *path, char **directory, char **name)
{
    if (path == nullptr) {
        if (directory)
            *directory = nullptr;
        if (name)
            *name = nullptr;
        return;
    }
    const char *slash = strrchr(path, '/');
    // Without a slash the directory is null, which differs from the empty directory that a file in
    // the root such as "/rom" gives.
    if (slash == nullptr) {
        if (directory)
            *directory = nullptr;
        if (name)
            *name = stralloc(path);
        return;
    }
    if (directory) {
        size_t len = (size_t)(slash - path);
        *directory = (char *)xmalloc(len + 1);
        memcpy(*directory, path, len);
        (*directory)[len] = '\0';
    }
    if (name)
        *name = stralloc(slash + 1);
}

// True when name already ends in extension (case ignored) and is longer than
// the extension plus one character.
static int util_has_extension(const char *name, const char *extension)
{
    size_t nlen = strlen(name);
    size_t elen = strlen(extension);
    // The length test comes first, so name + nlen - elen cannot point before the start. With "d64"
    // the name needs five characters: "a.d64" passes, ".d64" does not.
    return nlen > elen + 1 && strcasecmp(name + nlen - elen, extension) == 0;
}

// The extension is passed without its dot, which is added here. An empty one adds nothing, not
// even the dot. The result is a new block in either case, so the caller can free it without asking
// which case applied.
char *util_add_extension_const(const char *name, const char *extension)
{
    if (*extension == '\0' || util_has_extension(name, extension))
        return stralloc(name);
    return util_join_strings(name, ".", extension, nullptr);
}

// *name must be a heap block, because it is freed here and replaced. The new name is built first
// since it is copied from the old one; other pointers to the old text are invalid afterwards.
void util_add_extension(char **name, const char *extension)
{
    char *n = util_add_extension_const(*name, extension);
    free(*name);
    *name = n;
}

// Trims spaces at both ends in place; inner spaces and tabs stay. The end goes first, so a string
// of spaces only is already empty when the start is scanned. For "  AB C " len falls from 7 to 6
// and start is 2, so 6 - 2 + 1 = 5 bytes move, the terminator included.
void util_remove_spaces(char *s)
{
    size_t len = strlen(s);
    while (len > 0 && s[len - 1] == ' ')
        s[--len] = '\0';
    size_t start = 0;
    while (s[start] == ' ')
        start++;
    if (start > 0)
        memmove(s, s + start, len - start + 1);
}

// Follows the error convention, not that of a truth value: -1 for null or empty, 0 for a string
// with text, so callers test for < 0.
int util_check_null_string(const char *string)
{
    return (string == nullptr || *string == '\0') ? -1 : 0;
}

/* ------------------------------------------------------------------------ */
/* Formatting
 *
 * A printf subset (integers, characters, strings, pointers) into a growing
 * heap buffer. Length modifiers select the argument's real C type: on LP64
 * "l" reads a 64-bit long, so "%lu" of a size_t prints what snprintf prints.
 */

struct UtilFormatBuffer {
    // Heap block that moves when it grows, so code should go through the struct and keep no
    // pointer into it.
    char *data;
    // Characters stored so far. There is no terminator until util_format_va adds it at the end.
    size_t len;
    size_t size;
};

static void util_format_put(UtilFormatBuffer *b, char c)
{
    // One byte is kept free for the final terminator: with a size of 10, the tenth character (len
    // 9) doubles the block to 20 before it is stored. The start size must not be 0, or doubling
    // would never help.
    if (b->len + 1 >= b->size) {
        b->size *= 2;
        b->data = (char *)xrealloc(b->data, b->size);
    }
    b->data[b->len++] = c;
}

static void util_format_pad(UtilFormatBuffer *b, char c, int count)
{
    // A count of zero or less adds nothing. The character and string conversions rely on this, as
    // width - len is negative when the text is wider than its field.
    for (int i = 0; i < count; i++)
        util_format_put(b, c);
}

enum UtilLength { LEN_INT, LEN_SHORT, LEN_CHAR, LEN_LONG, LEN_LONGLONG, LEN_SIZE };

// The integer conversion inside util_format.
static void util_format_value(UtilFormatBuffer *b, unsigned long long value, int negative, char conv,
                              int left, int zero, int plus, int space, int alt, int width, int precision)
{
    // Filled from the lowest digit up and written out backwards. A 64-bit value takes 22 digits in
    // octal, the longest base used here, so it fits.
    char digits[72];
    int nd = 0;
    unsigned base = (conv == 'o') ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
    const char *set = (conv == 'X') ? "0123456789ABCDEF" : "0123456789abcdef";
    // The body runs once even for 0, so zero prints as "0".
    do {
        digits[nd++] = set[value % base];
        value /= base;
    } while (value != 0);

    const char *prefix = "";
    if (alt && conv == 'o')
        prefix = "0";
    else if (alt && conv == 'x')
        prefix = "0x";
    else if (alt && conv == 'X')
        prefix = "0X";
    char sign = 0;
    // The value arrives as a magnitude with its sign apart. The plus and space flags count for
    // signed conversions only, and plus wins over space.
    if (negative)
        sign = '-';
    else if (conv == 'd' || conv == 'i') {
        if (plus)
            sign = '+';
        else if (space)
            sign = ' ';
    }

    // Precision is a minimum number of digits. For 42 as "%6.4d" nd is 2, zeros is 2, body is 4
    // and fill is 2, which gives two spaces and "0042".
    int zeros = precision > nd ? precision - nd : 0;
    if (*prefix == '0' && prefix[1] == '\0' && zeros > 0)
        prefix = "";  // octal: the leading zeros already show the base
    int body = nd + zeros + (int)strlen(prefix) + (sign ? 1 : 0);
    int fill = width > body ? width - body : 0;
    // Left alignment cancels zero filling, as zeros after the number would change its value.
    if (left)
        zero = 0;

    if (!left && !zero)
        util_format_pad(b, ' ', fill);
    if (sign)
        util_format_put(b, sign);
    for (const char *p = prefix; *p; p++)
        util_format_put(b, *p);
    // Zero filling goes between sign or prefix and the digits, while space filling went in front
    // of both: 42 as "%+06d" is "+00042".
    if (!left && zero)
        util_format_pad(b, '0', fill);
    util_format_pad(b, '0', zeros);
    while (nd > 0)
        util_format_put(b, digits[--nd]);
    if (left)
        util_format_pad(b, ' ', fill);
}

char *util_format_va(const char *format, va_list ap)
{
    UtilFormatBuffer b{(char *)xmalloc(10), 0, 10};
    // Arguments are taken from a copy, so the caller's ap stays where it was and the caller still
    // has to end it.
    va_list args;
    va_copy(args, ap);

    for (const char *f = format; *f != '\0'; f++) {
        if (*f != '%') {
            util_format_put(&b, *f);
            continue;
        }
        if (f[1] == '\0') {
            util_format_put(&b, '%');
            break;
        }
        f++;
        int left = 0, zero = 0, plus = 0, space = 0, alt = 0;
        // Flags may come in any order and be repeated. A zero counts as a flag only here, before
        // the width, so "%08x" is a zero flag and width 8.
        for (;; f++) {
            if (*f == '-')
                left = 1;
            else if (*f == '0')
                zero = 1;
            else if (*f == '+')
                plus = 1;
            else if (*f == ' ')
                space = 1;
            else if (*f == '#')
                alt = 1;
            else
                break;
        }
        int width = 0;
        if (*f == '*') {
            width = va_arg(args, int);
            // A negative width argument means left alignment within its absolute value.
            if (width < 0) {
                left = 1;
                width = -width;
            }
            f++;
        } else {
            while (*f >= '0' && *f <= '9')
                width = width * 10 + (*f++ - '0');
        }
        int precision = -1;
        if (*f == '.') {
            f++;
            precision = 0;
            if (*f == '*') {
                precision = va_arg(args, int);
                if (precision < 0)
                    precision = 0;
                f++;
            } else {
                while (*f >= '0' && *f <= '9')
                    precision = precision * 10 + (*f++ - '0');
            }
        }
        UtilLength length = LEN_INT;
        if (*f == 'h') {
            f++;
            length = LEN_SHORT;
            if (*f == 'h') {
                f++;
                length = LEN_CHAR;
            }
        } else if (*f == 'l') {
            f++;
            length = LEN_LONG;
            if (*f == 'l') {
                f++;
                length = LEN_LONGLONG;
            }
        } else if (*f == 'L' || *f == 'q') {
            f++;
            length = LEN_LONGLONG;
        } else if (*f == 'z') {
            f++;
            length = LEN_SIZE;
        }

        char conv = *f;
        // The format ended inside a conversion: one percent sign is written for it. The loop has
        // to be left here, because its f++ would step past the terminator.
        if (conv == '\0') {
            util_format_put(&b, '%');
            break;
        }
        switch (conv) {
        case 'd':
        case 'i': {
            long long v;
            switch (length) {
            // Types shorter than int are passed as int, so they are fetched as int and then cut
            // down: 65535 with "%hd" prints -1.
            case LEN_SHORT: v = (short)va_arg(args, int); break;
            case LEN_CHAR: v = (signed char)va_arg(args, int); break;
            case LEN_LONG: v = va_arg(args, long); break;
            case LEN_LONGLONG: v = va_arg(args, long long); break;
            case LEN_SIZE: v = (long long)va_arg(args, ssize_t); break;
            default: v = va_arg(args, int); break;
            }
            // Negates in unsigned arithmetic, since the smallest long long has no positive
            // counterpart and negating it directly would overflow.
            unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
            util_format_value(&b, u, v < 0, conv, left, zero, plus, space, alt, width, precision);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long u;
            switch (length) {
            case LEN_SHORT: u = (unsigned short)va_arg(args, unsigned int); break;
            case LEN_CHAR: u = (unsigned char)va_arg(args, unsigned int); break;
            case LEN_LONG: u = va_arg(args, unsigned long); break;
            case LEN_LONGLONG: u = va_arg(args, unsigned long long); break;
            case LEN_SIZE: u = va_arg(args, size_t); break;
            default: u = va_arg(args, unsigned int); break;
            }
            util_format_value(&b, u, 0, conv, left, zero, plus, space, alt, width, precision);
            break;
        }
        case 'p': {
            uintptr_t u = (uintptr_t)va_arg(args, void *);
            // Without a width a pointer is padded with zeros to eight digits, so 0x1234 prints as
            // "00001234". There is no "0x" in front, and longer addresses print in full.
            if (width == 0) {
                width = 8;
                zero = 1;
            }
            util_format_value(&b, u, 0, 'p', left, zero, 0, 0, 0, width, precision);
            break;
        }
        case 'c': {
            char c = (char)va_arg(args, int);
            if (!left)
                util_format_pad(&b, ' ', width - 1);
            util_format_put(&b, c);
            if (left)
                util_format_pad(&b, ' ', width - 1);
            break;
        }
        case 's': {
            const char *s = va_arg(args, const char *);
            if (s == nullptr)
                s = "<NULL>";
            // The length is measured before the precision is applied, so the string needs its
            // terminator even with "%.*s".
            int len = (int)strlen(s);
            if (precision >= 0 && precision < len)
                len = precision;
            if (!left)
                util_format_pad(&b, ' ', width - len);
            for (int i = 0; i < len; i++)
                util_format_put(&b, s[i]);
            if (left)
                util_format_pad(&b, ' ', width - len);
            break;
        }
        case '%':
            util_format_put(&b, '%');
            break;
        // A conversion outside the subset, such as "%f", is copied as percent sign and letter. Its
        // flags and width are dropped and no argument is taken for it.
        default:
            util_format_put(&b, '%');
            util_format_put(&b, conv);
            break;
        }
    }
    va_end(args);
    b.data[b.len] = '\0';
    // Cuts the block down to the text and its terminator. The caller frees it.
    return (char *)xrealloc(b.data, b.len + 1);
}

char *util_format(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *s = util_format_va(format, ap);
    va_end(ap);
    return s;
}

/* ------------------------------------------------------------------------ */
/* Files */

size_t util_file_length(FILE *f)
{
    // Measures by seeking to the end and back, so the caller's reading position is kept. The
    // length counts from the start of the file, not from that position. A stream that cannot be
    // positioned, such as a pipe, gives 0.
    long pos = ftell(f);
    if (pos < 0)
        return 0;
    fseek(f, 0, SEEK_END);
    long len = ftell(f);
    fseek(f, pos, SEEK_SET);
    return len < 0 ? 0 : (size_t)len;
}

int load_file(const char *path, void *buffer, size_t size, unsigned int flags)
{
    if (util_check_null_string(path) < 0)
        return -1;
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return -1;

    size_t len = util_file_length(f);
    if ((flags & UTIL_FILE_LOAD_SKIP_ADDRESS) && (len & 2)) {
        fseek(f, 2, SEEK_SET);
        len -= 2;
    }
    // Without the fill flag the length must match size exactly; with it, a shorter file is
    // accepted. Refusing an empty file also protects the fill loop, which would never advance with
    // len 0.
    if (len == 0 || len > size || (!(flags & UTIL_FILE_LOAD_FILL) && len != size)) {
        fclose(f);
        return -1;
    }

    long start = ftell(f);
    BYTE *dest = (BYTE *)buffer;
    int rc = 0;
    size_t done = 0;
    // Reads the file again and again while a whole copy still fits. With the fill flag, 3000 bytes
    // into a buffer of 8192 are read twice, and the last 2192 bytes keep their old contents. A
    // failed read gives -1 but may already have changed the buffer.
    do {
        if (done > 0)
            fseek(f, start, SEEK_SET);
        rc = fread(dest + done, 1, len, f) == len ? 0 : -1;
        done += len;
    } while (rc == 0 && (flags & UTIL_FILE_LOAD_FILL) && done + len <= size);
    fclose(f);
    return rc;
}

int save_file(const char *path, const void *data, size_t size)
{
    if (util_check_null_string(path) < 0)
        return -1;
    // The old file is emptied at once, so a failure after this leaves it short or empty.
    FILE *f = fopen(path, "w");
    if (f == nullptr)
        return -1;
    int rc = (fwrite(data, 1, size, f) == size) ? 0 : -1;
    // Buffered data may reach the disk only at the close, so a full disk can show up here although
    // fwrite reported success.
    if (fclose(f) != 0)
        rc = -1;
    return rc;
}

int util_remove_file(const char *path)
{
    return unlink(path);
}

int util_file_exists(const char *path)
{
    // Existence is judged by opening for reading, so a file without read permission counts as
    // absent.
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return 0;
    fclose(f);
    return 1;
}

int util_get_line(char *buf, int bufsize, FILE *f)
{
    // A line longer than bufsize - 1 comes in pieces, the rest on the next call. An empty line
    // returns 0, so only -1 means end of file or an error.
    if (fgets(buf, bufsize, f) == nullptr)
        return -1;
    // Only what is really there is stripped: a last line without a line feed
    // keeps its last character.
    size_t len = strlen(buf);
    // Line ends go before the spaces, because spaces in front of them are trailing only
    // afterwards: "  AB \r\n" ends as "AB" with the result 2.
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r'))
        len--;
    while (len > 0 && buf[len - 1] == ' ')
        len--;
    buf[len] = '\0';
    size_t start = 0;
    while (buf[start] == ' ')
        start++;
    if (start > 0)
        memmove(buf, buf + start, len - start + 1);
    return (int)(len - start);
}

BYTE *util_append_buffer(BYTE *buffer, size_t *pos, size_t *size, const BYTE *data, size_t len)
{
    // Grows to the next multiple of 4096 above the need: 4000 used plus 200 new is 4200 and gives
    // 8192. A need of exactly 4096 also gives 8192.
    if (*pos + len > *size) {
        *size = ((*pos + len) / 4096) * 4096 + 4096;
        // The block may move: callers must go on with the returned pointer, and data must not
        // point into the old block.
        buffer = (BYTE *)xrealloc(buffer, *size);
    }
    memcpy(buffer + *pos, data, len);
    *pos += len;
    return buffer;
}

/* ------------------------------------------------------------------------ */
/* Little-endian numbers */

int util_dword_read(FILE *f, DWORD *buf, size_t num)
{
    // num counts bytes, not numbers. Asking for at least one byte makes sure of a real block when
    // num is 0.
    BYTE *tmp = (BYTE *)xmalloc(num ? num : 1);
    // Reads everything before converting, so buf is untouched when the file is too short.
    if (fread(tmp, 1, num, f) != num) {
        free(tmp);
        return -1;
    }
    // Only whole groups of four are stored: with num 10, ten bytes are taken from the file and two
    // numbers come out.
    for (size_t i = 0; i < num / 4; i++)
        buf[i] = util_le_buf_to_dword(tmp + i * 4);
    free(tmp);
    return 0;
}

int util_dword_write(FILE *f, const DWORD *buf, size_t num)
{
    BYTE *tmp = (BYTE *)xmalloc(num ? num : 1);
    for (size_t i = 0; i < num / 4; i++)
        util_dword_to_le_buf(tmp + i * 4, buf[i]);
    // Here too num is in bytes, and an incomplete group is not written: num 10 writes 8 bytes.
    size_t want = (num / 4) * 4;
    int rc = fwrite(tmp, 1, want, f) == want ? 0 : -1;
    free(tmp);
    return rc;
}

void util_dword_to_le_buf(BYTE *buf, DWORD value)
{
    // Shifts give the same bytes on any host and need no alignment: 0x12345678 is stored as 78 56
    // 34 12.
    buf[0] = (BYTE)(value & 0xff);
    buf[1] = (BYTE)((value >> 8) & 0xff);
    buf[2] = (BYTE)((value >> 16) & 0xff);
    buf[3] = (BYTE)((value >> 24) & 0xff);
}

DWORD util_le_buf_to_dword(const BYTE *buf)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return (DWORD)buf[0] | ((DWORD)buf[1] << 8) | ((DWORD)buf[2] << 16) | ((DWORD)buf[3] << 24);
}

// An additive feedback generator of degree 31 (x[n] = x[n-31] + x[n-3],
// the low bit dropped), its table filled from 1 by x * 16807 mod 2^31 - 1
// and its first 310 numbers discarded.
namespace {
constexpr int UTIL_RANDOM_DEGREE = 31;
constexpr int UTIL_RANDOM_SEPARATION = 3;

// The table is a ring: front marks the oldest number, x[n-31], and rear runs three slots behind it
// at x[n-3]. Both advance together, so this distance must hold from the constructor on.
struct UtilRandom {
    uint32_t table[UTIL_RANDOM_DEGREE];
    int front;
    int rear;

    UtilRandom() : table(), front(UTIL_RANDOM_SEPARATION), rear(0)
    {
        int32_t word = 1;
        table[0] = 1;
        for (int i = 1; i < UTIL_RANDOM_DEGREE; i++) {
            // word * 16807 mod 2^31 - 1 without overflow.
            int32_t hi = word / 127773, lo = word % 127773;
            // Splits word as 127773 * hi + lo, which keeps both products within 32 bits. For
            // 282475249, hi is 2210 and lo is 96919, so 1628917633 - 6267560 = 1622650073. A
            // negative difference is brought back into range by adding the modulus once.
            word = 16807 * lo - 2836 * hi;
            if (word < 0)
                word += 2147483647;
            table[i] = (uint32_t)word;
        }
        // Runs only after the table is full. Ten whole rounds bring front and rear back to 3 and
        // 0.
        for (int i = 0; i < 10 * UTIL_RANDOM_DEGREE; i++)
            next();
    }

    int next()
    {
        // The sum replaces the oldest number and becomes the newest; unsigned addition wraps
        // modulo 2^32 as the generator needs.
        uint32_t v = table[front] += table[rear];
        if (++front == UTIL_RANDOM_DEGREE)
            front = 0;
        if (++rear == UTIL_RANDOM_DEGREE)
            rear = 0;
        // Dropping the low bit leaves 31 bits, so the result is between 0 and 2147483647 and never
        // negative.
        return (int)(v >> 1);
    }
};
// One sequence shared by all callers, with no seed: each run of the program starts with the same
// numbers, and an extra call anywhere shifts what later callers get. It is built during static
// initialisation, so constructors of globals in other files should not draw from it.
UtilRandom util_random_state;
}  // namespace

int util_random()
{
    return util_random_state.next();
}
