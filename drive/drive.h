// True drive emulation as the machine sees it: start-up, reset, the
// per-frame hook, clock rebasing, snapshots and the drive settings.
#pragma once

#include "core/types.h"

struct Snapshot;
struct MonitorInterface;
struct ViaContext;

// Per-drive state the machine's CIA2 reads (index 0 = unit 8, 1 = unit 9).
struct Drive {
    int enable;                   // true drive emulation on for this drive
    int parallel_cable_enabled;

    // What the serial bus and the parallel cable reach of the drive
    // (drive/iecbus.cpp, drive/parallel.cpp); the drive core fills them in.
    int type;                        // drive type code: 1541, 1542, 1571, 1581, 2031, ...
    ViaContext *via1;                // ATN IN on CA1, the cable's handshake on CB1
    void (*cia1581_set_flag)(int dnr);  // a 1581's CIA FLAG input (ATN asserted)
};
extern Drive drive[2];

void drive_setup_context();
int drive_init(long pal_cycles_per_sec, long ntsc_cycles_per_sec);
void drive_reset();
void drive_vsync_hook();
void drive_prevent_clk_overflow(Clock sub, int dnr);
int drive_snapshot_write_module(Snapshot *s, int save_disks, int save_roms);
int drive_snapshot_read_module(Snapshot *s);
int drive_resources_init();
int drive_cmdline_options_init();
MonitorInterface *drive0_monitor_interface_get();
MonitorInterface *drive1_monitor_interface_get();
