// The RAM expansion unit (1764/17xx): registers in I/O-2, DMA transfers
// between C64 memory and the unit's RAM, its image file and snapshot module.
#pragma once

#include "core/types.h"

struct Snapshot;

// The setting REU: nonzero while the unit is on.
extern int reu_enabled;

BYTE reu_read(WORD reg);
void reu_store(WORD reg, BYTE value);
// request 0 arms the $FF00 trigger, a positive value starts at once, -1
// (the store to $FF00) starts only when armed. Nothing while the unit is off.
void reu_dma(int request);
int reu_write_snapshot_module(Snapshot *s);
int reu_read_snapshot_module(Snapshot *s);

// Machine layer hooks.
int reu_resources_init();
int reu_cmdline_options_init();
void reu_init();
void reu_reset();
void reu_shutdown();
