// Fast SID engine: envelope times against the data sheet, waveform edge
// cases, the filter's resting level, bus decay and OSC3.
#include <gtest/gtest.h>

#include <cstring>

#include "sound/fastsid.h"
#include "sound_fixture.h"

namespace {

constexpr int RATE = 44100;
constexpr int CLOCK = 1000000;  // the data sheet's times are for a 1 MHz clock

// Data-sheet attack times in ms; decay and release take three times as long.
constexpr double ATTACK_MS[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 250, 500, 800, 1000, 3000, 5000, 8000};

class FastSidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound_test_setup();
        resources_set_value("SidFilters", 0);
        resources_set_value("SidModel", 0);
        BYTE regs[32] = {0};
        chip = fastsid_open(regs);
        ASSERT_EQ(fastsid_init(chip, RATE, CLOCK), 1);
    }
    void TearDown() override { fastsid_close(chip); }

    void store(WORD a, BYTE v) { fastsid_store(chip, a, v); }
    void run(int n)
    {
        int cycles = 0;
        while (n > 0) {
            const int k = n > 4096 ? 4096 : n;
            fastsid_calculate_samples(chip, buf, k, 1, &cycles);
            n -= k;
        }
    }
    int env3() { return fastsid_read(chip, 0x1c); }
    // Samples until the predicate on ENV3 holds (one sample at a time).
    template <class P> long samples_until(P pred, long limit)
    {
        int cycles = 0;
        for (long n = 1; n <= limit; n++) {
            fastsid_calculate_samples(chip, buf, 1, 1, &cycles);
            if (pred(env3()))
                return n;
        }
        return -1;
    }

    SidChip *chip = nullptr;
    int16_t buf[4096];
};

TEST_F(FastSidTest, EnvelopeTimesMatchTheDataSheet)
{
    // Voice 3, whose envelope ENV3 reads.
    for (int r = 0; r < 16; r++) {
        const double limit_s = ATTACK_MS[r] * 3 * 1.2 / 1000.0;
        // Attack: from 0 to the top.
        store(0x14, 0x00);
        store(0x12, 0x00);
        run((int)(limit_s * RATE) + 10);  // release any previous envelope to 0
        ASSERT_EQ(env3(), 0);
        store(0x13, (BYTE)(r << 4));
        store(0x12, 0x01);
        const long attack = samples_until([](int e) { return e == 255; }, (long)(limit_s * RATE));
        EXPECT_NEAR(attack * 1000.0 / RATE, ATTACK_MS[r], ATTACK_MS[r] * 0.10) << "attack " << r;

        // Decay: from the top to sustain level 0.
        store(0x12, 0x00);
        store(0x13, 0x00);
        run((int)(limit_s * RATE) + 10);
        store(0x13, (BYTE)r);
        store(0x14, 0x00);
        store(0x12, 0x01);
        samples_until([](int e) { return e == 255; }, RATE);
        const long decay = samples_until([](int e) { return e == 0; }, (long)(limit_s * RATE));
        EXPECT_NEAR(decay * 1000.0 / RATE, 3 * ATTACK_MS[r], 3 * ATTACK_MS[r] * 0.10) << "decay " << r;

        // Release: from the sustained top to 0.
        store(0x13, 0x00);
        store(0x14, (BYTE)(0xf0 | r));
        store(0x12, 0x00);
        run((int)(limit_s * RATE) + 10);
        store(0x12, 0x01);
        samples_until([](int e) { return e == 255; }, RATE);
        run(100);
        store(0x12, 0x00);
        const long release = samples_until([](int e) { return e == 0; }, (long)(limit_s * RATE));
        EXPECT_NEAR(release * 1000.0 / RATE, 3 * ATTACK_MS[r], 3 * ATTACK_MS[r] * 0.10) << "release " << r;
    }
}

TEST_F(FastSidTest, SustainFifteenHoldsTheTop)
{
    store(0x13, 0x00);
    store(0x14, 0xf0);
    store(0x12, 0x01);
    run(RATE / 10);
    // The fast engine's decay overshoots the sustain level by its first
    // step and then holds.
    const int level = env3();
    EXPECT_GE(level, 253);
    EXPECT_EQ(fastsid_envelope_state(chip, 2), 2);
    run(RATE);
    EXPECT_EQ(env3(), level);
}

TEST_F(FastSidTest, PulseWidthZeroIsAlwaysHigh)
{
    // Voice 3 pulse, width 0: OSC3 reads the top at every phase.
    store(0x0e, 0x00);
    store(0x0f, 0x10);
    store(0x10, 0x00);
    store(0x11, 0x00);
    store(0x12, 0x40);
    for (int i = 0; i < 200; i++) {
        run(1);
        ASSERT_EQ(fastsid_read(chip, 0x1b), 0xff) << i;
    }
}

// The combined pulse waveforms, width 2048, beside a plain sawtooth at the
// same frequency: silent while the phase is below the width, as the plain
// pulse is low there; the combined waveform above it, read at the phase
// itself (the sawtooth's phase shows which part of the table sounds).
TEST_F(FastSidTest, CombinedPulseFollowsThePulse)
{
    struct Row {
        int model;
        BYTE wave;
    } rows[] = {{0, 0x50}, {1, 0x50}, {1, 0x60}, {1, 0x70}};
    for (const Row &row : rows) {
        SCOPED_TRACE("model " + std::to_string(row.model) + " waveform " + std::to_string(row.wave >> 4));
        resources_set_value("SidModel", row.model);
        BYTE regs[32] = {0};
        SidChip *comb = fastsid_open(regs);
        SidChip *saw = fastsid_open(regs);
        ASSERT_EQ(fastsid_init(comb, RATE, CLOCK), 1);
        ASSERT_EQ(fastsid_init(saw, RATE, CLOCK), 1);
        for (SidChip *c : {comb, saw}) {
            fastsid_store(c, 0x0e, 0x00);
            fastsid_store(c, 0x0f, 0x08);
            fastsid_store(c, 0x10, 0x00);
            fastsid_store(c, 0x11, 0x08);
        }
        fastsid_store(comb, 0x12, row.wave);
        fastsid_store(saw, 0x12, 0x20);
        int low_nonzero = 0, high_nonzero = 0, top_nonzero = 0;
        int cycles = 0;
        for (int i = 0; i < 4000; i++) {
            fastsid_calculate_samples(comb, buf, 1, 1, &cycles);
            fastsid_calculate_samples(saw, buf, 1, 1, &cycles);
            const int osc = fastsid_read(comb, 0x1b);
            const int phase = fastsid_read(saw, 0x1b);
            if (phase < 0x80)
                low_nonzero += osc != 0;
            else
                high_nonzero += osc != 0;
            if (phase >= 0xf8)
                top_nonzero += osc != 0;
        }
        fastsid_close(comb);
        fastsid_close(saw);
        EXPECT_EQ(low_nonzero, 0);
        EXPECT_GT(high_nonzero, 0);
        // Every combined table sounds at the top of the phase; a table read
        // from an index shifted by the width would be silent there.
        EXPECT_GT(top_nonzero, 0);
    }
    resources_set_value("SidModel", 0);
}

// OSC3 read while the engine lags behind the clock shows the phase the
// oscillator has reached: the samples not yet made advance it by their
// whole step, as making them would.
TEST_F(FastSidTest, Osc3ReadAheadOfTheEngineAdvancesByTheWholeStep)
{
    store(0x0e, 0x00);
    store(0x0f, 0x10);  // about 1.4 OSC3 steps per sample
    store(0x12, 0x20);
    run(3);
    sound_test_run_frames(1);  // opens the sound core, which keeps the sample clock
    const Clock start = maincpu_clk;
    const int p0 = sound_sample_position();
    maincpu_clk = start + 2000;
    const int p1 = sound_sample_position();
    ASSERT_GE(p1 - p0, 40);
    const int ahead = fastsid_read(chip, 0x1b);
    maincpu_clk = start;
    run(p1 - p0);
    EXPECT_EQ(fastsid_read(chip, 0x1b), ahead);
}

TEST_F(FastSidTest, NoiseWithAnotherWaveformStopsTheNoise)
{
    store(0x0e, 0x00);
    store(0x0f, 0xf0);
    store(0x12, 0x80);
    run(50);
    int changes = 0, last = fastsid_read(chip, 0x1b);
    for (int i = 0; i < 50; i++) {
        run(1);
        const int v = fastsid_read(chip, 0x1b);
        changes += v != last;
        last = v;
    }
    EXPECT_GT(changes, 10);
    store(0x12, 0x90);  // noise + triangle: clears the noise register
    run(1);
    store(0x12, 0x80);
    run(50);
    EXPECT_EQ(fastsid_read(chip, 0x1b), 0);
    store(0x12, 0x88);  // the test bit reloads it
    run(1);
    store(0x12, 0x80);
    run(50);
    EXPECT_NE(fastsid_read(chip, 0x1b), 0);
}

TEST_F(FastSidTest, FilterOnRestsAtTheSilentVoiceLevel)
{
    resources_set_value("SidFilters", 1);
    ASSERT_EQ(fastsid_init(chip, RATE, CLOCK), 1);
    store(0x18, 0x0f);
    run(1);
    fastsid_calculate_samples(chip, buf, 4, 1, nullptr);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(buf[i], 15 * -1068);
}

TEST_F(FastSidTest, WaveformsSixAndSevenAreSilentOn6581)
{
    store(0x18, 0x0f);
    store(0x05, 0x00);
    store(0x06, 0xf0);
    store(0x01, 0x10);
    store(0x03, 0x08);
    for (BYTE wave : {0x61, 0x71}) {
        store(0x04, wave);
        run(RATE / 50);
        fastsid_calculate_samples(chip, buf, 256, 1, nullptr);
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(buf[i], 15 * -1536) << (int)wave;
    }
}

TEST_F(FastSidTest, BusValueDecaysBitByBit)
{
    maincpu_clk = 5000;
    store(0x1d, 0xff);
    EXPECT_EQ(fastsid_read(chip, 0x1d), 0xff);
    maincpu_clk = 5013;
    EXPECT_EQ(fastsid_read(chip, 0x1d), 0xff);
    maincpu_clk = 5014;
    EXPECT_EQ(fastsid_read(chip, 0x1d), 0xfe);
    maincpu_clk = 5000 + 105;
    EXPECT_EQ(fastsid_read(chip, 0x1d), 0x00);
    EXPECT_EQ(fastsid_read(chip, 0x19), 0xff);
    EXPECT_EQ(fastsid_read(chip, 0x1a), 0xff);
}

TEST_F(FastSidTest, StateTextHasOneLinePerVoice)
{
    char *text = fastsid_dump_state(chip);
    ASSERT_TRUE(text);
    std::string s(text);
    free(text);
    EXPECT_EQ(s.rfind("#SID: clk=", 0), 0u);
    EXPECT_NE(s.find("#SID: V0: e="), std::string::npos);
    EXPECT_NE(s.find("#SID: V2: e="), std::string::npos);
}

}  // namespace

namespace {

// Every filter mode at resonance 15 with three full-scale pulse voices: the
// float filter may run away, but its conversion back to 8 bits stays
// defined (the sanitizer build checks) and samples keep coming.
TEST_F(FastSidTest, FullScaleResonance15AllModes)
{
    resources_set_value("SidFilters", 1);
    ASSERT_EQ(fastsid_init(chip, RATE, CLOCK), 1);
    for (int v = 0; v < 3; v++) {
        store((WORD)(7 * v + 1), (BYTE)(0x10 + 0x20 * v));
        store((WORD)(7 * v + 3), 0x08);
        store((WORD)(7 * v + 5), 0x00);
        store((WORD)(7 * v + 6), 0xf0);
        store((WORD)(7 * v + 4), 0x41);
    }
    store(0x17, 0xf7);
    for (int mode = 0; mode < 8; mode++) {
        store(0x18, (BYTE)((mode << 4) | 0x0f));
        for (int fc = 0; fc < 256; fc += 51) {
            store(0x16, (BYTE)fc);
            run(4000);
        }
    }
    SUCCEED();
}

}  // namespace
