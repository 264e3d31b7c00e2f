// The RAM expansion unit: the four transfers with their bytes and cycles,
// verify errors, the $FF00 trigger, bank masking and wrapping, the register
// read masks, interrupts, the settings, the image file (created, read back,
// written safely, wrong sizes refused) and the "REU1764" snapshot module.
#include "cart_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/platform.h"
#include "core/snapshot.h"
#include "log_capture.h"
#include "machine/cart/reu.h"
#include "temp_dir.h"

namespace {

using namespace cart_test;

// Each test starts with a 512 KB unit switched on and no image file. Transfers are driven through
// the I/O-2 registers, and results are read from mem_ram, from the unit's own RAM and from the
// processor clock.
class ReuTest : public CartFixture {
protected:
    static void SetUpTestSuite()
    {
        // The settings have to be registered before SetUp can assign them. ReuSnapshotTest
        // inherits this function, so it runs for both suites and the registrations have to return
        // 0 each time.
        CartFixture::SetUpTestSuite();
        ASSERT_EQ(reu_resources_init(), 0);
        ASSERT_EQ(reu_cmdline_options_init(), 0);
        reu_init();
    }

    void SetUp() override
    {
        CartFixture::SetUp();
        // Image names without a folder now resolve below the temporary home, which keeps the tests
        // out of the user's real configuration.
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        platform_syscalls_reset();
        // The name and the size are set before the unit goes on. With an empty name no image is
        // read or created, and the RAM has the size that the checks below expect.
        ASSERT_EQ(resources_set_value("REUfilename", ""), 0);
        ASSERT_EQ(resources_set_value("REUsize", 512), 0);
        ASSERT_EQ(resources_set_value("REU", 1), 0);
        // The pointer belongs to the unit. A test that switches the unit, changes its size or
        // loads a snapshot has to ask for it again.
        ram = reu_get_ram(&size);
        ASSERT_NE(ram, nullptr);
        ASSERT_EQ(size, 0x80000u);
    }

    void TearDown() override
    {
        // Real system calls come back first, because switching off may write an image.
        platform_syscalls_reset();
        resources_set_value("REU", 0);
        // Marks the unit off even if the setting was refused, so that emptying the name and the
        // base fixture's teardown do not meet a running unit.
        reu_enabled = 0;
        resources_set_value("REUfilename", "");
        CartFixture::TearDown();
    }

    // Program the unit through I/O-2 as a C64 program would.
    static void program(WORD c64, DWORD reu, DWORD length, BYTE control = 0, BYTE mask = 0)
    {
        mem_store(0xdf02, (BYTE)c64);
        mem_store(0xdf03, (BYTE)(c64 >> 8));
        mem_store(0xdf04, (BYTE)reu);
        mem_store(0xdf05, (BYTE)(reu >> 8));
        mem_store(0xdf06, (BYTE)(reu >> 16));
        mem_store(0xdf07, (BYTE)length);
        mem_store(0xdf08, (BYTE)(length >> 8));
        mem_store(0xdf09, mask);
        mem_store(0xdf0a, control);
    }

    // Runs a command and returns the cycles it took.
    static Clock run(BYTE command)
    {
        // The clock moves on inside the store, by the cycles the transfer holds up the processor.
        // The store itself adds none here, so a command that only arms the unit gives 0.
        Clock before = maincpu_clk;
        mem_store(0xdf01, command);
        return maincpu_clk - before;
    }

    // These helpers use reu_peek, which leaves the status alone; a mem_read of $DF00 would clear
    // the interrupt that a test is about to check.
    static WORD c64_address() { return (WORD)(reu_peek(2) | reu_peek(3) << 8); }
    // The upper five bits of the bank register read as ones and have to be masked off: $FA means
    // bank 2.
    static DWORD reu_address() { return reu_peek(4) | reu_peek(5) << 8 | (DWORD)(reu_peek(6) & 7) << 16; }
    static DWORD length_register() { return reu_peek(7) | reu_peek(8) << 8; }
    static int irq() { return interrupt_get_irq(&maincpu_int_status, I_REU) ? 1 : 0; }

    // Bytes count up from each base, so a byte that lands one place off is noticed. The C64
    // address wraps at 64 KB and the expansion address at the current size, so the size has to be
    // up to date.
    void fill(WORD c64, DWORD reu, int n, BYTE c64_base, BYTE reu_base)
    {
        for (int i = 0; i < n; i++) {
            mem_ram[(WORD)(c64 + i)] = (BYTE)(c64_base + i);
            ram[(reu + i) % size] = (BYTE)(reu_base + i);
        }
    }

    std::string image_path(const std::string &name) const { return home.path() + "/orba/" + name; }

    // Lists what lies in the per-user folder, to show whether a write left extra files. A folder
    // that does not exist gives an empty list. The order is the directory's own, so callers
    // compare with one name at most.
    std::vector<std::string> config_files() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir((home.path() + "/orba").c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    TempDir home;
    BYTE *ram = nullptr;
    DWORD size = 0;
};

// --- transfers -----------------------------------------------------------------

struct TransferCase {
    const char *name;
    BYTE command;
    BYTE reu_before;  // expansion byte i starts as reu_before + i (C64: $10 + i)
    Clock cycles_per_byte;
    BYTE c64_after;  // C64 byte i becomes c64_after + i
    BYTE reu_after;  // expansion byte i becomes reu_after + i
};

TEST_F(ReuTest, TransfersMoveTheBytesAndTakeTheirCycles)
{
    // The low two bits of the command choose the transfer, $80 executes and $10 starts at once
    // instead of waiting for $FF00. Swap moves every byte both ways and so needs two cycles for
    // it: 80 for the 40 bytes. Verify gets equal blocks here and changes neither.
    const TransferCase cases[] = {
        {"stash", 0x90, 0x80, 1, 0x10, 0x10},
        {"fetch", 0x91, 0x80, 1, 0x80, 0x80},
        {"swap", 0x92, 0x80, 2, 0x80, 0x10},
        {"verify", 0x93, 0x10, 1, 0x10, 0x10},
    };
    for (const TransferCase &c : cases) {
        SCOPED_TRACE(c.name);
        fill(0xc000, 0x23456, 40, 0x10, c.reu_before);
        mem_ram[0xc028] = 0xee;  // just past the block: untouched
        // The block ends at 0x23456 + 40 = 0x2347e, so this is the first byte a transfer one too
        // long would hit.
        ram[0x2347e] = 0xdd;
        program(0xc000, 0x23456, 40);
        EXPECT_EQ(run(c.command), 40 * c.cycles_per_byte);
        for (int i = 0; i < 40; i++) {
            ASSERT_EQ(mem_ram[0xc000 + i], (BYTE)(c.c64_after + i)) << i;
            ASSERT_EQ(ram[0x23456 + i], (BYTE)(c.reu_after + i)) << i;
        }
        EXPECT_EQ(mem_ram[0xc028], 0xee);
        EXPECT_EQ(ram[0x2347e], 0xdd);
        EXPECT_EQ(c64_address(), 0xc000 + 40) << "the addresses move on";
        EXPECT_EQ(reu_address(), 0x23456u + 40);
        EXPECT_EQ(reu_peek(1) & 0x80, 0) << "execute bit cleared";
        // Of the two result bits, $40 has to be set and the verify error $20 clear.
        EXPECT_EQ(reu_peek(0) & 0x60, 0x40) << "end of block";
        EXPECT_EQ(length_register(), c.command == 0x93 ? 1u : 40u) << "a verify that matched leaves 1";
        // Reading the status over the bus clears the end-of-block bit, so the next row cannot pass
        // on this row's result.
        mem_read(0xdf00);
    }
}

TEST_F(ReuTest, TransfersReachChipsThroughTheMemoryMap)
{
    // With the I/O area mapped, a stash from $DF00 reads the unit's own
    // status register as the processor would.
    program(0xdf00, 0x100, 1);
    run(0x90);
    // The byte stored is the status itself: the size bit $10 together with $40, which is set
    // before this transfer ends.
    EXPECT_EQ(ram[0x100], 0x50) << "status of a 512 KB unit after reset";
    // A fetch into ROM space writes the RAM below.
    ram[0x200] = 0x77;
    program(0xe000, 0x200, 1);
    run(0x91);
    // Read straight from mem_ram, because a read through the memory map gives the ROM that lies
    // over it.
    EXPECT_EQ(mem_ram[0xe000], 0x77);
    EXPECT_EQ(mem_read(0xe000), 0xce) << "the Kernal stays visible";
}

TEST_F(ReuTest, VerifyMismatchStopsAfterTheFirstDifference)
{
    fill(0xc000, 0x1000, 10, 0x30, 0x30);
    // Flipping all bits makes sure the byte differs, whatever it was.
    ram[0x1003] ^= 0xff;  // 4th byte
    ram[0x1006] ^= 0xff;  // a later difference is never reached
    // Mask $A0 is the interrupt enable $80 plus the verify-error bit $20.
    program(0xc000, 0x1000, 10, 0, 0xa0);
    EXPECT_EQ(run(0x93), 4u) << "compares stop at the mismatch";
    EXPECT_EQ(reu_peek(0) & 0xe0, 0xa0) << "verify error, interrupt";
    // Four of the ten bytes were compared, the differing one included: 6 remain, and both
    // addresses stand one past the mismatch.
    EXPECT_EQ(length_register(), 6u);
    EXPECT_EQ(c64_address(), 0xc004);
    EXPECT_EQ(reu_address(), 0x1004u);
    EXPECT_EQ(irq(), 1);

    // The status read releases the line. Without it the next check would see the old interrupt,
    // not a new one.
    mem_read(0xdf00);
    EXPECT_EQ(irq(), 0);
    program(0xc000, 0x1000, 10, 0, 0x20);
    run(0x93);
    EXPECT_EQ(irq(), 1) << "the verify-error mask bit alone also interrupts";
    mem_read(0xdf00);

    // Flipping the same bits again makes the blocks equal.
    ram[0x1003] ^= 0xff;
    ram[0x1006] ^= 0xff;
    program(0xc000, 0x1000, 10, 0, 0x20);
    EXPECT_EQ(run(0x93), 10u);
    EXPECT_EQ(reu_peek(0) & 0xe0, 0x40) << "all equal: end of block";
    EXPECT_EQ(length_register(), 1u);
    // The mask covers verify errors only, so an ordinary end of block stays silent.
    EXPECT_EQ(irq(), 0);
}

TEST_F(ReuTest, StatusReadClearsTheInterruptOnce)
{
    // Mask $C0 is the enable $80 plus the end-of-block bit $40.
    program(0xc000, 0, 4, 0, 0xc0);
    run(0x90);
    EXPECT_EQ(irq(), 1) << "end of block with both mask bits";
    // $D0 is interrupt $80, end of block $40 and the size bit $10. The read returns the bits as
    // they were and clears them afterwards.
    EXPECT_EQ(mem_read(0xdf00), 0xd0);
    EXPECT_EQ(irq(), 0);
    EXPECT_EQ(mem_read(0xdf00), 0x10) << "bits 7-5 clear, size bit kept";

    program(0xc000, 0, 4, 0, 0x80);
    run(0x90);
    EXPECT_EQ(irq(), 0) << "enable alone raises nothing at the end of a block";
}

// A unit switched off takes its interrupt with it: with I/O-2 no longer
// answering, nothing could acknowledge it, and the held line would call the
// interrupt handler without end.
TEST_F(ReuTest, SwitchingOffReleasesTheInterrupt)
{
    program(0xc000, 0, 4, 0, 0xc0);
    run(0x90);
    ASSERT_EQ(irq(), 1);
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    EXPECT_EQ(irq(), 0);
    // Besides the unit's own flag, the shared nirq has to be back at 0.
    EXPECT_EQ(maincpu_int_status.nirq, 0);
}

TEST_F(ReuTest, FF00TriggerStartsAnArmedTransferOnce)
{
    fill(0xc000, 0, 8, 0x10, 0x80);
    program(0xc000, 0, 8);
    // Without bit $10 the command only arms the unit, so no cycles pass and the RAM keeps its old
    // byte.
    EXPECT_EQ(run(0x80), 0u) << "$80 waits for $FF00";
    EXPECT_EQ(ram[0], 0x80);
    Clock before = maincpu_clk;
    mem_store(0xff00, 0x5a);
    EXPECT_EQ(maincpu_clk - before, 8u);
    EXPECT_EQ(ram[0], 0x10);
    EXPECT_EQ(mem_ram[0xff00], 0x5a) << "the store reaches RAM too";

    // A new value in place of the transferred $10 would expose a second transfer, which would put
    // the $10 back.
    ram[0] = 0x99;
    before = maincpu_clk;
    mem_store(0xff00, 0);
    EXPECT_EQ(maincpu_clk - before, 0u) << "a second store does nothing";
    EXPECT_EQ(ram[0], 0x99);

    // The addresses around the trigger must not start anything either.
    before = maincpu_clk;
    mem_store(0xff01, 0);
    mem_store(0xfe00, 0);
    EXPECT_EQ(maincpu_clk - before, 0u);
}

TEST_F(ReuTest, LengthZeroMeansSixtyFourKilobytes)
{
    program(0, 0x10000, 0);
    // Has to come after program(), since this setting hides I/O-2 as well. For the same reason the
    // command goes straight to reu_store instead of through $DF01. Reading chips on the way could
    // change their state.
    mem_store(0x0001, 0x34);  // RAM everywhere: no chip is read
    Clock before = maincpu_clk;
    reu_store(1, 0x90);
    // One cycle for each of 65536 bytes. The expansion address has room to count on, from 0x10000
    // to 0x20000.
    EXPECT_EQ(maincpu_clk - before, 0x10000u);
    EXPECT_EQ(c64_address(), 0) << "the C64 address wraps at 16 bits";
    EXPECT_EQ(reu_address(), 0x20000u);
}

TEST_F(ReuTest, FixedAddressesAndAutoload)
{
    mem_ram[0xc000] = 0x42;
    // Control $80 holds the C64 address, so the one byte at $C000 fills 100 expansion bytes and
    // only the expansion address moves.
    program(0xc000, 0x500, 100, 0x80);
    run(0x90);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(ram[0x500 + i], 0x42) << i;
    EXPECT_EQ(c64_address(), 0xc000);
    EXPECT_EQ(reu_address(), 0x500u + 100);

    // Control $40 holds the expansion address instead, which still reads 0x500 after five bytes.
    program(0xc000, 0x500, 5, 0x40);
    ram[0x501] = 0x99;
    run(0x91);
    EXPECT_EQ(mem_ram[0xc004], 0x42) << "every byte fetched from one address";
    EXPECT_EQ(reu_address(), 0x500u);

    program(0xc100, 0x700, 5);
    // Bit $20 of the command puts both addresses back to what was programmed. Without it they
    // would read $C105 and 0x705.
    run(0xb0);  // autoload
    EXPECT_EQ(c64_address(), 0xc100);
    EXPECT_EQ(reu_address(), 0x700u);
}

TEST_F(ReuTest, SmallUnitMasksTheBankAndWraps)
{
    ASSERT_EQ(resources_set_value("REUsize", 128), 0);
    // The old pointer and size belong to the 512 KB unit. fill() also wraps at this size.
    ram = reu_get_ram(&size);
    ASSERT_EQ(size, 0x20000u);
    EXPECT_EQ(reu_peek(0), 0x40) << "no size bit below 256 KB";

    mem_ram[0xc000] = 0x5c;
    program(0xc000, 0x31234, 1);  // bank 3 addresses bank 1
    run(0x90);
    // 0x31234 modulo 0x20000 is 0x11234.
    EXPECT_EQ(ram[0x11234], 0x5c);

    fill(0xc000, 0, 16, 0x20, 0);
    // Starts 8 bytes below the end of the 128 KB, so the first half of the block fills the top and
    // the second half goes on at 0.
    program(0xc000, 0x1fff8, 16);
    run(0x90);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(ram[0x1fff8 + i], 0x20 + i);
        EXPECT_EQ(ram[i], 0x28 + i);
    }
    // Only the memory access wraps: the register itself reads 2, with the five unused bits set,
    // although the last bytes went to bank 0.
    EXPECT_EQ(reu_peek(6), 0xfa) << "the bank register counts on to 2";
}

TEST_F(ReuTest, RegisterReadMasks)
{
    // Also stores 0 in the command register, which is harmless as the execute bit is clear.
    // Register 0 is left out because it gets a store of its own below.
    for (int r = 1; r < 16; r++)
        mem_store((WORD)(0xdf00 + r), 0);
    mem_store(0xdf00, 0xff);
    EXPECT_EQ(mem_read(0xdf00), 0x50) << "status ignores stores";
    // After a store of 0, the bits that still read as 1 are the ones the unit does not have: $F8
    // leaves three bank bits, $1F three mask bits and $3F two control bits.
    EXPECT_EQ(mem_read(0xdf06), 0xf8);
    EXPECT_EQ(mem_read(0xdf09), 0x1f);
    EXPECT_EQ(mem_read(0xdf0a), 0x3f);
    // There are no registers behind these addresses, so the stored number is lost and $FF comes
    // back.
    for (int r = 11; r < 16; r++) {
        mem_store((WORD)(0xdf00 + r), (BYTE)r);
        EXPECT_EQ(mem_read((WORD)(0xdf00 + r)), 0xff) << r;
    }
    mem_store(0xdf02, 0x12);
    EXPECT_EQ(mem_read(0xdf12), 0x12) << "the registers repeat every 16 bytes";
    // Register 2 held $12 just before, so the 0 below is the work of the reset.
    reu_reset();
    EXPECT_EQ(reu_peek(1), 0x4a);
    EXPECT_EQ(reu_peek(2), 0);
}

// --- settings and cartridges -------------------------------------------------------

TEST_F(ReuTest, SettingsRefuseWhatTheUnitCannotDo)
{
    LogCapture log;
    EXPECT_EQ(resources_set_value("REUsize", 300), -1);
    EXPECT_TRUE(log.contains("Unknown REU size 300.")) << log.text();

    // A unit that is off has no RAM to hand out. It also has to be off for the attach and the
    // refused switch that follow.
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    EXPECT_EQ(reu_get_ram(nullptr), nullptr);
    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_8KB, 0x2000), 0);
    EXPECT_EQ(resources_set_value("REU", 1), -1) << "a generic 8 KB cartridge leaves no room";
    EXPECT_EQ(reu_enabled, 0);
    cartridge_detach_image();
    // The same call succeeds once the cartridge is gone. The 512KB in its message shows as well
    // that the refused 300 did not replace the size.
    EXPECT_EQ(resources_set_value("REU", 1), 0);
    EXPECT_TRUE(log.contains("512KB unit installed.")) << log.text();
}

TEST_F(ReuTest, NewRamIsZero)
{
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    ASSERT_EQ(resources_set_value("REUsize", 16384), 0);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    ram = reu_get_ram(&size);
    ASSERT_EQ(size, 16384u * 1024);
    // Samples about 4100 places. The odd step moves the probe within each block of memory instead
    // of hitting the same offset every time. It misses the last byte, which gets a check of its
    // own.
    for (DWORD i = 0; i < size; i += 4093)
        ASSERT_EQ(ram[i], 0) << i;
    EXPECT_EQ(ram[size - 1], 0);
}

// --- the image file ----------------------------------------------------------------

TEST_F(ReuTest, ImageIsCreatedWrittenAndReadBack)
{
    LogCapture log;
    const std::string path = image_path("reu.img");
    ram[0x1234] = 0x56;
    // Naming an image while the unit runs takes effect at once: the read fails because there is no
    // such file, and one of the unit's full size is created.
    ASSERT_EQ(resources_set_value("REUfilename", "reu.img"), 0);
    EXPECT_TRUE(log.contains("Reading REU image " + path + " failed.")) << log.text();
    EXPECT_TRUE(log.contains("Creating REU image " + path + ".")) << log.text();
    EXPECT_EQ(read_text_file(path).size(), 0x80000u) << "created in the per-user folder";

    ram = reu_get_ram(&size);
    ram[0] = 0xa1;
    ram[size - 1] = 0xb2;
    // Switching off is what saves the RAM. The first and the last byte show that the whole of it
    // went out.
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    EXPECT_TRUE(log.contains("Writing REU image " + path + ".")) << log.text();
    std::string data = read_text_file(path);
    ASSERT_EQ(data.size(), 0x80000u);
    // The cast is needed because char may be signed, and 0xa1 would then compare as a negative
    // number.
    EXPECT_EQ((BYTE)data[0], 0xa1);
    EXPECT_EQ((BYTE)data[0x7ffff], 0xb2);

    // The RAM was given up when the unit went off, so these bytes can only come from the file.
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    EXPECT_TRUE(log.contains("Reading REU image " + path + ".")) << log.text();
    ram = reu_get_ram(&size);
    EXPECT_EQ(ram[0], 0xa1);
    EXPECT_EQ(ram[size - 1], 0xb2);

    ram[1] = 0xc3;
    // The exit path saves as well, without the setting being touched.
    reu_shutdown();
    EXPECT_EQ((BYTE)read_text_file(path)[1], 0xc3) << "written at exit";
    EXPECT_EQ(config_files(), std::vector<std::string>{"reu.img"}) << "no temporary file left";
}

TEST_F(ReuTest, NameWithFolderIsUsedAsItStands)
{
    TempDir other;
    const std::string path = other.file("unit.reu");
    ASSERT_EQ(resources_set_value("REUfilename", path.c_str()), 0);
    EXPECT_EQ(read_text_file(path).size(), 0x80000u);
    // Nothing may be created in the per-user folder when the name brings its own.
    EXPECT_TRUE(config_files().empty());
    // Emptied while the other folder is still in scope. TearDown runs after this function ends and
    // must not find an image there to write when it switches the unit off.
    ASSERT_EQ(resources_set_value("REUfilename", ""), 0);
}

// A named pipe as the image: refused before the open, which would wait
// for a writer, and left as it is.
TEST_F(ReuTest, PipeAsTheImageIsRefusedWithoutWaiting)
{
    LogCapture log;
    // Off before the name is set, so that the only attempt to open the pipe is the one made by
    // switching on below.
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    TempDir other;
    const std::string pipe = other.file("pipe.reu");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(resources_set_value("REUfilename", pipe.c_str()), 0);
    // The setting itself is accepted; that the unit could not start shows only in reu_enabled and
    // in the log.
    EXPECT_EQ(resources_set_value("REU", 1), 0);
    EXPECT_EQ(reu_enabled, 0);
    EXPECT_TRUE(log.contains("REU image `" + pipe + "' is not a plain file.")) << log.text();
    struct stat st;
    ASSERT_EQ(stat(pipe.c_str(), &st), 0);
    // The pipe must still be a pipe, not a plain file put in its place.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(resources_set_value("REUfilename", ""), 0);
}

TEST_F(ReuTest, WrongSizeImageIsRefusedAndLeftAlone)
{
    LogCapture log;
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    // The image is written by the test itself here, so its folder has to exist beforehand.
    platform_make_config_dir();
    // Half the size needed, one byte too many, and nothing at all. The empty file counts as an
    // image of the wrong size, not as a missing one that may be created.
    for (size_t len : {size_t(0x40000), size_t(0x80001), size_t(0)}) {
        SCOPED_TRACE(len);
        const std::string image(len, '\x6b');
        write_text_file(image_path("small.img"), image);
        ASSERT_EQ(resources_set_value("REUfilename", "small.img"), 0);
        // Said why; the unit stays off and the caller goes on.
        EXPECT_EQ(resources_set_value("REU", 1), 0);
        EXPECT_EQ(reu_enabled, 0);
        EXPECT_EQ(reu_get_ram(nullptr), nullptr);
        EXPECT_EQ(read_text_file(image_path("small.img")), image) << "never overwritten";
        EXPECT_TRUE(log.contains("REU image `" + image_path("small.img") + "' has " + std::to_string(len)
                                 + " bytes, a 512KB unit needs 524288; the file is left alone."))
            << log.text();
        EXPECT_TRUE(log.contains("RAM expansion unit switched off.")) << log.text();
        // Leaves the next round free to write its file with no image name set.
        ASSERT_EQ(resources_set_value("REUfilename", ""), 0);
    }

    // Switching the size of a running unit away from its image's size.
    ASSERT_EQ(resources_set_value("REUfilename", "unit.img"), 0);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    reu_get_ram(nullptr)[5] = 0x55;
    // The order inside this call matters: the RAM has to be saved at the old size first, and only
    // then is the image found not to fit the new one. The setting is accepted all the same.
    ASSERT_EQ(resources_set_value("REUsize", 256), 0);
    EXPECT_EQ(reu_enabled, 0) << "the 512 KB image does not fit a 256 KB unit";
    std::string data = read_text_file(image_path("unit.img"));
    ASSERT_EQ(data.size(), 0x80000u);
    EXPECT_EQ((BYTE)data[5], 0x55) << "the old content is on the disk";
}

// A read-only image is the user's: its content is used, and neither
// switching off nor the exit replaces it (a rename would pass over the
// protection). The unit still goes off.
TEST_F(ReuTest, ReadOnlyImageIsReadButNeverWritten)
{
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    platform_make_config_dir();
    const std::string path = image_path("ro.img");
    // Has the exact size the unit needs, so protection is the only thing that sets this file apart
    // from an ordinary image.
    const std::string image(0x80000, '\x42');
    write_text_file(path, image);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(resources_set_value("REUfilename", "ro.img"), 0);

    // Both ways of giving up the RAM would write the image, so both are tried on the same file.
    for (bool at_exit : {false, true}) {
        SCOPED_TRACE(at_exit ? "exit" : "switched off");
        // A fresh capture for each round, so that messages from the first cannot satisfy the
        // second.
        LogCapture log;
        ASSERT_EQ(resources_set_value("REU", 1), 0);
        ram = reu_get_ram(&size);
        ASSERT_NE(ram, nullptr);
        EXPECT_EQ(ram[100], 0x42) << "read as usual";
        EXPECT_TRUE(log.contains("The image is read-only: the unit's RAM will not be written back.")) << log.text();
        // Makes the RAM differ from the file, so a write would show.
        ram[100] = 0x99;
        if (at_exit) {
            reu_shutdown();
            // After the exit path the test marks the unit off itself, so that the checks below and
            // the next switch find the same state in both rounds.
            reu_enabled = 0;
        } else {
            EXPECT_EQ(resources_set_value("REU", 0), 0);
            EXPECT_EQ(reu_enabled, 0);
        }
        EXPECT_EQ(reu_get_ram(nullptr), nullptr);
        EXPECT_TRUE(log.contains("REU image `" + path + "' is read-only; the file is left alone.")) << log.text();
        // Compared inside EXPECT_TRUE, as a failing EXPECT_EQ would print both images of 512 KB.
        EXPECT_TRUE(read_text_file(path) == image) << "the image is unchanged";
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        EXPECT_EQ(config_files(), std::vector<std::string>{"ro.img"});
    }
    chmod(path.c_str(), 0644);
}

// This function and the next two take the place of C library calls in platform_sys and fail as
// those do: errno is set, and the result is -1 for rename and mkstemp and 0 items for fwrite.
int fail_rename(const char *, const char *)
{
    errno = EACCES;
    return -1;
}
size_t fail_fwrite(const void *, size_t, size_t, FILE *)
{
    errno = ENOSPC;
    return 0;
}
int fail_mkstemp(char *)
{
    errno = EROFS;
    return -1;
}

TEST_F(ReuTest, FailedWriteKeepsTheOldImageAndTheUnit)
{
    ASSERT_EQ(resources_set_value("REUfilename", "keep.img"), 0);
    ram = reu_get_ram(&size);
    ram[0] = 0x11;
    // Off and on again puts 0x11 into the file, which gives the later comparison a known old
    // image.
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    const std::string old = read_text_file(image_path("keep.img"));
    ASSERT_EQ((BYTE)old[0], 0x11);

    // The three faults hit different stages of a save: creating the temporary file, filling it,
    // and moving it over the old image. Lambdas without captures convert to the plain function
    // pointer.
    struct Fault {
        const char *name;
        void (*inject)();
    } faults[] = {
        {"rename", [] { platform_sys.rename = fail_rename; }},
        {"fwrite", [] { platform_sys.fwrite = fail_fwrite; }},
        {"mkstemp", [] { platform_sys.mkstemp = fail_mkstemp; }},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        LogCapture log;
        // Differs from the 0x11 on disk, so RAM and file can be told apart. The unit is still on
        // from the round before, because switching off was refused.
        reu_get_ram(nullptr)[0] = 0x22;
        f.inject();
        EXPECT_EQ(resources_set_value("REU", 0), -1) << "switching off is refused";
        // Restored before the checks, so that the fault affects just the one call.
        platform_syscalls_reset();
        EXPECT_EQ(reu_enabled, 1);
        ASSERT_NE(reu_get_ram(nullptr), nullptr);
        EXPECT_EQ(reu_get_ram(nullptr)[0], 0x22) << "the RAM stays";
        EXPECT_TRUE(log.contains("Writing REU image " + image_path("keep.img") + " failed.")) << log.text();
        EXPECT_EQ(read_text_file(image_path("keep.img")), old);
        // Whatever had been written to a temporary file has to be gone too.
        EXPECT_EQ(config_files(), std::vector<std::string>{"keep.img"});
    }
}

// --- snapshot ----------------------------------------------------------------------

class ReuSnapshotTest : public ReuTest {
protected:
    // Always uses the same path, so a second snapshot replaces the first. A test that compares two
    // has to read the first into memory before it writes the second.
    std::string write_snapshot()
    {
        std::string path = dir + "/reu.osf";
        files.push_back(path);
        Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(reu_write_snapshot_module(s), 0);
        snapshot_close(s);
        return path;
    }

    static int read_snapshot(const std::string &path)
    {
        BYTE major, minor;
        Snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        // -2 keeps a file that does not open apart from a module that is refused with -1.
        if (s == nullptr)
            return -2;
        int rc = reu_read_snapshot_module(s);
        snapshot_close(s);
        return rc;
    }
};

TEST_F(ReuSnapshotTest, RoundTripRestoresRegistersRamAndInterrupt)
{
    ram[0] = 1;
    ram[size - 1] = 2;
    program(0xc000, 0x12345, 0x10, 0, 0xc0);
    run(0x90);
    ASSERT_EQ(irq(), 1);
    std::string first = write_snapshot();
    // Read now because the last line of this test writes over the file.
    const std::string bytes = read_text_file(first);

    // Spoils everything the snapshot holds: the interrupt, the registers and a RAM byte. What is
    // found later must come from the file.
    mem_read(0xdf00);
    reu_reset();
    ram[0] = 9;
    ASSERT_EQ(read_snapshot(first), 0);
    EXPECT_EQ(reu_get_ram(nullptr)[0], 1);
    EXPECT_EQ(reu_get_ram(nullptr)[size - 1], 2);
    // 0x12345 plus the 16 bytes stashed, the state at the time of the snapshot.
    EXPECT_EQ(reu_address(), 0x12355u);
    EXPECT_EQ(irq(), 1) << "the line follows status bit 7";
    // A second snapshot that matches byte for byte covers the saved state that has no check of its
    // own above.
    EXPECT_EQ(read_text_file(write_snapshot()), bytes);
}

TEST_F(ReuSnapshotTest, OtherSizeSwitchesTheUnitAndOffUnitComesOn)
{
    ram[7] = 0x77;
    std::string path = write_snapshot();
    // The unit is off and set to another size, so loading has to bring back both the 512 KB and
    // the switch.
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    ASSERT_EQ(resources_set_value("REUsize", 2048), 0);
    ASSERT_EQ(read_snapshot(path), 0);
    EXPECT_EQ(reu_enabled, 1);
    ResourceValue v;
    ASSERT_EQ(resources_get_value("REUsize", &v), 0);
    EXPECT_EQ(std::get<int>(v), 512);
    ram = reu_get_ram(&size);
    EXPECT_EQ(size, 0x80000u);
    EXPECT_EQ(ram[7], 0x77);
}

// The RAM of a snapshot's smaller unit is not the image's: the image keeps
// its size and content, at exit as well.
TEST_F(ReuSnapshotTest, OtherSizeFromSnapshotLeavesTheImageAlone)
{
    // The small snapshot is made while no image name is set, so no 128 KB file comes into being.
    ASSERT_EQ(resources_set_value("REUsize", 128), 0);
    reu_get_ram(nullptr)[9] = 0x19;
    std::string path = write_snapshot();

    ASSERT_EQ(resources_set_value("REUsize", 512), 0);
    ASSERT_EQ(resources_set_value("REUfilename", "big.img"), 0);
    reu_get_ram(nullptr)[9] = 0x59;
    // Off and on puts the 0x59 into the image and leaves the unit running on it when the snapshot
    // comes.
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    const std::string image = read_text_file(image_path("big.img"));
    ASSERT_EQ(image.size(), 0x80000u);

    LogCapture log;
    // The unit shrinks to 128 KB while the image name stays set, which is the state in which a
    // save would cut the file short.
    ASSERT_EQ(read_snapshot(path), 0);
    ram = reu_get_ram(&size);
    ASSERT_EQ(size, 0x20000u);
    EXPECT_EQ(ram[9], 0x19);
    // The save at exit is the one that must be declined.
    reu_shutdown();
    reu_enabled = 0;
    EXPECT_TRUE(read_text_file(image_path("big.img")) == image) << "not cut to the snapshot's 128 KB";
    EXPECT_TRUE(log.contains("REU image `" + image_path("big.img")
                             + "' has 524288 bytes, the 128KB of the unit do not fit; the file is left alone."))
        << log.text();
    ASSERT_EQ(resources_set_value("REUsize", 512), 0);
}

// A refused module leaves the unit's RAM alone: it reaches the image as the
// unit goes off.
TEST_F(ReuSnapshotTest, BadModulesAreRefusedAndTheUnitGoesOff)
{
    // The size a module claims and the RAM it carries are separate fields, so they can contradict
    // each other: the short case claims 512 KB and brings 4 KB.
    struct Case {
        const char *name;
        BYTE major;
        DWORD kb;
        DWORD ram_bytes;  // RAM really written
        const char *message;
    } cases[] = {
        {"version", 1, 512, 0x80000, "Major version 1 not valid; should be 0."},
        {"huge", 0, 32768, 0, "Size 32768 in snapshot not supported."},
        {"odd size", 0, 300, 300 * 1024, "Unknown REU size 300."},
        {"short", 0, 512, 0x1000, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the first round SetUp has left the unit on, and the name alone creates the image.
        // Later rounds begin with the unit off and read the file of the round before.
        ASSERT_EQ(resources_set_value("REUfilename", "snap.img"), 0);
        ASSERT_EQ(resources_set_value("REU", 1), 0);
        ram = reu_get_ram(&size);
        ram[3] = 0x33;
        std::string path = dir + "/bad.osf";
        files.push_back(path);
        Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
        // Put together by hand, since reu_write_snapshot_module writes the state of a real unit
        // and could not produce these.
        SnapshotModule *m = snapshot_module_create(s, "REU1764", c.major, 0);
        snapshot_module_write_dword(m, c.kb);
        BYTE regs[16] = {};
        snapshot_module_write_byte_array(m, regs, 16);
        // Filled with 0xee so that snapshot bytes reaching the unit's RAM, and from there the
        // image, would replace the 0x33 checked below.
        std::vector<BYTE> data(c.ram_bytes, 0xee);
        snapshot_module_write_byte_array(m, data.data(), (unsigned int)data.size());
        snapshot_module_close(m);
        snapshot_close(s);

        LogCapture log;
        EXPECT_EQ(read_snapshot(path), -1);
        // The short module has no fixed text to look for; its refusal is checked by the return
        // value alone.
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
        EXPECT_EQ(reu_get_ram(nullptr), nullptr) << "a unit marked off has no RAM";
        // The byte was only in RAM until now, so finding it in the file proves that the save
        // happened as the unit went off.
        EXPECT_EQ(read_text_file(image_path("snap.img"))[3], 0x33);
        reu_enabled = 0;
        ASSERT_EQ(resources_set_value("REUfilename", ""), 0);
    }
}

}  // namespace
