// The 6525 TPI of the IEEE-488 interface cartridge. Until the interface
// cartridge exists there is no chip to set up or reset.
#include "machine/tpi.h"

void tpi_init() {}
void tpi_reset() {}
