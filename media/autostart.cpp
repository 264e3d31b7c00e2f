// Autostart (see autostart.h).
//
// States: 0 idle, 1 turned off, 2-4 tape (wait for READY., for PRESS PLAY
// ON TAPE, for READY. again), 5 disk or program file (wait for READY.),
// 6 disk load under way (the serial callbacks move on), 7 snapshot (wait for
// READY.), 8 done. Nothing is compared before the main clock reaches the
// minimum cycle count, so the Kernal's start-up screen is never mistaken
// for a prompt. Autostart's own reset sets a flag so that its reset hook
// keeps the state; any other reset cancels it.
//
// Screen check: the line above the cursor (or the cursor line) is compared
// with the text as screen codes (character AND 63); a space where a
// character was expected means "not yet", anything else "other text".
#include "media/autostart.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/charset.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "core/zfile.h"
#include "core/platform/platform.h"
#include "drive/drive.h"
#include "machine/cart/cartridge.h"
#include "machine/cart/crt.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/datasette.h"
#include "media/imagecontents.h"
#include "media/p00.h"
#include "media/serial.h"
#include "media/tape.h"
#include "media/vdrive.h"
#include "media/vdrive-bam.h"

static struct {
    int state;
    int enabled;
    Clock min_cycles;
    int handle_tde;
    int blnsw, pnt, pntr, lnmx;
    char *program_name;
    int load_only;
    int saved_tde;
    int reset_requested;
    int tap_attached;  // the tape just attached is a TAP image (PLAY must be pressed)
    LogHandle log;
} autostart = {0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, LOG_HANDLE_NONE};

int autostart_init(Clock min_cycles, int handle_tde, int blnsw, int pnt, int pntr, int lnmx)
{
    if (autostart.log == LOG_HANDLE_NONE) {
        autostart.log = log_open("AUTOSTART");
        if (autostart.log == LOG_HANDLE_NONE)
            return -1;
    }
    autostart.min_cycles = min_cycles;
    autostart.handle_tde = handle_tde;
    autostart.blnsw = blnsw;
    autostart.pnt = pnt;
    autostart.pntr = pntr;
    autostart.lnmx = lnmx;
    autostart.enabled = min_cycles != 0;
    autostart.state = AUTOSTART_NONE;
    return 0;
}

int autostart_get_state()
{
    return autostart.state;
}

static void autostart_drop_name()
{
    std::free(autostart.program_name);
    autostart.program_name = nullptr;
}

// Autostart switches the drives its own way for the run only: the settings
// file keeps what the user chose.
static void autostart_set_tde(int value)
{
    resources_set_value_for_run("DriveTrueEmulation", value);
    ui_hooks.update_menus();
}

static void autostart_turn_off()
{
    autostart.state = AUTOSTART_ERROR;
    autostart_drop_name();
    log_error(autostart.log, "Turned off.");
}

void autostart_disable()
{
    if (!autostart.enabled)
        return;
    autostart_turn_off();
}

void autostart_reset()
{
    if (!autostart.enabled)
        return;
    if (!autostart.reset_requested && autostart.state != AUTOSTART_NONE && autostart.state != AUTOSTART_ERROR) {
        autostart.state = AUTOSTART_NONE;
        autostart_drop_name();
        log_message(autostart.log, "Turned off.");
    }
    autostart.reset_requested = 0;
}

// The common start: a clean memory, a reset that autostart asked for, and
// the name that will be typed.
static void autostart_start(const char *name, int state, int load_only)
{
    log_message(autostart.log, "Resetting the machine to autostart '%s'", name ? name : "*");
    mem_powerup();
    autostart.reset_requested = 1;
    char *copy = name ? stralloc(name) : nullptr;
    autostart_drop_name();
    autostart.program_name = copy;
    interrupt_trigger_reset(&maincpu_int_status);
    autostart.state = state;
    autostart.load_only = load_only;
}

int autostart_check_screen_text(const char *text, int on_cursor_line)
{
    int line = mem_read((WORD)autostart.pnt) | (mem_read((WORD)(autostart.pnt + 1)) << 8);
    int column = mem_read((WORD)autostart.pntr);
    int length = autostart.lnmx < 0 ? -autostart.lnmx : mem_read((WORD)autostart.lnmx) + 1;
    if (!keybuf_is_empty())
        return 2;
    int start;
    if (!on_cursor_line) {
        if (column != 0 || (autostart.blnsw != 0 && mem_read((WORD)autostart.blnsw) != 0))
            return 2;
        start = line - length;
    } else {
        start = line;
    }
    for (int i = 0; text[i] != 0; i++) {
        BYTE screen = mem_read((WORD)((start + i) & 0xffff));
        if (screen != ((BYTE)text[i] % 64))
            return screen == 0x20 ? 2 : 1;
    }
    return 0;
}

static void autostart_type(const char *format, const char *name)
{
    char *text = util_format(format, name);
    keybuf_feed(text);
    std::free(text);
}

static void autostart_disk_load()
{
    const char *name = autostart.program_name;
    log_message(autostart.log, "Loading program '%s'", name ? name : "*");
    int saved = 0;
    if (resources_get_value("DriveTrueEmulation", &saved) < 0)
        saved = 0;
    autostart.saved_tde = saved;
    int virtual_devices = 1;
    if (autostart.handle_tde) {
        if (resources_get_value("VirtualDevices", &virtual_devices) < 0)
            virtual_devices = 1;
        if (virtual_devices) {
            if (saved)
                log_message(autostart.log, "Switching true drive emulation off.");
            resources_set_value_for_run("DriveTrueEmulation", 0);
        } else {
            if (!saved)
                log_message(autostart.log, "Switching true drive emulation on.");
            resources_set_value_for_run("DriveTrueEmulation", 1);
        }
        ui_hooks.update_menus();
    }
    autostart_type("LOAD\"%s\",8,1\r", name ? name : "*");
    if (virtual_devices) {
        autostart.state = AUTOSTART_LOADINGDISK;
        serial_set_attention_callback(autostart_disk_attention_callback);
    } else {
        if (!autostart.load_only)
            keybuf_feed("RUN\r");
        autostart.state = AUTOSTART_DONE;
    }
    autostart_drop_name();
}

void autostart_advance()
{
    if (!autostart.enabled || maincpu_clk < autostart.min_cycles)
        return;
    int state = autostart.state;
    const char *wanted;
    int on_cursor_line = 0;
    switch (state) {
    case AUTOSTART_HASTAPE:
    case AUTOSTART_LOADINGTAPE:
    case AUTOSTART_HASDISK:
    case AUTOSTART_HASSNAPSHOT:
        wanted = "READY.";
        break;
    case AUTOSTART_PRESSPLAYONTAPE:
        wanted = "PRESS PLAY ON TAPE";
        on_cursor_line = 1;
        break;
    default:
        return;
    }
    switch (autostart_check_screen_text(wanted, on_cursor_line)) {
    case 2:
        return;
    case 1:
        autostart_turn_off();
        break;
    default:
        switch (state) {
        case AUTOSTART_HASTAPE:
            log_message(autostart.log, "Loading file.");
            if (autostart.program_name != nullptr)
                autostart_type("LOAD\"%s\"\r", autostart.program_name);
            else
                keybuf_feed("LOAD\r");
            autostart.state = autostart.tap_attached ? AUTOSTART_PRESSPLAYONTAPE : AUTOSTART_LOADINGTAPE;
            break;
        case AUTOSTART_PRESSPLAYONTAPE:
            autostart.state = AUTOSTART_LOADINGTAPE;
            datasette_control(DATASETTE_CONTROL_START);
            break;
        case AUTOSTART_LOADINGTAPE:
            log_message(autostart.log, "Starting program.");
            if (!autostart.load_only)
                keybuf_feed("RUN\r");
            autostart.state = AUTOSTART_DONE;
            break;
        case AUTOSTART_HASDISK:
            autostart_disk_load();
            break;
        case AUTOSTART_HASSNAPSHOT:
            log_message(autostart.log, "Restoring snapshot.");
            interrupt_trigger_trap(&maincpu_int_status, autostart_load_snapshot_trap, nullptr);
            autostart.state = AUTOSTART_DONE;
            break;
        }
        break;
    }
    if (autostart.state == AUTOSTART_ERROR && autostart.handle_tde) {
        log_message(autostart.log, "Now turning true drive emulation %s.", autostart.saved_tde ? "on" : "off");
        autostart_set_tde(autostart.saved_tde);
    }
}

void autostart_disk_attention_callback()
{
    // The load has begun: BASIC reads RUN only once it has finished.
    if (!autostart.load_only)
        keybuf_feed("RUN\r");
    serial_set_attention_callback(nullptr);
    serial_set_eof_callback(autostart_disk_eof_callback);
}

void autostart_disk_eof_callback()
{
    if (autostart.handle_tde) {
        BYTE id[2] = {0, 0};
        if (autostart.saved_tde) {
            log_message(autostart.log, "Turning true drive emulation on.");
            vdrive_get_disk_id(8, id);
        }
        autostart_set_tde(autostart.saved_tde);
        // Drive 0 must not take the disk for a changed one.
        if (autostart.saved_tde)
            drive_set_disk_id(0, id);
    }
    log_message(autostart.log, autostart.load_only ? "Program loaded." : "Starting program.");
    autostart.state = AUTOSTART_DONE;
    serial_set_eof_callback(nullptr);
}

void autostart_load_snapshot_trap(WORD /*addr*/, void * /*data*/)
{
    if (autostart.program_name != nullptr && machine_read_snapshot(autostart.program_name) < 0)
        ui_error("Cannot load snapshot file.");
    ui_hooks.update_menus();
}

int autostart_disk(const char *path, const char *program_name, int program_number, int load_only)
{
    if (path == nullptr || !autostart.enabled)
        return -1;
    char *name;
    if (program_name == nullptr && program_number != 0) {
        name = image_contents_disk_filename_by_number(path, program_number);
        if (name == nullptr) {
            autostart.state = AUTOSTART_ERROR;
            return -1;
        }
    } else {
        name = stralloc(program_name != nullptr ? program_name : "*");
    }
    char *a0 = std::strchr(name, (char)0xa0);
    if (a0 != nullptr)
        *a0 = 0;
    if (attach_disk(8, path) < 0) {
        std::free(name);
        autostart.state = AUTOSTART_ERROR;
        autostart_drop_name();
        return -1;
    }
    log_message(autostart.log, "Attached file `%s' as a disk image.", path);
    autostart_start(name, AUTOSTART_HASDISK, load_only);
    std::free(name);
    return 0;
}

int autostart_tape(const char *path, const char *program_name, int program_number, int load_only)
{
    if (path == nullptr || !autostart.enabled)
        return -1;
    char *name = nullptr;
    if (program_name == nullptr && program_number != 0)
        name = image_contents_tape_filename_by_number(path, program_number);
    else
        name = stralloc(program_name != nullptr ? program_name : "");
    int rc = tape_attach_image(path);
    if (rc < 0) {
        std::free(name);
        autostart.state = AUTOSTART_ERROR;
        autostart_drop_name();
        return rc == -2 ? -2 : -1;
    }
    autostart.tap_attached = tape_tap_attached();
    log_message(autostart.log, "Attached file `%s' as a tape image.", path);
    autostart_start(name, AUTOSTART_HASTAPE, load_only);
    std::free(name);
    return 0;
}

int autostart_snapshot(const char *path)
{
    if (path == nullptr || !autostart.enabled)
        return -1;
    autostart_drop_name();
    if (!snapshot_is_snapshot_file(path))
        return -1;
    BYTE major, minor;
    Snapshot *s = snapshot_open(path, &major, &minor, machine_name);
    if (s == nullptr) {
        autostart.state = AUTOSTART_ERROR;
        return -2;
    }
    log_message(autostart.log, "Loading snapshot file `%s'.", path);
    snapshot_close(s);
    autostart_start(path, AUTOSTART_HASSNAPSHOT, 0);
    return 0;
}

int autostart_cartridge(const char *path)
{
    if (path == nullptr || !autostart.enabled || !cartridge_is_crt_file(path))
        return -1;
    if (cartridge_attach_image(CARTRIDGE_CRT, path) < 0) {
        autostart.state = AUTOSTART_ERROR;
        return -2;
    }
    log_message(autostart.log, "Attached file `%s' as a cartridge image.", path);
    // The cartridge starts itself after the reset: nothing to type.
    autostart_start(path, AUTOSTART_DONE, 0);
    autostart_drop_name();
    return 0;
}

int autostart_prg(const char *path, int load_only)
{
    if (path == nullptr)
        return -1;
    FILE *f = zfile_fopen(path, "rb");
    if (f == nullptr) {
        log_error(autostart.log, "Cannot open `%s': %s.", path, strerror(errno));
        return -1;
    }
    // The Kernal reads the file through the file-system device as it lies
    // in the folder: a packed one would load its packed bytes.
    if (zfile_stream_compression(f) != ZFILE_COMPRESSION_NONE) {
        zfile_fclose(f);
        log_error(autostart.log, "`%s' is a packed program file; only an unpacked one can be started.", path);
        return -1;
    }
    // A P00 container of another type than PRG is not a program; one whose
    // header cannot be read is taken as a plain program file.
    char stored_name[17] = {0};
    bool have_stored = false;
    const char *base = std::strrchr(path, '/');
    int type = p00_check_name(base != nullptr ? base + 1 : path);
    if (type >= 0 && type != FT_PRG) {
        zfile_fclose(f);
        return -1;
    }
    if (type == FT_PRG)
        have_stored = p00_read_header(f, stored_name, nullptr) == 0;
    zfile_fclose(f);

    char *dir = nullptr, *file = nullptr;
    util_split_path(path, &dir, &file);
    if (dir != nullptr && platform_path_is_relative(dir)) {
        char *full = nullptr;
        platform_expand_path(&full, dir);
        std::free(dir);
        dir = full;
    }
    char *name = have_stored ? stralloc(stored_name) : stralloc(file ? file : "");
    if (!have_stored) {
        charset_convert_string(name, CONVERT_TO_PETSCII);
        // The host name is typed into LOAD"...": a comma would start a file
        // type, "=" and ":" split it as a command, a quote would end it.
        // The wildcard "?" stands in for each, so the file is still found.
        for (char *p = name; *p != '\0'; p++) {
            if (*p == ',' || *p == '=' || *p == ':' || *p == '"')
                *p = '?';
        }
    }

    resources_set_value_for_run("FSDevice8Dir", (dir != nullptr && *dir != 0) ? dir : ".");
    resources_set_value_for_run("DriveTrueEmulation", 0);
    resources_set_value_for_run("VirtualDevices", 1);
    resources_set_value_for_run("FSDevice8ConvertP00", 1);
    attach_detach_disk(8);
    autostart_start(name, AUTOSTART_HASDISK, load_only);
    log_message(autostart.log, "Preparing to load PRG file `%s'.", path);
    std::free(name);
    std::free(dir);
    std::free(file);
    return 0;
}

int autostart_device(int num)
{
    if (!autostart.enabled || (num != 1 && num != 8))
        return -1;
    autostart_start(nullptr, num == 1 ? AUTOSTART_HASTAPE : AUTOSTART_HASDISK, 0);
    return autostart.state;
}

int autostart_autodetect(const char *path, const char *program_name, int program_number, int load_only)
{
    if (path == nullptr)
        return -1;
    if (!autostart.enabled) {
        log_error(autostart.log, "Autostart is not available on this setup.");
        return -1;
    }
    log_message(autostart.log, "Autodetecting image type of `%s'.", path);
    // A file that does not open is named once with the reason, not by each
    // kind of image tried on it.
    FILE *f = zfile_fopen(path, "rb");
    if (f == nullptr) {
        log_error(autostart.log, "Cannot open `%s': %s.", path, strerror(errno));
        log_error(autostart.log, "`%s' is not a valid file.", path);
        return -1;
    }
    zfile_fclose(f);
    if (autostart_disk(path, program_name, program_number, load_only) == 0) {
        log_message(autostart.log, "`%s' recognized as disk image.", path);
        return 0;
    }
    // A tape image, a snapshot or a cartridge file is never a program to
    // LOAD, even when it is refused.
    int tape = autostart_tape(path, program_name, program_number, load_only);
    if (tape == 0) {
        log_message(autostart.log, "`%s' recognized as tape image.", path);
        return 0;
    }
    int snapshot = tape == -1 ? autostart_snapshot(path) : -2;
    if (snapshot == 0) {
        log_message(autostart.log, "`%s' recognized as snapshot image.", path);
        return 0;
    }
    int cartridge = snapshot == -1 ? autostart_cartridge(path) : -2;
    if (cartridge == 0) {
        log_message(autostart.log, "`%s' recognized as cartridge image.", path);
        return 0;
    }
    if (cartridge == -1 && autostart_prg(path, load_only) == 0) {
        log_message(autostart.log, "`%s' recognized as program/p00 file.", path);
        return 0;
    }
    log_error(autostart.log, "`%s' is not a valid file.", path);
    return -1;
}
