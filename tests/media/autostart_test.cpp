// Autostart end to end: the harness starts with a disk image as its leftover
// argument, and the machine's own Kernal loads and runs the image's first
// program, whose output must appear on the screen. The image is built here;
// the ROMs come from the shared test data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "disk_fixture.h"
#include "log_capture.h"
#include "machine/kbdbuf.h"
#include "machine/mem.h"
#include "media/autostart.h"
#include "media/imagecontents.h"
#include "harness.h"
#include "testdata.h"

namespace {

std::string run_harness(const std::vector<std::string> &args, int *status)
{
    RunResult r = ::run_harness(args);
    *status = r.status;
    return r.output;
}

// 10 PRINT "<text>" as a tokenised BASIC program at $0801.
std::vector<unsigned char> basic_print_program(const std::string &text)
{
    std::vector<unsigned char> line = {0x0a, 0x00, 0x99, '"'};
    line.insert(line.end(), text.begin(), text.end());
    line.push_back('"');
    line.push_back(0);
    unsigned next = 0x0801 + 2 + (unsigned)line.size();
    std::vector<unsigned char> prg = {0x01, 0x08, (unsigned char)(next & 0xff), (unsigned char)(next >> 8)};
    prg.insert(prg.end(), line.begin(), line.end());
    prg.push_back(0);
    prg.push_back(0);
    return prg;
}

class AutostartHarnessTest : public ::testing::Test {
protected:
    DiskTempDir dir;
    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/C64/basic")
            || !testdata_exists("roms/C64/chargen"))
            GTEST_SKIP() << "C64 ROM images not found below " << testdata_path("roms/C64");
    }
    std::string roms() { return testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"); }
};

TEST_F(AutostartHarnessTest, LeftoverDiskImageRunsItsFirstProgram)
{
    std::string image = dir.file("auto.d64");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D64, 35, "AUTOSTART", "AS");
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(disk_save(drive, "FIRST", basic_print_program("MARKER 4711 OK")), 0);
    ASSERT_EQ(disk_save(drive, "SECOND", basic_print_program("WRONG PROGRAM")), 0);
    vdrive_close_image_temporary(drive);

    int status = -1;
    std::string out = run_harness({"--frames", "600", "--warp", "--screen-text", "--", "-directory", roms(), image}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("MARKER 4711 OK"), std::string::npos) << out;
    EXPECT_EQ(out.find("WRONG PROGRAM"), std::string::npos) << out;
}

TEST_F(AutostartHarnessTest, ImageColonProgramPicksTheNamedProgram)
{
    std::string image = dir.file("named.d64");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D64, 35, "AUTOSTART", "AS");
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(disk_save(drive, "FIRST", basic_print_program("WRONG PROGRAM")), 0);
    ASSERT_EQ(disk_save(drive, "SECOND", basic_print_program("SECOND 0815 OK")), 0);
    vdrive_close_image_temporary(drive);

    int status = -1;
    std::string out =
        run_harness({"--frames", "600", "--warp", "--screen-text", "--", "-directory", roms(), "-autostart", image + ":second"},
                    &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("SECOND 0815 OK"), std::string::npos) << out;
}

// Said once, with the reason, and not again by every kind of image tried.
TEST_F(AutostartHarnessTest, FileThatDoesNotOpenIsNotValid)
{
    int status = -1;
    std::string missing = dir.path + "/missing.d64";
    std::string out = run_harness({"--frames", "10", "--", "-directory", roms(), "-autostart", missing}, &status);
    EXPECT_NE(out.find("is not a valid file."), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot open `" + missing + "': No such file or directory."), std::string::npos) << out;
    EXPECT_EQ(out.find("Disk Access"), std::string::npos) << out;
    EXPECT_EQ(out.find("Tape:"), std::string::npos) << out;
}

// The screen check reads the Kernal's cursor variables and the line above
// the cursor straight from RAM.
class AutostartScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keybuf_shutdown();
        keybuf_init(0x0277, 0xc6, 10, 0);
        std::memset(mem_ram, 0x20, 0x0800);
        mem_ram[0xc6] = 0;  // keyboard buffer empty
        mem_build_tables();
        autostart_init(0, 1, 0xcc, 0xd1, 0xd3, 0xd5);
        mem_ram[0xcc] = 0;     // cursor blinks: BASIC waits for input
        mem_ram[0xd1] = 0x28;  // cursor line at $0428, the second line
        mem_ram[0xd2] = 0x04;
        mem_ram[0xd3] = 0;
        mem_ram[0xd5] = 39;
    }
    void TearDown() override { keybuf_shutdown(); }
    void above(const char *text)
    {
        for (int i = 0; text[i] != 0; i++)
            mem_ram[0x0400 + i] = (BYTE)(text[i] % 64);
    }
};

TEST_F(AutostartScreenTest, LineAboveTheCursor)
{
    EXPECT_EQ(autostart_check_screen_text("READY.", 0), 2);  // blank: not yet
    above("READY.");
    EXPECT_EQ(autostart_check_screen_text("READY.", 0), 0);
    mem_ram[0xd3] = 3;  // cursor not at the line start
    EXPECT_EQ(autostart_check_screen_text("READY.", 0), 2);
    mem_ram[0xd3] = 0;
    mem_ram[0xcc] = 1;  // no blinking cursor: BASIC is busy
    EXPECT_EQ(autostart_check_screen_text("READY.", 0), 2);
    mem_ram[0xcc] = 0;
    above("?SYNTAX  ERROR");
    EXPECT_EQ(autostart_check_screen_text("READY.", 0), 1);
    above("READY.");
    mem_ram[0xc6] = 2;  // typed keys not yet read
    EXPECT_EQ(autostart_check_screen_text("READY.", 0), 2);
}

TEST_F(AutostartScreenTest, CursorLine)
{
    const char *text = "PRESS PLAY ON TAPE";
    for (int i = 0; text[i] != 0; i++)
        mem_ram[0x0428 + i] = (BYTE)(text[i] % 64);
    EXPECT_EQ(autostart_check_screen_text(text, 1), 0);
    EXPECT_EQ(autostart_check_screen_text(text, 0), 2);
}

TEST(AutostartTest, DisabledAutostartRefuses)
{
    LogCapture log;
    autostart_init(0, 1, 0xcc, 0xd1, 0xd3, 0xd5);
    EXPECT_EQ(autostart_autodetect("/nonexistent.d64", nullptr, 0, 0), -1);
    EXPECT_TRUE(log.contains("Autostart is not available on this setup.")) << log.text();
    EXPECT_EQ(autostart_device(8), -1);
}

// Program files go through the file-system device on unit 8, which serves
// their folder: the Kernal loads them and RUN starts them.
TEST_F(AutostartHarnessTest, ProgramFilesAndP00RunThroughTheFileSystemDevice)
{
    std::vector<unsigned char> prg = basic_print_program("FROM PRG 2468");
    std::string path = dir.file("prog.prg");
    disk_write_bytes(path, prg);
    std::vector<unsigned char> p00 = {'C', '6', '4', 'F', 'i', 'l', 'e', 0, 'P', 'R', 'O', 'G', 'R', 'A', 'M'};
    p00.resize(26, 0);
    std::vector<unsigned char> p00_prg = basic_print_program("FROM P00 1357");
    p00.insert(p00.end(), p00_prg.begin(), p00_prg.end());
    std::string p00_path = dir.file("program.p00");
    disk_write_bytes(p00_path, p00);

    struct Case {
        std::string file;
        const char *shows;
    };
    for (const Case &c : {Case{path, "FROM PRG 2468"}, Case{p00_path, "FROM P00 1357"}}) {
        int status = -1;
        std::string out = run_harness({"--frames", "400", "--warp", "--screen-text", "--", "-directory", roms(), c.file},
                                      &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(std::string("\n") + c.shows), std::string::npos) << out;
    }
}

// A host name with characters the DOS or BASIC read as syntax (a comma
// starts the file type, "=" and ":" split a command, a quote ends the name)
// is still found: those characters are typed as the wildcard "?".
TEST_F(AutostartHarnessTest, ProgramNamesWithDosSyntaxCharactersStillLoad)
{
    struct Case {
        const char *file;
        const char *typed;
    };
    for (const Case &c : {Case{"game, the.prg", "LOAD\"GAME? THE.PRG\",8,1"}, Case{"a=b:c.prg", "LOAD\"A?B?C.PRG\",8,1"},
                          Case{"say \"hi\".prg", "LOAD\"SAY ?HI?.PRG\",8,1"}}) {
        std::string path = dir.file(c.file);
        disk_write_bytes(path, basic_print_program("LOADED 9753"));
        int status = -1;
        std::string out =
            run_harness({"--frames", "400", "--warp", "--screen-text", "--", "-directory", roms(), path}, &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(c.typed), std::string::npos) << c.file << "\n" << out;
        EXPECT_NE(out.find("\nLOADED 9753"), std::string::npos) << c.file << "\n" << out;
    }
}

// The Kernal loads a program file through the file-system device as it lies
// in the folder: a packed one would load its packed bytes and RUN them.
TEST_F(AutostartHarnessTest, APackedProgramFileIsRefusedWithItsReason)
{
    std::string path = dir.file("packed.prg");
    disk_write_bytes(path, basic_print_program("NOT PACKED"));
    ASSERT_EQ(system(("gzip -f '" + path + "'").c_str()), 0);
    dir.files.push_back(path + ".gz");
    int status = -1;
    std::string out = run_harness({"--frames", "300", "--warp", "--screen-text", "--", "-directory", roms(), path + ".gz"},
                                  &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("`" + path + ".gz' is a packed program file; only an unpacked one can be started."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("`" + path + ".gz' is not a valid file."), std::string::npos) << out;
    EXPECT_EQ(out.find("LOAD\""), std::string::npos) << out;
}

// An 8 KB CRT image whose start code turns the border green (5) and loops.
std::vector<unsigned char> border_cartridge()
{
    std::vector<unsigned char> rom(0x2000, 0xff);
    const unsigned char code[] = {
        0x09, 0x80, 0x09, 0x80, 0xc3, 0xc2, 0xcd, 0x38, 0x30,  // vectors to $8009, "CBM80"
        0x78,                                                  // 8009 SEI
        0xa9, 0x05,                                            // 800A LDA #5
        0x8d, 0x20, 0xd0,                                      // 800C STA $D020
        0x4c, 0x0f, 0x80,                                      // 800F JMP $800F
    };
    std::memcpy(rom.data(), code, sizeof code);
    std::vector<unsigned char> crt(0x50 + rom.size(), 0);
    std::memcpy(crt.data(), "C64 CARTRIDGE   ", 16);
    crt[0x13] = 0x40;  // header length
    crt[0x14] = 1;     // version 1.0
    crt[0x19] = 1;     // GAME high: 8 KB
    const unsigned char chip[16] = {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 0, 0, 0, 0x80, 0, 0x20, 0};
    std::memcpy(crt.data() + 0x40, chip, sizeof chip);
    std::memcpy(crt.data() + 0x50, rom.data(), rom.size());
    return crt;
}

// A CRT file named alone on the command line is plugged in as a cartridge
// and the machine starts from it; it is never typed as a program to LOAD.
// One that cannot be used says why and the machine starts without it.
TEST_F(AutostartHarnessTest, CartridgeImageIsPluggedInNotLoaded)
{
    std::string crt = dir.file("game.crt");
    disk_write_bytes(crt, border_cartridge());
    std::string dump = dir.file("border.bin");
    int status = -1;
    std::string out = run_harness({"--frames", "200", "--warp", "--dump", "0xd020:1", dump, "--", "-directory", roms(), crt},
                                  &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("`" + crt + "' recognized as cartridge image."), std::string::npos) << out;
    EXPECT_EQ(out.find("program/p00"), std::string::npos) << out;
    std::vector<unsigned char> border = disk_read_bytes(dump);
    ASSERT_EQ(border.size(), 1u) << out;
    EXPECT_EQ(border[0] & 0x0f, 5) << out;

    std::vector<unsigned char> cut = border_cartridge();
    cut.resize(100);
    std::string bad = dir.file("cut.crt");
    disk_write_bytes(bad, cut);
    out = run_harness({"--frames", "300", "--warp", "--screen-text", "--", "-directory", roms(), bad}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("CRT file `" + bad + "' refused: CHIP packet 1"), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot autostart `" + bad + "'."), std::string::npos) << out;
    EXPECT_EQ(out.find("LOAD\""), std::string::npos) << out;
    EXPECT_NE(out.find("READY."), std::string::npos) << out;
}

// A snapshot that cannot be used says why, on the terminal too, and is
// never typed as a program to LOAD: cut short after its header, one of
// another machine, one that does not open.
TEST_F(AutostartHarnessTest, SnapshotThatCannotBeUsedSaysWhy)
{
    std::string good = dir.file("good.osf");
    int status = -1;
    std::string out = run_harness({"--frames", "10", "--warp", "--monitor", "dump \"" + good + "\"", "--", "-directory", roms()},
                                  &status);
    std::vector<unsigned char> bytes = disk_read_bytes(good);
    ASSERT_GT(bytes.size(), 1000u) << out;

    std::string cut = dir.file("cut.osf");
    disk_write_bytes(cut, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 1000));
    out = run_harness({"--frames", "200", "--warp", "--", "-directory", roms(), cut}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("`" + cut + "' is cut short: module `C64MEM' needs"), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot load snapshot file."), std::string::npos) << out;

    std::string other = dir.file("other.osf");
    std::vector<unsigned char> renamed = bytes;
    std::memcpy(renamed.data() + 21, "VIC20", 5);
    disk_write_bytes(other, renamed);
    std::string unreadable = dir.file("folder.osf");
    ASSERT_EQ(mkdir(unreadable.c_str(), 0755), 0);
    for (const std::string &bad : {other, unreadable}) {
        out = run_harness({"--frames", "200", "--warp", "--", "-directory", roms(), bad}, &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(bad == other ? "SNAPSHOT: Wrong machine type." : "Is a directory"), std::string::npos) << out;
        EXPECT_NE(out.find("Cannot autostart `" + bad + "'."), std::string::npos) << out;
        EXPECT_EQ(out.find("program/p00"), std::string::npos) << out;
    }
    rmdir(unreadable.c_str());
}

// A tape image cut short after its signature is no program to LOAD.
TEST_F(AutostartHarnessTest, DamagedTapeImageIsNotLoadedAsAProgram)
{
    std::string cut = dir.file("cut.tap");
    std::vector<unsigned char> bytes(20, 0);
    std::memcpy(bytes.data(), "C64-TAPE-RAW", 12);
    bytes.push_back(0x30);
    disk_write_bytes(cut, bytes);
    int status = -1;
    std::string out = run_harness({"--frames", "200", "--warp", "--", "-directory", roms(), cut}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Tape image `" + cut + "' is cut short or damaged."), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot autostart `" + cut + "'."), std::string::npos) << out;
    EXPECT_EQ(out.find("program/p00"), std::string::npos) << out;
}

// A file that is no program still goes through the Kernal's LOAD and the
// machine goes on; a unit without a disk answers from its folder.
TEST_F(AutostartHarnessTest, UnknownFileAndMissingFileLeaveAWorkingMachine)
{
    std::string junk = dir.file("notes.txt");
    disk_write_bytes(junk, std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    int status = -1;
    std::string out = run_harness({"--frames", "500", "--warp", "--type", "PRINT 6*7\\n", "--screen-text", "--",
                                   "-directory", roms(), junk},
                                  &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("LOAD\"NOTES.TXT\",8,1"), std::string::npos) << out;
    size_t run = out.find("\nRUN\n", out.find("LOAD\"NOTES.TXT\""));
    ASSERT_NE(run, std::string::npos) << out;
    EXPECT_NE(out.find("READY.", run), std::string::npos) << out;

    out = run_harness({"--frames", "400", "--warp", "--type",
                       "LOAD\"X\",8\\n10 OPEN1,8,15:INPUT#1,A,B$:PRINTA;B$\\nRUN\\n", "--screen-text", "--", "-directory",
                       roms()},
                      &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("?FILE NOT FOUND  ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find(" 62 FILE NOT FOUND"), std::string::npos) << out;
}

}  // namespace
