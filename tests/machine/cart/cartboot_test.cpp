// A home-made 8 KB cartridge started by the real Kernal at reset, through
// the run harness: its "CBM80" signature at $8004 makes the Kernal jump
// through $8000 before BASIC starts; the cartridge's code sets up the
// Kernal and prints a marker that must be on the screen. Needs the shared
// ROM images; skipped without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "testdata.h"

namespace {

// $8000 cold and warm start vectors, "CBM80", then: IOINIT, RAMTAS, RESTOR,
// CINIT, CLI, print "CART OK" with CHROUT and wait.
std::vector<unsigned char> marker_cartridge()
{
    std::vector<unsigned char> rom(0x2000, 0xff);
    const unsigned char code[] = {
        0x09, 0x80, 0x09, 0x80,        // 8000 cold start, warm start: $8009
        0xc3, 0xc2, 0xcd, 0x38, 0x30,  // 8004 "CBM80"
        0x20, 0xa3, 0xfd,              // 8009 JSR $FDA3 IOINIT
        0x20, 0x50, 0xfd,              // 800C JSR $FD50 RAMTAS
        0x20, 0x15, 0xfd,              // 800F JSR $FD15 RESTOR
        0x20, 0x5b, 0xff,              // 8012 JSR $FF5B CINIT
        0x58,                          // 8015 CLI
        0xa2, 0x00,                    // 8016 LDX #0
        0xbd, 0x27, 0x80,              // 8018 LDA $8027,X
        0xf0, 0x07,                    // 801B BEQ $8024
        0x20, 0xd2, 0xff,              // 801D JSR $FFD2 CHROUT
        0xe8,                          // 8020 INX
        0x4c, 0x18, 0x80,              // 8021 JMP $8018
        0x4c, 0x24, 0x80,              // 8024 JMP $8024
        'C', 'A', 'R', 'T', ' ', 'O', 'K', 0x00,  // 8027
    };
    std::copy(std::begin(code), std::end(code), rom.begin());
    return rom;
}

class CartBootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orba-cartboot-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        for (const char *f : {"marker.bin", "marker.crt", "screen.bin"})
            std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    std::string write(const char *name, const std::vector<unsigned char> &data)
    {
        std::string path = dir + "/" + name;
        std::ofstream f(path, std::ios::binary);
        f.write((const char *)data.data(), (std::streamsize)data.size());
        return path;
    }
    std::vector<unsigned char> read(const char *name)
    {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    RunResult run(const std::string &option, const std::string &image)
    {
        return run_harness({"--warp", "--frames", "150", "--screen-text", "--dump", "$0400:7", dir + "/screen.bin",
                            "--", "-directory", testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"),
                            option, image});
    }
    std::string dir;
};

const std::vector<unsigned char> marker_screen_codes = {3, 1, 18, 20, 32, 15, 11};  // "CART OK"

TEST_F(CartBootTest, RawEightKbCartridgeStartsAtReset)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    RunResult r = run("-cart8", write("marker.bin", marker_cartridge()));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nCART OK"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("READY."), std::string::npos) << "BASIC never started: " << r.output;
    EXPECT_EQ(read("screen.bin"), marker_screen_codes);
}

TEST_F(CartBootTest, CrtCartridgeStartsAtReset)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    std::vector<unsigned char> crt(0x40, 0);
    const char sig[] = "C64 CARTRIDGE   ";
    std::copy(sig, sig + 16, crt.begin());
    crt[0x13] = 0x40;
    crt[0x14] = 0x01;
    crt[0x18] = 0;  // EXROM asserted
    crt[0x19] = 1;
    const unsigned char chip[16] = {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 0, 0, 0, 0x80, 0x00, 0x20, 0x00};
    crt.insert(crt.end(), chip, chip + 16);
    std::vector<unsigned char> rom = marker_cartridge();
    crt.insert(crt.end(), rom.begin(), rom.end());
    RunResult r = run("-cartcrt", write("marker.crt", crt));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nCART OK"), std::string::npos) << r.output;
    EXPECT_EQ(read("screen.bin"), marker_screen_codes);
}

TEST_F(CartBootTest, RefusedCartridgeStopsStartUpWithItsReason)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    std::vector<unsigned char> crt(0x40, 0);
    const char sig[] = "C64 CARTRIDGE   ";
    std::copy(sig, sig + 16, crt.begin());
    crt[0x17] = 14;
    RunResult r = run("-cartcrt", write("marker.crt", crt));
    EXPECT_NE(r.output.find("marker.crt"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("hardware type 14"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("CART OK"), std::string::npos) << r.output;
}

}  // namespace
