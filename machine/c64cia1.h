// CIA1 of the C64 at $DC00-$DCFF: keyboard matrix and joystick ports on its
// ports, the light pen trigger on port B bit 4, the IRQ (source 2) as its
// interrupt line, the datasette on FLAG.
#pragma once

#include "core/types.h"
#include "machine/cia.h"

struct Snapshot;

extern CiaContext cia1_context;

void cia1_init();
void cia1_reset();
void cia1_store(WORD addr, BYTE value);
BYTE cia1_read(WORD addr);
BYTE cia1_peek(WORD addr);
void cia1_set_flag();
void cia1_set_sdr(BYTE data);
int cia1_snapshot_write_module(Snapshot *s);
int cia1_snapshot_read_module(Snapshot *s);

// Extended keyboard rows 8-10 (off on the C64).
void cia1_enable_extended_keyboard_rows(int flag);
void cia1_set_extended_keyboard_rows(BYTE value);
