// The recording devices: a recording goes on when sound is switched off and
// on again (or a setting reopens the device) in the same run, and a "wav"
// recording that reaches the 4 GB its 32-bit lengths can describe stops at a
// whole frame, says so, and closes with lengths that are true. For that one
// the disk is spared: the data writes go to a stand-in through the platform
// table, the header reaches the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/platform/platform.h"
#include "sound_fixture.h"
#include "temp_dir.h"

namespace {

uint64_t data_bytes;  // what the stand-in took

size_t count_fwrite(const void *data, size_t size, size_t n, FILE *f)
{
    if (size * n <= 44)
        return fwrite(data, size, n, f);  // the header and its lengths
    data_bytes += size * n;
    return n;
}

uint32_t le32(const std::string &s, size_t at)
{
    return (uint32_t)(BYTE)s[at] | (uint32_t)(BYTE)s[at + 1] << 8 | (uint32_t)(BYTE)s[at + 2] << 16
           | (uint32_t)(BYTE)s[at + 3] << 24;
}

TEST(SoundDevWav, RecordingStopsAtTheFourGigabyteLimit)
{
    sound_test_setup();
    const SoundDevice *wav = sound_find_device("wav");
    ASSERT_NE(wav, nullptr);
    TempDir dir;
    const std::vector<int16_t> chunk(1 << 20, 0x1234);

    struct Case {
        int channels;
        uint32_t data_length;  // whole frames below 4 GB - 36
    } cases[] = {{1, 4294967258u}, {2, 4294967256u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string path = dir.file("big.wav");
        int rate = 44100, fragment = 1024, fragments = 8, channels = c.channels;
        ASSERT_EQ(wav->init(path.c_str(), &rate, &fragment, &fragments, &channels), 0);
        data_bytes = 0;
        platform_sys.fwrite = count_fwrite;
        LogCapture log;
        int calls = 0, result = 0;
        while (result == 0 && calls < 5000) {
            result = wav->write(const_cast<int16_t *>(chunk.data()), (int)chunk.size());
            calls++;
        }
        wav->close();
        platform_syscalls_reset();

        EXPECT_EQ(result, 1) << "the write that reaches the limit fails";
        EXPECT_EQ(calls, 2048);
        EXPECT_EQ(data_bytes, c.data_length) << "what fits is written, up to a whole frame";
        EXPECT_NE(log.text().find("The WAV recording has reached the 4 GB a WAV file can hold; recording stops."),
                  std::string::npos)
            << log.text();
        const std::string head = read_text_file(path);
        ASSERT_EQ(head.size(), 44u);
        EXPECT_EQ(le32(head, 40), c.data_length);
        EXPECT_EQ(le32(head, 4), c.data_length + 36);
        unlink(path.c_str());
    }
}

// Sound off and on, as from the menu, in the middle of a recording: the
// file holds both parts. A changed rate starts the file again, as a new
// recording of another format must.
TEST(SoundDevRecording, GoesOnAfterSoundOffAndOn)
{
    sound_test_setup();
    TempDir dir;
    for (const char *device : {"wav", "fs", "dump"}) {
        SCOPED_TRACE(device);
        const std::string path = dir.file(std::string("rec.") + device);
        sound_close();
        resources_set_value("SoundSampleRate", 22050);
        resources_set_value("SoundDeviceName", device);
        resources_set_value("SoundDeviceArg", path.c_str());
        resources_set_value("Sound", 1);
        sound_flush(100);
        sound_store(0x18, 15, 0);
        sound_test_run_frames(30);
        resources_set_value("Sound", 0);
        sound_flush(100);
        const size_t first = read_text_file(path).size();
        ASSERT_GT(first, 1000u);

        resources_set_value("Sound", 1);
        sound_flush(100);
        sound_store(0x18, 14, 0);
        sound_test_run_frames(30);
        sound_close();
        const std::string both = read_text_file(path);
        EXPECT_GT(both.size(), first + 1000) << "the second part follows the first";
        if (std::string(device) == "wav") {
            SoundTestWav w = sound_test_read_wav(path);
            ASSERT_TRUE(w.ok);
            EXPECT_EQ(w.data_len + 44, w.file_size);
            EXPECT_EQ(w.riff_len, w.data_len + 36);

            resources_set_value("SoundSampleRate", 44100);
            sound_flush(100);
            sound_test_run_frames(30);
            sound_close();
            w = sound_test_read_wav(path);
            ASSERT_TRUE(w.ok);
            EXPECT_EQ(w.rate, 44100u);
            EXPECT_LT(w.file_size, both.size() + 44100u) << "a new file at the new rate";
            EXPECT_EQ(w.data_len + 44, w.file_size);
        }
        if (std::string(device) == "dump") {
            EXPECT_NE(both.find(" 24 15\n"), std::string::npos);
            EXPECT_NE(both.find(" 24 14\n"), std::string::npos);
        }
    }
    resources_set_value("SoundDeviceArg", "");
    resources_set_value("SoundDeviceName", "");
}

}  // namespace
