// Test helpers for tape images: T64 archives and TAP files built byte by
// byte, and a 10 PRINT "<text>" BASIC program to put on them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.h"

typedef std::vector<unsigned char> TapeBytes;

struct T64Entry {
    unsigned char entry_type;
    unsigned start, end;
    std::string name;
    TapeBytes data;
    long offset = -1;  // -1: after the previous entry's data
};

// A T64 archive with room for max_entries records (the field may say 0)
// and `used` in the used field.
inline TapeBytes t64_build(const std::vector<T64Entry> &entries, unsigned max_entries, unsigned used,
                           const char *magic = "C64 tape image file")
{
    size_t records = max_entries == 0 ? 1 : max_entries;
    TapeBytes f(64 + 32 * records, 0);
    std::memcpy(f.data(), magic, std::strlen(magic));
    f[32] = 1;
    f[34] = (unsigned char)max_entries;
    f[35] = (unsigned char)(max_entries >> 8);
    f[36] = (unsigned char)used;
    f[37] = (unsigned char)(used >> 8);
    std::memcpy(f.data() + 40, "TEST TAPE", 9);
    for (size_t i = 0; i < entries.size() && i < records; i++) {
        const T64Entry &e = entries[i];
        unsigned char *r = f.data() + 64 + 32 * i;
        long at = e.offset >= 0 ? e.offset : (long)f.size();
        r[0] = e.entry_type;
        r[1] = 0x82;
        r[2] = (unsigned char)e.start;
        r[3] = (unsigned char)(e.start >> 8);
        r[4] = (unsigned char)e.end;
        r[5] = (unsigned char)(e.end >> 8);
        for (int b = 0; b < 4; b++)
            r[8 + b] = (unsigned char)(at >> (8 * b));
        std::memset(r + 16, ' ', 16);
        std::memcpy(r + 16, e.name.data(), e.name.size() < 16 ? e.name.size() : 16);
        if (e.offset < 0)
            f.insert(f.end(), e.data.begin(), e.data.end());
    }
    return f;
}

// A TAP file: header of the version and system, the length field as given
// (or the data's length), then the pulse data.
inline TapeBytes tap_build(int version, const TapeBytes &pulses, int system = 0, long length_field = -1)
{
    TapeBytes f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = (unsigned char)version;
    f[13] = (unsigned char)system;
    unsigned long len = length_field >= 0 ? (unsigned long)length_field : pulses.size();
    for (int b = 0; b < 4; b++)
        f[16 + b] = (unsigned char)(len >> (8 * b));
    f.insert(f.end(), pulses.begin(), pulses.end());
    return f;
}

// A four-byte version 1 entry of the given cycles.
inline TapeBytes tap_long(unsigned cycles)
{
    return {0, (unsigned char)cycles, (unsigned char)(cycles >> 8), (unsigned char)(cycles >> 16)};
}

inline void tape_write_file(const std::string &path, const TapeBytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline TapeBytes tape_read_file(const std::string &path)
{
    return read_file_bytes(path);
}

// 10 PRINT "<text>" as a tokenised BASIC program at $0801, without its
// load address.
inline TapeBytes tape_basic_print_program(const std::string &text)
{
    TapeBytes line = {0x0a, 0x00, 0x99, '"'};
    line.insert(line.end(), text.begin(), text.end());
    line.push_back('"');
    line.push_back(0);
    unsigned next = 0x0801 + 2 + (unsigned)line.size();
    TapeBytes prg = {(unsigned char)(next & 0xff), (unsigned char)(next >> 8)};
    for (unsigned char c : line)
        prg.push_back(c);
    prg.push_back(0);
    prg.push_back(0);
    return prg;
}

// The first n bytes.
inline TapeBytes tape_prefix(const TapeBytes &bytes, size_t n)
{
    return TapeBytes(bytes.begin(), bytes.begin() + (long)(n < bytes.size() ? n : bytes.size()));
}

// Pulse data as the Kernal's tape routines write a program: each block (the
// 192-byte header, then the program) is a leader of short pulses and two
// copies, each a countdown, the bytes and their XOR; a byte is a marker,
// eight bits low first and an odd parity bit. Between the blocks a pause
// of the given entry (one zero byte in version 0, four bytes in version 1).
inline TapeBytes tap_kernal_pulses(const std::string &name, unsigned start, const TapeBytes &program,
                                   const TapeBytes &pause = {0, 0, 0x10, 0})
{
    const unsigned char S = 0x30, M = 0x42, L = 0x56;
    TapeBytes out;
    auto byte = [&](unsigned b) {
        out.insert(out.end(), {L, M});
        unsigned parity = 1;
        for (int i = 0; i < 8; i++) {
            unsigned bit = (b >> i) & 1;
            parity ^= bit;
            out.insert(out.end(), {bit ? M : S, bit ? S : M});
        }
        out.insert(out.end(), {parity ? M : S, parity ? S : M});
    };
    auto block = [&](const TapeBytes &data, size_t leader) {
        out.insert(out.end(), leader, S);
        for (int copy = 0; copy < 2; copy++) {
            for (unsigned k = 0; k < 9; k++)
                byte((copy == 0 ? 0x89u : 0x09u) - k);
            unsigned sum = 0;
            for (unsigned char b : data) {
                byte(b);
                sum ^= b;
            }
            byte(sum);
            out.insert(out.end(), {L, S});
            out.insert(out.end(), copy == 0 ? 79 : 300, S);
        }
    };
    unsigned end = start + (unsigned)program.size();
    TapeBytes header = {1, (unsigned char)start, (unsigned char)(start >> 8), (unsigned char)end,
                        (unsigned char)(end >> 8)};
    for (size_t i = 0; i < 16; i++)
        header.push_back(i < name.size() ? (unsigned char)name[i] : ' ');
    header.resize(192, ' ');
    block(header, 0x6a00);
    out.insert(out.end(), pause.begin(), pause.end());
    block(program, 0x1a00);
    return out;
}
