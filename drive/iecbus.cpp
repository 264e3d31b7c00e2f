// The machine's side of the IEC serial bus. With no drive emulated only the
// raw byte is kept, as the variant without drives does.
#include "drive/iecbus.h"

#include <cstring>

static IecBusState iec_bus_state;
static BYTE iec_cpu_lines;  // bit 7 DATA, bit 6 CLK, bit 4 ATN

void iec_bus_init()
{
    memset(&iec_bus_state, 0xff, sizeof(iec_bus_state) - 1);
    iec_bus_state.drive_port = 0x85;
}

void iec_cpu_write(BYTE value)
{
    iec_bus_state.cpu_port = value;
}

void iec_cpu_restore(BYTE value)
{
    iec_cpu_lines = (BYTE)(((value << 2) & 0x80) | ((value << 2) & 0x40) | ((value << 1) & 0x10));
    (void)iec_cpu_lines;
}

IecBusState *iec_get_bus_state()
{
    return &iec_bus_state;
}
