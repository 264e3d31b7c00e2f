// PETSCII <-> ASCII and PETSCII -> screen code conversion.
//
// Printable means the explicit range 0x20-0x3F (blank, digits, punctuation),
// never the host locale's idea of it: a listing must read the same in every
// locale. Letters swap case between the two codes: PETSCII unshifted 0x41-0x5A
// are ASCII lower case, shifted 0xC1-0xDA are ASCII upper case.
#include "core/charset.h"

#include <cstring>

#include "core/log.h"
#include "core/util.h"

BYTE charset_petscii_to_ascii(BYTE c, int keep_controls)
{
    if (c == 0x0a || c == 0x0d)
        return keep_controls ? (BYTE)(c | 0x40) : (BYTE)0x0a;
    if (c == 0x40 || c == 0x60)
        return c;
    if (c == 0xa0 || c == 0xe0)
        return 0x20;
    if (c >= 0x41 && c <= 0x7f)
        return (BYTE)(c ^ 0x20);
    if (c >= 0xc0 && c <= 0xdf)
        return (BYTE)(c ^ 0x80);
    if (c >= 0x01 && c <= 0x1f)
        return keep_controls ? (BYTE)(c | 0x40) : (BYTE)'.';
    if (c >= 0x20 && c <= 0x3f)
        return c;
    return '.';
}

BYTE charset_ascii_to_petscii(BYTE c)
{
    if (c >= 0x5b && c <= 0x7e)
        return (BYTE)(c ^ 0x20);
    if (c >= 'A' && c <= 'Z')
        return (BYTE)(c | 0x80);
    return c;
}

char *charset_convert_string(char *text, int rule)
{
    if (rule < CONVERT_TO_PETSCII || rule > CONVERT_TO_ASCII_WITH_CTRLS) {
        log_error(LOG_HANDLE_DEFAULT, "Unkown conversion rule.");
        return text;
    }
    for (unsigned char *p = (unsigned char *)text; *p != '\0'; p++) {
        if (rule == CONVERT_TO_PETSCII)
            *p = charset_ascii_to_petscii(*p);
        else
            *p = charset_petscii_to_ascii(*p, rule == CONVERT_TO_ASCII_WITH_CTRLS);
    }
    return text;
}

BYTE charset_petscii_to_screencode(BYTE c)
{
    if (c >= 0x40 && c <= 0x5f)
        return (BYTE)(c - 0x40);
    if (c >= 0x60 && c <= 0x7f)
        return (BYTE)(c - 0x20);
    if (c >= 0xa0 && c <= 0xbf)
        return (BYTE)(c - 0x40);
    if (c >= 0xc0 && c <= 0xfe)
        return (BYTE)(c - 0x80);
    if (c == 0xff)
        return 0x5e;
    return c;
}

void charset_petscii_to_screencode_string(const char *text, BYTE **buffer, size_t *length)
{
    size_t len = strlen(text);
    BYTE *out = (BYTE *)xmalloc(len > 0 ? len : 1);
    for (size_t i = 0; i < len; i++)
        out[i] = charset_petscii_to_screencode((BYTE)text[i]);
    *buffer = out;
    *length = len;
}
