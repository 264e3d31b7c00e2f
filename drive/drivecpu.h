// The drives' CPU contexts (one per drive, units 8 and 9) and the drive CPU:
// a second instance of the 6510 core (machine/cpu6510.h) over the context's
// page tables, kept in step with the main CPU through a 16.16 factor.
#pragma once

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/types.h"
#include "drive/riotcore.h"
#include "drive/viacore.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/maincpu.h"

struct DriveState;
struct DriveCpuContext;
struct MonitorInterface;
struct Snapshot;

// Page handlers of the drive memory map: the context first.
typedef BYTE (*DriveReadFunc)(DriveCpuContext *ctx, WORD addr);
typedef void (*DriveStoreFunc)(DriveCpuContext *ctx, WORD addr, BYTE value);

constexpr int DRIVECPU_SOURCES = 5;  // interrupt sources of a drive CPU
constexpr int DRIVECPU_SYNC_CHUNK = 4096;
constexpr Clock DRIVECPU_SKIP_GAP = 0xffffff;    // main cycles without running
constexpr Clock DRIVECPU_SKIP_MIN_CLOCK = 934639;

struct DriveCpuContext {
    int number;  // 0 or 1
    Clock *clock;
    DriveState *drive;
    int rmw_flag;
    InterruptStatus interrupts;
    AlarmContext *alarms;
    ClkGuard *clk_guard;
    MonitorInterface *monitor;
    Clock last_sync_clock;  // main clock up to which the drive has run
    Clock overshoot;        // drive cycles run past the last stop
    unsigned int sync_fraction;
    BYTE *fetch_base;
    unsigned fetch_limit;  // the window serves pc < fetch_limit (0: none)
    unsigned fetch_page;   // the page the window was computed for
    OpcodeInfo opcode_info;
    CpuRegisters registers;
    // Where page 1 (the stack) lies in ram: an index, not a pointer, so
    // that the compiler knows a push stores into ram and nowhere else.
    unsigned stack_offset;
    int memspace;
    char snapshot_name[12];
    char alarm_name[8];
    // Bus callbacks of the drive's chips (the serial bus, the parallel
    // cable, the IEEE-488 data byte); filled by the bus modules.
    void (*iec_write)(BYTE data);
    BYTE (*iec_read)();
    void (*ieee_data)(BYTE data);
    void (*ieee_eoi)(int level);
    void (*ieee_dav)(int level);
    void (*ieee_ndac)(int level);
    void (*ieee_nrfd)(int level);
    void (*parallel_write)(BYTE data, int handshake);
    ViaContext via1;  // the bus interface
    ViaContext via2;  // the disk controller
    RiotContext riot1;  // IEEE-488 types: the data bus
    RiotContext riot2;  // IEEE-488 types: the handshake lines, ATN, LEDs
    BYTE ram[0x2000];
    DriveReadFunc read_table[257];
    DriveStoreFunc store_table[257];
    DriveReadFunc read_table_watch[257];
    DriveStoreFunc store_table_watch[257];
    DriveReadFunc read_table_normal[257];
    DriveStoreFunc store_table_normal[257];
    // The host bytes of each page whose handler only reads (stores) a plain
    // byte, with no chip and no watch behind it (null: through the handler).
    // The CPU's bus reads and stores such a page at byte addr & $FF.
    const BYTE *read_page[257];
    BYTE *store_page[257];
    const BYTE *read_page_normal[257];
    BYTE *store_page_normal[257];
    DWORD whole_cycles[DRIVECPU_SYNC_CHUNK + 1];
    DWORD fraction_cycles[DRIVECPU_SYNC_CHUNK + 1];
};
extern DriveCpuContext drive0_context;
extern DriveCpuContext drive1_context;
DriveCpuContext *drivecpu_context(int dnr);

void drivecpu_setup(DriveCpuContext *ctx);
// Second start-up step of one context (its clock guard, alarms, chips).
void drivecpu_init(DriveCpuContext *ctx);
void drivecpu_reset(DriveCpuContext *ctx);
void drivecpu_set_type(DriveCpuContext *ctx, int type);
void drivecpu_resync(DriveCpuContext *ctx);
void drivecpu_wake_up(DriveCpuContext *ctx);
void drivecpu_sleep(DriveCpuContext *ctx);
// Runs the drive until it has done the drive time of the main cycles since
// last_sync_clock.
void drivecpu_execute(DriveCpuContext *ctx, Clock main_clk);
// Runs every drive with true drive emulation on up to main_clk.
void drive_cpu_execute_all(Clock main_clk);
void drivecpu_prevent_clk_overflow(DriveCpuContext *ctx, Clock sub);

void drivecpu_set_sync_factor(DriveCpuContext *ctx, unsigned long long factor);
void drive_set_pal_sync_factor();
void drive_set_ntsc_sync_factor();
void drive_set_sync_factor(unsigned long long factor);
// The cycles per second that the factors follow (from drive_init).
void drivecpu_set_cycles_per_sec(long pal, long ntsc);

// The JAM question (machine_jam; tests put their own answer here).
extern JamAction (*drivecpu_jam_question)(const char *format, ...);

BYTE drivecpu_read(DriveCpuContext *ctx, WORD addr);
void drivecpu_store(DriveCpuContext *ctx, WORD addr, BYTE value);
void drivecpu_toggle_watchpoints(DriveCpuContext *ctx, int on);
void drivecpu_update_fetch_window(DriveCpuContext *ctx);

int drivecpu_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s);
int drivecpu_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s);
// Bytes of drive RAM the snapshot keeps for a type.
int drivecpu_snapshot_ram_size(int type);
