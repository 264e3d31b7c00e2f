// MirelSid: one emulated SID chip of the cycle-exact engine: three voices,
// the filter and the external filter, the register interface with its
// decaying bus value, one-cycle and n-cycle clocking, the output, and the
// sampling that turns emulated cycles into output samples (fast: one
// n-cycle clock per sample; interpolating: one-cycle clocks and linear
// interpolation between the two cycles around each sample; resampling:
// every cycle's output into a ring, convolved with a Kaiser-windowed sinc).
//
// Register map: as the chip's ($00-$14 voices, $15-$18 filter and volume,
// $19-$1C read-only, others return the bus value, which fades to 0 0x2000
// cycles after the last store).
//
// The resampling ring holds each sample twice (at i and i + 16384), so the
// window of one convolution is always contiguous. The coefficients depend
// only on the sampling phase (the sample offset), and the phases that occur
// are the multiples of one step: they are computed once per filter, so each
// output sample is a single exact dot product of the window and its phase's
// coefficients.
//
// A chip at rest (every voice silent with its envelope frozen, neither
// filter moving) gives the same output every cycle: the per-cycle sampling
// methods then run only the exact n-cycle clocks of the oscillators and
// envelopes, with the same samples as cycle by cycle.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/mirel/filter.h"
#include "sound/mirel/voice.h"

struct MirelState {
    MirelState();
    uint8_t sid_register[0x20];
    int bus_value;
    int bus_value_ttl;
    int accumulator[3];
    int shift_register[3];
    int rate_counter[3];
    int exponential_counter[3];
    int envelope_counter[3];
    bool hold_zero[3];
};

class MirelSid {
public:
    enum Sampling { SAMPLE_FAST = 0, SAMPLE_INTERPOLATE = 1, SAMPLE_RESAMPLE = 2 };
    static constexpr int RING_SIZE = 16384;
    static constexpr int RING_MASK = RING_SIZE - 1;
    static constexpr int FIR_N = 125;
    static constexpr int FIR_RES = 512;
    static constexpr int FIR_TABLE_SIZE = 31745;

    MirelSid();

    void set_chip_model(int model);
    void enable_filter(bool enable) { filter.enable_filter(enable); }
    void enable_external_filter(bool enable) { extfilt.enable_filter(enable); }
    void reset();

    uint8_t read(uint32_t offset) const;
    void write(uint32_t offset, uint8_t value);
    MirelState read_state() const;
    void write_state(const MirelState &state);

    bool set_sampling_parameters(double clock_freq, int method, double sample_freq, double pass_freq = -1);
    // Keeps the old cycles per sample for a rate that gives none.
    void adjust_sampling_frequency(double sample_freq);

    inline __attribute__((always_inline)) void clock();
    void clock(int n);
    // Runs *cycles cycles and stores the samples falling into them at
    // buf[k x interleave] (at most n); the cycles not run stay in *cycles.
    int clock(int *cycles, int16_t *buf, int n, int interleave = 1);

    int output() const
    {
        const int o = extfilt.output() / 11;
        return o > 32767 ? 32767 : o < -32768 ? -32768 : o;
    }
    int output(int bits) const;

    MirelVoice voice[3];
    MirelFilter filter;
    MirelExternalFilter extfilt;
    int bus_value;
    int bus_value_ttl;

    double clock_frequency;
    int sample_offset;
    int16_t sample_prev;
    int sample_index;
    int sampling;
    int cycles_per_sample;
    int fir_step;
    int fir_offset;
    int fir_half_length;
    int fir_end;
    int16_t sample[RING_SIZE * 2];
    // The filter in 1/256 steps of the 16-bit scale: 16-bit entries alone
    // would limit the stop band to about 65 dB.
    static constexpr int FIR_EXTRA_BITS = 8;
    int32_t fir[FIR_TABLE_SIZE];
    int32_t fir_diff[FIR_TABLE_SIZE];
    int32_t fir_coef[RING_SIZE];
    // Coefficient vectors by sampling phase (sample offset >> shift), built
    // with the filter, each split into a high and a low 16-bit plane: an
    // output sample then costs one dot product.
    int fir_phase_shift;
    int fir_phase_stride;
    int fir_block;
    std::vector<int16_t> fir_phase_high;
    std::vector<int16_t> fir_phase_low;
    std::vector<int> fir_phase_old;
    std::vector<int> fir_phase_len;
    int16_t fir_scratch_high[RING_SIZE];
    int16_t fir_scratch_low[RING_SIZE];

private:
    int clock_fast(int *cycles, int16_t *buf, int n, int interleave);
    int clock_interpolate(int *cycles, int16_t *buf, int n, int interleave);
    int clock_resample(int *cycles, int16_t *buf, int n, int interleave);
    // The oscillators n cycles, from one possible sync point to the next.
    void clock_oscillators(int n);
    // At rest: every voice silent with its envelope frozen, and neither
    // filter would move in another cycle. Each cycle's output is then the
    // present one, and n cycles need only the exact n-cycle clocks of the
    // oscillators, envelopes and bus value (clock_at_rest).
    inline bool at_rest() const;
    void clock_at_rest(int n);
    // n cycles, each cycle's output into the resampling ring.
    void clock_into_ring(int n);
    // The coefficients of one sampling phase into coef; returns their count
    // and the count of the older side in *count_old.
    int fir_coefficients(int phase, int32_t *coef, int *count_old) const;
    inline void ring_put(int16_t v)
    {
        sample[sample_index] = v;
        sample[sample_index + RING_SIZE] = v;
        sample_index = (sample_index + 1) & RING_MASK;
    }
};

inline bool MirelSid::at_rest() const
{
    for (int i = 0; i < 3; i++)
        if (voice[i].envelope.envelope_counter != 0 || !voice[i].envelope.frozen())
            return false;
    const int x1 = voice[0].output(), x2 = voice[1].output(), x3 = voice[2].output();
    return filter.at_rest(x1, x2, x3) && extfilt.at_rest(filter.output());
}

inline void MirelSid::clock()
{
    if (--bus_value_ttl <= 0) {
        bus_value = 0;
        bus_value_ttl = 0;
    }
    // Written out per voice: this runs once per emulated cycle.
    voice[0].envelope.clock();
    voice[1].envelope.clock();
    voice[2].envelope.clock();
    voice[0].wave.clock();
    voice[1].wave.clock();
    voice[2].wave.clock();
    voice[0].wave.synchronize();
    voice[1].wave.synchronize();
    voice[2].wave.synchronize();
    filter.clock(voice[0].output(), voice[1].output(), voice[2].output());
    extfilt.clock(filter.output());
}
