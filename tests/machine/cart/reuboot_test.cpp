// The RAM expansion unit in the whole machine, through the run harness and
// the real BASIC: a first run stashes the BASIC ROM's first bytes and the
// image is written at exit; a second run reads the image when the unit is
// switched on and fetches the bytes into RAM. Needs the shared ROM images;
// skipped without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "temp_dir.h"
#include "harness.h"
#include "testdata.h"

namespace {

std::vector<unsigned char> read_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class ReuBootTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }

    // BASIC lines stay under 80 characters: the editor reads no more.
    RunResult run(const std::string &typed)
    {
        return run_harness({"--warp", "--frames", "300", "--type", typed, "--screen-text", "--dump", "$C000:16",
                            dir.file("dump.bin"), "--", "-directory",
                            testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"), "-reu", "-reusize",
                            "128", "-reuimage", "unit.reu"});
    }

    TempDir dir;
};

TEST_F(ReuBootTest, StashedBytesSurviveInTheImage)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    ORBA_REQUIRE_TESTDATA("roms/C64/basic");
    const std::vector<unsigned char> basic = read_bytes(testdata_path("roms/C64/basic"));
    ASSERT_GE(basic.size(), 16u);
    const std::string image = dir.path() + "/orba/unit.reu";

    // Stash 16 bytes from $A000 to expansion address 0; the status then
    // shows the end of the block of a 128 KB unit.
    RunResult r = run("POKE57090,0:POKE57091,160:POKE57095,16:POKE57096,0\n"
                      "POKE57089,144:?\"ST\"PEEK(57088)\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Writing REU image " + image + "."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ST 64"), std::string::npos) << r.output;
    std::vector<unsigned char> data = read_bytes(image);
    ASSERT_EQ(data.size(), 0x20000u) << r.output;
    EXPECT_TRUE(std::equal(basic.begin(), basic.begin() + 16, data.begin())) << "written at exit";

    // A fresh machine reads the image (while the command line is parsed,
    // before the log opens) and fetches the bytes to $C000.
    r = run("POKE57090,0:POKE57091,192:POKE57095,16:POKE57096,0\nPOKE57089,145\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_bytes(dir.file("dump.bin")), std::vector<unsigned char>(basic.begin(), basic.begin() + 16));
}

}  // namespace
