// The 6525 TPI of the IEEE-488 interface cartridge. Until the chip exists
// there is nothing to set up or reset, its registers read as released
// lines and stores are dropped.
#include "machine/cart/tpi.h"

void tpi_init() {}
void tpi_reset() {}

BYTE tpi_read(WORD)
{
    return 0xff;
}

void tpi_store(WORD, BYTE) {}
