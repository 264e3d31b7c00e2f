// Fuzz target: ROM sets. The first byte chooses the entry point, the rest is
// the file:
//   0: romset_load (a single set: settings lines, applied at once);
//   1: romset_archive_load without selecting an item;
//   2: romset_archive_load selecting the first item, then every item of the
//      archive is selected, written as a single set and the whole archive
//      saved again.
// The machine then runs a frame with the ROMs the set named, and every
// setting and the archive are put back.
#include <cstdlib>

#include "core/romset.h"
#include "fuzz_support.h"

static const char *const rom_settings[] = {"KernalName", "BasicName", "ChargenName", nullptr};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int mode = data[0] % 3;
    data++;
    size--;
    std::string path = fuzz_write_file("set.orc", data, size);
    fuzz_log_begin();
    if (mode == 0) {
        if (romset_load(path.c_str()) < 0)
            fuzz_note_refusal();
    } else {
        if (romset_archive_load(path.c_str(), mode == 2) < 0)
            fuzz_note_refusal();
        if (mode == 2) {
            std::string out = fuzz_temp_dir() + "/out.orc";
            int n = romset_archive_get_number();
            for (int i = 0; i < n; i++) {
                const char *name = romset_archive_get_item(i);
                if (name == nullptr)
                    abort();
                romset_archive_item_select(name);
                romset_archive_item_save(out.c_str(), name);
            }
            romset_archive_save(out.c_str());
        }
    }
    fuzz_check_unchanged(path, data, size);
    fuzz_machine_run(nullptr, nullptr, 1);
    romset_archive_clear();
    fuzz_restore_settings();
    return 0;
}

static FuzzBytes with_mode(int mode, const FuzzBytes &file)
{
    FuzzBytes b(1, (uint8_t)mode);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

static FuzzBytes text(const std::string &s)
{
    return FuzzBytes(s.begin(), s.end());
}

void fuzz_make_seeds(const std::string &dir)
{
    std::string path = fuzz_temp_dir() + "/seed.orc";
    romset_dump(path.c_str(), rom_settings);
    FuzzBytes set = fuzz_read_file(path);
    fuzz_save_seed(dir, "set", with_mode(0, set));
    fuzz_save_seed(dir, "set-unknown", with_mode(0, text("KernalName=\"kernal\"\nNoSuchSetting=1\nx\n")));

    romset_archive_clear();
    romset_archive_item_create("Default", rom_settings);
    romset_archive_item_create("Second", rom_settings);
    romset_archive_save(path.c_str());
    romset_archive_clear();
    FuzzBytes archive = fuzz_read_file(path);
    fuzz_save_seed(dir, "archive", with_mode(1, archive));
    fuzz_save_seed(dir, "archive-select", with_mode(2, archive));
    fuzz_save_seed(dir, "archive-half", with_mode(2, FuzzBytes(archive.begin(), archive.begin() + (long)archive.size() / 2)));
    fuzz_save_seed(dir, "archive-odd",
                   with_mode(2, text("# comment\n\n\tFirst\n{\n  KernalName=\"kernal\"\n}\nFirst\n{\n"
                                     "BasicName=\"basic\"\n  Unknown=\"x\"\n}\n{\n}\nNoBrace\nKernalName=1\n"
                                     "Open\n{\nChargenName=\"" + std::string(300, 'c') + "\"\n")));
}
