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

#include "../support/temp_dir.h"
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
    return read_file_bytes(path);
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

#include "media/vdrive-dir.h"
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

// Byte `offset` of the data of a relative file made by disk_make_rel_file.
inline BYTE disk_rel_data_byte(long offset)
{
    return (BYTE)(offset % 251);
}

// A relative file of `blocks` full data blocks on tracks 1 to 6 (21 per
// track) holding disk_rel_data_byte(0...), its side sectors on side_track,
// its entry in the directory. false when a block cannot be written.
inline bool disk_make_rel_file(Vdrive *drive, const char *name, int record_length, int blocks, int side_track = 20)
{
    std::vector<std::pair<int, int>> where;
    for (int b = 0; b < blocks; b++)
        where.push_back({1 + b / 21, b % 21});
    for (int b = 0; b < blocks; b++) {
        BYTE blk[256] = {0};
        if (b + 1 < blocks) {
            blk[0] = (BYTE)where[b + 1].first;
            blk[1] = (BYTE)where[b + 1].second;
        } else {
            blk[1] = 255;
        }
        for (int i = 0; i < 254; i++)
            blk[2 + i] = disk_rel_data_byte(254L * b + i);
        if (disk_image_write_sector(drive->image, blk, where[b].first, where[b].second) != 0)
            return false;
    }
    int sides = (blocks + 119) / 120;
    for (int s = 0; s < sides; s++) {
        BYTE ss[256] = {0};
        if (s + 1 < sides) {
            ss[0] = (BYTE)side_track;
            ss[1] = (BYTE)(s + 1);
        } else {
            ss[1] = 255;
        }
        ss[2] = (BYTE)s;
        ss[3] = (BYTE)record_length;
        for (int e = 0; e < 120 && s * 120 + e < blocks; e++) {
            ss[16 + 2 * e] = (BYTE)where[s * 120 + e].first;
            ss[17 + 2 * e] = (BYTE)where[s * 120 + e].second;
        }
        if (disk_image_write_sector(drive->image, ss, side_track, s) != 0)
            return false;
    }
    vdrive_dir_find_first_slot(drive, nullptr, -1, 0);
    if (vdrive_dir_find_next_slot(drive) == nullptr)
        return false;
    BYTE *e = drive->dir_buffer + 32 * drive->dir_slot;
    std::memset(e + 2, 0, 30);
    e[2] = FT_CLOSED | FT_REL;
    e[3] = 1;
    e[4] = 0;
    std::memset(e + 5, 0xa0, 16);
    std::memcpy(e + 5, name, std::strlen(name) > 16 ? 16 : std::strlen(name));
    e[21] = (BYTE)side_track;
    e[22] = 0;
    e[23] = (BYTE)record_length;
    e[30] = (BYTE)(blocks + sides);
    return vdrive_dir_write_buffer(drive) == 0;
}

inline std::string disk_status(Vdrive *drive)
{
    std::string s;
    BYTE b;
    while (vdrive_iec_read(drive, &b, 15) == 0)
        s += (char)b;
    return s;
}
