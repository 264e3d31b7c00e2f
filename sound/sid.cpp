// SID glue: the C64 side of the sound chip.
//
// $D400-$D7FF reach the first SID, mirrored every 32 bytes; a second SID
// ("stereo") answers at SidStereoAddressStart .. +31, inside $D420-$D7FF or in
// the I/O expansion areas $DE00-$DFFF (the memory map installs sid2_read and
// sid2_store there). Every store, also to a read-only register, lands in the
// chip's 32-byte register copy, from which an engine is opened; the copy of
// the first chip goes into the "SID" snapshot module.
//
// The engine in use (fast or cycle-exact) is a table of nine operations,
// copied from one of two static tables whenever an engine is opened, that is
// whenever the sound core (re)opens its device. All sound generation is the
// sound core's.
#include "sound/sid.h"

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "sound/fastsid.h"
#include "sound/mirel/mirel.h"
#include "sound/sound.h"


namespace {

constexpr SidEngine sid_fast_engine = {
    fastsid_open,  fastsid_init,  fastsid_close,
    fastsid_read,  fastsid_store, fastsid_reset,
    fastsid_calculate_samples, fastsid_prevent_clk_overflow, fastsid_dump_state,
};

constexpr SidEngine sid_mirel_engine = {
    mirel_open,  mirel_init,  mirel_close,
    mirel_read,  mirel_store, mirel_reset,
    mirel_calculate_samples, mirel_prevent_clk_overflow, mirel_dump_state,
};

BYTE sid_registers[2][32];
BYTE sid_last_value;
SidEngine sid_engine = sid_fast_engine;
int sid_cycle_based;

int sid_filters_enabled;
int sid_model;
int sid_stereo;
int sid_stereo_address_start;
int sid_stereo_address_end;
int sid_use_mirel;
int sid_mirel_sampling;
int sid_mirel_passband;

int sid_set_filters(int value, int)
{
    sid_filters_enabled = value;
    sound_set_engine_reinit();
    return 0;
}

int sid_set_model(int value, int)
{
    sid_model = value;
    sound_set_engine_reinit();
    return 0;
}

int sid_set_stereo(int value, int)
{
    sid_stereo = value;
    sound_set_device_reopen();
    return 0;
}

int sid_set_stereo_address(int value, int)
{
    if (machine_in_second_sid_range((unsigned int)value) < 0)
        return -1;
    sid_stereo_address_start = value;
    sid_stereo_address_end = value + 32;
    return 0;
}

int sid_set_use_mirel(int value, int)
{
    sid_use_mirel = value;
    sound_set_device_reopen();
    return 0;
}

int sid_set_mirel_sampling(int value, int)
{
    sid_mirel_sampling = value;
    sound_set_engine_reinit();
    return 0;
}

int sid_set_mirel_passband(int value, int)
{
    if (value < 0)
        value = 0;
    if (value > 90)
        value = 90;
    sid_mirel_passband = value;
    sound_set_engine_reinit();
    return 0;
}

const Resource sid_resources[] = {
    resource_int("SidFilters", 1, &sid_filters_enabled, sid_set_filters),
    resource_int("SidModel", 0, &sid_model, sid_set_model),
    resource_int("SidStereo", 0, &sid_stereo, sid_set_stereo),
    resource_int("SidStereoAddressStart", 0xde00, &sid_stereo_address_start, sid_set_stereo_address),
    resource_int("SidUseMirel", 0, &sid_use_mirel, sid_set_use_mirel),
    resource_int("SidMirelSampling", 0, &sid_mirel_sampling, sid_set_mirel_sampling),
    resource_int("SidMirelPassband", 90, &sid_mirel_passband, sid_set_mirel_passband),
    RESOURCE_LIST_END,
};

const CmdlineOption sid_cmdline_options[] = {
    {"-sidstereo", SET_RESOURCE, 0, nullptr, 0, "SidStereo", 1, nullptr, "Enable second SID"},
    {"-sidstereoaddress", SET_RESOURCE, 1, nullptr, 0, "SidStereoAddressStart", 0, "<base address>",
     "Specify base address for 2nd SID"},
    {"-sidmodel", SET_RESOURCE, 1, nullptr, 0, "SidModel", 0, "<model>",
     "Specify SID model (1: 8580, 0: 6581)"},
    {"-sidfilters", SET_RESOURCE, 0, nullptr, 0, "SidFilters", 1, nullptr, "Emulate SID filters"},
    {"+sidfilters", SET_RESOURCE, 0, nullptr, 0, "SidFilters", 0, nullptr, "Do not emulate SID filters"},
    {"-mirel", SET_RESOURCE, 0, nullptr, 0, "SidUseMirel", 1, nullptr, "Use Mirel emulation"},
    {"+mirel", SET_RESOURCE, 0, nullptr, 0, "SidUseMirel", 0, nullptr, "Use fast SID emulation"},
    {"-mirelsamp <method>", SET_RESOURCE, 1, nullptr, 0, "SidMirelSampling", 0, nullptr,
     "Mirel sampling method (0: fast, 1: interpolating, 2: resampling)"},
    {"-mirelpass <percent>", SET_RESOURCE, 1, nullptr, 0, "SidMirelPassband", 0, nullptr,
     "Mirel resampling passband in percentage of total bandwidth (0 - 90)"},
    CMDLINE_LIST_END,
};

// Without a host mouse (no user interface) there is no Mouse setting to ask.
int sid_mouse_enabled()
{
    int mouse = 0;
    if (ui_hooks.mouse_x == nullptr || resources_get_value("Mouse", &mouse) < 0)
        return 0;
    return mouse;
}

int sid_chip_of(WORD addr)
{
    return (sid_stereo && addr >= sid_stereo_address_start && addr < sid_stereo_address_end) ? 1 : 0;
}

}  // namespace

BYTE sid_read_chip(WORD addr, int chip)
{
    const WORD reg = addr & 0x1f;
    int value = -1;

    machine_run_pending_alarms(0);
    if (reg == 0x19 && sid_mouse_enabled())
        value = (*ui_hooks.mouse_x >> 1) & 0x7e;
    else if (reg == 0x1a && sid_mouse_enabled())
        value = (~*ui_hooks.mouse_y >> 1) & 0x7e;
    else
        value = sound_read(reg, chip);

    if (value < 0) {
        if (reg == 0x19 || reg == 0x1a)
            value = 0xff;
        else if (reg == 0x1b || reg == 0x1c)
            value = util_random() & 0xff;
        else
            value = 0;
    }
    sid_last_value = (BYTE)value;
    return sid_last_value;
}

void sid_store_chip(WORD addr, BYTE value, int chip)
{
    const WORD reg = addr & 0x1f;
    sid_registers[chip][reg] = value;
    machine_run_pending_alarms(maincpu_rmw_flag + 1);
    if (maincpu_rmw_flag) {
        // The 6510 writes the unchanged value one cycle before the new one.
        maincpu_clk--;
        sound_store(reg, sid_last_value, chip);
        maincpu_clk++;
    }
    sound_store(reg, value, chip);
}

int sid_in_stereo_range(WORD addr)
{
    return sid_chip_of(addr);
}

BYTE sid_read(WORD addr)
{
    return sid_read_chip(addr, sid_chip_of(addr));
}

void sid_store(WORD addr, BYTE value)
{
    sid_store_chip(addr, value, sid_chip_of(addr));
}

BYTE sid2_read(WORD addr)
{
    return sid_read_chip(addr, 1);
}

void sid2_store(WORD addr, BYTE value)
{
    sid_store_chip(addr, value, 1);
}

void sid_reset()
{
    sound_reset();
    memset(sid_registers, 0, sizeof sid_registers);
}

const BYTE *sid_get_registers(int chip)
{
    return sid_registers[chip ? 1 : 0];
}

SidChip *sid_engine_open(int chip)
{
    int use_mirel;
    if (resources_get_value("SidUseMirel", &use_mirel) < 0)
        return nullptr;
    sid_cycle_based = use_mirel;
    sid_engine = use_mirel ? sid_mirel_engine : sid_fast_engine;
    return sid_engine.open(sid_registers[chip ? 1 : 0]);
}

int sid_engine_init(SidChip *chip, int sample_rate, int cycles_per_second)
{
    return sid_engine.init(chip, sample_rate, cycles_per_second);
}

void sid_engine_close(SidChip *chip)
{
    sid_engine.close(chip);
}

BYTE sid_engine_read(SidChip *chip, WORD addr)
{
    return (BYTE)(sid_engine.read(chip, addr) & 0xff);
}

void sid_engine_store(SidChip *chip, WORD addr, BYTE value)
{
    sid_engine.store(chip, addr, value);
}

void sid_engine_reset(SidChip *chip, Clock clk)
{
    sid_engine.reset(chip, clk);
}

int sid_engine_calculate_samples(SidChip *chip, int16_t *buffer, int count, int interleave, int *cycles)
{
    return sid_engine.calculate_samples(chip, buffer, count, interleave, cycles);
}

void sid_engine_prevent_clk_overflow(SidChip *chip, Clock amount)
{
    sid_engine.prevent_clk_overflow(chip, amount);
}

char *sid_engine_dump_state(SidChip *chip)
{
    return sid_engine.dump_state(chip);
}

int sid_engine_is_cycle_based()
{
    return sid_cycle_based;
}

int sid_get_channels()
{
    return sid_stereo ? 2 : 1;
}

int sid_resources_init()
{
    return resources_register(sid_resources);
}

int sid_cmdline_options_init()
{
    return cmdline_register_options(sid_cmdline_options);
}

// Snapshot module "SID" 1.0: the first chip's 32 register bytes. The second
// chip and the engines' inner state are not saved; the engines restart from
// the restored copies.
constexpr BYTE SID_SNAP_MAJOR = 1;
constexpr BYTE SID_SNAP_MINOR = 0;

int sid_snapshot_write_module(Snapshot *s)
{
    SnapshotModule *m = snapshot_module_create(s, "SID", SID_SNAP_MAJOR, SID_SNAP_MINOR);
    if (!m)
        return -1;
    if (snapshot_module_write_byte_array(m, sid_registers[0], 32) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int sid_snapshot_read_module(Snapshot *s)
{
    BYTE major, minor;
    sound_close();
    SnapshotModule *m = snapshot_module_open(s, "SID", &major, &minor);
    if (!m)
        return -1;
    if (major > SID_SNAP_MAJOR || minor != SID_SNAP_MINOR) {
        log_error(LOG_HANDLE_DEFAULT, "SID: Snapshot module version (%d.%d) newer than %d.%d.\n", major,
                  minor, SID_SNAP_MAJOR, SID_SNAP_MINOR);
        snapshot_module_close(m);
        return 0;
    }
    if (snapshot_module_read_byte_array(m, sid_registers[0], 32) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}
