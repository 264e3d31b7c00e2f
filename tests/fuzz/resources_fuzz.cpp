// Fuzz target: the settings file (orba.ini). The first byte chooses the
// entry point, the rest is the file:
//   even: resources_load, as at start-up, then the machine runs a frame
//         with whatever settings were taken;
//   odd:  resources_save over the file, which keeps the other sections of
//         the old file and the old file itself as the backup "orba.in~".
// Every setting is put back afterwards.
#include <cstring>

#include "core/resources.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int mode = data[0] & 1;
    data++;
    size--;
    std::string path = fuzz_write_file("orba.ini", data, size);
    std::string backup = path.substr(0, path.size() - 1) + "~";
    remove(backup.c_str());

    fuzz_log_begin();
    if (mode == 0) {
        // -3 is a file without a section of ours: not an error (start-up
        // then takes the factory values), so only bad lines count.
        if (resources_load(path.c_str()) == -2)
            fuzz_note_refusal();
        fuzz_check_unchanged(path, data, size);
        fuzz_machine_run(nullptr, nullptr, 1);
    } else {
        if (resources_save(path.c_str()) == 0)
            fuzz_check_unchanged(backup, data, size);  // the old file, kept whole
        else
            fuzz_check_unchanged(path, data, size);
    }
    fuzz_restore_settings();
    return 0;
}

static FuzzBytes with_mode(int mode, const std::string &text)
{
    FuzzBytes b(1, (uint8_t)mode);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

void fuzz_make_seeds(const std::string &dir)
{
    std::string saved = fuzz_temp_dir() + "/seed.ini";
    resources_save(saved.c_str());
    FuzzBytes full = fuzz_read_file(saved);
    std::string text;
    // The search path names this run's temporary folder: leave it out.
    for (size_t pos = 0; pos < full.size();) {
        size_t end = pos;
        while (end < full.size() && full[end] != '\n')
            end++;
        std::string line(full.begin() + (long)pos, full.begin() + (long)end);
        if (line.rfind("Directory=", 0) != 0)
            text += line + "\n";
        pos = end + 1;
    }
    fuzz_save_seed(dir, "full", with_mode(0, text));
    fuzz_save_seed(dir, "full-save", with_mode(1, "[C128]\nX=1\n\n" + text + "[PLUS4]\nY=\"a\"\n"));
    fuzz_save_seed(dir, "sections",
                   with_mode(0, "# comment\n[C64SC]\nSound=1\n[C64]\nWarpMode=1\n\nSidModel=1\n"
                                "KernalName=\"kernal\"\nUnknownThing=3\n[Other]\nSound=0\n"));
    fuzz_save_seed(dir, "quotes", with_mode(0, "[C64]\r\nKernalName=\"\r\nBasicName=\"basic\r\n"
                                               "  ChargenName=chargen  \r\nSidModel=x\r\n"));
    fuzz_save_seed(dir, "bad-lines", with_mode(0, "[C64]\nno equals sign\n=5\nSidModel=99999999999\n"));
    fuzz_save_seed(dir, "no-section", with_mode(1, "[C128]\nSound=1\n"));
    fuzz_save_seed(dir, "truncated", with_mode(0, text.substr(0, text.size() / 2)));
    fuzz_save_seed(dir, "long-line", with_mode(0, "[C64]\nKernalName=\"" + std::string(2000, 'k') + "\"\n"));
}
