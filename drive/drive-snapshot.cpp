// The drives' share of a machine snapshot: the virtual drives' modules, the
// "DRIVE" module with both mechanisms, and per enabled drive its CPU and chip
// modules, then optionally the disks ("GCRIMAGE%i" or "IMAGE%i") and the DOS
// ROMs ("DRIVEROM%i"). The machine calls it between the SID and the VIC-II.
//
// Invariants of the reader:
//  - every stored value that becomes a pointer or an index (type, half-track,
//    zone, head offset, track lengths) is checked before it is used; a bad
//    one gives -1 with a log line, and the machine then resets;
//  - a restored "IMAGE%i" lives in a private temporary file (mkstemp), which
//    goes when the image is detached, at exit, or at once when the read
//    fails;
//  - handing the restored disk to the drive again keeps the restored
//    disk-change clocks, so the DOS sees no disk change that never happened.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "core/zfile.h"
#include "drive/cia1571d.h"
#include "drive/cia1581d.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "drive/driverom.h"
#include "drive/fdc.h"
#include "drive/gcr.h"
#include "drive/iecbus.h"
#include "drive/parallel.h"
#include "drive/riot1d.h"
#include "drive/riot2d.h"
#include "drive/rotation.h"
#include "drive/via1d.h"
#include "drive/via2d.h"
#include "drive/wd1770.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/vdrive-bam.h"
#include "media/vdrive.h"

namespace {

constexpr BYTE DRIVE_SNAP_MAJOR = 1;
constexpr BYTE DRIVE_SNAP_MINOR = 0;
constexpr BYTE DRIVE_IMAGE_SNAP_MAJOR = 1;
constexpr BYTE DRIVE_IMAGE_SNAP_MINOR = 0;
constexpr DWORD DRIVE_ZONE_ENTRIES = DRIVE_ROTATION_STEPS;  // one zone's table

LogHandle drive_snapshot_log = LOG_HANDLE_NONE;

LogHandle snap_log()
{
    if (drive_snapshot_log == LOG_HANDLE_NONE)
        drive_snapshot_log = log_open("DriveSnapshot");
    return drive_snapshot_log;
}

void snap_check_version(BYTE major, BYTE minor)
{
    if (major > DRIVE_SNAP_MAJOR || minor != DRIVE_SNAP_MINOR)
        log_error(snap_log(), "Snapshot module version (%d.%d) newer than %d.%d.", major, minor, DRIVE_SNAP_MAJOR,
                  DRIVE_SNAP_MINOR);
}

bool drive_true_emulation_on()
{
    int value = 0;
    resources_get_value("DriveTrueEmulation", &value);
    return value != 0;
}

// Bytes of the type's DOS ROM, each ending at $FFFF; 0 outside the table.
unsigned int snap_rom_size(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1541II: case DRIVE_TYPE_2031:
    case DRIVE_TYPE_1001: case DRIVE_TYPE_8050: case DRIVE_TYPE_8250:
        return 0x4000;
    case DRIVE_TYPE_1571: case DRIVE_TYPE_1581:
        return 0x8000;
    case DRIVE_TYPE_2040:
        return 0x2000;
    case DRIVE_TYPE_3040: case DRIVE_TYPE_4040:
        return 0x3000;
    default:
        return 0;
    }
}

// The size of the image file an "IMAGE%i" module of the type restores.
long snap_image_size(int image_type)
{
    switch (image_type) {
    case DISK_IMAGE_TYPE_D81: return 819200;
    case DISK_IMAGE_TYPE_D80: return 533248;
    case DISK_IMAGE_TYPE_D82: return 1066496;
    default: return 0;
    }
}

// Sectors of a track in the order an "IMAGE%i" module holds them: a D81
// has 40 on each of its 80 tracks, a D82 two sides of a D80.
int snap_image_sectors(int image_type, int track)
{
    switch (image_type) {
    case DISK_IMAGE_TYPE_D81:
        return track <= 80 ? 40 : 0;
    case DISK_IMAGE_TYPE_D82:
        if (track > 77 && track <= 154)
            track -= 77;
        return disk_image_sectors_per_track(DISK_IMAGE_TYPE_D80, track);
    default:
        return disk_image_sectors_per_track(image_type, track);
    }
}

// The types whose disk turns under the GCR head of the drive core.
bool snap_gcr_head(int type)
{
    return type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II || type == DRIVE_TYPE_1571
           || type == DRIVE_TYPE_2031;
}

bool snap_type_known(int type)
{
    return type == DRIVE_TYPE_NONE || snap_rom_size(type) != 0;
}

// The sector image a drive's disk goes out as when it is not held as GCR:
// the drive core's own, else the 1581's controller's D81, else the D80 or
// D82 of the IEEE-488 drives' controller. A dual drive is drive 0 and
// serves unit 9 too: that disk goes out as drive 1's. Other images of the
// IEEE-488 controller stay out: no "IMAGE%i" module restores them.
DiskImage *snap_sector_image(int dnr)
{
    DriveState *d = &drive[dnr];
    if (d->image != nullptr)
        return d->image;
    if (d->type == DRIVE_TYPE_1581)
        return wd1770_state(dnr)->image;
    bool served = drive_type_is_ieee(d->type) && d->type != DRIVE_TYPE_2031;
    if (dnr == 1 && drive[0].enable && drive_type_is_dual(drive[0].type))
        served = true;
    DiskImage *image = served ? fdc_state(dnr)->image : nullptr;
    return image != nullptr && snap_image_size(image->type) != 0 ? image : nullptr;
}

// --- writing ------------------------------------------------------------

int snap_write_drive_block(SnapshotModule *m, const DriveState *d)
{
    DWORD zone_index = (DWORD)(d->zone & 3) * DRIVE_ZONE_ENTRIES;
    if (snapshot_module_write_dword(m, d->bit_fraction) < 0 || snapshot_module_write_dword(m, d->attach_clock) < 0
        || snapshot_module_write_dword(m, d->bit_count) < 0 || snapshot_module_write_byte(m, (BYTE)d->byte_ready) < 0
        || snapshot_module_write_byte(m, (BYTE)d->clock_multiplier) < 0
        || snapshot_module_write_word(m, (WORD)d->half_track) < 0
        || snapshot_module_write_dword(m, d->detach_clock) < 0 || snapshot_module_write_byte(m, d->disk_id[0]) < 0
        || snapshot_module_write_byte(m, d->disk_id[1]) < 0
        || snapshot_module_write_byte(m, (BYTE)d->extend_policy) < 0
        || snapshot_module_write_byte(m, (BYTE)d->mode_change_pending) < 0
        || snapshot_module_write_dword(m, d->head_offset) < 0 || snapshot_module_write_byte(m, d->read_latch) < 0
        || snapshot_module_write_byte(m, d->write_latch) < 0
        || snapshot_module_write_byte(m, (BYTE)d->idle_method) < 0 || snapshot_module_write_byte(m, (BYTE)d->mode) < 0
        || snapshot_module_write_byte(m, (BYTE)d->parallel_cable_enabled) < 0
        || snapshot_module_write_byte(m, (BYTE)d->read_only) < 0
        || snapshot_module_write_dword(m, d->last_rotation_clock) < 0
        || snapshot_module_write_dword(m, zone_index) < 0 || snapshot_module_write_dword(m, (DWORD)d->type) < 0)
        return -1;
    return 0;
}

// A chip's module writer and reader.
struct SnapChip {
    int (*write)(DriveCpuContext *ctx, Snapshot *s);
    int (*read)(DriveCpuContext *ctx, Snapshot *s);
};
constexpr SnapChip snap_via1 = {via1d_snapshot_write_module, via1d_snapshot_read_module};
constexpr SnapChip snap_via2 = {via2d_snapshot_write_module, via2d_snapshot_read_module};
constexpr SnapChip snap_cia1571 = {cia1571_snapshot_write_module, cia1571_snapshot_read_module};
constexpr SnapChip snap_cia1581 = {cia1581_snapshot_write_module, cia1581_snapshot_read_module};
constexpr SnapChip snap_riot1 = {riot1d_snapshot_write_module, riot1d_snapshot_read_module};
constexpr SnapChip snap_riot2 = {riot2d_snapshot_write_module, riot2d_snapshot_read_module};

int snap_fdc_write(DriveCpuContext *ctx, Snapshot *s)
{
    return fdc_snapshot_write_module(s, ctx->number);
}

int snap_fdc_read(DriveCpuContext *ctx, Snapshot *s)
{
    return fdc_snapshot_read_module(s, ctx->number);
}
constexpr SnapChip snap_fdc = {snap_fdc_write, snap_fdc_read};

// The chip modules of a type, in file order (after the drive CPU's); the
// count.
int snap_chips_of(int type, const SnapChip *chips[3])
{
    switch (type) {
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1541II: case DRIVE_TYPE_2031:
        chips[0] = &snap_via1, chips[1] = &snap_via2;
        return 2;
    case DRIVE_TYPE_1571:
        chips[0] = &snap_via1, chips[1] = &snap_via2, chips[2] = &snap_cia1571;
        return 3;
    case DRIVE_TYPE_1581:
        chips[0] = &snap_cia1581;
        return 1;
    case DRIVE_TYPE_1001: case DRIVE_TYPE_2040: case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040: case DRIVE_TYPE_8050: case DRIVE_TYPE_8250:
        chips[0] = &snap_riot1, chips[1] = &snap_riot2, chips[2] = &snap_fdc;
        return 3;
    default:
        return 0;
    }
}

// The drive CPU's module, then the chips' in file order: written or read,
// as cpu and op say; the first failure ends it.
int snap_chips_each(DriveCpuContext *ctx, Snapshot *s, int (*cpu)(DriveCpuContext *, Snapshot *),
                    int (*const SnapChip::*op)(DriveCpuContext *, Snapshot *))
{
    if (cpu(ctx, s) < 0)
        return -1;
    const SnapChip *chips[3];
    int n = snap_chips_of(ctx->drive->type, chips);
    for (int i = 0; i < n; i++)
        if ((chips[i]->*op)(ctx, s) < 0)
            return -1;
    return 0;
}

int snap_write_chips(DriveCpuContext *ctx, Snapshot *s)
{
    return snap_chips_each(ctx, s, drivecpu_snapshot_write_module, &SnapChip::write);
}

int snap_read_chips(DriveCpuContext *ctx, Snapshot *s)
{
    return snap_chips_each(ctx, s, drivecpu_snapshot_read_module, &SnapChip::read);
}

// The per-drive modules ("IMAGE%i" and so on): the name for drive dnr.
struct SnapName {
    char text[16];
    SnapName(const char *prefix, int dnr) { std::snprintf(text, sizeof text, "%s%i", prefix, dnr); }
};

SnapshotModule *snap_create_drive_module(Snapshot *s, const SnapName &name)
{
    return snapshot_module_create(s, name.text, DRIVE_IMAGE_SNAP_MAJOR, DRIVE_IMAGE_SNAP_MINOR);
}

// None when the file has no such module; a newer version is logged.
SnapshotModule *snap_open_drive_module(Snapshot *s, const SnapName &name)
{
    BYTE major, minor;
    SnapshotModule *m = snapshot_module_open(s, name.text, &major, &minor);
    if (m != nullptr)
        snap_check_version(major, minor);
    return m;
}

}  // namespace

// Every sector of the image's geometry goes out, in order, so the reader
// finds each one where it belongs; a sector with an error byte is written
// with the data it holds.
int drive_snapshot_write_image(Snapshot *s, int dnr)
{
    DiskImage *image = snap_sector_image(dnr);
    if (image == nullptr)
        return 0;
    SnapshotModule *m = snap_create_drive_module(s, SnapName("IMAGE", dnr));
    if (m == nullptr)
        return -1;
    int result = snapshot_module_write_word(m, (WORD)image->type);
    long blocks = snap_image_size(image->type) / 256;
    if (blocks == 0) {
        // A type the reader cannot restore: its sectors as far as they go.
        blocks = image->blocks_in_file;
    }
    BYTE sector[256];
    for (int track = 1; result == 0 && blocks > 0; track++) {
        int sectors = snap_image_sectors(image->type, track);
        if (sectors <= 0)
            break;
        for (int sec = 0; sec < sectors && blocks > 0 && result == 0; sec++, blocks--) {
            int rc = disk_image_read_sector(image, sector, track, sec);
            if (rc < 0 || rc == 66 || rc == 74)
                result = -1;
            else
                result = snapshot_module_write_byte_array(m, sector, sizeof sector);
        }
    }
    if (result < 0)
        log_error(snap_log(), "Cannot write the disk image of unit %d into the snapshot.", dnr + 8);
    return snapshot_module_close(m) < 0 ? -1 : result;
}

int drive_snapshot_write_gcrimage(Snapshot *s, int dnr)
{
    const GcrImage *gcr = drive[dnr].gcr;
    if (gcr == nullptr)
        return -1;
    SnapshotModule *m = snap_create_drive_module(s, SnapName("GCRIMAGE", dnr));
    if (m == nullptr)
        return -1;
    int result = 0;
    if (snapshot_module_write_byte_array(m, gcr->data, sizeof gcr->data) < 0
        || snapshot_module_write_byte_array(m, gcr->speed_zone, sizeof gcr->speed_zone) < 0)
        result = -1;
    for (int t = 0; t < GCR_NUM_TRACKS && result == 0; t++)
        result = snapshot_module_write_dword(m, gcr->track_size[t]);
    return snapshot_module_close(m) < 0 ? -1 : result;
}

int drive_snapshot_write_rom(Snapshot *s, int dnr)
{
    unsigned int size = snap_rom_size(drive[dnr].type);
    if (size == 0)
        return -1;
    SnapshotModule *m = snap_create_drive_module(s, SnapName("DRIVEROM", dnr));
    if (m == nullptr)
        return -1;
    int result = snapshot_module_write_byte_array(m, drive[dnr].rom + 0x8000 - size, size);
    return snapshot_module_close(m) < 0 ? -1 : result;
}

int drive_snapshot_write_module(Snapshot *s, int save_disks, int save_roms)
{
    bool true_drive = drive_true_emulation_on();
    if (vdrive_snapshot_write_module(s, true_drive ? 10 : 8) < 0)
        return -1;
    if (!true_drive)
        return 0;

    drive_flush_track(0);
    drive_flush_track(1);
    bool as_gcr[2];
    for (int dnr = 0; dnr < 2; dnr++)
        as_gcr[dnr] = drive[dnr].image_loaded && save_disks;

    int video_standard = -1;
    resources_get_value("VideoStandard", &video_standard);
    SnapshotModule *m = snapshot_module_create(s, "DRIVE", DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR);
    if (m == nullptr)
        return -1;
    if (snapshot_module_write_dword(m, (DWORD)video_standard) < 0 || snap_write_drive_block(m, &drive[0]) < 0
        || snap_write_drive_block(m, &drive[1]) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0)
        return -1;

    for (int dnr = 0; dnr < 2; dnr++)
        if (drive[dnr].enable && snap_write_chips(drivecpu_context(dnr), s) < 0)
            return -1;
    if (save_disks) {
        for (int dnr = 0; dnr < 2; dnr++) {
            int rc = as_gcr[dnr] ? drive_snapshot_write_gcrimage(s, dnr) : drive_snapshot_write_image(s, dnr);
            if (rc < 0)
                return -1;
        }
    }
    if (save_roms)
        for (int dnr = 0; dnr < 2; dnr++)
            if (drive[dnr].enable && drive_snapshot_write_rom(s, dnr) < 0)
                return -1;
    return 0;
}

// --- reading ------------------------------------------------------------

namespace {

// What the "DRIVE" module holds beyond the record itself, checked once the
// drive's surface is final.
struct SnapDriveExtra {
    unsigned int head_offset;
    Clock attach_clock;
    Clock detach_clock;
};

int snap_read_drive_block(SnapshotModule *m, DriveState *d, SnapDriveExtra *extra)
{
    DWORD bit_fraction, attach_clock, bit_count, detach_clock, head_offset, last_rotation, zone_index, type;
    BYTE byte_ready, multiplier, id0, id1, extend, pending, read_latch, write_latch, idle, mode, cable, read_only;
    WORD half_track;
    if (snapshot_module_read_dword(m, &bit_fraction) < 0 || snapshot_module_read_dword(m, &attach_clock) < 0
        || snapshot_module_read_dword(m, &bit_count) < 0 || snapshot_module_read_byte(m, &byte_ready) < 0
        || snapshot_module_read_byte(m, &multiplier) < 0 || snapshot_module_read_word(m, &half_track) < 0
        || snapshot_module_read_dword(m, &detach_clock) < 0 || snapshot_module_read_byte(m, &id0) < 0
        || snapshot_module_read_byte(m, &id1) < 0 || snapshot_module_read_byte(m, &extend) < 0
        || snapshot_module_read_byte(m, &pending) < 0 || snapshot_module_read_dword(m, &head_offset) < 0
        || snapshot_module_read_byte(m, &read_latch) < 0 || snapshot_module_read_byte(m, &write_latch) < 0
        || snapshot_module_read_byte(m, &idle) < 0 || snapshot_module_read_byte(m, &mode) < 0
        || snapshot_module_read_byte(m, &cable) < 0 || snapshot_module_read_byte(m, &read_only) < 0
        || snapshot_module_read_dword(m, &last_rotation) < 0 || snapshot_module_read_dword(m, &zone_index) < 0
        || snapshot_module_read_dword(m, &type) < 0) {
        log_error(snap_log(), "Snapshot module DRIVE is too short.");
        return -1;
    }
    // Checked before anything is stored: these become pointers and indexes.
    if (!snap_type_known((int)type)) {
        log_error(snap_log(), "Snapshot: unknown drive type %u.", (unsigned)type);
        return -1;
    }
    // Only the GCR drives turn their disk under this head: the others (and a
    // drive without a type) keep whatever position, brought into range.
    if (!snap_gcr_head((int)type) && (half_track < 2 || half_track > drive_max_half_track((int)type)))
        half_track = 2;
    if (half_track < 2 || half_track > drive_max_half_track((int)type)) {
        log_error(snap_log(), "Snapshot: half-track %u out of range for type %u.", (unsigned)half_track, (unsigned)type);
        return -1;
    }
    if (zone_index % DRIVE_ZONE_ENTRIES != 0 || zone_index / DRIVE_ZONE_ENTRIES > 3) {
        log_error(snap_log(), "Snapshot: bad speed zone index %u.", (unsigned)zone_index);
        return -1;
    }
    if (bit_count > 7 || idle > DRIVE_IDLE_TRAP_IDLE || extend > 2 || multiplier < 1 || multiplier > 2) {
        log_error(snap_log(), "Snapshot: bad drive state.");
        return -1;
    }
    d->bit_fraction = bit_fraction;
    d->attach_clock = attach_clock;
    d->bit_count = bit_count;
    d->byte_ready = byte_ready;
    d->clock_multiplier = multiplier;
    d->half_track = half_track;
    d->detach_clock = detach_clock;
    d->disk_id[0] = id0;
    d->disk_id[1] = id1;
    d->extend_policy = extend;
    d->mode_change_pending = pending;
    d->head_offset = 0;
    d->read_latch = read_latch;
    d->write_latch = write_latch;
    d->idle_method = idle;
    d->mode = mode;
    d->parallel_cable_enabled = cable;
    d->read_only = read_only;
    d->last_rotation_clock = last_rotation;
    d->zone = (int)(zone_index / DRIVE_ZONE_ENTRIES);
    d->type = (int)type;
    extra->head_offset = head_offset;
    extra->attach_clock = attach_clock;
    extra->detach_clock = detach_clock;
    return 0;
}

// Drive dnr takes part with its restored type: its ROM, memory map, idle
// method and patches.
void snap_set_up_drive(int dnr)
{
    DriveState *d = &drive[dnr];
    int type = d->type;
    if (type == DRIVE_TYPE_NONE || (dnr == 1 && (type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250))) {
        drive_disable(dnr);
        return;
    }
    d->enable = 1;
    drive_install_rom(dnr);
    drivemem_init(drivecpu_context(dnr), type);
    resources_set_value(dnr == 0 ? "Drive8IdleMethod" : "Drive9IdleMethod", d->idle_method);
    drive_patch_rom(dnr);
    drive_led_color_for_type(type, dnr);
}

// The surface under the head once the disk is final: the track's length
// from the GCR image, and the restored head offset within it.
int snap_place_head(int dnr, const SnapDriveExtra &extra)
{
    DriveState *d = &drive[dnr];
    int slot = d->half_track / 2 - 1;
    DWORD size = d->gcr->track_size[slot];
    if (size > GCR_MAX_TRACK_SIZE)
        size = 0;
    unsigned int head_offset = extra.head_offset;
    if (!snap_gcr_head(d->type) && head_offset >= size)
        head_offset = 0;  // no GCR head: never used
    if (head_offset >= size && !(size == 0 && head_offset == 0)) {
        log_error(snap_log(), "Snapshot: head offset %u beyond track length %u.", extra.head_offset,
                  (unsigned)size);
        return -1;
    }
    d->track_data = d->gcr->data + slot * GCR_MAX_TRACK_SIZE;
    d->track_size = size;
    d->head_offset = head_offset;
    d->attach_clock = extra.attach_clock;
    d->detach_clock = extra.detach_clock;
    d->reattach_clock = 0;
    // A flip is still due while the attach time has not run out.
    d->wps_flip_pending = extra.attach_clock != 0 ? 1 : 0;
    return 0;
}

void snap_remove_temporary(char *name)
{
    zfile_remove_temporary(name);
    std::free(name);
}

}  // namespace

int drive_snapshot_read_image(Snapshot *s, int dnr)
{
    SnapName name("IMAGE", dnr);
    SnapshotModule *m = snap_open_drive_module(s, name);
    if (m == nullptr)
        return 0;
    WORD type;
    if (snapshot_module_read_word(m, &type) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    long size = snap_image_size(type);
    if (size == 0) {
        log_error(snap_log(), "Snapshot of disk image unknown (type %d)", (int)type);
        snapshot_module_close(m);
        return -1;
    }
    // The whole image first: a short module leaves no file behind.
    std::vector<BYTE> data((size_t)size);
    if (snapshot_module_read_byte_array(m, data.data(), (unsigned int)size) < 0) {
        log_error(snap_log(), "Snapshot module %s is too short.", name.text);
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);

    char *file = zfile_make_temporary();
    if (file == nullptr) {
        log_error(snap_log(), "Could not create temporary filename");
        return -1;
    }
    FILE *f = platform_sys.fopen(file, "wb");
    if (f == nullptr) {
        log_error(snap_log(), "Could not create temporary file");
        log_error(snap_log(), "filename=%s", file);
        snap_remove_temporary(file);
        return -1;
    }
    bool written = platform_sys.fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !written) {
        log_error(snap_log(), "Could not create large temporary file");
        snap_remove_temporary(file);
        return -1;
    }
    int unit = dnr + 8;
    if (attach_disk(unit, file) < 0) {
        log_error(snap_log(), "Invalid Disk Image");
        snap_remove_temporary(file);
        return -1;
    }
    char *text = util_format("Disk image unit #%d imported from snapshot", unit);
    zfile_close_action(file, ZFILE_CLOSE_ACTION_DEL, text);
    std::free(text);
    std::free(file);
    vdrive_bam_reread(unit);
    return 0;
}

int drive_snapshot_read_gcrimage(Snapshot *s, int dnr)
{
    SnapName name("GCRIMAGE", dnr);
    SnapshotModule *m = snap_open_drive_module(s, name);
    if (m == nullptr)
        return 0;
    DriveState *d = &drive[dnr];
    // Read aside and checked whole, so a bad module leaves the surface as it was.
    GcrImage *gcr = gcr_image_new();
    int result = 0;
    if (snapshot_module_read_byte_array(m, gcr->data, sizeof gcr->data) < 0
        || snapshot_module_read_byte_array(m, gcr->speed_zone, sizeof gcr->speed_zone) < 0)
        result = -1;
    for (int t = 0; t < GCR_NUM_TRACKS && result == 0; t++) {
        DWORD length;
        if (snapshot_module_read_dword(m, &length) < 0)
            result = -1;
        else if (length > GCR_MAX_TRACK_SIZE) {
            log_error(snap_log(), "Snapshot: GCR track %d is %u bytes long.", t + 1, (unsigned)length);
            result = -1;
        } else
            gcr->track_size[t] = length;
    }
    snapshot_module_close(m);
    if (result < 0 || d->gcr == nullptr) {
        if (result == 0)
            result = -1;
        else
            log_error(snap_log(), "Cannot read snapshot module %s.", name.text);
        gcr_image_free(gcr);
        return result;
    }
    std::memcpy(d->gcr, gcr, sizeof *gcr);
    gcr_image_free(gcr);
    // The drive now holds its disk in memory only, with no file behind it.
    if (d->image != nullptr)
        d->image->gcr = nullptr;
    d->image = nullptr;
    d->image_loaded = 1;
    d->track_dirty = 0;
    return 0;
}

int drive_snapshot_read_rom(Snapshot *s, int dnr)
{
    SnapName name("DRIVEROM", dnr);
    SnapshotModule *m = snap_open_drive_module(s, name);
    if (m == nullptr)
        return 0;
    DriveState *d = &drive[dnr];
    unsigned int size = snap_rom_size(d->type);
    if (size == 0 || snapshot_module_read_byte_array(m, d->rom + 0x8000 - size, size) < 0) {
        log_error(snap_log(), "Cannot read snapshot module %s.", name.text);
        snapshot_module_close(m);
        return -1;
    }
    if (d->type == DRIVE_TYPE_1541)
        drive_check_1541_rom();
    snapshot_module_close(m);
    drivecpu_update_fetch_window(drivecpu_context(dnr));
    return 0;
}

int drive_snapshot_read_module(Snapshot *s)
{
    BYTE major, minor;
    SnapshotModule *m = snapshot_module_open(s, "DRIVE", &major, &minor);
    if (m == nullptr) {
        resources_set_value("DriveTrueEmulation", 0);
        return 0;
    }
    snap_check_version(major, minor);
    if (!drive_is_initialised() || drive[0].gcr == nullptr || drive[1].gcr == nullptr) {
        log_error(snap_log(), "Snapshot holds drives, but hardware-level emulation is not available.");
        snapshot_module_close(m);
        return -1;
    }
    resources_set_value("DriveTrueEmulation", 1);

    // Both blocks are read and checked aside: a refused module changes no
    // drive, so each type keeps the ROM and memory map it was built with.
    static DriveState staged[2];
    staged[0] = drive[0];
    staged[1] = drive[1];
    DWORD video_standard;
    SnapDriveExtra extra[2];
    int result = 0;
    if (snapshot_module_read_dword(m, &video_standard) < 0 || snap_read_drive_block(m, &staged[0], &extra[0]) < 0
        || snap_read_drive_block(m, &staged[1], &extra[1]) < 0)
        result = -1;
    snapshot_module_close(m);
    if (result < 0)
        return -1;
    int type1 = staged[1].type;
    if (type1 == DRIVE_TYPE_2040 || type1 == DRIVE_TYPE_3040 || type1 == DRIVE_TYPE_4040) {
        log_error(snap_log(), "Snapshot: drive type %d cannot be drive 1.", type1);
        return -1;
    }
    if ((int)video_standard == 0 || (int)video_standard < -3) {
        log_error(snap_log(), "Snapshot: bad video standard %d.", (int)video_standard);
        return -1;
    }
    drive[0] = staged[0];
    drive[1] = staged[1];

    for (int dnr = 0; dnr < 2; dnr++) {
        DriveState *d = &drive[dnr];
        d->bits_in_byte = d->bit_count;
        d->track_data = d->gcr->data + (d->half_track / 2 - 1) * GCR_MAX_TRACK_SIZE;
        if (d->type != DRIVE_TYPE_1571)
            d->side = 0;
        drive_init_rotation_tables(d->type == DRIVE_TYPE_1581 ? 1 : 0, dnr);
    }
    // Applied whatever the types: the drive clocks follow the machine's.
    if (resources_set_value("VideoStandard", (int)video_standard) < 0) {
        log_error(snap_log(), "Snapshot: bad video standard %d.", (int)video_standard);
        return -1;
    }
    snap_set_up_drive(0);
    snap_set_up_drive(1);

    parallel_cable_drive0_write(0xff, 0);
    parallel_cable_drive1_write(0xff, 0);

    for (int dnr = 0; dnr < 2; dnr++) {
        DriveState *d = &drive[dnr];
        if (!d->enable)
            continue;
        // A 1571's restored port A puts the speed back, which starts the
        // byte over: the restored bits stay.
        unsigned int bits = d->bit_count, fraction = d->bit_fraction;
        if (snap_read_chips(drivecpu_context(dnr), s) < 0)
            return -1;
        d->bit_count = d->bits_in_byte = bits;
        d->bit_fraction = fraction;
    }

    if (drive_snapshot_read_image(s, 0) < 0 || drive_snapshot_read_gcrimage(s, 0) < 0
        || drive_snapshot_read_image(s, 1) < 0 || drive_snapshot_read_gcrimage(s, 1) < 0
        || drive_snapshot_read_rom(s, 0) < 0 || drive_snapshot_read_rom(s, 1) < 0)
        return -1;

    for (int dnr = 0; dnr < 2; dnr++) {
        if (drive[dnr].type == DRIVE_TYPE_NONE)
            continue;
        drive_enable(dnr);
        if (snap_place_head(dnr, extra[dnr]) < 0)
            return -1;
    }

    iec_calculate_callback_index();
    iec_update_bus();
    drive_update_status_display();

    return vdrive_snapshot_read_module(s, drive_true_emulation_on() ? 10 : 8) < 0 ? -1 : 0;
}
