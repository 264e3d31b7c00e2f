// The 6525 TPI of the IEEE-488 interface cartridge, as the machine layer
// and the cartridge port see it.
#pragma once

#include "core/types.h"

struct Ieee488Lines;

void tpi_init();
void tpi_reset();
// Register 0..7, reached through I/O-2 by the IEEE-488 interface cartridge.
BYTE tpi_read(WORD reg);
BYTE tpi_peek(WORD reg);  // no drive catch-up, no interrupt stack change
void tpi_store(WORD reg, BYTE value);

// The bus side of the chip: the computer's party on the IEEE-488 bus. The
// set_/clr_ calls take the party bit (2) and the release mask ($FD).
struct TpiBus {
    void (*set_atn)(int level);  // 0 releases, nonzero asserts
    void (*set_dav)(BYTE party);
    void (*clr_dav)(BYTE mask);
    void (*set_eoi)(BYTE party);
    void (*clr_eoi)(BYTE mask);
    void (*set_ndac)(BYTE party);
    void (*clr_ndac)(BYTE mask);
    void (*set_nrfd)(BYTE party);
    void (*clr_nrfd)(BYTE mask);
    void (*set_data)(BYTE data);  // $FF releases the data lines
    // Brings the drives up to the present cycle before a port is read.
    void (*catch_up)();
    // The bus lines as every party drives them together.
    const Ieee488Lines *(*lines)();
};
// Tests put their own bus here; null restores the IEEE-488 bus.
void tpi_set_bus(const TpiBus *bus);
