// Fuzz target: the image-contents walk the file dialogs and autostart use
// before anything is attached. The first byte chooses how the rest is read:
// even as a disk image (the directory walk through a temporary read-only
// drive), odd as a T64 tape image. Every list is rendered in both modes and
// the first files are asked for by number. Nothing may be written: the
// user's file must be unchanged.
#include <cstdlib>
#include <cstring>

#include "disk_seeds.h"
#include "media/imagecontents.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

static void render(ImageContents *contents)
{
    if (contents == nullptr)
        return;
    for (int mode : {IMAGE_CONTENTS_STRING_PETSCII, IMAGE_CONTENTS_STRING_ASCII})
        free(image_contents_to_string(contents, mode));
    image_contents_destroy(contents);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    bool tape = (data[0] & 1) != 0;
    data++;
    size--;
    std::string path = fuzz_write_file(tape ? "image.t64" : "image.d64", data, size);
    fuzz_log_begin();
    if (tape) {
        render(image_contents_read_tape(path.c_str()));
        for (int n = 0; n <= 3; n++)
            free(image_contents_tape_filename_by_number(path.c_str(), n));
    } else {
        render(image_contents_read_disk(path.c_str()));
        for (int n = 0; n <= 3; n++)
            free(image_contents_disk_filename_by_number(path.c_str(), n));
    }
    fuzz_check_unchanged(path, data, size);
    return 0;
}

static FuzzBytes with_kind(int kind, const FuzzBytes &file)
{
    FuzzBytes b(1, (uint8_t)kind);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

// A T64 image of `used` programs in `entries` records.
static FuzzBytes t64_image(int entries, int used)
{
    FuzzBytes t((size_t)(64 + 32 * entries), 0);
    std::memcpy(t.data(), "C64 tape image file", 19);
    t[32] = 0x00;
    t[33] = 0x01;
    t[34] = (uint8_t)entries;
    t[36] = (uint8_t)used;
    std::memcpy(t.data() + 40, "FUZZ TAPE               ", 24);
    for (int i = 0; i < used; i++) {
        uint8_t *rec = t.data() + 64 + 32 * i;
        rec[0] = 1;
        rec[1] = 0x82;
        rec[2] = 0x01;
        rec[3] = 0x08;
        rec[4] = (uint8_t)(0x10 * (i + 1));
        rec[5] = 0x09;
        uint32_t offset = (uint32_t)t.size() + 100u * (uint32_t)i;
        rec[8] = (uint8_t)offset;
        rec[9] = (uint8_t)(offset >> 8);
        std::memcpy(rec + 16, "PROGRAM         ", 16);
        rec[23] = (uint8_t)('1' + i);
    }
    t.resize(t.size() + 100u * (size_t)used, 0xea);
    return t;
}

void fuzz_make_seeds(const std::string &dir)
{
    FuzzBytes d64 = fuzz_disk_image(174848);
    if (!d64.empty()) {
        size_t dir_block = 358 * 256;  // track 18, sector 1
        std::vector<FuzzField> fields = {{dir_block, 2}, {dir_block + 2, 1}, {dir_block + 30, 2}};
        FuzzBytes disk = with_kind(0, d64);
        // Field offsets count the kind byte in front of the image.
        for (FuzzField &f : fields)
            f.offset += 1;
        fuzz_save_variants(dir, "disk", disk, fields);
        FuzzBytes loop = disk;
        loop[1 + dir_block] = 18;  // the directory links to itself
        loop[1 + dir_block + 1] = 1;
        fuzz_save_seed(dir, "disk-loop", loop);
    }
    FuzzBytes t64 = with_kind(1, t64_image(4, 3));
    fuzz_save_variants(dir, "tape", t64, {{1 + 34, 2}, {1 + 36, 2}, {1 + 64, 1}, {1 + 64 + 2, 4}, {1 + 64 + 8, 4}});
    fuzz_save_seed(dir, "tape-no-records", with_kind(1, t64_image(0, 0)));
}
