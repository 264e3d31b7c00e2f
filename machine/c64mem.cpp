// What fills the memory images: the RAM power-up pattern, the Kernal, BASIC
// and character ROMs loaded through the system-file locator with the
// checksums that recognise known Kernal and BASIC images, the in-place
// Kernal revision patch, the byte access to the ROM images that the Kernal
// traps use, and the snapshot modules "C64MEM" and "C64ROM".
//
// Invariants:
// - Until mem_load has begun, the ROM name setters only store the name; the
//   reloads here return 0 without loading.
// - The Kernal traps (the BRK bytes of the trap manager) are taken out of
//   the Kernal image before anything is loaded into it or its checksum is
//   taken, and put back into the new image afterwards, by switching the
//   setting VirtualDevices off and on again. A stored snapshot Kernal holds
//   the traps.
// - A snapshot read that fails part-way leaves the RAM and the ROM images
//   as they were: the data is staged and copied only once it is complete.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/sysfile.h"
#include "machine/cart/reu.h"
#include "machine/mem.h"

static LogHandle mem_log = LOG_HANDLE_NONE;
static int mem_rom_loading;

constexpr int MEM_KERNAL_SIZE = 0x2000;
constexpr int MEM_BASIC_SIZE = 0x2000;
constexpr int MEM_CHARGEN_SIZE = 0x1000;
constexpr BYTE MEM_SNAPSHOT_MAJOR = 0;
constexpr BYTE MEM_SNAPSHOT_MINOR = 0;

static void mem_log_open()
{
    if (mem_log == LOG_HANDLE_NONE)
        mem_log = log_open("C64MEM");
}

// --- Kernal revision patch --------------------------------------------------

// The 166 bytes at 19 places in which the Kernal revisions differ. The bytes
// of each revision are not part of this build: a revision is accepted only
// when every entry has its column.
static const MemKernalPatch mem_kernal_patch_builtin[] = {
    {3, 0xe42d, {}},  {54, 0xe477, {}}, {21, 0xe4c8, {}}, {1, 0xe535, {}},
    {30, 0xe57c, {}}, {1, 0xe5ef, {}},  {2, 0xe5f4, {}},  {2, 0xe622, {}},
    {12, 0xea07, {}}, {14, 0xecd9, {}}, {3, 0xef94, {}},  {15, 0xf0d8, {}},
    {1, 0xf387, {}},  {1, 0xf4b7, {}},  {1, 0xf5f9, {}},  {1, 0xf81f, {}},
    {1, 0xf82c, {}},  {1, 0xff80, {}},  {2, 0xfff8, {}},  {0, 0, {}},
};

static const MemKernalPatch *mem_kernal_patch = mem_kernal_patch_builtin;

void mem_set_kernal_patch_table(const MemKernalPatch *table)
{
    mem_kernal_patch = table ? table : mem_kernal_patch_builtin;
}

static int mem_patch_column(int revision)
{
    switch (revision) {
    case 0:
        return 0;
    case 3:
        return 1;
    case 67:
        return 2;
    case 100:
    case 4064:
        return 3;
    default:
        return -1;
    }
}

static bool mem_patch_column_present(int column)
{
    for (const MemKernalPatch *p = mem_kernal_patch; p->count > 0; p++)
        if (p->column[column] == nullptr)
            return false;
    return true;
}

int mem_patch_kernal(const char *text)
{
    if (text == nullptr || *text == '\0')
        return 0;

    int revision;
    bool digits = true;
    for (const char *c = text; *c; c++)
        if (!isdigit((unsigned char)*c))
            digits = false;
    if (digits) {
        // A number too large for any revision is refused below.
        long value = strtol(text, nullptr, 10);
        revision = value > INT_MAX ? INT_MAX : (int)value;
    } else if (strcasecmp(text, "sx") == 0) {
        revision = 67;
    } else {
        log_error(LOG_HANDLE_DEFAULT, "Invalid ROM revision `%s'.", text);
        return -1;
    }

    if (mem_rom_trap_read(0xff80) == revision) {
        log_warning(LOG_HANDLE_DEFAULT, "ROM not patched: Already revision #%d.", revision);
        return 0;
    }

    int column = mem_patch_column(revision);
    if (column < 0 || !mem_patch_column_present(column)) {
        log_error(LOG_HANDLE_DEFAULT, "Cannot patch ROM to revision #%d.", revision);
        return -1;
    }

    log_message(LOG_HANDLE_DEFAULT, "Installing ROM patch for revision #%d:", revision);
    for (const MemKernalPatch *p = mem_kernal_patch; p->count > 0; p++) {
        log_message(LOG_HANDLE_DEFAULT, "%.4X (%d byte%s)", p->address, p->count,
                    p->count > 1 ? "s" : "");
        for (int i = 0; i < p->count; i++)
            mem_rom_trap_store((WORD)(p->address + i), p->column[column][i]);
    }
    log_message(LOG_HANDLE_DEFAULT, "Patch installed.");
    return 0;
}

// --- checksums --------------------------------------------------------------

static WORD mem_sum(const BYTE *image, int size)
{
    WORD sum = 0;
    for (int i = 0; i < size; i++)
        sum = (WORD)(sum + image[i]);
    return sum;
}

int mem_kernal_checksum()
{
    mem_log_open();
    WORD sum = mem_sum(mem_kernal_rom, MEM_KERNAL_SIZE);
    int revision = mem_kernal_rom[0x1f80];
    log_message(mem_log, "Kernal rev #%d.", revision);

    bool unknown = (revision == 0 && sum != 50955) ||
                   (revision == 3 && sum != 50954 && sum != 50633) ||
                   (revision == 67 && sum != 50955) || (revision == 100 && sum != 49680);
    if (unknown) {
        log_warning(mem_log, "Warning: Unknown Kernal image.  Sum: %d ($%04X).", sum, sum);
        return 0;
    }

    const char *wanted = nullptr;
    if (resources_get_value("KernalRev", &wanted) == 0 && wanted != nullptr && *wanted != '\0')
        return mem_patch_kernal(wanted) < 0 ? -1 : 0;
    return 0;
}

int mem_basic_checksum()
{
    mem_log_open();
    WORD sum = mem_sum(mem_basic_rom, MEM_BASIC_SIZE);
    if (sum != 15702)
        log_warning(mem_log, "Warning: Unknown Basic image.  Sum: %d ($%04X).", sum, sum);
    return 0;
}

// --- Kernal traps around image changes --------------------------------------

// Takes the trap opcodes out of the Kernal image (when the trap manager is
// there and VirtualDevices is on); *saved receives the value to give back.
static bool mem_traps_suspend(int *saved)
{
    if (resources_get_value("VirtualDevices", saved) < 0)
        return false;
    if (*saved)
        resources_set_value("VirtualDevices", 0);
    return true;
}

static void mem_traps_resume(bool known, int saved)
{
    if (known && saved)
        resources_set_value("VirtualDevices", saved);
}

// --- ROM loading --------------------------------------------------------------

static int mem_load_kernal_image(const char *name)
{
    int saved = 0;
    bool known = mem_traps_suspend(&saved);
    if (sysfile_load(name, mem_kernal_rom, MEM_KERNAL_SIZE, MEM_KERNAL_SIZE) < 0) {
        log_error(mem_log, "Couldn't load kernal ROM `%s'.", name);
        mem_traps_resume(known, saved);
        return -1;
    }
    mem_kernal_checksum();
    mem_traps_resume(known, saved);
    return 0;
}

static int mem_load_basic_image(const char *name)
{
    if (sysfile_load(name, mem_basic_rom, MEM_BASIC_SIZE, MEM_BASIC_SIZE) < 0) {
        log_error(mem_log, "Couldn't load basic ROM `%s'.", name);
        return -1;
    }
    mem_basic_checksum();
    return 0;
}

static int mem_load_chargen_image(const char *name)
{
    if (sysfile_load(name, mem_chargen_rom, MEM_CHARGEN_SIZE, MEM_CHARGEN_SIZE) < 0) {
        log_error(mem_log, "Couldn't load character ROM `%s'.", name);
        return -1;
    }
    return 0;
}

void mem_powerup()
{
    for (int i = 0; i < 0x10000; i += 0x80) {
        memset(mem_ram + i, 0x00, 0x40);
        memset(mem_ram + i + 0x40, 0xff, 0x40);
    }
}

int mem_load()
{
    mem_powerup();
    mem_log_open();
    mem_rom_loading = 1;

    const char *name = nullptr;
    if (resources_get_value("KernalName", &name) < 0 || mem_load_kernal_image(name) < 0)
        return -1;
    if (resources_get_value("BasicName", &name) < 0 || mem_load_basic_image(name) < 0)
        return -1;
    if (resources_get_value("ChargenName", &name) < 0 || mem_load_chargen_image(name) < 0)
        return -1;
    return 0;
}

int mem_load_kernal(const char *name)
{
    return mem_rom_loading ? mem_load_kernal_image(name) : 0;
}

int mem_load_basic(const char *name)
{
    return mem_rom_loading ? mem_load_basic_image(name) : 0;
}

int mem_load_chargen(const char *name)
{
    return mem_rom_loading ? mem_load_chargen_image(name) : 0;
}

BYTE mem_rom_trap_read(WORD addr)
{
    switch (addr & 0xf000) {
    case 0xa000:
    case 0xb000:
        return mem_basic_rom[addr & 0x1fff];
    case 0xd000:
        return mem_chargen_rom[addr & 0x0fff];
    case 0xe000:
    case 0xf000:
        return mem_kernal_rom[addr & 0x1fff];
    default:
        return 0;
    }
}

void mem_rom_trap_store(WORD addr, BYTE value)
{
    switch (addr & 0xf000) {
    case 0xa000:
    case 0xb000:
        mem_basic_rom[addr & 0x1fff] = value;
        break;
    case 0xd000:
        mem_chargen_rom[addr & 0x0fff] = value;
        break;
    case 0xe000:
    case 0xf000:
        mem_kernal_rom[addr & 0x1fff] = value;
        break;
    default:
        break;
    }
}

// --- snapshot -----------------------------------------------------------------

// "C64MEM" 0.0: data ($01), dir ($00), exrom, game, 64 KB RAM.
// "C64ROM" 0.0: Kernal (8 KB), BASIC (8 KB), character ROM (4 KB).

int mem_write_snapshot_module(Snapshot *s, int save_roms)
{
    SnapshotModule *m = snapshot_module_create(s, "C64MEM", MEM_SNAPSHOT_MAJOR, MEM_SNAPSHOT_MINOR);
    if (m == nullptr)
        return -1;
    if (snapshot_module_write_byte(m, mem_pport.data) < 0 ||
        snapshot_module_write_byte(m, mem_pport.dir) < 0 ||
        snapshot_module_write_byte(m, mem_exrom) < 0 ||
        snapshot_module_write_byte(m, mem_game) < 0 ||
        snapshot_module_write_byte_array(m, mem_ram, 0x10000) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0)
        return -1;

    if (save_roms) {
        m = snapshot_module_create(s, "C64ROM", MEM_SNAPSHOT_MAJOR, MEM_SNAPSHOT_MINOR);
        if (m == nullptr)
            return -1;
        // The stored Kernal carries the trap opcodes.
        int saved = 0;
        bool known = resources_get_value("VirtualDevices", &saved) == 0;
        if (known)
            resources_set_value("VirtualDevices", 1);
        int rc = 0;
        if (snapshot_module_write_byte_array(m, mem_kernal_rom, MEM_KERNAL_SIZE) < 0 ||
            snapshot_module_write_byte_array(m, mem_basic_rom, MEM_BASIC_SIZE) < 0 ||
            snapshot_module_write_byte_array(m, mem_chargen_rom, MEM_CHARGEN_SIZE) < 0)
            rc = -1;
        if (known)
            resources_set_value("VirtualDevices", saved);
        if (rc < 0) {
            snapshot_module_close(m);
            return -1;
        }
        if (snapshot_module_close(m) < 0)
            return -1;
    }

    if (reu_enabled && reu_write_snapshot_module(s) < 0)
        return -1;
    return 0;
}

static bool mem_snapshot_version_ok(SnapshotModule *m, BYTE major, BYTE minor)
{
    if (major == MEM_SNAPSHOT_MAJOR && minor == MEM_SNAPSHOT_MINOR)
        return true;
    mem_log_open();
    log_error(mem_log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
              MEM_SNAPSHOT_MAJOR, MEM_SNAPSHOT_MINOR);
    snapshot_module_close(m);
    return false;
}

// Staging for a snapshot read, so that a short module changes nothing.
static BYTE mem_stage_ram[0x10000];
static BYTE mem_stage_kernal[MEM_KERNAL_SIZE];
static BYTE mem_stage_basic[MEM_BASIC_SIZE];
static BYTE mem_stage_chargen[MEM_CHARGEN_SIZE];

static int mem_read_rom_module(Snapshot *s)
{
    BYTE major = 0, minor = 0;
    SnapshotModule *m = snapshot_module_open(s, "C64ROM", &major, &minor);
    if (m == nullptr)
        return 0;  // ROMs are optional: keep the current images
    if (!mem_snapshot_version_ok(m, major, minor))
        return -1;

    if (snapshot_module_read_byte_array(m, mem_stage_kernal, MEM_KERNAL_SIZE) < 0 ||
        snapshot_module_read_byte_array(m, mem_stage_basic, MEM_BASIC_SIZE) < 0 ||
        snapshot_module_read_byte_array(m, mem_stage_chargen, MEM_CHARGEN_SIZE) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);

    // The stored Kernal carries the trap opcodes: with VirtualDevices on
    // while the images are replaced, switching it off takes them out again,
    // so the checksum sees the clean image; switching back puts them in.
    int saved = 0;
    bool known = resources_get_value("VirtualDevices", &saved) == 0;
    if (known)
        resources_set_value("VirtualDevices", 1);
    memcpy(mem_kernal_rom, mem_stage_kernal, MEM_KERNAL_SIZE);
    memcpy(mem_basic_rom, mem_stage_basic, MEM_BASIC_SIZE);
    memcpy(mem_chargen_rom, mem_stage_chargen, MEM_CHARGEN_SIZE);
    if (known)
        resources_set_value("VirtualDevices", 0);
    mem_kernal_checksum();
    mem_basic_checksum();
    if (known)
        resources_set_value("VirtualDevices", saved);
    return 0;
}

int mem_read_snapshot_module(Snapshot *s)
{
    BYTE major = 0, minor = 0;
    SnapshotModule *m = snapshot_module_open(s, "C64MEM", &major, &minor);
    if (m == nullptr)
        return -1;
    if (!mem_snapshot_version_ok(m, major, minor))
        return -1;

    BYTE data, dir, exrom, game;
    if (snapshot_module_read_byte(m, &data) < 0 || snapshot_module_read_byte(m, &dir) < 0 ||
        snapshot_module_read_byte(m, &exrom) < 0 || snapshot_module_read_byte(m, &game) < 0 ||
        snapshot_module_read_byte_array(m, mem_stage_ram, 0x10000) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    mem_pport.data = data;
    mem_pport.dir = dir;
    mem_exrom = exrom ? 1 : 0;
    mem_game = game ? 1 : 0;
    memcpy(mem_ram, mem_stage_ram, sizeof mem_ram);
    mem_port_restart_falloff();
    mem_update_config();
    snapshot_module_close(m);

    if (mem_read_rom_module(s) < 0)
        return -1;

    reu_enabled = reu_read_snapshot_module(s) == 0 ? 1 : 0;
    return 0;
}
