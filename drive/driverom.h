// The drives' DOS ROM images: the nine buffers (one per ROM setting), their
// loading and checks, installing a type's ROM into a drive's ROM window and
// the idle and job-queue patches the drive CPU traps.
#pragma once

#include "core/types.h"

// The nine ROM settings (DosName1541 ... DosName1001), in this order.
enum DriveRomIndex {
    DRIVEROM_1541, DRIVEROM_1541II, DRIVEROM_1571, DRIVEROM_1581, DRIVEROM_2031,
    DRIVEROM_2040, DRIVEROM_3040,   DRIVEROM_4040, DRIVEROM_1001, DRIVEROM_COUNT
};
// The DosName settings' values (the drive core's settings table).
extern char *driverom_names[DRIVEROM_COUNT];
// DosName setter: an unchanged name loads nothing; after start-up a new
// one loads that ROM again (its result).
int driverom_set_name(const char *name, int idx);

// Loads every image (start-up): 0 when any image was found, else -1.
int driverom_load_images();
// Loads one image again after its DosName setting changed (only once the
// start-up load has run); 0 or -1.
int drive_reload_rom(int type);
// True when the image that serves the type is loaded.
bool driverom_loaded(int type);
// Sums the 1541 image again and warns about an unknown one.
void drive_check_1541_rom();
void drive_install_rom(int dnr);
void drive_patch_rom(int dnr);
// The 1541's idle patch on (method 2) or off (the saved bytes back).
void driverom_set_idle_patch(int dnr, int on);
// A byte of the DOS ROM behind a virtual drive's format (from $8000 up), or
// -1 when that ROM is not loaded.
int driverom_dos_byte(int vdrive_format, WORD addr);

// Tests: forget what was loaded.
void driverom_reset_for_tests();
