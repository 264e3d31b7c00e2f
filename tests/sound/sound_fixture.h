// Shared set-up of the sound tests: one settings registry with the sound
// and SID settings, console mode (errors go to the "Sound" log), the sound
// core initialised for PAL timing, a log capture and a tone analyser.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "app/main.h"
#include "core/resources.h"
#include "machine/maincpu.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "log_capture.h"

constexpr unsigned int SOUND_TEST_PAL_CPS = 985248;
constexpr unsigned int SOUND_TEST_PAL_CPF = 19656;

inline void sound_test_setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    console_mode = 1;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    resources_init("C64");
    sound_resources_init();
    sid_resources_init();
    resources_set_defaults();
    sound_init(SOUND_TEST_PAL_CPS, SOUND_TEST_PAL_CPF);
}

// Runs the machine clock forward by frames, flushing sound once a frame.
inline void sound_test_run_frames(int frames)
{
    for (int f = 0; f < frames; f++) {
        maincpu_clk += SOUND_TEST_PAL_CPF;
        sound_flush(100);
    }
}

// Magnitude of the spectrum of an already windowed signal at one
// frequency (Goertzel).
inline double sound_test_magnitude(const std::vector<double> &windowed, double rate, double freq)
{
    const double w = 2.0 * M_PI * freq / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double x : windowed) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2);
}

// Frequency of the strongest spectral line between lo and hi Hz of the
// Hann-windowed signal: a 1 Hz scan, then a 0.02 Hz scan around the best.
inline double sound_test_peak(const std::vector<double> &x, double rate, double lo = 50, double hi = 4000)
{
    std::vector<double> y = x;
    double mean = 0;
    for (double v : y)
        mean += v;
    mean /= (double)y.size();
    const size_t n = y.size();
    for (size_t i = 0; i < n; i++)
        y[i] = (y[i] - mean) * (0.5 - 0.5 * std::cos(2.0 * M_PI * (double)i / (double)(n - 1)));
    double best = lo, best_mag = -1;
    for (double f = lo; f <= hi; f += 1.0) {
        const double m = sound_test_magnitude(y, rate, f);
        if (m > best_mag) {
            best_mag = m;
            best = f;
        }
    }
    double fine = best;
    for (double f = best - 1.5; f <= best + 1.5; f += 0.02) {
        const double m = sound_test_magnitude(y, rate, f);
        if (m > best_mag) {
            best_mag = m;
            fine = f;
        }
    }
    return fine;
}

// Reads a little-endian WAV file: header fields and the samples of channel 0.
struct SoundTestWav {
    bool ok = false;
    std::string riff, wave, fmt, data;
    uint32_t riff_len = 0, fmt_len = 0, rate = 0, byte_rate = 0, data_len = 0;
    uint16_t format = 0, channels = 0, block_align = 0, bits = 0;
    std::vector<double> samples;
    size_t file_size = 0;
};

inline SoundTestWav sound_test_read_wav(const std::string &path)
{
    SoundTestWav w;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return w;
    std::vector<unsigned char> b;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    w.file_size = b.size();
    if (b.size() < 44)
        return w;
    auto u32 = [&](size_t o) { return (uint32_t)(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24); };
    auto u16 = [&](size_t o) { return (uint16_t)(b[o] | b[o + 1] << 8); };
    w.riff.assign((const char *)&b[0], 4);
    w.riff_len = u32(4);
    w.wave.assign((const char *)&b[8], 4);
    w.fmt.assign((const char *)&b[12], 4);
    w.fmt_len = u32(16);
    w.format = u16(20);
    w.channels = u16(22);
    w.rate = u32(24);
    w.byte_rate = u32(28);
    w.block_align = u16(32);
    w.bits = u16(34);
    w.data.assign((const char *)&b[36], 4);
    w.data_len = u32(40);
    const size_t frames = (b.size() - 44) / (w.channels ? w.block_align : 2);
    for (size_t i = 0; i < frames; i++)
        w.samples.push_back((double)(int16_t)u16(44 + i * (w.channels ? w.block_align : 2)));
    w.ok = true;
    return w;
}

// Records a full-volume voice 1 at the register value for 440 Hz (PAL;
// pulse width half, sustain full) with the given control byte through the
// "wav" device into path for 60 frames, then reads the file back.
inline SoundTestWav sound_test_record_tone(const std::string &path, BYTE control)
{
    resources_set_value("SoundDeviceName", "wav");
    resources_set_value("SoundDeviceArg", path.c_str());
    sound_flush(100);
    const unsigned int freq = (unsigned int)(440.0 * 16777216.0 / SOUND_TEST_PAL_CPS + 0.5);
    sound_store(0x18, 15, 0);
    sound_store(0x00, freq & 0xff, 0);
    sound_store(0x01, freq >> 8, 0);
    sound_store(0x02, 0x00, 0);
    sound_store(0x03, 0x08, 0);
    sound_store(0x05, 0x00, 0);
    sound_store(0x06, 0xf0, 0);
    sound_store(0x04, control, 0);
    sound_test_run_frames(60);
    sound_close();
    return sound_test_read_wav(path);
}
