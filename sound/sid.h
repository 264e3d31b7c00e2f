// The C64's view of its sound chip: the $D400 read and store handlers, the
// register copies of up to two chips, the open-bus value, the paddles, the
// optional second SID, the table of the chosen SID engine, the "SID"
// snapshot module and the SID settings. Sound generation itself is the
// sound core's (sound.h), which runs the engine through this table.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "sound/fastsid.h"

struct Snapshot;

// The operations of one SID emulation; a handle is one emulated chip.
struct SidEngine {
    SidChip *(*open)(const BYTE *saved_registers);
    int (*init)(SidChip *chip, int sample_rate, int cycles_per_second);
    void (*close)(SidChip *chip);
    BYTE (*read)(SidChip *chip, WORD addr);
    void (*store)(SidChip *chip, WORD addr, BYTE value);
    void (*reset)(SidChip *chip, Clock clk);
    int (*calculate_samples)(SidChip *chip, int16_t *buffer, int count, int interleave, int *cycles);
    void (*prevent_clk_overflow)(SidChip *chip, Clock amount);
    char *(*dump_state)(SidChip *chip);
};

BYTE sid_read(WORD addr);
void sid_store(WORD addr, BYTE value);
BYTE sid2_read(WORD addr);
void sid2_store(WORD addr, BYTE value);
BYTE sid_read_chip(WORD addr, int chip);
void sid_store_chip(WORD addr, BYTE value, int chip);
void sid_reset();
// 1 when the address belongs to the second SID (SidStereo on, inside its range).
int sid_in_stereo_range(WORD addr);

SidChip *sid_engine_open(int chip);
int sid_engine_init(SidChip *chip, int sample_rate, int cycles_per_second);
void sid_engine_close(SidChip *chip);
BYTE sid_engine_read(SidChip *chip, WORD addr);
void sid_engine_store(SidChip *chip, WORD addr, BYTE value);
void sid_engine_reset(SidChip *chip, Clock clk);
int sid_engine_calculate_samples(SidChip *chip, int16_t *buffer, int count, int interleave, int *cycles);
void sid_engine_prevent_clk_overflow(SidChip *chip, Clock amount);
char *sid_engine_dump_state(SidChip *chip);
int sid_engine_is_cycle_based();
int sid_get_channels();

// The register copy of a chip (0 or 1), as last stored.
const BYTE *sid_get_registers(int chip);

int sid_snapshot_write_module(Snapshot *s);
int sid_snapshot_read_module(Snapshot *s);
int sid_resources_init();
int sid_cmdline_options_init();
