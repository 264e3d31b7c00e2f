// Fuzz target: ROM images. The first byte chooses the image (Kernal, BASIC,
// character generator), the rest is the file, loaded by name the way the
// ROM name settings load it (size check, checksums, trap handling). The
// machine then boots and runs two frames from whatever was loaded, and the
// stand-in image is loaded back.
#include <cstring>

#include "fuzz_support.h"
#include "machine/mem.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

static int load(int kind, const char *path)
{
    switch (kind) {
    case 0:
        return mem_load_kernal(path);
    case 1:
        return mem_load_basic(path);
    default:
        return mem_load_chargen(path);
    }
}

static const char *const standin_names[] = {"kernal", "basic", "chargen"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int kind = data[0] % 3;
    data++;
    size--;
    std::string path = fuzz_write_file("rom.bin", data, size);
    fuzz_log_begin();
    if (load(kind, path.c_str()) < 0)
        fuzz_note_refusal();
    fuzz_check_unchanged(path, data, size);
    fuzz_machine_run(nullptr, nullptr, 2);
    std::string standin = fuzz_rom_dir() + "/" + standin_names[kind];
    if (load(kind, standin.c_str()) < 0)
        abort();
    return 0;
}

static FuzzBytes with_kind(int kind, const FuzzBytes &file)
{
    FuzzBytes b(1, (uint8_t)kind);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

void fuzz_make_seeds(const std::string &dir)
{
    for (int kind = 0; kind < 3; kind++) {
        std::string name = standin_names[kind];
        FuzzBytes rom = fuzz_read_file(fuzz_rom_dir() + "/" + name);
        fuzz_save_seed(dir, name, with_kind(kind, rom));
        fuzz_save_seed(dir, name + "-short", with_kind(kind, FuzzBytes(rom.begin(), rom.end() - 1)));
        FuzzBytes longer = rom;
        longer.push_back(0);
        fuzz_save_seed(dir, name + "-long", with_kind(kind, longer));
        fuzz_save_seed(dir, name + "-double", with_kind(kind, FuzzBytes(rom.size() * 2, 0xea)));
    }
    fuzz_save_seed(dir, "empty", with_kind(0, {}));
    // A Kernal whose reset vector points into the I/O area and whose code
    // jams the processor.
    FuzzBytes jam(0x2000, 0x02);
    jam[0x1ffc] = 0x00;
    jam[0x1ffd] = 0xd0;
    fuzz_save_seed(dir, "kernal-jam", with_kind(0, jam));
}
