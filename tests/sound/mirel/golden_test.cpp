// The cycle-exact chip's output, pinned: a fixed register program (every
// waveform, sync and ring modulation, the test bit, envelopes running to
// zero and resting there, filter routes, modes and sweeps, silence and a
// filter left to settle) run through each sampling method, both models, the
// filters on and off and two sample rates, hashed sample by sample together
// with the chip state at the end. The hashes were taken from the plain
// per-cycle code; any shortcut in the clocking or the sampling must leave
// every sample, and so every hash, as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/mirel/sid.h"

namespace {

struct GoldenCase {
    int method;
    int model;
    bool filters;
    double rate;
    uint64_t hash;
};

uint64_t golden_mix(uint64_t h, uint64_t v)
{
    for (int i = 0; i < 8; i++) {
        h ^= (v >> (8 * i)) & 0xff;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Runs the program and returns the hash of every sample and the final state.
uint64_t golden_run(const GoldenCase &c)
{
    auto sid = std::make_unique<MirelSid>();
    sid->set_chip_model(c.model);
    sid->enable_filter(c.filters);
    sid->enable_external_filter(c.filters);
    EXPECT_TRUE(sid->set_sampling_parameters(985248, c.method, c.rate));
    uint64_t h = 0xcbf29ce484222325ull;
    uint32_t rng = 12345;
    auto next = [&]() {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) & 0xffff;
    };
    std::vector<int16_t> buf(4096);
    auto run = [&](int cycles) {
        while (cycles > 0) {
            int chunk = cycles > 3000 ? 3000 : cycles;
            cycles -= chunk;
            const int made = sid->clock(&chunk, buf.data(), (int)buf.size(), 1);
            for (int i = 0; i < made; i++)
                h = golden_mix(h, (uint16_t)buf[i]);
        }
    };
    // Idle chip first: envelopes at rest, filter and output stage settling.
    run(200000);
    for (int scene = 0; scene < 48; scene++) {
        sid->write(0x18, (uint8_t)((scene % 8) << 4 | 0x0f | (scene % 5 == 0 ? 0x80 : 0)));
        sid->write(0x17, (uint8_t)((scene * 37) & 0xff));
        sid->write(0x15, (uint8_t)next());
        sid->write(0x16, (uint8_t)next());
        for (int v = 0; v < 3; v++) {
            sid->write(7 * v + 0, (uint8_t)next());
            sid->write(7 * v + 1, (uint8_t)(scene % 7 == 3 ? 0 : next()));
            sid->write(7 * v + 2, (uint8_t)next());
            sid->write(7 * v + 3, (uint8_t)next());
            sid->write(7 * v + 5, (uint8_t)(next() & (scene % 3 ? 0xff : 0x00)));
            sid->write(7 * v + 6, (uint8_t)(next() & (scene % 4 == 1 ? 0x0f : 0xff)));
            const uint8_t wave = (uint8_t)((((scene + v) % 16) << 4) | (next() & 0x06));
            sid->write(7 * v + 4, (uint8_t)(wave | ((scene + v) % 11 == 5 ? 0x08 : 0) | 1));
        }
        for (int k = 0; k < 6; k++) {
            run(1000 + (int)(next() % 9000));
            if (k == 2)
                sid->write(0x16, (uint8_t)next());
            if (k == 3)
                for (int v = 0; v < 3; v++)
                    sid->write(7 * v + 4, (uint8_t)(((scene + v) % 16) << 4));  // gate off: release
            h = golden_mix(h, sid->read(0x1b) | sid->read(0x1c) << 8);
        }
        if (scene % 6 == 5) {
            sid->write(0x18, 0x00);  // silence: everything comes to rest
            run(150000);
        }
    }
    const MirelState s = sid->read_state();
    for (int i = 0; i < 0x20; i++)
        h = golden_mix(h, s.sid_register[i]);
    for (int v = 0; v < 3; v++) {
        h = golden_mix(h, (uint32_t)s.accumulator[v] | (uint64_t)(uint32_t)s.shift_register[v] << 32);
        h = golden_mix(h, (uint32_t)s.rate_counter[v] | (uint64_t)(uint32_t)s.exponential_counter[v] << 32);
        h = golden_mix(h, (uint32_t)s.envelope_counter[v] | (uint64_t)s.hold_zero[v] << 32);
    }
    const MirelFilter &f = sid->filter;
    h = golden_mix(h, (uint32_t)f.Vhp | (uint64_t)(uint32_t)f.Vbp << 32);
    h = golden_mix(h, (uint32_t)f.Vlp | (uint64_t)(uint32_t)f.Vnf << 32);
    h = golden_mix(h, (uint32_t)sid->extfilt.Vlp | (uint64_t)(uint32_t)sid->extfilt.Vhp << 32);
    return golden_mix(h, (uint32_t)sid->extfilt.Vo);
}

class MirelGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(MirelGolden, OutputUnchanged)
{
    const GoldenCase &c = GetParam();
    const uint64_t h = golden_run(c);
    EXPECT_EQ(h, c.hash) << "method " << c.method << " model " << c.model << " filters " << c.filters
                         << " rate " << c.rate << ": 0x" << std::hex << h;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirelGolden,
    ::testing::Values(GoldenCase{0, 0, true, 44100, 0x5beafa74ea31f558ull}, GoldenCase{0, 1, true, 22050, 0xf7b0345b9b8b19b3ull},
                      GoldenCase{0, 0, false, 44100, 0x18259f1f58794933ull}, GoldenCase{1, 0, true, 44100, 0xb04e38fa0e4fe0b7ull},
                      GoldenCase{1, 1, true, 22050, 0x8bdad88aecda95baull}, GoldenCase{1, 1, false, 44100, 0x7d03fc9cdc251d68ull},
                      GoldenCase{2, 0, true, 44100, 0xedb3b8749c45f8ffull}, GoldenCase{2, 1, true, 22050, 0x56e5c4370fb25059ull},
                      GoldenCase{2, 0, false, 48000, 0x5ceb12204fa36cdaull}));

}  // namespace
