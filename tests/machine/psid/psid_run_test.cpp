// The player mode end to end with the real Kernal: the run harness plays a
// tune made here into a WAV recording, and a player started in a child
// process switches songs through PSIDTune while it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/main.h"
#include "core/resources.h"
#include "machine/machine.h"
#include "machine/mem.h"
#include "machine/psid/psid.h"
#include "harness.h"
#include "testdata.h"

namespace {

// The tune at $1000: init keeps the song index at $1100, clears the play
// counter at $1101/$1102 and starts a 440 Hz triangle on voice 1 (PAL
// frequency register $1D45); play at $1030 counts its calls.
std::vector<unsigned char> tone_tune(int songs, unsigned int speed)
{
    std::vector<unsigned char> data(0x110, 0);
    const unsigned char init[] = {
        0x8D, 0x00, 0x11,        // STA $1100
        0xA9, 0x00,              // LDA #0
        0x8D, 0x01, 0x11,        // STA $1101
        0x8D, 0x02, 0x11,        // STA $1102
        0xA9, 0x45, 0x8D, 0x00, 0xD4,  // frequency low
        0xA9, 0x1D, 0x8D, 0x01, 0xD4,  // frequency high
        0xA9, 0x00, 0x8D, 0x05, 0xD4,  // attack 0, decay 0
        0xA9, 0xF0, 0x8D, 0x06, 0xD4,  // sustain 15, release 0
        0xA9, 0x11, 0x8D, 0x04, 0xD4,  // triangle, gate
        0xA9, 0x0F, 0x8D, 0x18, 0xD4,  // volume 15
        0x60,
    };
    const unsigned char play[] = {0xEE, 0x01, 0x11, 0xD0, 0x03, 0xEE, 0x02, 0x11, 0x60};
    std::memcpy(data.data(), init, sizeof init);
    std::memcpy(data.data() + 0x30, play, sizeof play);

    std::vector<unsigned char> f = {'P', 'S', 'I', 'D', 0, 2, 0, 0x7C, 0x10, 0x00, 0x10, 0x00, 0x10, 0x30,
                                    0, (unsigned char)songs, 0, 1,
                                    (unsigned char)(speed >> 24), (unsigned char)(speed >> 16),
                                    (unsigned char)(speed >> 8), (unsigned char)speed};
    for (const char *text : {"Test tone", "ORBA tests", "2026"}) {
        std::string t(text);
        t.resize(32, '\0');
        f.insert(f.end(), t.begin(), t.end());
    }
    f.insert(f.end(), {0, 0x14, 0, 0, 0, 0});  // PAL, 6581; driver space found by the loader
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

std::string make_temp_dir()
{
    char tmpl[] = "/tmp/psid-run-test-XXXXXX";
    char *dir = mkdtemp(tmpl);
    return dir ? dir : "";
}

void write_file(const std::string &path, const std::vector<unsigned char> &data)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)data.data(), (std::streamsize)data.size());
}

std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Mono 16-bit samples of a WAV file (empty when it is not one).
std::vector<short> wav_samples(const std::vector<unsigned char> &f, int *rate)
{
    std::vector<short> samples;
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
        return samples;
    size_t pos = 12;
    int channels = 0, bits = 0;
    while (pos + 8 <= f.size()) {
        size_t len = f[pos + 4] | f[pos + 5] << 8 | f[pos + 6] << 16 | (size_t)f[pos + 7] << 24;
        const unsigned char *body = f.data() + pos + 8;
        if (std::memcmp(f.data() + pos, "fmt ", 4) == 0 && len >= 16) {
            channels = body[2] | body[3] << 8;
            *rate = body[4] | body[5] << 8 | body[6] << 16 | body[7] << 24;
            bits = body[14] | body[15] << 8;
        } else if (std::memcmp(f.data() + pos, "data", 4) == 0) {
            if (channels != 1 || bits != 16)
                return samples;
            len = std::min(len, f.size() - pos - 8);
            for (size_t i = 0; i + 1 < len; i += 2)
                samples.push_back((short)(body[i] | body[i + 1] << 8));
            return samples;
        }
        pos += 8 + len + (len & 1);
    }
    return samples;
}

class PsidRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        for (const char *f : {"tune.sid", "out.wav", "dump.bin"})
            std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    // Plays the tune for `frames` frames; returns the song index and the
    // play counter that the tune left in RAM.
    RunResult play(const std::vector<unsigned char> &tune, const char *frames,
                   std::vector<std::string> extra = {})
    {
        write_file(dir + "/tune.sid", tune);
        std::vector<std::string> args = {"--frames", frames, "--dump", "$1100:3", dir + "/dump.bin", "--",
                                         "-directory", testdata_path("roms/C64"), "-melo", "-console",
                                         "-sound", "-sounddev", "wav", "-soundarg", dir + "/out.wav"};
        if (warp)
            args.insert(args.begin(), "--warp");
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir + "/tune.sid");
        return run_harness(args);
    }
    int song_index() { return dump().size() == 3 ? dump()[0] : -1; }
    int play_calls()
    {
        std::vector<unsigned char> d = dump();
        return d.size() == 3 ? d[1] | d[2] << 8 : -1;
    }
    std::vector<unsigned char> dump() { return read_file(dir + "/dump.bin"); }
    std::string dir;
    bool warp = false;
};

TEST_F(PsidRunTest, RecordsTheToneAndPlaysFiftyTimesASecond)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    RunResult r = play(tone_tune(3, 0), "250");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Melo: Using VICII interrupt\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Melo: Playing tune 1 out of 3 (default=1)\n"), std::string::npos) << r.output;
    // 250 PAL frames are 250 * 19656 / 985248 = 4.988 emulated seconds; the
    // first frame passes in the Kernal's reset before the driver runs.
    EXPECT_EQ(song_index(), 0);
    EXPECT_GE(play_calls(), 248);
    EXPECT_LE(play_calls(), 250);

    int rate = 0;
    std::vector<short> s = wav_samples(read_file(dir + "/out.wav"), &rate);
    ASSERT_EQ(rate, 44100);
    ASSERT_GT(s.size(), 4u * 44100u);
    // The second to fourth second: the level swings and the tone is 440 Hz.
    std::vector<short> part(s.begin() + 44100, s.begin() + 4 * 44100);
    double mean = 0;
    short lo = 32767, hi = -32768;
    for (short v : part) {
        mean += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    mean /= (double)part.size();
    EXPECT_GT(hi - lo, 4000);
    int crossings = 0;
    for (size_t i = 1; i < part.size(); i++)
        if ((part[i - 1] - mean) * (part[i] - mean) < 0)
            crossings++;
    double frequency = crossings / 2.0 / 3.0;
    EXPECT_NEAR(frequency, 440.0, 4.0);
}

// The player mode's options have no -warp; the harness's --warp still
// runs the tune far above real time, every frame played.
TEST_F(PsidRunTest, HarnessWarpRunsThePlayerAboveRealTime)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    warp = true;
    RunResult r = play(tone_tune(3, 0), "500");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GE(play_calls(), 498);
    EXPECT_LE(play_calls(), 500);
    size_t at = r.output.find(" speed ");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_GT(std::atof(r.output.c_str() + at + 7), 1.5) << r.output;
}

TEST_F(PsidRunTest, SpeedBitPlaysFromTheCiaTimer)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    RunResult r = play(tone_tune(3, 0x2), "250", {"-tune", "2"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Melo: Using CIA 1 interrupt\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Melo: Playing tune 2 out of 3 (default=1)\n"), std::string::npos) << r.output;
    EXPECT_EQ(song_index(), 1);
    // Timer A at $4025 underflows every 16422 cycles: 4914000 / 16422 = 299.2.
    EXPECT_GE(play_calls(), 297);
    EXPECT_LE(play_calls(), 300);
}

TEST_F(PsidRunTest, InvalidFileEndsStartUp)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    std::vector<unsigned char> bad = tone_tune(3, 0);
    bad[5] = 7;
    RunResult r = play(bad, "10");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Melo: Error - Unknown PSID version number: 7.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("' is not a valid PSID file.\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("frames "), std::string::npos) << r.output;
}

// --- PSIDTune while the player runs -----------------------------------------

int observed_frames;
int report_fd = -1;

// At frame 20 selects song 3; at frame 70 reports the tune's RAM and the
// song the driver was given, then ends the child.
void switching_observer()
{
    observed_frames++;
    if (observed_frames == 20)
        resources_set_value("PSIDTune", 3);
    if (observed_frames == 70) {
        WORD b = psid_driver_address();
        unsigned char report[4] = {mem_ram[0x1100], mem_ram[0x1101], mem_ram[0x1102], mem_ram[b + 12]};
        if (write(report_fd, report, sizeof report) != (ssize_t)sizeof report)
            _exit(2);
        _exit(0);
    }
}

TEST_F(PsidRunTest, PsidTuneSelectsAnotherSongAndRestarts)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    write_file(dir + "/tune.sid", tone_tune(3, 0));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        report_fd = fds[1];
        std::string roms = testdata_path("roms/C64");
        std::string tune = dir + "/tune.sid";
        const char *args[] = {"orba", "-console", "-logfile", "/dev/null", "-melo", "-sounddev", "dummy",
                              "-directory", roms.c_str(), tune.c_str(), nullptr};
        machine_set_frame_observer(switching_observer);
        main_program(10, (char **)args);
        _exit(3);  // start-up failed
    }
    close(fds[1]);
    unsigned char report[4] = {0, 0, 0, 0};
    ssize_t n = read(fds[0], report, sizeof report);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(n, 4) << "child status " << status;
    EXPECT_EQ(report[3], 3);  // the driver was given song 3
    EXPECT_EQ(report[0], 2);  // init ran again with index 2
    // The counter started again with the new song: about 50 frames ago.
    int calls = report[1] | report[2] << 8;
    EXPECT_GE(calls, 45);
    EXPECT_LE(calls, 50);
}

}  // namespace
