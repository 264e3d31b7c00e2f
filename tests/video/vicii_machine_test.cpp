// The VIC-II in the whole machine with the real ROMs, each case in a child
// process that runs the machine (every frame drawn, no speed limit):
//  - the booted screen, pixel for pixel against the character ROM, and its
//    screenshot file;
//  - a CIA-timed block of NOPs across a bad line loses exactly 43 cycles;
//  - a snapshot read back and 50 more frames give the picture of the
//    uninterrupted run (border colours changing mid-line, moving sprites).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/main.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "testdata.h"
#include "video/raster.h"
#include "video/screenshot.h"
#include "video/vicii.h"

namespace {

int frames;
std::string temp_path;

// Runs the machine in a child with the observer; the child's exit status.
int run_machine(machine_frame_observer_t observer)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::string dirs = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
        std::vector<std::string> args = {"vicii_machine_test", "-console", "-logfile", "/dev/null",
                                         "-directory", dirs, "+sound", "-speed", "0", "-refresh", "1"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        raster_set_console_picture(1);
        frames = 0;
        machine_set_frame_observer(observer);
        main_program((int)args.size(), argv.data());
        _exit(120);  // start-up failed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BYTE pixel(int x, int y)
{
    const DrawBuffer *db = vicii.raster.draw_buffer;
    return db->pixels[(size_t)y * db->width + vicii.raster.geometry.extra_offscreen_border + x];
}

// Mismatching pixels of the text rows 0 .. rows - 1 against screen RAM,
// colour RAM and the character ROM (upper case set, y scroll 3, x scroll 0).
int text_mismatches(int rows)
{
    int bad = 0;
    int background = vicii.regs[0x21] & 15;
    for (int row = 0; row < rows; row++)
        for (int col = 0; col < 40; col++) {
            int code = mem_ram[0x400 + row * 40 + col];
            int color = vicii.color_ram[row * 40 + col] & 15;
            for (int line = 0; line < 8; line++) {
                int bits = mem_chargen_rom[code * 8 + line];
                for (int k = 0; k < 8; k++) {
                    int want = (bits >> (7 - k)) & 1 ? color : background;
                    if (pixel(32 + col * 8 + k, 51 + row * 8 + line) != want)
                        bad++;
                }
            }
        }
    return bad;
}

void boot_observer()
{
    if (++frames < 150)
        return;
    // READY. on row 5 in light blue; blue background, light-blue border.
    static const BYTE ready[] = {18, 5, 1, 4, 25, 46};
    if (std::memcmp(mem_ram + 0x400 + 5 * 40, ready, sizeof(ready)) != 0)
        _exit(2);
    if (vicii.color_ram[5 * 40] != 14 || (vicii.regs[0x21] & 15) != 6 || (vicii.regs[0x20] & 15) != 14)
        _exit(3);
    for (int x = 0; x < 384; x += 7) {
        if (pixel(x, 20) != 14 || pixel(x, 280) != 14)
            _exit(4);
    }
    for (int y = 51; y < 251; y += 5) {
        if (pixel(5, y) != 14 || pixel(380, y) != 14)
            _exit(5);
    }
    // The cursor row blinks; rows 0 to 5 are still.
    if (text_mismatches(6) != 0)
        _exit(6);
    if (pixel(200, 240) != 6)
        _exit(7);
    _exit(screenshot_save("BMP", temp_path.c_str(), 0) == 0 ? 0 : 8);
}

TEST(ViciiMachineTest, BootedScreenMatchesTheCharacterRom)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    ORBA_REQUIRE_TESTDATA("roms/C64/chargen");
    char tmpl[] = "/tmp/orba-vicii-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    temp_path = std::string(tmpl) + "/boot.bmp";
    EXPECT_EQ(run_machine(boot_observer), 0)
        << "2: no READY., 3: colours, 4/5: border, 6: text pixels, 7: background, 8: screenshot";

    std::ifstream f(temp_path, std::ios::binary);
    std::vector<unsigned char> bmp((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    int width = bmp[18] | (bmp[19] << 8);
    int height = bmp[22] | (bmp[23] << 8);
    EXPECT_EQ(width, 384);
    EXPECT_EQ(height, 271);  // lines 16 .. 286
    std::remove(temp_path.c_str());
    rmdir(tmpl);
}

// ------------------------------------------------------------------------

void poke(WORD addr, const std::vector<BYTE> &bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        mem_ram[(addr + i) & 0xffff] = bytes[i];
}

// Twice: wait for line 55, time 250 NOPs with CIA1 timer A (started and
// stopped by the program); the first run with bad lines (y scroll 3, so
// line 59 is one), the second with the display switched off before line 48.
std::vector<BYTE> bad_line_program()
{
    std::vector<BYTE> p = {
        0x78,                    // SEI
        0xa2, 0x00,              // LDX #0
        0x20, 0x40, 0xc0,        // JSR measure
        0xad, 0x12, 0xd0,        // w0: LDA $D012
        0xd0, 0xfb,              // BNE w0
        0xa9, 0x0b, 0x8d, 0x11, 0xd0,  // LDA #$0B, STA $D011 (display off)
        0xa2, 0x02,              // LDX #2
        0x20, 0x40, 0xc0,        // JSR measure
        0xa9, 0x01, 0x8d, 0x04, 0xc3,  // LDA #1, STA $C304
        0x4c, 0x1a, 0xc0,        // halt: JMP halt
    };
    p.resize(0x40, 0xea);
    std::vector<BYTE> m = {
        0xad, 0x12, 0xd0,        // w1: LDA $D012
        0xc9, 0x37,              // CMP #55
        0xd0, 0xf9,              // BNE w1
        0xa9, 0xff, 0x8d, 0x04, 0xdc, 0x8d, 0x05, 0xdc,  // timer latch $FFFF
        0xa9, 0x11, 0x8d, 0x0e, 0xdc,  // start, force load
    };
    m.insert(m.end(), 250, 0xea);
    std::vector<BYTE> tail = {
        0xa9, 0x00, 0x8d, 0x0e, 0xdc,  // stop
        0xad, 0x04, 0xdc, 0x9d, 0x00, 0xc3,  // LDA $DC04, STA $C300,X
        0xad, 0x05, 0xdc, 0x9d, 0x01, 0xc3,  // LDA $DC05, STA $C301,X
        0x60,                    // RTS
    };
    m.insert(m.end(), tail.begin(), tail.end());
    p.insert(p.end(), m.begin(), m.end());
    return p;
}

void bad_line_observer()
{
    frames++;
    if (frames == 120) {
        poke(0xc000, bad_line_program());
        mem_ram[0xc304] = 0;
        keybuf_feed("SYS49152\r");
    } else if (frames > 125 && mem_ram[0xc304] == 1) {
        int with = mem_ram[0xc300] | (mem_ram[0xc301] << 8);
        int without = mem_ram[0xc302] | (mem_ram[0xc303] << 8);
        int stolen = without - with;
        _exit(stolen >= 0 && stolen < 100 ? stolen : 101);
    } else if (frames > 400) {
        std::fprintf(stderr, "pc %04x results: %02x %02x %02x %02x %02x d011 %02x\n", maincpu_regs.pc, mem_ram[0xc300],
                     mem_ram[0xc301], mem_ram[0xc302], mem_ram[0xc303], mem_ram[0xc304], vicii.regs[0x11]);
        _exit(102);
    }
}

TEST(ViciiMachineTest, BadLineStealsFortyThreeCyclesFromACiaTimedLoop)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    EXPECT_EQ(run_machine(bad_line_observer), 43) << "101: implausible, 102: the program never ended";
}

// ------------------------------------------------------------------------

std::vector<BYTE> picture_a;
int snapshot_failure;

std::vector<BYTE> picture()
{
    std::vector<BYTE> p;
    for (int y = 16; y <= 287; y++)
        for (int x = 0; x < 384; x++)
            p.push_back(pixel(x, y));
    return p;
}

void write_trap(WORD, void *)
{
    if (machine_write_snapshot(temp_path.c_str(), 0, 0) < 0)
        snapshot_failure = 1;
}

void read_trap(WORD, void *)
{
    if (machine_read_snapshot(temp_path.c_str()) < 0)
        snapshot_failure = 2;
}

void snapshot_observer()
{
    frames++;
    if (frames == 100) {
        // Two sprites (one X-expanded) crossing each other, the border
        // colour stepping mid-line, the collision register shown on screen.
        poke(0xc000, {0x78, 0xa9, 0x03, 0x8d, 0x15, 0xd0, 0xa9, 0x64, 0x8d, 0x01, 0xd0, 0x8d,
                      0x03, 0xd0, 0xa9, 0x0d, 0x8d, 0xf8, 0x07, 0x8d, 0xf9, 0x07, 0xa9, 0x01,
                      0x8d, 0x1d, 0xd0, 0xee, 0x20, 0xd0, 0xee, 0x00, 0xd0, 0xce, 0x02, 0xd0,
                      0xad, 0x1e, 0xd0, 0x8d, 0x00, 0x04, 0x4c, 0x1b, 0xc0});
        for (int i = 0; i < 63; i++)
            mem_ram[0x340 + i] = (BYTE)(i % 3 == 1 ? 0x3c : 0xff);
        keybuf_feed("SYS49152\r");
    } else if (frames == 150) {
        interrupt_trigger_trap(&maincpu_int_status, write_trap, nullptr);
    } else if (frames == 200) {
        picture_a = picture();
    } else if (frames == 201) {
        interrupt_trigger_trap(&maincpu_int_status, read_trap, nullptr);
    } else if (frames == 251) {
        if (snapshot_failure)
            _exit(10 + snapshot_failure);
        std::vector<BYTE> b = picture();
        // The program ran: several border colours on one line, sprites shown.
        int colours = 0;
        for (int c = 0; c < 16; c++)
            for (int x = 0; x < 384; x++)
                if (b[(size_t)(100 - 16) * 384 + x] == c) {
                    colours++;
                    break;
                }
        if (colours < 3)
            _exit(4);
        _exit(b == picture_a ? 0 : 3);
    }
}

TEST(ViciiMachineTest, SnapshotRestoreAndFiftyFramesGiveTheSamePicture)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    char tmpl[] = "/tmp/orba-vicii-snap-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    temp_path = tmpl;
    EXPECT_EQ(run_machine(snapshot_observer), 0)
        << "1x: snapshot write/read failed, 3: pictures differ, 4: the program did not run";
    std::remove(tmpl);
}

}  // namespace
