// Fuzz target: PSID tunes, in the SID-tune player mode. The file is loaded
// as the player loads the tune it was started with: read the tune, place
// the driver and the data, then the machine resets into the selected song
// and plays two frames of it (driver and tune code run). A refused file is
// reported by the player's caller, so refusals are not counted here.
#include <cstring>

#include "fuzz_support.h"
#include "machine/machine.h"
#include "machine/psid/psid.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write_file("tune.sid", data, size);
    fuzz_log_begin();
    if (machine_load_psid(path.c_str()) == 0) {
        psid_init_driver();
        fuzz_machine_run(nullptr, nullptr, 2);
        machine_play_psid(-1);
    }
    fuzz_check_unchanged(path, data, size);
    return 0;
}

// --- seeds -------------------------------------------------------------------

struct SeedTune {
    const char *name;
    int version;
    WORD load;  // 0: the first two data bytes hold it
    WORD init;
    WORD play;
    WORD songs;
    WORD start;
    DWORD speed;
    WORD flags;
    BYTE driver_page;
    BYTE driver_pages;
};

static void put16(FuzzBytes &f, size_t at, unsigned v)
{
    f[at] = (uint8_t)(v >> 8);
    f[at + 1] = (uint8_t)v;
}

static FuzzBytes psid_file(const SeedTune &t)
{
    FuzzBytes f(t.version == 1 ? 0x76 : 0x7c, 0);
    memcpy(f.data(), "PSID", 4);
    put16(f, 4, (unsigned)t.version);
    put16(f, 6, (unsigned)f.size());
    put16(f, 8, t.load);
    put16(f, 0x0a, t.init);
    put16(f, 0x0c, t.play);
    put16(f, 0x0e, t.songs);
    put16(f, 0x10, t.start);
    put16(f, 0x12, t.speed >> 16);
    put16(f, 0x14, t.speed & 0xffff);
    memcpy(f.data() + 0x16, "Fuzz Seed", 9);
    memcpy(f.data() + 0x36, "Nobody", 6);
    memcpy(f.data() + 0x56, "2026 None", 9);
    if (t.version == 2) {
        put16(f, 0x76, t.flags);
        f[0x78] = t.driver_page;
        f[0x79] = t.driver_pages;
    }
    WORD at = t.load ? t.load : 0x1000;
    if (!t.load) {
        f.push_back((uint8_t)at);
        f.push_back((uint8_t)(at >> 8));
    }
    // init: store the song number into the SID volume and return; play:
    // return at once.
    const uint8_t code[] = {0x8d, 0x18, 0xd4, 0x60, 0x60};
    f.insert(f.end(), code, code + sizeof code);
    for (int i = 0; i < 200; i++)
        f.push_back((uint8_t)i);
    return f;
}

void fuzz_make_seeds(const std::string &dir)
{
    const SeedTune tunes[] = {
        {"v1", 1, 0x1000, 0x1000, 0x1004, 3, 2, 0, 0, 0, 0},
        {"v1-load-in-data", 1, 0, 0, 0x1004, 1, 1, 0, 0, 0, 0},
        {"v2-cia-speed", 2, 0x1000, 0x1000, 0x1004, 32, 1, 0xffffffff, 0x0014, 0, 0},
        {"v2-driver-area", 2, 0x1000, 0x1000, 0x1004, 2, 1, 0, 0x0028, 0xc0, 0x10},
        {"v2-own-handler", 2, 0xc000, 0xc000, 0, 1, 1, 0, 0x0004, 0, 0},
        {"v2-high-load", 2, 0xff00, 0xff00, 0xff04, 1, 1, 0, 0, 0, 0},
        {"v2-start-song-out-of-range", 2, 0x1000, 0x1000, 0x1004, 4, 9, 0, 0, 0, 0},
        {"v2-mus", 2, 0x1000, 0x1000, 0x1004, 1, 1, 0, 0x0001, 0, 0},
        {"v2-no-driver-space", 2, 0x0400, 0x0400, 0x0404, 1, 1, 0, 0, 0xff, 0},
    };
    for (const SeedTune &t : tunes) {
        FuzzBytes f = psid_file(t);
        if (std::string(t.name) == "v1") {
            std::vector<FuzzField> fields;
            for (size_t at = 4; at < 0x16; at += 2)
                fields.push_back({at, 2});
            fuzz_save_variants(dir, t.name, f, fields);
        } else {
            fuzz_save_seed(dir, t.name, f);
        }
    }
    fuzz_save_seed(dir, "rsid", FuzzBytes{'R', 'S', 'I', 'D', 0, 2});
}
