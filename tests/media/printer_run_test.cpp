// The serial printer end to end: the real Kernal and BASIC print to device 4
// through the serial traps while the harness types; the ROMs come from the
// shared test data.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "temp_dir.h"
#include "testdata.h"

namespace {

TEST(PrinterRunTest, PrintToDeviceFourReachesTheTextFile)
{
    if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/C64/basic")
        || !testdata_exists("roms/C64/chargen"))
        GTEST_SKIP() << "C64 ROM images not found below " << testdata_path("roms/C64");
    TempDir dir;
    std::string out = dir.file("out.txt");
    RunResult r = run_harness({"--frames", "300", "--warp", "--type", "OPEN4,4:PRINT#4,\"HI\":CLOSE4\\n", "--",
                               "-directory", testdata_path("roms/C64"), "-logfile", "-", "-printer4",
                               "-prtxtdev1", out});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_text_file(out), "HI\r\n");
    // OPEN without a file name sends nothing to the printer: PRINT# opens it.
    EXPECT_NE(r.output.find("Auto-opening printer #4."), std::string::npos) << r.output;
}

// The user-port printer switched on by an option opens once start-up is
// done: an output option after -pruser still counts, and the graphics
// output (not ready while options are read) can be chosen.
TEST(PrinterRunTest, UserPortPrinterUsesTheOptionsThatFollowIt)
{
    if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/C64/basic")
        || !testdata_exists("roms/C64/chargen"))
        GTEST_SKIP() << "C64 ROM images not found below " << testdata_path("roms/C64");
    TempDir dir;
    std::string out = dir.file("userport.txt");
    // Port B as output, then each byte latched and strobed on PA2.
    const char *program = "10 POKE56579,255:FORI=1TO2:POKE56577,64+I\n"
                          "20 POKE56576,PEEK(56576)AND251:POKE56576,PEEK(56576)OR4:NEXT\nRUN\n";
    RunResult r = run_harness({"--frames", "600", "--warp", "--type", program, "--", "-directory",
                               testdata_path("roms/C64"), "-logfile", "-", "-pruser", "-prtxtdev1", out});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_text_file(out), "AB");

    r = run_harness({"--frames", "10", "--", "-directory", testdata_path("roms/C64"), "-logfile", "-",
                     "-pruseroutput", "graphics", "-pruser"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("not valid"), std::string::npos) << r.output;
}

}  // namespace
