// Mirel waveform generator: n-cycle clocking against n one-cycle clockings,
// the test bit, pulse widths, noise and hard sync.
#include <gtest/gtest.h>

#include <random>

#include "sound/mirel/wave.h"

namespace {

// Checks the waveform generator by setting its accumulator, shift register and registers directly,
// clocking it, and comparing state or output with worked values. Most tests need one generator;
// those for ring modulation and hard sync use three joined in a ring, where each one's source is
// the one before it. Sync takes two passes: every generator is clocked first, and only then is
// synchronize called on each.
struct Osc3 {
    MirelWaveformGenerator w[3];
    Osc3()
    {
        // The links point into this object's own array, so a copied Osc3 would still refer to the
        // original's generators.
        w[0].set_sync_source(&w[2]);
        w[1].set_sync_source(&w[0]);
        w[2].set_sync_source(&w[1]);
    }
};

TEST(MirelWave, ManyCyclesEqualSingleCycles)
{
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 3000; trial++) {
        MirelWaveformGenerator a, b;
        // The mask drops the test bit, which is then put back in about one trial in eight, so that
        // most trials have a moving accumulator.
        const uint32_t control = (rng() & 0xf6) | ((rng() % 8 == 0) ? 0x08 : 0);
        a.write_control(control);
        // State is filled in after write_control because setting the test bit there clears the
        // accumulator and shift register.
        a.accumulator = rng() & 0xffffff;
        a.shift_register = rng() & 0x7fffff;
        a.freq = (trial % 5 == 0) ? (rng() & 0xffff) : (rng() & 0x3fff);
        a.pw = rng() & 0xfff;
        a.msb_rising = rng() & 1;
        b = a;
        // The long runs can reach 200000 * 0xffff, about 13 billion, so the product of cycles and
        // frequency may exceed 32 bits as well as wrap the 24-bit accumulator many times.
        const uint32_t n = 1 + rng() % (trial % 3 == 0 ? 200000 : 3000);
        a.clock(n);
        for (uint32_t i = 0; i < n; i++)
            b.clock();
        ASSERT_EQ(a.accumulator, b.accumulator) << trial;
        ASSERT_EQ(a.shift_register, b.shift_register) << trial << " n=" << n << " freq=" << a.freq;
        ASSERT_EQ(a.msb_rising, b.msb_rising) << trial;
        ASSERT_EQ(a.output(), b.output()) << trial;
    }
}

TEST(MirelWave, TestBitClearsAndReloadsTheNoise)
{
    MirelWaveformGenerator w;
    w.write_freq_hi(0x40);
    w.write_control(0x80);
    for (int i = 0; i < 1000; i++)
        w.clock();
    // Setting the test bit clears both registers at the write itself, before another clock. The
    // clocks that follow show it holding them, and clearing the bit reloads the shift register.
    w.write_control(0x88);
    EXPECT_EQ(w.accumulator, 0u);
    EXPECT_EQ(w.shift_register, 0u);
    for (int i = 0; i < 1000; i++)
        w.clock();
    EXPECT_EQ(w.output(), 0u);
    w.write_control(0x80);
    EXPECT_EQ(w.shift_register, 0x7ffff8u);
}

TEST(MirelWave, FrequencyZeroNeverMoves)
{
    MirelWaveformGenerator w;
    // One below the top bit's rise, so even a step of 1 would show up as an edge. Both the
    // single-cycle and the n-cycle clock are tried.
    w.accumulator = 0x7fffff;
    for (int i = 0; i < 100; i++)
        w.clock();
    w.clock(100000);
    EXPECT_EQ(w.accumulator, 0x7fffffu);
    EXPECT_FALSE(w.msb_rising);
}

TEST(MirelWave, NoiseWithTriangleOutputsZeroButKeepsClocking)
{
    MirelWaveformGenerator w;
    w.write_freq_hi(0x80);
    w.write_control(0x90);
    const uint32_t before = w.shift_register;
    // 5000 steps of 0x8000 take the accumulator round more than nine times, enough to move the
    // shift register while the output stays 0.
    for (int i = 0; i < 5000; i++) {
        w.clock();
        ASSERT_EQ(w.output(), 0u);
    }
    EXPECT_NE(w.shift_register, before);
}

TEST(MirelWave, PulseWidthEdges)
{
    MirelWaveformGenerator w;
    w.write_control(0x40);
    w.write_pw_lo(0);
    w.write_pw_hi(0);
    // Steps of 0x1000 visit all 4096 values of the top 12 bits, which are what the pulse width is
    // compared with. Width 0 is high throughout; width 0xfff is high only at 0xfff, so equality
    // counts as high.
    for (uint32_t acc = 0; acc < 0x1000000; acc += 0x1000) {
        w.accumulator = acc;
        ASSERT_EQ(w.output(), 0xfffu);
    }
    w.write_pw_lo(0xff);
    w.write_pw_hi(0x0f);
    for (uint32_t acc = 0; acc < 0x1000000; acc += 0x1000) {
        w.accumulator = acc;
        ASSERT_EQ(w.output(), (acc >> 12) == 0xfff ? 0xfffu : 0u) << acc;
    }
}

TEST(MirelWave, WaveformOutputs)
{
    MirelWaveformGenerator w;
    w.accumulator = 0x123456;
    w.write_control(0x20);
    EXPECT_EQ(w.output(), 0x123u);
    w.write_control(0x10);
    // The triangle drops the top bit and doubles the rest: 0x123456 gives 0x246. With the top bit
    // set the value is inverted, so 0x923456 gives 0xdb9.
    EXPECT_EQ(w.output(), (0x123456u >> 11) & 0xfff);
    w.accumulator = 0x923456;
    EXPECT_EQ(w.output(), (~0x923456u >> 11) & 0xfff);
    w.write_control(0x00);
    EXPECT_EQ(w.output(), 0u);
    // Noise bits 11..4 come from shift register bits 22 20 16 13 11 7 4 2.
    w.write_control(0x80);
    const int bits[8] = {2, 4, 7, 11, 13, 16, 20, 22};
    for (int i = 0; i < 8; i++) {
        // One bit at a time shows each position by itself: bit 2 gives 0x010 and bit 22 gives
        // 0x800.
        w.shift_register = 1u << bits[i];
        EXPECT_EQ(w.output(), 0x10u << i) << bits[i];
    }
}

TEST(MirelWave, RingModulationFoldsByTheSourceMsb)
{
    Osc3 o;
    o.w[1].write_control(0x14);
    // Its own top bit is clear, so the plain triangle is 0x200; raising only the source's top bit
    // must turn it into 0xdff.
    o.w[1].accumulator = 0x100000;
    o.w[0].accumulator = 0x000000;
    const uint32_t plain = o.w[1].output();
    o.w[0].accumulator = 0x800000;
    EXPECT_EQ(o.w[1].output(), (~plain) & 0xfff);
}

TEST(MirelWave, HardSyncResetsTheDestination)
{
    Osc3 o;
    o.w[0].freq = 0x1000;
    // One step of 0x1000 gives 0x800800, so the source's top bit rises in this very cycle.
    o.w[0].accumulator = 0x7ff800;
    o.w[1].write_control(0x22);
    o.w[1].freq = 0x0100;
    o.w[1].accumulator = 0x456789;
    for (int i = 0; i < 3; i++)
        o.w[i].clock();
    for (int i = 0; i < 3; i++)
        o.w[i].synchronize();
    EXPECT_EQ(o.w[1].accumulator, 0u);
}

TEST(MirelWave, SyncedSourceDoesNotResetItsDestination)
{
    // Voice 1 syncs voice 2 while voice 0 syncs voice 1 in the same cycle:
    // voice 1 is itself reset, so it does not reset voice 2.
    Osc3 o;
    for (int i = 0; i < 3; i++)
        o.w[i].freq = 0x1000;
    o.w[0].accumulator = 0x7ff800;
    o.w[1].accumulator = 0x7ff800;
    o.w[1].write_control(0x22);
    o.w[2].write_control(0x22);
    // Voice 2 takes just its own step, 0x300000 + 0x1000 = 0x301000; a reset would have left 0.
    o.w[2].accumulator = 0x300000;
    for (int i = 0; i < 3; i++)
        o.w[i].clock();
    for (int i = 0; i < 3; i++)
        o.w[i].synchronize();
    EXPECT_EQ(o.w[1].accumulator, 0u);
    EXPECT_EQ(o.w[2].accumulator, 0x301000u);
}

TEST(MirelWave, CombinedTablesComeFromTheSharedModel)
{
    MirelWaveformGenerator w;
    w.set_chip_model(1);
    // Compares pointers, so the generator must use the shared table itself and not a copy with
    // equal contents.
    EXPECT_EQ(w.wave_ts, sidwave_table(SIDWAVE_MODEL_8580, SIDWAVE_TRI_SAW));
    w.write_control(0x30);
    w.accumulator = 0xfff000;
    EXPECT_EQ(w.output(), (uint32_t)w.wave_ts[0xfff] << 4);
    // Combined pulse waveforms are gated by the pulse.
    w.write_control(0x60);
    w.write_pw_hi(0x0f);
    w.write_pw_lo(0xff);
    // The top 12 bits are 0x800, below the width 0xfff, so the pulse is low and forces 0 whatever
    // the table holds.
    w.accumulator = 0x800000;
    EXPECT_EQ(w.output(), 0u);
}

}  // namespace
