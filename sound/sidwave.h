// Combined SID waveforms: the output of the waveform DAC's 12 bit lines when
// more than one waveform generator is selected at once. Both SID engines
// (the fast one and the cycle-exact one) read the same tables, built once
// from the model described in sidwave.cpp; nothing here changes afterwards.
#pragma once

#include <cstdint>

enum SidwaveKind {
    SIDWAVE_TRI_SAW = 0,        // indexed by the 12-bit phase
    SIDWAVE_PULSE_TRI = 1,      // indexed by the 12-bit triangle value >> 1 (0..2047)
    SIDWAVE_PULSE_SAW = 2,      // indexed by the 12-bit phase
    SIDWAVE_PULSE_TRI_SAW = 3,  // indexed by the 12-bit phase
};

constexpr int SIDWAVE_MODEL_6581 = 0;
constexpr int SIDWAVE_MODEL_8580 = 1;
constexpr int SIDWAVE_TABLE_SIZE = 4096;

// 4096 entries of output bits 11..4 (0..255); the pulse part is taken as high
// (callers AND with the pulse themselves). Builds the tables on first use.
const uint8_t *sidwave_table(int model, SidwaveKind kind);

// One entry computed directly from the model (tests and table building).
uint8_t sidwave_model_value(int model, SidwaveKind kind, unsigned int index);
