// MirelWaveformGenerator: construction, linking, model choice and the
// control register (the clocking and output are inline in wave.h).
#include "sound/mirel/wave.h"

MirelWaveformGenerator::MirelWaveformGenerator()
{
    // Linking to itself keeps both pointers valid until set_sync_source runs: triangle() and
    // synchronize() follow them without a null check.
    sync_source = this;
    sync_dest = this;
    waveform = 0;
    set_chip_model(SIDWAVE_MODEL_6581);
    reset();
}

void MirelWaveformGenerator::set_sync_source(MirelWaveformGenerator *source)
{
    sync_source = source;
    source->sync_dest = this;
}

void MirelWaveformGenerator::set_chip_model(int model)
{
    const int m = model ? SIDWAVE_MODEL_8580 : SIDWAVE_MODEL_6581;
    wave_ts = sidwave_table(m, SIDWAVE_TRI_SAW);
    wave_pt = sidwave_table(m, SIDWAVE_PULSE_TRI);
    wave_ps = sidwave_table(m, SIDWAVE_PULSE_SAW);
    wave_pts = sidwave_table(m, SIDWAVE_PULSE_TRI_SAW);
}

void MirelWaveformGenerator::reset()
{
    accumulator = 0;
    shift_register = 0x7ffff8;
    freq = 0;
    pw = 0;
    test = 0;
    ring_mod = 0;
    sync = 0;
    msb_rising = false;
}

void MirelWaveformGenerator::write_control(uint32_t v)
{
    ring_mod = v & 0x04;
    waveform = (v >> 4) & 0x0f;
    sync = v & 0x02;
    const uint32_t test_next = v & 0x08;
    // With test set, clock() returns early, so the phase stays at 0 and the noise register stays
    // empty. Only the step from set to clear reloads the register; writing a control value with
    // test clear twice in a row leaves the running noise sequence alone.
    if (test_next) {
        accumulator = 0;
        shift_register = 0;
    } else if (test) {
        shift_register = 0x7ffff8;
    }
    test = test_next;
}
