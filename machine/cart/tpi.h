// The 6525 TPI of the IEEE-488 interface cartridge, as the machine layer
// and the cartridge port see it.
#pragma once

#include "core/types.h"

void tpi_init();
void tpi_reset();
// Register 0..7, reached through I/O-2 by the IEEE-488 interface cartridge.
BYTE tpi_read(WORD reg);
void tpi_store(WORD reg, BYTE value);
