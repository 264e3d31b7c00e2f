// Keyboard buffer: batches of the Kernal buffer size, the start-up delay,
// the ring limit, and the -keybuf escape decoding.
#include <gtest/gtest.h>

#include <string>

#include "machine/kbdbuf.h"
#include "machine/maincpu.h"
#include "machine/mem.h"

namespace {

class KeybufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_build_tables();
        keybuf_shutdown();
        mem_ram[0xC6] = 0;
        maincpu_clk = 1000;
        keybuf_init(0x0277, 0xC6, 10, 500);
    }
    void TearDown() override { keybuf_shutdown(); }

    // The Kernal takes the keys out of its buffer.
    void kernal_consumes() { mem_ram[0xC6] = 0; }
};

TEST_F(KeybufTest, StoresInBatchesOfTheBufferSize)
{
    ASSERT_EQ(keybuf_feed("ABCDEFGHIJKLMNOPQRSTUVWXY"), 0);  // 25 characters
    EXPECT_EQ(mem_ram[0xC6], 10);
    EXPECT_EQ(mem_ram[0x0277], 'A');
    EXPECT_EQ(mem_ram[0x0277 + 9], 'J');
    keybuf_flush();  // Kernal buffer still full: nothing happens
    EXPECT_EQ(keybuf_pending(), 15);
    kernal_consumes();
    keybuf_flush();
    EXPECT_EQ(mem_ram[0xC6], 10);
    EXPECT_EQ(mem_ram[0x0277], 'K');
    kernal_consumes();
    keybuf_flush();
    EXPECT_EQ(mem_ram[0xC6], 5);
    EXPECT_EQ(mem_ram[0x0277 + 4], 'Y');
    EXPECT_EQ(keybuf_pending(), 0);
}

TEST_F(KeybufTest, WaitsForTheStartupDelay)
{
    maincpu_clk = 100;
    ASSERT_EQ(keybuf_feed("RUN\r"), 0);
    EXPECT_EQ(mem_ram[0xC6], 0);
    maincpu_clk = 500;
    keybuf_flush();
    EXPECT_EQ(mem_ram[0xC6], 4);
}

TEST_F(KeybufTest, RingLimit)
{
    std::string full(KEYBUF_RING_SIZE, 'A');
    mem_ram[0xC6] = 1;  // Kernal busy: everything stays in the ring
    EXPECT_EQ(keybuf_feed(full.c_str()), 0);
    EXPECT_EQ(keybuf_feed("B"), -1);
    EXPECT_EQ(keybuf_pending(), KEYBUF_RING_SIZE);
}

TEST_F(KeybufTest, DelayZeroDisables)
{
    keybuf_shutdown();
    keybuf_parse_option("LIST");
    keybuf_init(0x0277, 0xC6, 10, 0);
    EXPECT_EQ(keybuf_feed("A"), -1);
    EXPECT_EQ(keybuf_pending(), 0);
}

TEST_F(KeybufTest, OptionTextDecodesHexEscapes)
{
    keybuf_shutdown();
    keybuf_parse_option("RUN\\0d\\4");  // "\0d" is RETURN; "\4" at the end stays
    keybuf_init(0x0277, 0xC6, 10, 1);
    EXPECT_EQ(mem_ram[0xC6], 6);
    EXPECT_EQ(mem_ram[0x0277 + 3], 0x0D);
    EXPECT_EQ(mem_ram[0x0277 + 4], '\\');
    EXPECT_EQ(mem_ram[0x0277 + 5], '4');
}

}  // namespace
