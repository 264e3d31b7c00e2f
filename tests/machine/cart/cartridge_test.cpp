// The expansion port: attaching raw and CRT images, what a refused image
// leaves behind, detach, the settings and options, the freeze button, the
// power-on modes after a reset and the bank switching of the kinds.
#include "cart_fixture.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/platform/platform.h"

#include "machine/cart/reu.h"

namespace {

using namespace cart_test;

// Drives the expansion port as a program would: an image is attached, I/O-1 or I/O-2 is stored to
// or read, and then the port mode, the lines and the memory that shows are checked. The tests
// share the global machine state, which the fixture puts back to known fill bytes before each
// test: 0x11 is RAM, 0xba BASIC, and 0x40 plus a block number is cartridge ROM. Freezes need an
// attached freezer kind, a trigger and then some cycles, since the mode change comes from an
// alarm. A reset here is just a rebuild of the memory tables.
class CartridgeTest : public CartFixture {};

// --- raw images ------------------------------------------------------------------

struct RawCase {
    int kind;
    size_t size;
    // Same numbers as port_mode() gives: bit 0 is set when GAME is asserted, bit 1 when EXROM is
    // released. A 16 KB cartridge asserts both, hence 1.
    int port_mode;  // after attach: 0 8 KB, 1 16 KB, 2 off, 3 Ultimax
};

TEST_F(CartridgeTest, RawImagesOfEveryKindAttachAtTheirSize)
{
    const RawCase cases[] = {
        {CARTRIDGE_GENERIC_8KB, 0x2000, 0},  {CARTRIDGE_GENERIC_16KB, 0x4000, 1},
        {CARTRIDGE_ACTION_REPLAY, 0x8000, 0}, {CARTRIDGE_RETRO_REPLAY, 0x10000, 0},
        {CARTRIDGE_ATOMIC_POWER, 0x8000, 0},  {CARTRIDGE_EPYX_FASTLOAD, 0x2000, 0},
        {CARTRIDGE_SUPER_SNAPSHOT, 0x8000, 1}, {CARTRIDGE_SUPER_SNAPSHOT_V5, 0x10000, 1},
        {CARTRIDGE_IEEE488, 0x1000, 0},       {CARTRIDGE_WESTERMANN, 0x4000, 1},
        {CARTRIDGE_ROM_PAGES, 0x4000, 1},
    };
    for (const RawCase &c : cases) {
        SCOPED_TRACE(c.kind);
        // No detach between the rounds: each attach has to replace the cartridge that the round
        // before left in the port.
        ASSERT_EQ(attach_raw(c.kind, c.size), 0);
        EXPECT_EQ(cartridge_get_active_kind(), c.kind);
        EXPECT_EQ(cartridge_get_selected_kind(), c.kind);
        EXPECT_EQ(port_mode(), c.port_mode);
        EXPECT_STREQ(cartridge_get_file_name(), (dir + "/raw.bin").c_str());
        ResourceValue v;
        ASSERT_EQ(resources_get_value("CartridgeType", &v), 0);
        EXPECT_EQ(std::get<int>(v), c.kind);
        // Half the size plus 4 keeps bit 1 of the length clear, so no load address is taken off
        // and the length alone decides. For an 8 KB kind that is 0x1004 bytes, for Retro Replay
        // 0x8004.
        EXPECT_EQ(cartridge_attach_image(c.kind, write_file("short.bin", marked_image(c.size / 2 + 4)).c_str()),
                  c.kind == CARTRIDGE_RETRO_REPLAY ? 0 : -1)
            << "only Retro Replay repeats a shorter image";
        // The extra 0x100 bytes leave bit 1 of the length clear as well: 0x1100 for the IEEE488
        // interface, which is accepted, 0x2100 for an 8 KB cartridge, which is refused.
        EXPECT_EQ(cartridge_attach_image(c.kind, write_file("long.bin", marked_image(c.size + 0x100)).c_str()),
                  c.kind == CARTRIDGE_IEEE488 ? 0 : -1)
            << "only the IEEE488 interface takes a longer file";
    }
}

TEST_F(CartridgeTest, LoadAddressInFrontIsSkippedOnlyWhenLengthHasBitOne)
{
    std::vector<BYTE> image = marked_image(0x2000);
    // Two bytes in front make 8194 = 0x2002, which has bit 1 set. Were they not skipped, $8000
    // would read 0x00 instead of the marker 0x40.
    image.insert(image.begin(), {0x00, 0x80});
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, write_file("a.bin", image).c_str()), 0);
    EXPECT_EQ(mem_read(0x8000), block_marker(0));

    // 8193 = 0x2001 has bit 0 set but bit 1 clear, so nothing is skipped and the length does not
    // fit the kind.
    image.pop_back();  // 8193 bytes
    EXPECT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, write_file("b.bin", image).c_str()), -1);
}

TEST_F(CartridgeTest, GenericEightKbShowsRomlAndKeepsBasic)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_8KB, 0x2000), 0);
    EXPECT_EQ(mem_read(0x8000), block_marker(0));
    EXPECT_EQ(mem_read(0x9fff), block_marker(0));
    // 0xba is the fixture's BASIC fill: in 8 KB mode the cartridge takes $8000-$9FFF and leaves
    // $A000 to the BASIC ROM.
    EXPECT_EQ(mem_read(0xa000), 0xba);
    mem_store(0x8000, 0x99);  // stores go to the RAM below
    EXPECT_EQ(mem_ram[0x8000], 0x99);
    EXPECT_EQ(mem_read(0x8000), block_marker(0));
}

TEST_F(CartridgeTest, ExpertNeedsNoFileAndStartsInProgramMode)
{
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_EXPERT);
    ResourceValue v;
    ASSERT_EQ(resources_get_value("CartridgeMode", &v), 0);
    EXPECT_EQ(std::get<int>(v), 1);
    // The fixture cleared this RAM to 0, so 0xff at both ends of the 8 KB shows that the attach
    // filled it.
    EXPECT_EQ(cartridge_ram[0], 0xff);
    EXPECT_EQ(cartridge_ram[0x1fff], 0xff);
    EXPECT_EQ(port_mode(), 2);
}

TEST_F(CartridgeTest, EmptyNameOrNoKindDoesNothing)
{
    // A cartridge is put in first so that the calls below have something to lose: they return 0,
    // yet must neither replace nor detach it.
    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_16KB, 0x4000), 0);
    EXPECT_EQ(cartridge_attach_image(CARTRIDGE_CRT, ""), 0);
    EXPECT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, nullptr), 0);
    EXPECT_EQ(cartridge_attach_image(CARTRIDGE_NONE, "x"), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_GENERIC_16KB);
    EXPECT_EQ(port_mode(), 1);
}

// A refused image, of the same kind or another, leaves the attached
// cartridge, its memory, the lines and the settings as they were.
TEST_F(CartridgeTest, RefusedImageLeavesTheMachineAsItWas)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_ACTION_REPLAY, 0x8000), 0);
    // Leaves the start bank on purpose. A failed attach that reset the cartridge or attached it
    // anew would go back to bank 0, and $8000 would then read 0x40 instead of 0x41.
    mem_store(0xde00, 0x08);  // bank 1
    ASSERT_EQ(mem_read(0x8000), block_marker(1));
    std::string name = cartridge_get_file_name();
    // Copy of the full 32 KB, since $8000 shows just one 8 KB bank and would miss a loader that
    // wrote into one of the others.
    std::vector<BYTE> before(cartridge_roml_banks, cartridge_roml_banks + 0x8000);

    std::string bad = write_file("bad.bin", std::vector<BYTE>(100, 0xee));
    // Header and both CHIP packets are complete here, so the refusal has to come from what the
    // image holds: two 8 KB chips for type 1.
    std::vector<BYTE> bad_crt = crt_image(1, {{0, 0x80, 0x2000}, {1, 0x80, 0x2000}});
    std::string crt = write_file("bad.crt", bad_crt);
    // Covers a wrong length for the same kind and for another, a bad CRT, a file that does not
    // exist and a number, 14, given as the kind.
    const std::pair<int, std::string> attempts[] = {
        {CARTRIDGE_ACTION_REPLAY, bad}, {CARTRIDGE_GENERIC_8KB, bad}, {CARTRIDGE_CRT, crt},
        {CARTRIDGE_GENERIC_16KB, dir + "/missing.bin"}, {14, bad},
    };
    for (const auto &[kind, path] : attempts) {
        SCOPED_TRACE(path);
        EXPECT_EQ(cartridge_attach_image(kind, path.c_str()), -1);
        EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_ACTION_REPLAY);
        EXPECT_EQ(cartridge_get_selected_kind(), CARTRIDGE_ACTION_REPLAY);
        // The cartridge in the port came from a raw image, so even the failed CRT attempt must not
        // leave a CRT kind behind.
        EXPECT_EQ(cartridge_get_crt_kind(), CARTRIDGE_NONE);
        EXPECT_STREQ(cartridge_get_file_name(), name.c_str());
        EXPECT_EQ(mem_read(0x8000), block_marker(1));
        EXPECT_EQ(port_mode(), 0);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), cartridge_roml_banks));
    }
}

TEST_F(CartridgeTest, LoadBufferStartsZeroFilled)
{
    // The IEEE488 image fills 4 KB of its 8 KB bank.
    memset(cartridge_roml_banks, 0xaa, 0x2000);
    std::vector<BYTE> image(0x1000, 0x77);
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_IEEE488, write_file("ieee.bin", image).c_str()), 0);
    EXPECT_EQ(mem_read(0x8fff), 0x77);
    // The bank held 0xaa just before the attach, so a zero above the 4 KB image can come neither
    // from the fixture nor from old contents; it was written by the attach.
    EXPECT_EQ(mem_read(0x9000), 0x00);
    EXPECT_EQ(mem_read(0x9fff), 0x00);
}

TEST_F(CartridgeTest, DetachReleasesTheLinesAndForgetsTheCartridge)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_16KB, 0x4000), 0);
    cartridge_detach_image();
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_NONE);
    EXPECT_EQ(cartridge_get_selected_kind(), CARTRIDGE_NONE);
    EXPECT_EQ(cartridge_get_file_name(), nullptr);
    EXPECT_EQ(port_mode(), 2);
    // With the lines released the RAM shows again, here the fixture's fill 0x11, while BASIC is
    // back at $A000.
    EXPECT_EQ(mem_read(0x8000), 0x11);
    EXPECT_EQ(mem_read(0xa000), 0xba);
    ResourceValue v;
    ASSERT_EQ(resources_get_value("CartridgeType", &v), 0);
    EXPECT_EQ(std::get<int>(v), CARTRIDGE_NONE);
    // A rebuild of the tables is where a kind's power-on mode comes back, so the port must still
    // be empty after it.
    reset();
    EXPECT_EQ(port_mode(), 2);
}

// --- settings and options ----------------------------------------------------------

TEST_F(CartridgeTest, SettingsAttachInFileOrder)
{
    std::string path = write_file("a.bin", marked_image(0x4000));
    // The type is set while no file name is known. That must succeed without attaching, so that
    // the file name that follows can complete the pair.
    ASSERT_EQ(resources_set_value("CartridgeType", CARTRIDGE_GENERIC_16KB), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_NONE) << "no file name yet";
    ASSERT_EQ(resources_set_value("CartridgeFile", path.c_str()), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_GENERIC_16KB);
    EXPECT_EQ(port_mode(), 1);
    EXPECT_STREQ(cartridge_get_file_name(), path.c_str());
}

TEST_F(CartridgeTest, TypeMinusOneDetachesTheCartridge)
{
    // Factory values (-default, a refused settings file) set the type to -1:
    // the port must then be empty, not still serve the old cartridge.
    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_16KB, 0x4000), 0);
    // Goes through the setting rather than cartridge_detach_image(), and must have the same
    // effect: lines released, file name forgotten, BASIC visible again.
    ASSERT_EQ(resources_set_value("CartridgeType", CARTRIDGE_NONE), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_NONE);
    EXPECT_EQ(cartridge_get_file_name(), nullptr);
    EXPECT_EQ(port_mode(), 2);
    EXPECT_EQ(mem_read(0xa000), 0xba);
    int type = 0;
    ASSERT_EQ(resources_get_value("CartridgeType", &type), 0);
    EXPECT_EQ(type, CARTRIDGE_NONE);

    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_8KB, 0x2000), 0);
    // Resetting the settings as a group reaches the port too, even though the cartridge was
    // attached by a direct call and not through a setting.
    ASSERT_EQ(resources_set_defaults(), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_NONE);
    EXPECT_EQ(port_mode(), 2);
}

TEST_F(CartridgeTest, SetDefaultRecordsTheAttachedCartridge)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_8KB, 0x2000), 0);
    // Recording the defaults must not disturb the running cartridge, which is why its kind and its
    // ROM are checked again after the settings.
    cartridge_set_default();
    const char *file = nullptr;
    int type = 0;
    ASSERT_EQ(resources_get_value("CartridgeFile", &file), 0);
    ASSERT_EQ(resources_get_value("CartridgeType", &type), 0);
    EXPECT_EQ(std::string(file), dir + "/raw.bin");
    EXPECT_EQ(type, CARTRIDGE_GENERIC_8KB);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_GENERIC_8KB);
    EXPECT_EQ(mem_read(0x8000), block_marker(0));
}

TEST_F(CartridgeTest, OptionsAttachTheirKinds)
{
    std::string path = write_file("ar.bin", marked_image(0x8000));
    std::vector<std::string> words = {"orba", "-cartar", path};
    // The parser takes writable char pointers, so these point into the strings of the vector. The
    // strings must stay alive and unchanged until the parse is done.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    int argc = (int)argv.size();
    ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_ACTION_REPLAY);

    std::vector<std::string> expert = {"orba", "-cartexpert"};
    argv.clear();
    for (std::string &w : expert)
        argv.push_back(w.data());
    // The parser gets a pointer to the count and may change it, so it is taken anew from the
    // second word list.
    argc = (int)argv.size();
    ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_EXPERT);
    int mode = 0;
    ASSERT_EQ(resources_get_value("CartridgeMode", &mode), 0);
    EXPECT_EQ(mode, 1);
}

// --- freeze and reset ---------------------------------------------------------------

TEST_F(CartridgeTest, FreezeIgnoredByPlainCartridges)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_8KB, 0x2000), 0);
    cartridge_trigger_freeze();
    // Well past the 3 cycles after which a freezer kind switches, so a wrongly started alarm would
    // have run by now.
    run_cycles(10);
    EXPECT_EQ(freeze_nmi(), 0);
    EXPECT_EQ(port_mode(), 0);
}

TEST_F(CartridgeTest, ActionReplayFreezeGivesNmiThenUltimaxWithRam)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_ACTION_REPLAY, 0x8000), 0);
    // Bits 3 and 4 hold the bank, so 0x10 is bank 2. Starting away from bank 0 makes the later
    // check at $E000 show that the freeze itself selects bank 0.
    mem_store(0xde00, 0x10);  // bank 2, 8 KB mode
    cartridge_trigger_freeze();
    EXPECT_NE(freeze_nmi(), 0) << "the NMI at once";
    EXPECT_NE(maincpu_int_status.pending & IK_NMI, 0);
    run_cycles(2);
    EXPECT_EQ(port_mode(), 0) << "freeze mode only 3 cycles after the press";
    run_cycles(1);
    EXPECT_EQ(port_mode(), 3);
    EXPECT_EQ(cartridge_get_ram_flag(), 1);
    // In freeze mode the 8 KB RAM lies at $8000, so $8123 is offset 0x0123. The store must reach
    // the cartridge's RAM and read back from there.
    mem_store(0x8123, 0x5a);
    EXPECT_EQ(cartridge_ram[0x0123], 0x5a);
    EXPECT_EQ(mem_read(0x8123), 0x5a);
    EXPECT_EQ(mem_read(0xe000), block_marker(0)) << "ROMH bank 0 at $E000";
    EXPECT_NE(freeze_nmi(), 0) << "held until the software releases it";

    // 0x63 is 0x40 + 0x23: the 0x40 bit releases the NMI, 0x20 keeps the RAM at $8000 and the low
    // bits 3 keep Ultimax. The line is freed without leaving the mode.
    mem_store(0xde00, 0x63);  // Ultimax with RAM, release
    EXPECT_EQ(freeze_nmi(), 0);
    EXPECT_EQ(port_mode(), 3);

    reset();
    EXPECT_EQ(port_mode(), 0);
    EXPECT_EQ(cartridge_get_roml_bank(), 0);
    EXPECT_EQ(cartridge_get_ram_flag(), 0);
    EXPECT_EQ(mem_read(0x8000), block_marker(0));
}

TEST_F(CartridgeTest, FreezerKindsEnterTheirFreezeMode)
{
    const struct {
        int kind;  // raw kind, or the CRT type when crt is set
        bool crt;
        // Bit 5 is the RAM flag and the low two bits the port mode: 0x23 expects RAM with Ultimax,
        // 3 expects Ultimax with the ROM at $8000.
        int mode;  // the CartridgeMemMode of the freeze
    } cases[] = {
        {CARTRIDGE_ATOMIC_POWER, false, 0x23}, {CARTRIDGE_RETRO_REPLAY, false, 0x23},
        {CARTRIDGE_SUPER_SNAPSHOT, false, 0x23}, {CARTRIDGE_SUPER_SNAPSHOT_V5, false, 0x23},
        {2, true, 3}, {3, true, 3}, {13, true, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Starts each round with clean interrupt state, so a freeze NMI seen below belongs to this
        // kind and not to the one before.
        interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
        if (!c.crt) {
            size_t size = (c.kind == CARTRIDGE_RETRO_REPLAY || c.kind == CARTRIDGE_SUPER_SNAPSHOT_V5) ? 0x10000 : 0x8000;
            ASSERT_EQ(attach_raw(c.kind, size), 0);
        } else if (c.kind == 3) {
            // The chips of this kind hold 16 KB each, ROML and ROMH half together, unlike type 2
            // below, which brings its halves as two 8 KB chips at $8000 and $A000.
            ASSERT_EQ(attach_crt(3, {{0, 0x80, 0x4000}, {1, 0x80, 0x4000}, {2, 0x80, 0x4000}, {3, 0x80, 0x4000}}), 0);
        } else if (c.kind == 2) {
            ASSERT_EQ(attach_crt(2, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}), 0);
        } else {
            ASSERT_EQ(attach_crt(c.kind, {{0, 0x80, 0x4000}}), 0);
        }
        cartridge_trigger_freeze();
        EXPECT_NE(freeze_nmi(), 0);
        run_cycles(3);
        EXPECT_EQ(port_mode(), 3);
        EXPECT_EQ(cartridge_get_ram_flag(), (c.mode >> 5) & 1);
        // Not trivially true: the 32 KB Super Snapshot, for one, starts on its second bank, so the
        // freeze has to move it to bank 0.
        EXPECT_EQ(cartridge_get_roml_bank(), 0);
    }
}

// The cartridge's NMI leaves with it: pulled out while frozen (or before the
// freeze took effect), no software of its own is left to release the line,
// which would block every later NMI, the RESTORE key's too.
TEST_F(CartridgeTest, DetachReleasesAPendingFreeze)
{
    // The mode change comes 3 cycles after the press. After 1 cycle the alarm is still waiting,
    // after 5 the cartridge is already in freeze mode; the detach has to clean up in both cases.
    for (int cycles : {1, 5}) {
        SCOPED_TRACE(cycles);
        ASSERT_EQ(attach_raw(CARTRIDGE_ACTION_REPLAY, 0x8000), 0);
        cartridge_trigger_freeze();
        run_cycles(cycles);
        ASSERT_NE(freeze_nmi(), 0);
        cartridge_detach_image();
        EXPECT_EQ(freeze_nmi(), 0);
        // The count of NMI sources matters as well as the freeze flag: a count left above zero
        // would keep the line asserted.
        EXPECT_EQ(maincpu_int_status.nnmi, 0);
        // Gives an alarm that survived the detach time to fire. In the 1 cycle round it would
        // otherwise put the empty port into Ultimax.
        run_cycles(5);
        EXPECT_EQ(port_mode(), 2) << "no freeze mode after the cartridge left";
    }
}

TEST_F(CartridgeTest, RetroReplayNoFreezeBitBlocksTheButton)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_RETRO_REPLAY, 0x10000), 0);
    // Bit 2 of $DE01 switches the freeze button off. The press then must give neither the NMI nor,
    // 5 cycles later, the mode change.
    mem_store(0xde01, 0x04);
    cartridge_trigger_freeze();
    run_cycles(5);
    EXPECT_EQ(freeze_nmi(), 0);
    EXPECT_EQ(port_mode(), 0);
}

TEST_F(CartridgeTest, ResetBringsBackEachKindsStartMode)
{
    struct {
        int type;  // CRT hardware type
        std::vector<CrtChip> chips;
        int mode;  // port mode after the reset
        WORD addr; // a store that moves the kind away from its start mode
        BYTE value;
    } cases[] = {
        {0, {{0, 0x80, 0x4000}}, 1, 0xde00, 0},
        {4, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}, 1, 0xde00, 0},
        {5, {{0, 0x80, 0x2000}, {1, 0x80, 0x2000}}, 1, 0xde00, 1},
        {8, {{0, 0x80, 0x4000}, {1, 0x80, 0x4000}}, 0, 0xdf00, 0x0c},
        {16, {{0, 0x80, 0x4000}}, 1, 0xdf00, 0},
        {15, {{0, 0x80, 0x2000}, {1, 0x80, 0x2000}}, 0, 0xde01, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(attach_crt(c.type, c.chips), 0);
        mem_store(c.addr, c.value);
        reset();
        EXPECT_EQ(port_mode(), c.mode);
        // For types 5 and 15 the store moves the bank and not the port mode, so here the bank and
        // the marker at $8000 show that the reset worked.
        EXPECT_EQ(cartridge_get_roml_bank(), 0);
        EXPECT_EQ(mem_read(0x8000), block_marker(0));
    }
}

// --- kinds in detail ----------------------------------------------------------------

TEST_F(CartridgeTest, ActionReplayBanksAndIo2Window)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_ACTION_REPLAY, 0x8000), 0);
    for (int bank = 0; bank < 4; bank++) {
        // The bank goes into bits 3 and 4, so bank 3 is stored as 0x18. The low bits stay 0, which
        // keeps 8 KB mode.
        mem_store(0xde00, (BYTE)(bank << 3));
        EXPECT_EQ(mem_read(0x8000), block_marker(bank));
        EXPECT_EQ(mem_read(0xdf42), block_marker(bank)) << "I/O-2 shows the bank's last page";
    }
    mem_store(0xde00, 0x01);  // 16 KB mode: ROMH mirrors the same ROM
    EXPECT_EQ(mem_read(0xa000), block_marker(0));
    mem_store(0xde00, 0x20);  // RAM at ROML, 8 KB mode
    // I/O-2 is a window on the last page of the 8 KB at ROML: $DF42 is offset 0x1f00 + 0x42. With
    // the RAM switched in, the window reads and writes RAM.
    cartridge_ram[0x1f42] = 0x3c;
    EXPECT_EQ(mem_read(0xdf42), 0x3c);
    mem_store(0xdf43, 0x3d);
    EXPECT_EQ(cartridge_ram[0x1f43], 0x3d);
}

TEST_F(CartridgeTest, AtomicPowerRamAtA000)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_ATOMIC_POWER, 0x8000), 0);
    cartridge_ram[0x0010] = 0x77;
    // 0x22 is 0x23 without bit 0. It puts the RAM at $A000 instead of $8000, so the RAM flag,
    // which stands for RAM at ROML, stays 0 although RAM is visible.
    mem_store(0xde00, 0x22);
    EXPECT_EQ(port_mode(), 3);
    EXPECT_EQ(cartridge_get_ram_flag(), 0);
    EXPECT_EQ(mem_read(0xa010), 0x77);
    EXPECT_EQ(mem_read(0xe010), 0x77);
    mem_store(0xa011, 0x78);
    EXPECT_EQ(cartridge_ram[0x0011], 0x78);

    mem_store(0xde00, 0x23);  // as on Action Replay
    EXPECT_EQ(cartridge_get_ram_flag(), 1);
    EXPECT_EQ(mem_read(0x8010), 0x77);
    EXPECT_EQ(mem_read(0xa010), 0x55) << "the Ultimax gap without the RAM flag of $A000";
    EXPECT_EQ(mem_read(0xe000), block_marker(0));
}

TEST_F(CartridgeTest, RetroReplayBanksAndWriteOnceRegister)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_RETRO_REPLAY, 0x10000), 0);
    // Bit 7 is the high bank bit above bits 3 and 4: 0x80 is bank 4, and 0x98 = 0x80 + 0x18 is
    // bank 4 + 3 = 7.
    mem_store(0xde00, 0x80);
    EXPECT_EQ(cartridge_get_roml_bank(), 4);
    EXPECT_EQ(mem_read(0x8000), block_marker(4));
    EXPECT_EQ(mem_read(0xde00), 0x80);
    mem_store(0xde00, 0x98);  // bank 7
    EXPECT_EQ(mem_read(0x8000), block_marker(7));

    // 0x42 sets bit 1, the bank access, and bit 6, the pass-through. The first store locks the
    // register, so both go in at once; the reads are masked to compare just these bits.
    mem_store(0xde01, 0x42);  // bank access, pass-through
    EXPECT_EQ(mem_read(0xde01) & 0x42, 0x42);
    mem_store(0xde01, 0x00);  // ignored until reset
    EXPECT_EQ(mem_read(0xde01) & 0x42, 0x42);

    reu_enabled = 0;
    EXPECT_EQ(mem_read(0xdf00), 0x00) << "pass-through with the unit off reads 0";
    reu_enabled = 1;
    EXPECT_EQ(mem_read(0xdf00), reu_read(0)) << "the unit's registers answer";
    // The flag is a global that the fixture does not restore, so it is switched off again here for
    // the tests that follow.
    reu_enabled = 0;

    reset();
    EXPECT_EQ(mem_read(0xde01) & 0x42, 0);
    mem_store(0xde01, 0x02);
    EXPECT_EQ(mem_read(0xde01) & 0x02, 0x02) << "writable again after the reset";
}

TEST_F(CartridgeTest, RetroReplayRamBanks)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_RETRO_REPLAY, 0x10000), 0);
    // Has to come first: with bank access on, the bank number also selects the RAM bank seen
    // through I/O-2.
    mem_store(0xde01, 0x02);     // bank access
    // 0x2b selects bank 1, whose RAM begins at 0x2000. So $8005 is 0x2005, and $DF05, in the last
    // page of the bank, is 0x2000 + 0x1f05 = 0x3f05.
    mem_store(0xde00, 0x23 | 0x08);  // Ultimax, RAM, bank 1
    mem_store(0x8005, 0x66);
    EXPECT_EQ(cartridge_ram[0x2005], 0x66);
    mem_store(0xdf05, 0x67);
    EXPECT_EQ(cartridge_ram[0x3f05], 0x67) << "I/O-2 with bank access follows the bank";
}

TEST_F(CartridgeTest, SuperSnapshot32Counter)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_SUPER_SNAPSHOT, 0x8000), 0);
    EXPECT_EQ(port_mode(), 1);
    EXPECT_EQ(mem_read(0x8000), block_marker(2)) << "bank 1 = second unit";
    // The counter is a byte that starts at 0, so one less wraps to 0xff. That step switches to
    // Ultimax with RAM, and storing 0x00 is then one more, which goes back.
    mem_store(0xdf01, 0xff);  // counter - 1
    EXPECT_EQ(port_mode(), 3);
    EXPECT_EQ(cartridge_get_ram_flag(), 1);
    EXPECT_EQ(mem_read(0xdf01), 0xff);
    mem_store(0xdf01, 0x00);  // counter + 1
    EXPECT_EQ(port_mode(), 1);
    EXPECT_EQ(cartridge_get_ram_flag(), 0);
    // From 0 just 0xff and 0x01 count as steps. With 5 the counter keeps its value, as the read of
    // 0x00 below shows.
    mem_store(0xdf01, 0x05);  // neither: the mode byte again
    EXPECT_EQ(port_mode(), 1);
    EXPECT_EQ(mem_read(0xdf01), 0x00);

    // Switches the cartridge off before the freeze, so the button is pressed from a state in which
    // its ROM is not mapped.
    mem_store(0xdf00, 0x09);  // off
    EXPECT_EQ(port_mode(), 2);
    cartridge_trigger_freeze();
    run_cycles(3);
    mem_store(0xdf00, 0x06);  // 16 KB, bank 1, release
    EXPECT_EQ(freeze_nmi(), 0);
    EXPECT_EQ(port_mode(), 1);
}

TEST_F(CartridgeTest, SuperSnapshot64Register)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_SUPER_SNAPSHOT_V5, 0x10000), 0);
    EXPECT_EQ(port_mode(), 1);
    EXPECT_EQ(cartridge_get_ram_flag(), 0);
    // Bank n is a 16 KB unit, so its ROML half carries the marker of block 2n: bank 1 shows block
    // 2.
    mem_store(0xde00, 0x04 | 0x02);  // bank 1, no RAM, GAME asserted
    EXPECT_EQ(mem_read(0x8000), block_marker(2));
    mem_store(0xde00, 0x10);  // bank 2, RAM bank 2, Ultimax
    EXPECT_EQ(port_mode(), 3);
    // RAM bank 2 starts at 2 * 0x2000, so $8001 lands at 0x4001.
    mem_store(0x8001, 0x44);
    EXPECT_EQ(cartridge_ram[0x4001], 0x44);
    mem_store(0xde05, 0x02);  // other I/O-1 addresses are ignored
    EXPECT_EQ(port_mode(), 3);
    cartridge_trigger_freeze();
    run_cycles(3);
    mem_store(0xde00, 0x03);  // bit 0 releases; GAME and RAM off: 8 KB mode
    EXPECT_EQ(freeze_nmi(), 0);
    EXPECT_EQ(port_mode(), 0);
}

TEST_F(CartridgeTest, FinalCartridgeThreeControlRegister)
{
    // The writer fills a chip with the marker of its bank field, so the two 8 KB halves of a 16 KB
    // chip read alike, and $8000 and $A000 both show 0x40 + bank.
    ASSERT_EQ(attach_crt(3, {{0, 0x80, 0x4000}, {1, 0x80, 0x4000}, {2, 0x80, 0x4000}, {3, 0x80, 0x4000}}), 0);
    EXPECT_EQ(port_mode(), 1);
    mem_store(0xdfff, 0x02);
    EXPECT_EQ(mem_read(0x8000), block_marker(2)) << "chip 2's ROML half";
    EXPECT_EQ(mem_read(0xa000), block_marker(2));
    EXPECT_EQ(mem_read(0xde00), block_marker(2));
    // With bit 6 clear the NMI is asserted, and bit 4 gives Ultimax. The later 0x40 has bit 6 set
    // and the other bits clear: NMI released, 16 KB mode, bank 0.
    mem_store(0xdfff, 0x10);
    EXPECT_EQ(port_mode(), 3);
    EXPECT_NE(freeze_nmi(), 0);
    mem_store(0xdfff, 0x40);
    EXPECT_EQ(freeze_nmi(), 0);
    EXPECT_EQ(port_mode(), 1);
    EXPECT_EQ(cartridge_get_roml_bank(), 0);
    mem_store(0xdf00, 0x30);  // only $DFFF is the register
    EXPECT_EQ(port_mode(), 1);
}

TEST_F(CartridgeTest, OceanSelectsBank63ForBothHalves)
{
    std::vector<CrtChip> chips;
    for (int b = 0; b < 64; b++)
        chips.push_back({b, 0x80, 0x2000});
    ASSERT_EQ(attach_crt(5, chips), 0);
    EXPECT_EQ(port_mode(), 1);
    mem_store(0xde00, 0x3f);
    EXPECT_EQ(mem_read(0x8000), block_marker(63));
    EXPECT_EQ(mem_read(0xa000), block_marker(63));
    // 0x45 & 0x3f = 5, so a value beyond the 64 banks wraps instead of reading outside the image.
    mem_store(0xde00, 0x45);  // only the low six bits count
    EXPECT_EQ(mem_read(0x8000), block_marker(5));
}

// Bank switching of the table-driven kinds: after an access, which 8 KB
// block $8000 shows and the port mode.
TEST_F(CartridgeTest, SmallerKindsSwitchByTheirTables)
{
    std::vector<CrtChip> funplay;  // bank fields as the bank register values
    for (int b : {0x00, 0x01, 0x08, 0x39})
        funplay.push_back({b, 0x80, 0x2000});
    std::vector<CrtChip> sixteen;
    for (int b = 0; b < 16; b++)
        sixteen.push_back({b, 0x80, 0x2000});
    std::vector<CrtChip> games;
    for (int b = 0; b < 4; b++)
        games.push_back({b, 0x80, 0x4000});
    // One access and what must hold after it. For a load, value is unused, since some kinds switch
    // on the address or on the mere access.
    struct Step {
        bool store;
        WORD addr;
        BYTE value;
        int mode;
        int block;  // -1: do not read $8000
    };
    struct Case {
        int type;
        std::vector<CrtChip> chips;
        // The steps run in order on one attached cartridge, so each begins in the state the one
        // before left. For type 8, 0x02 shows bank 2 in 16 KB mode, 0x07 bank 3 in 8 KB mode, and
        // 0x0c switches it off.
        std::vector<Step> steps;
    } cases[] = {
        {7, funplay, {{true, 0xde00, 0x08, 1, 0x08}, {true, 0xde00, 0x01, 1, 0x01}, {true, 0xde00, 0x3c, 1, 0x39}}},
        {8, games, {{true, 0xdf00, 0x02, 1, 2}, {true, 0xdf00, 0x07, 0, 3}, {true, 0xdf00, 0x0c, 2, -1}}},
        {15, sixteen, {{true, 0xde07, 0, 0, 7}, {false, 0xde00, 0, 0, 0}}},
        {17, sixteen, {{false, 0xde0b, 0, 1, 11}, {false, 0xde02, 0, 1, 2}}},
        {10, {{0, 0x80, 0x2000}}, {{false, 0xdf38, 0, 2, -1}, {false, 0xdf18, 0, 0, 0}}},
        {11, {{0, 0x80, 0x4000}}, {{false, 0xdf00, 0, 0, 0}}},
        {12, {{0, 0x80, 0x2000}}, {{false, 0xdf00, 0, 2, -1}, {false, 0xdfc0, 0, 0, 0}}},
        {13, {{0, 0x80, 0x4000}}, {{false, 0xde00, 0, 2, -1}, {false, 0xdf00, 0, 1, 0}, {true, 0xde00, 0, 2, -1}}},
        {16, {{0, 0x80, 0x4000}}, {{true, 0xdf00, 0, 2, -1}, {true, 0xde00, 0, 1, 0}}},
        {4, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}, {{false, 0xde00, 0, 0, 0}, {true, 0xde00, 0, 1, 0}}},
        {2, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}, {{true, 0xde00, 0, 1, 0}, {false, 0xde00, 0, 0, 0},
                                                     {false, 0xdf80, 0, 3, -1}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(attach_crt(c.type, c.chips), 0);
        for (const Step &s : c.steps) {
            SCOPED_TRACE(s.addr);
            if (s.store)
                mem_store(s.addr, s.value);
            else
                (void)mem_read(s.addr);
            if (c.type == 15)
                mem_update_config();  // its bank register leaves the switch to the next change
            EXPECT_EQ(port_mode(), s.mode);
            if (s.block >= 0) {
                EXPECT_EQ(mem_read(0x8000), block_marker(s.block));
            }
        }
    }
}

TEST_F(CartridgeTest, ZaxxonRomhFollowsRomlAddressLine12)
{
    // The fill bytes are given here because ROML and the first ROMH chip both have bank 0, and
    // block markers would make them read alike.
    ASSERT_EQ(attach_crt(18, {{0, 0x80, 0x1000, -1, 0x21}, {0, 0xa0, 0x2000, -1, 0x30}, {1, 0xa0, 0x2000, -1, 0x31}}),
              0);
    EXPECT_EQ(port_mode(), 1);
    EXPECT_EQ(mem_read(0x9000), 0x21) << "the 4 KB chip is mirrored";
    EXPECT_EQ(mem_read(0xa000), 0x31);
    EXPECT_EQ(mem_read(0x8000), 0x21);
    EXPECT_EQ(mem_read(0xa000), 0x30);
}

TEST_F(CartridgeTest, ExpertProgramModeFollowsTheAccesses)
{
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    reset();  // the bus hook takes effect with the next table rebuild
    EXPECT_EQ(port_mode(), 2);
    // The store itself turns Ultimax on and must already land in the cartridge's RAM, not in the
    // machine's RAM below.
    mem_store(0x8010, 0x42);
    EXPECT_EQ(port_mode(), 3);
    EXPECT_EQ(cartridge_ram[0x10], 0x42);
    EXPECT_EQ(mem_read(0x8010), 0x42);
    // 0x11 is the fixture's RAM fill. Ultimax leaves $1000 unmapped, so the mode has to be off
    // before this very read gets its byte.
    EXPECT_EQ(mem_read(0x1000), 0x11);
    EXPECT_EQ(port_mode(), 2) << "an access outside $8000-$9FFF switches it off";
}

TEST_F(CartridgeTest, ExpertOnModeMapsInWhenArmed)
{
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    cartridge_ram[0x1ffc] = 0x34;
    // The mode is set before the reset because the reset does the arming. RAM offset 0x1ffc,
    // filled above, then shows at $E000 + 0x1ffc = $FFFC.
    ASSERT_EQ(resources_set_value("CartridgeMode", 2), 0);
    reset();  // arms it
    (void)mem_read(0xe000);
    EXPECT_EQ(port_mode(), 3);
    EXPECT_EQ(mem_read(0xfffc), 0x34) << "the RAM shows at ROMH";
    (void)mem_read(0xde00);  // I/O-1 disarms
    (void)mem_read(0x0100);
    EXPECT_EQ(port_mode(), 2);
}

TEST_F(CartridgeTest, ExpertRamSavedAsCrtAndAttachedBack)
{
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    for (int i = 0; i < 0x2000; i++)
        cartridge_ram[i] = (BYTE)(i * 7);
    std::string path = dir + "/expert.crt";
    // Listed before the save, so TearDown removes the file and can then remove the directory, even
    // when a check stops the test early.
    files.push_back(path);
    ASSERT_EQ(cartridge_save_image(path.c_str()), 0);
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    BYTE head[0x50];
    ASSERT_EQ(fread(head, 1, sizeof head, f), sizeof head);
    fseek(f, 0, SEEK_END);
    // 64 bytes of header, 16 of CHIP header and 8192 of RAM make 8272.
    EXPECT_EQ(ftell(f), 8272);
    fclose(f);
    EXPECT_EQ(memcmp(head, "C64 CARTRIDGE   ", 16), 0);
    EXPECT_EQ(head[0x17], 6);
    EXPECT_EQ(memcmp(head + 0x20, "Expert Cartridge", 16), 0);
    // The packet length 0x2010 counts its own 16 byte header, followed by bank 0, load address
    // $8000 and size 0x2000. memcmp is used because the bytes contain zeros.
    EXPECT_EQ(memcmp(head + 0x40, "CHIP\0\0\x20\x10\0\x02\0\0\x80\0\x20\0", 16), 0);

    // Cleared so that the pattern can come back from nowhere but the file. At 0x1234 it is the low
    // byte of 0x1234 * 7 = 0x7f6c, that is 0x6c.
    memset(cartridge_ram, 0, 0x2000);
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, path.c_str()), 0);
    EXPECT_EQ(cartridge_get_active_kind(), CARTRIDGE_EXPERT);
    EXPECT_EQ(cartridge_ram[0x1234], (BYTE)(0x1234 * 7));
    int mode = 0;
    ASSERT_EQ(resources_get_value("CartridgeMode", &mode), 0);
    // An Expert attached from an image comes up in mode 2, while one attached without a file
    // starts in mode 1.
    EXPECT_EQ(mode, 2);

    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_8KB, 0x2000), 0);
    EXPECT_EQ(cartridge_save_image(path.c_str()), -1) << "only the Expert saves";
}

// Stands in for fwrite on a full disk: no item is written and errno says why.
size_t expert_fail_fwrite(const void *, size_t, size_t, FILE *)
{
    errno = ENOSPC;
    return 0;
}

// Returns at most the first 200 bytes, or nothing when the file cannot be opened. That is enough
// for the 100 byte images compared here, as a longer file gives 200 bytes and so differs.
std::vector<BYTE> file_bytes(const std::string &path)
{
    std::vector<BYTE> back;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return back;
    back.resize(200);
    back.resize(fread(back.data(), 1, back.size(), f));
    fclose(f);
    return back;
}

TEST_F(CartridgeTest, FailedExpertSaveKeepsTheOldImage)
{
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    std::string path = write_file("expert.crt", std::vector<BYTE>(100, 0x5a));
    platform_sys.fwrite = expert_fail_fwrite;
    int result = cartridge_save_image(path.c_str());
    // Put back before the checks, so that a failing one cannot leave the stub in place for later
    // tests.
    platform_syscalls_reset();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(file_bytes(path), std::vector<BYTE>(100, 0x5a));
    // The last dot of the pattern needs one more character after "expert.crt", so the image itself
    // does not match but a temporary with a suffix does. grep ends with a nonzero status when it
    // finds no line.
    std::string cmd = "ls -A '" + dir + "' | grep -c expert.crt.";
    EXPECT_NE(system(cmd.c_str()), 0) << "no temporary left beside the image";
}

// A file the user made read-only is not replaced (the rename would pass
// over its protection).
TEST_F(CartridgeTest, ExpertSaveLeavesAReadOnlyFileAlone)
{
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    std::string path = write_file("expert.crt", std::vector<BYTE>(100, 0x5a));
    // The directory stays writable, so a rename over the file would succeed despite this mode; the
    // save has to look at the file's own protection.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(cartridge_save_image(path.c_str()), -1);
    EXPECT_EQ(file_bytes(path), std::vector<BYTE>(100, 0x5a));
    chmod(path.c_str(), 0644);
}

// The lines as a snapshot restores them: the VIC-II's Ultimax view follows
// them while a cartridge is attached; with none they are released.
TEST_F(CartridgeTest, RestoredLinesSetTheUltimaxViewOrAreReleased)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_ACTION_REPLAY, 0x8000), 0);
    ASSERT_EQ(cartridge_get_ultimax(), 0);
    // GAME asserted with EXROM released is Ultimax. The lines are set directly, as a restore
    // would, and the call that follows has to bring the view into step with them.
    mem_game = 1;
    mem_exrom = 0;
    mem_update_config();
    EXPECT_EQ(cartridge_lines_restored(), 0);
    EXPECT_EQ(cartridge_get_ultimax(), 1);
    mem_exrom = 1;
    mem_update_config();
    EXPECT_EQ(cartridge_lines_restored(), 0);
    EXPECT_EQ(cartridge_get_ultimax(), 0);

    cartridge_detach_image();
    // The detach has already released both lines, so the result is 0. It becomes 1 below, where
    // restored lines without a cartridge really have to be let go.
    EXPECT_EQ(cartridge_lines_restored(), 0) << "nothing to release";
    mem_game = 1;
    mem_exrom = 0;
    mem_update_config();
    EXPECT_EQ(cartridge_lines_restored(), 1);
    EXPECT_EQ(mem_game, 0);
    EXPECT_EQ(mem_exrom, 0);
    EXPECT_EQ(cartridge_get_ultimax(), 0);
    EXPECT_EQ(mem_read(0x8000), 0x11) << "RAM";
}

TEST_F(CartridgeTest, IoAreasWithoutAHandlerDropStores)
{
    ASSERT_EQ(attach_raw(CARTRIDGE_GENERIC_8KB, 0x2000), 0);
    // On an Action Replay this same store would give Ultimax with RAM. The plain 8 KB cartridge
    // has no register there, so mode and ROM stay as they were.
    mem_store(0xde00, 0x23);
    mem_store(0xdf00, 0x23);
    EXPECT_EQ(port_mode(), 0);
    EXPECT_EQ(mem_read(0x8000), block_marker(0));
}

}  // namespace
