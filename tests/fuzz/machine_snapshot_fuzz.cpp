// Fuzz target: the whole-machine snapshot reader. The file is loaded the way
// the user's "load snapshot" does it, between two instructions of the
// running machine; the machine then runs on for two frames from whatever
// state the file gave it (or from the reset a refused file causes).
#include "core/resources.h"
#include "core/snapshot.h"
#include "fuzz_support.h"
#include "machine/machine.h"

static std::string snapshot_path;
static void read_snapshot(void *)
{
    machine_read_snapshot(snapshot_path.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    snapshot_path = fuzz_write_file("machine.osf", data, size);
    fuzz_log_begin();
    // A refused snapshot is reported by the caller ("Cannot load snapshot
    // file."), so refusals are not counted here.
    fuzz_machine_run(read_snapshot, nullptr, 2);
    fuzz_check_unchanged(snapshot_path, data, size);
    return 0;
}

static std::string seed_path;
static int seed_roms;

static void write_snapshot(void *)
{
    machine_write_snapshot(seed_path.c_str(), seed_roms, 0);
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
    seed_path = fuzz_temp_dir() + "/seed.osf";
    for (int roms = 0; roms <= 1; roms++) {
        seed_roms = roms;
        fuzz_machine_run(write_snapshot, nullptr, 0);
        FuzzBytes file = fuzz_read_file(seed_path);
        if (roms)
            fuzz_save_seed(dir, "with-roms", file);
        else
            fuzz_save_variants(dir, "plain", file, snapshot_fields(file));
    }
    // With the RAM expansion unit on, its module follows the memory's.
    seed_roms = 0;
    resources_set_value("REUsize", 128);
    if (resources_set_value("REU", 1) == 0) {
        fuzz_machine_run(write_snapshot, nullptr, 0);
        fuzz_save_seed(dir, "with-reu", fuzz_read_file(seed_path));
    }
    fuzz_restore_settings();
}
