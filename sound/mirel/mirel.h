// The cycle-exact SID engine's slots of the SID engine table: it runs the
// given cycles and makes the samples that fall into them, so the sound core
// treats it as cycle based.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "sound/fastsid.h"

SidChip *mirel_open(const BYTE *saved_registers);
int mirel_init(SidChip *chip, int sample_rate, int cycles_per_second);
void mirel_close(SidChip *chip);
BYTE mirel_read(SidChip *chip, WORD addr);
void mirel_store(SidChip *chip, WORD addr, BYTE value);
void mirel_reset(SidChip *chip, Clock clk);
int mirel_calculate_samples(SidChip *chip, int16_t *buffer, int count, int interleave, int *cycles);
void mirel_prevent_clk_overflow(SidChip *chip, Clock amount);
char *mirel_dump_state(SidChip *chip);
