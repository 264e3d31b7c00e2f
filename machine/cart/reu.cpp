// The RAM expansion unit before its registers and transfers exist: the unit
// stays off, so the memory map never reaches it and a snapshot carries no
// module of it.
#include "machine/cart/reu.h"

int reu_enabled;

BYTE reu_read(WORD)
{
    return 0xff;
}

void reu_store(WORD, BYTE) {}

void reu_dma(int) {}

int reu_write_snapshot_module(Snapshot *)
{
    return -1;
}

int reu_read_snapshot_module(Snapshot *)
{
    return -1;
}

// Machine layer hooks: nothing to register or reset while the unit is off.
int reu_resources_init()
{
    return 0;
}

int reu_cmdline_options_init()
{
    return 0;
}

void reu_init() {}
void reu_reset() {}
void reu_shutdown() {}
