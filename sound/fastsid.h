// The fast SID engine: whole output samples at the sample rate from phase
// accumulators, lookup tables, a piecewise-exponential envelope and a
// floating-point filter. It is sample based: the sound core asks it for a
// number of samples and it ignores cycles.
#pragma once

#include <cstdint>

#include "core/types.h"

// Opaque engine handle shared by both SID engines (each casts to its own chip).
struct SidChip;

SidChip *fastsid_open(const BYTE *saved_registers);
int fastsid_init(SidChip *chip, int sample_rate, int cycles_per_second);
void fastsid_close(SidChip *chip);
BYTE fastsid_read(SidChip *chip, WORD addr);
void fastsid_store(SidChip *chip, WORD addr, BYTE value);
void fastsid_reset(SidChip *chip, Clock clk);
int fastsid_calculate_samples(SidChip *chip, int16_t *buffer, int count, int interleave, int *cycles);
void fastsid_prevent_clk_overflow(SidChip *chip, Clock amount);
char *fastsid_dump_state(SidChip *chip);

// Envelope state of one voice (0 attack .. 4 idle), for tests.
int fastsid_envelope_state(const SidChip *chip, int voice);
