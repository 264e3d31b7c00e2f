// The C64 machine layer: the glue that registers every module's settings and
// options, builds the machine in a fixed order, fans the reset out to the
// chips, switches the video standard, runs the per-frame hook and writes and
// reads whole-machine snapshots in a fixed module order.
//
// Invariants:
//  - machine_timing always holds one row of the timing table (PAL at start);
//  - snapshot modules are written and read in the same order: MAINCPU,
//    C64MEM (+C64ROM, REU), CIA1, CIA2, SID, DRIVE, VIC-II;
//  - a failed snapshot write leaves no file; a snapshot of another version
//    or one cut short or missing a module is refused before it changes
//    anything; a module that fails to read resets the machine.
#include "machine/c64.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/snapshot.h"
#include "core/sysfile.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "core/vsync.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/iecbus.h"
#include "machine/cart/cartridge.h"
#include "machine/cia.h"
#include "machine/cart/reu.h"
#include "machine/c64cia1.h"
#include "machine/c64cia2.h"
#include "machine/kbdbuf.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/psid/psid.h"
#include "machine/cart/tpi.h"
#include "machine/traps.h"
#include "media/attach.h"
#include "media/autostart.h"
#include "media/datasette.h"
#include "media/printer.h"
#include "media/serial.h"
#include "media/tape.h"
#include "monitor/monitor.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "video/vicii.h"
#include "video/video_color.h"

// The name goes to snapshot_create when a snapshot is written and to snapshot_open when one is
// read, so changing it affects which snapshot files are accepted.
const char machine_name[] = "C64";

// Fields are cycles per second, cycles per frame, exact frame rate and rounded frame rate. The
// third is the first divided by the second: 985248 / 19656 = 50.1245. It is typed in by hand, so a
// change to either count means working it out again.
static constexpr MachineTiming c64_timing_pal = {985248, 19656, 50.124542124542124, 50};
static constexpr MachineTiming c64_timing_ntsc = {1022730, 17095, 59.82626498976309, 60};
static constexpr MachineTiming c64_timing_ntsc_old = {1022730, 16768, 60.99296278625955, 60};

// Holds a copy of a row, not a pointer to one. Modules that were given values from it at start-up
// do not see a later change by themselves, which is why machine_change_timing passes the new
// numbers on to vsync and sound.
MachineTiming machine_timing = c64_timing_pal;

static LogHandle c64_log = LOG_HANDLE_NONE;
// The last playing time sent to the display. It starts at 0, so nothing is sent during the first
// second and the first call comes when the count reaches 1.
static unsigned int c64_last_psid_seconds;
// Null means no observer; machine_vsync_hook tests for that before the call.
static machine_frame_observer_t c64_frame_observer;

// ------------------------------------------------------------------------
// Trap tables.

const KernalTrap c64_serial_traps[] = {
    {"SerialListen", 0xED24, 0xEDAB, {0x20, 0x97, 0xEE}, serial_trap_attention, mem_rom_trap_read,
     mem_rom_trap_store},
    {"SerialSaListen", 0xED36, 0xEDAB, {0x78, 0x20, 0x8E}, serial_trap_attention, mem_rom_trap_read,
     mem_rom_trap_store},
    {"SerialSendByte", 0xED40, 0xEDAB, {0x78, 0x20, 0x97}, serial_trap_send_byte, mem_rom_trap_read,
     mem_rom_trap_store},
    {"SerialReceiveByte", 0xEE13, 0xEDAB, {0x78, 0xA9, 0x00}, serial_trap_receive_byte,
     mem_rom_trap_read, mem_rom_trap_store},
    {"SerialReady", 0xEEA9, 0xEDAB, {0xAD, 0x00, 0xDD}, serial_trap_ready, mem_rom_trap_read,
     mem_rom_trap_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};

// The row with the null name ends the table. The three bytes are 6502 code with addresses low byte
// first: 0x20, 0x41, 0xF8 is JSR $F841.
const KernalTrap c64_tape_traps[] = {
    {"TapeFindHeader", 0xF72F, 0xF732, {0x20, 0x41, 0xF8}, tape_find_header_trap, mem_rom_trap_read,
     mem_rom_trap_store},
    {"TapeReceive", 0xF8A1, 0xFC93, {0x20, 0xBD, 0xFC}, tape_receive_trap, mem_rom_trap_read,
     mem_rom_trap_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------------
// C64 settings and options.

static char *c64_chargen_name;
static char *c64_kernal_name;
static char *c64_basic_name;
static char *c64_kernal_rev;

// Stores the new name; reloads only when it changed (the loader itself does
// nothing before the start-up load).
static int c64_set_rom_name(char **slot, const char *value, int (*loader)(const char *))
{
    // The shortcut needs both strings: a slot that was never set, or a null value, goes on to the
    // loader even if the resulting name is the same.
    if (*slot && value && std::strcmp(*slot, value) == 0)
        return 0;
    // A null name is stored as the empty string. The slot is updated before the load because the
    // loader is handed the stored copy, and its result becomes the setter's result.
    util_replace_string(slot, value ? value : "");
    return loader(*slot);
}

static int c64_set_chargen_name(const char *value, int param)
{
    (void)param;
    return c64_set_rom_name(&c64_chargen_name, value, mem_load_chargen);
}

static int c64_set_kernal_name(const char *value, int param)
{
    (void)param;
    return c64_set_rom_name(&c64_kernal_name, value, mem_load_kernal);
}

static int c64_set_basic_name(const char *value, int param)
{
    (void)param;
    return c64_set_rom_name(&c64_basic_name, value, mem_load_basic);
}

static int c64_set_emu_id(int value, int param)
{
    (void)param;
    // Identification cannot be switched on while a cartridge is active, and the old value then
    // stays. Switching it off is accepted at any time.
    if (value && cartridge_get_active_kind() != CARTRIDGE_NONE)
        return -1;
    emu_id = value ? 1 : 0;
    return 0;
}

static int c64_set_kernal_rev(const char *value, int param)
{
    (void)param;
    util_replace_string(&c64_kernal_rev, value ? value : "");
    return 0;
}

static const Resource c64_resources[] = {
    resource_string("ChargenName", "chargen", &c64_chargen_name, c64_set_chargen_name),
    resource_string("KernalName", "kernal", &c64_kernal_name, c64_set_kernal_name),
    resource_string("BasicName", "basic", &c64_basic_name, c64_set_basic_name),
    resource_int("EmuID", 0, &emu_id, c64_set_emu_id),
    resource_string("KernalRev", "", &c64_kernal_rev, c64_set_kernal_rev),
    RESOURCE_LIST_END,
};

int c64_resources_init()
{
    return resources_register(c64_resources);
}

// The digit after SET_RESOURCE tells whether the option takes an argument. Options without one use
// the fixed number after the resource name, so -emuid sets EmuID to 1 and +emuid sets it to 0.
static const CmdlineOption c64_cmdline_options[] = {
    {"-kernal", SET_RESOURCE, 1, nullptr, 0, "KernalName", 0, "<name>", "Specify name of Kernal ROM image"},
    {"-basic", SET_RESOURCE, 1, nullptr, 0, "BasicName", 0, "<name>", "Specify name of BASIC ROM image"},
    {"-chargen", SET_RESOURCE, 1, nullptr, 0, "ChargenName", 0, "<name>",
     "Specify name of character generator ROM image"},
    {"-emuid", SET_RESOURCE, 0, nullptr, 0, "EmuID", 1, nullptr, "Enable emulator identification"},
    {"+emuid", SET_RESOURCE, 0, nullptr, 0, "EmuID", 0, nullptr, "Disable emulator identification"},
    {"-kernalrev", SET_RESOURCE, 1, nullptr, 0, "KernalRev", 0, "<revision>",
     "Patch the Kernal ROM to the specified <revision>"},
    CMDLINE_LIST_END,
};

int c64_cmdline_options_init()
{
    return cmdline_register_options(c64_cmdline_options);
}

// ------------------------------------------------------------------------
// Registration.

int machine_resources_init()
{
    // The chain stops at the first failure and does not undo the registrations before it. The
    // ui_hooks entries are called without a null test, so the user interface must have filled them
    // in before this runs.
    if (traps_resources_init() < 0 || vsync_resources_init() < 0 || video_resources_init(2) < 0
        || c64_resources_init() < 0 || reu_resources_init() < 0 || vicii_resources_init() < 0
        || sound_resources_init() < 0 || sid_resources_init() < 0 || printer_resources_init() < 0
        || ui_hooks.mouse_resources_init() < 0 || ui_hooks.kbd_resources_init() < 0 || drive_resources_init() < 0
        || datasette_resources_init() < 0 || cartridge_resources_init() < 0)
        return -1;
    // The PSID settings exist only in melo mode, while the settings above are registered in both
    // modes.
    if (melo_mode && psid_resources_init() < 0)
        return -1;
    return 0;
}

int machine_cmdline_options_init()
{
    // Melo mode leaves here with just the sound, SID and PSID options. The ROM, drive, tape and
    // cartridge options are not registered, although their settings are.
    if (melo_mode)
        return (sound_cmdline_options_init() < 0 || sid_cmdline_options_init() < 0
                || psid_cmdline_options_init() < 0)
                   ? -1
                   : 0;
    if (traps_cmdline_options_init() < 0 || vsync_cmdline_options_init() < 0
        || ui_hooks.canvas_cmdline_options_init() < 0 || c64_cmdline_options_init() < 0
        || reu_cmdline_options_init() < 0 || vicii_cmdline_options_init() < 0
        || sound_cmdline_options_init() < 0 || sid_cmdline_options_init() < 0
        || printer_cmdline_options_init() < 0 || ui_hooks.mouse_cmdline_options_init() < 0
        || ui_hooks.kbd_cmdline_options_init() < 0 || drive_cmdline_options_init() < 0
        || datasette_cmdline_options_init() < 0 || cartridge_cmdline_options_init() < 0)
        return -1;
    return 0;
}

// ------------------------------------------------------------------------
// Building, resetting and shutting down.

int machine_init()
{
    // The log is opened first because the ROM failure below already reports through it.
    c64_log = log_open("C64");
    maincpu_init();

    if (mem_load() < 0) {
        log_error(c64_log, "Cannot load the ROM images; folders searched: %s", sysfile_search_path());
        return -1;
    }

    // Melo mode puts the PSID driver in place of the traps, serial bus, printer, tape, drives and
    // autostart. machine_reset_chips and machine_vsync_hook test the same flag, so a module moved
    // between these branches must be moved there too.
    if (melo_mode) {
        psid_init_driver();
    } else {
        traps_init();
        if (serial_init(c64_serial_traps, 0xa4) < 0)
            return -1;
        attach_init();
        printer_init();
        // Several arguments are RAM addresses used by the Kernal, such as the keyboard buffer at
        // $0277 and its length at $C6, so they belong to this machine's ROM and memory layout.
        tape_init(0xb2, 0x90, 0x93, 0x29f, 0, 0xc1, 0xae, 0x277, 0xc6, c64_tape_traps);
        datasette_init();
        // These are the PAL and NTSC clock rates and must equal the first fields of the timing
        // rows above.
        drive_init(985248, 1022730);
        // Frames per second times cycles per frame gives one second of cycles, so this delay is
        // three seconds: about 3 * 985248 = 2955744 cycles for PAL. It is worked out once, from
        // the row in force at this moment.
        autostart_init((Clock)(3.0 * machine_timing.rfsh_per_sec * (double)machine_timing.cycles_per_rfsh),
                       1, 0xcc, 0xd1, 0xd3, 0xd5);
    }

    // Unlike the other set-up calls tested here, this one reports failure as zero. The failure is
    // tolerated in console and melo mode, where the machine goes on being built.
    if (!vicii_init() && !console_mode && !melo_mode)
        return -1;

    vicii_enable_extended_keyboard(nullptr);
    cia1_enable_extended_keyboard_rows(0);
    cia_build_timer_table();
    cia1_init();
    cia2_init();

    // A keymap that cannot be set up stops the start-up, but melo mode never asks for one.
    if (!melo_mode) {
        tpi_init();
        if (ui_hooks.keymap_init() < 0)
            return -1;
    }

    mon_init_c64();

    vsync_init(machine_vsync_hook);
    vsync_set_machine_parameter(machine_timing.rfsh_per_sec, (long)machine_timing.cycles_per_sec);

    sound_init(machine_timing.cycles_per_sec, machine_timing.cycles_per_rfsh);

    // The last argument uses the autostart formula without the factor 3: one second of cycles.
    keybuf_init(C64_KBDBUF_ADDRESS, C64_KBDBUF_COUNT, C64_KBDBUF_SIZE,
                (Clock)(machine_timing.rfsh_per_sec * (double)machine_timing.cycles_per_rfsh));

    // Console mode skips both interfaces; otherwise exactly one is built, chosen by melo_mode.
    if (!console_mode) {
        if (melo_mode)
            ui_hooks.melo_init();
        else
            ui_hooks.machine_ui_init();
    }

    if (!melo_mode) {
        reu_init();
        ui_hooks.mouse_init();
        iec_bus_init();
        cartridge_init();
    }
    return 0;
}

// Resets the chips without touching the memory tables, which machine_reset adds. In melo mode
// psid_init_tune comes after the SID and VIC-II resets, so they cannot undo what it sets up.
void machine_reset_chips()
{
    serial_reset();
    cia1_reset();
    cia2_reset();
    sid_reset();
    if (!melo_mode) {
        tpi_reset();
        printer_reset();
    }
    vicii_reset();
    if (melo_mode) {
        psid_init_tune();
    } else {
        autostart_reset();
        drive_reset();
        datasette_reset();
        reu_reset();
    }
}

// The tables are rebuilt after the chips, so they are made from the state the resets leave behind.
void machine_reset()
{
    machine_reset_chips();
    mem_build_tables();
    vsync_suspend_speed_eval();
}

// Restores the power-up state of memory and VIC-II, then requests a reset through the CPU's
// interrupt status instead of calling machine_reset itself.
void machine_powerup()
{
    if (melo_mode)
        machine_play_psid(-1);
    mem_powerup();
    vicii_powerup();
    interrupt_trigger_reset(&maincpu_int_status);
}

// attach_shutdown is skipped in melo mode because attach_init was. The tape and REU calls run in
// both modes, so they have to cope with a machine whose start-up left those modules out.
void machine_shutdown()
{
    if (!melo_mode)
        attach_shutdown();
    tape_detach_image();
    ui_hooks.console_close_all();
    vicii_shutdown();
    reu_shutdown();
    if (melo_mode)
        ui_hooks.melo_close();
}

// Takes -1 for PAL, -2 for NTSC and -3 for old NTSC. Any other value is logged and keeps the
// current row, yet the reset is still requested and vsync and sound are still given the unchanged
// numbers.
void machine_change_timing(int video_standard)
{
    interrupt_trigger_reset(&maincpu_int_status);
    switch (video_standard) {
    case -1:
        machine_timing = c64_timing_pal;
        break;
    case -2:
        machine_timing = c64_timing_ntsc;
        break;
    case -3:
        machine_timing = c64_timing_ntsc_old;
        break;
    default:
        log_error(c64_log, "Unknown machine timing.");
        break;
    }
    vsync_set_machine_parameter(machine_timing.rfsh_per_sec, (long)machine_timing.cycles_per_sec);
    sound_set_machine_parameter((long)machine_timing.cycles_per_sec, (long)machine_timing.cycles_per_rfsh);
}

DWORD machine_get_cycles_per_second()
{
    return machine_timing.cycles_per_sec;
}

// There is one slot: a new observer replaces the previous one, and null switches the call off.
void machine_set_frame_observer(machine_frame_observer_t observer)
{
    c64_frame_observer = observer;
}

void machine_vsync_hook()
{
    if (melo_mode) {
        unsigned int frames = psid_increment_frames();
        // Whole seconds, rounded down: 50 PAL frames are 982800 cycles and give 0, 51 are 1002456
        // and give 1. The product needs 64 bits, since 32 would overflow at frame 218507, after
        // about 73 minutes.
        unsigned int seconds = (unsigned int)((unsigned long long)frames * machine_timing.cycles_per_rfsh
                                              / machine_timing.cycles_per_sec);
        if (seconds != c64_last_psid_seconds) {
            ui_hooks.melo_display_time(seconds);
            c64_last_psid_seconds = seconds;
        }
        clk_guard_prevent_overflow(&maincpu_clk_guard);
    } else {
        drive_vsync_hook();
        autostart_advance();
        // The guard may move the main clock back, and sub is the amount. Both drives must get the
        // same amount to stay in step with the main CPU. Melo mode drops the result because it
        // runs no drives.
        Clock sub = clk_guard_prevent_overflow(&maincpu_clk_guard);
        drive_prevent_clk_overflow(sub, 0);
        drive_prevent_clk_overflow(sub, 1);
    }
    // Called last, so the observer sees the frame's work done and the clocks already adjusted.
    if (c64_frame_observer)
        c64_frame_observer();
}

// ------------------------------------------------------------------------
// Snapshots.

static constexpr BYTE C64_SNAPSHOT_MAJOR = 1;
// The reader wants both numbers to match exactly, so raising even the minor one makes existing
// snapshots unreadable.
static constexpr BYTE C64_SNAPSHOT_MINOR = 0;

int machine_write_snapshot(const char *path, int save_roms, int save_disks)
{
    Snapshot *s = snapshot_create(path, C64_SNAPSHOT_MAJOR, C64_SNAPSHOT_MINOR, machine_name);
    if (!s)
        return -1;
    // Brings the drive CPUs up to the main clock before anything is written, so that the saved
    // drive state belongs to the same moment as the rest.
    drive_cpu_execute_all(maincpu_clk);
    if (maincpu_write_snapshot_module(s) < 0 || mem_write_snapshot_module(s, save_roms) < 0
        || cia1_snapshot_write_module(s) < 0 || cia2_snapshot_write_module(s) < 0
        || sid_snapshot_write_module(s) < 0 || drive_snapshot_write_module(s, save_disks, save_roms) < 0
        || vicii_snapshot_write_module(s) < 0) {
        snapshot_abort(s);  // any older snapshot of that name stays
        return -1;
    }
    // The result of closing is passed on, so a failure at that last step also reaches the caller.
    return snapshot_close(s);
}

// The modules every C64 snapshot holds (the drives' are optional).
static const char *const c64_snapshot_modules[] = {"MAINCPU", "C64MEM", "CIA1", "CIA2", "SID", "VIC-II", nullptr};

// Works in two stages: the version and module checks can refuse the file with the machine
// untouched, while a failure in the reading loop goes to the fail label, which requests a reset.
int machine_read_snapshot(const char *path)
{
    BYTE major = 0, minor = 0;
    Snapshot *s = snapshot_open(path, &major, &minor, machine_name);
    if (!s)
        return -1;
    // A file refused before any module is read has changed nothing: the
    // machine goes on as it was.
    if (major != C64_SNAPSHOT_MAJOR || minor != C64_SNAPSHOT_MINOR) {
        log_error(c64_log, "Snapshot version (%d.%d) not valid: expecting %d.%d.", major, minor,
                  C64_SNAPSHOT_MAJOR, C64_SNAPSHOT_MINOR);
        snapshot_close(s);
        return -1;
    }
    if (snapshot_check(s, path, c64_snapshot_modules) < 0) {
        snapshot_close(s);
        return -1;
    }
    // Must stay below the checks, as a refused file may not change anything, and above the loop
    // that loads the modules.
    vicii_snapshot_prepare();
    {
        // The modules in the order they were written (all present and whole,
        // as checked above); the first whose contents are refused is named,
        // as its reader says nothing. Part of the machine may hold the
        // snapshot's state by then, so it is reset.
        static const struct {
            // Used only for the error message; each reader gets just the snapshot and finds its
            // module itself.
            const char *name;
            int (*read)(Snapshot *);
        } modules[] = {
            {"MAINCPU", maincpu_read_snapshot_module}, {"C64MEM", mem_read_snapshot_module},
            {"CIA1", cia1_snapshot_read_module},       {"CIA2", cia2_snapshot_read_module},
            {"SID", sid_snapshot_read_module},         {"DRIVE", drive_snapshot_read_module},
            {"VIC-II", vicii_snapshot_read_module},
        };
        for (const auto &module : modules) {
            // DRIVE is not among the required modules, yet its reader is called regardless. It
            // must not answer with a negative value for a snapshot without drives, or a valid file
            // would end in a reset.
            if (module.read(s) < 0) {
                log_error(c64_log, "Snapshot `%s': the %s module is damaged; the machine is reset.", path, module.name);
                goto fail;
            }
        }
    }
    snapshot_close(s);
    datasette_snapshot_restored();
    // Only a cartridge pulls the expansion lines: with none attached, the
    // lines of a snapshot taken with one would show cartridge memory that
    // is not there in place of RAM and BASIC. With one, the VIC-II's view
    // of an Ultimax port follows the restored lines.
    if (cartridge_lines_restored())
        log_warning(c64_log, "The snapshot was taken with a cartridge; none is attached, so the expansion port stays empty.");
    return 0;

fail:
    snapshot_close(s);
    // The datasette is told on this path as well, because some modules may already have been
    // loaded when the failure came.
    datasette_snapshot_restored();
    interrupt_trigger_reset(&maincpu_int_status);
    return -1;
}

// ------------------------------------------------------------------------
// Small services.

int machine_set_restore_key(int pressed)
{
    // Any nonzero value counts as pressed. RESTORE has its own source in the NMI status, so
    // releasing it does not clear another source's request.
    set_nmi(&maincpu_int_status, I_RESTORE, pressed ? 1 : 0, maincpu_clk);
    return 1;
}

JamAction machine_jam(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // The text is a heap string owned by this function and freed after the dialog. It is passed
    // through "%s" so that a percent sign in it is not taken as a format.
    char *message = util_format_va(format, ap);
    va_end(ap);
    int answer = ui_jam_dialog("%s", message);
    std::free(message);
    switch (answer) {
    case 0:
        return JAM_RESET;
    case 1:
        return JAM_HARD_RESET;
    case 2:
        return JAM_MONITOR;
    // Any answer other than the three buttons, including an error value, means no action.
    default:
        return JAM_NONE;
    }
}

void machine_run_pending_alarms(int cycles)
{
    vicii_run_pending_alarms(cycles);
}

void machine_refresh_memory_pointers()
{
    vicii_refresh_memory_pointers();
}

int machine_in_second_sid_range(unsigned int address)
{
    // The result is 0 for a usable address and -1 otherwise, so it must not be used as a truth
    // value. Both limits are included: $D7E0 passes, and with 32 registers it reaches exactly
    // $D7FF. $D400, the first SID, is refused.
    if ((address >= 0xd420 && address <= 0xd7e0) || (address >= 0xde00 && address <= 0xdfe0))
        return 0;
    return -1;
}

// The machine has a single canvas, number 0; other numbers are refused.
int machine_screenshot(ScreenshotDescriptor *screenshot, int canvas_number)
{
    if (canvas_number != 0)
        return -1;
    return vicii_screenshot(screenshot);
}

int machine_canvas_screenshot(ScreenshotDescriptor *screenshot, Canvas *canvas)
{
    if (canvas != vicii_get_canvas())
        return -1;
    return vicii_screenshot(screenshot);
}

void machine_video_refresh()
{
    vicii_refresh();
}

void machine_trigger_flux_change(int on)
{
    (void)on;
    // The level is ignored and every call sets the FLAG input of CIA 1, so the caller must call
    // only for the changes that should count.
    cia1_set_flag();
}

void machine_set_tape_sense(int sense)
{
    mem_set_tape_sense(sense);
}

int machine_load_psid(const char *path)
{
    if (!path)
        return -1;
    return psid_load_file(path);
}

// Only selects the tune and requests no reset; machine_powerup calls it with -1 and then asks for
// the reset itself.
void machine_play_psid(int tune)
{
    psid_set_tune(tune);
}
