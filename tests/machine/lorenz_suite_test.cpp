// Two programs of Wolfgang Lorenz's C64 test suite run on the whole machine
// with the real ROMs: the processor port ($00/$01, bits 6 and 7 included)
// and NMIs against the instruction being executed (an NMI during BRK takes
// over its vector). Each program is put on a disk image made here, the
// harness autostarts it, and the screen must show its " - OK". The
// programs and the ROMs come from the shared test data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../media/disk_fixture.h"
#include "harness.h"
#include "testdata.h"

namespace {

class LorenzSuiteTest : public ::testing::Test {
protected:
    DiskTempDir dir;

    void SetUp() override
    {
        ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
        ORBA_REQUIRE_TESTDATA("roms/C64/basic");
        ORBA_REQUIRE_TESTDATA("roms/C64/chargen");
    }

    // Autostarts the program from a fresh disk and returns the screen.
    std::string run_program(const std::string &name, long frames)
    {
        std::vector<unsigned char> prg = disk_read_bytes(testdata_path("testsuites/lorenz-subset/" + name));
        EXPECT_GT(prg.size(), 2u);
        std::string image = dir.file(name + ".d64");
        disk_make_formatted(image, DISK_IMAGE_TYPE_D64, 35, "LORENZ", "LZ");
        Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
        EXPECT_NE(drive, nullptr);
        if (drive == nullptr)
            return "";
        std::string upper;
        for (char c : name)
            upper += (char)toupper((unsigned char)c);
        EXPECT_EQ(disk_save(drive, upper, prg), 0);
        vdrive_close_image_temporary(drive);

        std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
        RunResult r = run_harness(
            {"--frames", std::to_string(frames), "--warp", "--screen-text", "--", "-directory", roms, image});
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
};

TEST_F(LorenzSuiteTest, ProcessorPort)
{
    ORBA_REQUIRE_TESTDATA("testsuites/lorenz-subset/cpuport");
    std::string out = run_program("cpuport", 600);
    EXPECT_NE(out.find("CPUPORT - OK"), std::string::npos) << out;
}

TEST_F(LorenzSuiteTest, NmiAgainstEveryInstructionBrkIncluded)
{
    ORBA_REQUIRE_TESTDATA("testsuites/lorenz-subset/nmi");
    std::string out = run_program("nmi", 1500);
    EXPECT_NE(out.find("NMI - OK"), std::string::npos) << out;
}

}  // namespace
