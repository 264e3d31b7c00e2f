// Fuzz target: ZUB disk images. A ZUB image is known by its header alone,
// so any file beginning with its four signature bytes is taken, whatever
// its length and whatever track count byte 7 claims. The input is the file
// with those four bytes forced, so every input reaches the ZUB reader. It is
// attached to unit 8 read-only, the "$" listing, the first file and the
// status channel are read to their ends, the machine runs a frame and the
// image is detached; the user's file must be unchanged.
#include <cstring>

#include "disk_seeds.h"
#include "core/resources.h"

static const uint8_t zub_signature[4] = {0x43, 0x15, 0x41, 0x64};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes file(data, data + size);
    if (file.size() < sizeof zub_signature)
        file.resize(sizeof zub_signature);
    std::memcpy(file.data(), zub_signature, sizeof zub_signature);
    std::string path = fuzz_write_file("disk.zub", file.data(), file.size());
    fuzz_log_begin();
    resources_set_value("AttachDevice8Readonly", 1);
    // A refused image is reported by the attach ("ZUB ..." or "Cannot
    // access BAM.").
    fuzz_disk_attach_and_read(path, {{"$", 0}, {"*", 0}, {"LONG PROGRAM", 0}, {"$", 2}});
    resources_set_value("AttachDevice8Readonly", 0);
    fuzz_check_unchanged(path, file.data(), file.size());
    return 0;
}

void fuzz_make_seeds(const std::string &dir)
{
    // A formatted disk with three files behind a ZUB header of 35 tracks;
    // then the same with fewer blocks than its tracks need, and claiming
    // more tracks than the format has.
    FuzzBytes d64 = fuzz_disk_image(174848);
    if (d64.empty())
        return;
    FuzzBytes zub(64, 0);
    std::memcpy(zub.data(), zub_signature, sizeof zub_signature);
    zub[7] = 35;
    zub.insert(zub.end(), d64.begin(), d64.end());
    fuzz_save_variants(dir, "zub", zub, {{7, 1}, {64 + 357 * 256, 2}});
    FuzzBytes short_zub(zub.begin(), zub.begin() + 64 + 400 * 256);
    fuzz_save_seed(dir, "zub-400-blocks", short_zub);
    FuzzBytes wide = zub;
    wide[7] = 42;
    fuzz_save_seed(dir, "zub-42-tracks", wide);
    fuzz_save_seed(dir, "zub-header-only", FuzzBytes(zub.begin(), zub.begin() + 64));
}
