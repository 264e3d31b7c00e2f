// The run harness end to end: a Kernal stand-in of our own (no ROMs needed)
// and, when the shared ROM images are present, the real boot to READY.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "testdata.h"

namespace {

std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string make_temp_dir()
{
    char tmpl[] = "/tmp/orba-run-test-XXXXXX";
    char *dir = mkdtemp(tmpl);
    return dir ? dir : "";
}

void write_file(const std::string &path, const std::vector<unsigned char> &data)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)data.data(), (std::streamsize)data.size());
}

// Kernal stand-in: puts "HELLO" on a screen at $0400, enables the display
// and a raster interrupt on line 100 whose handler counts in $02/$03.
std::vector<unsigned char> standin_kernal()
{
    std::vector<unsigned char> rom(0x2000, 0xEA);
    const unsigned char code[] = {
        0x78,             // E000 SEI
        0xA2, 0xFF,       // E001 LDX #$FF
        0x9A,             // E003 TXS
        0xD8,             // E004 CLD
        0xA9, 0x14,       // E005 LDA #$14
        0x8D, 0x18, 0xD0, // E007 STA $D018     screen at $0400
        0xA2, 0x00,       // E00A LDX #0
        0xBD, 0x40, 0xE0, // E00C LDA $E040,X
        0xF0, 0x06,       // E00F BEQ $E017
        0x9D, 0x00, 0x04, // E011 STA $0400,X
        0xE8,             // E014 INX
        0xD0, 0xF5,       // E015 BNE $E00C
        0xA9, 0x1B,       // E017 LDA #$1B
        0x8D, 0x11, 0xD0, // E019 STA $D011     display on
        0xA9, 0x64,       // E01C LDA #100
        0x8D, 0x12, 0xD0, // E01E STA $D012     compare line 100
        0xA9, 0x0F,       // E021 LDA #$0F
        0x8D, 0x19, 0xD0, // E023 STA $D019     drop the flag latched at reset
        0xA9, 0x01,       // E026 LDA #1
        0x8D, 0x1A, 0xD0, // E028 STA $D01A     raster interrupt on
        0xA9, 0x00,       // E02B LDA #0
        0x85, 0x02,       // E02D STA $02
        0x85, 0x03,       // E02F STA $03
        0x58,             // E031 CLI
        0x4C, 0x32, 0xE0, // E032 JMP $E032
    };
    std::memcpy(rom.data(), code, sizeof(code));
    const unsigned char irq[] = {
        0xEE, 0x19, 0xD0, // E035 INC $D019     acknowledge
        0xE6, 0x02,       // E038 INC $02
        0xD0, 0x02,       // E03A BNE $E03E
        0xE6, 0x03,       // E03C INC $03
        0x40,             // E03E RTI
    };
    std::memcpy(rom.data() + 0x35, irq, sizeof(irq));
    const unsigned char msg[] = {0x08, 0x05, 0x0C, 0x0C, 0x0F, 0x00};  // HELLO
    std::memcpy(rom.data() + 0x40, msg, sizeof(msg));
    rom[0x1FFA] = 0x3E;  // NMI -> RTI
    rom[0x1FFB] = 0xE0;
    rom[0x1FFC] = 0x00;  // RESET
    rom[0x1FFD] = 0xE0;
    rom[0x1FFE] = 0x35;  // IRQ
    rom[0x1FFF] = 0xE0;
    return rom;
}

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        write_file(dir + "/kernal", standin_kernal());
        write_file(dir + "/basic", std::vector<unsigned char>(0x2000, 0x60));
        write_file(dir + "/chargen", std::vector<unsigned char>(0x1000, 0x00));
    }
    void TearDown() override
    {
        for (const char *f : {"kernal", "basic", "chargen", "dump.bin"})
            std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(StandinTest, RunsFramesAndShowsScreenAndReport)
{
    RunResult r = run_harness({"--frames", "10", "--screen-text", "--dump", "2:2", dir + "/dump.bin",
                               "--", "-directory", dir});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nHELLO@@@"), std::string::npos) << r.output;  // RAM pattern after it
    EXPECT_NE(r.output.find("frames 10 cycles 196560 seconds "), std::string::npos) << r.output;
    std::vector<unsigned char> dump = read_file(dir + "/dump.bin");
    ASSERT_EQ(dump.size(), 2u);
    // One raster interrupt per frame.
    EXPECT_EQ(dump[0] + 256 * dump[1], 10);
}

TEST_F(StandinTest, AReportThatCannotBeWrittenIsNamedAndFailsTheRun)
{
    // A test reading the report must not take a missing file for success.
    RunResult dump = run_harness({"--frames", "2", "--dump", "2:2", dir + "/no-such-dir/dump.bin", "--",
                                  "-directory", dir});
    EXPECT_EQ(dump.status, 1) << dump.output;
    EXPECT_NE(dump.output.find("orba-run: cannot write `" + dir + "/no-such-dir/dump.bin': No such file or directory"),
              std::string::npos)
        << dump.output;
    RunResult shot = run_harness({"--frames", "2", "--screenshot", dir + "/no-such-dir/shot.png", "--",
                                  "-directory", dir});
    EXPECT_EQ(shot.status, 1) << shot.output;
    EXPECT_NE(shot.output.find("Cannot create `" + dir + "/no-such-dir/shot.png': No such file or directory."),
              std::string::npos)
        << shot.output;
    EXPECT_NE(shot.output.find("orba-run: cannot save screenshot `" + dir + "/no-such-dir/shot.png'\n"),
              std::string::npos)
        << shot.output;
}

TEST_F(StandinTest, LogKeepsEveryLineWhenStandardErrorIsAFile)
{
    // orba-run ... 2>err.txt: the log and the harness's own messages share
    // the one stream; none overwrites another.
    std::string exe = harness_path();
    std::string err = dir + "/err.txt";
    std::string shot = dir + "/no/such/folder/x.png";
    std::vector<std::string> args = {exe, "--frames", "3", "--screenshot", shot, "--", "-directory", dir};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<unsigned char> bytes = read_file(err);
    std::string text(bytes.begin(), bytes.end());
    std::remove(err.c_str());
    EXPECT_EQ(text.rfind("*** ORBA Version", 0), 0u) << text;
    EXPECT_NE(text.find("Main CPU: RESET."), std::string::npos) << text;
    EXPECT_NE(text.find("orba-run: cannot save screenshot"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExiting..."), std::string::npos) << text;
}

TEST_F(StandinTest, ExternalPaletteReachesTheScreenshot)
{
    // -extpal: the palette file's colours, not black, in the picture saved.
    std::string shot = dir + "/shot.bmp";
    RunResult r = run_harness({"--frames", "5", "--screenshot", shot, "--", "-directory", dir, "-extpal"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<unsigned char> bmp = read_file(shot);
    std::remove(shot.c_str());
    ASSERT_GT(bmp.size(), 118u);
    ASSERT_EQ(bmp[28], 4);  // 16 colours: the table follows the 54-byte header
    int lit = 0;
    for (size_t i = 54; i < 118; i++)
        lit += bmp[i] != 0;
    EXPECT_GT(lit, 30) << r.output;
}

// Runs the harness with an orba.ini of the given text in a folder of its own.
RunResult run_with_settings(const std::string &dir, const std::string &text, std::vector<std::string> args)
{
    std::string config = dir + "/config";
    mkdir(config.c_str(), 0700);
    mkdir((config + "/orba").c_str(), 0700);
    std::string ini = config + "/orba/orba.ini";
    write_file(ini, std::vector<unsigned char>(text.begin(), text.end()));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    RunResult r = run_harness(args);
    unsetenv("XDG_CONFIG_HOME");
    std::remove(ini.c_str());
    rmdir((config + "/orba").c_str());
    rmdir(config.c_str());
    return r;
}

TEST_F(StandinTest, BadSettingsLineIsReportedAndTheOthersStand)
{
    // "Speed=abc" is refused with its line; the warp line after it still
    // applies (the run's speed is far above real time).
    RunResult r = run_with_settings(dir, "[C64]\nSpeed=abc\nWarpMode=1\nSoundOversample=9\n",
                                    {"--frames", "100", "--", "-directory", dir});
    // A setter's warning while the file is read, before the log is open.
    EXPECT_NE(r.output.find("Sound: Warning - Invalid oversampling factor 9.  Forcing 3."), std::string::npos)
        << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("`abc' is not a number for resource `Speed'."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("orba.ini: Invalid resource specification at line 2."), std::string::npos) << r.output;
    double speed = 0;
    size_t at = r.output.find(" speed ");
    ASSERT_NE(at, std::string::npos) << r.output;
    speed = std::atof(r.output.c_str() + at + 7);
    EXPECT_GT(speed, 1.5) << r.output;
}

TEST_F(StandinTest, MissingPaletteFileInTheSettingsIsNamedAndStartUpGoesOn)
{
    std::string text = "[C64]\nExternalPalette=1\nPaletteFile=\"" + dir + "/gone.opl\"\n";
    RunResult r = run_with_settings(dir, text, {"--frames", "5", "--", "-directory", dir});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Cannot load palette `" + dir + "/gone.opl'; using the internal palette."),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("frames 5 "), std::string::npos) << r.output;
}

TEST_F(StandinTest, ADeviceNamedAsAFileIsRefusedAtOnce)
{
    // /dev/zero never ends: each kind of file is refused before a read,
    // with the reason, and start-up goes on (or the option is refused).
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"/dev/zero"}, "Cannot open `/dev/zero': Illegal seek."},
        {{"-8", "/dev/zero"}, "Cannot open file `/dev/zero': Illegal seek."},
        {{"-1", "/dev/zero"}, "Cannot open tape image `/dev/zero': Illegal seek."},
        {{"-cart8", "/dev/zero"}, "Cannot open cartridge image `/dev/zero': Illegal seek."},
        {{"-cartcrt", "/dev/zero"}, "CRT file `/dev/zero' refused: Illegal seek."},
        {{"-extpal", "-palette", "/dev/zero"}, "`/dev/zero' is not a plain file."},
        {{"-melo", "/dev/zero"}, "Melo: Error - Cannot open `/dev/zero': Illegal seek."},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--frames", "3", "--", "-directory", dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_harness(args);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args[0] << "\n" << r.output;
    }
}

TEST_F(StandinTest, ReuImageOfTheWrongSizeIsExplainedAndStartUpGoesOn)
{
    std::string image = dir + "/small.reu";
    write_file(image, std::vector<unsigned char>(1000, 0x6b));
    for (bool reu_first : {false, true}) {
        std::vector<std::string> args = {"--frames", "3", "--", "-directory", dir};
        if (reu_first)
            args.insert(args.end(), {"-reu", "-reuimage", image});
        else
            args.insert(args.end(), {"-reuimage", image, "-reu"});
        RunResult r = run_harness(args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("REU image `" + image + "' has 1000 bytes, a 512KB unit needs 524288"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("RAM expansion unit switched off."), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("frames 3 "), std::string::npos) << r.output;
        EXPECT_EQ(read_file(image).size(), 1000u) << "left alone";
    }
    std::remove(image.c_str());
}

TEST_F(StandinTest, NtscFramesHave17095Cycles)
{
    RunResult r = run_harness({"--frames", "20", "--dump", "2:1", dir + "/dump.bin", "--", "-directory",
                               dir, "-ntsc"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("frames 20 cycles 341900 "), std::string::npos) << r.output;
    std::vector<unsigned char> dump = read_file(dir + "/dump.bin");
    ASSERT_EQ(dump.size(), 1u);
    EXPECT_EQ(dump[0], 20);
}

TEST(OrbaRunTest, MissingRomsFailStartupWithClearMessage)
{
    RunResult r = run_harness({"--frames", "5", "--", "-directory", "/nonexistent-orba-roms"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("kernal"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("/nonexistent-orba-roms"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("frames "), std::string::npos) << r.output;
}

TEST(OrbaRunTest, RejectsBadHarnessArguments)
{
    EXPECT_EQ(run_harness({"--frames", "x"}).status, 2);
    EXPECT_EQ(run_harness({"--dump", "nocolon", "/tmp/x"}).status, 2);
}

// --- with the real ROM images ----------------------------------------------

std::vector<std::string> rom_args()
{
    return {"-directory", testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES")};
}

std::vector<std::string> with_roms(std::vector<std::string> harness_args)
{
    harness_args.push_back("--");
    for (const std::string &a : rom_args())
        harness_args.push_back(a);
    return harness_args;
}

TEST(OrbaRunRomTest, BootsToReady)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    RunResult r = run_harness(with_roms({"--frames", "150", "--screen-text"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("**** COMMODORE 64 BASIC V2 ****"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("64K RAM SYSTEM  38911 BASIC BYTES FREE"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nREADY.\n"), std::string::npos) << r.output;
}

TEST(OrbaRunRomTest, TypedLineRuns)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    RunResult r = run_harness(with_roms({"--warp", "--frames", "250", "--type", "PRINT 2+3\\n", "--screen-text"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nPRINT 2+3\n 5\n"), std::string::npos) << r.output;
}

TEST(OrbaRunRomTest, JiffyClockGainsSixtyPerEmulatedSecond)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    std::string dir = make_temp_dir();
    auto jiffies = [&](const char *frames) {
        std::string path = dir + "/jiffy.bin";
        RunResult r = run_harness(with_roms({"--warp", "--frames", frames, "--dump", "$A0:3", path}));
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<unsigned char> d = read_file(path);
        std::remove(path.c_str());
        return d.size() == 3 ? (d[0] << 16) | (d[1] << 8) | d[2] : -1;
    };
    int at_150 = jiffies("150");
    // 150 frames more are 150 * 19656 / 985248 = 2.9925 emulated seconds.
    int at_300 = jiffies("300");
    rmdir(dir.c_str());
    ASSERT_GE(at_150, 0);
    ASSERT_GE(at_300, 0);
    double per_second = (at_300 - at_150) / (150.0 * 19656.0 / 985248.0);
    EXPECT_NEAR(per_second, 60.0, 1.0);
}

TEST(OrbaRunRomTest, NtscBootHas17095CyclesPerFrame)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    std::vector<std::string> args = with_roms({"--warp", "--frames", "200", "--screen-text"});
    args.push_back("-ntsc");
    RunResult r = run_harness(args);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("frames 200 cycles 3419000 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nREADY.\n"), std::string::npos) << r.output;
}

}  // namespace
