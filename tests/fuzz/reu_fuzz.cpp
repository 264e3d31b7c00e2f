// Fuzz target: the RAM expansion unit's image file. The first byte chooses
// the unit's size (128 or 256 KB), the rest is the image, switched on as
// the user does it (REUsize, REUfilename, then REU on). The machine runs a
// frame with the unit, then the unit goes off, which writes its RAM back to
// the image: as nothing changed the RAM, the file must still hold exactly
// the input, whether it was taken or refused.
#include "core/resources.h"
#include "fuzz_support.h"

static const int sizes_kb[] = {128, 256};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int kb = sizes_kb[data[0] % 2];
    data++;
    size--;
    std::string path = fuzz_write_file("reu.img", data, size);
    fuzz_log_begin();
    resources_set_value("REUsize", kb);
    resources_set_value("REUfilename", path.c_str());
    if (resources_set_value("REU", 1) < 0)
        fuzz_note_refusal();
    else
        fuzz_machine_run(nullptr, nullptr, 1);
    resources_set_value("REU", 0);
    fuzz_check_unchanged(path, data, size);
    fuzz_restore_settings();
    return 0;
}

static FuzzBytes with_size(int index, const FuzzBytes &image)
{
    FuzzBytes b(1, (uint8_t)index);
    b.insert(b.end(), image.begin(), image.end());
    return b;
}

void fuzz_make_seeds(const std::string &dir)
{
    for (int i = 0; i < 2; i++) {
        FuzzBytes image((size_t)sizes_kb[i] * 1024);
        for (size_t j = 0; j < image.size(); j++)
            image[j] = (uint8_t)(j >> 8 ^ j);
        std::string name = std::to_string(sizes_kb[i]) + "k";
        fuzz_save_seed(dir, name, with_size(i, image));
        fuzz_save_seed(dir, name + "-short", with_size(i, FuzzBytes(image.begin(), image.end() - 1)));
        FuzzBytes longer = image;
        longer.push_back(0);
        fuzz_save_seed(dir, name + "-long", with_size(i, longer));
    }
    fuzz_save_seed(dir, "empty", with_size(0, {}));
}
