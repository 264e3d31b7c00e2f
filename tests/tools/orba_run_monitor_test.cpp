// The run harness's monitor options on the real machine: lines typed into
// the monitor after the frames, "x" once they run out, more frames after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "testdata.h"

namespace {

std::vector<std::string> with_roms(std::vector<std::string> harness_args)
{
    harness_args.push_back("--");
    harness_args.push_back("-directory");
    harness_args.push_back(testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"));
    return harness_args;
}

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
    RunResult r = run_harness(with_roms({"--warp", "--frames", "100", "--monitor", "r X = 5\\nz", "--then", "3"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count(r.output, "** Monitor"), 2u) << r.output;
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

TEST(OrbaRunMonitorTest, QuitEndsTheProgram)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    RunResult r = run_harness(with_roms({"--warp", "--frames", "10", "--monitor", "quit"}));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("frames "), std::string::npos) << "quit ends before the reports: " << r.output;
}

TEST(OrbaRunMonitorTest, ThenNeedsMonitor)
{
    EXPECT_EQ(run_harness({"--then", "3"}).status, 2);
}

}  // namespace
