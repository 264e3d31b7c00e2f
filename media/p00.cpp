// P00-family files (see p00.h).
//
// Header: "C64File" and a zero byte, the CBM name (PETSCII, zero-padded to
// 16 bytes), a zero that ends it, the record length of a relative file.
// The name read back always ends after 16 bytes, whatever the file holds
// where its terminating zero belongs.
#include "media/p00.h"

#include <cctype>
#include <cstring>

#include "core/types.h"

static const char p00_signature[8] = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};
static const char p00_letters[] = "DSPUR";

int p00_check_name(const char *name)
{
    if (name == nullptr)
        return -1;
    const char *dot = std::strrchr(name, '.');
    if (dot == nullptr || std::strlen(dot + 1) != 3)
        return -1;
    if (!std::isdigit((unsigned char)dot[2]) || !std::isdigit((unsigned char)dot[3]))
        return -1;
    const char *letter = std::strchr(p00_letters, std::toupper((unsigned char)dot[1]));
    if (letter == nullptr || *letter == 0)
        return -1;
    return (int)(letter - p00_letters);
}

char p00_type_letter(int type)
{
    return type >= 0 && type <= 4 ? p00_letters[type] : 0;
}

int p00_read_header(FILE *f, char name[17], int *record_length)
{
    BYTE header[P00_HEADER_SIZE];
    if (std::fread(header, 1, sizeof header, f) != sizeof header)
        return -1;
    if (std::memcmp(header, p00_signature, sizeof p00_signature) != 0)
        return -1;
    std::memcpy(name, header + 8, P00_NAME_LENGTH);
    name[P00_NAME_LENGTH] = 0;
    if (record_length != nullptr)
        *record_length = header[25];
    return 0;
}

int p00_write_header(FILE *f, const char name[17], int record_length)
{
    BYTE header[P00_HEADER_SIZE] = {0};
    std::memcpy(header, p00_signature, sizeof p00_signature);
    size_t n = strnlen(name, P00_NAME_LENGTH);
    std::memcpy(header + 8, name, n);
    header[25] = (BYTE)record_length;
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return -1;
    if (std::fwrite(header, 1, sizeof header, f) != sizeof header)
        return 0;
    return 1;
}
