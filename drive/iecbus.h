// The machine's side of the IEC serial bus.
#pragma once

#include "core/types.h"

// Bytes CIA2 reads. cpu_bus: the bus as the machine sees it (bit 6 CLK,
// bit 7 DATA, a set bit meaning high); cpu_port: the raw byte kept while no
// drive is emulated.
struct IecBusState {
    BYTE drive_bus[2];
    BYTE drive_data[2];
    BYTE iec_fast_1541;
    BYTE cpu_bus;
    BYTE cpu_port;
    BYTE ieee_bus;
    BYTE ieee_spare;
    BYTE drive_port;
};

void iec_bus_init();
// value: complement of CIA2's port A output (bit 3 ATN, bit 4 CLK, bit 5 DATA).
void iec_cpu_write(BYTE value);
void iec_cpu_restore(BYTE value);
IecBusState *iec_get_bus_state();
