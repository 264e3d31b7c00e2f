// The run harness's monitor options on the real machine: lines typed into
// the monitor after the frames, "x" once they run out, more frames after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "testdata.h"

namespace {

// Everything in harness_args must be for the harness itself, as the "--" added here ends its
// options and the ROM folders follow for the emulator.
std::vector<std::string> with_roms(std::vector<std::string> harness_args)
{
    harness_args.push_back("--");
    harness_args.push_back("-directory");
    harness_args.push_back(testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"));
    return harness_args;
}

// The search resumes one character after the start of each hit, so overlapping matches count: "aa"
// is found twice in "aaa".
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(OrbaRunMonitorTest, PrintsAnExpression)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    RunResult r = run_harness(with_roms({"--warp", "--frames", "100", "--monitor", "p 2+3*4"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n** Monitor\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\t14\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("frames 100 "), std::string::npos) << r.output;
}

TEST(OrbaRunMonitorTest, StepReentersAndTheMachineRunsOn)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    // The z executes one instruction and comes back to the monitor, which gives the second banner;
    // with the lines used up the machine runs 3 more frames, 100 + 3 = 103.
    RunResult r = run_harness(with_roms({"--warp", "--frames", "100", "--monitor", "r X = 5\\nz", "--then", "3"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count(r.output, "** Monitor"), 2u) << r.output;
    // One instruction: CMP ($C1),Y of the Kernal's memory test, two bytes.
    EXPECT_NE(r.output.find("\n** Monitor\n.C:fd7e "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("frames 103 "), std::string::npos) << r.output;
}

TEST(OrbaRunMonitorTest, BreakpointInTheKernalInterruptHandler)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    // The Kernal enables its timer interrupt about 115 frames after reset.
    RunResult r = run_harness(with_roms({"--warp", "--frames", "120", "--monitor", "break ea31", "--then", "3"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("BREAK: 1 A:$ea31   enabled\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("#1 (Break) .C:ea31   20 EA FF   JSR $FFEA\n"), std::string::npos) << r.output;
}

// Red, green and blue of the pixel at (x, y) of a palette BMP (4 or 8 bits,
// rows bottom up), or {-1} when the file is not one.
std::vector<int> bmp_pixel(const std::string &path, int x, int y)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) { return (int)(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24); };
    // The size check comes before any u32 call, which reads d without a bounds check; 54 bytes are
    // the file header of 14 plus the info header of 40.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M')
        return {-1};
    int offset = u32(10), width = u32(18), height = u32(22), bpp = d[28] | d[29] << 8;
    if ((bpp != 4 && bpp != 8) || x >= width || y >= height)
        return {-1};
    // Rows are padded to whole 4-byte units: 5 pixels of 4 bits are 20 bits, and (20 + 31) / 32 *
    // 4 gives 4 bytes.
    size_t row = (size_t)(((width * bpp + 31) / 32) * 4);
    size_t at = (size_t)offset + (size_t)(height - 1 - y) * row + (size_t)(x * bpp / 8);
    if (at >= d.size())
        return {-1};
    // With 4 bits a byte holds two pixels, the left one (even x) in the high half.
    int index = bpp == 8 ? d[at] : (x % 2 == 0 ? d[at] >> 4 : d[at] & 15);
    size_t entry = 54 + (size_t)index * 4;
    // Palette entries are stored blue, green, red, unused, so they are read backwards.
    return {d[entry + 2], d[entry + 1], d[entry]};
}

TEST(OrbaRunMonitorTest, AssembledProgramTurnsTheBorderGreen)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    char tmpl[] = "/tmp/orba-monitor-run-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string shot = std::string(tmpl) + "/b.bmp";
    // Not in warp mode: warp skips drawing the frames.
    RunResult r = run_harness(with_roms({"--frames", "100", "--monitor",
                                         "a c000 lda #$05: sta $d020: jmp $c000\\ng c000", "--then", "5",
                                         "--screenshot", shot}));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<int> border = bmp_pixel(shot, 2, 2);
    // bmp_pixel returns a single -1 on failure, so the size must be 3 before border[1] and
    // border[2] are read.
    ASSERT_EQ(border.size(), 3u) << r.output;
    // The margin of 40 asks only for a clearly green pixel, not for the exact values of one
    // palette.
    EXPECT_GT(border[1], border[0] + 40) << "green above red";
    EXPECT_GT(border[1], border[2] + 40) << "green above blue";
    // rmdir removes only an empty folder, so the picture goes first.
    std::remove(shot.c_str());
    rmdir(tmpl);
}

TEST(OrbaRunMonitorTest, QuitEndsTheProgram)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    RunResult r = run_harness(with_roms({"--warp", "--frames", "10", "--monitor", "quit"}));
    EXPECT_EQ(r.status, 0) << r.output;
    // An exit status of 0 alone would not tell quit from a normal run; the absent report line
    // does.
    EXPECT_EQ(r.output.find("frames "), std::string::npos) << "quit ends before the reports: " << r.output;
}

TEST(OrbaRunMonitorTest, ThenNeedsMonitor)
{
    EXPECT_EQ(run_harness({"--then", "3"}).status, 2);
}

}  // namespace
