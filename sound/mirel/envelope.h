// MirelEnvelopeGenerator: the ADSR generator of one voice of the
// cycle-exact SID. An 8-bit envelope counter is stepped each time the 15-bit
// rate counter reaches the rate period; outside attack an exponential
// counter divides the steps further by a period that depends on the
// envelope level, giving the chip's piecewise-exponential decay.
//
// The rate counter compares only its low 15 bits with the period. When the
// period is lowered below the current count, the counter runs on past 0x7fff
// and the first match after that only restarts it at 1 (no envelope step).
//
// Invariant: clock(n) leaves exactly the state that n calls of clock()
// leave; it jumps from one match of the rate counter to the next.
#pragma once

#include <cstdint>

class MirelEnvelopeGenerator {
public:
    enum State { ATTACK = 0, DECAY_SUSTAIN = 1, RELEASE = 2 };

    MirelEnvelopeGenerator() { reset(); }

    void reset();
    void write_attack_decay(uint32_t v);
    void write_sustain_release(uint32_t v);
    void write_control(uint32_t v);
    uint32_t read_env() const { return envelope_counter; }

    inline void clock();
    inline void clock(int n);
    // Held at zero, with every step leaving the state as it is: only the
    // rate counter moves.
    bool frozen() const
    {
        return hold_zero && exponential_counter == 0
               && (state == ATTACK || exponential_period_table[envelope_counter] == 1);
    }

    int rate_counter;
    int rate_period;
    int exponential_counter;
    int envelope_counter;
    bool hold_zero;
    int attack, decay, sustain, release;
    int gate;
    State state;

    static const int rate_period_table[16];
    static const int sustain_level_table[16];
    static const uint8_t exponential_period_table[256];

private:
    inline void step_envelope();
};

inline void MirelEnvelopeGenerator::step_envelope()
{
    if (state != ATTACK && ++exponential_counter != exponential_period_table[envelope_counter])
        return;
    exponential_counter = 0;
    if (hold_zero)
        return;
    switch (state) {
    case ATTACK:
        envelope_counter = (envelope_counter + 1) & 0xff;
        if (envelope_counter == 0xff) {
            state = DECAY_SUSTAIN;
            rate_period = rate_period_table[decay];
        }
        break;
    case DECAY_SUSTAIN:
        if (envelope_counter != sustain_level_table[sustain])
            --envelope_counter;
        break;
    case RELEASE:
        envelope_counter = (envelope_counter - 1) & 0xff;
        break;
    }
    if (envelope_counter == 0)
        hold_zero = true;
}

inline void MirelEnvelopeGenerator::clock()
{
    ++rate_counter;
    if ((rate_counter & 0x7fff) != rate_period)
        return;
    if (rate_counter & 0x8000) {
        rate_counter = 1;
        return;
    }
    rate_counter = 0;
    step_envelope();
}

inline void MirelEnvelopeGenerator::clock(int n)
{
    // Frozen (held at zero, and every step would leave the state as it is):
    // only the rate counter moves, and while it is below the period it just
    // counts round it.
    if (rate_counter < rate_period && frozen()) {
        if (n > 0) {
            unsigned r = (unsigned)rate_counter + (unsigned)n;
            if (r >= (unsigned)rate_period) {
                r -= (unsigned)rate_period;
                if (r >= (unsigned)rate_period)
                    r %= (unsigned)rate_period;
            }
            rate_counter = (int)r;
        }
        return;
    }
    while (n > 0) {
        // Cycles until the low 15 bits next equal the period (at least one:
        // a count already equal to it must go once round).
        int step = rate_period - (rate_counter & 0x7fff);
        if (step <= 0)
            step += 0x8000;
        if (n < step) {
            rate_counter += n;
            return;
        }
        if ((rate_counter + step) & 0x8000) {
            rate_counter = 1;
        } else {
            rate_counter = 0;
            step_envelope();
        }
        n -= step;
    }
}
