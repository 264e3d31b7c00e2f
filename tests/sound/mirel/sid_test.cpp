// MirelSid: register read-back and its decay, n-cycle chip clocking against
// one-cycle clocking, state save and restore, the sampling methods and the
// resampling filter's stop band.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "sound/mirel/sid.h"
#include "../sound_fixture.h"

namespace {

std::unique_ptr<MirelSid> new_sid() { return std::make_unique<MirelSid>(); }

TEST(MirelSid, BusValueFadesAfter0x2000Cycles)
{
    auto sid = new_sid();
    sid->write(0x00, 0xa5);
    sid->clock(0x1fff);
    EXPECT_EQ(sid->read(0x00), 0xa5);
    EXPECT_EQ(sid->read(0x1d), 0xa5);
    sid->clock();
    EXPECT_EQ(sid->read(0x00), 0x00);
    EXPECT_EQ(sid->read(0x19), 0xff);
    EXPECT_EQ(sid->read(0x1a), 0xff);
}

TEST(MirelSid, ManyCyclesEqualSingleCyclesForOscillatorsAndEnvelopes)
{
    std::mt19937 rng(4242);
    for (int trial = 0; trial < 300; trial++) {
        auto a = new_sid();
        for (int v = 0; v < 3; v++) {
            a->write(7 * v + 0, rng() & 0xff);
            a->write(7 * v + 1, (trial % 4 == 0) ? 0 : rng() & 0xff);
            a->write(7 * v + 2, rng() & 0xff);
            a->write(7 * v + 3, rng() & 0x0f);
            a->write(7 * v + 5, rng() & 0xff);
            a->write(7 * v + 6, rng() & 0xff);
            a->write(7 * v + 4, (rng() & 0xf7) | 0x01);  // sync and ring bits at random
            a->voice[v].wave.accumulator = rng() & 0xffffff;
        }
        auto b = std::make_unique<MirelSid>(*a);
        // Rewire b's sync ring to its own voices (the copy points at a's).
        b->voice[0].wave.set_sync_source(&b->voice[2].wave);
        b->voice[1].wave.set_sync_source(&b->voice[0].wave);
        b->voice[2].wave.set_sync_source(&b->voice[1].wave);
        const int n = 1 + (int)(rng() % 20000);
        a->clock(n);
        for (int i = 0; i < n; i++)
            b->clock();
        for (int v = 0; v < 3; v++) {
            ASSERT_EQ(a->voice[v].wave.accumulator, b->voice[v].wave.accumulator) << trial << " v" << v;
            ASSERT_EQ(a->voice[v].wave.shift_register, b->voice[v].wave.shift_register) << trial;
            ASSERT_EQ(a->voice[v].envelope.envelope_counter, b->voice[v].envelope.envelope_counter) << trial;
            ASSERT_EQ(a->voice[v].envelope.rate_counter, b->voice[v].envelope.rate_counter) << trial;
            ASSERT_EQ(a->voice[v].envelope.exponential_counter, b->voice[v].envelope.exponential_counter);
        }
        ASSERT_EQ(a->bus_value_ttl, b->bus_value_ttl);
    }
}

// A source whose MSB has just risen and that the test bit then stops keeps
// its rising edge: it resets its destination on every cycle, so the
// destination never gets far enough to clock its noise register.
TEST(MirelSid, SourceHeldByTheTestBitSyncsEveryCycle)
{
    auto a = new_sid();
    a->write(0x00, 0xff);
    a->write(0x01, 0xff);
    a->write(0x04, 0x20);
    a->write(0x07, 0xff);
    a->write(0x08, 0xff);
    a->write(0x0b, 0x22);  // voice 1 synced by voice 0
    a->voice[0].wave.accumulator = 0x7fffff;
    a->voice[1].wave.accumulator = 0x123456;
    a->clock();
    ASSERT_TRUE(a->voice[0].wave.msb_rising);
    a->write(0x04, 0x28);  // test bit: voice 0 stops with its edge
    auto b = std::make_unique<MirelSid>(*a);
    b->voice[0].wave.set_sync_source(&b->voice[2].wave);
    b->voice[1].wave.set_sync_source(&b->voice[0].wave);
    b->voice[2].wave.set_sync_source(&b->voice[1].wave);
    a->clock(100);
    for (int i = 0; i < 100; i++)
        b->clock();
    for (int v = 0; v < 3; v++) {
        EXPECT_EQ(a->voice[v].wave.accumulator, b->voice[v].wave.accumulator) << v;
        EXPECT_EQ(a->voice[v].wave.shift_register, b->voice[v].wave.shift_register) << v;
        EXPECT_EQ(a->voice[v].wave.msb_rising, b->voice[v].wave.msb_rising) << v;
    }
}

TEST(MirelSid, SyncWithSilentSourceNeverSplitsTheStep)
{
    auto sid = new_sid();
    sid->write(0x0b, 0x22);  // voice 1 synced by voice 0, whose freq is 0
    sid->write(0x07, 0x00);
    sid->write(0x08, 0x10);
    sid->clock(100000);
    EXPECT_EQ(sid->voice[1].wave.accumulator, (100000u * 0x1000u) & 0xffffff);
}

TEST(MirelSid, StateRoundTrip)
{
    auto a = new_sid();
    const uint8_t regs[25] = {0x12, 0x34, 0x56, 0x07, 0x41, 0x29, 0xa3, 0x01, 0x20, 0x00, 0x08,
                              0x11, 0x00, 0xf0, 0x45, 0x0a, 0xff, 0x0f, 0x81, 0x37, 0x5a, 0x05,
                              0x80, 0xf3, 0x5f};
    for (int r = 0; r < 25; r++)
        a->write((uint32_t)r, regs[r]);
    a->clock(12345);
    const MirelState s = a->read_state();
    for (int r = 0; r < 25; r++) {
        if (r != 0x04 && r != 0x0b && r != 0x12) {
            EXPECT_EQ(s.sid_register[r], regs[r] & (r == 0x15 ? 7 : 0xff)) << r;
        }
    }
    auto b = new_sid();
    b->write_state(s);
    const MirelState t = b->read_state();
    EXPECT_EQ(0, memcmp(s.sid_register, t.sid_register, 0x1b));
    for (int v = 0; v < 3; v++) {
        EXPECT_EQ(s.accumulator[v], t.accumulator[v]);
        EXPECT_EQ(s.envelope_counter[v], t.envelope_counter[v]);
        EXPECT_EQ(s.rate_counter[v], t.rate_counter[v]);
    }
    EXPECT_EQ(s.bus_value, t.bus_value);
}

TEST(MirelSid, OutputWidth16IsTheOutput)
{
    auto sid = new_sid();
    sid->write(0x18, 0x0f);
    sid->write(0x01, 0x40);
    sid->write(0x06, 0xf0);
    sid->write(0x04, 0x21);
    for (int i = 0; i < 5000; i++) {
        sid->clock();
        ASSERT_EQ(sid->output(16), sid->output());
    }
}

TEST(MirelSid, FewerCyclesThanASampleMakeNone)
{
    auto sid = new_sid();
    ASSERT_TRUE(sid->set_sampling_parameters(985248, MirelSid::SAMPLE_INTERPOLATE, 44100));
    int16_t buf[4];
    int cycles = 10;
    EXPECT_EQ(sid->clock(&cycles, buf, 4, 1), 0);
    EXPECT_EQ(cycles, 0);
    EXPECT_EQ(sid->sample_offset, -10 * 1024);
}

TEST(MirelSid, CountReachedLeavesTheCycles)
{
    auto sid = new_sid();
    ASSERT_TRUE(sid->set_sampling_parameters(985248, MirelSid::SAMPLE_FAST, 44100));
    int16_t buf[4];
    int cycles = 10000;
    EXPECT_EQ(sid->clock(&cycles, buf, 4, 1), 4);
    EXPECT_GT(cycles, 10000 - 5 * 23);
}

TEST(MirelSid, ResamplingLimits)
{
    auto sid = new_sid();
    EXPECT_TRUE(sid->set_sampling_parameters(985248, MirelSid::SAMPLE_RESAMPLE, 8000));
    EXPECT_FALSE(sid->set_sampling_parameters(985248, MirelSid::SAMPLE_RESAMPLE, 7000));
    EXPECT_FALSE(sid->set_sampling_parameters(985248, MirelSid::SAMPLE_RESAMPLE, 44100, 0.46 * 44100));
    EXPECT_TRUE(sid->set_sampling_parameters(985248, MirelSid::SAMPLE_RESAMPLE, 44100, 19845));
    EXPECT_LE(sid->fir_half_length * MirelSid::FIR_RES, MirelSid::FIR_TABLE_SIZE - 1);
}

// A sample rate that is not positive (an engine rate worked out from a
// negative or absurd speed) is refused by every method, never divided by.
TEST(MirelSid, SampleRateNotAboveZeroIsRefused)
{
    auto sid = new_sid();
    for (int method : {MirelSid::SAMPLE_FAST, MirelSid::SAMPLE_INTERPOLATE, MirelSid::SAMPLE_RESAMPLE})
        for (double rate : {0.0, -22050.0}) {
            EXPECT_FALSE(sid->set_sampling_parameters(985248, method, rate)) << method << " " << rate;
            EXPECT_FALSE(sid->set_sampling_parameters(985248, method, rate, 1000)) << method << " " << rate;
        }
    EXPECT_TRUE(sid->set_sampling_parameters(985248, MirelSid::SAMPLE_FAST, 1));
}

// The resampling filter, as seen at the chip's clock: its response above
// the pass band's mirror (sample rate - pass frequency, where images fold
// into the pass band) is at least 80 dB below the response at 0 Hz.
TEST(MirelSid, ResamplingImagesAreAtLeast80dBDown)
{
    auto sid = new_sid();
    const double clock = 985248, fs = 44100, pass = 19845;
    ASSERT_TRUE(sid->set_sampling_parameters(clock, MirelSid::SAMPLE_RESAMPLE, fs, pass));
    // The kernel at cycle offsets m from the centre, as the convolution
    // weighs it for a sample offset of 0.
    std::vector<double> side;
    for (int j = 0; j <= sid->fir_end; j += sid->fir_step) {
        const int idx = j >> 10;
        side.push_back(sid->fir[idx] + (((j & 0x3ff) * sid->fir_diff[idx]) >> 10));
    }
    std::vector<double> h(side.rbegin(), side.rend() - 1);
    h.insert(h.end(), side.begin(), side.end());
    auto response = [&](double f) {
        std::complex<double> sum = 0;
        for (size_t m = 0; m < h.size(); m++)
            sum += h[m] * std::polar(1.0, -2 * M_PI * f * (double)m / clock);
        return std::abs(sum);
    };
    const double dc = response(0);
    ASSERT_GT(dc, 0);
    EXPECT_NEAR(20 * std::log10(response(1000) / dc), 0.0, 0.1);
    double worst = -1000;
    for (double f = fs - pass; f < clock / 2; f += 97.0)
        worst = std::max(worst, 20 * std::log10(response(f) / dc + 1e-30));
    EXPECT_LE(worst, -80.0);
}

// All three sampling methods put a 440 Hz tone at 440 Hz.
class MirelSampling : public ::testing::TestWithParam<int> {};

TEST_P(MirelSampling, ToneAt440Hz)
{
    auto sid = new_sid();
    const double clock = 985248, fs = 22050;
    ASSERT_TRUE(sid->set_sampling_parameters(clock, GetParam(), fs));
    const unsigned int freq = (unsigned int)(440.0 * 16777216.0 / clock + 0.5);
    sid->write(0x18, 0x0f);
    sid->write(0x00, freq & 0xff);
    sid->write(0x01, freq >> 8);
    sid->write(0x05, 0x00);
    sid->write(0x06, 0xf0);
    sid->write(0x04, 0x11);
    std::vector<int16_t> out(22050 + 2205);
    int made = 0;
    while (made < (int)out.size()) {
        int cycles = 20000;
        made += sid->clock(&cycles, out.data() + made, (int)out.size() - made, 1);
    }
    std::vector<double> second(out.begin() + 2205, out.end());
    EXPECT_NEAR(sound_test_peak(second, fs), 440.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, MirelSampling, ::testing::Values(0, 1, 2));

// A full-scale tone through the filter at resonance 15, both models, every
// method: nothing overflows (the sanitizer build checks), the output stays
// inside 16 bits.
TEST(MirelSid, FullScaleResonance15Tone)
{
    for (int model = 0; model < 2; model++)
        for (int method = 0; method < 3; method++) {
            auto sid = new_sid();
            sid->set_chip_model(model);
            ASSERT_TRUE(sid->set_sampling_parameters(985248, method, 44100));
            const uint8_t regs[][2] = {{0x00, 0x00}, {0x01, 0x08}, {0x05, 0x00}, {0x06, 0xf0}, {0x07, 0x00},
                                       {0x08, 0x11}, {0x0c, 0x00}, {0x0d, 0xf0}, {0x0e, 0x00}, {0x0f, 0x23},
                                       {0x13, 0x00}, {0x14, 0xf0}, {0x02, 0x00}, {0x03, 0x08}, {0x15, 0x07},
                                       {0x16, 0x40}, {0x17, 0xf7}, {0x18, 0x7f}, {0x04, 0x41}, {0x0b, 0x21},
                                       {0x12, 0x11}};
            for (auto &r : regs)
                sid->write(r[0], r[1]);
            int16_t buf[2048];
            for (int k = 0; k < 20; k++) {
                int cycles = 40000;
                sid->clock(&cycles, buf, 2048, 1);
                sid->write(0x16, (uint8_t)(k * 13));
            }
        }
}

}  // namespace
