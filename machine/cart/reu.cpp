// The RAM expansion unit: a DMA controller with 128 KB to 16 MB of RAM that
// answers in I/O-2 ($DF00-$DFFF, register = address AND $0F).
//
//   reg  name             bits
//   0    status (r/o)     7 interrupt pending, 6 end of block, 5 verify
//                         error, 4 size of 256 KB or more
//   1    command          7 execute, 5 autoload, 4 start at once (0: wait
//                         for a store to $FF00), 1-0 stash/fetch/swap/verify
//   2-3  C64 address      low, high
//   4-6  expansion addr   low, high, bank (masked to the banks the size has)
//   7-8  length           low, high; 0 means 65536
//   9    interrupt mask   7 enable, 6 end of block, 5 verify error
//   10   address control  7 fixed C64 address, 6 fixed expansion address
//   11-15                 stored, read as $FF
//
// A transfer runs inside the store that starts it: each byte advances the
// main clock by one cycle (two for a swap) and lets the VIC-II catch up, so
// the processor resumes late by the transfer's length. C64 bytes go through
// mem_read/mem_store and see the current memory configuration.
//
// Invariants: while the unit holds RAM, the buffer has exactly the size of
// the setting REUsize and belongs to the image named by REUfilename (it is
// written there when the unit goes off and at exit); the unit is never on
// without RAM except where a caller sets reu_enabled by hand, so the
// transfer engine also checks the buffer. Expansion RAM that no image fills
// is zero. An image is read only when it has exactly the unit's size; an
// existing image is never replaced by a read failure, nor at all when it is
// read-only or of another size than the RAM, and every write goes
// to a temporary file in the same folder that is renamed over the image
// only when complete, so a crash mid-write leaves the previous image.
#include "machine/cart/reu.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "core/zfile.h"
#include "machine/cart/cartridge.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"

int reu_enabled;

namespace {

constexpr int REU_STATUS = 0;
constexpr int REU_COMMAND = 1;
constexpr int REU_MASK = 9;
constexpr int REU_CONTROL = 10;

constexpr BYTE STATUS_IRQ = 0x80;
constexpr BYTE STATUS_END_OF_BLOCK = 0x40;
constexpr BYTE STATUS_VERIFY_ERROR = 0x20;
constexpr BYTE STATUS_BIG = 0x10;

constexpr BYTE COMMAND_EXECUTE = 0x80;
constexpr BYTE COMMAND_AUTOLOAD = 0x20;
constexpr BYTE COMMAND_IMMEDIATE = 0x10;

constexpr BYTE CONTROL_FIX_C64 = 0x80;
constexpr BYTE CONTROL_FIX_REU = 0x40;

constexpr BYTE SNAPSHOT_MAJOR = 0;
constexpr BYTE SNAPSHOT_MINOR = 0;
constexpr const char SNAPSHOT_NAME[] = "REU1764";

constexpr int reu_sizes_kb[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384};

LogHandle reu_log = LOG_HANDLE_DEFAULT;

int reu_size_kb = 512;    // the setting REUsize
DWORD reu_size = 0x80000;  // the same in bytes
char *reu_filename;       // the setting REUfilename

BYTE *reu_ram;      // reu_ram_size bytes, or null
DWORD reu_ram_size;  // equals reu_size once a switch-on has finished
BYTE reu_regs[16];
bool reu_armed;
bool reu_busy;  // a transfer runs: its own stores to $DF01/$FF00 start none

bool reu_size_known(long kb)
{
    for (int s : reu_sizes_kb)
        if (s == kb)
            return true;
    return false;
}

void reu_reset_registers()
{
    memset(reu_regs, 0, sizeof reu_regs);
    reu_regs[REU_STATUS] = reu_size_kb >= 256 ? (STATUS_END_OF_BLOCK | STATUS_BIG) : STATUS_END_OF_BLOCK;
    reu_regs[REU_COMMAND] = 0x4a;
    reu_armed = false;
}

void reu_raise_irq()
{
    reu_regs[REU_STATUS] |= STATUS_IRQ;
    if (!interrupt_get_irq(&maincpu_int_status, I_REU))
        interrupt_set_irq(&maincpu_int_status, I_REU, 1, maincpu_clk);
}

// A unit without RAM is off: its interrupt goes too, since I/O-2 no longer
// reaches the status register that would acknowledge it.
void reu_free_ram()
{
    free(reu_ram);
    reu_ram = nullptr;
    reu_ram_size = 0;
    reu_regs[REU_STATUS] &= (BYTE)~STATUS_IRQ;
    if (interrupt_get_irq(&maincpu_int_status, I_REU))
        interrupt_set_irq(&maincpu_int_status, I_REU, 0, maincpu_clk);
}

// --- the image file -------------------------------------------------------------

// The image's path (heap), or null when the unit has no image.
char *reu_image_path()
{
    if (reu_filename == nullptr || reu_filename[0] == '\0')
        return nullptr;
    if (strchr(reu_filename, '/') != nullptr)
        return stralloc(reu_filename);
    return util_join_strings(platform_config_dir(), "/", reu_filename, nullptr);
}

// Reads the image into the RAM: 0 read, 1 no such file, -1 refused (the
// reason logged). The file must have exactly the unit's size: a shorter one
// would leave stale bytes, a longer one would be cut at the next write.
int reu_read_image(const char *path)
{
    // Asked before the open, which a named pipe would hold until a writer
    // comes.
    if (zfile_check_plain(path) < 0) {
        log_error(reu_log, "REU image `%s' is not a plain file.", path);
        return -1;
    }
    FILE *f = platform_sys.fopen(path, "rb");
    if (f == nullptr) {
        if (errno == ENOENT)
            return 1;
        log_error(reu_log, "Cannot open REU image `%s': %s.", path, strerror(errno));
        return -1;
    }
    int rc = 0;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        log_error(reu_log, "REU image `%s' is not a plain file.", path);
        rc = -1;
    } else if ((unsigned long long)st.st_size != reu_size) {
        log_error(reu_log, "REU image `%s' has %lld bytes, a %dKB unit needs %lu; the file is left alone.", path,
                  (long long)st.st_size, reu_size_kb, (unsigned long)reu_size);
        rc = -1;
    } else if (fread(reu_ram, 1, reu_size, f) != reu_size) {
        log_error(reu_log, "Cannot read REU image `%s': %s.", path, ferror(f) ? strerror(errno) : "file shrank");
        rc = -1;
    }
    platform_sys.fclose(f);
    return rc;
}

// An existing image that the RAM must not replace: one the user made
// read-only (the rename below would pass over that), or one of another size
// (the RAM came from a snapshot of another unit). -1 with the reason logged,
// else 0.

int reu_image_protected(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    if (platform_file_read_only(path)) {
        log_error(reu_log, "REU image `%s' is read-only; the file is left alone.", path);
        return -1;
    }
    if ((unsigned long long)st.st_size != reu_ram_size) {
        log_error(reu_log, "REU image `%s' has %lld bytes, the %luKB of the unit do not fit; the file is left alone.",
                  path, (long long)st.st_size, (unsigned long)(reu_ram_size / 1024));
        return -1;
    }
    return 0;
}

// Writes the RAM to a new file beside the image, then renames it over the
// image: 0, or -1 with the reason logged and the old image untouched.
int reu_write_image(const char *path)
{
    if (strchr(reu_filename, '/') == nullptr)
        platform_make_config_dir();

    char *temp = nullptr;
    FILE *out = platform_replace_open(path, "wb", &temp);
    if (out == nullptr) {
        log_error(reu_log, "Cannot create a temporary file beside `%s': %s.", path, strerror(errno));
        return -1;
    }
    int ok = platform_sys.fwrite(reu_ram, 1, reu_ram_size, out) == reu_ram_size;
    if (platform_replace_commit(out, &temp, path, ok) != 0) {
        log_error(reu_log, "Cannot write `%s': %s.", path, strerror(errno));
        return -1;
    }
    return 0;
}

// Writes the image (when the unit has one) and frees the RAM; a failed
// write keeps the RAM, so nothing is lost.
int reu_save_and_free()
{
    if (reu_ram == nullptr)
        return 0;
    char *path = reu_image_path();
    if (path != nullptr && reu_image_protected(path) < 0) {
        // Nothing can be saved there, and keeping the unit on would not
        // change that: the RAM goes, as the log says.
        log_error(reu_log, "The unit's RAM is not written to %s.", path);
        free(path);
        path = nullptr;
    }
    if (path != nullptr) {
        if (reu_write_image(path) < 0) {
            log_error(reu_log, "Writing REU image %s failed.", path);
            free(path);
            return -1;
        }
        log_message(reu_log, "Writing REU image %s.", path);
        free(path);
    }
    reu_free_ram();
    return 0;
}

// After a size or image change while on: the new image may be refused, and
// the unit never runs without RAM.
void reu_reactivate()
{
    if (reu_activate() < 0) {
        reu_enabled = 0;
        log_error(reu_log, "RAM expansion unit switched off.");
    }
}

// --- settings and options -----------------------------------------------------------

bool reu_cartridge_allows()
{
    int kind = cartridge_get_active_kind();
    return kind == CARTRIDGE_NONE || kind == CARTRIDGE_EXPERT || kind == CARTRIDGE_RETRO_REPLAY ||
           kind == CARTRIDGE_SUPER_SNAPSHOT_V5;
}

int reu_set_enabled(int value, int)
{
    if (!value) {
        if (reu_enabled && reu_deactivate() < 0)
            return -1;
        reu_enabled = 0;
        return 0;
    }
    if (!reu_cartridge_allows())
        return -1;
    if (!reu_enabled && reu_activate() < 0) {
        // The image could not be used and the log says why. The unit stays
        // off, as it left the factory, and whatever set it (an option, a
        // line of orba.ini) does not stop start-up: the same outcome in
        // whichever order -reu and -reuimage come.
        log_error(reu_log, "RAM expansion unit switched off.");
        return 0;
    }
    reu_enabled = 1;
    return 0;
}

int reu_set_size(int value, int)
{
    if (value == reu_size_kb)
        return 0;
    if (!reu_size_known(value)) {
        log_error(reu_log, "Unknown REU size %ld.", (long)value);
        return -1;
    }
    if (reu_enabled) {
        reu_deactivate();
        reu_size_kb = value;
        reu_size = (DWORD)value * 1024;
        reu_reactivate();
    } else {
        reu_size_kb = value;
        reu_size = (DWORD)value * 1024;
    }
    return 0;
}

int reu_set_filename(const char *value, int)
{
    if (value == nullptr)
        value = "";
    if (reu_filename != nullptr && strcmp(value, reu_filename) == 0)
        return 0;
    if (reu_enabled) {
        reu_deactivate();
        util_replace_string(&reu_filename, value);
        reu_reactivate();
    } else {
        util_replace_string(&reu_filename, value);
    }
    return 0;
}

const Resource reu_resources[] = {
    resource_int("REU", 0, &reu_enabled, reu_set_enabled),
    resource_int("REUsize", 512, &reu_size_kb, reu_set_size),
    resource_string("REUfilename", "", &reu_filename, reu_set_filename),
    RESOURCE_LIST_END,
};

const CmdlineOption reu_options[] = {
    {"-reu", SET_RESOURCE, 0, nullptr, 0, "REU", 1, nullptr, "Enable the RAM expansion unit"},
    {"+reu", SET_RESOURCE, 0, nullptr, 0, "REU", 0, nullptr, "Disable the RAM expansion unit"},
    {"-reuimage", SET_RESOURCE, 1, nullptr, 0, "REUfilename", 0, "<name>", "Specify name of REU image"},
    {"-reusize", SET_RESOURCE, 1, nullptr, 0, "REUsize", 0, "<size in KB>", "Size of the RAM expansion unit"},
    CMDLINE_LIST_END,
};

}  // namespace

// --- registers ----------------------------------------------------------------------

BYTE reu_peek(WORD reg)
{
    reg &= 0x0f;
    switch (reg) {
    case 6:
        return (BYTE)(reu_regs[6] | 0xf8);
    case REU_MASK:
        return (BYTE)(reu_regs[REU_MASK] | 0x1f);
    case REU_CONTROL:
        return (BYTE)(reu_regs[REU_CONTROL] | 0x3f);
    case 11: case 12: case 13: case 14: case 15:
        return 0xff;
    default:
        return reu_regs[reg];
    }
}

BYTE reu_read(WORD reg)
{
    machine_run_pending_alarms(0);
    BYTE value = reu_peek(reg);
    if ((reg & 0x0f) == REU_STATUS) {
        reu_regs[REU_STATUS] &= (BYTE)~(STATUS_IRQ | STATUS_END_OF_BLOCK | STATUS_VERIFY_ERROR);
        if (interrupt_get_irq(&maincpu_int_status, I_REU))
            interrupt_set_irq(&maincpu_int_status, I_REU, 0, maincpu_clk);
    }
    return value;
}

void reu_store(WORD reg, BYTE value)
{
    reg &= 0x0f;
    if (reg == REU_STATUS)
        return;
    machine_run_pending_alarms(maincpu_rmw_flag + 1);
    reu_regs[reg] = value;
    if (reg == REU_COMMAND && (value & COMMAND_EXECUTE))
        reu_dma(value & COMMAND_IMMEDIATE);
}

// --- the transfer engine ------------------------------------------------------------

void reu_dma(int request)
{
    if (!reu_enabled || reu_ram == nullptr || reu_busy)
        return;
    if (request == 0) {
        reu_armed = true;
        return;
    }
    if (request < 0 && !reu_armed)
        return;
    reu_armed = false;
    reu_busy = true;

    const DWORD wrap = reu_ram_size - 1;  // sizes are powers of two
    const DWORD bank_mask = reu_ram_size / 0x10000 - 1;
    WORD host = (WORD)(reu_regs[2] | reu_regs[3] << 8);
    DWORD addr = reu_regs[4] | (DWORD)reu_regs[5] << 8 | (DWORD)(reu_regs[6] & bank_mask) << 16;
    DWORD length = reu_regs[7] | (DWORD)reu_regs[8] << 8;
    if (length == 0)
        length = 0x10000;
    const WORD host_step = (reu_regs[REU_CONTROL] & CONTROL_FIX_C64) ? 0 : 1;
    const DWORD addr_step = (reu_regs[REU_CONTROL] & CONTROL_FIX_REU) ? 0 : 1;

    switch (reu_regs[REU_COMMAND] & 3) {
    case 0:  // stash
        for (DWORD i = 0; i < length; i++) {
            maincpu_clk++;
            machine_run_pending_alarms(0);
            reu_ram[addr & wrap] = mem_read(host);
            host = (WORD)(host + host_step);
            addr += addr_step;
        }
        reu_regs[REU_STATUS] |= STATUS_END_OF_BLOCK;
        break;
    case 1:  // fetch
        for (DWORD i = 0; i < length; i++) {
            maincpu_clk++;
            mem_store(host, reu_ram[addr & wrap]);
            machine_run_pending_alarms(0);
            host = (WORD)(host + host_step);
            addr += addr_step;
        }
        reu_regs[REU_STATUS] |= STATUS_END_OF_BLOCK;
        break;
    case 2:  // swap: a read and a write cycle per byte
        for (DWORD i = 0; i < length; i++) {
            BYTE old = reu_ram[addr & wrap];
            maincpu_clk++;
            machine_run_pending_alarms(0);
            reu_ram[addr & wrap] = mem_read(host);
            mem_store(host, old);
            maincpu_clk++;
            machine_run_pending_alarms(0);
            host = (WORD)(host + host_step);
            addr += addr_step;
        }
        reu_regs[REU_STATUS] |= STATUS_END_OF_BLOCK;
        break;
    default: {  // verify
        reu_regs[REU_STATUS] &= (BYTE)~(STATUS_END_OF_BLOCK | STATUS_VERIFY_ERROR);
        bool mismatch = false;
        DWORD left = 0;
        for (DWORD i = 0; i < length; i++) {
            maincpu_clk++;
            machine_run_pending_alarms(0);
            bool same = reu_ram[addr & wrap] == mem_read(host);
            host = (WORD)(host + host_step);
            addr += addr_step;
            if (!same) {
                mismatch = true;
                left = length - i - 1;
                break;
            }
        }
        if (mismatch) {
            reu_regs[REU_STATUS] |= STATUS_VERIFY_ERROR;
            if (reu_regs[REU_MASK] & 0xa0)
                reu_raise_irq();
            reu_regs[7] = (BYTE)left;
            reu_regs[8] = (BYTE)(left >> 8);
        } else {
            reu_regs[REU_STATUS] |= STATUS_END_OF_BLOCK;
            reu_regs[7] = 1;
            reu_regs[8] = 0;
        }
        break;
    }
    }

    if (!(reu_regs[REU_COMMAND] & COMMAND_AUTOLOAD)) {
        if (!(reu_regs[REU_CONTROL] & CONTROL_FIX_C64)) {
            reu_regs[2] = (BYTE)host;
            reu_regs[3] = (BYTE)(host >> 8);
        }
        if (!(reu_regs[REU_CONTROL] & CONTROL_FIX_REU)) {
            reu_regs[4] = (BYTE)addr;
            reu_regs[5] = (BYTE)(addr >> 8);
            reu_regs[6] = (BYTE)(addr >> 16);
        }
    }
    reu_regs[REU_COMMAND] &= (BYTE)~COMMAND_EXECUTE;
    if ((reu_regs[REU_MASK] & 0xc0) == 0xc0)
        reu_raise_irq();
    reu_busy = false;
}

// --- switching on and off -----------------------------------------------------------

int reu_activate()
{
    if (reu_size == 0)
        return 0;
    if (reu_ram == nullptr) {
        reu_ram = (BYTE *)xcalloc(1, reu_size);
    } else if (reu_ram_size != reu_size) {
        // A kept buffer (its image could not be written) keeps its first
        // bytes; what the new size adds is zero.
        reu_ram = (BYTE *)xrealloc(reu_ram, reu_size);
        if (reu_size > reu_ram_size)
            memset(reu_ram + reu_ram_size, 0, reu_size - reu_ram_size);
    }
    reu_ram_size = reu_size;
    log_message(reu_log, "%dKB unit installed.", reu_size_kb);

    char *path = reu_image_path();
    if (path != nullptr) {
        int rc = reu_read_image(path);
        if (rc == 0) {
            log_message(reu_log, "Reading REU image %s.", path);
            if (platform_file_read_only(path))
                log_message(reu_log, "The image is read-only: the unit's RAM will not be written back.");
        } else {
            log_error(reu_log, "Reading REU image %s failed.", path);
            // Only a missing image is created; an existing one that cannot
            // be used stays as it is, and the unit stays off.
            if (rc < 0 || reu_write_image(path) < 0) {
                if (rc > 0)
                    log_error(reu_log, "Creating REU image %s failed.", path);
                free(path);
                reu_free_ram();
                return -1;
            }
            log_message(reu_log, "Creating REU image %s.", path);
        }
        free(path);
    }
    reu_reset_registers();
    return 0;
}

int reu_deactivate()
{
    return reu_save_and_free();
}

BYTE *reu_get_ram(DWORD *size)
{
    if (size != nullptr)
        *size = reu_ram_size;
    return reu_ram;
}

// --- machine layer hooks ------------------------------------------------------------

int reu_resources_init()
{
    reu_size_kb = 512;
    reu_size = 0x80000;
    return resources_register(reu_resources);
}

int reu_cmdline_options_init()
{
    return cmdline_register_options(reu_options);
}

void reu_init()
{
    if (reu_log == LOG_HANDLE_DEFAULT)
        reu_log = log_open("REU");
}

void reu_reset()
{
    reu_reset_registers();
}

void reu_shutdown()
{
    reu_save_and_free();
}

// --- snapshot -----------------------------------------------------------------------
//
// "REU1764" 0.0: size in KB (dword), registers 0-15, the whole RAM.

int reu_write_snapshot_module(Snapshot *s)
{
    if (reu_ram == nullptr) {
        log_error(reu_log, "The unit has no RAM to save.");
        return -1;
    }
    SnapshotModule *m = snapshot_module_create(s, SNAPSHOT_NAME, SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
    if (m == nullptr)
        return -1;
    if (snapshot_module_write_dword(m, (DWORD)(reu_ram_size / 1024)) < 0 ||
        snapshot_module_write_byte_array(m, reu_regs, sizeof reu_regs) < 0 ||
        snapshot_module_write_byte_array(m, reu_ram, reu_ram_size) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

namespace {

// Reads the module's registers and RAM into new storage, so a bad module
// changes nothing. The RAM buffer (heap) is returned in *ram.
int reu_read_module_body(SnapshotModule *m, BYTE *regs, BYTE **ram, DWORD *size_kb)
{
    DWORD kb = 0;
    if (snapshot_module_read_dword(m, &kb) < 0)
        return -1;
    if (kb > 16384) {
        log_error(reu_log, "Size %ld in snapshot not supported.", (long)kb);
        return -1;
    }
    if (!reu_size_known((long)kb)) {
        // No unit of that size exists to take the RAM.
        log_error(reu_log, "Unknown REU size %ld.", (long)kb);
        return -1;
    }
    BYTE *buffer = (BYTE *)xmalloc((size_t)kb * 1024);
    if (snapshot_module_read_byte_array(m, regs, 16) < 0 ||
        snapshot_module_read_byte_array(m, buffer, (unsigned int)(kb * 1024)) < 0) {
        free(buffer);
        return -1;
    }
    *ram = buffer;
    *size_kb = kb;
    return 0;
}

}  // namespace

int reu_read_snapshot_module(Snapshot *s)
{
    BYTE major = 0, minor = 0;
    SnapshotModule *m = snapshot_module_open(s, SNAPSHOT_NAME, &major, &minor);
    int rc = -1;
    BYTE regs[16];
    BYTE *ram = nullptr;
    DWORD kb = 0;
    if (m != nullptr) {
        if (major != SNAPSHOT_MAJOR)
            log_error(reu_log, "Major version %d not valid; should be %d.", major, SNAPSHOT_MAJOR);
        else if (!reu_enabled && !reu_cartridge_allows())
            log_error(reu_log, "The attached cartridge leaves no room for the unit; its snapshot is not read.");
        else
            rc = reu_read_module_body(m, regs, &ram, &kb);
        snapshot_module_close(m);
    }
    if (rc < 0) {
        // The memory snapshot marks the unit off: its RAM goes to the image
        // first, as on switching off.
        reu_deactivate();
        return -1;
    }

    // The snapshot's RAM replaces the unit's: a unit of another size gives
    // its old RAM to its image first; no image is read, the snapshot
    // supplies the content.
    if (reu_ram != nullptr && (DWORD)kb * 1024 != reu_ram_size)
        reu_deactivate();
    reu_free_ram();
    reu_size_kb = (int)kb;
    reu_size = kb * 1024;
    reu_ram = ram;
    reu_ram_size = reu_size;
    reu_enabled = 1;
    memcpy(reu_regs, regs, sizeof reu_regs);
    reu_armed = false;
    interrupt_restore_irq(&maincpu_int_status, I_REU, reu_regs[REU_STATUS] & STATUS_IRQ);
    return 0;
}
