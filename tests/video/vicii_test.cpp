// VIC-II timing and register file against the main clock: line alarms,
// raster compare, interrupt acknowledge, light pen, bad-line cycle stealing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/alarm.h"
#include "core/snapshot.h"
#include "machine/c64cia1.h"
#include "machine/cia.h"
#include "machine/keyboard.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "video/vicii.h"

namespace {

// Checks the chip's timing and register file by moving the main clock by hand and comparing
// registers, fields and the raster interrupt line at exact cycles. The chip is started once for
// the suite and is global, so SetUp puts it back to the top of a frame before each test. Tests
// then set registers through vicii_store, let run_to dispatch the alarms and look at the result.
// Clock values are absolute: line * 63 + cycle, with 312 lines or 19656 cycles to a frame. The
// snapshot tests write the chip's module to a temporary file and read it back.
class ViciiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        maincpu_init();
        ASSERT_NE(vicii_init(), nullptr);
    }

    void SetUp() override
    {
        interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
        maincpu_clk = 0;
        maincpu_rmw_flag = 0;
        vicii_reset();
        // Written straight into the array, this bypasses vicii_store, so the state derived from
        // $D011 (bad lines, blanking, y scroll) has to be set to match just below.
        for (int i = 0; i < 0x40; i++)
            vicii.regs[i] = 0;
        vicii.irq_status = 0;
        vicii.bad_lines_enabled = 0;
        vicii.raster.blank_requested = 1;
        vicii.raster.y_scroll = 0;
        maincpu_clk = 6;
    }

    // Advance the clock one cycle at a time, running due alarms as the CPU
    // loop does between instructions.
    void run_to(Clock clk)
    {
        // A handler may move the clock itself: a bad line adds its stolen cycles, so the loop can
        // end beyond clk.
        while (maincpu_clk < clk) {
            maincpu_clk++;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        }
    }

    int irq_line() { return interrupt_get_irq(&maincpu_int_status, I_RASTER); }
};

TEST_F(ViciiTest, DrawAlarmEndsEachLine)
{
    EXPECT_EQ(vicii.raster.current_line, 0u);
    run_to(62);
    EXPECT_EQ(vicii.raster.current_line, 0u);
    run_to(63);
    EXPECT_EQ(vicii.raster.current_line, 1u);
    run_to(63 * 100);
    EXPECT_EQ(vicii.raster.current_line, 100u);
}

TEST_F(ViciiTest, RasterCompareRaisesAndAcknowledgeReleases)
{
    vicii_store(0xd01a, 0x01);
    vicii_store(0xd012, 100);
    run_to(100 * 63 - 1);
    EXPECT_EQ(irq_line(), 0);
    run_to(100 * 63);
    EXPECT_NE(irq_line(), 0);
    // Bit 0 is the raster compare flag, bit 7 tells that an enabled source is pending.
    EXPECT_EQ(vicii_read(0xd019) & 0x81, 0x81);

    // Writing a 1 to a flag clears it, so $0F acknowledges all four sources and the line drops.
    vicii_store(0xd019, 0x0f);
    EXPECT_EQ(irq_line(), 0);
    EXPECT_EQ(vicii.irq_status, 0);
    EXPECT_EQ(vicii_read(0xd019) & 0x70, 0x70);  // bits 4-6 always read 1
}

TEST_F(ViciiTest, CompareOnLineZeroFiresAtCycleOne)
{
    run_to(100);  // the compare of this frame's line 0 has passed
    vicii_store(0xd019, 0x0f);
    vicii_store(0xd01a, 0x01);
    run_to(19656);
    EXPECT_EQ(irq_line(), 0);
    run_to(19657);
    EXPECT_NE(irq_line(), 0);
}

TEST_F(ViciiTest, CompareBeyondTheFrameNeverFires)
{
    vicii_store(0xd01a, 0x01);
    // Bit 7 of $D011 is bit 8 of the compare line: 256 + $40 = 320.
    vicii_store(0xd011, 0x80);
    vicii_store(0xd012, 0x40);  // line 320 on a 312-line frame
    EXPECT_EQ(vicii.raster_irq_clk, CLOCK_MAX);
    run_to(2 * 19656);
    EXPECT_EQ(irq_line(), 0);
}

TEST_F(ViciiTest, StoreOfTheCurrentLineTriggersAtOnce)
{
    vicii_store(0xd01a, 0x01);
    run_to(50 * 63 + 20);
    vicii_store(0xd012, 50);
    EXPECT_NE(irq_line(), 0);
}

TEST_F(ViciiTest, RasterReadAtCycleZeroOfLineZeroShowsLastLine)
{
    run_to(19656);
    // The last line is 311 = $137, read as $37 here and as bit 7 of $D011.
    EXPECT_EQ(vicii_read(0xd012), 0x37);
    EXPECT_EQ(vicii_read(0xd011) & 0x80, 0x80);
    run_to(19657);
    EXPECT_EQ(vicii_read(0xd012), 0x00);
}

TEST_F(ViciiTest, LightPenLatchesOncePerFrame)
{
    run_to(63 * 10 + 5);
    vicii_trigger_light_pen(maincpu_clk);
    // $D013 counts in steps of two pixels. The expected values fit (cycle * 8 - 104 + 4) / 2:
    // cycle 13 gives 2, while cycle 5 gives -60, which wraps by the 504 pixels of a line to 444
    // and halves to 222.
    EXPECT_EQ(vicii_read(0xd013), 222);
    EXPECT_EQ(vicii_read(0xd014), 10);
    vicii_trigger_light_pen(63 * 11 + 13);
    EXPECT_EQ(vicii_read(0xd013), 222);  // second trigger in the frame ignored
    run_to(19656 + 63 * 3 + 13);
    vicii_trigger_light_pen(maincpu_clk);
    EXPECT_EQ(vicii_read(0xd013), 2);
}

TEST_F(ViciiTest, RegisterReadsAndMirrors)
{
    vicii_store(0xd020, 0xf3);
    EXPECT_EQ(vicii_read(0xd020), 0xf3);
    EXPECT_EQ(vicii.regs[0x20], 0x03);
    // Only the low six address bits select a register: $3E1 & $3F = $21. The unused upper four
    // bits of a colour read as 1.
    vicii_store(0xd3e1, 0x05);  // mirror of $D021
    EXPECT_EQ(vicii_peek(0xd021), 0xf5);
    EXPECT_EQ(vicii_read(0xd030), 0xff);
    EXPECT_EQ(vicii_read(0xd03f), 0xff);
    EXPECT_EQ(vicii_read(0xd016) & 0xc0, 0xc0);
    EXPECT_EQ(vicii_read(0xd018) & 0x01, 0x01);
}

TEST_F(ViciiTest, BadLineStealsFortyThreeCycles)
{
    vicii_store(0xd011, 0x1b);  // display on, 25 rows, y scroll 3
    run_to(51 * 63 + 10);
    ASSERT_EQ(vicii.bad_lines_enabled, 1);
    run_to(51 * 63 + 11);
    EXPECT_EQ(maincpu_clk, (Clock)(51 * 63 + 11 + 43));
    EXPECT_EQ(vicii.bad_line, 1);
}

TEST_F(ViciiTest, D011StoreCreatingABadLineAtCycle20GivesThePartialFetch)
{
    // Line 100 with y scroll 5 is no bad line; y scroll 4 at cycle 20 makes
    // it one in the display state.
    vicii_store(0xd018, 0x14);
    vicii_store(0xd011, 0x1d);
    for (int i = 0; i < 40; i++)
        mem_ram[0x400 + i] = (BYTE)(0x40 + i);
    mem_ram[0x1234] = 0x0a;  // the byte at the program counter
    maincpu_regs.pc = 0x1234;
    run_to(100 * 63 + 20);
    ASSERT_EQ(vicii.bad_lines_enabled, 1);
    // State, row base and line buffer are set only after the run, because the bad lines from 53 to
    // 93 (y scroll 5) change them on the way. The $11 marks columns the late fetch leaves alone.
    vicii.in_idle_state = 0;
    vicii.row_base = 0;
    for (int i = 0; i < 40; i++)
        vicii.matrix_line[i] = 0x11;
    // 100 & 7 = 4, so this store starts the fetch at cycle 20. Six columns are already past, three
    // get $FF with the low nibble at the program counter as colour, and the rest get their own
    // screen bytes.
    vicii_store(0xd011, 0x1c);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(vicii.matrix_line[i], 0x11) << i;
    for (int i = 6; i < 9; i++) {
        EXPECT_EQ(vicii.matrix_line[i], 0xff) << i;
        EXPECT_EQ(vicii.color_line[i], 0x0a) << i;
    }
    for (int i = 9; i < 40; i++)
        EXPECT_EQ(vicii.matrix_line[i], 0x40 + i) << i;
    // The 34 columns left cost 34 cycles, 20 + 34 = 54, the same end as a full bad line (11 + 43).
    EXPECT_EQ(maincpu_clk, (Clock)(100 * 63 + 54));
    EXPECT_EQ(vicii.bad_line, 1);
}

TEST_F(ViciiTest, VideoMatrixFollowsD018AndBank)
{
    vicii_store(0xd018, 0x14);
    EXPECT_EQ(vicii_video_matrix_address(), 0x0400u);
    vicii_set_vbank(2);
    EXPECT_EQ(vicii_video_matrix_address(), 0x8400u);
    // The bank is put back because later tests use the same chip.
    vicii_set_vbank(0);
}

std::vector<char> write_vicii_snapshot(const std::string &path)
{
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(vicii_snapshot_write_module(s), 0);
    snapshot_close(s);
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(ViciiTest, SnapshotRoundTripIsStable)
{
    vicii_store(0xd011, 0x1b);
    vicii_store(0xd018, 0x14);
    vicii_store(0xd020, 0x0e);
    vicii_store(0xd01a, 0x01);
    vicii_store(0xd012, 0x80);
    vicii_colorram_store(0xd805, 0x07);
    run_to(60 * 63 + 30);

    char tmpl[] = "/tmp/orba-vicii-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string path = tmpl;
    std::vector<char> first = write_vicii_snapshot(path);

    BYTE major, minor;
    Snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    vicii_snapshot_prepare();
    // Spoiled on purpose, so that the checks below can pass only with values from the file.
    vicii.regs[0x20] = 0;
    vicii.color_ram[5] = 0;
    ASSERT_EQ(vicii_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(vicii.regs[0x20], 0x0e);
    EXPECT_EQ(vicii.color_ram[5], 0x07);
    EXPECT_EQ(vicii.raster_irq_line, 0x80);
    EXPECT_EQ(vicii.draw_clk, (Clock)(61 * 63));

    // The clock has not moved since the first write, so both files must agree byte for byte.
    std::vector<char> second = write_vicii_snapshot(path);
    std::remove(path.c_str());
    EXPECT_EQ(first, second);

    // The compare line still fires after the read.
    run_to(19656 + 0x80 * 63);
    EXPECT_NE(irq_line(), 0);
}

TEST_F(ViciiTest, SnapshotFromAnotherLineIsRefused)
{
    char tmpl[] = "/tmp/orba-vicii-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string path = tmpl;
    run_to(10 * 63 + 3);
    write_vicii_snapshot(path);
    // One line further at the same cycle, so only the raster line differs in position from the
    // snapshot.
    run_to(11 * 63 + 3);
    BYTE major, minor;
    Snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vicii_snapshot_read_module(s), -1);
    snapshot_close(s);
    std::remove(path.c_str());
}


// A corrupt fetch clock would leave the chip with no memory work for hours of
// emulated time, or have it catch up billions of cycles in one call.
TEST_F(ViciiTest, SnapshotWithAFetchClockOutOfReachIsRefused)
{
    char tmpl[] = "/tmp/orba-vicii-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string path = tmpl;
    run_to(10 * 63 + 3);
    std::vector<char> image = write_vicii_snapshot(path);
    // The fetch clock difference is followed by the fetch state (1 byte),
    // the second-half RAM offset (4) and bank (2), which end the file.
    ASSERT_GE(image.size(), 11u);
    // 4 + 1 + 4 + 2 = 11 bytes from the end. The four bytes are stored low byte first, and the
    // assertion below proves the offset before anything is overwritten.
    size_t at = image.size() - 11;
    DWORD diff = (BYTE)image[at] | (BYTE)image[at + 1] << 8 | (BYTE)image[at + 2] << 16
                 | (DWORD)(BYTE)image[at + 3] << 24;
    ASSERT_EQ(diff, (DWORD)(vicii.fetch_clk - maincpu_clk));

    // Half the 32-bit range, 4096 cycles in the past as a wrapped difference, and 1048576 cycles
    // ahead, about 53 frames.
    for (DWORD bad : {0x80000000u, 0xfffff000u, 0x00100000u}) {
        image[at] = (char)(bad & 0xff);
        image[at + 1] = (char)((bad >> 8) & 0xff);
        image[at + 2] = (char)((bad >> 16) & 0xff);
        image[at + 3] = (char)(bad >> 24);
        {
            // The inner block closes the stream, so the bytes are in the file before it is opened
            // again.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(image.data(), (std::streamsize)image.size());
        }
        BYTE major, minor;
        Snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        vicii_snapshot_prepare();
        EXPECT_EQ(vicii_snapshot_read_module(s), -1) << std::hex << bad;
        snapshot_close(s);
    }
    std::remove(path.c_str());
}

// A machine with the extended keyboard: $D02F selects its extra rows on CIA1.
TEST_F(ViciiTest, D02FSelectsTheExtendedKeyboardRows)
{
    cia_build_timer_table();
    cia1_init();
    keyboard_init();
    interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
    cia1_reset();
    keyboard_clear_matrix();
    keyboard_set_key_now(8, 2, 1);
    cia1_enable_extended_keyboard_rows(1);
    static int extended_keyboard;
    vicii_enable_extended_keyboard(&extended_keyboard);
    vicii_store(0xd02f, 0xfe);  // row 8
    EXPECT_EQ(vicii_read(0xd02f), 0xfe);
    // Rows and columns are active low: $FE selects row 8, and the key in column 2 clears bit 2,
    // giving $FB.
    EXPECT_EQ(cia1_read(0xdc01), 0xfb);
    vicii_store(0xd02f, 0xff);
    EXPECT_EQ(cia1_read(0xdc01), 0xff);
    // Chip, CIA1 and key matrix are global, so the extension and the held key are undone for later
    // tests.
    vicii_enable_extended_keyboard(nullptr);
    cia1_enable_extended_keyboard_rows(0);
    keyboard_clear_matrix();
}

}  // namespace
