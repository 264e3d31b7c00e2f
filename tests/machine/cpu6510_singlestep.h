// The per-instruction bus-cycle suite in its binary form (big-endian
// fields), read case by case; shared by the tests of every 6510 instance.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"
#include "machine/cpu6510.h"
#include "cpu6510_testbus.h"

inline std::vector<BYTE> read_file(const std::string &path)
{
    std::vector<BYTE> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

struct SsState {
    WORD pc;
    BYTE s, a, x, y, p;
    std::vector<std::pair<WORD, BYTE>> ram;
};
struct SsCase {
    std::string name;
    SsState initial, final;
    std::vector<BusCycle> cycles;
};

struct SsReader {
    const std::vector<BYTE> &d;
    size_t pos = 0;
    bool ok = true;
    BYTE byte()
    {
        if (pos >= d.size()) {
            ok = false;
            return 0;
        }
        return d[pos++];
    }
    WORD word()
    {
        BYTE hi = byte();
        return (WORD)((hi << 8) | byte());
    }
    void state(SsState &st)
    {
        st.pc = word();
        st.s = byte();
        st.a = byte();
        st.x = byte();
        st.y = byte();
        st.p = byte();
        int n = byte();
        for (int i = 0; i < n; i++) {
            WORD a = word();
            st.ram.push_back({a, byte()});
        }
    }
    bool next(SsCase &c)
    {
        if (pos >= d.size())
            return false;
        char name[11] = {0};
        for (int i = 0; i < 10; i++)
            name[i] = (char)byte();
        c.name = name;
        state(c.initial);
        state(c.final);
        int n = byte();
        for (int i = 0; i < n; i++) {
            WORD a = word();
            BYTE v = byte();
            char k = (char)byte();
            c.cycles.push_back({a, v, k, -1});
        }
        return ok;
    }
};

// Every opcode but the twelve JAMs, for which the data lists arbitrary
// cycles; and the name of one case of a suite instantiated over them.
inline std::vector<int> singlestep_opcodes()
{
    std::vector<int> ops;
    for (int op = 0; op < 256; op++)
        if (!cpu6510_is_jam((BYTE)op))
            ops.push_back(op);
    return ops;
}

inline std::string singlestep_case_name(int op)
{
    char name[8];
    std::snprintf(name, sizeof name, "op%02X", op);
    return name;
}
