// Host sound devices under SDL's dummy audio driver: "dx" and "wmm" open,
// their free space follows the queue, and opening with no audio output at
// all fails with the device's message.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <vector>

#include "sound_fixture.h"
#include "sound/hostaudio.h"
#include "ui/ui.h"

namespace {

class HostDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound_test_setup();
        sound_close();
        resources_set_value("Sound", 1);
        resources_set_value("SoundSampleRate", 22050);
        resources_set_value("SoundBufferSize", 350);
        resources_set_value("SidStereo", 0);
        resources_set_value("SidUseMirel", 0);
        maincpu_clk = 1000;
    }
    void TearDown() override
    {
        sound_close();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

TEST_F(HostDevice, DxOpensAndPrefillsTheRing)
{
    LogCapture log;
    resources_set_value("SoundDeviceName", "dx");
    sound_flush(100);
    ASSERT_TRUE(log.contains("Opened device `dx'")) << log.text();
    // Opened with all but one fragment queued (silence), the rest pre-filled
    // by the core: at most one fragment is free.
    const uint32_t queued = hostaudio_queued_bytes();
    EXPECT_GE(queued, (uint32_t)(8192 - 2 * 512) * 2);
    EXPECT_LE(queued, (uint32_t)8192 * 2);
}

TEST_F(HostDevice, BufferspaceFollowsTheQueue)
{
    for (const char *name : {"dx", "wmm"}) {
        const SoundDevice *dev = sound_find_device(name);
        ASSERT_TRUE(dev) << name;
        int rate = 22050, frag = 512, count = 16, channels = 1;
        ASSERT_EQ(dev->init(nullptr, &rate, &frag, &count, &channels), 0) << name;
        std::vector<int16_t> block(1024, 100);
        // "wmm" starts its silent ring with the first write.
        ASSERT_EQ(dev->write(block.data(), 1024), 0) << name;
        const int space = dev->bufferspace();
        // One fragment short of the ring was silence, plus the 1024 frames.
        EXPECT_LE(space, 8192 - (8192 - 512) - 1024 + 512 + 8) << name;
        EXPECT_GE(space, 0) << name;
        SDL_Delay(120);  // the host plays about 2600 frames meanwhile
        const int later = dev->bufferspace();
        EXPECT_GT(later, space + 1000) << name;
        EXPECT_LT(later, space + 6000) << name;
        ASSERT_EQ(dev->write(block.data(), 1024), 0) << name;
        EXPECT_NEAR(dev->bufferspace(), later - 1024, 600) << name;
        dev->close();
    }
}

TEST_F(HostDevice, WmmStartsOnTheFirstWrite)
{
    LogCapture log;
    resources_set_value("SoundDeviceName", "wmm");
    sound_flush(100);
    ASSERT_TRUE(log.contains("Opened device `wmm'")) << log.text();
    EXPECT_EQ(hostaudio_queued_bytes(), 0u);  // not playing until written
    // Frames of sound: the first write starts the silent ring.
    for (int i = 0; i < 3; i++) {
        maincpu_clk += SOUND_TEST_PAL_CPF;
        sound_flush(100);
    }
    EXPECT_GT(hostaudio_queued_bytes(), 0u);
}

TEST_F(HostDevice, NoAudioOutputSwitchesSoundOff)
{
    for (const char *name : {"dx", "wmm"}) {
        sound_close();
        resources_set_value("Sound", 1);
        LogCapture log;
        setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
        resources_set_value("SoundDeviceName", name);
        sound_flush(100);
        // One line, naming the library's device and giving its reason.
        const std::string line = std::string("Sound: initialization failed for device `") + name
                                 + "': cannot open the SDL audio device: ";
        EXPECT_TRUE(log.contains(line)) << log.text();
        EXPECT_EQ(log.text().find("Sound: initialization"), log.text().rfind("Sound: initialization"));
        EXPECT_FALSE(log.contains("DirectSound")) << log.text();
        EXPECT_FALSE(log.contains("waveout")) << log.text();
        int on = -1;
        resources_get_value("Sound", &on);
        EXPECT_EQ(on, 0);
    }
}

TEST_F(HostDevice, NoAudioOutputWithAWindowShowsNoBoxButANote)
{
    // With a window (not console mode) the failure is a note in the titles,
    // never a box that holds up the start: nothing is asked or printed.
    console_mode = 0;
    ui_display_title_note(nullptr);
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    resources_set_value("SoundDeviceName", "dx");
    LogCapture log;
    testing::internal::CaptureStderr();
    sound_flush(100);
    std::string err = testing::internal::GetCapturedStderr();
    console_mode = 1;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(log.contains("initialization failed for device `dx'")) << log.text();
    EXPECT_EQ(ui_get_title_note(), std::string(" (no sound)"));
    ui_display_title_note(nullptr);
}

TEST_F(HostDevice, TheAudioLibraryPrintsNothingOnTheTerminal)
{
    // The ALSA driver on a machine without a card complains on standard
    // error while SDL probes it; none of that may reach the user.
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    resources_set_value("SoundDeviceName", "dx");
    LogCapture log;
    testing::internal::CaptureStderr();
    sound_flush(100);
    sound_close();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
}

}  // namespace
