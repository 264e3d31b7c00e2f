// MirelVoice: one voice of the cycle-exact SID, an oscillator and an
// envelope generator whose product (with the model's DC offsets) feeds the
// filter.
#pragma once

#include "sound/mirel/envelope.h"
#include "sound/mirel/wave.h"

class MirelVoice {
public:
    MirelVoice() { set_chip_model(0); }

    void set_chip_model(int model)
    {
        wave.set_chip_model(model);
        if (model) {
            wave_zero = -0x800;
            voice_dc = 0;
        } else {
            wave_zero = -0x380;
            voice_dc = 0x800 * 0xff;
        }
    }
    void write_control(uint32_t v)
    {
        wave.write_control(v);
        envelope.write_control(v);
    }
    void reset()
    {
        wave.reset();
        envelope.reset();
    }
    // 20 bits of waveform x envelope, scaled down to what the filter takes.
    // A silent envelope leaves only the DC offset: the waveform need not be
    // looked at (the common case of an idle voice, every cycle).
    __attribute__((always_inline)) int output() const
    {
        const int env = (int)envelope.read_env();
        if (env == 0)
            return voice_dc >> 7;
        return (((int)wave.output() + wave_zero) * env + voice_dc) >> 7;
    }

    MirelWaveformGenerator wave;
    MirelEnvelopeGenerator envelope;
    int wave_zero;
    int voice_dc;
};
