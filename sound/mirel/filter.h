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

    void enable_filter(bool enable)
    {
        enabled = enable;
        // A disabled filter holds its states at 0 (and the integrators keep
        // zero states at zero, with nothing routed in).
        if (!enabled)
            Vhp = Vbp = Vlp = 0;
        set_routing();
    }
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
        set_routing();
    }
    void write_mode_vol(uint32_t v)
    {
        voice3off = v & 0x80;
        mode = (v >> 4) & 0x07;
        vol = v & 0x0f;
        set_routing();
    }

    inline void clock(int voice1, int voice2, int voice3);
    inline void clock(int n, int voice1, int voice2, int voice3);
    inline int output() const;
    // True when a cycle with these voice outputs would leave every state
    // (Vnf included) as it is: then so would any number of them.
    inline bool at_rest(int voice1, int voice2, int voice3) const;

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

    // Routing and mode as masks (0 or all ones), derived from enabled, filt,
    // voice3off and mode by set_routing: the per-cycle clock selects with
    // them instead of branching.
    int32_t in_mask[3];
    int32_t nf_mask[3];
    int32_t lp_mask, bp_mask, hp_mask;

private:
    void set_w0();
    void set_q();
    void set_routing();
    inline int32_t route(int voice1, int voice2, int voice3);
    inline void integrate(int32_t Vi);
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
    // True when a cycle with input Vi would leave every state as it is.
    inline bool at_rest(int Vi) const;

    bool enabled;
    int mixer_dc;
    int32_t Vlp, Vhp, Vo;
    int32_t w0lp, w0hp;
};

// Splits the voices into the filter input (returned) and Vnf. Disabled, the
// masks route nothing in and every voice (voice 3 unless muted) past.
inline int32_t MirelFilter::route(int voice1, int voice2, int voice3)
{
    Vnf = (voice1 & nf_mask[0]) + (voice2 & nf_mask[1]) + (voice3 & nf_mask[2]);
    return (voice1 & in_mask[0]) + (voice2 & in_mask[1]) + (voice3 & in_mask[2]);
}

// One cycle of the integrators. All states at 0 with no input is a rest
// point of every clocking, and the common one (silence, nothing routed in,
// or the filter disabled): skipped.
inline void MirelFilter::integrate(int32_t Vi)
{
    if ((Vhp | Vbp | Vlp | Vi) == 0)
        return;
    const int64_t dVbp = ((int64_t)w0 * Vhp) >> 20;
    const int64_t dVlp = ((int64_t)w0 * Vbp) >> 20;
    Vbp = (int32_t)(Vbp - dVbp);
    Vlp = (int32_t)(Vlp - dVlp);
    Vhp = (int32_t)((((int64_t)Vbp * q_1024_div) >> 10) - Vlp - Vi);
}

inline void MirelFilter::clock(int voice1, int voice2, int voice3)
{
    integrate(route(voice1, voice2, voice3));
}

inline void MirelFilter::clock(int n, int voice1, int voice2, int voice3)
{
    const int32_t Vi = route(voice1, voice2, voice3);
    if ((Vhp | Vbp | Vlp | Vi) == 0)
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

inline bool MirelFilter::at_rest(int voice1, int voice2, int voice3) const
{
    const int32_t nf = (voice1 & nf_mask[0]) + (voice2 & nf_mask[1]) + (voice3 & nf_mask[2]);
    const int32_t Vi = (voice1 & in_mask[0]) + (voice2 & in_mask[1]) + (voice3 & in_mask[2]);
    if (nf != Vnf)
        return false;
    if ((Vhp | Vbp | Vlp | Vi) == 0)
        return true;
    if ((((int64_t)w0 * Vhp) >> 20) != 0 || (((int64_t)w0 * Vbp) >> 20) != 0)
        return false;
    return Vhp == (int32_t)((((int64_t)Vbp * q_1024_div) >> 10) - Vlp - Vi);
}

// Disabled, the mode masks are 0 (and the states are 0 anyway).
inline int MirelFilter::output() const
{
    const int64_t Vf = (int64_t)(Vlp & lp_mask) + (Vbp & bp_mask) + (Vhp & hp_mask);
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

inline bool MirelExternalFilter::at_rest(int Vi) const
{
    if (!enabled)
        return Vlp == 0 && Vhp == 0 && Vo == (int32_t)((int64_t)Vi - mixer_dc);
    return Vo == (int32_t)((int64_t)Vlp - Vhp) && ((((int64_t)w0lp >> 8) * ((int64_t)Vi - Vlp)) >> 12) == 0
           && (((int64_t)w0hp * ((int64_t)Vlp - Vhp)) >> 20) == 0;
}

inline void MirelExternalFilter::clock(int n, int Vi)
{
    if (!enabled) {
        Vlp = Vhp = 0;
        Vo = (int32_t)((int64_t)Vi - mixer_dc);
        return;
    }
    // Both updates grow with the step and are never 0 for a negative
    // difference: when a full step of 8 moves nothing, no shorter one does.
    const int64_t to_lp = (int64_t)Vi - Vlp, to_hp = (int64_t)Vlp - Vhp;
    if (n > 0 && (((((int64_t)8 * w0lp) >> 8) * to_lp) >> 12) == 0 && (((int64_t)8 * w0hp * to_hp) >> 20) == 0) {
        Vo = (int32_t)to_hp;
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
