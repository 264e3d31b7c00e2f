// Kernal trap manager: check bytes, VirtualDevices switching, lookup order.
#include <gtest/gtest.h>

#include <cstring>

#include "core/resources.h"
#include "machine/maincpu.h"
#include "machine/traps.h"

namespace {

BYTE fake_rom[0x10000];
int handler_calls;
int second_handler_calls;

BYTE fake_read(WORD addr) { return fake_rom[addr]; }
void fake_store(WORD addr, BYTE value) { fake_rom[addr] = value; }
void handler() { handler_calls++; }
void second_handler() { second_handler_calls++; }

const KernalTrap trap_ok = {"Good", 0xED24, 0xEDAB, {0x20, 0x97, 0xEE}, handler, fake_read, fake_store};
const KernalTrap trap_bad = {"Bad", 0xF72F, 0xF732, {0x20, 0x41, 0xF8}, handler, fake_read, fake_store};
const KernalTrap trap_same = {"Same", 0xED24, 0xEDB0, {0x20, 0x97, 0xEE}, second_handler, fake_read, fake_store};

class TrapsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(fake_rom, 0xEA, sizeof(fake_rom));
        fake_rom[0xED24] = 0x20;
        fake_rom[0xED25] = 0x97;
        fake_rom[0xED26] = 0xEE;
        fake_rom[0xF72F] = 0x20;
        fake_rom[0xF730] = 0x41;
        fake_rom[0xF731] = 0x00;  // differs from the check byte $F8
        handler_calls = second_handler_calls = 0;
        traps_set_virtual_devices(1);
        traps_init();
    }
    void TearDown() override { traps_shutdown(); }
};

TEST_F(TrapsTest, InstallsOnlyWhenCheckBytesMatch)
{
    EXPECT_EQ(traps_add(&trap_ok), 0);
    EXPECT_EQ(traps_add(&trap_bad), 0);  // listed, but not installed
    EXPECT_EQ(fake_rom[0xED24], 0x00);
    EXPECT_EQ(fake_rom[0xF72F], 0x20);
}

TEST_F(TrapsTest, SwitchingVirtualDevicesRestoresAndReinstalls)
{
    traps_add(&trap_ok);
    traps_set_virtual_devices(0);
    EXPECT_EQ(fake_rom[0xED24], 0x20);
    traps_set_virtual_devices(0);  // already off: nothing written
    EXPECT_EQ(fake_rom[0xED24], 0x20);
    traps_set_virtual_devices(1);
    EXPECT_EQ(fake_rom[0xED24], 0x00);
}

TEST_F(TrapsTest, AddWhileOffOnlyLists)
{
    traps_set_virtual_devices(0);
    traps_add(&trap_ok);
    EXPECT_EQ(fake_rom[0xED24], 0x20);
    traps_set_virtual_devices(1);
    EXPECT_EQ(fake_rom[0xED24], 0x00);
}

TEST_F(TrapsTest, HandlerRunsNewestTrapAndSetsResumeAddress)
{
    traps_add(&trap_ok);
    traps_add(&trap_same);
    maincpu_regs.pc = 0xED24;
    EXPECT_EQ(traps_handler(), 0);
    EXPECT_EQ(second_handler_calls, 1);
    EXPECT_EQ(handler_calls, 0);
    EXPECT_EQ(maincpu_regs.pc, 0xEDB0u);

    maincpu_regs.pc = 0x1234;
    EXPECT_EQ(traps_handler(), -1);
}

TEST_F(TrapsTest, RemoveRestoresByteAndUnknownTrapFails)
{
    traps_add(&trap_ok);
    EXPECT_EQ(traps_remove(&trap_ok), 0);
    EXPECT_EQ(fake_rom[0xED24], 0x20);
    EXPECT_EQ(traps_remove(&trap_ok), -1);
    maincpu_regs.pc = 0xED24;
    EXPECT_EQ(traps_handler(), -1);
}

// A Kernal image read back from a snapshot (BRK where a trap was when it
// was written) is cleaned by switching off, also of a trap taken off the
// list since; switching on then installs only the listed ones.
TEST_F(TrapsTest, SwitchingOffCleansATrapNoLongerListed)
{
    traps_add(&trap_ok);
    traps_remove(&trap_ok);
    fake_rom[0xED24] = 0x00;  // the image as the snapshot stored it
    traps_set_virtual_devices(0);
    EXPECT_EQ(fake_rom[0xED24], 0x20);
    traps_set_virtual_devices(1);
    EXPECT_EQ(fake_rom[0xED24], 0x20);
}

}  // namespace
