// Fuzz target: the whole-machine snapshot reader. The file is loaded the way
// the user's "load snapshot" does it, between two instructions of the
// running machine; the machine then runs on for two frames from whatever
// state the file gave it (or from the reset a refused file causes).
#include "core/resources.h"
#include "core/snapshot.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_machine_read_snapshot("machine.osf", data, size);
    return 0;
}

// The header fields of the file and of every module (version, size).
static std::vector<FuzzField> snapshot_fields(const FuzzBytes &file)
{
    std::vector<FuzzField> fields = {{0, 19}, {19, 1}, {20, 1}, {21, 16}};
    size_t pos = 37;
    while (pos + 22 <= file.size()) {
        fields.push_back({pos, 16});      // name
        fields.push_back({pos + 16, 1});  // major
        fields.push_back({pos + 18, 4});  // size
        size_t len = file[pos + 18] | file[pos + 19] << 8 | file[pos + 20] << 16 | (size_t)file[pos + 21] << 24;
        if (len < 22)
            break;
        pos += len;
    }
    return fields;
}

void fuzz_make_seeds(const std::string &dir)
{
    for (int roms = 0; roms <= 1; roms++) {
        FuzzBytes file = fuzz_machine_snapshot(roms);
        if (roms)
            fuzz_save_seed(dir, "with-roms", file);
        else
            fuzz_save_variants(dir, "plain", file, snapshot_fields(file));
    }
    // With the RAM expansion unit on, its module follows the memory's.
    resources_set_value("REUsize", 128);
    if (resources_set_value("REU", 1) == 0)
        fuzz_save_seed(dir, "with-reu", fuzz_machine_snapshot(0));
    fuzz_restore_settings();
}
