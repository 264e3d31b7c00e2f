// Test helpers for disk images: blank files of any format, formatting them
// the way the DOS leaves a fresh disk (empty BAM, one empty directory block),
// and temporary directories that are removed again.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive.h"

struct DiskTempDir {
    std::string path;
    DiskTempDir()
    {
        char tmpl[] = "/tmp/orba-disk-test-XXXXXX";
        char *d = mkdtemp(tmpl);
        path = d ? d : "/tmp";
    }
    ~DiskTempDir()
    {
        for (const std::string &f : files)
            unlink(f.c_str());
        rmdir(path.c_str());
    }
    std::string file(const std::string &name)
    {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::vector<std::string> files;
};

inline void disk_write_bytes(const std::string &path, const std::vector<unsigned char> &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!data.empty())
            std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

inline std::vector<unsigned char> disk_read_bytes(const std::string &path)
{
    std::vector<unsigned char> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

inline long disk_image_size_of(int type)
{
    switch (type) {
    case DISK_IMAGE_TYPE_D64: return 174848;
    case DISK_IMAGE_TYPE_D67: return 176640;
    case DISK_IMAGE_TYPE_D71: return 349696;
    case DISK_IMAGE_TYPE_D81: return 819200;
    case DISK_IMAGE_TYPE_D80: return 533248;
    case DISK_IMAGE_TYPE_D82: return 1066496;
    default: return 0;
    }
}

// Lays down an empty BAM and directory on an open temporary drive, as a
// fresh format followed by a validation would.
inline void disk_format_drive(Vdrive *drive, const char *name, const char *id)
{
    vdrive_bam_create_empty_bam(drive, name, (const BYTE *)id);
    BYTE dir[256] = {0};
    dir[1] = 0xff;
    disk_image_write_sector(drive->image, dir, drive->dir_track, drive->dir_sector);
    vdrive_bam_write(drive);
    for (int t = 1; t <= drive->num_tracks; t++)
        for (int s = 0; s < vdrive_get_max_sectors(drive->image_format, t); s++)
            vdrive_bam_free_sector(drive->image_format, drive->bam, t, s);
    vdrive_bam_allocate_chain(drive, drive->bam_track, drive->bam_sector);
    if (drive->image_format == VDRIVE_IMAGE_FORMAT_1571)
        for (int s = 0; s < 19; s++)
            vdrive_bam_allocate_sector(drive->image_format, drive->bam, 53, s);
    if (drive->image_format == VDRIVE_IMAGE_FORMAT_1581) {
        vdrive_bam_allocate_sector(drive->image_format, drive->bam, 40, 1);
        vdrive_bam_allocate_sector(drive->image_format, drive->bam, 40, 2);
    }
    vdrive_bam_write(drive);
}

// A formatted image file of the given type (D64 with the given track count).
inline void disk_make_formatted(const std::string &path, int type, int tracks = 35, const char *name = "TESTDISK",
                                const char *id = "AB")
{
    long size = type == DISK_IMAGE_TYPE_D64 ? (683 + 17 * (tracks - 35)) * 256L : disk_image_size_of(type);
    disk_write_bytes(path, std::vector<unsigned char>((size_t)size, 0));
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    if (drive == nullptr)
        return;
    disk_format_drive(drive, name, id);
    vdrive_close_image_temporary(drive);
}

#include "media/vdrive-iec.h"

// Saves data as a file through the channel callbacks, as the Kernal's SAVE
// does on secondary address 1. Returns the first non-zero status, or 0.
inline int disk_save(Vdrive *drive, const std::string &name, const std::vector<unsigned char> &data, int sa = 1)
{
    int st = vdrive_iec_open(drive, name.c_str(), (int)name.size(), sa);
    if (st != 0)
        return st;
    for (unsigned char b : data) {
        st = vdrive_iec_write(drive, b, sa);
        if (st != 0)
            return st;
    }
    return vdrive_iec_close(drive, sa);
}

// Reads a file (or listing) to its end; *status gets the open's status.
inline std::vector<unsigned char> disk_load(Vdrive *drive, const std::string &name, int *status = nullptr,
                                            int sa = 0)
{
    std::vector<unsigned char> out;
    int st = vdrive_iec_open(drive, name.c_str(), (int)name.size(), sa);
    if (status)
        *status = st;
    if (st != 0)
        return out;
    BYTE b;
    for (int n = 0; n < 1 << 20; n++) {
        int r = vdrive_iec_read(drive, &b, sa);
        if (r != 0)
            break;
        out.push_back(b);
    }
    vdrive_iec_close(drive, sa);
    return out;
}

inline std::string disk_status(Vdrive *drive)
{
    std::string s;
    BYTE b;
    while (vdrive_iec_read(drive, &b, 15) == 0)
        s += (char)b;
    return s;
}
