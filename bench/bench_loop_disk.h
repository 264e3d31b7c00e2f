// The disk the drive benchmarks load: a formatted image holding "LOOP"
// (10 GOTO 10), padded to 100 blocks, in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "tests/media/disk_fixture.h"

// The image's path, or "" when it cannot be made. tracks counts for a D64
// only; id is the disk's two-character ID.
inline std::string bench_make_loop_disk(DiskTempDir &dir, const char *name, int type, int tracks, const char *id)
{
    std::string path = dir.file(name);
    disk_make_formatted(path, type, tracks, "BENCH", id);
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    if (drive == nullptr)
        return "";
    std::vector<unsigned char> program = {0x01, 0x08, 0x08, 0x08, 0x0a, 0x00, 0x89, '1', '0', 0x00, 0x00, 0x00};
    program.resize(100 * 254, 0xea);
    int rc = disk_save(drive, "LOOP", program);
    vdrive_close_image_temporary(drive);
    return rc == 0 ? path : "";
}
