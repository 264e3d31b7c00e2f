// The fast SID engine: one output sample per step, computed from 32-bit
// phase accumulators (advanced by frequency x step scale per sample),
// waveform lookup tables, a piecewise-exponential 32-bit envelope ramp and a
// floating-point two-integrator filter on 8-bit requantised voice outputs.
//
// Invariants:
//  - register stores only mark what changed; the changes are folded into the
//    voice state at the start of the next fastsid_calculate_samples, so a
//    store acts from the first sample made after it (the sound core runs the
//    engine up to the store's clock before storing);
//  - the module tables and the filter values are shared by every fast
//    engine (two in stereo) and rebuilt by each fastsid_init;
//  - the per-sample loop allocates nothing; only the routed voices' filter
//    uses floating point.
//
// Register map (voice i at 7i): +0/+1 frequency, +2/+3 pulse width (12
// bits), +4 control (gate 0, sync 1, ring 2, test 3, waveforms 4-7), +5
// attack/decay, +6 sustain/release; $15/$16 cutoff (11 bits), $17 resonance
// and routing, $18 mode and volume; $19-$1C read-only; $1D-$1F unused.
#include "sound/fastsid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/resources.h"
#include "core/util.h"
#include "machine/maincpu.h"
#include "sound/sidwave.h"
#include "sound/sound.h"

namespace {

enum FastEnvState { ENV_ATTACK = 0, ENV_DECAY, ENV_SUSTAIN, ENV_RELEASE, ENV_IDLE };

enum FastWaveKind {
    WAVE_TABLE,       // table[(acc + offset) >> shift] ^ mask
    WAVE_NOISE,       // from the noise register
    WAVE_PULSE_COMB,  // combined waveform while the pulse is high
};

struct FastVoice {
    uint32_t acc;
    uint32_t step;
    uint32_t noise_reg;
    FastWaveKind kind;
    const uint16_t *table;
    uint32_t table_offset;
    int shift;
    uint16_t mask[2];
    uint32_t pw;  // 12-bit pulse width, for the combined pulse waveforms
    uint32_t env_value;
    int32_t env_step;
    uint32_t env_limit;
    int env_state;
    int attack, decay, sustain, release;
    int sync;
    int filter;
    int update;
    int gate_change;
    int8_t filt_value;
    float filt_low;
    float filt_band;
    BYTE *regs;
    FastVoice *source;  // ring modulation and hard sync source
};

}  // namespace

struct FastSid {
    FastVoice v[3];
    BYTE regs[32];
    int chip_update;
    int model_8580;
    int filters;
    BYTE bus_value;
    int bus_bits;
    Clock bus_clk;
    int32_t step_scale;
    uint32_t env_rate[16];
    uint32_t sustain_level[16];
    int volume;
    int voice3_audible;
};

namespace {

constexpr int R_DIVISORS[16] = {1, 4, 8, 12, 19, 28, 34, 40, 50, 125, 250, 400, 500, 1500, 2500, 4000};
constexpr uint32_t ENV_EXP[6] = {0x30000000, 0x1C000000, 0x0E000000, 0x08000000, 0x04000000, 0};
constexpr int BUS_DECAY_DELAY = 13;

// Module tables (shared by every fast engine).
uint16_t fastsid_silence[2];
uint16_t fastsid_triangle[4096];
uint16_t fastsid_sawtooth[4096];
uint16_t fastsid_trisaw[4096];
uint16_t fastsid_pulse[8192];
uint16_t fastsid_pulsetri[4096];
uint16_t fastsid_pulsesaw[4096];
uint16_t fastsid_pulsetrisaw[4096];
BYTE fastsid_noise_low[256];
BYTE fastsid_noise_mid[256];
BYTE fastsid_noise_high[256];
float fastsid_lowpass[2048];
float fastsid_bandpass[2048];
float fastsid_resonance[16];
int8_t fastsid_amplitude[256];

// Filter values (shared by every fast engine, as the tables are).
int fastsid_filter_type;
int fastsid_filter_prev_type;
int fastsid_filter_cutoff;
float fastsid_filter_factor;
float fastsid_filter_resonance;

FastSid *fastsid_chip(SidChip *chip) { return reinterpret_cast<FastSid *>(chip); }
const FastSid *fastsid_chip(const SidChip *chip) { return reinterpret_cast<const FastSid *>(chip); }

inline uint32_t fastsid_noise_advance(uint32_t r, int n)
{
    if (n <= 0)
        return r;
    return (r << n) | (((r >> (23 - n)) ^ (r >> (18 - n))) & ((1u << n) - 1));
}

void fastsid_build_wave_tables(int model_8580)
{
    const int model = model_8580 ? SIDWAVE_MODEL_8580 : SIDWAVE_MODEL_6581;
    const uint8_t *ts = sidwave_table(SIDWAVE_MODEL_8580, SIDWAVE_TRI_SAW);
    const uint8_t *pt = sidwave_table(model, SIDWAVE_PULSE_TRI);
    const uint8_t *ps = sidwave_table(SIDWAVE_MODEL_8580, SIDWAVE_PULSE_SAW);
    const uint8_t *pts = sidwave_table(SIDWAVE_MODEL_8580, SIDWAVE_PULSE_TRI_SAW);

    fastsid_silence[0] = fastsid_silence[1] = 0;
    for (int j = 0; j < 4096; j++) {
        fastsid_triangle[j] = (uint16_t)(j <= 2047 ? (j << 4) : (0xffff ^ (j << 4)));
        fastsid_sawtooth[j] = (uint16_t)(j << 3);
        fastsid_trisaw[j] = (uint16_t)(ts[j] << 7);
        fastsid_pulse[j] = 0;
        fastsid_pulse[4096 + j] = 0x7fff;
        // The combined pulse+triangle table is indexed by the folded triangle.
        unsigned int tri = (unsigned int)(j < 2048 ? j : j ^ 0xfff) << 1;
        fastsid_pulsetri[j] = (uint16_t)(pt[(tri & 0xfff) >> 1] << 7);
        // The fast engine's 6581 leaves pulse+saw and pulse+triangle+saw silent.
        fastsid_pulsesaw[j] = model_8580 ? (uint16_t)(ps[j] << 7) : 0;
        fastsid_pulsetrisaw[j] = model_8580 ? (uint16_t)(pts[j] << 7) : 0;
    }
    for (int j = 0; j < 256; j++) {
        fastsid_noise_low[j] = (BYTE)(((j >> 5) & 4) | ((j >> 3) & 2) | ((j >> 2) & 1));
        fastsid_noise_mid[j] = (BYTE)((j & 8) | ((j >> 1) & 0x10));
        fastsid_noise_high[j] = (BYTE)(((j << 1) & 0x80) | ((j << 2) & 0x40) | ((j << 5) & 0x20));
    }
}

void fastsid_build_filter_tables(int sample_rate, int filters)
{
    const float rate_scale = 44100.0f / (float)sample_rate;
    float band = 0.002f;
    for (int k = 0; k < 2048; k++) {
        float lp = (float)((__builtin_pow(400.0, k / 2048.0) / 60.0 + 0.05) * 44100.0 / sample_rate);
        if (lp < 0.01f)
            lp = 0.01f;
        if (lp > 1.0f)
            lp = 1.0f;
        fastsid_lowpass[k] = lp;
        fastsid_bandpass[k] = band * rate_scale;
        band += 0.00010644531f;
    }
    float res = 2.0f;
    for (int i = 0; i < 16; i++) {
        fastsid_resonance[i] = res;
        res -= 1.0f / 15.0f;
    }
    fastsid_resonance[0] = 2.0f;
    fastsid_resonance[15] = 1.0f;
    const double a = filters ? 0.7 : 1.0;
    for (int i = 0; i < 256; i++)
        fastsid_amplitude[i] = (int8_t)(a * (i - 128));
    fastsid_filter_type = 0;
    fastsid_filter_prev_type = 0;
}

void fastsid_set_env_state(FastSid *s, FastVoice *v, int state)
{
    for (;;) {
        int n = 0;
        if (v->env_value < ENV_EXP[0]) {
            n = 1;
            while (n < 5 && ENV_EXP[n] > v->env_value)
                n++;
        }
        const uint32_t sus = s->sustain_level[v->sustain];
        switch (state) {
        case ENV_ATTACK:
            v->env_step = (int32_t)s->env_rate[v->attack];
            v->env_limit = 0;
            break;
        case ENV_DECAY:
            if (v->env_value <= sus) {
                state = ENV_SUSTAIN;
                continue;
            }
            v->env_step = (int32_t)(-(int64_t)s->env_rate[v->decay]) >> n;
            v->env_limit = sus > ENV_EXP[n] ? sus : ENV_EXP[n];
            break;
        case ENV_SUSTAIN:
            if (v->env_value > sus) {
                state = ENV_DECAY;
                continue;
            }
            v->env_step = 0;
            v->env_limit = 0;
            break;
        case ENV_RELEASE:
            if (v->env_value == 0) {
                state = ENV_IDLE;
                continue;
            }
            v->env_step = (int32_t)(-(int64_t)s->env_rate[v->release]) >> n;
            v->env_limit = ENV_EXP[n];
            break;
        default:
            v->env_step = 0;
            v->env_limit = 0;
            break;
        }
        v->env_state = state;
        return;
    }
}

void fastsid_update_chip(FastSid *s)
{
    s->volume = s->regs[0x18] & 15;
    s->voice3_audible = !((s->regs[0x18] & 0x80) && !(s->regs[0x17] & 4));
    if (s->filters) {
        for (int i = 0; i < 3; i++)
            s->v[i].filter = (s->regs[0x17] >> i) & 1;
        fastsid_filter_type = s->regs[0x18] & 0x70;
        if (fastsid_filter_type != fastsid_filter_prev_type) {
            fastsid_filter_prev_type = fastsid_filter_type;
            for (int i = 0; i < 3; i++)
                s->v[i].filt_low = s->v[i].filt_band = 0.0f;
        }
        fastsid_filter_cutoff = (s->regs[0x16] << 3) | (s->regs[0x15] & 7);
        fastsid_filter_factor = fastsid_filter_type == 0x20 ? fastsid_bandpass[fastsid_filter_cutoff]
                                                            : fastsid_lowpass[fastsid_filter_cutoff];
        fastsid_filter_resonance = fastsid_resonance[s->regs[0x17] >> 4] - fastsid_filter_factor;
        if (fastsid_filter_resonance < 1.0f)
            fastsid_filter_resonance = 1.0f;
    } else {
        for (int i = 0; i < 3; i++)
            s->v[i].filter = 0;
    }
    s->chip_update = 0;
}

void fastsid_update_voice(FastSid *s, FastVoice *v)
{
    const BYTE *r = v->regs;
    const int c = r[4];
    v->attack = r[5] >> 4;
    v->decay = r[5] & 15;
    v->sustain = r[6] >> 4;
    v->release = r[6] & 15;
    v->sync = (c >> 1) & 1;
    v->step = (uint32_t)(r[0] | (r[1] << 8)) * (uint32_t)s->step_scale;
    if (c & 8) {
        v->step = 0;
        v->acc = 0;
        v->noise_reg = 0x7ffff8;
    }
    v->pw = (uint32_t)(((r[3] & 15) << 8) | r[2]);
    v->kind = WAVE_TABLE;
    v->table_offset = 0;
    v->mask[0] = 0;
    v->mask[1] = 0;
    v->shift = 20;
    const uint16_t ring = (c & 4) ? 0x7fff : 0;
    switch (c >> 4) {
    case 0:
        v->table = fastsid_silence;
        v->shift = 31;
        break;
    case 1:
        v->table = fastsid_triangle;
        v->mask[1] = ring;
        break;
    case 2:
        v->table = fastsid_sawtooth;
        break;
    case 3:
        v->table = fastsid_trisaw;
        v->mask[1] = ring;
        break;
    case 4:
        v->table = (c & 8) ? &fastsid_pulse[4096] : &fastsid_pulse[4096 - v->pw];
        break;
    case 5:
        v->kind = WAVE_PULSE_COMB;
        v->table = fastsid_pulsetri;
        v->mask[1] = ring;
        break;
    case 6:
        v->kind = WAVE_PULSE_COMB;
        v->table = fastsid_pulsesaw;
        break;
    case 7:
        v->kind = WAVE_PULSE_COMB;
        v->table = fastsid_pulsetrisaw;
        if (s->model_8580)
            v->mask[1] = ring;
        break;
    case 8:
        v->kind = WAVE_NOISE;
        v->table = nullptr;
        v->shift = 0;
        break;
    default:
        // Noise combined with another waveform stops the noise until the
        // test bit reloads it.
        v->noise_reg = 0;
        v->table = fastsid_silence;
        v->shift = 31;
        break;
    }
    if (v->env_state <= ENV_SUSTAIN) {
        if (!(c & 1))
            fastsid_set_env_state(s, v, ENV_RELEASE);
        else if (v->gate_change)
            fastsid_set_env_state(s, v, ENV_ATTACK);
        else
            fastsid_set_env_state(s, v, v->env_state);
    } else {
        fastsid_set_env_state(s, v, (c & 1) ? ENV_ATTACK : v->env_state);
    }
    v->update = 0;
    v->gate_change = 0;
}

inline uint32_t fastsid_wave(const FastVoice *v, uint32_t acc, uint32_t noise_reg)
{
    switch (v->kind) {
    case WAVE_NOISE: {
        const uint32_t d = fastsid_noise_advance(noise_reg, (int)(acc >> 28));
        const uint32_t n = fastsid_noise_high[(d >> 16) & 0xff] | fastsid_noise_mid[(d >> 8) & 0xff]
                           | fastsid_noise_low[d & 0xff];
        return n << 7;
    }
    case WAVE_PULSE_COMB:
        // The same pulse as waveform 4 gates the combined waveform: high
        // while the phase's top 12 bits are at or above the pulse width, and
        // the table is read at the phase itself. A table started 4096 - pw
        // entries in, read with an offset of the same amount, would count
        // the width twice: sounding below the width instead of above it, from
        // an index shifted by the width.
        if ((acc >> 20) < v->pw)
            return 0;
        return (uint32_t)(v->table[acc >> 20] ^ v->mask[v->source->acc >> 31]);
    case WAVE_TABLE:
    default:
        return (uint32_t)(v->table[(acc + v->table_offset) >> v->shift] ^ v->mask[v->source->acc >> 31]);
    }
}

inline void fastsid_sync_voice(FastVoice *v)
{
    v->noise_reg = fastsid_noise_advance(v->noise_reg, (int)(v->acc >> 28));
    v->acc = 0;
}

// Float to int without undefined behaviour when a resonant filter has run
// away: the result only keeps its low 8 bits anyway.
inline int fastsid_to_int(float f)
{
    if (!(f > -1073741824.0f))
        return f != f ? 0 : -1073741824;
    if (f > 1073741824.0f)
        return 1073741824;
    return (int)f;
}

inline int8_t fastsid_filter(FastVoice *v, int x)
{
    const float f = fastsid_filter_factor;
    const float q = fastsid_filter_resonance;
    int result;
    switch (fastsid_filter_type) {
    case 0:
        result = 0;
        break;
    case 0x20:
        v->filt_low = v->filt_low + v->filt_band * f;
        v->filt_band = v->filt_band + ((float)x - v->filt_low - v->filt_band * q * f);
        result = fastsid_to_int(v->filt_band - v->filt_low * 0.25f);
        break;
    case 0x40: {
        v->filt_low = v->filt_low + v->filt_band * f * 0.1f;
        v->filt_band = v->filt_band + ((float)x - v->filt_low - v->filt_band * q * f);
        float hp = v->filt_band - (float)(x / 8);
        if (hp < -128.0f)
            hp = -128.0f;
        if (hp > 127.0f)
            hp = 127.0f;
        result = fastsid_to_int(hp);
        break;
    }
    default:
        v->filt_low = v->filt_low + v->filt_band * f;
        v->filt_band = v->filt_band + ((float)x - v->filt_low - v->filt_band * q) * f;
        switch (fastsid_filter_type) {
        case 0x10:
        case 0x30:
            result = fastsid_to_int(v->filt_low);
            break;
        case 0x50:
        case 0x70:
            result = x - (fastsid_to_int((float)x - v->filt_low) >> 1);
            break;
        default:  // 0x60
            result = fastsid_to_int((float)x - v->filt_low);
            break;
        }
        break;
    }
    v->filt_value = (int8_t)(uint8_t)(result & 0xff);
    return v->filt_value;
}

inline int16_t fastsid_sample(FastSid *s)
{
    FastVoice *v = s->v;

    // Oscillators and hard sync.
    int mark1 = 0, mark2 = 0;
    for (int i = 0; i < 3; i++) {
        const uint32_t before = v[i].acc;
        v[i].acc += v[i].step;
        if (v[i].acc < before) {
            v[i].noise_reg = fastsid_noise_advance(v[i].noise_reg, 16);
            if (i == 0 && v[1].sync)
                mark1 = 1;
            else if (i == 1 && v[2].sync)
                mark2 = 1;
            else if (i == 2 && v[0].sync)
                fastsid_sync_voice(&v[0]);
        }
    }
    if (mark2)
        fastsid_sync_voice(&v[2]);
    if (mark1)
        fastsid_sync_voice(&v[1]);

    // Envelopes, and each voice's output from its fresh envelope value (all
    // oscillators have moved already).
    uint32_t o[3];
    for (int i = 0; i < 3; i++) {
        FastVoice *e = &v[i];
        uint32_t value = e->env_value + (uint32_t)e->env_step;
        e->env_value = value;
        if ((int32_t)value < (int32_t)e->env_limit) {
            if (e->env_state == ENV_ATTACK) {
                e->env_value = 0x7fffffff;
                fastsid_set_env_state(s, e, ENV_DECAY);
            } else if (e->env_state == ENV_DECAY || e->env_state == ENV_RELEASE) {
                if ((int32_t)e->env_value < 0)
                    e->env_value = 0;
                fastsid_set_env_state(s, e, e->env_state);
            }
            value = e->env_value;
        }
        const uint32_t env = value >> 16;
        o[i] = env ? env * fastsid_wave(e, e->acc, e->noise_reg) : 0;
    }
    if (!s->voice3_audible)
        o[2] = 0;

    if (s->filters) {
        for (int i = 0; i < 3; i++) {
            int value = fastsid_amplitude[o[i] >> 22];
            if (v[i].filter)
                value = fastsid_filter(&v[i], value);
            o[i] = (uint32_t)(value + 128) << 22;
        }
    }
    const int mixed = (int)((o[0] + o[1] + o[2]) >> 20) - 1536;
    return (int16_t)(s->volume * mixed);
}

void fastsid_store_internal(FastSid *s, WORD addr, BYTE value)
{
    addr &= 0x1f;
    if (addr <= 20) {
        FastVoice *v = &s->v[addr / 7];
        v->update = 1;
        if (addr % 7 == 4 && ((s->regs[addr] ^ value) & 1))
            v->gate_change = 1;
    } else {
        s->chip_update = 1;
    }
    s->regs[addr] = value;
    s->bus_value = value;
    s->bus_bits = 8;
    s->bus_clk = maincpu_clk;
}

}  // namespace

SidChip *fastsid_open(const BYTE *saved_registers)
{
    FastSid *s = static_cast<FastSid *>(xcalloc(1, sizeof(FastSid)));
    memcpy(s->regs, saved_registers, 32);
    return reinterpret_cast<SidChip *>(s);
}

int fastsid_init(SidChip *chip, int sample_rate, int cycles_per_second)
{
    FastSid *s = fastsid_chip(chip);
    int filters, model;
    if (sample_rate <= 0)
        return 0;
    s->step_scale = (int32_t)((int64_t)cycles_per_second * 256 / sample_rate);
    for (int i = 0; i < 16; i++) {
        s->env_rate[i] = (uint32_t)(4000u * (uint32_t)s->step_scale) / (uint32_t)R_DIVISORS[i];
        s->sustain_level[i] = (uint32_t)i * 0x8888888u;
    }
    s->chip_update = 1;
    if (resources_get_value("SidFilters", &filters) < 0)
        return 0;
    s->filters = filters;
    fastsid_build_filter_tables(sample_rate, filters);
    fastsid_update_chip(s);
    for (int i = 0; i < 3; i++) {
        FastVoice *v = &s->v[i];
        v->source = &s->v[(i + 2) % 3];
        v->regs = &s->regs[7 * i];
        v->noise_reg = 0x7ffff8;
        v->filt_low = v->filt_band = 0.0f;
        v->filt_value = 0;
        v->update = 1;
        fastsid_update_voice(s, v);
    }
    if (resources_get_value("SidModel", &model) < 0)
        return 0;
    s->model_8580 = (model == 1);
    fastsid_build_wave_tables(s->model_8580);
    // Waveform 7's ring modulation depends on the model, known only now:
    // fold the registers into the voices once more.
    for (int i = 0; i < 3; i++) {
        s->v[i].update = 1;
        fastsid_update_voice(s, &s->v[i]);
    }
    return 1;
}

void fastsid_close(SidChip *chip)
{
    free(fastsid_chip(chip));
}

BYTE fastsid_read(SidChip *chip, WORD addr)
{
    FastSid *s = fastsid_chip(chip);
    addr &= 0x1f;
    switch (addr) {
    case 0x19:
    case 0x1a:
        return 0xff;
    case 0x1b: {
        const FastVoice *v = &s->v[2];
        const uint32_t n = (uint32_t)sound_sample_position();
        // The advance covers the whole samples since the engine last ran, in
        // the full 32-bit phase (cut to 16 bits it would not reach the 12
        // bits the wave tables read). The sound core runs the engine up to
        // the read's clock first, so this is normally less than one sample:
        // OSC3 reads the phase of the latest sample.
        const uint32_t advance = n * v->step;
        const uint32_t acc = v->acc + advance;
        uint32_t noise = v->noise_reg;
        if (v->kind == WAVE_NOISE && acc < v->acc)
            noise = fastsid_noise_advance(noise, 16);
        return (BYTE)(fastsid_wave(v, acc, noise) >> 7);
    }
    case 0x1c:
        return (BYTE)(s->v[2].env_value >> 23);
    default:
        while (s->bus_bits > 0 && s->bus_clk + BUS_DECAY_DELAY < maincpu_clk) {
            s->bus_clk += BUS_DECAY_DELAY;
            s->bus_value &= (BYTE)(0xfeff >> s->bus_bits);
            s->bus_bits--;
        }
        return s->bus_value;
    }
}

void fastsid_store(SidChip *chip, WORD addr, BYTE value)
{
    fastsid_store_internal(fastsid_chip(chip), addr, value);
}

void fastsid_reset(SidChip *chip, Clock clk)
{
    FastSid *s = fastsid_chip(chip);
    for (WORD a = 0; a < 32; a++)
        fastsid_store_internal(s, a, 0);
    s->bus_clk = clk;
}

int fastsid_calculate_samples(SidChip *chip, int16_t *buffer, int count, int interleave, int *cycles)
{
    (void)cycles;
    FastSid *s = fastsid_chip(chip);
    if (s->chip_update)
        fastsid_update_chip(s);
    for (int i = 0; i < 3; i++)
        if (s->v[i].update)
            fastsid_update_voice(s, &s->v[i]);
    for (int k = 0; k < count; k++)
        buffer[k * interleave] = fastsid_sample(s);
    return count;
}

void fastsid_prevent_clk_overflow(SidChip *chip, Clock amount)
{
    fastsid_chip(chip)->bus_clk -= amount;
}

char *fastsid_dump_state(SidChip *chip)
{
    const FastSid *s = fastsid_chip(chip);
    char buf[1024];
    int len = snprintf(buf, sizeof buf, "#SID: clk=%ld v=%d s3=%d\n", (long)maincpu_clk, s->volume,
                       s->voice3_audible);
    for (int i = 0; i < 3 && len > 0 && len < (int)sizeof buf; i++) {
        const FastVoice *v = &s->v[i];
        const int pw = ((v->regs[3] & 15) << 8) | v->regs[2];
        len += snprintf(buf + len, sizeof buf - (size_t)len,
                        "#SID: V%d: e=%5.1f%%(%c) w=%6.1fHz(%c) f=%5.1f%% p=%5.1f%%\n", i,
                        (double)v->env_value * 100.0 / 2147483647.0, "ADSRI"[v->env_state],
                        (double)v->step / ((double)s->step_scale * 16.0),
                        "0123456789abcdef"[v->regs[4] >> 4], (double)v->acc * 100.0 / 4294967295.0,
                        pw / 40.95);
    }
    return stralloc(buf);
}

int fastsid_envelope_state(const SidChip *chip, int voice)
{
    return fastsid_chip(chip)->v[voice].env_state;
}
