// Attach (see attach.h).
//
// Each unit 8 to 11 has one virtual drive for the program's life. With an
// image attached the unit answers as that virtual drive; without one it is
// the file-system device or an empty virtual drive, as its FileSystemDevice
// setting says. The attached DiskImage is owned here. A new image is opened
// before the old one is let go, so a file that does not open leaves the unit
// as it was; a record that no component accepts is closed and freed at once.
#include "media/attach.h"

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "drive/drive.h"
#include "drive/fdc.h"
#include "drive/wd1770.h"
#include "media/diskimage.h"
#include "media/fliplist.h"
#include "media/fsdevice.h"
#include "media/serial.h"
#include "media/vdrive-iec.h"
#include "media/vdrive.h"

static LogHandle attach_log = LOG_HANDLE_NONE;
static int attach_readonly[4];
static int attach_fsdevice[4] = {1, 1, 1, 1};
static Vdrive attach_vdrive[4];
static bool attach_initialised;

// The components an image of a unit is handed to, in order: the drive core
// (units 8 and 9 only; it refuses the others), the virtual drive, then the
// controller of the IEEE-488 drives, then the 1581's controller (each on
// units 8 and 9 only, for the images its drives take). The attach result
// is the AND of every component's result, so an image that any one of them
// takes is attached. Detaching starts with the 1581's controller, then the
// IEEE-488 drives' controller and the drive core, the virtual drive last
// (attach_detach_order).
struct AttachComponent {
    int (*attach)(DiskImage *image, int unit, Vdrive *drive);
    void (*detach)(DiskImage *image, int unit, Vdrive *drive);
};

static int attach_drive_core(DiskImage *image, int unit, Vdrive *)
{
    return drive_attach_image(image, (unsigned)unit);
}

static void detach_drive_core(DiskImage *image, int unit, Vdrive *)
{
    drive_detach_image(image, (unsigned)unit);
}

static int attach_fdc(DiskImage *image, int unit, Vdrive *)
{
    return fdc_attach_image(image, (unsigned)unit);
}

static void detach_fdc(DiskImage *image, int unit, Vdrive *)
{
    fdc_detach_image(image, (unsigned)unit);
}

static int attach_wd1770(DiskImage *image, int unit, Vdrive *)
{
    return wd1770_attach_image(image, (unsigned)unit);
}

static void detach_wd1770(DiskImage *image, int unit, Vdrive *)
{
    wd1770_detach_image(image, (unsigned)unit);
}

static const AttachComponent attach_components[] = {
    {attach_drive_core, detach_drive_core},
    {vdrive_attach_image, vdrive_detach_image},
    {attach_fdc, detach_fdc},
    {attach_wd1770, detach_wd1770},
};

static const int attach_detach_order[] = {3, 2, 0, 1};
static_assert(sizeof attach_detach_order / sizeof attach_detach_order[0]
                  == sizeof attach_components / sizeof attach_components[0],
              "every component is detached");

static void attach_detach_all(DiskImage *image, int unit, Vdrive *drive)
{
    for (int i : attach_detach_order)
        attach_components[i].detach(image, unit, drive);
}

static bool attach_unit_valid(int unit)
{
    return unit >= 8 && unit <= 11;
}

Vdrive *attach_get_vdrive(int unit)
{
    if (!attach_unit_valid(unit)) {
        log_error(attach_log, "Wrong unit for vdrive");
        return nullptr;
    }
    return &attach_vdrive[unit - 8];
}

const char *attach_get_disk_name(int unit)
{
    if (!attach_unit_valid(unit)) {
        log_error(attach_log, "Wrong unit for vdrive");
        return nullptr;
    }
    DiskImage *image = attach_vdrive[unit - 8].image;
    return image != nullptr ? image->name : nullptr;
}

static void attach_register_unit(int unit)
{
    if (attach_fsdevice[unit - 8] && attach_vdrive[unit - 8].image == nullptr) {
        if (fsdevice_attach(unit, "FS Drive") != 0)
            log_error(attach_log, "Could not initialize FS drive for device #%i.", unit);
    } else if (vdrive_iec_attach(unit, "CBM Disk Drive") != 0) {
        log_error(attach_log, "Could not initialize vdrive emulation for device #%i.", unit);
    }
}

void attach_init()
{
    if (attach_log == LOG_HANDLE_NONE)
        attach_log = log_open("Attach");
    for (int unit = 8; unit <= 11; unit++) {
        Vdrive *drive = &attach_vdrive[unit - 8];
        if (attach_initialised && drive->image != nullptr)
            continue;
        vdrive_setup_device(drive, unit);
        attach_register_unit(unit);
    }
    attach_initialised = true;
}

static void attach_free_image(DiskImage *image)
{
    if (image == nullptr)
        return;
    if (disk_image_close(image) < 0)
        std::free(image->name);
    std::free(image);
}

// Detaches the unit's image from every component, closes and frees it.
static void attach_drop_image(int unit)
{
    Vdrive *drive = &attach_vdrive[unit - 8];
    DiskImage *image = drive->image;
    if (image == nullptr)
        return;
    attach_detach_all(image, unit, drive);
    drive->image = nullptr;
    attach_free_image(image);
}

static int attach_disk_image(int unit, const char *path)
{
    if (path == nullptr) {
        log_error(attach_log, "No name, cannot attach floppy image.");
        return -1;
    }
    // The unit's own attachment of the same file holds its lock: let it go
    // first, or the new one would take it for another program's.
    Vdrive *current = &attach_vdrive[unit - 8];
    if (current->image != nullptr && current->image->name != nullptr && strcmp(current->image->name, path) == 0)
        attach_drop_image(unit);
    DiskImage *image = (DiskImage *)xcalloc(1, sizeof(DiskImage));
    image->name = stralloc(path);
    image->read_only = attach_readonly[unit - 8];
    image->gcr = nullptr;
    if (disk_image_open(image) < 0) {
        std::free(image->name);
        std::free(image);
        return -1;
    }
    if (image->lock_refused)
        ui_message("Disk image `%s' is in use by another program.\nUnit %d has it read-only.", path, unit);

    attach_drop_image(unit);

    Vdrive *drive = &attach_vdrive[unit - 8];
    int result = -1;
    for (const AttachComponent &c : attach_components)
        result &= c.attach(image, unit, drive);
    if (result != 0) {
        // No component took it: nothing may keep pointing at the record.
        attach_detach_all(image, unit, drive);
        drive->image = nullptr;
        attach_free_image(image);
        return -1;
    }
    return 0;
}

int attach_disk(int unit, const char *path)
{
    if (!attach_unit_valid(unit)) {
        log_error(attach_log, "Wrong unit for vdrive");
        return -1;
    }
    Vdrive *drive = &attach_vdrive[unit - 8];
    vdrive_setup_device(drive, unit);
    if (attach_disk_image(unit, path) < 0) {
        // A file that did not open left the old image in place.
        if (drive->image == nullptr) {
            attach_register_unit(unit);
            ui_hooks.display_drive_current_image(unit - 8, "");
        }
        return -1;
    }
    if (vdrive_iec_attach(unit, "CBM Disk Drive") != 0)
        log_error(attach_log, "Could not initialize vdrive emulation for device #%i.", unit);
    fliplist_set_current(unit, path);
    ui_hooks.display_drive_current_image(unit - 8, path);
    return 0;
}

static void attach_detach_one(int unit)
{
    attach_drop_image(unit);
    vdrive_setup_device(&attach_vdrive[unit - 8], unit);
    attach_register_unit(unit);
    ui_hooks.display_drive_current_image(unit - 8, "");
}

void attach_detach_disk(int unit)
{
    if (unit == -1) {
        for (int u = 8; u <= 11; u++)
            attach_detach_one(u);
        return;
    }
    if (!attach_unit_valid(unit)) {
        log_error(attach_log, "Cannot detach unit %i.", unit);
        return;
    }
    attach_detach_one(unit);
}

void attach_shutdown()
{
    for (int unit = 8; unit <= 11; unit++)
        attach_drop_image(unit);
}

static int attach_set_readonly(int value, int unit)
{
    value = value ? 1 : 0;
    if (attach_readonly[unit - 8] == value)
        return 0;
    const char *name = attach_get_disk_name(unit);
    if (name == nullptr || !attach_initialised) {
        attach_readonly[unit - 8] = value;
        return 0;
    }
    char *path = stralloc(name);
    attach_detach_disk(unit);
    attach_readonly[unit - 8] = value;
    int result = attach_disk(unit, path);
    std::free(path);
    return result;
}

static int attach_set_fsdevice(int value, int unit)
{
    attach_fsdevice[unit - 8] = value ? 1 : 0;
    if (attach_initialised && attach_vdrive[unit - 8].image == nullptr) {
        vdrive_setup_device(&attach_vdrive[unit - 8], unit);
        attach_register_unit(unit);
    }
    return 0;
}

static const Resource attach_resources[] = {
    resource_int("AttachDevice8Readonly", 0, &attach_readonly[0], attach_set_readonly, 8),
    resource_int("AttachDevice9Readonly", 0, &attach_readonly[1], attach_set_readonly, 9),
    resource_int("AttachDevice10Readonly", 0, &attach_readonly[2], attach_set_readonly, 10),
    resource_int("AttachDevice11Readonly", 0, &attach_readonly[3], attach_set_readonly, 11),
    resource_int("FileSystemDevice8", 1, &attach_fsdevice[0], attach_set_fsdevice, 8),
    resource_int("FileSystemDevice9", 1, &attach_fsdevice[1], attach_set_fsdevice, 9),
    resource_int("FileSystemDevice10", 1, &attach_fsdevice[2], attach_set_fsdevice, 10),
    resource_int("FileSystemDevice11", 1, &attach_fsdevice[3], attach_set_fsdevice, 11),
    RESOURCE_LIST_END,
};

int attach_resources_init()
{
    return resources_register(attach_resources);
}

#define ATTACH_OPTIONS(n)                                                                          \
    {"-attach" #n "ro", SET_RESOURCE, 0, nullptr, 0, "AttachDevice" #n "Readonly", 1, nullptr,      \
     "Attach disk image for drive #" #n " read only"},                                             \
        {"-attach" #n "rw", SET_RESOURCE, 0, nullptr, 0, "AttachDevice" #n "Readonly", 0, nullptr,  \
         "Attach disk image for drive #" #n " read write (if possible)"}

static const CmdlineOption attach_cmdline_options[] = {
    ATTACH_OPTIONS(8), ATTACH_OPTIONS(9), ATTACH_OPTIONS(10), ATTACH_OPTIONS(11), CMDLINE_LIST_END,
};

int attach_cmdline_options_init()
{
    return cmdline_register_options(attach_cmdline_options);
}
