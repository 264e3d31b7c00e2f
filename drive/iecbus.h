// The IEC serial bus with true drive emulation: the three open-collector
// lines ATN, CLK and DATA shared by the machine (CIA2 port A) and drives 0
// and 1 (unit 8 and 9: VIA1 port B of a 1541, 1541-II or 1571, the CIA of
// a 1581). Every line byte uses 1 = released (high).
//
// The machine's side brings the drives it serves up to the main clock
// before it reads or changes a line; the drives write their bytes at their
// own (earlier or equal) clock. Which port A handler CIA2 uses follows the
// drives' enable flags only through iec_calculate_callback_index, so the
// store path never tests them.
#pragma once

#include "core/types.h"

// One drive's share of the bus record.
struct IecDriveLines {
    BYTE drive_lines;     // bit 7 DATA, bit 6 CLK, other bits 0
    BYTE drive_port_in;   // what the drive reads: bit 0 DATA, bit 2 CLK, bit 7 the machine's ATN
    BYTE drive_port_out;  // complement of the drive's last port B output value
};

struct IecBusState {
    IecDriveLines drive[2];
    BYTE c64_lines;     // the machine's line byte: bit 7 DATA, bit 6 CLK, bit 4 ATN
    BYTE c64_bus;       // c64_lines AND both drive_lines: what the machine reads
    BYTE c64_port_raw;  // last value written by the machine while no drive is enabled
};
static_assert(sizeof(IecBusState) == 9, "the bus record is nine bytes");

// Machine start-up: every byte $FF (released), drive 0's port byte $85.
void iec_bus_init();
IecBusState *iec_get_bus_state();

// The machine's side (CIA2). a: complement of CIA2's port A output value
// (bit 3 ATN, bit 4 CLK, bit 5 DATA; a set bit leaves the line released).
// iec_cpu_write calls the handler that iec_calculate_callback_index chose.
void iec_cpu_write(BYTE a);
void iec_cpu_write_no_drive(BYTE a);
void iec_cpu_write_drive0(BYTE a);
void iec_cpu_write_drive1(BYTE a);
void iec_cpu_write_both(BYTE a);
// After any change of a drive's enable flag or type, and after a snapshot
// read; until then the previous handler stays in use.
void iec_calculate_callback_index();
// The machine's read of the bus: bit 6 CLK, bit 7 DATA (set = high).
BYTE iec_cpu_read();
// CIA2 snapshot read: the machine's lines, without running or signalling
// the drives.
void iec_cpu_restore(BYTE a);
// Recomputes the bus byte and the drives' port bytes from the line bytes;
// returns the machine's ATN line in bit 7.
BYTE iec_update_bus();
// 1: serial bus only; 3: serial and IEEE-488 (IEEE-488 cartridge attached).
int iec_available_buses();

// The drive side. w: complement of the drive's port B output value.
// VIA1 port B of a 1541, 1541-II, 1571 (ATN acknowledge on bit 4) and the
// CIA port B of a 1581.
void iec_drive_write(int dnr, BYTE w);
void iec_drive_write_1581(int dnr, BYTE w);
// Callbacks for chips that hold no pointer to the record.
void iec_drive0_write(BYTE w);
void iec_drive1_write(BYTE w);
BYTE iec_drive0_read();
BYTE iec_drive1_read();
// Fast serial output of the 1571 and 1581 CIAs: not connected.
void iec_fast_drive_write(BYTE data);

// Runs drive dnr up to the main clock (nothing when it is already there),
// and every enabled drive, drive 0 first.
void iec_drive_catch_up(int dnr);
void iec_run_enabled_drives();
// What runs a drive up to a main clock: the drive CPU (null), or a
// recorder in the tests.
typedef void (*iec_drive_runner_t)(int dnr, Clock main_clk);
void iec_set_drive_runner(iec_drive_runner_t runner);
