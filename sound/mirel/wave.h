// MirelWaveformGenerator: the oscillator of one voice of the cycle-exact
// SID: a 24-bit phase accumulator, a 23-bit noise shift register clocked by
// rising edges of accumulator bit 19, hard sync and ring modulation links to
// the neighbouring voices, and the 12-bit output of the selected waveforms
// (combined waveforms from the shared model in sound/sidwave.h).
//
// Invariants:
//  - clock(n) leaves exactly the state that n calls of clock() leave
//    (accumulator, shift register and msb_rising), so the chip may step over
//    stretches in which no sync can happen;
//  - accumulator < 2^24, shift_register < 2^23.
// Voices are linked in a ring (voice 0 from voice 2, 1 from 0, 2 from 1):
// the source's MSB drives this voice's ring modulation and its rising edge
// resets the destination when the destination's sync bit is set.
#pragma once

#include <cstdint>

#include "sound/sidwave.h"

class MirelWaveformGenerator {
public:
    MirelWaveformGenerator();

    void set_sync_source(MirelWaveformGenerator *source);
    void set_chip_model(int model);
    void reset();

    void write_freq_lo(uint32_t v) { freq = (freq & 0xff00) | (v & 0xff); }
    void write_freq_hi(uint32_t v) { freq = ((v << 8) & 0xff00) | (freq & 0xff); }
    void write_pw_lo(uint32_t v) { pw = (pw & 0xf00) | (v & 0xff); }
    void write_pw_hi(uint32_t v) { pw = ((v << 8) & 0xf00) | (pw & 0xff); }
    void write_control(uint32_t v);

    inline void clock();
    inline void clock(uint32_t n);
    inline void synchronize();
    inline __attribute__((always_inline)) uint32_t output() const;
    uint32_t read_osc() const { return output() >> 4; }

    MirelWaveformGenerator *sync_source;
    MirelWaveformGenerator *sync_dest;
    bool msb_rising;
    uint32_t accumulator;
    uint32_t shift_register;
    uint32_t freq;
    uint32_t pw;
    uint32_t waveform;
    uint32_t test;
    uint32_t ring_mod;
    uint32_t sync;
    const uint8_t *wave_ts;
    const uint8_t *wave_pt;
    const uint8_t *wave_ps;
    const uint8_t *wave_pts;

private:
    inline void clock_shift_register()
    {
        const uint32_t r = shift_register;
        shift_register = ((r << 1) & 0x7fffff) | (((r >> 22) ^ (r >> 17)) & 1);
    }
    inline uint32_t triangle() const;
    inline uint32_t pulse() const { return (test || (accumulator >> 12) >= pw) ? 0xfff : 0x000; }
    inline uint32_t noise() const;
};

inline void MirelWaveformGenerator::clock()
{
    if (test)
        return;
    const uint32_t previous = accumulator;
    accumulator = (accumulator + freq) & 0xffffff;
    msb_rising = !(previous & 0x800000) && (accumulator & 0x800000);
    if (!(previous & 0x080000) && (accumulator & 0x080000))
        clock_shift_register();
}

// The shift register is clocked once per rising edge of bit 19 passed on the
// way, that is once per point k x 2^20 + 2^19 in (old, old + delta] of the
// unwrapped phase; msb_rising describes the last of the n cycles alone.
inline void MirelWaveformGenerator::clock(uint32_t n)
{
    if (test || n == 0)
        return;
    const uint64_t delta = (uint64_t)n * freq;
    const uint64_t start = accumulator;
    const uint64_t edges = ((start + delta + 0x80000) >> 20) - ((start + 0x80000) >> 20);
    accumulator = (uint32_t)((start + delta) & 0xffffff);
    const uint32_t before_last = (accumulator - freq) & 0xffffff;
    msb_rising = !(before_last & 0x800000) && (accumulator & 0x800000);
    for (uint64_t i = 0; i < edges; i++)
        clock_shift_register();
}

inline void MirelWaveformGenerator::synchronize()
{
    if (msb_rising && sync_dest->sync && !(sync && sync_source->msb_rising))
        sync_dest->accumulator = 0;
}

inline uint32_t MirelWaveformGenerator::triangle() const
{
    const uint32_t msb = (ring_mod ? accumulator ^ sync_source->accumulator : accumulator) & 0x800000;
    return ((msb ? ~accumulator : accumulator) >> 11) & 0xfff;
}

inline uint32_t MirelWaveformGenerator::noise() const
{
    const uint32_t r = shift_register;
    return ((r >> 11) & 0x800) | ((r >> 10) & 0x400) | ((r >> 7) & 0x200) | ((r >> 5) & 0x100)
           | ((r >> 4) & 0x080) | ((r >> 1) & 0x040) | ((r << 1) & 0x020) | ((r << 2) & 0x010);
}

inline uint32_t MirelWaveformGenerator::output() const
{
    switch (waveform) {
    case 1:
        return triangle();
    case 2:
        return accumulator >> 12;
    case 3:
        return (uint32_t)wave_ts[accumulator >> 12] << 4;
    case 4:
        return pulse();
    case 5:
        return ((uint32_t)wave_pt[triangle() >> 1] << 4) & pulse();
    case 6:
        return ((uint32_t)wave_ps[accumulator >> 12] << 4) & pulse();
    case 7:
        return ((uint32_t)wave_pts[accumulator >> 12] << 4) & pulse();
    case 8:
        return noise();
    default:
        return 0;
    }
}
