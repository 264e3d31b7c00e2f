// Fuzz target: the snapshot container (header, module directory, bounded
// module reads), without the chips behind it. The file is opened as a
// snapshot and every module name the machine writes is looked up and read
// in a fixed pattern of every value type until its data runs out.
#include <cstdlib>
#include <cstring>

#include "core/snapshot.h"
#include "fuzz_support.h"

static const char *const module_names[] = {"MAINCPU", "C64MEM", "C64ROM", "CIA1", "CIA2", "SID",
                                           "VIC-II",  "REU",    "DRIVE",  "",     "ZZZZZZZZZZZZZZZZZZ"};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

static void read_module(SnapshotModule *m)
{
    // Bounded: a module can claim up to 4 GB, the reads stop at its end.
    for (int i = 0; i < 4096; i++) {
        BYTE b;
        WORD w;
        DWORD d;
        BYTE array[300];
        char *s = nullptr;
        int rc;
        switch (i % 5) {
        case 0:
            rc = snapshot_module_read_byte(m, &b);
            break;
        case 1:
            rc = snapshot_module_read_word(m, &w);
            break;
        case 2:
            rc = snapshot_module_read_dword(m, &d);
            break;
        case 3:
            rc = snapshot_module_read_string(m, &s);
            free(s);
            break;
        default:
            rc = snapshot_module_read_byte_array(m, array, (unsigned)(i % sizeof array));
            break;
        }
        if (rc < 0)
            break;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write_file("test.osf", data, size);
    BYTE major = 0, minor = 0;
    Snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        for (const char *name : module_names) {
            BYTE mmaj = 0, mmin = 0;
            SnapshotModule *m = snapshot_module_open(s, name, &mmaj, &mmin);
            if (m == nullptr)
                continue;
            read_module(m);
            snapshot_module_close(m);
        }
        snapshot_close(s);
    }
    fuzz_check_unchanged(path, data, size);
    return 0;
}

void fuzz_make_seeds(const std::string &dir)
{
    std::string path = fuzz_temp_dir() + "/seed.osf";
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    SnapshotModule *m = snapshot_module_create(s, "MAINCPU", 1, 1);
    snapshot_module_write_byte(m, 0x12);
    snapshot_module_write_word(m, 0x3456);
    snapshot_module_write_dword(m, 0x789abcde);
    snapshot_module_write_string(m, "text");
    BYTE array[40] = {1, 2, 3};
    snapshot_module_write_byte_array(m, array, sizeof array);
    snapshot_module_close(m);
    m = snapshot_module_create(s, "SID", 2, 0);
    snapshot_module_write_padded_string(m, "pad", 0, 8);
    snapshot_module_write_string(m, "");
    snapshot_module_close(m);
    m = snapshot_module_create(s, "VIC-II", 1, 0);
    snapshot_module_close(m);
    snapshot_close(s);
    FuzzBytes file = fuzz_read_file(path);
    fuzz_save_seed(dir, "modules", file);
    fuzz_save_seed(dir, "truncated", FuzzBytes(file.begin(), file.begin() + (long)file.size() - 7));
    FuzzBytes header_only(file.begin(), file.begin() + 37);
    fuzz_save_seed(dir, "header-only", header_only);
    FuzzBytes huge = file;
    huge[37 + 18] = 0xff;  // first module claims far more than the file holds
    huge[37 + 19] = 0xff;
    fuzz_save_seed(dir, "module-too-long", huge);
}
