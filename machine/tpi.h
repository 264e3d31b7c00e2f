// The 6525 TPI of the IEEE-488 interface cartridge, as the machine layer
// sees it.
#pragma once

void tpi_init();
void tpi_reset();
