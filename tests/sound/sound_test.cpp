// Sound core: device selection and its messages, fragment writing and
// oversampling, pacing checks, and whole recordings through the "wav",
// "fs" and "dump" devices with the fast engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "sound_fixture.h"

namespace {

// A device whose free space and writes the test controls and sees.
struct FakeDevice {
    // Nothing in the fake lowers this as samples arrive, so a test sets it by hand before each
    // flush whose pacing it wants to steer.
    int space = 0;
    int writes = 0;
    std::vector<int16_t> written;
    int init_channels = -1;  // forced channel count, -1 keeps
};
FakeDevice fake;

// Leaves the other pointers untouched, so the rate and fragment geometry asked for by the core
// stand. Zero means the open succeeded.
int fake_init(const char *, int *, int *, int *, int *channels)
{
    if (fake.init_channels > 0)
        *channels = fake.init_channels;
    return 0;
}
// Copies the samples out, because the buffer belongs to the caller. In mono one 512-frame fragment
// arrives as one call with n = 512, which is why tests can check both the call count and the total
// size.
int fake_write(int16_t *s, int n)
{
    fake.writes++;
    fake.written.insert(fake.written.end(), s, s + n);
    return 0;
}
int fake_bufferspace() { return fake.space; }

const SoundDevice fake_device = {"fake", fake_init, fake_write, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
// Differs from the plain fake only in having a free-space callback. Tests of plain fragment
// writing use "fake"; those that depend on how full the device buffer is use "fakepaced".
const SoundDevice fake_paced = {"fakepaced", fake_init, fake_write, nullptr, nullptr, fake_bufferspace,
                                nullptr, nullptr, nullptr, 0};

class SoundCore : public ::testing::Test {
protected:
    // Puts back the settings these tests rely on most. The device name is not among them, so a
    // test that opens sound must choose its own device before the first flush or read.
    void SetUp() override
    {
        sound_test_setup();
        // The test framework builds a new fixture object for each test, so the flag has to be
        // static to keep the registration to once per process.
        static bool registered = false;
        if (!registered) {
            sound_register_device(&fake_device);
            sound_register_device(&fake_paced);
            registered = true;
        }
        // Close comes before the fake is cleared and the settings change, so the next flush or
        // read opens a device afresh under the new values.
        sound_close();
        fake = FakeDevice();
        // Needed every time, since tests that provoke a device failure leave this at 0.
        resources_set_value("Sound", 1);
        resources_set_value("SoundSampleRate", 22050);
        resources_set_value("SoundOversample", 0);
        resources_set_value("SoundBufferSize", 350);
        resources_set_value("SidStereo", 0);
        resources_set_value("SidUseMirel", 0);
        resources_set_value("SidModel", 0);
        resources_set_value("SidFilters", 1);
        resources_set_value("SoundDeviceArg", "");
        maincpu_clk = 1000;
    }
    void TearDown() override { sound_close(); }

    // The process id keeps parallel runs apart. Within one run the same name gives the same path,
    // so each test uses its own name and unlinks the file itself.
    std::string temp_path(const char *name)
    {
        return std::string("/tmp/orba_sound_") + std::to_string(getpid()) + "_" + name;
    }
};

int sound_enabled_value()
{
    // -1 is neither on nor off, so a lookup that left v alone could not pass for a real setting.
    int v = -1;
    resources_get_value("Sound", &v);
    return v;
}

TEST_F(SoundCore, UnknownDeviceSwitchesSoundOff)
{
    LogCapture log;
    resources_set_value("SoundDeviceName", "nosuchdevice");
    // A read opens the device on demand just as a flush does, so no flush is needed to provoke the
    // failure.
    EXPECT_EQ(sound_read(0x1b, 0), -1);
    EXPECT_TRUE(log.contains("device 'nosuchdevice' not found or not supported.")) << log.text();
    EXPECT_EQ(sound_enabled_value(), 0);
}

// A device that fails switches sound off for this run only: the settings
// file keeps what the user chose, and a choice made afterwards is saved.
TEST_F(SoundCore, FailedDeviceDoesNotReachTheSettingsFile)
{
    std::string ini = temp_path("failed.ini");
    // Saves the settings and returns the "Sound=" line with its newline, or an empty string when
    // there is none. Comparing six characters, including the equals sign, keeps names such as
    // SoundSampleRate from matching.
    auto saved_line = [&ini] {
        EXPECT_EQ(resources_save(ini.c_str()), 0);
        FILE *f = fopen(ini.c_str(), "r");
        std::string text;
        char line[256];
        while (f != nullptr && fgets(line, sizeof line, f) != nullptr)
            if (strncmp(line, "Sound=", 6) == 0)
                text = line;
        if (f != nullptr)
            fclose(f);
        return text;
    };
    LogCapture log;
    resources_set_value("SoundDeviceName", "nosuchdevice");
    EXPECT_EQ(sound_read(0x1b, 0), -1);
    EXPECT_EQ(sound_enabled_value(), 0);
    // The live value is 0 here while the saved one is still 1: the two are allowed to differ after
    // a failure.
    EXPECT_EQ(saved_line(), "Sound=1\n");
    // The live value is already 0, so this store changes nothing visible, yet it must still count
    // as the user's choice and reach the file.
    resources_set_value("Sound", 0);
    EXPECT_EQ(saved_line(), "Sound=0\n");
    resources_set_value("Sound", 1);
    EXPECT_EQ(saved_line(), "Sound=1\n");
    resources_set_value("SoundDeviceName", "");
    unlink(ini.c_str());
    // Also removes the name with its last character replaced by a tilde: failed.ini gives
    // failed.in~.
    unlink((ini.substr(0, ini.size() - 1) + "~").c_str());
}

TEST_F(SoundCore, DefaultDeviceIsDxAndLogsItsGeometry)
{
    LogCapture log;
    resources_set_value("SoundDeviceName", "");
    sound_flush(100);
    if (log.contains("initialization failed for device `dx'"))
        GTEST_SKIP() << "no host audio output here: " << log.text();
    // The 350 ms asked for are about 7717 samples at 22050 Hz. Sixteen fragments of 512 make 8192
    // samples, hence 371 ms, and one fragment lasts 23 ms.
    EXPECT_TRUE(log.contains("Opened device `dx', speed 22050Hz, fragment size 23ms, buffer size 371ms"))
        << log.text();
    EXPECT_EQ(sound_enabled_value(), 1);
}

TEST_F(SoundCore, SampleRateOutsideRangeFallsBack)
{
    struct Case {
        int rate;
        // 7999 is just below the lowest accepted rate and falls back to 22050; 8000 and 50000 are
        // taken as given.
        const char *expect;
    } cases[] = {{7999, "speed 22050Hz"}, {50000, "speed 50000Hz"}, {8000, "speed 8000Hz"}};
    for (const Case &c : cases) {
        // The speed is logged when the device opens, so each case needs a close first, and its own
        // capture so that an earlier line cannot satisfy it.
        sound_close();
        LogCapture log;
        resources_set_value("SoundDeviceName", "fake");
        resources_set_value("SoundSampleRate", c.rate);
        sound_flush(100);
        EXPECT_TRUE(log.contains(c.expect)) << c.rate << ": " << log.text();
    }
}

TEST_F(SoundCore, LessThanAFragmentWritesNothing)
{
    resources_set_value("SoundDeviceName", "fake");
    sound_flush(100);  // opens
    // One sample lasts 985248 / 22050 = 44.68 cycles, so these 17620 cycles make about 394
    // samples.
    maincpu_clk += 400 * 44 + 20;  // about 400 samples: below one 512-frame fragment
    EXPECT_EQ(sound_flush(100), 0.0);
    EXPECT_EQ(fake.writes, 0);
    // The total is now 26620 cycles or about 595 samples: one full fragment goes out and the
    // remaining 83 or so wait.
    maincpu_clk += 200 * 45;
    sound_flush(100);
    EXPECT_EQ(fake.writes, 1);
    EXPECT_EQ(fake.written.size(), 512u);
}

TEST_F(SoundCore, OversamplingAveragesPairs)
{
    resources_set_value("SoundDeviceName", "fake");
    resources_set_value("SoundOversample", 1);
    resources_set_value("SidFilters", 0);
    sound_flush(100);
    // A full-volume sawtooth gives varying samples to average.
    sound_store(0x18, 15, 0);
    sound_store(0x00, 0x00, 0);
    sound_store(0x01, 0x40, 0);
    sound_store(0x05, 0x00, 0);
    sound_store(0x06, 0xf0, 0);
    sound_store(0x04, 0x21, 0);
    // 1024 input frames at 44100 Hz make 512 output frames.
    const double cps = (double)SOUND_TEST_PAL_CPS / 44100.0;
    // The cast drops the fraction of 22877.4 cycles, which would leave the last input frame
    // unfinished; the extra cycle carries the count past 1024.
    maincpu_clk += (Clock)(1024 * cps) + 1;
    sound_flush(100);
    ASSERT_EQ(fake.writes, 1);
    EXPECT_EQ(fake.written.size(), 512u);
}

// A device with room for only part of a frame's output takes that part; the
// rest waits as it was made (oversampled), so every output frame is still
// the average of its own input frames: the stream equals the one written to
// a device that always has room.
TEST_F(SoundCore, OversampledFramesLeftOverAreAveragedOnlyOnce)
{
    // Chip, clock and fake all restart from the same state, so the two recordings can differ only
    // through the free space reported.
    auto record = [](bool tight) {
        sound_close();
        sid_reset();
        fake = FakeDevice();
        maincpu_clk = 1000;
        resources_set_value("Sound", 1);
        resources_set_value("SoundDeviceName", "fakepaced");
        resources_set_value("SoundOversample", 1);
        resources_set_value("SoundSpeedAdjustment", 2);
        resources_set_value("SidFilters", 0);
        fake.space = 4000;
        sound_flush(100);
        sound_store(0x18, 15, 0);
        sound_store(0x01, 0x40, 0);
        sound_store(0x06, 0xf0, 0);
        sound_store(0x04, 0x21, 0);
        for (int f = 0; f < 12; f++) {
            // Frames 1, 4, 7 and 10 get room for 100 samples, less than a fragment; the roomy
            // frames after them let the backlog drain.
            fake.space = (tight && f % 3 == 1) ? 100 : 4000;
            maincpu_clk += SOUND_TEST_PAL_CPF;
            sound_flush(100);
        }
        return fake.written;
    };
    const std::vector<int16_t> roomy = record(false);
    const std::vector<int16_t> tight = record(true);
    resources_set_value("SoundSpeedAdjustment", 0);
    // Without this lower bound the comparison might cover nothing but the silence, which would
    // match however the averaging went.
    ASSERT_GT(tight.size(), 3072u + 2000u);  // the silent pre-fill, then the tone
    // The tight run may end with samples still waiting, so it can be shorter. It must not be
    // longer, or the loop would index past the end of roomy.
    ASSERT_LE(tight.size(), roomy.size());
    for (size_t i = 0; i < tight.size(); i++)
        ASSERT_EQ(tight[i], roomy[i]) << "output frame " << i;
}

TEST_F(SoundCore, OversamplingOutOfRangeIsForcedTo3)
{
    LogCapture log;
    // The value is corrected as it is set, with no device open, and reading it back gives the
    // corrected one.
    resources_set_value("SoundOversample", 7);
    EXPECT_TRUE(log.contains("Invalid oversampling factor 7.  Forcing 3.")) << log.text();
    int v = 0;
    resources_get_value("SoundOversample", &v);
    EXPECT_EQ(v, 3);
}

TEST_F(SoundCore, SpaceAboveBufferSizeIsAFragmentProblem)
{
    LogCapture log;
    resources_set_value("SoundDeviceName", "fakepaced");
    fake.space = 0;
    sound_flush(100);
    // Far more than the 8192-sample buffer can hold, so the report cannot be true. The three
    // frames that follow make about 1319 samples, enough for the core to have a fragment to write.
    fake.space = 100000;
    maincpu_clk += 3 * SOUND_TEST_PAL_CPF;
    sound_flush(100);
    EXPECT_TRUE(log.contains("fragment problems.")) << log.text();
    EXPECT_EQ(sound_enabled_value(), 0);
}

TEST_F(SoundCore, DrainedBufferIsRefilled)
{
    LogCapture log;
    resources_set_value("SoundDeviceName", "fakepaced");
    fake.space = 8192;  // whole buffer free: drained
    sound_flush(100);
    // Taken after the open, so that anything written while opening is left out of the difference.
    const int before = (int)fake.written.size();
    maincpu_clk += 3 * SOUND_TEST_PAL_CPF;
    sound_flush(100);
    EXPECT_TRUE(log.contains("Buffer drained")) << log.text();
    // 7680 samples are fifteen of the sixteen fragments. The clock advance accounts for only about
    // 1319 of them, so the rest must be filling.
    EXPECT_EQ((int)fake.written.size() - before, 8192 - 512);
    EXPECT_EQ(sound_enabled_value(), 1);
}

TEST_F(SoundCore, ReadOfAbsentSecondChipFails)
{
    resources_set_value("SoundDeviceName", "fake");
    EXPECT_GE(sound_read(0x1c, 0), 0);
    // The fixture has stereo off, so chip 1 does not exist and the read reports failure instead of
    // a value.
    EXPECT_EQ(sound_read(0x1c, 1), -1);
}

TEST_F(SoundCore, MonoDeviceWithStereoLogsTheWarning)
{
    LogCapture log;
    resources_set_value("SidStereo", 1);
    resources_set_value("SoundDeviceName", "fake");
    // Must be set before the flush, because the channel count is negotiated while the device
    // opens.
    fake.init_channels = 1;
    sound_flush(100);
    EXPECT_TRUE(log.contains("sound device lacks stereo capability")) << log.text();
    // Although the stereo setting is on, the core has dropped to one chip to suit the device.
    EXPECT_EQ(sound_read(0x1c, 1), -1);
}

// A tone at the register value for 440 Hz (PAL), recorded through "wav",
// peaks at 440 Hz; the WAV header is complete after close.
struct ToneCase {
    const char *name;
    BYTE control;
};

class SoundTone : public SoundCore, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(SoundTone, WavRecordingPeaksAt440Hz)
{
    const std::string path = temp_path(GetParam().name) + ".wav";
    SoundTestWav w = sound_test_record_tone(path, GetParam().control);
    // Removed before the assertions, so a failing one leaves no file behind.
    unlink(path.c_str());
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.riff, "RIFF");
    EXPECT_EQ(w.wave, "WAVE");
    EXPECT_EQ(w.fmt, "fmt ");
    EXPECT_EQ(w.data, "data");
    EXPECT_EQ(w.fmt_len, 16u);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate, 22050u);
    EXPECT_EQ(w.byte_rate, 44100u);
    EXPECT_EQ(w.block_align, 2);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.data_len, w.file_size - 44);
    // The RIFF length leaves out the eight bytes of its own tag and length field; the data length
    // leaves out the whole 44-byte header.
    EXPECT_EQ(w.riff_len, w.file_size - 8);
    ASSERT_GT(w.samples.size(), 22050u + 2205u);
    // Skips the first tenth of a second, where the note starts, and keeps exactly one second.
    // Sixty frames give about 26394 samples, enough for the 24255 needed.
    std::vector<double> second(w.samples.begin() + 2205, w.samples.begin() + 2205 + 22050);
    EXPECT_NEAR(sound_test_peak(second, 22050.0), 440.0, 1.0);
}

// The last argument names each case by its waveform in place of an index. Such names must be
// unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Waveforms, SoundTone,
                         ::testing::Values(ToneCase{"triangle", 0x11}, ToneCase{"sawtooth", 0x21},
                                           ToneCase{"pulse", 0x41}),
                         [](const ::testing::TestParamInfo<ToneCase> &i) { return std::string(i.param.name); });

TEST_F(SoundCore, WavKeepsPlaceholdersUntilClose)
{
    const std::string path = temp_path("open.wav");
    resources_set_value("SoundDeviceName", "wav");
    resources_set_value("SoundDeviceArg", path.c_str());
    sound_flush(100);
    sound_test_run_frames(5);
    // Opened while the device is still recording: the lengths at bytes 4 and 40 are not known
    // until close, so both still hold filler.
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    char head[44];
    ASSERT_EQ(fread(head, 1, 44, f), 44u);
    fclose(f);
    EXPECT_EQ(std::string(head + 4, 4), "llll");
    EXPECT_EQ(std::string(head + 40, 4), "llll");
    sound_close();
    unlink(path.c_str());
}

TEST_F(SoundCore, StereoWavHasTwoChannels)
{
    const std::string path = temp_path("stereo.wav");
    // Set before the flush, since the header's channel count follows from how the device was
    // opened.
    resources_set_value("SidStereo", 1);
    resources_set_value("SoundDeviceName", "wav");
    resources_set_value("SoundDeviceArg", path.c_str());
    sound_flush(100);
    sound_test_run_frames(3);
    sound_close();
    SoundTestWav w = sound_test_read_wav(path);
    unlink(path.c_str());
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.block_align, 4);
    // A stereo frame is two 16-bit samples, so a remainder would mean a frame cut in half.
    EXPECT_EQ(w.data_len % 4, 0u);
}

TEST_F(SoundCore, DumpDeviceListsTheStores)
{
    const std::string path = temp_path("log.sid");
    resources_set_value("SoundDeviceName", "dump");
    resources_set_value("SoundDeviceArg", path.c_str());
    sound_flush(100);
    const Clock start = maincpu_clk;
    maincpu_clk = start + 100;
    sound_store(0x18, 15, 0);
    maincpu_clk = start + 130;
    sound_store(0x04, 0x21, 0);
    sound_test_run_frames(1);
    sound_close();
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_TRUE(f);
    char line[256];
    std::vector<std::string> lines;
    std::vector<std::string> states;
    // State lines start with '#', stores do not. fgets keeps the newline, which is why the
    // expected strings end in one.
    while (fgets(line, sizeof line, f))
        (line[0] == '#' ? states : lines).push_back(line);
    fclose(f);
    unlink(path.c_str());
    ASSERT_EQ(lines.size(), 2u);
    // Each store line is the cycles since the previous event, the register and the value, in
    // decimal. The second store comes at 130 - 100 = 30 cycles, and 0x21 prints as 33.
    EXPECT_EQ(lines[0], "100 24 15\n");
    EXPECT_EQ(lines[1], "30 4 33\n");
    // Once a frame the fast engine's state: a clock line and three voices.
    ASSERT_GE(states.size(), 8u);
    EXPECT_EQ(states[0].rfind("#SID: clk=", 0), 0u) << states[0];
    // Each block has four lines, so index 7 is the last voice of the second block: the opening
    // flush gives one block and the frame run gives the next. rfind with position 0 tests for a
    // prefix.
    EXPECT_EQ(states[7].rfind("#SID: V2: e=", 0), 0u) << states[7];
}

TEST_F(SoundCore, RawDeviceWritesMonoSamples)
{
    const std::string path = temp_path("raw.raw");
    resources_set_value("SoundDeviceName", "fs");
    resources_set_value("SoundDeviceArg", path.c_str());
    sound_flush(100);
    sound_test_run_frames(10);
    sound_close();
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fclose(f);
    unlink(path.c_str());
    EXPECT_GT(size, 0);
    // Ten frames make about 4399 samples, which is not a multiple of 512, so a partly filled
    // fragment reaching the file would show here.
    EXPECT_EQ(size % (2 * 512), 0);
}

TEST_F(SoundCore, ClockOverflowKeepsTheSamplePosition)
{
    resources_set_value("SoundDeviceName", "fake");
    sound_flush(100);
    maincpu_clk += 4470;
    const int before = sound_sample_position();
    // The core is told first and the clock is then moved back by the same amount. A different
    // amount in either place would shift the position. The clock stands at 5470 here, so the
    // subtraction cannot wrap.
    sound_clk_overflow(1000, nullptr);
    maincpu_clk -= 1000;
    EXPECT_EQ(sound_sample_position(), before);
}

}  // namespace

namespace {

TEST_F(SoundCore, UnwritableRecordingFileSwitchesSoundOff)
{
    for (const char *dev : {"wav", "fs", "dump"}) {
        sound_close();
        // The previous device's failure has switched sound off, so it must be on again for the
        // next one to be tried at all.
        resources_set_value("Sound", 1);
        LogCapture log;
        resources_set_value("SoundDeviceName", dev);
        resources_set_value("SoundDeviceArg", "/nonexistent-dir/x");
        sound_flush(100);
        EXPECT_TRUE(log.contains("Cannot create `/nonexistent-dir/x'")) << log.text();
        EXPECT_TRUE(log.contains(std::string("initialization failed for device `") + dev + "'.")) << log.text();
        EXPECT_EQ(sound_enabled_value(), 0);
    }
}

}  // namespace

namespace {

TEST_F(SoundCore, TwoDrainsInOneSecondSuspendSound)
{
    LogCapture log;
    resources_set_value("SoundSuspendTime", 5);
    resources_set_value("SoundDeviceName", "fakepaced");
    // The fake never uses up space, so it goes on looking completely empty and each later flush
    // with a fragment to write counts as a drain.
    fake.space = 8192;
    sound_flush(100);
    // Two drains, the second within the same wall-clock second (retry once
    // if the second ticked over in between).
    for (int attempt = 0; attempt < 2 && !log.contains("buffer overruns"); attempt++)
        for (int i = 0; i < 2; i++) {
            maincpu_clk += 3 * SOUND_TEST_PAL_CPF;
            sound_flush(100);
        }
    EXPECT_TRUE(log.contains("suspend, disabling sound for 5 secs (buffer overruns)")) << log.text();
    // While suspended no device is opened and reads fail.
    maincpu_clk += SOUND_TEST_PAL_CPF;
    sound_flush(100);
    EXPECT_EQ(sound_read(0x1b, 0), -1);
    // Clearing the time ends the suspension at once, so the next read can open the device again.
    // It also keeps the setting from reaching later tests, as the fixture does not reset it.
    resources_set_value("SoundSuspendTime", 0);
    EXPECT_GE(sound_read(0x1b, 0), 0);
}

TEST_F(SoundCore, WarpDropsSamplesOfPacedDevices)
{
    resources_set_value("SoundDeviceName", "fakepaced");
    fake.space = 4096;
    sound_flush(100);
    // Opening may already have written samples, so the count starts after it. The five frames
    // below make about 2199 samples, more than four fragments, which would show up if they were
    // not dropped.
    const size_t before = fake.written.size();
    sound_set_warp_mode(1);
    for (int i = 0; i < 5; i++) {
        maincpu_clk += SOUND_TEST_PAL_CPF;
        sound_flush(0);
    }
    sound_set_warp_mode(0);
    EXPECT_EQ(fake.written.size(), before);
}

}  // namespace

namespace {

// Backs a stand-alone "WarpMode" setting, so the test can see what the sound core asks for. It
// sits at namespace scope because the resource table keeps its address.
int sound_test_warp = 0;
int sound_test_set_warp(int value, int)
{
    sound_test_warp = value;
    return 0;
}
const Resource sound_test_warp_resources[] = {
    resource_int("WarpMode", 0, &sound_test_warp, sound_test_set_warp),
    RESOURCE_LIST_END,
};

TEST_F(SoundCore, PlayerRecordsAtFullSpeedOnlyWithoutAWindow)
{
    // Rendering a tune to a file in console mode needs no real time; in
    // the player's window a recording keeps the speed the user hears.
    resources_register(sound_test_warp_resources);
    const std::string path = temp_path("melo.wav");
    melo_mode = 1;
    for (int console : {0, 1}) {
        sound_close();
        console_mode = console;
        // Cleared before the open, so that a 1 afterwards can only come from the flush below.
        sound_test_warp = 0;
        resources_set_value("Sound", 1);
        resources_set_value("SoundDeviceName", "wav");
        resources_set_value("SoundDeviceArg", path.c_str());
        sound_flush(100);
        EXPECT_EQ(sound_test_warp, console) << "console " << console;
    }
    sound_close();
    melo_mode = 0;
    // The shared set-up assigns this only once per process, so it has to be put back by hand for
    // the tests that follow.
    console_mode = 1;
    unlink(path.c_str());
}

}  // namespace
