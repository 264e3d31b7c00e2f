// The RAM expansion unit (1764/17xx): registers in I/O-2, DMA transfers
// between C64 memory and the unit's RAM, its image file and snapshot module.
//
// The image file: a name without "/" lives in the per-user folder
// ($XDG_CONFIG_HOME/orba/, see core/platform/platform.h); a name with a
// folder is used as it stands.
#pragma once

#include "core/types.h"

struct Snapshot;

// The setting REU: nonzero while the unit is on. The memory snapshot marks
// the unit on or off through it after reading the unit's module.
extern int reu_enabled;

// Register 0..15 of I/O-2. A read of the status clears its interrupt bits;
// the peek does not.
BYTE reu_read(WORD reg);
BYTE reu_peek(WORD reg);
void reu_store(WORD reg, BYTE value);
// request 0 arms the $FF00 trigger, a positive value starts at once, -1
// (the store to $FF00) starts only when armed. Nothing while the unit is off.
void reu_dma(int request);

// Allocate and load, save and free the expansion RAM (0 or -1).
int reu_activate();
int reu_deactivate();

// The expansion RAM and its size in bytes; null while the unit has none.
BYTE *reu_get_ram(DWORD *size);

int reu_write_snapshot_module(Snapshot *s);
int reu_read_snapshot_module(Snapshot *s);

// Machine layer hooks.
int reu_resources_init();
int reu_cmdline_options_init();
void reu_init();
void reu_reset();
// At program exit: write the image and free the RAM.
void reu_shutdown();
