// The drive core: the two hardware-level drives (DriveState, with their CPU
// contexts in drive/drivecpu.cpp), their types, start-up, reset, switching
// between true drive emulation and the virtual drives' serial traps, the
// per-frame hook, the status display, clock rebasing and the settings of
// this module.
//
// Invariants:
//  - drive[n].type is the variable behind Drive8Type/Drive9Type; a type is
//    changed only through drive_set_type, which installs its ROM and builds
//    its memory map, so the ROM window and the page tables always belong to
//    the type;
//  - drive[n].enable is set exactly while drive n takes part in true drive
//    emulation (DriveTrueEmulation on and a type other than 0);
//  - while DriveTrueEmulation is off after start-up, the serial Kernal
//    traps are installed; switching it on removes them.
// Settings run before start-up too (factory values, the settings file, the
// command line): until drive_init, setters only record their values and
// drive_init applies them.
//
// The disk surface under the head is drive/rotation.cpp; here the image is
// handed over at attach (built into GCR tracks) and the changed track is
// written back at detach and when the drive stops taking part.
#include "drive/drive.h"
#include "drive/cia1571d.h"
#include "drive/cia1581d.h"

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/uihooks.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "drive/wd1770.h"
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
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "media/attach.h"
#include "media/diskimage.h"
#include "media/ieee488.h"
#include "media/serial.h"
#include "media/vdrive-bam.h"
#include "media/vdrive.h"

// Slot 0 is unit 8 and slot 1 is unit 9 in this array and in the two below it. The clock pointer
// of a DriveState leads to the matching drive_clk entry, so a drive's time has one home that the
// drive core and the CPU context share.
DriveState drive[2];
Clock drive_clk[2];
int drive_led_color[2];
LogHandle drive_common_log = LOG_HANDLE_NONE;

static bool drive_initialised;
// Recorded by its setter even before start-up. drive_enable tests it after drive_initialised, so a
// value of 1 from the command line takes effect when drive_init calls drive_enable at its end.
static int drive_true_emulation;
// Start at the factory value so start-up does not change the timing before
// the machine exists.
static int drive_video_standard = -1;

bool drive_is_initialised()
{
    return drive_initialised;
}

// --- drive types ------------------------------------------------------------

bool drive_type_is_dual(int type)
{
    // A dual type is one device with two mechanisms and takes up both slots: the type sits in
    // drive[0], while drive[1] must be type 0 and lends its state to the second mechanism's
    // display.
    return type == DRIVE_TYPE_2040 || type == DRIVE_TYPE_3040 || type == DRIVE_TYPE_4040
           || type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250;
}

bool drive_type_is_ieee(int type)
{
    return type == DRIVE_TYPE_2031 || type == DRIVE_TYPE_2040 || type == DRIVE_TYPE_3040
           || type == DRIVE_TYPE_4040 || type == DRIVE_TYPE_1001 || type == DRIVE_TYPE_8050
           || type == DRIVE_TYPE_8250;
}

// Type 0 (no drive) does not count as known, so drive_set_type refuses it. Callers that accept an
// empty unit must handle DRIVE_TYPE_NONE before they ask here.
static bool drive_type_is_known(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1541II: case DRIVE_TYPE_1571: case DRIVE_TYPE_1581:
    case DRIVE_TYPE_2031: case DRIVE_TYPE_2040: case DRIVE_TYPE_3040: case DRIVE_TYPE_4040:
    case DRIVE_TYPE_1001: case DRIVE_TYPE_8050: case DRIVE_TYPE_8250:
        return true;
    default:
        return false;
    }
}

const char *drive_type_jam_name(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541: return "  1541";
    case DRIVE_TYPE_1541II: return "1541-II";
    case DRIVE_TYPE_1571: return "  1571";
    case DRIVE_TYPE_1581: return "  1581";
    case DRIVE_TYPE_2031: return "  2031";
    case DRIVE_TYPE_2040: return "  2040";
    case DRIVE_TYPE_3040: return "  3040";
    case DRIVE_TYPE_4040: return "  4040";
    case DRIVE_TYPE_1001: return "  1001";
    case DRIVE_TYPE_8050: return "  8050";
    case DRIVE_TYPE_8250: return "  8250";
    default: return "  Drive";
    }
}

void drive_led_color_for_type(int type, int dnr)
{
    // The value is a colour index, 1 for the 1541-II and 1581 and 0 for the rest. It reaches the
    // display through drive_refresh_status, so a change here shows once that has run.
    drive_led_color[dnr] = (type == DRIVE_TYPE_1541II || type == DRIVE_TYPE_1581) ? 1 : 0;
}

int drive_type_fits_bus(int type, int /*dnr*/, int buses)
{
    if (type == DRIVE_TYPE_NONE)
        return 1;
    // Buses is a bit mask: bit 0 the serial bus, bit 1 the IEEE-488 bus. A 2031 needs 2, so with
    // buses = 1 the test gives 1 & 2 = 0 and the type is refused; with buses = 3 it fits. A type
    // number that is not known counts as serial here.
    int needed = drive_type_is_ieee(type) ? 2 : 1;
    return (buses & needed) ? 1 : 0;
}

// Tells whether a type could run in this slot as things stand, without changing anything.
// drive_init uses it to weed out recorded types once the ROMs are loaded.
int drive_check_type(int type, int dnr)
{
    if (!drive_type_fits_bus(type, dnr, iec_available_buses()))
        return 0;
    // A dual drive is accepted in slot 0 alone and with slot 1 empty. The test below covers the
    // other direction and comes before the one for type 0, so beside a dual drive 0 even an empty
    // drive 1 gets 0; drive_init then sets it to type 0 again, which changes nothing.
    if (drive_type_is_dual(type) && (dnr != 0 || drive[1].type != DRIVE_TYPE_NONE))
        return 0;
    if (dnr == 1 && drive_type_is_dual(drive[0].type))
        return 0;
    if (type == DRIVE_TYPE_NONE)
        return 1;
    if (!drive_type_is_known(type)) {
        log_error(drive[dnr].log, "Unknown drive type %i.", type);
        return 0;
    }
    return driverom_loaded(type) ? 1 : 0;
}

// Turns the VideoStandard value into the ratio between machine and drive clock: -1 is PAL, the
// lower values are NTSC, and a positive value is itself the factor. Zero cannot arrive here
// because the setter refuses it.
static void drive_apply_sync_factor()
{
    if (drive_video_standard == -1)
        drive_set_pal_sync_factor();
    else if (drive_video_standard < -1)
        drive_set_ntsc_sync_factor();
    else
        drive_set_sync_factor((unsigned long long)drive_video_standard);
}

// Puts a type into effect in ROM, memory map, rotation and bus. Both refusals come before the
// first assignment, so a return of -1 leaves the drive as it was.
int drive_set_type(int type, int dnr)
{
    if (!drive_type_is_known(type))
        return -1;
    // Before start-up no ROM is loaded yet, so a missing ROM is no reason to refuse; drive_init
    // checks the recorded types later.
    if (drive_initialised && !driverom_loaded(type))
        return -1;
    DriveState *d = &drive[dnr];
    // The disk is turned up to the present while the old type and clock multiplier still hold.
    // After the next lines the elapsed cycles would be counted by the new type's measure.
    if (d->rotation_gate == 6)
        drive_rotate(d);
    // The 1581 runs its CPU at 2 MHz, the other types at 1 MHz.
    d->clock_multiplier = type == DRIVE_TYPE_1581 ? 2 : 1;
    drive_reset_rotation(0, dnr);
    d->type = type;
    d->side = 0;
    // The call gets just the drive number, so the new type has to be in d->type by now.
    drive_install_rom(dnr);
    drive_apply_sync_factor();
    drive_led_color_for_type(type, dnr);
    // Settings registered by a program without drives (no set-up of the
    // contexts) only keep their values.
    DriveCpuContext *ctx = drivecpu_context(dnr);
    if (ctx->drive != nullptr)
        drivecpu_set_type(ctx, type);
    // The bus equations and the ATN signal follow the type.
    iec_calculate_callback_index();
    return 0;
}

// --- switching true drive emulation -------------------------------------------

static int drive_status_mask()
{
    // Bit 0 stands for drive 0 and bit 1 for drive 1. An enabled 8050 in slot 0 with slot 1 empty
    // gives 1 | 2 = 3, so both of its mechanisms get a display.
    int mask = drive[0].enable ? 1 : 0;
    if (drive[1].enable || (drive[0].enable && drive_type_is_dual(drive[0].type)))
        mask |= 2;
    return mask;
}

static void drive_refresh_status()
{
    for (DriveState &d : drive) {
        if (d.enable) {
            // No real LED state or half track is -1, so the next drive_update_status_display finds
            // a difference in both and reports them again to the freshly set up display.
            d.shown_led = -1;
            d.shown_half_track = -1;
        }
    }
    ui_hooks.enable_drive_status(drive_status_mask(), drive_led_color);
}

// Brings a drive into the emulation, but does not set d->enable: callers set it first, because the
// status mask at the end is made from it. Returns -1 before start-up, where drive_init makes the
// call good later, and 0 when there is nothing to do.
int drive_enable(int dnr)
{
    if (!drive_initialised)
        return -1;
    if (!drive_true_emulation)
        return 0;
    // This comes before the test for an empty unit on purpose: with true drive emulation on, the
    // traps must go even if this slot has no drive.
    serial_remove_traps();
    DriveState *d = &drive[dnr];
    if (d->type == DRIVE_TYPE_NONE)
        return 0;
    // What the virtual drive changed meanwhile is seen by the drive.
    if (d->image != nullptr)
        drive_attach_image(d->image, (unsigned)dnr + 8);
    drivecpu_wake_up(drivecpu_context(dnr));
    riot2d_take_part(drivecpu_context(dnr), 1);
    drive_led_color_for_type(d->type, dnr);
    drive_refresh_status();
    return 0;
}

void drive_disable(int dnr)
{
    DriveState *d = &drive[dnr];
    // Cleared first, since the bus callback index and the status display below are worked out
    // afresh and must no longer count this drive.
    d->enable = 0;
    iec_calculate_callback_index();
    // A drive out of the emulation must not keep the IEEE-488 bus busy.
    riot2d_take_part(drivecpu_context(dnr), 0);
    // Settings can get here before start-up. Then the flag is all there is to clear; traps, bus
    // lines and the disk surface wait for drive_init.
    if (drive_initialised) {
        // A single drive set to type 0 while the emulation stays on also comes through here, and
        // then the traps must stay out.
        if (!drive_true_emulation)
            serial_install_traps();
        IecBusState *bus = iec_get_bus_state();
        // The serial bus is active low, so 0xff lets go of every line. Without this and the update
        // that follows, a drive stopped in the middle of a transfer would hold the bus for the
        // machine and the other drive.
        bus->drive[dnr].drive_lines = 0xff;
        iec_update_bus();
        drive_flush_track(dnr);
    }
    drive_refresh_status();
}

// Drive cycles a DOS needs from its RESET to its idle loop, with room.
constexpr Clock DRIVE_START_UP_CYCLES = 2000000;

// A drive whose RESET is still pending when it starts to take part (reset
// or given a new type while it took no part, or not run since the program
// started) would spend its first second in the DOS's start-up, miss the
// machine's first ATN and leave the machine waiting for ever. A drive that
// was switched on all along would be ready: it runs its start-up at once,
// in the time just past. Drives that start with the machine need nothing.
static void drive_start_up_now(int dnr)
{
    DriveCpuContext *ctx = drivecpu_context(dnr);
    // The last condition keeps the subtraction below from going under zero. It also covers a
    // machine that has itself just started, where drive and machine start up side by side.
    if (!drive_initialised || !drive[dnr].enable || ctx->drive == nullptr
        || !(ctx->interrupts.pending & IK_RESET) || maincpu_clk <= DRIVE_START_UP_CYCLES)
        return;
    // The drive's last meeting with the machine is moved back, and the run then covers the gap.
    // With maincpu_clk at 5000000 it is set to 3000000, and drivecpu_execute works through the
    // 2000000 machine cycles up to now. The overshoot of an earlier run belongs to another point
    // in time and is dropped.
    ctx->last_sync_clock = maincpu_clk - DRIVE_START_UP_CYCLES;
    ctx->overshoot = 0;
    drivecpu_execute(ctx, maincpu_clk);
}

// Setter for DriveTrueEmulation. The value is stored first because drive_enable and drive_disable
// both read it to decide about the traps.
static int drive_set_true_emulation(int value, int /*param*/)
{
    drive_true_emulation = value;
    if (value) {
        // Both enable flags are set before either drive_enable call, so the status display and the
        // bus callbacks see the final set of drives and not a half-finished one.
        for (int dnr = 0; dnr < 2; dnr++) {
            if (drive[dnr].type != DRIVE_TYPE_NONE) {
                drive[dnr].enable = 1;
                drivecpu_resync(drivecpu_context(dnr));
            }
        }
        // Called for both slots whatever their types, because drive_enable also removes the serial
        // traps and sorts out empty units by itself.
        drive_enable(0);
        drive_enable(1);
        iec_calculate_callback_index();
        // Start-up runs real drive code, which talks to the bus. It therefore comes last, when
        // both drives are enabled and the bus callbacks match them.
        drive_start_up_now(0);
        drive_start_up_now(1);
    } else {
        // Both drives are stopped before the loop below: drive_disable writes a changed track back
        // into the image, and the virtual drive must read its block map from the image after that,
        // or it would work with stale allocation data.
        drive_disable(0);
        drive_disable(1);
        // The drive may have written to the disk. A 1581's D81 is held by
        // its controller and the IEEE-488 drives' images by theirs, not by
        // the drive core.
        for (int dnr = 0; dnr < 2; dnr++)
            if (drive_initialised
                && (drive[dnr].image != nullptr || wd1770_state(dnr)->image != nullptr
                    || fdc_state(dnr)->image != nullptr))
                vdrive_bam_reread(dnr + 8);
    }
    return 0;
}

// --- settings -----------------------------------------------------------

static int drive_replace_impossible_type(int type, int dnr)
{
    // Swaps a type the machine has no bus for against one it can connect. On a machine with just
    // the serial bus (buses = 1) a 2031 becomes a 1541; with IEEE-488 alone (buses = 2) a 1541
    // becomes a 2031; with no bus the unit is left empty. An unknown number can pass through and
    // is refused by the caller.
    int buses = iec_available_buses();
    if (drive_type_fits_bus(type, dnr, buses))
        return type;
    if (buses & 1)
        return DRIVE_TYPE_1541;
    if (buses & 2)
        return DRIVE_TYPE_2031;
    return DRIVE_TYPE_NONE;
}

static int drive_set_idling_method(int value, int dnr);

// Setter for Drive8Type and Drive9Type. It settles bus and dual-drive conflicts first, then
// refuses impossible types, and after that changes state in an order the steps depend on: type,
// enabling, disk, ROM and memory map, patches, start-up.
static int drive_set_any_type(int type, int dnr)
{
    DriveState *d = &drive[dnr];
    type = drive_replace_impossible_type(type, dnr);
    // The dual drive needs the second slot, so unit 9 is emptied through this same setter. The
    // recursion stops there: type 0 is not dual and leaves by the branch below. In the other
    // direction, unit 9 is overruled while a dual drive 8 is enabled.
    if (dnr == 0 && drive_type_is_dual(type)) {
        log_warning(d->log, "Dual disk drive disables second emulated drive");
        drive_set_any_type(DRIVE_TYPE_NONE, 1);
    } else if (dnr == 1 && drive[0].enable && drive_type_is_dual(drive[0].type)) {
        log_warning(d->log, "Dual disk drive disables second emulated drive");
        type = DRIVE_TYPE_NONE;
    }
    // An empty unit has no ROM or memory map to install, and drive_set_type would refuse type 0,
    // so the type is written directly. drive_disable follows and takes the drive off the bus.
    if (type == DRIVE_TYPE_NONE) {
        d->type = DRIVE_TYPE_NONE;
        drive_disable(dnr);
        return 0;
    }
    // A type whose ROM is missing cannot be set once the ROMs are known;
    // refusing before anything changes keeps the drive as it was.
    if (!drive_type_is_known(type) || (drive_initialised && !driverom_loaded(type)))
        return -1;
    // Must be worked out before d->type is overwritten; it decides about the head position here
    // and about offering the disk again below.
    bool new_type = type != d->type;
    if (new_type) {
        bool ieee_head = type == DRIVE_TYPE_1001 || type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250;
        // Half tracks count two to a track, so 76 is track 38 and 36 is track 18. The head moves
        // just for a new type; setting the same type again leaves it where it is.
        d->half_track = ieee_head ? 76 : 36;
    }
    // Stored ahead of drive_enable, which gives up on type 0 and attaches the image again, and
    // drive_attach_image judges the image by this type.
    d->type = type;
    if (drive_true_emulation) {
        d->enable = 1;
        drive_enable(dnr);
        iec_calculate_callback_index();
    }
    // A disk in the unit that the old type could not take (a D71 attached
    // to a 1541, a D64 to a 1581) goes to the new one if it fits.
    if (new_type && d->image == nullptr) {
        Vdrive *vdrive = attach_get_vdrive(dnr + 8);
        if (vdrive != nullptr && vdrive->image != nullptr)
            drive_attach_image(vdrive->image, (unsigned)dnr + 8);
    }
    // Its result can be ignored because the same two refusals, unknown type and missing ROM, were
    // ruled out above.
    drive_set_type(type, dnr);
    // The patches come after drive_set_type because that call installs the ROM they apply to.
    // Setting the idle method again to its own value carries its patch into the ROM of a 1541.
    drive_patch_rom(dnr);
    drive_set_idling_method(d->idle_method, dnr);
    drive_start_up_now(dnr);
    return 0;
}

static int drive_set_idling_method(int value, int dnr)
{
    // The cast folds both limits into one test: -1 turns into a huge unsigned number and fails
    // like 3 does, leaving 0, 1 and 2.
    if ((unsigned)value > 2)
        return -1;
    DriveState *d = &drive[dnr];
    d->idle_method = value;
    // Of all the types, the 1541 alone has its ROM patched here for idling. For the others, and
    // before start-up, the number is just kept, and drive_set_any_type applies it when the type
    // becomes a 1541.
    if (drive_initialised && d->type == DRIVE_TYPE_1541)
        driverom_set_idle_patch(dnr, value == DRIVE_IDLE_TRAP_IDLE);
    return 0;
}

// Accepts -1 (PAL), -2 (NTSC), -3 (old NTSC) and any positive number as a raw sync factor.
static int drive_set_video_standard(int value, int /*param*/)
{
    if (value == 0 || value < -3)
        return -1;
    int previous = drive_video_standard;
    drive_video_standard = value;
    drive_apply_sync_factor();
    // The machine is retimed just for a named standard that differs from the one before. Going
    // from -1 to -2 does it; drive_init passing in the recorded value again refreshes the sync
    // factor alone, as does a raw factor.
    if (value < 0 && value != previous)
        machine_change_timing(value);
    return 0;
}

static int drive_set_parallel_cable(int value, int dnr)
{
    drive[dnr].parallel_cable_enabled = value;
    return 0;
}

static int drive_set_extend_image_policy(int value, int dnr)
{
    if (value < 0 || value > 2)
        return -1;
    drive[dnr].extend_policy = value;
    return 0;
}

// One setter per expansion ($2000, $4000, ... $A000); param is the drive.
// The rebuilt memory map hands out the enabled expansions cleared.
template <int E>
static int drive_set_ram_expansion(int value, int dnr)
{
    // E is the slot of the 8 KB block, from 0 for $2000 to 4 for $A000, so the block starts at
    // $2000 * (E + 1).
    drive[dnr].ram_expansion_enabled[E] = value;
    DriveCpuContext *ctx = drivecpu_context(dnr);
    // The map is rebuilt at once so the running drive sees the change. An empty unit has no map,
    // and a context without its drive pointer has not been set up yet; in both cases the stored
    // flag is picked up when a map is built later.
    if (drive[dnr].type != DRIVE_TYPE_NONE && ctx->drive != nullptr)
        drivemem_init(ctx, drive[dnr].type);
    return 0;
}

static int drive_set_dos_name(const char *name, int rom)
{
    return driverom_set_name(name, rom);
}

// The number at the end of an entry is handed to the setter as its second argument: the drive slot
// for drive settings, the ROM index for the DOS names. That is how one setter serves both units.
// The variable in the entry is the one its setter writes, so reading a setting shows the value in
// force.
static const Resource drive_resources[] = {
    resource_int("DriveTrueEmulation", 0, &drive_true_emulation, drive_set_true_emulation),
    resource_int("Drive8Type", DRIVE_TYPE_1541, &drive[0].type, drive_set_any_type, 0),
    resource_int("Drive9Type", DRIVE_TYPE_NONE, &drive[1].type, drive_set_any_type, 1),
    resource_int("Drive8ParallelCable", 0, &drive[0].parallel_cable_enabled, drive_set_parallel_cable, 0),
    resource_int("Drive9ParallelCable", 0, &drive[1].parallel_cable_enabled, drive_set_parallel_cable, 1),
    resource_int("Drive8ExtendImagePolicy", 0, &drive[0].extend_policy, drive_set_extend_image_policy, 0),
    resource_int("Drive9ExtendImagePolicy", 0, &drive[1].extend_policy, drive_set_extend_image_policy, 1),
    resource_int("Drive8IdleMethod", DRIVE_IDLE_TRAP_IDLE, &drive[0].idle_method, drive_set_idling_method, 0),
    resource_int("Drive9IdleMethod", DRIVE_IDLE_TRAP_IDLE, &drive[1].idle_method, drive_set_idling_method, 1),
    resource_int("VideoStandard", -1, &drive_video_standard, drive_set_video_standard),
    resource_string("DosName1541", "dos1541", &driverom_names[DRIVEROM_1541], drive_set_dos_name, DRIVEROM_1541),
    resource_string("DosName1541ii", "d1541II", &driverom_names[DRIVEROM_1541II], drive_set_dos_name,
                    DRIVEROM_1541II),
    resource_string("DosName1571", "dos1571", &driverom_names[DRIVEROM_1571], drive_set_dos_name, DRIVEROM_1571),
    resource_string("DosName1581", "dos1581", &driverom_names[DRIVEROM_1581], drive_set_dos_name, DRIVEROM_1581),
    resource_string("DosName2031", "dos2031", &driverom_names[DRIVEROM_2031], drive_set_dos_name, DRIVEROM_2031),
    resource_string("DosName2040", "dos2040", &driverom_names[DRIVEROM_2040], drive_set_dos_name, DRIVEROM_2040),
    resource_string("DosName3040", "dos3040", &driverom_names[DRIVEROM_3040], drive_set_dos_name, DRIVEROM_3040),
    resource_string("DosName4040", "dos4040", &driverom_names[DRIVEROM_4040], drive_set_dos_name, DRIVEROM_4040),
    resource_string("DosName1001", "dos1001", &driverom_names[DRIVEROM_1001], drive_set_dos_name, DRIVEROM_1001),
    resource_int("Drive8RAM2000", 0, &drive[0].ram_expansion_enabled[0], drive_set_ram_expansion<0>, 0),
    resource_int("Drive9RAM2000", 0, &drive[1].ram_expansion_enabled[0], drive_set_ram_expansion<0>, 1),
    resource_int("Drive8RAM4000", 0, &drive[0].ram_expansion_enabled[1], drive_set_ram_expansion<1>, 0),
    resource_int("Drive9RAM4000", 0, &drive[1].ram_expansion_enabled[1], drive_set_ram_expansion<1>, 1),
    resource_int("Drive8RAM6000", 0, &drive[0].ram_expansion_enabled[2], drive_set_ram_expansion<2>, 0),
    resource_int("Drive9RAM6000", 0, &drive[1].ram_expansion_enabled[2], drive_set_ram_expansion<2>, 1),
    resource_int("Drive8RAM8000", 0, &drive[0].ram_expansion_enabled[3], drive_set_ram_expansion<3>, 0),
    resource_int("Drive9RAM8000", 0, &drive[1].ram_expansion_enabled[3], drive_set_ram_expansion<3>, 1),
    resource_int("Drive8RAMA000", 0, &drive[0].ram_expansion_enabled[4], drive_set_ram_expansion<4>, 0),
    resource_int("Drive9RAMA000", 0, &drive[1].ram_expansion_enabled[4], drive_set_ram_expansion<4>, 1),
    RESOURCE_LIST_END,
};

int drive_resources_init()
{
    return resources_register(drive_resources);
}

// The four helpers below build entries that differ in two fields. The third field says whether an
// argument follows the option; the seventh is the value stored when none does.
static constexpr CmdlineOption drive_option_on(const char *name, const char *setting, const char *help)
{
    return {name, SET_RESOURCE, 0, nullptr, 0, setting, 1, nullptr, help};
}

static constexpr CmdlineOption drive_option_off(const char *name, const char *setting, const char *help)
{
    return {name, SET_RESOURCE, 0, nullptr, 0, setting, 0, nullptr, help};
}

static constexpr CmdlineOption drive_option_arg(const char *name, const char *setting, const char *arg,
                                                const char *help)
{
    // The value field is 0 as a filler here: the argument given by the user supplies the value.
    return {name, SET_RESOURCE, 1, nullptr, 0, setting, 0, arg, help};
}

static constexpr CmdlineOption drive_option_value(const char *name, const char *setting, int value,
                                                  const char *help)
{
    return {name, SET_RESOURCE, 0, nullptr, 0, setting, value, nullptr, help};
}

// Most switches come in pairs, with a minus sign to turn the setting on and a plus sign to turn it
// off. The three video options write different values to the same setting.
static const CmdlineOption drive_cmdline_options[] = {
    drive_option_on("-truedrive", "DriveTrueEmulation", "Enable hardware-level emulation of disk drives"),
    drive_option_off("+truedrive", "DriveTrueEmulation", "Disable hardware-level emulation of disk drives"),
    drive_option_arg("-drive8type", "Drive8Type", "<type>", "Set drive type (0: no drive)"),
    drive_option_arg("-drive9type", "Drive9Type", "<type>", "Set drive type (0: no drive)"),
    drive_option_on("-parallel8", "Drive8ParallelCable", "Enable SpeedDOS-compatible parallel cable"),
    drive_option_off("+parallel8", "Drive8ParallelCable", "Disable SpeedDOS-compatible parallel cable"),
    drive_option_on("-parallel9", "Drive9ParallelCable", "Enable SpeedDOS-compatible parallel cable"),
    drive_option_off("+parallel9", "Drive9ParallelCable", "Disable SpeedDOS-compatible parallel cable"),
    drive_option_arg("-drive8idle", "Drive8IdleMethod", "<method>",
                     "Set drive idling method (0: no traps, 1: skip cycles, 2: trap idle)"),
    drive_option_arg("-drive9idle", "Drive9IdleMethod", "<method>",
                     "Set drive idling method (0: no traps, 1: skip cycles, 2: trap idle)"),
    drive_option_arg("-drive8extend", "Drive8ExtendImagePolicy", "<method>",
                     "Set drive 8 40 track extension policy (0: never, 1: ask, 2: on access)"),
    drive_option_arg("-drive9extend", "Drive9ExtendImagePolicy", "<method>",
                     "Set drive 9 40 track extension policy (0: never, 1: ask, 2: on access)"),
    drive_option_value("-pal", "VideoStandard", -1, "Use PAL sync factor"),
    drive_option_value("-ntsc", "VideoStandard", -2, "Use NTSC sync factor"),
    drive_option_value("-ntscold", "VideoStandard", -3, "Use old NTSC sync factor"),
    drive_option_arg("-dos1541", "DosName1541", "<name>", "Specify name of 1541 DOS ROM image"),
    drive_option_arg("-dos1541II", "DosName1541ii", "<name>", "Specify name of 1541-II DOS ROM image"),
    drive_option_arg("-dos1571", "DosName1571", "<name>", "Specify name of 1571 DOS ROM image"),
    drive_option_arg("-dos1581", "DosName1581", "<name>", "Specify name of 1581 DOS ROM image"),
    drive_option_arg("-dos2031", "DosName2031", "<name>", "Specify name of 2031 DOS ROM image"),
    drive_option_arg("-dos2040", "DosName2040", "<name>", "Specify name of 2040 DOS ROM image"),
    drive_option_arg("-dos3040", "DosName3040", "<name>", "Specify name of 3040 DOS ROM image"),
    drive_option_arg("-dos4040", "DosName4040", "<name>", "Specify name of 4040 DOS ROM image"),
    drive_option_arg("-dos1001", "DosName1001", "<name>", "Specify name of 1001/8050/8250 DOS ROM image"),
    drive_option_on("-drive8ram2000", "Drive8RAM2000", "Enable 8KB RAM expansion from $2000-$3FFF"),
    drive_option_off("+drive8ram2000", "Drive8RAM2000", "Disable 8KB RAM expansion from $2000-$3FFF"),
    drive_option_on("-drive9ram2000", "Drive9RAM2000", "Enable 8KB RAM expansion from $2000-$3FFF"),
    drive_option_off("+drive9ram2000", "Drive9RAM2000", "Disable 8KB RAM expansion from $2000-$3FFF"),
    drive_option_on("-drive8ram4000", "Drive8RAM4000", "Enable 8KB RAM expansion from $4000-$5FFF"),
    drive_option_off("+drive8ram4000", "Drive8RAM4000", "Disable 8KB RAM expansion from $4000-$5FFF"),
    drive_option_on("-drive9ram4000", "Drive9RAM4000", "Enable 8KB RAM expansion from $4000-$5FFF"),
    drive_option_off("+drive9ram4000", "Drive9RAM4000", "Disable 8KB RAM expansion from $4000-$5FFF"),
    drive_option_on("-drive8ram6000", "Drive8RAM6000", "Enable 8KB RAM expansion from $6000-$7FFF"),
    drive_option_off("+drive8ram6000", "Drive8RAM6000", "Disable 8KB RAM expansion from $6000-$7FFF"),
    drive_option_on("-drive9ram6000", "Drive9RAM6000", "Enable 8KB RAM expansion from $6000-$7FFF"),
    drive_option_off("+drive9ram6000", "Drive9RAM6000", "Disable 8KB RAM expansion from $6000-$7FFF"),
    drive_option_on("-drive8ram8000", "Drive8RAM8000", "Enable 8KB RAM expansion from $8000-$9FFF"),
    drive_option_off("+drive8ram8000", "Drive8RAM8000", "Disable 8KB RAM expansion from $8000-$9FFF"),
    drive_option_on("-drive9ram8000", "Drive9RAM8000", "Enable 8KB RAM expansion from $8000-$9FFF"),
    drive_option_off("+drive9ram8000", "Drive9RAM8000", "Disable 8KB RAM expansion from $8000-$9FFF"),
    drive_option_on("-drive8rama000", "Drive8RAMA000", "Enable 8KB RAM expansion from $A000-$BFFF"),
    drive_option_off("+drive8rama000", "Drive8RAMA000", "Disable 8KB RAM expansion from $A000-$BFFF"),
    drive_option_on("-drive9rama000", "Drive9RAMA000", "Enable 8KB RAM expansion from $A000-$BFFF"),
    drive_option_off("+drive9rama000", "Drive9RAMA000", "Disable 8KB RAM expansion from $A000-$BFFF"),
    CMDLINE_LIST_END,
};

int drive_cmdline_options_init()
{
    return cmdline_register_options(drive_cmdline_options);
}

// --- set-up -------------------------------------------------------------

// The IEEE-488 handshake lines of drive 0 (party bit 4) and drive 1 (8).
template <void (*Set)(BYTE), void (*Clear)(BYTE), BYTE Party>
static void drive_ieee_line(int level)
{
    // Set takes the bit of the party, Clear takes a mask with that bit off. For drive 0 (party 4)
    // these are 0x04 and 0xfb, for drive 1 (party 8) 0x08 and 0xf7. The cast is needed because ~
    // widens the byte to an int.
    if (level)
        Set(Party);
    else
        Clear((BYTE)~Party);
}

// The drive number is a template argument so that each drive gets a plain function of one byte,
// which fits the ieee_data pointer of its context.
template <int D>
static void drive_ieee_data(BYTE data)
{
    if (D == 0)
        drv0_set_bus(data);
    else
        drv1_set_bus(data);
}

// Links each CPU context with its drive, clock, bus functions and chips. It has to run before
// drive_init, which uses these links; a context whose drive pointer is still null is how the
// setters recognise that it has not happened.
void drive_setup_context()
{
    for (int dnr = 0; dnr < 2; dnr++) {
        DriveCpuContext *ctx = drivecpu_context(dnr);
        ctx->number = dnr;
        ctx->clock = &drive_clk[dnr];
        ctx->drive = &drive[dnr];
        drive[dnr].clock = &drive_clk[dnr];
        // Opened logs belong to drive_init. Once it has run, another call of this set-up must not
        // throw the handles away.
        if (!drive_initialised)
            drive[dnr].log = LOG_HANDLE_NONE;
        drive[dnr].via1 = &ctx->via1;
        ctx->iec_write = dnr == 0 ? iec_drive0_write : iec_drive1_write;
        ctx->iec_read = dnr == 0 ? iec_drive0_read : iec_drive1_read;
        ctx->parallel_write = dnr == 0 ? parallel_cable_drive0_write : parallel_cable_drive1_write;
        ctx->ieee_data = dnr == 0 ? drive_ieee_data<0> : drive_ieee_data<1>;
        if (dnr == 0) {
            ctx->ieee_eoi = drive_ieee_line<set_eoi, clr_eoi, 4>;
            ctx->ieee_dav = drive_ieee_line<set_dav, clr_dav, 4>;
            ctx->ieee_ndac = drive_ieee_line<set_ndac, clr_ndac, 4>;
            ctx->ieee_nrfd = drive_ieee_line<set_nrfd, clr_nrfd, 4>;
        } else {
            ctx->ieee_eoi = drive_ieee_line<set_eoi, clr_eoi, 8>;
            ctx->ieee_dav = drive_ieee_line<set_dav, clr_dav, 8>;
            ctx->ieee_ndac = drive_ieee_line<set_ndac, clr_ndac, 8>;
            ctx->ieee_nrfd = drive_ieee_line<set_nrfd, clr_nrfd, 8>;
        }
        drivecpu_setup(ctx);
        cia1571_setup_context(ctx);
        cia1581_setup_context(ctx);
        via1d_setup_context(ctx);
        via2d_setup_context(ctx);
        riot1d_setup_context(ctx);
        riot2d_setup_context(ctx);
    }
}

// Track lengths of the 1541's speed zones.
static unsigned int drive_zone_track_size(int track)
{
    // Bytes in one turn of the disk, by speed zone. At 300 turns a minute a turn lasts 200000
    // microseconds and a byte takes 32, 30, 28 or 26 of them, so zone 0 holds 200000 / 32 = 6250
    // bytes and zone 3 holds 200000 / 26 = 7692. Tracks count from 1, the zone lookup from 0.
    static const unsigned int length[4] = {6250, 6666, 7142, 7692};
    return length[disk_image_speed_zone_1541(track - 1)];
}

// Start-up proper: loads the ROMs, gives the drives their surface and chips, then applies what the
// setters recorded. The order matters throughout, since the setters act differently once
// drive_initialised is set. A second call returns 0 and changes nothing.
int drive_init(long pal_cycles_per_sec, long ntsc_cycles_per_sec)
{
    if (drive_initialised)
        return 0;
    drivecpu_set_cycles_per_sec(pal_cycles_per_sec, ntsc_cycles_per_sec);

    drive[0].log = log_open("Drive 8");
    drive[1].log = log_open("Drive 9");
    drive_common_log = log_open("Drive");
    for (int dnr = 0; dnr < 2; dnr++) {
        drive_clk[dnr] = 0;
        drive[dnr].clock = &drive_clk[dnr];
    }

    // Without ROMs no drive can run, so both units are emptied through the settings, which keeps
    // the visible values in step. drive_initialised stays false, and later calls of drive_enable
    // return -1.
    if (driverom_load_images() < 0) {
        resources_set_value("Drive8Type", DRIVE_TYPE_NONE);
        resources_set_value("Drive9Type", DRIVE_TYPE_NONE);
        return -1;
    }
    for (DriveState &d : drive)
        std::memset(d.ram_expansion, 0, sizeof d.ram_expansion);

    IecBusState *bus = iec_get_bus_state();
    bus->drive[0].drive_lines = 0xff;
    bus->drive[1].drive_lines = 0xff;
    iec_update_bus();

    log_message(drive_common_log, "Finished loading ROM images.");
    // Set before the types are checked: from here on a setter acts at once, so emptying a unit in
    // the loop below takes it off the bus and puts the traps in place where they are due.
    drive_initialised = true;

    // Types recorded before start-up could not be tested for a ROM or for a clash with a dual
    // drive. One that fails is replaced by type 0 through its setting.
    for (int dnr = 0; dnr < 2; dnr++)
        if (!drive_check_type(drive[dnr].type, dnr))
            resources_set_value(dnr == 0 ? "Drive8Type" : "Drive9Type", DRIVE_TYPE_NONE);

    drive_install_rom(0);
    drive_install_rom(1);

    for (int dnr = 0; dnr < 2; dnr++) {
        DriveCpuContext *ctx = drivecpu_context(dnr);
        // The guard doubles as a mark that the CPU was initialised before, so a repeated start-up
        // does not do it twice.
        if (ctx->clk_guard == nullptr)
            drivecpu_init(ctx);
        // The drive number travels inside the data pointer itself, and drive_clk_overflow_callback
        // turns it back into a number. No memory is involved, so nothing has to outlive this loop.
        clk_guard_add_callback(ctx->clk_guard, drive_clk_overflow_callback, (void *)(intptr_t)dnr);
    }

    for (int dnr = 0; dnr < 2; dnr++) {
        DriveState *d = &drive[dnr];
        // Zeroed: tracks without a length yet (43-70 before a 1571 disk)
        // and the zone bytes must not hold stale memory.
        if (d->gcr == nullptr) {
            d->gcr = gcr_image_new();
            std::memset(d->gcr, 0, sizeof *d->gcr);
        }
        d->write_latch = 0x55;
        d->byte_ready = 1;
        d->track_dirty = 0;
        d->track_data = d->gcr->data;
        d->track_size = 0;
        // Zero means that no disk change has happened yet; the overflow callback and
        // drive_attach_image rely on that meaning.
        d->attach_clock = d->detach_clock = d->reattach_clock = 0;
        d->bit_fraction = 0;
        d->mode = 1;
        d->bit_count = 0;
        d->mode_change_pending = 0;
        d->last_rotation_clock = 0;
        d->wps_flip_pending = 0;
        d->shown_led = d->shown_half_track = 0;
        d->side = 0;
        d->image_loaded = 0;
        d->read_only = 0;
        d->clock_multiplier = 1;
        // Even an empty drive needs track lengths, since the head turns over a track of some size.
        // Attaching a G64 replaces them with the lengths in the file.
        for (int track = 1; track <= 42; track++)
            d->gcr->track_size[track - 1] = drive_zone_track_size(track);
        d->zone = 0;
        drive_reset_rotation(0, dnr);
        d->head_offset = 0;
        // Half track 36 is track 18. This follows the loop over the track lengths because moving
        // the head picks up the length of the track it lands on.
        drive_set_half_track(36, d);
        drive_led_color[dnr] = 0;
    }

    for (int dnr = 0; dnr < 2; dnr++) {
        drive_patch_rom(dnr);
        // The loop above put every multiplier to 1, so a 1581 recorded before start-up needs its 2
        // back here.
        drive[dnr].clock_multiplier = drive[dnr].type == DRIVE_TYPE_1581 ? 2 : 1;
        drivecpu_set_type(drivecpu_context(dnr), drive[dnr].type);
    }

    // Passing the recorded value through the setter sets the sync factor for the drives. The value
    // equals the previous one, so the machine's timing is left alone.
    drive_set_video_standard(drive_video_standard, 0);

    // A drive switched on by the settings had its enable flag set, but drive_enable refused to act
    // before start-up. Calling it now also builds the surface of a disk attached meanwhile.
    for (int dnr = 0; dnr < 2; dnr++)
        if (drive[dnr].enable)
            drive_enable(dnr);
    return 0;
}

// Both CPUs are reset, also one that takes no part. Its RESET then stays pending, which
// drive_start_up_now looks for when the drive is switched on.
void drive_reset()
{
    drivecpu_reset(&drive0_context);
    drivecpu_reset(&drive1_context);
}

// --- per frame ------------------------------------------------------------

void drive_update_status_display()
{
    if (console_mode || melo_mode)
        return;
    bool dual = drive[0].enable && drive_type_is_dual(drive[0].type);
    for (int dnr = 0; dnr < 2; dnr++) {
        DriveState *d = &drive[dnr];
        // The second mechanism of a dual drive is shown although drive[1].enable is 0.
        if (!d->enable && !(dnr == 1 && dual))
            continue;
        // A drive that skips cycles is not caught up by the per-frame hook, so led_on may be long
        // out of date and the LED is shown dark.
        int led = d->idle_method == DRIVE_IDLE_SKIP_CYCLES ? 0 : d->led_on;
        if (led != d->shown_led) {
            ui_hooks.display_drive_led(dnr, led);
            d->shown_led = led;
        }
        if (d->half_track != d->shown_half_track) {
            d->shown_half_track = d->half_track;
            // The second argument is 8 for separate units and 0 for a dual drive, whose mechanisms
            // are numbered 0 and 1. Half track 37 comes out as track 18.5.
            ui_hooks.display_drive_track(dnr, dual ? 0 : 8, d->half_track * 0.5);
        }
    }
}

// Catches the drives up with the machine once a frame, so a drive the program does not talk to
// still keeps its motor, head and timers going. Drives set to skip cycles are left out. The
// display is updated first and therefore shows the state before this catch-up.
void drive_vsync_hook()
{
    drive_update_status_display();
    for (int dnr = 0; dnr < 2; dnr++)
        if (drive[dnr].idle_method != DRIVE_IDLE_SKIP_CYCLES && drive[dnr].enable)
            drivecpu_execute(drivecpu_context(dnr), maincpu_clk);
    wd1770_vsync_hook();
}

// --- clocks -------------------------------------------------------------

void drive_prevent_clk_overflow(Clock sub, int dnr)
{
    if (dnr != 0 && dnr != 1) {
        log_error(drive_common_log, "Unexpected drive number %d in `drive_prevent_clk_overflow()'\n", dnr);
        return;
    }
    drivecpu_prevent_clk_overflow(drivecpu_context(dnr), sub);
}

// Runs when a drive's clock is about to be moved back by sub cycles to keep it from overflowing.
// Every stored time of the drive has to move by the same amount, or the next difference against
// the clock would be wrong. The clock itself is not changed here.
void drive_clk_overflow_callback(Clock sub, void *data)
{
    int dnr = (int)(intptr_t)data;
    if (dnr != 0 && dnr != 1) {
        log_error(drive_common_log, "Unexpected drive number %d in drive_clk_overflow_callback", dnr);
        return;
    }
    DriveState *d = &drive[dnr];
    // The disk must be turned up to the present while the clock and last_rotation_clock still use
    // the same base.
    if (d->rotation_gate == 6)
        drive_rotate(d);
    d->last_rotation_clock -= sub;
    // Zero stands for an event that has not happened and must stay zero; subtracting would turn it
    // into a false time. An attach at 5000000 with sub = 3000000 becomes 2000000.
    for (Clock *c : {&d->attach_clock, &d->detach_clock, &d->reattach_clock})
        if (*c != 0)
            *c -= sub;
    DriveCpuContext *ctx = drivecpu_context(dnr);
    alarm_context_shift(ctx->alarms, sub, -1);
    interrupt_status_time_warp(&ctx->interrupts, sub, -1);
}

// --- disks ----------------------------------------------------------------

void drive_set_disk_id(unsigned int dnr, const BYTE *id)
{
    if (dnr > 1)
        return;
    DriveCpuContext *ctx = drivecpu_context((int)dnr);
    // Zero-page cells $12 and $13 are where the 1541 DOS keeps the ID of the disk in drive 0.
    // Writing them lets the DOS accept sectors of this disk without reading the ID from it first.
    ctx->ram[0x12] = id[0];
    ctx->ram[0x13] = id[1];
}

static bool drive_image_fits_type(int image_type, int type)
{
    // Decides which images the GCR surface can take. The 1571 alone accepts a D71, which has two
    // sides. The 1581, 1001, 8050 and 8250 accept none of these, as their controllers hold their
    // images themselves.
    switch (image_type) {
    case DISK_IMAGE_TYPE_ZUB: case DISK_IMAGE_TYPE_G64: case DISK_IMAGE_TYPE_D64: case DISK_IMAGE_TYPE_D67:
        return type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II || type == DRIVE_TYPE_1571
               || type == DRIVE_TYPE_2031 || type == DRIVE_TYPE_2040 || type == DRIVE_TYPE_3040
               || type == DRIVE_TYPE_4040;
    case DISK_IMAGE_TYPE_D71:
        return type == DRIVE_TYPE_1571;
    default:
        return false;
    }
}

static const char *drive_image_type_name(int image_type)
{
    // A null result also serves as a test: attach and detach take it to mean an image that this
    // module does not handle.
    switch (image_type) {
    case DISK_IMAGE_TYPE_D64: return "D64";
    case DISK_IMAGE_TYPE_D67: return "D67";
    case DISK_IMAGE_TYPE_D71: return "D71";
    case DISK_IMAGE_TYPE_G64: return "G64";
    case DISK_IMAGE_TYPE_ZUB: return "ZUB";
    default: return nullptr;
    }
}

// Every attach to unit 8 or 9 comes here, with true drive emulation on or
// off, after the unit's old image was detached: the drive's surface always
// holds the image the virtual drive serves.
int drive_attach_image(DiskImage *image, unsigned int unit)
{
    // A refusal up to the fit test leaves the drive untouched. The disk then stays with the unit's
    // virtual drive, and drive_set_any_type offers it again when the type changes.
    if (unit != 8 && unit != 9)
        return -1;
    DriveState *d = &drive[unit - 8];
    const char *kind = drive_image_type_name(image->type);
    if (kind == nullptr || !drive_image_fits_type(image->type, d->type))
        return -1;
    // Attached again (drive enabled, type changed): what the drive wrote on
    // the track under the head goes into the image before the image
    // becomes the surface once more.
    drive_flush_track((int)unit - 8);
    d->read_only = image->read_only;
    d->wps_flip_pending = 1;
    d->attach_clock = *d->clock;
    // A disk put in after another was taken out counts as a change of disks. A detach time of 0
    // means there was no earlier disk, and then reattach_clock stays as it is.
    if (d->detach_clock != 0)
        d->reattach_clock = *d->clock;
    d->extend_ask = 1;
    log_message(drive_common_log, "Unit %u: %s disk image attached: %s.", unit, kind, image->name);
    d->image = image;
    // Drive and image point at each other from here on, with the image reading and writing its GCR
    // tracks in the drive's buffer. The failure branches below must therefore clear both pointers,
    // or one side would keep a link the other has given up.
    image->gcr = d->gcr;
    // Before start-up there is no surface yet; drive_enable builds it.
    if (d->gcr == nullptr)
        return 0;
    if (image->type == DISK_IMAGE_TYPE_G64) {
        // A G64 already contains GCR tracks, which are loaded as they are. The sector images in
        // the other branch have to be encoded first.
        if (disk_image_read_gcr_image(image) < 0) {
            d->image = nullptr;
            image->gcr = nullptr;
            return -1;
        }
        if (d->type == DRIVE_TYPE_1571)
            drive_gcr_blank_second_side(d);
        // The file's track lengths replace the old ones under the head.
        drive_set_half_track(d->half_track, d);
    } else {
        // The ID comes first because it is part of every sector header, so the tracks cannot be
        // encoded without it.
        if (drive_read_disk_id(d) < 0) {
            d->image = nullptr;
            image->gcr = nullptr;
            return -1;
        }
        drive_gcr_from_image(d);
    }
    // The surface is the image now: nothing is left to write back.
    d->track_dirty = 0;
    d->image_loaded = 1;
    return 0;
}

int drive_detach_image(DiskImage *image, unsigned int unit)
{
    if (unit != 8 && unit != 9)
        return -1;
    DriveState *d = &drive[unit - 8];
    // The unit may hold an image the drive never took, such as a D71 in a 1541. There is nothing
    // to undo then, and that counts as success.
    if (image == nullptr || d->image != image)
        return 0;
    const char *kind = drive_image_type_name(image->type);
    if (kind == nullptr)
        return -1;
    log_message(drive_common_log, "Unit %u: %s disk image detached: %s.", unit, kind, image->name);
    // Has to come before the surface is wiped and the image pointer cleared, since it needs both
    // to write a changed track back.
    drive_flush_track((int)unit - 8);
    if (d->gcr != nullptr)
        std::memset(d->gcr->data, 0, sizeof d->gcr->data);
    // Remembered so that the next drive_attach_image can tell a change of disks from a first
    // insertion.
    d->detach_clock = *d->clock;
    d->image_loaded = 0;
    d->read_only = 0;
    d->image = nullptr;
    image->gcr = nullptr;
    return 0;
}

// The IEEE-488 ATN line reaches the 2031's VIA1 and the other IEEE-488
// drives' RIOT2 (each acts for its own types).
void drive0_parallel_set_atn(int state)
{
    if (drive[0].type == DRIVE_TYPE_2031)
        via1d_set_atn(&drive0_context, state);
    riot2d_set_atn(&drive0_context, state);
}

void drive1_parallel_set_atn(int state)
{
    if (drive[1].type == DRIVE_TYPE_2031)
        via1d_set_atn(&drive1_context, state);
    riot2d_set_atn(&drive1_context, state);
}

// --- monitor ----------------------------------------------------------------

MonitorInterface *drive0_monitor_interface_get()
{
    return drive0_context.monitor;
}

MonitorInterface *drive1_monitor_interface_get()
{
    return drive1_context.monitor;
}

void drive_shutdown_for_tests()
{
    // With the flag cleared, drive_init runs in full again. The GCR buffers and clock guards are
    // kept, and drive_init reuses them because it allocates just what is still null.
    drive_initialised = false;
    driverom_reset_for_tests();
    for (DriveState &d : drive) {
        d.enable = 0;
        d.image = nullptr;
    }
}
