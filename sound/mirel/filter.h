// MirelFilter: the SID's state-variable filter in fixed point (voice
// routing, high-pass/band-pass/low-pass integrators with a cutoff from the
// chip model's cutoff curve, resonance, mode selection and master volume).
// MirelExternalFilter: the C64's output stage behind the chip, a first-order
// low-pass and high-pass pair.
//
// States are signed 32-bit; every product and sum that can leave the 32-bit
// range is formed in 64 bits (a full-scale tone at resonance 15 drives the
// integrators far beyond what w0 x state fits in 32 bits). The n-cycle
// clocks integrate in steps of up to 8 cycles: an approximation of the
// one-cycle clock for the fast sampling method, not an identity.
#pragma once

#include <cstdint>

class MirelFilter {
public:
    MirelFilter();

    void enable_filter(bool enable) { enabled = enable; }
    void set_chip_model(int model);
    void reset();

    void write_fc_lo(uint32_t v)
    {
        fc = (fc & 0x7f8) | (v & 0x007);
        set_w0();
    }
    void write_fc_hi(uint32_t v)
    {
        fc = ((v << 3) & 0x7f8) | (fc & 0x007);
        set_w0();
    }
    void write_res_filt(uint32_t v)
    {
        res = (v >> 4) & 0x0f;
        set_q();
        filtex = v & 0x08;
        filt = v & 0x07;
    }
    void write_mode_vol(uint32_t v)
    {
        voice3off = v & 0x80;
        mode = (v >> 4) & 0x07;
        vol = v & 0x0f;
    }

    inline void clock(int voice1, int voice2, int voice3);
    inline void clock(int n, int voice1, int voice2, int voice3);
    inline int output() const;

    const int *cutoff_table() const { return f0; }
    const int (*cutoff_points(int *count) const)[2]
    {
        *count = f0_count;
        return f0_points;
    }

    bool enabled;
    uint32_t fc;
    uint32_t res;
    uint32_t filtex;
    uint32_t filt;
    uint32_t voice3off;
    uint32_t mode;
    uint32_t vol;
    int mixer_dc;
    int32_t Vhp, Vbp, Vlp, Vnf;
    int32_t w0;
    int32_t q_1024_div;

    int f0_6581[2048];
    int f0_8580[2048];
    const int *f0;
    const int (*f0_points)[2];
    int f0_count;

private:
    void set_w0();
    void set_q();
    inline int32_t route(int voice1, int voice2, int voice3);
};

class MirelExternalFilter {
public:
    MirelExternalFilter();

    void enable_filter(bool enable) { enabled = enable; }
    void set_chip_model(int model) { mixer_dc = model ? 0 : 280065; }
    void reset() { Vlp = Vhp = Vo = 0; }

    inline void clock(int Vi);
    inline void clock(int n, int Vi);
    int output() const { return Vo; }

    bool enabled;
    int mixer_dc;
    int32_t Vlp, Vhp, Vo;
    int32_t w0lp, w0hp;
};

// Splits the voices into the filter input (returned) and Vnf.
inline int32_t MirelFilter::route(int voice1, int voice2, int voice3)
{
    if (voice3off && !(filt & 0x04))
        voice3 = 0;
    if (!enabled) {
        Vnf = voice1 + voice2 + voice3;
        Vhp = Vbp = Vlp = 0;
        return 0;
    }
    switch (filt) {
    default:
    case 0x0: Vnf = voice1 + voice2 + voice3; return 0;
    case 0x1: Vnf = voice2 + voice3; return voice1;
    case 0x2: Vnf = voice1 + voice3; return voice2;
    case 0x3: Vnf = voice3; return voice1 + voice2;
    case 0x4: Vnf = voice1 + voice2; return voice3;
    case 0x5: Vnf = voice2; return voice1 + voice3;
    case 0x6: Vnf = voice1; return voice2 + voice3;
    case 0x7: Vnf = 0; return voice1 + voice2 + voice3;
    }
}

inline void MirelFilter::clock(int voice1, int voice2, int voice3)
{
    const int32_t Vi = route(voice1, voice2, voice3);
    if (!enabled)
        return;
    const int64_t dVbp = ((int64_t)w0 * Vhp) >> 20;
    const int64_t dVlp = ((int64_t)w0 * Vbp) >> 20;
    Vbp = (int32_t)(Vbp - dVbp);
    Vlp = (int32_t)(Vlp - dVlp);
    Vhp = (int32_t)((((int64_t)Vbp * q_1024_div) >> 10) - Vlp - Vi);
}

inline void MirelFilter::clock(int n, int voice1, int voice2, int voice3)
{
    const int32_t Vi = route(voice1, voice2, voice3);
    if (!enabled)
        return;
    // Larger steps with a cutoff above about 4 kHz would not be stable.
    const int64_t w = w0 > 26353 ? 26353 : w0;
    int step = 8;
    while (n > 0) {
        if (n < step)
            step = n;
        const int64_t wdt = (w * step) >> 6;
        const int64_t dVbp = (wdt * Vhp) >> 14;
        const int64_t dVlp = (wdt * Vbp) >> 14;
        Vbp = (int32_t)(Vbp - dVbp);
        Vlp = (int32_t)(Vlp - dVlp);
        Vhp = (int32_t)((((int64_t)Vbp * q_1024_div) >> 10) - Vlp - Vi);
        n -= step;
    }
}

inline int MirelFilter::output() const
{
    if (!enabled)
        return (int)(((int64_t)Vnf + mixer_dc) * (int64_t)vol);
    int64_t Vf;
    switch (mode) {
    default:
    case 0x0: Vf = 0; break;
    case 0x1: Vf = Vlp; break;
    case 0x2: Vf = Vbp; break;
    case 0x3: Vf = (int64_t)Vlp + Vbp; break;
    case 0x4: Vf = Vhp; break;
    case 0x5: Vf = (int64_t)Vlp + Vhp; break;
    case 0x6: Vf = (int64_t)Vbp + Vhp; break;
    case 0x7: Vf = (int64_t)Vlp + Vbp + Vhp; break;
    }
    return (int)(((int64_t)Vnf + Vf + mixer_dc) * (int64_t)vol);
}

inline void MirelExternalFilter::clock(int Vi)
{
    if (!enabled) {
        Vlp = Vhp = 0;
        Vo = (int32_t)((int64_t)Vi - mixer_dc);
        return;
    }
    const int64_t dVlp = (((int64_t)w0lp >> 8) * ((int64_t)Vi - Vlp)) >> 12;
    const int64_t dVhp = ((int64_t)w0hp * ((int64_t)Vlp - Vhp)) >> 20;
    Vo = (int32_t)((int64_t)Vlp - Vhp);
    Vlp = (int32_t)(Vlp + dVlp);
    Vhp = (int32_t)(Vhp + dVhp);
}

inline void MirelExternalFilter::clock(int n, int Vi)
{
    if (!enabled) {
        Vlp = Vhp = 0;
        Vo = (int32_t)((int64_t)Vi - mixer_dc);
        return;
    }
    int step = 8;
    while (n > 0) {
        if (n < step)
            step = n;
        const int64_t old_lp = Vlp, old_hp = Vhp;
        Vo = (int32_t)(old_lp - old_hp);
        Vlp = (int32_t)(old_lp + (((((int64_t)step * w0lp) >> 8) * ((int64_t)Vi - old_lp)) >> 12));
        Vhp = (int32_t)(old_hp + (((int64_t)step * w0hp * (old_lp - old_hp)) >> 20));
        n -= step;
    }
}
