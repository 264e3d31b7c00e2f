// Mirel envelope generator: n-cycle clocking against n one-cycle clockings,
// the decay timing with its exponential periods, gate handling and the rate
// counter running past a lowered period.
#include <gtest/gtest.h>

#include <random>

#include "sound/mirel/envelope.h"

namespace {

void expect_same(const MirelEnvelopeGenerator &a, const MirelEnvelopeGenerator &b, int trial)
{
    ASSERT_EQ(a.rate_counter, b.rate_counter) << trial;
    ASSERT_EQ(a.rate_period, b.rate_period) << trial;
    ASSERT_EQ(a.exponential_counter, b.exponential_counter) << trial;
    ASSERT_EQ(a.envelope_counter, b.envelope_counter) << trial;
    ASSERT_EQ(a.hold_zero, b.hold_zero) << trial;
    ASSERT_EQ(a.state, b.state) << trial;
}

TEST(MirelEnvelope, ManyCyclesEqualSingleCycles)
{
    std::mt19937 rng(777);
    for (int trial = 0; trial < 2000; trial++) {
        MirelEnvelopeGenerator a;
        a.write_attack_decay(rng() & 0xff);
        a.write_sustain_release(rng() & 0xff);
        a.write_control(1);
        if (rng() & 1)
            a.write_control(0);
        a.envelope_counter = (int)(rng() & 0xff);
        a.hold_zero = (rng() % 8) == 0;
        a.exponential_counter = (int)(rng() % 31);
        // Also counts past 0x7fff, as after a lowered period.
        a.rate_counter = (trial % 4 == 0) ? (int)(rng() % 0x10000) % (0x8000 + a.rate_period)
                                          : (int)(rng() % (unsigned)a.rate_period);
        MirelEnvelopeGenerator b = a;
        int n = 1 + (int)(rng() % (trial % 5 == 0 ? 400000 : 5000));
        // Split into random chunks to cover stops between matches too.
        while (n > 0) {
            const int k = 1 + (int)(rng() % (unsigned)n);
            a.clock(k);
            for (int i = 0; i < k; i++)
                b.clock();
            n -= k;
        }
        expect_same(a, b, trial);
        if (HasFatalFailure())
            return;
    }
}

// Held at zero the n-cycle clock only counts the rate counter round; the
// cases next to it (an exponential counter not at 0, a level whose
// exponential period is not 1, a counter past the period) still step.
TEST(MirelEnvelope, FrozenEnvelopeManyCyclesEqualSingleCycles)
{
    std::mt19937 rng(4711);
    for (int trial = 0; trial < 3000; trial++) {
        MirelEnvelopeGenerator a;
        a.write_attack_decay(rng() & 0xff);
        a.write_sustain_release(rng() & 0xff);
        a.write_control(1);
        if (trial % 3)
            a.write_control(0);
        if (trial % 3 == 1)
            a.state = MirelEnvelopeGenerator::DECAY_SUSTAIN;
        a.hold_zero = true;
        a.envelope_counter = (trial % 5 == 0) ? (int)(rng() & 0xff) : 0;
        a.exponential_counter = (trial % 7 == 0) ? 1 : 0;
        a.rate_counter = (trial % 11 == 0) ? a.rate_period + (int)(rng() % 100)
                                           : (int)(rng() % (unsigned)a.rate_period);
        MirelEnvelopeGenerator b = a;
        const int n = 1 + (int)(rng() % 100000);
        a.clock(n);
        for (int i = 0; i < n; i++)
            b.clock();
        expect_same(a, b, trial);
        if (HasFatalFailure())
            return;
    }
}

TEST(MirelEnvelope, RateCounterEqualToANewPeriodGoesRound)
{
    MirelEnvelopeGenerator a;
    a.write_control(1);  // attack 0: period 9
    a.rate_counter = 32;
    a.write_attack_decay(0x10);  // attack 1: period 32, equal to the count
    MirelEnvelopeGenerator b = a;
    a.clock(0x8000 + 40);
    for (int i = 0; i < 0x8000 + 40; i++)
        b.clock();
    expect_same(a, b, 0);
}

TEST(MirelEnvelope, DecayFromTopTakesTheExponentialPeriods)
{
    MirelEnvelopeGenerator e;
    e.write_attack_decay(0x00);
    e.write_sustain_release(0x00);
    e.write_control(1);
    int guard = 0;
    while (e.envelope_counter != 0xff && guard++ < 100000)
        e.clock();
    ASSERT_EQ(e.envelope_counter, 0xff);
    ASSERT_EQ(e.state, MirelEnvelopeGenerator::DECAY_SUSTAIN);
    // Cycles per step at each level, measured one step at a time.
    int level = e.envelope_counter;
    long cycles = 0;
    while (level > 0 && cycles < 10000000) {
        e.clock();
        cycles++;
        if (e.envelope_counter != level) {
            const int from = level;
            level = e.envelope_counter;
            const long expected = 9L * MirelEnvelopeGenerator::exponential_period_table[from];
            if (from != 0xff) {  // the first step after attack starts mid-period
                ASSERT_EQ(cycles, expected) << "step from " << from;
            }
            cycles = 0;
        }
    }
    EXPECT_EQ(level, 0);
    EXPECT_TRUE(e.hold_zero);
    // The exponential periods change at the chip's levels.
    struct {
        int level;
        int period;
    } table[] = {{255, 1}, {94, 1}, {93, 2}, {55, 2}, {54, 4}, {27, 4}, {26, 8}, {15, 8},
                 {14, 16}, {7, 16}, {6, 30}, {1, 30}, {0, 1}};
    for (auto &t : table)
        EXPECT_EQ(MirelEnvelopeGenerator::exponential_period_table[t.level], t.period) << t.level;
}

TEST(MirelEnvelope, AttackCountsUpThenDecaysToSustain)
{
    MirelEnvelopeGenerator e;
    e.write_attack_decay(0x00);
    e.write_sustain_release(0x80);
    e.write_control(1);
    e.clock(9 * 255);
    EXPECT_EQ(e.envelope_counter, 0xff);
    EXPECT_EQ(e.state, MirelEnvelopeGenerator::DECAY_SUSTAIN);
    e.clock(1000000);
    EXPECT_EQ(e.envelope_counter, 0x88);
    // Sustain 15 holds at the top.
    MirelEnvelopeGenerator f;
    f.write_sustain_release(0xf0);
    f.write_control(1);
    f.clock(1000000);
    EXPECT_EQ(f.envelope_counter, 0xff);
}

TEST(MirelEnvelope, GateEdgesOnly)
{
    MirelEnvelopeGenerator e;
    e.write_control(1);
    e.clock(9 * 100);
    const int level = e.envelope_counter;
    e.write_control(1);  // no edge: nothing restarts
    EXPECT_EQ(e.envelope_counter, level);
    EXPECT_EQ(e.state, MirelEnvelopeGenerator::ATTACK);
    e.write_control(0);
    EXPECT_EQ(e.state, MirelEnvelopeGenerator::RELEASE);
    e.clock(2000000);
    EXPECT_EQ(e.envelope_counter, 0);
    EXPECT_TRUE(e.hold_zero);
    e.write_control(1);
    EXPECT_FALSE(e.hold_zero);
    e.clock(9 * 3);
    EXPECT_EQ(e.envelope_counter, 3);
}

TEST(MirelEnvelope, LoweredPeriodRunsPastTheTop)
{
    MirelEnvelopeGenerator e;
    e.write_attack_decay(0xf0);  // attack 15: period 31251
    e.write_control(1);
    e.clock(1000);
    e.write_attack_decay(0x00);  // period 9, below the count of 1000
    const int level = e.envelope_counter;
    // The next match comes only after the counter wrapped its 15 bits and
    // restarted at 1: no step for 0x8000 - 1000 + 9 cycles.
    e.clock(0x8000 - 1000 + 9 - 1);
    EXPECT_EQ(e.envelope_counter, level);
    e.clock(1);
    EXPECT_EQ(e.rate_counter, 1);
    EXPECT_EQ(e.envelope_counter, level);
    e.clock(8);
    EXPECT_EQ(e.envelope_counter, level + 1);
}

}  // namespace
