// The drive core with the shared ROM images: loading and the 1541 sum, the
// types that cannot be set without their ROM, installing and patching ROMs,
// the idle method, DriveTrueEmulation switching the serial traps, the RAM
// expansions, the DOS's memory read answering from the loaded ROM, and the
// 1541 DOS starting on the drive CPU.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "machine/maincpu.h"
#include "machine/traps.h"
#include "media/attach.h"
#include "media/serial.h"
#include "media/vdrive-command.h"
#include "media/vdrive.h"
#include "../media/disk_fixture.h"
#include "drive_core_setup.h"
#include "drive_fixture.h"
#include "../support/harness.h"
#include "../support/log_capture.h"
#include "../support/temp_dir.h"
#include "../support/testdata.h"

namespace {

// The mask folds the 64K address space onto a 32K array, so $8000 is offset 0 and $C100 is offset
// 0x4100. Tests can therefore pass addresses as the drive CPU sees them.
BYTE rom(int dnr, WORD addr)
{
    return drive[dnr].rom[addr & 0x7fff];
}

class DriveCoreTest : public ::testing::Test {
protected:
    // Registration runs once for the suite, while the state it sets up is restarted for each test
    // in SetUp.
    static void SetUpTestSuite() { drive_core_register(); }

    // What drive_init logged. It is kept here because the capture in SetUp is gone by the time the
    // test body runs.
    std::string startup_log;

    // The settings outlive a test, so each one a test may have left changed is put back before
    // drive_init reads them. Idle method 2 is the starting point the patch tests rely on.
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs.
        if (!testdata_exists("roms/DRIVES/dos1541"))
            GTEST_SKIP() << "drive ROMs not found (set ORBA_TESTDATA to the shared data folder)";
        // A fatal assertion inside a helper only returns from that helper. The wrapper makes it
        // stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(drive_core_restart());
        ASSERT_EQ(resources_set_value("DriveTrueEmulation", 0), 0);
        ASSERT_EQ(resources_set_value("DosName1541", "dos1541"), 0);
        ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541), 0);
        ASSERT_EQ(resources_set_value("Drive9Type", 0), 0);
        ASSERT_EQ(resources_set_value("Drive8IdleMethod", 2), 0);
        maincpu_clk = 0;
        LogCapture log;
        ASSERT_EQ(drive_init(985248, 1022730), 0);
        startup_log = log.text();
    }
    // Runs after a failed assertion too, so a test that stopped halfway does not leave the drives
    // enabled for the next one.
    void TearDown() override { resources_set_value("DriveTrueEmulation", 0); }
};

TEST_F(DriveCoreTest, PresentRomsLoadAndAbsentOnesAreReported)
{
    EXPECT_NE(startup_log.find("Drive: Finished loading ROM images."), std::string::npos) << startup_log;
    EXPECT_EQ(startup_log.find("Unknown 1541 ROM image"), std::string::npos) << "the real ROM's sum";
    // The file name and the name in the message differ: the 1541-II image is looked for as
    // d1541II, but reported with a hyphen.
    for (const char *absent : {"1541-II", "2040", "3040"}) {
        std::string text = std::string("Drive: Error - ") + absent + " ROM image not found.  Hardware-level " + absent
                           + " emulation is not available.";
        EXPECT_NE(startup_log.find(text), std::string::npos) << absent << "\n" << startup_log;
    }
    for (const char *present : {"1541 ROM", "1571", "1581", "2031", "4040", "1001"})
        EXPECT_EQ(startup_log.find(std::string(present) + " ROM image not found"), std::string::npos) << present;

    EXPECT_EQ(drive_check_type(DRIVE_TYPE_1541II, 0), 0);
    EXPECT_EQ(drive_check_type(DRIVE_TYPE_1571, 0), 1);
    EXPECT_EQ(drive_check_type(DRIVE_TYPE_1581, 1), 1);
    EXPECT_EQ(drive_set_type(DRIVE_TYPE_2040, 0), -1);
    EXPECT_EQ(drive_set_type(DRIVE_TYPE_3040, 0), -1);
    // Going through the setting must fail just like the direct calls above, with -1 and the old
    // type kept.
    EXPECT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541II), -1);
    EXPECT_EQ(drive[0].type, DRIVE_TYPE_1541) << "a refused type leaves the drive as it was";
    const char *name = nullptr;
    // The options test below reads the same setting as DosName1541ii, so the lookup has to accept
    // both spellings.
    ASSERT_EQ(resources_get_value("DosName1541II", &name), 0) << "the option's spelling names the setting";
    EXPECT_STREQ(name, "d1541II");
    LogCapture log;
    // A type number nobody knows gives the same 0 as a type without its ROM. Only the log line
    // tells the two apart.
    EXPECT_EQ(drive_check_type(1234, 0), 0);
    EXPECT_TRUE(log.contains("Drive 8: Error - Unknown drive type 1234.")) << log.text();
}

TEST_F(DriveCoreTest, The16KbImageLandsAtC000)
{
    std::vector<BYTE> image = read_file_bytes(testdata_path("roms/DRIVES/dos1541"));
    ASSERT_EQ(image.size(), 0x4000u);
    // Takes both ends of the image and some addresses between. For example, $FFFC must hold the
    // byte at offset 0x3FFC of the 16K file.
    for (WORD a : {0xc000, 0xd123, 0xe000, 0xfffc, 0xffff})
        EXPECT_EQ(drivecpu_read(&drive0_context, a), image[a - 0xc000]) << a;
    EXPECT_EQ(drive[0].rom_start, 0x8000);
}

TEST_F(DriveCoreTest, AChangedByteWarnsWithTheSumAndLeavesTheRunningRom)
{
    std::vector<BYTE> image = read_file_bytes(testdata_path("roms/DRIVES/dos1541"));
    // Offset 0x100 is seen by the drive at $C100, the address checked below. The sum expected in
    // the log belongs to this one ROM image with this one byte raised, so any other image or
    // change needs a new number.
    image[0x0100]++;
    TempDir dir;
    std::string path = dir.file("dos1541-changed");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    // Must be read before the setting changes, or the comparison below would prove nothing.
    BYTE before = rom(0, 0xc100);

    LogCapture log;
    ASSERT_EQ(resources_set_value("DosName1541", path.c_str()), 0);
    EXPECT_TRUE(log.contains("Drive: Warning - Unknown 1541 ROM image.  Sum: 1991712.")) << log.text();
    EXPECT_EQ(rom(0, 0xc100), before) << "the running drive keeps its ROM";
    // Loading an image and installing it in a drive are separate steps. Switching to another type
    // and back makes the drive take the newly loaded 1541 image.
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1571), 0);
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541), 0);
    EXPECT_EQ(rom(0, 0xc100), image[0x100]);

    // A second capture starts empty, so the warning from the first load cannot hide whether this
    // call logged anything.
    LogCapture again;
    ASSERT_EQ(resources_set_value("DosName1541", path.c_str()), 0);
    EXPECT_EQ(again.text(), "") << "the same name loads nothing";
}

TEST_F(DriveCoreTest, IdlePatchFollowsTheMethod)
{
    // In 6502 code 0xEA is NOP and 0xD0 is BNE, so the patch removes two branches, and it puts a
    // BRK (0x00) where a JMP (0x4C) stood at $EC9B.
    auto patched = [] {
        return rom(0, 0xec9b) == 0x00 && rom(0, 0xeae4) == 0xea && rom(0, 0xeae5) == 0xea && rom(0, 0xeae8) == 0xea
               && rom(0, 0xeae9) == 0xea;
    };
    auto original = [] {
        return rom(0, 0xec9b) == 0x4c && rom(0, 0xeae4) == 0xd0 && rom(0, 0xeae5) == 0x39 && rom(0, 0xeae8) == 0xd0
               && rom(0, 0xeae9) == 0xdf;
    };
    // SetUp chose method 2, so the ROM is already patched here. Methods 0 and 1 both need the
    // original bytes back.
    EXPECT_TRUE(patched());
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 0), 0);
    EXPECT_TRUE(original());
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 2), 0);
    EXPECT_TRUE(patched());
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 1), 0);
    EXPECT_TRUE(original());
    // Valid methods are 0 to 2. A refused value must leave the last good one, which is 1 at this
    // point.
    EXPECT_EQ(resources_set_value("Drive8IdleMethod", 3), -1);
    EXPECT_EQ(resources_set_value("Drive8IdleMethod", -1), -1);
    EXPECT_EQ(drive[0].idle_method, 1);
    // A type change installs the ROM afresh and patches it again.
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 2), 0);
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1571), 0);
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541), 0);
    EXPECT_TRUE(patched());
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 0), 0);
    EXPECT_TRUE(original());
}

TEST_F(DriveCoreTest, AnUnknownIdleLoopIsNotPatched)
{
    std::vector<BYTE> image = read_file_bytes(testdata_path("roms/DRIVES/dos1541"));
    // Offset 0x2AE4 holds the first branch opcode, 0xD0 in the known ROM. One differing byte is
    // enough for the idle loop not to be recognised.
    image[0xeae4 - 0xc000] = 0xd1;
    TempDir dir;
    std::string path = dir.file("dos1541-other");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    ASSERT_EQ(resources_set_value("DosName1541", path.c_str()), 0);
    LogCapture log;
    // The capture is already open, because the warning comes when the ROM is installed and not
    // when the file is loaded.
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1571), 0);
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541), 0);
    EXPECT_TRUE(log.contains("Drive 8: Warning - The 1541 ROM has no known idle loop")) << log.text();
    // The patch is all or nothing: this byte still matches the known ROM, yet it stays unpatched
    // because another one does not.
    EXPECT_EQ(rom(0, 0xec9b), 0x4c);
    EXPECT_EQ(rom(0, 0xeae4), 0xd1);
    // Leaving method 2 must not write the usual bytes back into a ROM that was never patched, or
    // 0xD1 would turn into 0xD0.
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 0), 0);
    EXPECT_EQ(rom(0, 0xeae4), 0xd1);
}

TEST_F(DriveCoreTest, The1581IsAlwaysPatchedAndRunsAtTwiceTheClock)
{
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1581), 0);
    // The three bytes form JMP $AF8D, with the low byte of the address first.
    EXPECT_EQ(rom(0, 0xaf6f), 0x4c);
    EXPECT_EQ(rom(0, 0xaf70), 0x8d);
    EXPECT_EQ(rom(0, 0xaf71), 0xaf);
    EXPECT_EQ(rom(0, 0xc0be), 0x00);
    EXPECT_EQ(drive[0].clock_multiplier, 2);
    // The clock ratio is a 16.16 fixed-point number of drive cycles per machine cycle. 133034 is
    // twice 66517, the ratio for a multiplier of one: 2 whole cycles and a fraction of 1962/65536,
    // about 2.03.
    EXPECT_EQ((drive0_context.whole_cycles[1] << 16) | drive0_context.fraction_cycles[1], 133034u);
    EXPECT_EQ(drive_led_color[0], 1);
    EXPECT_EQ(drive[0].half_track, 36);
}

TEST_F(DriveCoreTest, AnIeeeTypeWithoutItsBusBecomesA1541)
{
    // The call succeeds and the type is replaced. This differs from a type without its ROM, which
    // is refused with -1.
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_2031), 0);
    EXPECT_EQ(drive[0].type, DRIVE_TYPE_1541);
    // The two 8250 calls differ only in the last argument, and that decides the answer. Type 0, no
    // drive, passes.
    EXPECT_EQ(drive_type_fits_bus(DRIVE_TYPE_8250, 0, 1), 0);
    EXPECT_EQ(drive_type_fits_bus(DRIVE_TYPE_8250, 0, 3), 1);
    EXPECT_EQ(drive_type_fits_bus(0, 1, 1), 1);
}

// Covers all 64K, so any WORD address is a valid index for the two accessors below.
BYTE fake_kernal[0x10000];
BYTE fake_read(WORD a) { return fake_kernal[a]; }
void fake_store(WORD a, BYTE v) { fake_kernal[a] = v; }
void fake_handler() {}
// The three check bytes are the ones the test puts at $ED24. The row of nulls ends the table,
// since serial_init is given no count.
const KernalTrap fake_serial_traps[] = {
    {"SerialListen", 0xed24, 0xedab, {0x20, 0x97, 0xee}, fake_handler, fake_read, fake_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};

TEST_F(DriveCoreTest, TrueDriveEmulationSwapsTheSerialTraps)
{
    std::memset(fake_kernal, 0xea, sizeof fake_kernal);
    fake_kernal[0xed24] = 0x20;
    fake_kernal[0xed25] = 0x97;
    fake_kernal[0xed26] = 0xee;
    // Virtual devices are switched on before serial_init, which is then expected to put the traps
    // in at once.
    traps_set_virtual_devices(1);
    traps_init();
    ASSERT_EQ(serial_init(fake_serial_traps, 0xa4), 0);
    // An installed trap shows as 0x00 over the first byte, and taking it out brings the 0x20 back.
    // That one byte tells the state all through this test.
    EXPECT_EQ(fake_kernal[0xed24], 0x00) << "traps in while the drives are off";

    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    EXPECT_EQ(fake_kernal[0xed24], 0x20);
    EXPECT_EQ(drive[0].enable, 1);
    EXPECT_EQ(drive[1].enable, 0) << "no drive 9";
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 0), 0);
    EXPECT_EQ(fake_kernal[0xed24], 0x00);
    EXPECT_EQ(drive[0].enable, 0);

    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    // Removing the drive's type switches the drive off but not the setting, and the traps follow
    // the setting.
    ASSERT_EQ(resources_set_value("Drive8Type", 0), 0);
    EXPECT_EQ(drive[0].enable, 0);
    EXPECT_EQ(fake_kernal[0xed24], 0x20) << "the traps stay out while the setting is on";
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541), 0);
    EXPECT_EQ(drive[0].enable, 1);
    // The setting goes off while the fake table is still in place. Only then is the table dropped,
    // so that later tests do not work on the fake memory.
    resources_set_value("DriveTrueEmulation", 0);
    serial_init(nullptr, 0xa4);
    traps_shutdown();
}

TEST_F(DriveCoreTest, RamExpansionsOnlyOnThe1541Types)
{
    drive[0].ram_expansion_enabled[3] = 1;  // $8000-$9FFF
    // The flag alone changes nothing in the memory map; the map has to be rebuilt for the
    // expansion to appear.
    drivemem_init(&drive0_context, DRIVE_TYPE_1541);
    drivecpu_store(&drive0_context, 0x8123, 0x42);
    EXPECT_EQ(drivecpu_read(&drive0_context, 0x8123), 0x42);
    EXPECT_EQ(drivecpu_read(&drive0_context, 0xc123), rom(0, 0xc123));
    EXPECT_EQ(drivecpu_read(&drive0_context, 0xa123), rom(0, 0xa123)) << "$A000 not enabled";
    drivemem_init(&drive0_context, DRIVE_TYPE_1541);
    EXPECT_EQ(drivecpu_read(&drive0_context, 0x8123), 0x00) << "a rebuild clears the expansion";

    // The expansion flag is still set here, so it is the drive type alone that keeps the RAM out.
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1571), 0);
    drivecpu_store(&drive0_context, 0x8123, 0x42);
    EXPECT_EQ(drivecpu_read(&drive0_context, 0x8123), rom(0, 0x8123)) << "no expansion on a 1571";
    // Cleared before the type goes back to 1541, so that the map built by that change has no
    // expansion.
    drive[0].ram_expansion_enabled[3] = 0;
    ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541), 0);
}

TEST_F(DriveCoreTest, DosMemoryReadAnswersTheLoadedRom)
{
    std::vector<BYTE> image = read_file_bytes(testdata_path("roms/DRIVES/dos1541"));
    Vdrive v{};
    v.image_format = VDRIVE_IMAGE_FORMAT_1541;
    vdrive_command_memory_read(&v, 0xe000, 4);
    // The 16K image starts at $C000, which puts $E000 at offset 0x2000.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(v.mem_buf[i], image[0x2000 + i]);
    // The two bytes straddle the start of the ROM: $7FFF lies below it and reads as 0, while $8000
    // already answers from the image.
    vdrive_command_memory_read(&v, 0x7fff, 2);
    EXPECT_EQ(v.mem_buf[0], 0x00);
    EXPECT_EQ(v.mem_buf[1], image[0]) << "$8000 is $C000's mirror in the DOS's view";
    v.image_format = VDRIVE_IMAGE_FORMAT_2040;
    vdrive_command_memory_read(&v, 0xe000, 1);
    EXPECT_EQ(v.mem_buf[0], 0x55) << "no 2040 ROM";
}

TEST_F(DriveCoreTest, DiskIdGoesToDriveRam)
{
    const BYTE id[2] = {'A', 'B'};
    drive_set_disk_id(0, id);
    EXPECT_EQ(drive0_context.ram[0x12], 'A');
    EXPECT_EQ(drive0_context.ram[0x13], 'B');
}

TEST_F(DriveCoreTest, ClockOperationsRefuseOtherDriveNumbers)
{
    LogCapture log;
    drive_prevent_clk_overflow(1000, 2);
    // The callback gets its drive number packed into the pointer argument. The drives are numbered
    // 0 and 1, so both calls must only be reported.
    drive_clk_overflow_callback(1000, (void *)(intptr_t)5);
    EXPECT_TRUE(log.contains("Unexpected drive number 2 in `drive_prevent_clk_overflow()'")) << log.text();
    EXPECT_TRUE(log.contains("Unexpected drive number 5 in drive_clk_overflow_callback")) << log.text();
}

TEST_F(DriveCoreTest, RebaseCatchesUpFirstThenMovesTheSyncClock)
{
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    maincpu_clk = 50000;
    drivecpu_execute(&drive0_context, maincpu_clk);
    // The machine's clock has just moved back by 90000 from 100500: the
    // drive, last run at 50000, first runs up to 100500.
    maincpu_clk = 10500;
    drive_prevent_clk_overflow(90000, 0);
    EXPECT_EQ(drive0_context.last_sync_clock, 10500u);
    // Running to 100500 at about 1.015 drive cycles per machine cycle gives some 102000. Stopping
    // at 50000 would give about 50700, so the bound shows that the drive caught up, and also that
    // its own clock was not moved back.
    EXPECT_GE(drive_clk[0], 100000u);
    // A drive that is off only follows the machine's clock.
    drive_prevent_clk_overflow(90000, 1);
    EXPECT_EQ(drive1_context.last_sync_clock, 10500u);
    // A rebase of 0 changes nothing.
    drive_prevent_clk_overflow(0, 0);
    EXPECT_EQ(drive0_context.last_sync_clock, 10500u);
}

TEST_F(DriveCoreTest, The1541DosStartsWithoutAJam)
{
    auto saved = drivecpu_jam_question;
    // The recorder takes the place of the jam question, so a jam ends up as text to compare
    // instead of waiting for an answer.
    drivecpu_jam_question = JamRecorder::ask;
    JamRecorder::text.clear();
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    // The capture opens after the drive is switched on, yet the reset message is expected in it,
    // so the reset has to happen while the frames run.
    LogCapture log;
    for (int frame = 1; frame <= 50; frame++) {
        // 50 frames of 19705 cycles make 985250, about one second at the 985248 Hz given to
        // drive_init. The drive should have run about a million cycles by then, and the check at
        // the end leaves a small margin.
        maincpu_clk = (Clock)frame * 19705;
        drive_vsync_hook();
    }
    drivecpu_jam_question = saved;
    EXPECT_EQ(JamRecorder::text, "");
    EXPECT_TRUE(log.contains("Drive 8: RESET.")) << log.text();
    DWORD pc = drive0_context.registers.pc;
    // The DOS should be running in its ROM from $C000 up or in the 2K of RAM below $0800. Any
    // other address means it went astray.
    EXPECT_TRUE(pc >= 0xc000 || pc < 0x0800) << std::hex << pc;
    EXPECT_GE(drive_clk[0], 999000u);
}

TEST_F(DriveCoreTest, OptionsSetTheDriveSettings)
{
    // The strings own the characters argv points at, so they must stay alive and unchanged until
    // parsing is done.
    std::vector<std::string> storage = {"orba", "-truedrive", "-drive8idle", "1", "-dos1541II", "dos1541"};
    std::vector<char *> argv;
    for (std::string &a : storage)
        argv.push_back(a.data());
    // The closing null follows the C convention for argv and is not counted in argc, which is 6
    // here.
    argv.push_back(nullptr);
    int argc = (int)storage.size();
    ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    int value = 0;
    ASSERT_EQ(resources_get_value("DriveTrueEmulation", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(drive[0].idle_method, 1);
    const char *name = nullptr;
    ASSERT_EQ(resources_get_value("DosName1541ii", &name), 0);
    EXPECT_STREQ(name, "dos1541");
    // The 1541 image serves as the 1541-II ROM. The type is refused in the first test and becomes
    // available as soon as any image loads for it.
    EXPECT_EQ(drive_check_type(DRIVE_TYPE_1541II, 0), 1) << "an image under that name loaded";

    std::vector<std::string> off = {"orba", "+truedrive"};
    std::vector<char *> argv_off = {off[0].data(), off[1].data(), nullptr};
    // The parser takes argc by pointer and may have changed it, so it is set again for the second
    // command line.
    argc = 2;
    ASSERT_EQ(cmdline_parse(&argc, argv_off.data()), 0);
    ASSERT_EQ(resources_get_value("DriveTrueEmulation", &value), 0);
    EXPECT_EQ(value, 0);
    // SetUp does not set this name, so the one the first test expects is put back here.
    resources_set_value("DosName1541ii", "d1541II");
}

TEST_F(DriveCoreTest, WithoutAnyRomTheDrivesAreSwitchedOff)
{
    TempDir empty;
    ASSERT_EQ(resources_set_value("Directory", empty.path().c_str()), 0);
    // SetUp has already loaded the ROMs. Without this shutdown drive_init would not start from
    // nothing, and the empty directory would go unnoticed.
    drive_shutdown_for_tests();
    LogCapture log;
    EXPECT_EQ(drive_init(985248, 1022730), -1);
    EXPECT_TRUE(log.contains("Drive: Error - No ROM image found at all!  Hardware-level emulation is not available."))
        << log.text();
    // SetUp made this drive a 1541, so 0 shows that the failed start removed it.
    EXPECT_EQ(drive[0].type, 0);
    EXPECT_EQ(drive[1].type, 0);
}

TEST_F(DriveCoreTest, VideoStandardRefusesZeroAndBelowMinusThreeAndTakesAFactor)
{
    EXPECT_EQ(resources_set_value("VideoStandard", 0), -1);
    EXPECT_EQ(resources_set_value("VideoStandard", -4), -1);
    // A positive value is used directly as the 16.16 ratio: 64000/65536 is about 0.98 drive cycles
    // per machine cycle. The table entry for 4096 cycles is then 64000 * 4096 / 65536 = 4000.
    ASSERT_EQ(resources_set_value("VideoStandard", 64000), 0);
    EXPECT_EQ((drive0_context.whole_cycles[1] << 16) | drive0_context.fraction_cycles[1], 64000u);
    EXPECT_EQ(drive0_context.whole_cycles[4096], (DWORD)(64000ull * 4096 >> 16));
    ASSERT_EQ(resources_set_value("VideoStandard", -1), 0);
    // This is 65536 * 1000000 / 985248 rounded down: a 1 MHz drive against the first clock rate
    // SetUp gave to drive_init.
    EXPECT_EQ((drive0_context.whole_cycles[1] << 16) | drive0_context.fraction_cycles[1], 66517u);
}

TEST_F(DriveCoreTest, AttachHandsUnit8sImageToTheDrive)
{
    DiskTempDir dir;
    std::string d64 = dir.file("drive.d64");
    disk_make_formatted(d64, DISK_IMAGE_TYPE_D64, 35, "DRIVE TEST", "ZQ");
    std::string d81 = dir.file("drive.d81");
    disk_make_formatted(d81, DISK_IMAGE_TYPE_D81);
    attach_init();

    LogCapture log;
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    EXPECT_TRUE(log.contains("Drive: Unit 8: D64 disk image attached: " + d64 + ".")) << log.text();
    ASSERT_NE(drive[0].image, nullptr);
    EXPECT_EQ(drive[0].disk_id[0], 'Z');
    EXPECT_EQ(drive[0].disk_id[1], 'Q');
    // The image must share the drive's own GCR buffer and not hold another one, so that both see
    // the same track data.
    EXPECT_EQ(drive[0].image->gcr, drive[0].gcr);

    // The 1541 refuses a D81; the virtual drive still takes it.
    ASSERT_EQ(attach_disk(8, d81.c_str()), 0);
    EXPECT_TRUE(log.contains("Drive: Unit 8: D64 disk image detached: " + d64 + ".")) << log.text();
    EXPECT_EQ(drive[0].image, nullptr);
    // The name comes from the attach layer, so it stays set even though the drive core has no
    // image.
    EXPECT_NE(attach_get_disk_name(8), nullptr);

    ASSERT_EQ(attach_disk(10, d64.c_str()), 0);
    EXPECT_EQ(drive[1].image, nullptr) << "unit 10 has no drive";
    attach_detach_disk(-1);
    EXPECT_EQ(drive[0].image, nullptr);
}

TEST_F(DriveCoreTest, TrueDriveEmulationBootsTheMachineAndResetsTheDrive)
{
    // These ROMs are separate from the drive ROMs SetUp looked for, so this test needs its own
    // check.
    if (!testdata_exists("roms/C64/kernal"))
        GTEST_SKIP() << "C64 ROM images not found below " << testdata_path("roms/C64");
    std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    // The arguments before the lone dashes are for the harness, and those after them go to the
    // emulator. It needs both ROM folders, joined by a semicolon, to start the machine and the
    // drive.
    RunResult r = run_harness({"--frames", "150", "--warp", "--screen-text", "--", "-directory", roms, "-truedrive"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Drive 8: RESET."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("READY."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unknown resource"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("JAM"), std::string::npos) << r.output;
}

}  // namespace
