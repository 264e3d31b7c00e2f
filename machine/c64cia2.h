// CIA2 of the C64 at $DD00-$DDFF: VIC-II bank and IEC serial bus on port A,
// the user port (printer, parallel drive cable) on port B, their handshake
// on FLAG, and the NMI (source 3) as its interrupt line.
#pragma once

#include "core/types.h"
#include "machine/cia.h"

struct Snapshot;

extern CiaContext cia2_context;

void cia2_init();
void cia2_reset();
void cia2_store(WORD addr, BYTE value);
BYTE cia2_read(WORD addr);
BYTE cia2_peek(WORD addr);
void cia2_set_flag();
void cia2_set_sdr(BYTE data);
// The user-port printer's handshake: 0 is the falling edge on FLAG.
void cia2_set_flag_line(BYTE value);
int cia2_snapshot_write_module(Snapshot *s);
int cia2_snapshot_read_module(Snapshot *s);
