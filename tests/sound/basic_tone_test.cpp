// The whole machine with the real ROMs: a BASIC program typed through the
// run harness pokes the SID to play 440 Hz (PAL register value 7493) and
// the "wav" device records it; the recording's spectral peak is at 440 Hz
// for the triangle, sawtooth and pulse waveforms, with both engines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sound_fixture.h"
#include "testdata.h"

namespace {

// The name ends up in both the test name and the recording's file name. The control value is a
// waveform bit plus the gate bit 1: 16 + 1, 32 + 1 or 64 + 1.
struct BasicCase {
    const char *name;
    int control;
    bool mirel;
};

class BasicTone : public ::testing::TestWithParam<BasicCase> {};

// Returns the exit status of the program, or -1 if a signal ended it.
int run_harness(const std::vector<std::string> &args)
{
    // The pointers refer to the strings in `args`, which must stay unchanged until execv. The list
    // has to end with a null pointer.
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", 1);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execv(argv[0], (char *const *)argv.data());
        // Reached only if execv fails. _exit keeps the child from flushing output buffers copied
        // from the test program.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(BasicTone, RecordingPeaksAt440Hz)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    const std::string harness = test_binary_dir() + "/tools/orba-run";
    if (access(harness.c_str(), X_OK) != 0)
        GTEST_SKIP() << "run harness " << harness << " not built";
    const BasicCase &c = GetParam();
    // The process number and case name keep tests that run at the same time from sharing a file.
    const std::string wav = "/tmp/orba_basic_" + std::to_string(getpid()) + "_" + c.name + ".wav";
    // The frequency is 69 + 29 * 256 = 7493, and a high byte of 8 makes the pulse width 2048 of
    // 4096, a square wave. The control register comes last, so the gate opens when all else is
    // set.
    const std::string program = "POKE54296,15:POKE54277,0:POKE54278,240:POKE54274,0:POKE54275,8\n"
                                "POKE54272,69:POKE54273,29:POKE54276," + std::to_string(c.control) + "\n";
    const std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    // Arguments before "--" are for the harness, those after it for the emulator.
    std::vector<std::string> args = {harness, "--warp", "--frames", "400", "--type", program, "--",
                                     "-directory", roms, "-sound", "-sounddev", "wav", "-soundarg", wav,
                                     c.mirel ? "-mirel" : "+mirel"};
    if (c.mirel) {
        args.push_back("-mirelsamp");
        args.push_back("1");
    }
    ASSERT_EQ(run_harness(args), 0);
    SoundTestWav w = sound_test_read_wav(wav);
    unlink(wav.c_str());
    ASSERT_TRUE(w.ok);
    // The length in the header must cover everything after the 44 header bytes.
    EXPECT_EQ(w.data_len, w.file_size - 44);
    ASSERT_GT(w.samples.size(), 3u * 22050u);
    // The last second: the tone is steady there.
    std::vector<double> last(w.samples.end() - 22050, w.samples.end());
    double lo = last[0], hi = last[0];
    for (double v : last) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Without a real swing in the samples, a spectral peak would mean nothing.
    ASSERT_GT(hi - lo, 1000) << "no tone recorded";
    EXPECT_NEAR(sound_test_peak(last, w.rate), 440.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Waveforms, BasicTone,
                         ::testing::Values(BasicCase{"triangle", 17, false}, BasicCase{"sawtooth", 33, false},
                                           BasicCase{"pulse", 65, false}, BasicCase{"mirel_triangle", 17, true},
                                           BasicCase{"mirel_sawtooth", 33, true}, BasicCase{"mirel_pulse", 65, true}),
                         [](const ::testing::TestParamInfo<BasicCase> &i) { return std::string(i.param.name); });

}  // namespace
