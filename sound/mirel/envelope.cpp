// MirelEnvelopeGenerator: tables and register stores (the clocking is
// inline in envelope.h).
#include "sound/mirel/envelope.h"

// Cycles per rate step, by attack, decay or release nibble.
const int MirelEnvelopeGenerator::rate_period_table[16] = {
    9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532, 31251,
};

// Decay ends only when the counter equals this level (nibble times 0x11, so 0xa gives 0xaa). If
// sustain is raised above the current level during decay, the counter misses it and runs down to
// 0.
const int MirelEnvelopeGenerator::sustain_level_table[16] = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
};

// Rate steps per envelope step outside attack, by envelope counter.
const uint8_t MirelEnvelopeGenerator::exponential_period_table[256] = {
    1, 30, 30, 30, 30, 30, 30, 16, 16, 16, 16, 16, 16, 16, 16, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

void MirelEnvelopeGenerator::reset()
{
    envelope_counter = 0;
    attack = decay = sustain = release = 0;
    gate = 0;
    rate_counter = 0;
    exponential_counter = 0;
    state = RELEASE;
    rate_period = rate_period_table[release];
    // Without the hold, the first release step would wrap the counter from 0 to 0xff.
    hold_zero = true;
}

// Reloads the period only for the phase now running. Writing 0x29 during attack sets period 63 at
// once; decay's 977 is loaded when the counter reaches 0xff.
void MirelEnvelopeGenerator::write_attack_decay(uint32_t v)
{
    attack = (int)((v >> 4) & 0x0f);
    decay = (int)(v & 0x0f);
    if (state == ATTACK)
        rate_period = rate_period_table[attack];
    else if (state == DECAY_SUSTAIN)
        rate_period = rate_period_table[decay];
}

// Sustain needs no reload because step_envelope looks it up at each decay step.
void MirelEnvelopeGenerator::write_sustain_release(uint32_t v)
{
    sustain = (int)((v >> 4) & 0x0f);
    release = (int)(v & 0x0f);
    if (state == RELEASE)
        rate_period = rate_period_table[release];
}

// Acts only on changes of bit 0; the rate counter runs on across both edges.
void MirelEnvelopeGenerator::write_control(uint32_t v)
{
    const int gate_next = (int)(v & 0x01);
    if (gate && !gate_next) {
        state = RELEASE;
        rate_period = rate_period_table[release];
    } else if (!gate && gate_next) {
        // Attack climbs from the current level, not from 0. From 0xff its first step wraps to 0
        // and sets hold_zero again.
        state = ATTACK;
        rate_period = rate_period_table[attack];
        // While this is set, step_envelope returns before counting, so attack could not leave
        // zero.
        hold_zero = false;
    }
    gate = gate_next;
}
