// Cycle-exact SID engine slots (not built yet: opening fails, so the sound
// core reports "Cannot open SID engine" and switches sound off).
#include "sound/mirel/mirel.h"

SidChip *mirel_open(const BYTE *) { return nullptr; }
int mirel_init(SidChip *, int, int) { return 0; }
void mirel_close(SidChip *) {}
BYTE mirel_read(SidChip *, WORD) { return 0; }
void mirel_store(SidChip *, WORD, BYTE) {}
void mirel_reset(SidChip *, Clock) {}
int mirel_calculate_samples(SidChip *, int16_t *, int, int, int *) { return 0; }
void mirel_prevent_clk_overflow(SidChip *, Clock) {}
char *mirel_dump_state(SidChip *) { return nullptr; }
