// The parallel cable between the machine's user port (CIA2 port B, its
// handshake on PC2 and FLAG) and VIA1 port A of drives 8 and 9 (1541,
// 1541-II; the handshake on CA2 and CB1).
#pragma once

#include "core/types.h"

// The machine's side (CIA2): port B store, the PC2 pulse after a port B
// access, the port B read, and the snapshot restore. Each does nothing (the
// read gives 0) while no drive is enabled, and otherwise first runs the
// enabled drives up to the main clock; the restore never runs them.
void parallel_cable_cpu_write(BYTE b);
void parallel_cable_cpu_pulse();
BYTE parallel_cable_cpu_read();
void parallel_cable_cpu_restore(BYTE b);

// The drives' side (VIA1 port A). handshake: the access pulses the
// machine's FLAG (CA2 pulse mode on ORA).
void parallel_cable_drive0_write(BYTE b, int handshake);
void parallel_cable_drive1_write(BYTE b, int handshake);
BYTE parallel_cable_drive_read(int handshake);
