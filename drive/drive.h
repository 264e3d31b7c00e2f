// True drive emulation as the machine sees it: the two hardware-level drives
// (drive 0 answers unit 8, drive 1 unit 9), their types, start-up, reset, the
// per-frame hook, clock rebasing, the status display and the drive settings.
#pragma once

#include "core/log.h"
#include "core/types.h"

struct DiskImage;
struct DriveRotationStep;
struct GcrImage;
struct Snapshot;
struct MonitorInterface;
struct ViaContext;

// Drive type codes; any other value is not a drive.
constexpr int DRIVE_TYPE_NONE = 0;
constexpr int DRIVE_TYPE_1541 = 1541;
constexpr int DRIVE_TYPE_1541II = 1542;
constexpr int DRIVE_TYPE_1571 = 1571;
constexpr int DRIVE_TYPE_1581 = 1581;
constexpr int DRIVE_TYPE_2031 = 2031;
constexpr int DRIVE_TYPE_2040 = 2040;
constexpr int DRIVE_TYPE_3040 = 3040;
constexpr int DRIVE_TYPE_4040 = 4040;
constexpr int DRIVE_TYPE_1001 = 1001;
constexpr int DRIVE_TYPE_8050 = 8050;
constexpr int DRIVE_TYPE_8250 = 8250;

// Idle methods.
constexpr int DRIVE_IDLE_NO_IDLE = 0;
constexpr int DRIVE_IDLE_SKIP_CYCLES = 1;
constexpr int DRIVE_IDLE_TRAP_IDLE = 2;

constexpr int DRIVE_RAM_EXPANSIONS = 5;  // 8 KB at $2000, $4000, $6000, $8000, $A000

// One hardware-level drive. `enable` and `parallel_cable_enabled` are read
// by CIA2 and the bus modules on every access.
struct DriveState {
    int led_on;
    int half_track;
    int enable;  // the drive takes part in true drive emulation
    int type;
    int side;
    int idle_method;
    BYTE idle_patch_saved[5];  // ROM bytes at $EC9B, $EAE4, $EAE5, $EAE8, $EAE9
    int byte_ready;            // read by the drive CPU as V
    BYTE disk_id[2];
    int track_dirty;
    BYTE write_latch;
    BYTE *track_data;
    unsigned int track_size;
    unsigned int head_offset;
    int pending_mode;
    int rotation_gate;  // bit 1 byte-ready enabled, bit 2 motor on (the disk turns)
    int clock_multiplier;
    Clock attach_clock;
    Clock detach_clock;
    Clock reattach_clock;
    BYTE read_latch;
    unsigned int bit_count;
    unsigned int bit_fraction;
    unsigned int bits_in_byte;
    int mode_change_pending;
    int mode;
    Clock last_rotation_clock;
    const DriveRotationStep *zone_table;  // the bit rate of `zone` at 1 or 2 MHz
    int zone;                             // speed zone 0-3 (VIA2 port B bits 5-6)
    int rotation_fast;                    // 1: the 1571's 2 MHz tables
    int wps_flip_pending;
    int shown_led;         // -1 forces a refresh
    int shown_half_track;  // -1 forces a refresh
    int image_loaded;
    int read_only;
    int extend_policy;
    int parallel_cable_enabled;
    int extend_ask;

    // What the serial bus and the parallel cable reach of the drive
    // (drive/iecbus.cpp, drive/parallel.cpp).
    ViaContext *via1;                   // ATN IN on CA1, the cable's handshake on CB1
    void (*cia1581_set_flag)(int dnr);  // a 1581's CIA FLAG input (ATN asserted)
    Clock *clock;
    LogHandle log;
    DiskImage *image;
    GcrImage *gcr;
    BYTE *ram_expansion[DRIVE_RAM_EXPANSIONS];
    int ram_expansion_enabled[DRIVE_RAM_EXPANSIONS];
    WORD rom_start;
    BYTE rom[0x8000];  // the ROM window, indexed by address AND $7FFF
};
using Drive = DriveState;
extern DriveState drive[2];
extern Clock drive_clk[2];
extern int drive_led_color[2];

// The common log ("Drive").
extern LogHandle drive_common_log;

void drive_setup_context();
// 0, or -1 when no ROM image at all was found.
int drive_init(long pal_cycles_per_sec, long ntsc_cycles_per_sec);
bool drive_is_initialised();
void drive_reset();
void drive_vsync_hook();
void drive_update_status_display();
void drive_prevent_clk_overflow(Clock sub, int dnr);
void drive_clk_overflow_callback(Clock sub, void *data);

// 1 when the type may be set on the drive now, else 0.
int drive_check_type(int type, int dnr);
int drive_type_fits_bus(int type, int dnr, int buses);
int drive_set_type(int type, int dnr);
bool drive_type_is_dual(int type);
bool drive_type_is_ieee(int type);
const char *drive_type_jam_name(int type);
void drive_led_color_for_type(int type, int dnr);

int drive_enable(int dnr);
void drive_disable(int dnr);
void drive_set_disk_id(unsigned int dnr, const BYTE *id);

// Attach layer components: take the sector and GCR images a drive serves.
int drive_attach_image(DiskImage *image, unsigned int unit);
int drive_detach_image(DiskImage *image, unsigned int unit);

void drive0_parallel_set_atn(int state);
void drive1_parallel_set_atn(int state);

int drive_snapshot_write_module(Snapshot *s, int save_disks, int save_roms);
int drive_snapshot_read_module(Snapshot *s);
// The optional disk and ROM modules of one drive (drive/drive-snapshot.cpp);
// each reader gives 0 when its module is absent.
int drive_snapshot_write_image(Snapshot *s, int dnr);
int drive_snapshot_read_image(Snapshot *s, int dnr);
int drive_snapshot_write_gcrimage(Snapshot *s, int dnr);
int drive_snapshot_read_gcrimage(Snapshot *s, int dnr);
int drive_snapshot_write_rom(Snapshot *s, int dnr);
int drive_snapshot_read_rom(Snapshot *s, int dnr);
int drive_resources_init();
int drive_cmdline_options_init();
MonitorInterface *drive0_monitor_interface_get();
MonitorInterface *drive1_monitor_interface_get();

// Test hooks: put the module back to its state before drive_init.
void drive_shutdown_for_tests();
