// MirelSid: registers, state save/restore, n-cycle clocking and sampling
// (the one-cycle clock is inline in sid.h).
#include "sound/mirel/sid.h"

#include <cmath>
#include <cstring>

// Zeroing the register array also settles $1D-$1F, which read_state leaves as they are here.
MirelState::MirelState()
{
    memset(sid_register, 0, sizeof sid_register);
    bus_value = 0;
    bus_value_ttl = 0;
    for (int i = 0; i < 3; i++) {
        accumulator[i] = shift_register[i] = rate_counter[i] = 0;
        exponential_counter[i] = envelope_counter[i] = 0;
        hold_zero[i] = false;
    }
}

// Hard sync runs in a ring: voice 0 is synced by voice 2, voice 1 by voice 0, voice 2 by voice 1.
// The call at the end sets the sampling fields not assigned here, so the chip can be clocked
// before a caller picks its own rates.
MirelSid::MirelSid()
{
    voice[0].wave.set_sync_source(&voice[2].wave);
    voice[1].wave.set_sync_source(&voice[0].wave);
    voice[2].wave.set_sync_source(&voice[1].wave);
    bus_value = 0;
    bus_value_ttl = 0;
    sample_index = 0;
    memset(sample, 0, sizeof sample);
    memset(fir, 0, sizeof fir);
    memset(fir_diff, 0, sizeof fir_diff);
    fir_step = fir_offset = fir_half_length = fir_end = 0;
    fir_phase_shift = 0;
    fir_phase_stride = 0;
    fir_block = 16;
    set_sampling_parameters(985248, SAMPLE_FAST, 44100);
}

void MirelSid::set_chip_model(int model)
{
    for (int i = 0; i < 3; i++)
        voice[i].set_chip_model(model);
    filter.set_chip_model(model);
    extfilt.set_chip_model(model);
}

// Leaves the sampling fields and the resampling ring alone, so the sample grid runs on across a
// reset.
void MirelSid::reset()
{
    for (int i = 0; i < 3; i++)
        voice[i].reset();
    filter.reset();
    extfilt.reset();
    bus_value = 0;
    bus_value_ttl = 0;
}

// Offsets repeat every 32 bytes. A read is const: it neither changes the bus value nor renews its
// lifetime.
uint8_t MirelSid::read(uint32_t offset) const
{
    switch (offset & 0x1f) {
    case 0x19:
    case 0x1a:
        return 0xff;
    case 0x1b:
        return (uint8_t)voice[2].wave.read_osc();
    case 0x1c:
        return (uint8_t)voice[2].envelope.read_env();
    default:
        return (uint8_t)bus_value;
    }
}

void MirelSid::write(uint32_t offset, uint8_t value)
{
    // Done before decoding, so a store to a read-only register also lands on the bus and restarts
    // its 0x2000 cycle lifetime.
    bus_value = value;
    bus_value_ttl = 0x2000;
    offset &= 0x1f;
    if (offset <= 0x14) {
        // Seven registers per voice: offset $0B is 11, so 11 / 7 picks voice 1 and 11 % 7 picks
        // register 4, the control register.
        MirelVoice &v = voice[offset / 7];
        switch (offset % 7) {
        case 0: v.wave.write_freq_lo(value); break;
        case 1: v.wave.write_freq_hi(value); break;
        case 2: v.wave.write_pw_lo(value); break;
        case 3: v.wave.write_pw_hi(value); break;
        case 4: v.write_control(value); break;
        case 5: v.envelope.write_attack_decay(value); break;
        case 6: v.envelope.write_sustain_release(value); break;
        }
        return;
    }
    switch (offset) {
    case 0x15: filter.write_fc_lo(value); break;
    case 0x16: filter.write_fc_hi(value); break;
    case 0x17: filter.write_res_filt(value); break;
    case 0x18: filter.write_mode_vol(value); break;
    default: break;
    }
}

// Stores are not kept as raw bytes, so the register image is put together again from the decoded
// fields. The counters that registers can't express are copied beside it.
MirelState MirelSid::read_state() const
{
    MirelState state;
    for (int i = 0; i < 3; i++) {
        const MirelWaveformGenerator &w = voice[i].wave;
        const MirelEnvelopeGenerator &e = voice[i].envelope;
        uint8_t *r = &state.sid_register[7 * i];
        r[0] = (uint8_t)(w.freq & 0xff);
        r[1] = (uint8_t)(w.freq >> 8);
        r[2] = (uint8_t)(w.pw & 0xff);
        r[3] = (uint8_t)(w.pw >> 8);
        r[4] = (uint8_t)((w.waveform << 4) | (w.test ? 0x08 : 0) | (w.ring_mod ? 0x04 : 0)
                         | (w.sync ? 0x02 : 0) | (e.gate ? 0x01 : 0));
        r[5] = (uint8_t)((e.attack << 4) | e.decay);
        r[6] = (uint8_t)((e.sustain << 4) | e.release);
    }
    // The cutoff has 11 bits, 3 in $15 and 8 in $16: 0x5a3 is saved as 0x03 and 0xb4.
    state.sid_register[0x15] = (uint8_t)(filter.fc & 0x007);
    state.sid_register[0x16] = (uint8_t)(filter.fc >> 3);
    // filtex and voice3off still hold their register bits (0x08 and 0x80), so they are merged
    // without a shift, unlike res and mode.
    state.sid_register[0x17] = (uint8_t)((filter.res << 4) | filter.filtex | filter.filt);
    state.sid_register[0x18] = (uint8_t)(filter.voice3off | (filter.mode << 4) | filter.vol);
    for (uint32_t r = 0x19; r <= 0x1c; r++)
        state.sid_register[r] = read(r);
    state.bus_value = bus_value;
    state.bus_value_ttl = bus_value_ttl;
    for (int i = 0; i < 3; i++) {
        state.accumulator[i] = (int)voice[i].wave.accumulator;
        state.shift_register[i] = (int)voice[i].wave.shift_register;
        state.rate_counter[i] = voice[i].envelope.rate_counter;
        state.exponential_counter[i] = voice[i].envelope.exponential_counter;
        state.envelope_counter[i] = voice[i].envelope.envelope_counter;
        state.hold_zero[i] = voice[i].envelope.hold_zero;
    }
    return state;
}

// The registers go first because each write replaces the bus value and its lifetime, and may act
// on a voice's counters. The saved values then overwrite those effects, so the order must stay.
void MirelSid::write_state(const MirelState &state)
{
    for (uint32_t r = 0; r <= 0x18; r++)
        write(r, state.sid_register[r]);
    bus_value = state.bus_value;
    bus_value_ttl = state.bus_value_ttl;
    for (int i = 0; i < 3; i++) {
        // The masks keep the widths the generators count in: 24 bits for the accumulator, 23 for
        // the shift register.
        voice[i].wave.accumulator = (uint32_t)state.accumulator[i] & 0xffffff;
        voice[i].wave.shift_register = (uint32_t)state.shift_register[i] & 0x7fffff;
        voice[i].envelope.rate_counter = state.rate_counter[i];
        voice[i].envelope.exponential_counter = state.exponential_counter[i];
        voice[i].envelope.envelope_counter = state.envelope_counter[i] & 0xff;
        voice[i].envelope.hold_zero = state.hold_zero[i];
    }
}

// Scales to a signed range of the given width and clips. For 16 bits the divisor is 734220 / 65536
// = 11, the same as in output(). bits must not exceed 19, since at 20 the divisor becomes 0.
int MirelSid::output(int bits) const
{
    const int range = 1 << bits;
    const int half = range >> 1;
    const int s = extfilt.output() / (734220 / range);
    return s >= half ? half - 1 : s < -half ? -half : s;
}

// The voices first run all n cycles, then both filters run n cycles on the voice outputs reached
// at the end. Changes of the voices within the n cycles are not seen by the filters, so large n
// trades accuracy for speed.
void MirelSid::clock(int n)
{
    if (n <= 0)
        return;
    clock_at_rest(n);
    filter.clock(n, voice[0].output(), voice[1].output(), voice[2].output());
    extfilt.clock(n, filter.output());
}

void MirelSid::clock_oscillators(int n)
{
    // Step from one possible sync point to the next: within a step no
    // accumulator that can sync another changes its MSB except at its end.
    // A source stopped by the test bit keeps its last msb_rising and so
    // resets its destination on every cycle: that stretch goes cycle by cycle.
    int remaining = n;
    while (remaining) {
        int step = remaining;
        for (int i = 0; i < 3; i++) {
            const MirelWaveformGenerator &w = voice[i].wave;
            // An oscillator matters for the step length only if the voice it drives has sync
            // switched on.
            if (!w.sync_dest->sync)
                continue;
            if (w.test) {
                if (w.msb_rising)
                    step = 1;
                continue;
            }
            if (!w.freq)
                continue;
            // Cycles until the MSB next changes, rounded up. With the accumulator at 0x7fd800 and
            // freq 0x1000 the distance is 0x2800, so d is 3. The accumulator is below its target,
            // so d is at least 1 and the loop advances. Stopping at the falling edge too keeps one
            // step from passing over a fall and a rise together.
            const uint32_t target = (w.accumulator & 0x800000) ? 0x1000000 : 0x800000;
            const uint32_t d = (target - w.accumulator + w.freq - 1) / w.freq;
            if (d < (uint32_t)step)
                step = (int)d;
        }
        // The three oscillators must all be clocked before the first is synchronized, as in the
        // one-cycle clock, so that each sync decision sees the MSB edges of the same step.
        for (int i = 0; i < 3; i++)
            voice[i].wave.clock((uint32_t)step);
        for (int i = 0; i < 3; i++)
            voice[i].wave.synchronize();
        remaining -= step;
    }
}

// Also the first half of the n-cycle clock: everything but the filters.
void MirelSid::clock_at_rest(int n)
{
    if (n <= 0)
        return;
    // Subtracting n at once and clamping at 0 ends where n single decrements would.
    bus_value_ttl -= n;
    if (bus_value_ttl <= 0) {
        bus_value = 0;
        bus_value_ttl = 0;
    }
    for (int i = 0; i < 3; i++)
        voice[i].envelope.clock(n);
    clock_oscillators(n);
}

namespace {

// Modified Bessel function of order zero, used for the Kaiser window. It sums the power series,
// each term being the previous one times (x / 2 / n) squared, until a term no longer counts
// against the sum. For x = 0 the first term is 0 and the result is 1.
double mirel_i0(double x)
{
    const double epsilon = 1e-21;
    double sum = 1, u = 1, n = 1;
    const double halfx = x / 2.0;
    double temp;
    do {
        temp = halfx / n++;
        u *= temp * temp;
        sum += u;
    } while (u >= epsilon * sum);
    return sum;
}

// The convolution's inner loop: one contiguous window of samples against
// one coefficient vector, held as two 16-bit planes (coefficient = high x
// 1024 + low, low in -512..511), so the products are the 16 x 16-bit
// multiply-adds every x86-64 has in vector form. Within a block the 32-bit
// partial sums cannot overflow (the block length is chosen for the largest
// coefficient), and the blocks add up in 64 bits: the result is the exact
// sum of window x coefficient. Hosts with AVX2 get a clone with twice the
// lanes, picked once at load time.
__attribute__((optimize("tree-vectorize"), target_clones("arch=x86-64-v3", "default")))
int64_t mirel_dot(const int16_t *window, const int16_t *high, const int16_t *low, int len, int block)
{
    int64_t sum = 0;
    for (int start = 0; start < len; start += block) {
        const int end = len - start < block ? len : start + block;
        int32_t sum_high = 0, sum_low = 0;
        for (int i = start; i < end; i++) {
            sum_high += window[i] * high[i];
            sum_low += window[i] * low[i];
        }
        // The high plane counts in units of 1024, so its sum is scaled back here, in 64 bits,
        // where the product fits.
        sum += (int64_t)sum_high * 1024 + sum_low;
    }
    return sum;
}

// Splits coefficients into the two planes of mirel_dot.
void mirel_split(const int32_t *coef, int len, int16_t *high, int16_t *low)
{
    for (int i = 0; i < len; i++) {
        // Rounds to the nearest multiple of 1024, so the division below is exact for either sign:
        // -700 gives low 324 and high -1, and -1024 + 324 is -700 again.
        const int32_t l = ((coef[i] + 512) & 0x3ff) - 512;
        low[i] = (int16_t)l;
        high[i] = (int16_t)((coef[i] - l) / 1024);
    }
}

}  // namespace

namespace {

// Cycles per sample in 1/1024 units, or -1 when the rates give none that the
// sampling loops can count with (a rate that is not positive comes from a
// negative or absurd emulation speed).
int mirel_cycles_per_sample(double clock_freq, double sample_freq)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(clock_freq > 0) || !(sample_freq > 0))
        return -1;
    // Rounded to the nearest 1/1024 cycle: 985248 / 44100 gives 22877, about 22.34 cycles. The
    // limit below leaves room to add a sample offset without leaving the int range.
    const double cycles = clock_freq / sample_freq * (1 << 10) + 0.5;
    return cycles < (double)(1 << 30) ? (int)cycles : -1;
}

}  // namespace

bool MirelSid::set_sampling_parameters(double clock_freq, int method, double sample_freq, double pass_freq)
{
    const int cycles = mirel_cycles_per_sample(clock_freq, sample_freq);
    if (cycles < 0)
        return false;
    if (method == SAMPLE_RESAMPLE) {
        // A filter of about 123 samples' length must fit the ring. At 985248 cycles a second this
        // refuses sample rates up to about 7396 Hz.
        if (123 * clock_freq / sample_freq >= RING_SIZE)
            return false;
        // A negative passband, the default, asks for 20 kHz, lowered where that is too close to
        // half the sample rate: 48000 Hz keeps 20000, 44100 Hz gets 19845.
        if (pass_freq < 0) {
            pass_freq = 20000;
            if (2 * pass_freq / sample_freq >= 0.9)
                pass_freq = 0.9 * sample_freq / 2;
        } else if (pass_freq > 0.9 * sample_freq / 2) {
            return false;
        }
    }

    // Nothing has been stored before this point, so rates or a passband refused above leave the
    // current sampling as it was.
    clock_frequency = clock_freq;
    sampling = method;
    cycles_per_sample = cycles;
    sample_offset = 0;
    sample_prev = 0;
    if (method != SAMPLE_RESAMPLE)
        return true;

    const double pi = 3.1415926535897932385;
    // About 96.3 dB of stop-band attenuation, the range of 16 bits. The transition band dw runs
    // from the passband edge to half the sample rate, and the cutoff wc lies in its middle.
    const double A = -20 * std::log10(1.0 / (1 << 16));
    const double dw = (1 - 2 * pass_freq / sample_freq) * pi;
    const double wc = (2 * pass_freq / sample_freq + 1) * pi / 2;
    const double beta = 0.1102 * (A - 8.7);
    const double I0beta = mirel_i0(beta);
    // Kaiser's length estimate, in output samples. The 0.9 limit on the passband bounds it: there
    // N is 123, half_length 62 and the last table index 62 x 512 = 31744, which just fits
    // FIR_TABLE_SIZE. Relaxing the limit needs a larger table.
    const int N = (int)((A - 8) / (2.285 * dw) + 0.5);
    const int half_length = N / 2 + 1;
    // The convolution window (both sides) must fit into the ring.
    if (2.0 * (half_length * clock_freq / sample_freq + 1) >= RING_SIZE)
        return false;
    fir_half_length = half_length;
    fir_end = half_length * FIR_RES * 1024;

    const double f_samples_per_cycle = sample_freq / clock_freq;
    const double f_cycles_per_sample = clock_freq / sample_freq;
    // Scaled so that the coefficients of one window, one per cycle, add up to about 2 to the 24th;
    // clock_resample shifts that factor out again.
    const double gain = wc * 65536 * (1 << FIR_EXTRA_BITS) * f_samples_per_cycle / pi;
    const int top = half_length * FIR_RES;
    auto value = [&](int i) -> double {
        // sin(t) / t has no value at 0, so its limit of 1 is used.
        if (i == 0)
            return gain;
        if (i > top)
            return 0.0;
        const double x = (double)i / top;
        const double window = mirel_i0(beta * std::sqrt(1 - x * x)) / I0beta;
        const double t = wc * i / FIR_RES;
        return gain * std::sin(t) / t * window;
    };
    // Starting one entry past the end, where the value is 0, gives the last entry a difference as
    // well. Going downwards lets each value serve twice, as an entry and as the neighbour of the
    // one below.
    double next = value(top + 1);
    for (int i = top; i >= 0; i--) {
        const double v = value(i);
        fir[i] = (int32_t)(v + 0.5);
        fir_diff[i] = (int32_t)(next - v + 0.5);
        next = v;
    }

    // Table distance between two cycles, in 1/1024 entries: 23467 at 44100 Hz and 985248 cycles a
    // second.
    fir_step = (int)(sample_freq * FIR_RES / clock_freq * 1024 + 0.5);
    // Cycles by which the window's centre lags behind the newest sample, so that its newer half
    // has already been emulated: 1385 for a half length of 62 at the same rates.
    fir_offset = (int)(f_cycles_per_sample * half_length + 0.5);
    memset(sample, 0, sizeof sample);
    sample_index = 0;

    // Blocks of the dot product short enough that neither 32-bit partial
    // sum can overflow: |sample x plane entry| < 32768 x max(|high|, 512).
    int32_t largest = 0;
    for (int i = 0; i <= top; i++) {
        const int32_t a = fir[i] < 0 ? -fir[i] : fir[i];
        const int32_t d = fir_diff[i] < 0 ? -fir_diff[i] : fir_diff[i];
        // An interpolated coefficient is an entry plus a fraction of its difference, so this sum
        // bounds its size.
        if (a + d > largest)
            largest = a + d;
    }
    const int32_t plane = largest / 1024 + 2 > 512 ? largest / 1024 + 2 : 512;
    if (plane > 32767)
        return false;
    // A plane bound of 512 gives 127 products, cut to 112, a multiple of 16 that fills whole
    // vectors. The check above keeps the quotient at 2 or more, so mirel_dot advances.
    fir_block = (int)(0x7fffffff / ((int64_t)32768 * plane));
    if (fir_block >= 16)
        fir_block &= ~15;

    // The phases that occur are the multiples of gcd(cycles per sample mod
    // 1024, 1024), starting from offset 0: one coefficient vector for each.
    const int phase_step = cycles & 0x3ff;
    int phase_shift = 0;
    while (phase_shift < 10 && !(phase_step & (1 << phase_shift)))
        phase_shift++;
    fir_phase_shift = phase_shift;
    const int phases = 1024 >> phase_shift;
    // Upper bound for both sides of the window together, so each phase's vector fits its slot
    // whatever its own length.
    fir_phase_stride = 2 * (fir_end / fir_step + 1);
    fir_phase_high.assign((size_t)phases * (size_t)fir_phase_stride, 0);
    fir_phase_low.assign((size_t)phases * (size_t)fir_phase_stride, 0);
    fir_phase_old.assign((size_t)phases, 0);
    fir_phase_len.assign((size_t)phases, 0);
    for (int p = 0; p < phases; p++) {
        const size_t at = (size_t)p * (size_t)fir_phase_stride;
        const int len = fir_coefficients(p << phase_shift, fir_coef, &fir_phase_old[(size_t)p]);
        mirel_split(fir_coef, len, &fir_phase_high[at], &fir_phase_low[at]);
        fir_phase_len[(size_t)p] = len;
    }
    return true;
}

// phase is the sampling point's place between two cycles in 1/1024. k turns it into a table
// distance: older cycles lie at k, k + fir_step and so on from the centre, newer ones at fir_step
// - k onwards.
int MirelSid::fir_coefficients(int phase, int32_t *coef, int *count_old) const
{
    // The older side (newest first), then the newer side; the window of
    // samples they weigh is contiguous in the ring.
    const int k = (int)(((int64_t)phase * fir_step) >> 10);
    const int old = k <= fir_end ? (fir_end - k) / fir_step + 1 : 0;
    // Filled backwards from the centre, so the oldest cycle comes first and the vector runs in the
    // ring's order.
    int m = old;
    for (int j = k; j <= fir_end; j += fir_step) {
        const int idx = j >> 10;
        // Linear interpolation between table entries, with the low 10 bits of j as the fraction.
        coef[--m] = fir[idx] + (((j & 0x3ff) * fir_diff[idx]) >> 10);
    }
    m = old;
    for (int j = fir_step - k; j <= fir_end; j += fir_step) {
        const int idx = j >> 10;
        coef[m++] = fir[idx] + (((j & 0x3ff) * fir_diff[idx]) >> 10);
    }
    *count_old = old;
    return m;
}

// Changes the sample spacing alone. The filter, ring and current offset stay, so the sound goes on
// without a break; phases that now miss the cached vectors are computed by clock_resample as they
// come.
void MirelSid::adjust_sampling_frequency(double sample_freq)
{
    const int cycles = mirel_cycles_per_sample(clock_frequency, sample_freq);
    if (cycles >= 0)
        cycles_per_sample = cycles;
}

int MirelSid::clock(int *cycles, int16_t *buf, int n, int interleave)
{
    switch (sampling) {
    case SAMPLE_INTERPOLATE:
        return clock_interpolate(cycles, buf, n, interleave);
    case SAMPLE_RESAMPLE:
        return clock_resample(cycles, buf, n, interleave);
    default:
        return clock_fast(cycles, buf, n, interleave);
    }
}

int MirelSid::clock_fast(int *cycles, int16_t *buf, int n, int interleave)
{
    int s = 0;
    for (;;) {
        // Adding half a cycle picks the nearest cycle, and the offset keeps the signed error. From
        // offset 0 at 22877 per sample, step is 22 and the offset becomes 349; the next step is
        // then 23.
        const int next = cycles_per_sample + sample_offset + (1 << 9);
        const int step = next >> 10;
        if (step > *cycles)
            break;
        // With the buffer full, nothing of this step has run yet, so *cycles and sample_offset
        // stay right for the next call.
        if (s >= n)
            return s;
        clock(step);
        *cycles -= step;
        sample_offset = (next & 0x3ff) - (1 << 9);
        buf[s++ * interleave] = (int16_t)output();
    }
    clock(*cycles);
    // The cycles run past the last sample are charged to the offset: 10 of them make it 10240
    // lower, so the next sample comes 10 cycles sooner.
    sample_offset -= *cycles << 10;
    *cycles = 0;
    return s;
}

int MirelSid::clock_interpolate(int *cycles, int16_t *buf, int n, int interleave)
{
    int s = 0;
    for (;;) {
        const int next = cycles_per_sample + sample_offset;
        const int step = next >> 10;
        if (step > *cycles)
            break;
        if (s >= n)
            return s;
        // At rest the output can't change, so the value after the whole step also stands for the
        // cycle before its end.
        if (step >= 1 && at_rest()) {
            clock_at_rest(step);
            sample_prev = (int16_t)output();
        } else {
            for (int i = 0; i < step - 1; i++)
                clock();
            if (step >= 1) {
                // Taken before the step's last cycle, because the sampling point lies between that
                // output and the next.
                sample_prev = (int16_t)output();
                clock();
            }
        }
        *cycles -= step;
        sample_offset = next & 0x3ff;
        const int16_t now = (int16_t)output();
        // The offset weighs the two outputs: 100 and 300 at offset 512 give 200. An offset of 0
        // gives sample_prev itself.
        buf[s++ * interleave] = (int16_t)(sample_prev + (((now - sample_prev) * sample_offset) >> 10));
        sample_prev = now;
    }
    if (*cycles >= 1 && at_rest()) {
        clock_at_rest(*cycles);
        sample_prev = (int16_t)output();
    } else {
        for (int i = 0; i < *cycles - 1; i++)
            clock();
        if (*cycles >= 1) {
            sample_prev = (int16_t)output();
            clock();
        }
    }
    sample_offset -= *cycles << 10;
    *cycles = 0;
    return s;
}

void MirelSid::clock_into_ring(int n)
{
    // One output value can fill n ring slots here, since clock_at_rest leaves the filters alone.
    if (n >= 1 && at_rest()) {
        clock_at_rest(n);
        const int16_t v = (int16_t)output();
        for (int i = 0; i < n; i++)
            ring_put(v);
        return;
    }
    for (int i = 0; i < n; i++) {
        clock();
        ring_put((int16_t)output());
    }
}

int MirelSid::clock_resample(int *cycles, int16_t *buf, int n, int interleave)
{
    int s = 0;
    for (;;) {
        const int next = cycles_per_sample + sample_offset;
        const int step = next >> 10;
        if (step > *cycles)
            break;
        if (s >= n)
            return s;
        // The ring must hold this step's cycles before the convolution, which counts its window
        // back from sample_index.
        clock_into_ring(step);
        *cycles -= step;
        sample_offset = next & 0x3ff;

        const int16_t *high, *low;
        int count_old, len;
        // Cached vectors exist for offsets that are multiples of the phase step; p is then the
        // offset's index among them.
        if (!(sample_offset & ((1 << fir_phase_shift) - 1)) && !fir_phase_len.empty()) {
            const size_t p = (size_t)(sample_offset >> fir_phase_shift);
            high = &fir_phase_high[p * (size_t)fir_phase_stride];
            low = &fir_phase_low[p * (size_t)fir_phase_stride];
            count_old = fir_phase_old[p];
            len = fir_phase_len[p];
        } else {
            // A phase off the cached grid (the rate was adjusted since).
            len = fir_coefficients(sample_offset, fir_coef, &count_old);
            mirel_split(fir_coef, len, fir_scratch_high, fir_scratch_low);
            high = fir_scratch_high;
            low = fir_scratch_low;
        }
        // sample_index is the next slot to write. Going back by the filter delay and the older
        // side finds the window's oldest sample, and the mask wraps a negative result: index 100
        // with 1385 and 1386 gives 13713. The doubled ring lets the window run on past 16383.
        const int start = (sample_index - fir_offset - count_old) & RING_MASK;
        int64_t v = mirel_dot(&sample[start], high, low, len, fir_block);
        // Removes the coefficients' scale of 65536 x 256. The filter can overshoot on steep edges,
        // hence the clipping.
        v >>= 16 + FIR_EXTRA_BITS;
        buf[s++ * interleave] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    // Leftover cycles go into the ring too, since later windows reach back over them.
    clock_into_ring(*cycles);
    sample_offset -= *cycles << 10;
    *cycles = 0;
    return s;
}
