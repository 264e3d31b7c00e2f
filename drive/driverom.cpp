// The drives' DOS ROM images. Each ROM setting has one buffer; the 1541
// buffer holds 32 KB and takes a shorter image at its end (the loader places
// a short file where a full one would end). The images are loaded once at
// start-up; a DosName change before that loads nothing, after it loads that
// one image again. A drive that runs the type keeps its installed ROM window
// until the ROM is installed again.
//
// The idle patch (1541 only) replaces the DOS's idle loop with a BRK at
// $EC9B and NOPs over two branches; it is written only over the bytes of the
// known ROM and the five original bytes are kept to undo it. The 1581 patch
// sends its job loop through a BRK at $C0BE and steps over the ROM sum at
// start-up. The drive CPU traps both BRKs.
#include "drive/driverom.h"

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "drive/drive.h"
#include "media/vdrive.h"

namespace {

struct RomRow {
    const char *setting;
    const char *factory;
    const char *label;  // in the not-found message
    const char *emulation;
    int min_size;
    int max_size;
    int place;  // offset of the image in the 32 KB window
};

const RomRow driverom_rows[DRIVEROM_COUNT] = {
    {"DosName1541", "dos1541", "1541", "1541", 0x4000, 0x8000, 0},
    {"DosName1541ii", "d1541II", "1541-II", "1541-II", 0x4000, 0x4000, 0x4000},
    {"DosName1571", "dos1571", "1571", "1571", 0x8000, 0x8000, 0},
    {"DosName1581", "dos1581", "1581", "1581", 0x8000, 0x8000, 0},
    {"DosName2031", "dos2031", "2031", "2031", 0x4000, 0x4000, 0x4000},
    {"DosName2040", "dos2040", "2040", "2040", 0x2000, 0x2000, 0x6000},
    {"DosName3040", "dos3040", "3040", "3040", 0x3000, 0x3000, 0x5000},
    {"DosName4040", "dos4040", "4040", "4040", 0x3000, 0x3000, 0x5000},
    {"DosName1001", "dos1001", "1001", "1001/8050/8250", 0x4000, 0x4000, 0x4000},
};

// Sums of the two known 1541 DOS 2.6 images ($E000 ROM 901229-05 and -06AA
// give the same sum) and of the older revision the sum test was made for.
constexpr unsigned long DRIVEROM_1541_SUMS[] = {1988651, 1991711};

BYTE driverom_1541[0x8000];
BYTE driverom_1541ii[0x4000];
BYTE driverom_1571[0x8000];
BYTE driverom_1581[0x8000];
BYTE driverom_2031[0x4000];
BYTE driverom_2040[0x2000];
BYTE driverom_3040[0x3000];
BYTE driverom_4040[0x3000];
BYTE driverom_1001[0x4000];

BYTE *const driverom_buffers[DRIVEROM_COUNT] = {
    driverom_1541, driverom_1541ii, driverom_1571, driverom_1581, driverom_2031,
    driverom_2040, driverom_3040,   driverom_4040, driverom_1001,
};

bool driverom_is_loaded[DRIVEROM_COUNT];
int driverom_1541_size;
bool driverom_loading_enabled;
bool driverom_idle_patched[2];

// Bytes of the known 1541 ROM under the idle patch, in the order of
// DriveState::idle_patch_saved, and what the patch writes there.
constexpr WORD driverom_idle_addr[5] = {0xec9b, 0xeae4, 0xeae5, 0xeae8, 0xeae9};
constexpr BYTE driverom_idle_original[5] = {0x4c, 0xd0, 0x39, 0xd0, 0xdf};
constexpr BYTE driverom_idle_patch[5] = {0x00, 0xea, 0xea, 0xea, 0xea};

int driverom_index(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541: return DRIVEROM_1541;
    case DRIVE_TYPE_1541II: return DRIVEROM_1541II;
    case DRIVE_TYPE_1571: return DRIVEROM_1571;
    case DRIVE_TYPE_1581: return DRIVEROM_1581;
    case DRIVE_TYPE_2031: return DRIVEROM_2031;
    case DRIVE_TYPE_2040: return DRIVEROM_2040;
    case DRIVE_TYPE_3040: return DRIVEROM_3040;
    case DRIVE_TYPE_4040: return DRIVEROM_4040;
    case DRIVE_TYPE_1001: case DRIVE_TYPE_8050: case DRIVE_TYPE_8250: return DRIVEROM_1001;
    default: return -1;
    }
}

void driverom_sum_1541()
{
    unsigned long sum = 0;
    for (int i = 0x8000 - driverom_1541_size; i < 0x8000; i++)
        sum += driverom_1541[i];
    for (unsigned long known : DRIVEROM_1541_SUMS)
        if (sum == known)
            return;
    log_warning(drive_common_log, "Unknown 1541 ROM image.  Sum: %lu.", sum);
}

int driverom_load(int idx)
{
    const RomRow &row = driverom_rows[idx];
    const char *name = driverom_names[idx] ? driverom_names[idx] : row.factory;
    int got = sysfile_load(name, driverom_buffers[idx], row.min_size, row.max_size);
    if (idx == DRIVEROM_1541)
        driverom_1541_size = got < 0 ? 0 : got;
    if (got < 0) {
        log_error(drive_common_log, "%s ROM image not found.  Hardware-level %s emulation is not available.",
                  row.label, row.emulation);
        return -1;
    }
    driverom_is_loaded[idx] = true;
    if (idx == DRIVEROM_1541)
        driverom_sum_1541();
    return 0;
}

}  // namespace

int driverom_load_images()
{
    driverom_loading_enabled = true;
    bool any = false;
    for (int idx = 0; idx < DRIVEROM_COUNT; idx++)
        if (driverom_load(idx) == 0)
            any = true;
    if (any)
        return 0;
    log_error(drive_common_log, "No ROM image found at all!  Hardware-level emulation is not available.");
    return -1;
}

int drive_reload_rom(int type)
{
    int idx = driverom_index(type);
    if (idx < 0 || !driverom_loading_enabled)
        return 0;
    return driverom_load(idx);
}

bool driverom_loaded(int type)
{
    int idx = driverom_index(type);
    return idx >= 0 && driverom_is_loaded[idx];
}

void drive_check_1541_rom()
{
    driverom_sum_1541();
}

void drive_install_rom(int dnr)
{
    if (!drive_is_initialised())
        return;
    DriveState *d = &drive[dnr];
    int idx = driverom_index(d->type);
    if (idx < 0)
        return;
    const RomRow &row = driverom_rows[idx];
    // The 1541 buffer goes in whole, so a 16 KB image lands at $C000.
    int size = idx == DRIVEROM_1541 ? 0x8000 : row.max_size;
    std::memcpy(d->rom + row.place, driverom_buffers[idx], (size_t)size);
    driverom_idle_patched[dnr] = false;
}

void driverom_set_idle_patch(int dnr, int on)
{
    DriveState *d = &drive[dnr];
    if (on) {
        if (driverom_idle_patched[dnr])
            return;
        if (std::memcmp(d->idle_patch_saved, driverom_idle_original, 5) != 0) {
            log_warning(d->log, "The 1541 ROM has no known idle loop: the idle trap is left out.");
            return;
        }
        for (int i = 0; i < 5; i++)
            d->rom[driverom_idle_addr[i] & 0x7fff] = driverom_idle_patch[i];
        driverom_idle_patched[dnr] = true;
    } else if (driverom_idle_patched[dnr]) {
        for (int i = 0; i < 5; i++)
            d->rom[driverom_idle_addr[i] & 0x7fff] = d->idle_patch_saved[i];
        driverom_idle_patched[dnr] = false;
    }
}

void drive_patch_rom(int dnr)
{
    DriveState *d = &drive[dnr];
    if (d->type == DRIVE_TYPE_1541) {
        if (!driverom_idle_patched[dnr])
            for (int i = 0; i < 5; i++)
                d->idle_patch_saved[i] = d->rom[driverom_idle_addr[i] & 0x7fff];
        if (d->idle_method == DRIVE_IDLE_TRAP_IDLE)
            driverom_set_idle_patch(dnr, 1);
    } else if (d->type == DRIVE_TYPE_1581) {
        // The start-up skips its ROM sum, which the BRK below spoils, but
        // keeps the RAM test: it clears $0100-$1FFF and leaves the power-on
        // flag in $01FB that sends the DOS through its power-on path (disk
        // set up, boot file looked for). Without that path the directory
        // track stays 0 and a first LOAD"*" fails on track 0.
        d->rom[0xaf6f & 0x7fff] = 0x4c;  // JMP $AF8D
        d->rom[0xaf70 & 0x7fff] = 0x8d;
        d->rom[0xaf71 & 0x7fff] = 0xaf;
        d->rom[0xc0be & 0x7fff] = 0x00;
    }
}

int driverom_dos_byte(int vdrive_format, WORD addr)
{
    int idx, mask;
    switch (vdrive_format) {
    case VDRIVE_IMAGE_FORMAT_1541: idx = DRIVEROM_1541; mask = 0x3fff; break;
    case VDRIVE_IMAGE_FORMAT_1571: idx = DRIVEROM_1571; mask = 0x7fff; break;
    case VDRIVE_IMAGE_FORMAT_1581: idx = DRIVEROM_1581; mask = 0x7fff; break;
    case VDRIVE_IMAGE_FORMAT_8050: case VDRIVE_IMAGE_FORMAT_8250: idx = DRIVEROM_1001; mask = 0x3fff; break;
    case VDRIVE_IMAGE_FORMAT_2040: idx = DRIVEROM_2040; mask = 0x1fff; break;
    default: return -1;
    }
    if (!driverom_is_loaded[idx])
        return -1;
    // The 1541 image sits at the end of its 32 KB buffer.
    int base = idx == DRIVEROM_1541 ? 0x4000 : 0;
    return driverom_buffers[idx][base + (addr & mask)];
}

// --- settings -----------------------------------------------------------

char *driverom_names[DRIVEROM_COUNT];

int driverom_set_name(const char *name, int idx)
{
    if (driverom_names[idx] != nullptr && name != nullptr && std::strcmp(driverom_names[idx], name) == 0)
        return 0;
    util_replace_string(&driverom_names[idx], name);
    if (!driverom_loading_enabled)
        return 0;
    return driverom_load(idx);
}

void driverom_reset_for_tests()
{
    driverom_loading_enabled = false;
    driverom_1541_size = 0;
    for (int idx = 0; idx < DRIVEROM_COUNT; idx++)
        driverom_is_loaded[idx] = false;
    driverom_idle_patched[0] = driverom_idle_patched[1] = false;
}
