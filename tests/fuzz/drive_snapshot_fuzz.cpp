// Fuzz target: machine snapshots that hold the drives' modules ("DRIVE",
// "DRIVECPU0", the VIAs, "DRIVEROM0"), read the way the user's "load
// snapshot" does it; the machine, with true drive emulation as the file
// left it, then runs on for two frames.
#include "core/resources.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    resources_set_value("DriveTrueEmulation", 1);
    fuzz_machine_read_snapshot("drive.osf", data, size);
    return 0;
}

// Every module's header, and each field of the "DRIVE" module's two
// drive blocks (the values that become indexes).
static std::vector<FuzzField> drive_fields(const FuzzBytes &file)
{
    std::vector<FuzzField> fields;
    size_t pos = 37;
    while (pos + 22 <= file.size()) {
        size_t len = file[pos + 18] | file[pos + 19] << 8 | file[pos + 20] << 16 | (size_t)file[pos + 21] << 24;
        if (len < 22)
            break;
        fields.push_back({pos + 16, 1});  // major
        fields.push_back({pos + 18, 4});  // size
        if (std::string((const char *)&file[pos]) == "DRIVE" && len == 22 + 96) {
            static const FuzzField block[] = {{0, 4},  {4, 4},  {8, 4},  {12, 1}, {13, 1}, {14, 2}, {16, 4},
                                              {22, 1}, {23, 1}, {24, 4}, {30, 1}, {31, 1}, {34, 4}, {38, 4},
                                              {42, 4}};
            fields.push_back({pos + 22, 4});  // VideoStandard
            for (size_t b : {pos + 26, pos + 72})
                for (const FuzzField &f : block)
                    fields.push_back({b + f.offset, f.length});
        }
        pos += len;
    }
    return fields;
}

void fuzz_make_seeds(const std::string &dir)
{
    resources_set_value("DriveTrueEmulation", 1);
    for (int roms = 0; roms <= 1; roms++) {
        FuzzBytes file = fuzz_machine_snapshot(roms);
        if (roms)
            fuzz_save_seed(dir, "with-rom", file);
        else
            fuzz_save_variants(dir, "drive", file, drive_fields(file));
    }
    fuzz_restore_settings();
}
