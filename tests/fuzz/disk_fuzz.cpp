// Fuzz target: disk images. The file (its format is told by its size) is
// attached to unit 8 as the user's attach does; then, as the Kernal's LOAD
// does over the serial bus, the "$" listing and the first file ("*") are
// read to their ends, and the status channel. Nothing is written: the
// user's file must be unchanged. The machine runs a frame with the disk
// attached, then the disk is detached.
#include "disk_seeds.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write_file("disk.d64", data, size);
    fuzz_log_begin();
    // A refused image is reported by the caller ("Cannot attach disk
    // image ...").
    fuzz_disk_attach_and_read(path, {{"$", 0}, {"$0:*", 0}, {"*", 0}, {"NOTES,S,R", 2}});
    fuzz_check_unchanged(path, data, size);
    return 0;
}

void fuzz_make_seeds(const std::string &dir)
{
    for (const FuzzDiskFormat &f : fuzz_disk_formats) {
        FuzzBytes image = fuzz_disk_image(f.size);
        if (image.empty())
            continue;
        std::string name = f.name;
        if (name == "d64") {
            // Broken variants of the BAM / name block and the first
            // directory entry (track 18).
            size_t bam = 357 * 256;  // track 18, sector 0
            std::vector<FuzzField> fields = {{bam, 2},       {bam + 2, 1},   {bam + 4, 4},   {bam + 0x90, 16},
                                             {bam + 0xa2, 2}, {bam + 256, 2}, {bam + 256 + 2, 1},
                                             {bam + 256 + 3, 2}, {bam + 256 + 0x1e, 2}};
            fuzz_save_variants(dir, name, image, fields);
        } else {
            fuzz_save_seed(dir, name, image);
        }
    }
    fuzz_save_seed(dir, "tiny", FuzzBytes(100, 0));
}
