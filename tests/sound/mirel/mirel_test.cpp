// The cycle-exact engine behind the sound core: its log lines, the
// sampling settings, and a 440 Hz tone recorded through "wav" by every
// sampling method.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "sound/mirel/mirel.h"
#include "../sound_fixture.h"

namespace {

// Drives the engine both directly, through open, init, calculate, read and close, and indirectly
// through the sound layer, checking return values, log text and recorded sound. Settings travel
// through the global resources, so a test changes a resource first and then opens the chip or
// flushes sound. SetUp gives every test the same baseline, and TearDown closes sound before
// switching the engine off. MirelTone reuses that fixture with the sampling method as its
// parameter.
class MirelEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound_test_setup();
        sound_close();
        resources_set_value("Sound", 1);
        resources_set_value("SoundSampleRate", 22050);
        resources_set_value("SidStereo", 0);
        resources_set_value("SidUseMirel", 1);
        resources_set_value("SidModel", 0);
        resources_set_value("SidFilters", 1);
        resources_set_value("SidMirelSampling", 0);
        resources_set_value("SidMirelPassband", 90);
        maincpu_clk = 1000;
    }
    void TearDown() override
    {
        sound_close();
        resources_set_value("SidUseMirel", 0);
    }
};

TEST_F(MirelEngine, InitLogsModelFilterAndMethod)
{
    struct Case {
        int sampling, model, filters, rate;
        // Method 3 gets the same line as method 0, so a setting outside 0 to 2 falls back to fast.
        // The last case's pass limit is 90 percent of half the rate: 44100 / 2 * 0.90 = 19845.
        const char *line;
    } cases[] = {
        {0, 0, 1, 22050, "Mirel: MOS6581, filter on, sampling rate 22050Hz - fast"},
        {3, 0, 1, 22050, "Mirel: MOS6581, filter on, sampling rate 22050Hz - fast"},
        {1, 1, 0, 22050, "Mirel: MOS8580, filter off, sampling rate 22050Hz - interpolating"},
        {2, 0, 1, 44100, "Mirel: MOS6581, filter on, sampling rate 44100Hz - resampling, pass to 19845Hz"},
    };
    BYTE regs[32] = {0};
    for (const Case &c : cases) {
        resources_set_value("SidMirelSampling", c.sampling);
        resources_set_value("SidModel", c.model);
        resources_set_value("SidFilters", c.filters);
        LogCapture log;
        SidChip *chip = mirel_open(regs);
        EXPECT_EQ(mirel_init(chip, c.rate, 985248), 1);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        mirel_close(chip);
    }
}

TEST_F(MirelEngine, ResamplingOutOfSpecIsRefused)
{
    resources_set_value("SidMirelSampling", 2);
    BYTE regs[32] = {0};
    SidChip *chip = mirel_open(regs);
    // 8000 Hz is accepted and 7000 Hz is not, so the limit lies between them. The capture starts
    // after the good init, and the chip is closed even though its last init failed.
    EXPECT_EQ(mirel_init(chip, 8000, 985248), 1);
    LogCapture log;
    EXPECT_EQ(mirel_init(chip, 7000, 985248), 0);
    EXPECT_TRUE(log.contains("Mirel: Out of spec, increase sampling rate or decrease maximum speed")) << log.text();
    mirel_close(chip);
}

TEST_F(MirelEngine, SpeedTooHighForResamplingSwitchesSoundOff)
{
    LogCapture log;
    resources_set_value("SidMirelSampling", 2);
    resources_set_value("SoundSampleRate", 14000);
    resources_set_value("SoundDeviceName", "dummy");
    // At 200 percent the engine rate is 14000 * 100 / 200 = 7000, which the resampler refuses,
    // while 14000 itself is above the accepted 8000.
    sound_set_relative_speed(200);
    sound_flush(200);
    sound_set_relative_speed(100);
    EXPECT_TRUE(log.contains("Cannot initialize SID engine")) << log.text();
    // Starting from -1 keeps a failed read from passing as "off".
    int on = -1;
    resources_get_value("Sound", &on);
    EXPECT_EQ(on, 0);
}

// A negative Speed makes the engine rate negative: refused like a rate
// too low for the resampler, and sound goes off instead of running wild.
TEST_F(MirelEngine, NegativeSpeedSwitchesSoundOff)
{
    for (int sampling : {0, 2}) {
        LogCapture log;
        // The first pass leaves Sound at 0, so it must be set again before the second method can
        // be tried.
        resources_set_value("Sound", 1);
        resources_set_value("SidMirelSampling", sampling);
        resources_set_value("SoundDeviceName", "dummy");
        sound_set_relative_speed(-100);
        sound_flush(-100);
        // Moves the clock on so that the second flush has cycles to account for after the refusal;
        // sound must still be off.
        maincpu_clk += 20000;
        sound_flush(-100);
        sound_set_relative_speed(100);
        EXPECT_TRUE(log.contains("Cannot initialize SID engine")) << sampling << log.text();
        int on = -1;
        resources_get_value("Sound", &on);
        EXPECT_EQ(on, 0);
    }
}

TEST_F(MirelEngine, OpenStoresTheSavedRegisters)
{
    BYTE regs[32] = {0};
    regs[0x0e] = 0x34;
    regs[0x0f] = 0x12;
    regs[0x12] = 0x20;
    SidChip *chip = mirel_open(regs);
    ASSERT_EQ(mirel_init(chip, 22050, 985248), 1);
    // 65536 cycles give about 1467 samples at 22050 Hz, which fit in the buffer, so the count must
    // run down to 0. Voice 3's frequency 0x1234 takes an accumulator from 0 to 0x340000, so its
    // sawtooth reads back nonzero.
    int cycles = 4096 * 16;
    int16_t buf[4096];
    mirel_calculate_samples(chip, buf, 4096, 1, &cycles);
    EXPECT_EQ(cycles, 0);
    EXPECT_NE(mirel_read(chip, 0x1b), 0);
    char *text = mirel_dump_state(chip);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "");
    // The dump's text belongs to the caller and is released with free.
    free(text);
    mirel_close(chip);
}

class MirelTone : public MirelEngine, public ::testing::WithParamInterface<int> {};

TEST_P(MirelTone, WavRecordingPeaksAt440Hz)
{
    const std::string path = "/tmp/orba_mirel_" + std::to_string(getpid()) + "_" + std::to_string(GetParam()) + ".wav";
    resources_set_value("SidMirelSampling", GetParam());
    SoundTestWav w = sound_test_record_tone(path, 0x21);
    // The samples are already in memory, and deleting the file before the assertions leaves
    // nothing behind when one fails.
    unlink(path.c_str());
    ASSERT_TRUE(w.ok);
    ASSERT_GT(w.samples.size(), 22050u + 2205u);
    // Skips the first 2205 samples, a tenth of a second, and then takes exactly one second.
    std::vector<double> second(w.samples.begin() + 2205, w.samples.begin() + 2205 + 22050);
    EXPECT_NEAR(sound_test_peak(second, 22050.0), 440.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, MirelTone, ::testing::Values(0, 1, 2));

}  // namespace
