// The disk controller of the IEEE-488 drives in place of their second
// processor: a start-up handshake with the DOS, then one pass over the job
// queue in the shared RAM every 30000 drive cycles, each pending job done
// straight on the disk image and its result written back for the DOS.
//
// Shared RAM, as offsets from drive address $1000:
//   $00        start-up handshake byte; $01/$02 14 and 45 (8050 family)
//   $03-$11    job queue, slot i at $03 + i: bit 7 pending, bit 0 the drive
//              (unit 8 or 9 of a dual drive), bits 7-1 the job code
//   $21 + 8i   header of slot i: disk ID (2 bytes), track, sector
//   $99-$9C    sectors per zone (3040/4040: zone k at $9C - k; 8050 family:
//              zone k at $99 + k)
//   $A1, $A2   cleared by every running pass
//   $A6, $A7   disk changed on unit 8 / unit 9
//   $AC        sides (8050 family; above 1: 154 tracks)
//   $B0-$B7    zone limits for tracks 1-77 and 78-154 (8050 family)
//   $EA, $EE   1 and 5 after the 8050-family start-up
//   $100 + 256b the buffer of the job in slot b
//
// States: 1 tells the DOS the controller is there; 2 waits for the DOS's
// answer; 3 waits for it to clear the handshake byte; 4 runs the job
// passes. A recognised execute job ($D0) sends the controller back to 1
// (8050 family) or 3 (3040, 4040).
//
// Invariants:
//  - the state is 0 exactly while the controller's type is 0, and then its
//    alarm is unset; otherwise the alarm is due at alarm_clk;
//  - no sector outside the image's geometry is read or written, and a
//    sector the image refuses is a failed job, never data for the DOS;
//  - a pass with no pending job only reads the queue: no sector copies.
#include "drive/fdc.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"

namespace {

constexpr BYTE FDC_SNAP_MAJOR = 0;
constexpr BYTE FDC_SNAP_MINOR = 0;

constexpr Clock FDC_PASS_CYCLES = 30000;
constexpr Clock FDC_HANDSHAKE_CYCLES = 2000;
constexpr Clock FDC_START_CYCLES = 10000;
constexpr Clock FDC_RESET_CYCLES = 20;

constexpr int FDC_JOB_SLOTS = 15;
constexpr unsigned FDC_JOBS = 0x03;
constexpr unsigned FDC_HEADERS = 0x21;
constexpr unsigned FDC_BUFFERS = 0x100;

// DOS error numbers the jobs answer with (1 is success).
constexpr BYTE FDC_OK = 1;
constexpr BYTE FDC_NO_DISK = 3;
constexpr BYTE FDC_FORMAT_ERROR = 5;
constexpr BYTE FDC_VERIFY_ERROR = 7;
constexpr BYTE FDC_WRITE_PROTECTED = 8;
constexpr BYTE FDC_ID_MISMATCH = 11;
constexpr BYTE FDC_FAILED = 15;

FdcState fdc[2];
LogHandle fdc_log = LOG_HANDLE_NONE;
char fdc_alarm_names[2][8];

bool fdc_type_is_8050_family(int type)
{
    return type == DRIVE_TYPE_1001 || type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250;
}

bool fdc_type_is_served(int type)
{
    return type == DRIVE_TYPE_2040 || type == DRIVE_TYPE_3040 || type == DRIVE_TYPE_4040
           || fdc_type_is_8050_family(type);
}

Clock fdc_drive_clock(int dnr)
{
    return *drivecpu_context(dnr)->clock;
}

void fdc_schedule(FdcState *f, Clock when)
{
    f->alarm_clk = when;
    alarm_set(f->alarm, when);
}

const char *fdc_image_kind(int image_type, int controller_type)
{
    if (fdc_type_is_8050_family(controller_type)) {
        switch (image_type) {
        case DISK_IMAGE_TYPE_D80: return "D80";
        case DISK_IMAGE_TYPE_D82: return "D82";
        default: return nullptr;
        }
    }
    switch (image_type) {
    case DISK_IMAGE_TYPE_ZUB: return "ZUB";
    case DISK_IMAGE_TYPE_G64: return "G64";
    case DISK_IMAGE_TYPE_D64: return "D64";
    case DISK_IMAGE_TYPE_D67: return "D67";
    default: return nullptr;
    }
}

// The controller whose type decides for a unit: a dual drive in drive 0
// serves both.
const FdcState *fdc_owner(unsigned int unit)
{
    return drive_type_is_dual(fdc[0].drive_type) ? &fdc[0] : &fdc[unit - 8];
}

bool fdc_sector_in_image(const DiskImage *image, int track, int sector)
{
    return track >= 1 && track <= image->tracks
           && disk_image_block_number(disk_image_sector_geometry(image->type), track, sector) >= 0;
}

// --- jobs -----------------------------------------------------------------

struct FdcJob {
    int dnr;           // the controller
    int unit;          // 0 unit 8, 1 unit 9
    DiskImage *image;  // of the unit, or null
    BYTE *header;
    BYTE *buffer;
    BYTE disk_id[2];
};

bool fdc_id_matches(const FdcJob &job)
{
    return job.header[0] == job.disk_id[0] && job.header[1] == job.disk_id[1];
}

// 0, or -1 (logged) when the sector is outside the image or refused by it.
int fdc_read_sector(const FdcJob &job, BYTE *sector_buf)
{
    int track = job.header[2], sector = job.header[3];
    if (!fdc_sector_in_image(job.image, track, sector)
        || disk_image_read_sector(job.image, sector_buf, track, sector) != 0) {
        log_error(drive[job.dnr].log, "Cannot read T:%d S:%d from disk image.", track, sector);
        return -1;
    }
    return 0;
}

BYTE fdc_job_read(const FdcJob &job)
{
    if (!fdc_id_matches(job))
        return FDC_ID_MISMATCH;
    BYTE sector_buf[256];
    if (fdc_read_sector(job, sector_buf) < 0)
        return FDC_FAILED;
    std::memcpy(job.buffer, sector_buf, sizeof sector_buf);
    return FDC_OK;
}

BYTE fdc_job_write(const FdcJob &job)
{
    if (!fdc_id_matches(job))
        return FDC_ID_MISMATCH;
    if (job.image->read_only)
        return FDC_WRITE_PROTECTED;
    int track = job.header[2], sector = job.header[3];
    if (!fdc_sector_in_image(job.image, track, sector)
        || disk_image_write_sector(job.image, job.buffer, track, sector) != 0) {
        log_error(drive[job.dnr].log, "Could not update T:%d S:%d on disk image.", track, sector);
        return FDC_FAILED;
    }
    return FDC_OK;
}

BYTE fdc_job_verify(const FdcJob &job)
{
    if (!fdc_id_matches(job))
        return FDC_ID_MISMATCH;
    BYTE sector_buf[256];
    if (fdc_read_sector(job, sector_buf) < 0)
        return FDC_FAILED;
    return std::memcmp(job.buffer, sector_buf, sizeof sector_buf) == 0 ? FDC_OK : FDC_VERIFY_ERROR;
}

// A recognised execute job restarts the handshake; other code is not run.
BYTE fdc_job_execute(FdcState *f)
{
    const BYTE *buffer0 = f->buffer + FDC_BUFFERS;
    if (f->drive_type == DRIVE_TYPE_3040 || f->drive_type == DRIVE_TYPE_4040) {
        if (std::memcmp(buffer0, f->rom + (0xd2f8 - 0xc000), 256) == 0) {
            f->state = 3;
            return 0;
        }
    } else if (fdc_type_is_8050_family(f->drive_type)) {
        static const BYTE reset_code[4] = {0x78, 0x6c, 0xfc, 0xff};  // SEI; JMP ($FFFC)
        if (std::memcmp(buffer0, reset_code, sizeof reset_code) == 0) {
            f->state = 1;
            return 0;
        }
    }
    return FDC_FAILED;
}

int fdc_sectors_2040(int track)
{
    if (track <= 17)
        return 21;
    if (track <= 24)
        return 20;
    if (track <= 30)
        return 18;
    return 17;
}

int fdc_zone_4040(int track)
{
    if (track <= 17)
        return 0;
    if (track <= 24)
        return 1;
    if (track <= 30)
        return 2;
    return 3;
}

int fdc_sectors_8050(const BYTE *shared, int track)
{
    unsigned limits = track <= 77 ? 0xb0 : 0xb4;
    int zone = 0;
    for (int k = 3; k >= 0; k--) {
        if (shared[limits + (unsigned)k] > track) {
            zone = k;
            break;
        }
    }
    return shared[0x99 + zone];
}

// Format: only when the buffers hold the DOS's own format routine, else
// nothing happens (and the answer is still success).
BYTE fdc_job_format(FdcState *f, const FdcJob &job)
{
    const BYTE *shared = f->buffer;
    int type = f->drive_type;
    const BYTE *routine;
    size_t length;
    int tracks;
    if (type == DRIVE_TYPE_2040) {
        routine = f->rom + (0xe040 - 0xc000);
        length = 512;
        tracks = 35;
    } else if (type == DRIVE_TYPE_3040 || type == DRIVE_TYPE_4040) {
        routine = f->rom + (0xd000 - 0xc000);
        length = 512;
        tracks = 35;
    } else {
        routine = f->rom;
        length = 768;
        tracks = shared[0xac] > 1 ? 154 : 77;
    }
    if (std::memcmp(shared + FDC_BUFFERS, routine, length) != 0)
        return FDC_OK;
    if (job.image->read_only)
        return FDC_WRITE_PROTECTED;

    static const BYTE zeros[256] = {};
    for (int track = 1; track <= tracks; track++) {
        int sectors;
        if (type == DRIVE_TYPE_2040)
            sectors = fdc_sectors_2040(track);
        else if (type == DRIVE_TYPE_3040 || type == DRIVE_TYPE_4040)
            sectors = shared[0x9c - fdc_zone_4040(track)];
        else
            sectors = fdc_sectors_8050(shared, track);
        for (int sector = 0; sector < sectors; sector++) {
            if (!fdc_sector_in_image(job.image, track, sector)
                || disk_image_write_sector(job.image, zeros, track, sector) != 0) {
                log_error(drive[job.dnr].log, "Could not update T:%d S:%d on disk image.", track, sector);
                return FDC_FORMAT_ERROR;
            }
        }
    }
    vdrive_set_disk_id(job.unit + 8, job.header);
    return FDC_OK;
}

BYTE fdc_do_job(int dnr, int slot, BYTE code, int drive_bit)
{
    FdcState *f = &fdc[dnr];
    bool dual = drive_type_is_dual(f->drive_type);
    if (!dual && drive_bit)
        return FDC_NO_DISK;
    FdcJob job;
    job.dnr = dnr;
    job.unit = dual ? drive_bit : dnr;
    FdcState *u = &fdc[job.unit];
    job.image = u->image;
    if (job.image == nullptr && code != 0xd0)
        return FDC_NO_DISK;
    job.header = f->buffer + FDC_HEADERS + 8u * (unsigned)slot;
    job.buffer = f->buffer + FDC_BUFFERS + 256u * (unsigned)slot;
    if (vdrive_get_disk_id(job.unit + 8, job.disk_id) < 0)
        job.disk_id[0] = job.disk_id[1] = 0;

    int track = job.header[2];
    BYTE result;
    switch (code) {
    case 0x80: result = fdc_job_read(job); break;
    case 0x90: result = fdc_job_write(job); break;
    case 0xa0: result = fdc_job_verify(job); break;
    case 0xb0:
        job.header[0] = job.disk_id[0];
        job.header[1] = job.disk_id[1];
        job.header[3] = 1;
        result = FDC_OK;
        break;
    case 0xc0:
        if (f->drive_type == DRIVE_TYPE_2040)
            job.header[2] = 18;
        track = 1;
        result = FDC_OK;
        break;
    case 0xd0:
        result = fdc_job_execute(f);
        if (result == 0)
            return 0;
        break;
    case 0xe0: result = fdc_job_format(f, job); break;
    case 0xf0: result = fdc_id_matches(job) ? FDC_OK : FDC_ID_MISMATCH; break;
    default: return 0;
    }
    // The head goes only where the disk has a track.
    if (job.image != nullptr && track >= 1 && track <= job.image->tracks)
        drive[job.unit].half_track = track * 2;
    u->last_track = track;
    u->last_sector = job.header[3];
    return result;
}

// --- the passes -----------------------------------------------------------

void fdc_tell_disk_change(FdcState *u, BYTE *flag)
{
    if (u->disk_change > 0) {
        *flag = 1;
        u->disk_change--;
    }
}

void fdc_job_pass(int dnr)
{
    FdcState *f = &fdc[dnr];
    BYTE *shared = f->buffer;
    fdc_tell_disk_change(f, &shared[0xa6]);
    if (dnr == 0 && drive_type_is_dual(f->drive_type))
        fdc_tell_disk_change(&fdc[1], &shared[0xa7]);
    for (int slot = FDC_JOB_SLOTS - 1; slot >= 0; slot--) {
        BYTE job = shared[FDC_JOBS + (unsigned)slot];
        if (job & 0x80)
            shared[FDC_JOBS + (unsigned)slot] = fdc_do_job(dnr, slot, (BYTE)(job & 0xfe), job & 1);
    }
    if (shared[0xa1])
        shared[0xa1] = 0;
    if (shared[0xa2])
        shared[0xa2] = 0;
}

void fdc_alarm(int dnr)
{
    FdcState *f = &fdc[dnr];
    BYTE *shared = f->buffer;
    bool family = fdc_type_is_8050_family(f->drive_type);
    Clock t = f->alarm_clk;
    switch (f->state) {
    case 1:
        drive[dnr].half_track = family ? 76 : 36;
        shared[0] = family ? 2 : 63;
        f->state = f->drive_type == DRIVE_TYPE_2040 ? 4 : 2;
        fdc_schedule(f, t + FDC_HANDSHAKE_CYCLES);
        break;
    case 2:
        if (family) {
            if (shared[0] == 0) {
                shared[0] = 1;
                f->state = 3;
            }
        } else if (shared[FDC_JOBS] == 0xd0) {
            shared[FDC_JOBS] = 0;
            f->state = 3;
        }
        fdc_schedule(f, t + FDC_HANDSHAKE_CYCLES);
        break;
    case 3:
        if (shared[0] != 0) {
            fdc_schedule(f, t + FDC_HANDSHAKE_CYCLES);
            break;
        }
        if (family) {
            shared[1] = 14;
            shared[2] = 45;
            shared[0xac] = f->drive_type == DRIVE_TYPE_8050 ? 1 : 2;
            shared[0xea] = 1;
            shared[0xee] = 5;
            shared[0] = 3;
        } else {
            shared[0] = 15;
        }
        f->state = 4;
        fdc_schedule(f, t + FDC_START_CYCLES);
        break;
    case 4:
        fdc_job_pass(dnr);
        fdc_schedule(f, t + FDC_PASS_CYCLES);
        break;
    default:
        alarm_unset(f->alarm);
        break;
    }
}

void fdc_alarm_callback(Clock, void *data)
{
    fdc_alarm((int)(intptr_t)data);
}

void fdc_clk_overflow(Clock amount, void *data)
{
    FdcState *f = &fdc[(int)(intptr_t)data];
    if (f->state != 0)
        f->alarm_clk = f->alarm_clk > amount ? f->alarm_clk - amount : 0;
}

}  // namespace

FdcState *fdc_state(int dnr)
{
    return &fdc[dnr & 1];
}

void fdc_init(int dnr, BYTE *shared_ram, const BYTE *rom)
{
    FdcState *f = &fdc[dnr & 1];
    f->buffer = shared_ram;
    f->rom = rom;
    if (fdc_log == LOG_HANDLE_NONE)
        fdc_log = log_open("fdc");
    if (f->alarm != nullptr)
        return;
    DriveCpuContext *ctx = drivecpu_context(dnr);
    std::snprintf(fdc_alarm_names[dnr & 1], sizeof fdc_alarm_names[0], "fdc%d", dnr & 1);
    f->alarm = alarm_new(ctx->alarms, fdc_alarm_names[dnr & 1], fdc_alarm_callback, (void *)(intptr_t)(dnr & 1));
    clk_guard_add_callback(ctx->clk_guard, fdc_clk_overflow, (void *)(intptr_t)(dnr & 1));
}

void fdc_reset(int dnr, int type)
{
    FdcState *f = &fdc[dnr & 1];
    if (f->image != nullptr) {
        f->disk_change = 0;
        f->image = nullptr;
    }
    if (dnr == 0 && drive_type_is_dual(f->drive_type) && fdc[1].image != nullptr) {
        fdc[1].disk_change = 0;
        fdc[1].image = nullptr;
    }
    if (fdc_type_is_served(type)) {
        f->drive_type = type;
        f->state = 1;
        fdc_schedule(f, fdc_drive_clock(dnr) + FDC_RESET_CYCLES);
    } else {
        f->drive_type = 0;
        alarm_unset(f->alarm);
        f->state = 0;
    }
    if (f->kept_image != nullptr)
        fdc_attach_image(f->kept_image, (unsigned)(dnr & 1) + 8);
    if (dnr == 0 && drive_type_is_dual(type) && fdc[1].kept_image != nullptr)
        fdc_attach_image(fdc[1].kept_image, 9);
}

int fdc_attach_image(DiskImage *image, unsigned int unit)
{
    if (unit != 8 && unit != 9)
        return -1;
    FdcState *u = &fdc[unit - 8];
    int type = fdc_owner(unit)->drive_type;
    u->kept_image = image;
    if (type == 0)
        return 0;
    const char *kind = fdc_image_kind(image->type, type);
    if (kind == nullptr)
        return -1;
    log_message(fdc_log, "Unit %u (%d): %s disk image attached: %s.", unit, type, kind, image->name);
    u->image = image;
    u->disk_change += 2;
    return 0;
}

int fdc_detach_image(DiskImage *image, unsigned int unit)
{
    if (unit != 8 && unit != 9)
        return -1;
    FdcState *u = &fdc[unit - 8];
    int type = fdc_owner(unit)->drive_type;
    u->kept_image = nullptr;
    if (type == 0)
        return 0;
    const char *kind = image != nullptr ? fdc_image_kind(image->type, type) : nullptr;
    if (kind == nullptr)
        return -1;
    log_message(fdc_log, "Unit %u: %s disk image detached: %s.", unit, kind, image->name);
    u->disk_change += 2;
    u->image = nullptr;
    return 0;
}

// --- snapshot ---------------------------------------------------------------
// "FDC%d" 0.0, written while the controller runs: state, the alarm's
// distance from the drive clock (dword), the number of units (1), last
// track and last sector.

int fdc_snapshot_write_module(Snapshot *s, int dnr)
{
    FdcState *f = &fdc[dnr & 1];
    if (f->state == 0)
        return 0;
    char name[8];
    std::snprintf(name, sizeof name, "FDC%d", dnr & 1);
    SnapshotModule *m = snapshot_module_create(s, name, FDC_SNAP_MAJOR, FDC_SNAP_MINOR);
    if (m == nullptr)
        return -1;
    if (snapshot_module_write_byte(m, (BYTE)f->state) < 0
        || snapshot_module_write_dword(m, f->alarm_clk - fdc_drive_clock(dnr)) < 0
        || snapshot_module_write_byte(m, 1) < 0 || snapshot_module_write_byte(m, (BYTE)f->last_track) < 0
        || snapshot_module_write_byte(m, (BYTE)f->last_sector) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int fdc_snapshot_read_module(Snapshot *s, int dnr)
{
    FdcState *f = &fdc[dnr & 1];
    char name[8];
    std::snprintf(name, sizeof name, "FDC%d", dnr & 1);
    BYTE major = 0, minor = 0;
    SnapshotModule *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        log_message(fdc_log, "Could not find snapshot module %s", name);
        return -1;
    }
    if (major != FDC_SNAP_MAJOR) {
        log_error(fdc_log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor, FDC_SNAP_MAJOR,
                  FDC_SNAP_MINOR);
        snapshot_module_close(m);
        return -1;
    }
    BYTE state, units, track, sector;
    DWORD distance;
    if (snapshot_module_read_byte(m, &state) < 0 || state >= 5 || snapshot_module_read_dword(m, &distance) < 0
        || snapshot_module_read_byte(m, &units) < 0 || snapshot_module_read_byte(m, &track) < 0
        || snapshot_module_read_byte(m, &sector) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (units > 1) {
        BYTE skip[2];
        snapshot_module_read_byte_array(m, skip, sizeof skip);
    }
    snapshot_module_close(m);
    f->state = state;
    f->last_track = track;
    f->last_sector = sector;
    if (state == 0)
        alarm_unset(f->alarm);
    else
        fdc_schedule(f, fdc_drive_clock(dnr) + distance);
    return 0;
}
