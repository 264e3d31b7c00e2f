// Seed disk images for the disk, DOS, ZUB, serial and image-contents fuzz
// targets: a blank file of a format's size, given an empty BAM and
// directory on a temporary drive and then a few files saved through the
// channels, as the Kernal's SAVE does; and reading a file to its end, and
// an attached disk's files and status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive-iec.h"
#include "media/vdrive.h"

struct FuzzDiskFormat {
    const char *name;  // seed name and file extension
    long size;
};

static const FuzzDiskFormat fuzz_disk_formats[] = {
    {"d64", 174848}, {"d64-errors", 175531}, {"d64-40", 196608}, {"d67", 176640},
    {"d71", 349696}, {"d81", 819200},        {"d80", 533248},    {"d82", 1066496},
};

inline void fuzz_disk_format(Vdrive *drive)
{
    vdrive_bam_create_empty_bam(drive, "FUZZ DISK", (const BYTE *)"FZ");
    BYTE dir[256] = {0};
    dir[1] = 0xff;
    disk_image_write_sector(drive->image, dir, drive->dir_track, drive->dir_sector);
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

inline void fuzz_disk_save(Vdrive *drive, const std::string &name, size_t length, int sa)
{
    if (vdrive_iec_open(drive, name.c_str(), (int)name.size(), sa) != 0)
        return;
    for (size_t i = 0; i < length; i++)
        vdrive_iec_write(drive, (BYTE)(i * 13 + 1), sa);
    vdrive_iec_close(drive, sa);
}

// A formatted image of the given size holding a program, a long program
// and a sequential file; empty when the drive layer refuses the size.
inline FuzzBytes fuzz_disk_image(long size)
{
    std::string path = fuzz_temp_dir() + "/seed-disk";
    FuzzBytes blank((size_t)size, 0);
    fuzz_save_seed(fuzz_temp_dir(), "seed-disk", blank);
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    if (drive == nullptr)
        return {};
    fuzz_disk_format(drive);
    fuzz_disk_save(drive, "HELLO", 300, 1);
    fuzz_disk_save(drive, "LONG PROGRAM", 5000, 1);
    fuzz_disk_save(drive, "NOTES,S,W", 100, 2);
    vdrive_close_image_temporary(drive);
    return fuzz_read_file(path);
}

// Reads a file of the drive to its end through the channel callbacks, as
// the Kernal's LOAD does. A looping chain must end in an error, not run for
// ever: the bound is far above the largest image's size.
inline void fuzz_disk_read_to_end(Vdrive *drive, const char *name, int sa)
{
    std::string n = name;
    if (vdrive_iec_open(drive, n.c_str(), (int)n.size(), sa) == 0) {
        BYTE b;
        for (long i = 0; i < 4L << 20; i++) {
            if (vdrive_iec_read(drive, &b, sa) != 0)
                break;
            if (i == (4L << 20) - 1) {
                fprintf(stderr, "fuzz: reading %s never ends\n", name);
                abort();
            }
        }
        vdrive_iec_close(drive, sa);
    }
}

// The status channel, read for at most 100 bytes.
inline void fuzz_disk_read_status(Vdrive *drive)
{
    BYTE b;
    for (int i = 0; i < 100 && vdrive_iec_read(drive, &b, 15) == 0; i++) {
    }
}

// One file read by fuzz_disk_attach_and_read: its name and secondary address.
struct FuzzDiskRead {
    const char *name;
    int sa;
};

// Attaches the file at path to unit 8 as the user's attach does. When it is
// taken, each of reads is read to its end, then the status channel, and the
// machine runs a frame with the disk attached; the disk is detached again.
// A refused image is reported by the attach, so refusals are not counted.
inline void fuzz_disk_attach_and_read(const std::string &path, std::initializer_list<FuzzDiskRead> reads)
{
    if (attach_disk(8, path.c_str()) == 0) {
        Vdrive *drive = attach_get_vdrive(8);
        if (drive != nullptr) {
            for (const FuzzDiskRead &r : reads)
                fuzz_disk_read_to_end(drive, r.name, r.sa);
            fuzz_disk_read_status(drive);
        }
        fuzz_machine_run(nullptr, nullptr, 1);
    }
    attach_detach_disk(8);
}
