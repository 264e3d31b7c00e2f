// The memory map: what every configuration reads and stores, the processor
// port, the fetch window, the expansion areas and the identification block.
// ROM images and cartridge banks carry marker bytes so every read says where
// it came from. Nothing here touches the VIC-II's own state: stores stay
// outside VIC bank 0 and the I/O area is checked by its handlers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cart/cartridge.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "sound/sid.h"
#include "tests/machine/mem_marks.h"
#include "video/vicii.h"

namespace {

constexpr BYTE OPEN_BUS = 0x55;  // the Ultimax gap with no cartridge claiming it

std::vector<std::pair<char, int>> motor_calls;  // ('m', on) or ('w', level)

void record_motor(int on)
{
    motor_calls.push_back({'m', on});
}

void record_write(int level)
{
    motor_calls.push_back({'w', level});
}

class MemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_fill_marks();
        emu_id = 0;
        mem_set_datasette_callbacks(record_motor, record_write);
        mem_pport.last_motor = 0xff;
        mem_pport.last_write = 0xff;
        mem_pport.tape_sense = 0;
        mem_toggle_watchpoints(0, nullptr);
        mem_build_tables();
        motor_calls.clear();
    }

    void TearDown() override
    {
        mem_set_bank_pointer(nullptr, nullptr);
        mem_set_datasette_callbacks(nullptr, nullptr);
    }

    // Port bits from data with dir $2F, the lines from bits 3 and 4.
    static void select_config(int config)
    {
        mem_store_zero_page(0, 0x2f);
        mem_store_zero_page(1, (BYTE)(0x30 | (config & 7)));
        mem_exrom = (BYTE)((config >> 3) & 1);
        mem_game = (BYTE)((config >> 4) & 1);
        mem_update_config();
    }
};

// What a read shows in each of $8000, $A000, $D000, $E000: R RAM, B BASIC,
// C character ROM, K Kernal, L ROML, H ROMH, O open Ultimax gap, I I/O.
const char *const config_map[32] = {
    "RRRR", "RRCR", "RRCK", "RBCK", "RRRR", "RRIR", "RRIK", "RBIK",  // 0-7
    "RRRR", "RRCR", "RRCK", "LBCK", "RRRR", "RRIR", "RRIK", "LBIK",  // 8-15
    "LOIH", "LOIH", "LOIH", "LOIH", "LOIH", "LOIH", "LOIH", "LOIH",  // 16-23
    "RRRR", "RRCR", "RHCK", "LHCK", "RRRR", "RRIR", "RHIK", "LHIK",  // 24-31
};

BYTE marker_of(char kind)
{
    switch (kind) {
    case 'R': return RAM_MARK;
    case 'B': return BASIC_MARK;
    case 'C': return CHARGEN_MARK;
    case 'K': return KERNAL_MARK;
    case 'L': return ROML_MARK;
    case 'H': return ROMH_MARK;
    case 'O': return OPEN_BUS;
    default: return 0;
    }
}

TEST_F(MemTest, EveryConfigurationReadsAndStoresAsTheMapSays)
{
    const WORD region[4] = {0x8000, 0xa000, 0xd000, 0xe000};
    for (int c = 0; c < 32; c++) {
        SCOPED_TRACE("configuration " + std::to_string(c));
        select_config(c);
        ASSERT_EQ(mem_config, c);
        const bool ultimax = c >= 16 && c <= 23;
        for (int r = 0; r < 4; r++) {
            WORD a = region[r];
            char kind = config_map[c][r];
            char where[32];
            snprintf(where, sizeof where, "region $%04X kind %c", a, kind);
            SCOPED_TRACE(where);
            if (kind == 'I') {
                EXPECT_EQ(_mem_read_tab_ptr[a >> 8], &vicii_read);
                EXPECT_EQ(_mem_write_tab_ptr[a >> 8], &vicii_store);
                EXPECT_EQ(_mem_read_base_tab_ptr[a >> 8], nullptr);
                continue;
            }
            memset(mem_ram + a, RAM_MARK, 0x100);
            EXPECT_EQ(mem_read(a), marker_of(kind));
            EXPECT_EQ(mem_read((WORD)(a + 0x1fff - (a == 0xd000 ? 0x1000 : 0))), marker_of(kind));

            mem_store(a, 0x77);
            if (ultimax && (a == 0x8000 || a == 0xa000)) {
                EXPECT_EQ(mem_ram[a], RAM_MARK) << "Ultimax stores go to the cartridge";
            } else {
                EXPECT_EQ(mem_ram[a], 0x77) << "a store under ROM reaches RAM";
                EXPECT_EQ(mem_read(a), kind == 'R' ? 0x77 : marker_of(kind));
            }
        }
        // RAM everywhere else, the Ultimax gap included from $1000 to $7FFF.
        mem_ram[0x1000] = 0x5a;
        mem_ram[0xc000] = 0xa5;
        EXPECT_EQ(mem_read(0x1000), 0x5a);
        EXPECT_EQ(mem_read(0xc000), 0xa5);
        mem_store(0xff00, 0x99);
        EXPECT_EQ(mem_ram[0xff00], 0x99);
    }
}

TEST_F(MemTest, IoAreaDispatchesEachChipByPage)
{
    select_config(7);
    struct {
        int page;
        MemReadFunc read;
        MemStoreFunc store;
    } const io[] = {
        {0xd0, vicii_read, vicii_store},         {0xd3, vicii_read, vicii_store},
        {0xd4, sid_read, sid_store},             {0xd7, sid_read, sid_store},
        {0xd8, vicii_colorram_read, vicii_colorram_store},
        {0xdb, vicii_colorram_read, vicii_colorram_store},
        {0xde, io1_read, io1_store},             {0xdf, io2_read, io2_store},
    };
    for (const auto &e : io) {
        EXPECT_EQ(_mem_read_tab_ptr[e.page], e.read) << std::hex << e.page;
        EXPECT_EQ(_mem_write_tab_ptr[e.page], e.store) << std::hex << e.page;
    }
    EXPECT_NE(_mem_read_tab_ptr[0xdc], _mem_read_tab_ptr[0xdd]);
}

TEST_F(MemTest, StoresInsideVicBankZeroGoThroughTheVicII)
{
    select_config(7);
    EXPECT_EQ(_mem_write_tab_ptr[0x04], &vicii_mem_store);
    EXPECT_EQ(_mem_write_tab_ptr[0x39], &vicii_mem_store_page39);
    EXPECT_EQ(_mem_write_tab_ptr[0x3f], &vicii_mem_store_page3f);
    EXPECT_NE(_mem_write_tab_ptr[0x44], &vicii_mem_store);
    EXPECT_NE(_mem_write_tab_ptr[0x79], &vicii_mem_store_page39);
    EXPECT_EQ(_mem_write_tab_ptr[0x00], &mem_store_zero_page);
}

TEST_F(MemTest, ResetStateIsConfigurationSevenWithPortInRam)
{
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(mem_ram[0], 0x2f);
    EXPECT_EQ(mem_ram[1], 0x37);
    EXPECT_EQ(mem_read(0x0001), 0x37);
    EXPECT_EQ(mem_exrom, 0);
    EXPECT_EQ(mem_game, 0);
}

TEST_F(MemTest, PortStoresNeverWriteRamDirectly)
{
    mem_store(0x0001, 0x35);
    EXPECT_EQ(mem_config, 5);
    EXPECT_EQ(mem_ram[1], 0x35);
    mem_store(0x0002, 0x42);
    EXPECT_EQ(mem_ram[2], 0x42);
}

struct PortCase {
    const char *what;
    BYTE dir1, data1;  // first state
    BYTE dir2, data2;  // then dir, then data
    int tape_sense;
    BYTE expect;       // value read at $01
};

TEST_F(MemTest, ProcessorPortReadValue)
{
    const PortCase cases[] = {
        {"reset values", 0x2f, 0x37, 0x2f, 0x37, 0, 0x37},
        {"bit 3 made input keeps a driven 1", 0x2f, 0x3f, 0x27, 0x37, 0, 0x3f},
        {"bit 3 made input keeps a driven 0", 0x2f, 0x37, 0x27, 0x3f, 0, 0x37},
        {"bits 6 and 7 as outputs read back what was written", 0xff, 0xff, 0xff, 0xff, 0, 0xff},
        {"bits 6 and 7 as outputs read back a 0", 0xff, 0x37, 0xff, 0x77, 0, 0x77},
        {"bit 5 input reads 0", 0x0f, 0x3f, 0x0f, 0x3f, 0, 0x1f},
        {"bit 5 input reads 0 though it drove 1", 0x2f, 0x3f, 0x0f, 0x3f, 0, 0x1f},
        {"input bits 0-2 and 4 read 1", 0x00, 0x00, 0x00, 0x00, 0, 0x17},
        {"tape sense pulls input bit 4 low", 0x2f, 0x37, 0x2f, 0x37, 1, 0x27},
        {"tape sense ignored on an output bit 4", 0x3f, 0x37, 0x3f, 0x37, 1, 0x37},
        {"bit 7 input keeps its level", 0xaf, 0xb7, 0x2f, 0x37, 0, 0xb7},
        {"bit 6 input keeps its level", 0x6f, 0x77, 0x2f, 0x37, 0, 0x77},
        {"bits 6 and 7 input keep a driven 0", 0xef, 0x37, 0x2f, 0xf7, 0, 0x37},
    };
    for (const auto &pc : cases) {
        SCOPED_TRACE(pc.what);
        mem_pport.data_out = 0;  // no level latched from an earlier case
        mem_build_tables();
        mem_set_tape_sense(pc.tape_sense);
        mem_store_zero_page(0, pc.dir1);
        mem_store_zero_page(1, pc.data1);
        mem_store_zero_page(0, pc.dir2);
        mem_store_zero_page(1, pc.data2);
        EXPECT_EQ(mem_ram[1], pc.expect);
        EXPECT_EQ(mem_ram[0], pc.dir2);
    }
    mem_set_tape_sense(0);
}

// Bits 6 and 7 switched to input hold a driven 1 for 350000 cycles, each
// from the moment it stopped being driven; driving it again starts over.
TEST_F(MemTest, FloatingBitsSixAndSevenFallOffLongAfterAFrame)
{
    maincpu_init();
    maincpu_clk = 1000;
    mem_build_tables();
    auto run_to = [](Clock clk) {
        maincpu_clk = clk;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
    };
    mem_store_zero_page(0, 0xef);
    mem_store_zero_page(1, 0xf7);
    mem_store_zero_page(0, 0x6f);  // bit 7 floats at clock 1000
    EXPECT_EQ(mem_ram[1], 0xf7);
    run_to(101000);
    mem_store_zero_page(0, 0x2f);  // bit 6 floats at clock 101000
    EXPECT_EQ(mem_ram[1], 0xf7);
    run_to(1000 + 349999);
    EXPECT_EQ(mem_ram[1], 0xf7) << "a frame is 19656 cycles: both bits still hold";
    run_to(1000 + 350000);
    EXPECT_EQ(mem_ram[1], 0x77) << "bit 7 has dropped";
    // Written while floating: the data register changes, the level does not.
    mem_store_zero_page(1, 0x37);
    EXPECT_EQ(mem_ram[1], 0x77);
    run_to(101000 + 350000);
    EXPECT_EQ(mem_ram[1], 0x37) << "bit 6 has dropped";

    // Driven again, the level is back; released, it holds for the full time.
    mem_store_zero_page(1, 0xf7);
    mem_store_zero_page(0, 0xef);
    EXPECT_EQ(mem_ram[1], 0xf7);
    run_to(500000);
    mem_store_zero_page(0, 0x2f);
    run_to(500000 + 349999);
    EXPECT_EQ(mem_ram[1], 0xf7);
    run_to(500000 + 350000);
    EXPECT_EQ(mem_ram[1], 0x37);

    // A reset starts the countdown from the clock it sets.
    mem_store_zero_page(0, 0xef);
    mem_store_zero_page(0, 0x2f);
    maincpu_clk = 6;
    mem_build_tables();
    EXPECT_EQ(mem_ram[1], 0xf7);
    run_to(6 + 349999);
    EXPECT_EQ(mem_ram[1], 0xf7);
    run_to(6 + 350000);
    EXPECT_EQ(mem_ram[1], 0x37);
}

TEST_F(MemTest, DatasetteHearsOnlyChanges)
{
    // At the first build after start the datasette learned motor off and
    // write line 0; a fresh start state shows that.
    mem_pport.last_motor = 0xff;
    mem_pport.last_write = 0xff;
    mem_build_tables();
    ASSERT_EQ(motor_calls.size(), 2u);
    EXPECT_EQ(motor_calls[0], std::make_pair('m', 0));
    EXPECT_EQ(motor_calls[1], std::make_pair('w', 0));
    motor_calls.clear();

    // Storing the reset values again changes nothing.
    mem_store(0x0000, 0x2f);
    mem_store(0x0001, 0x37);
    EXPECT_TRUE(motor_calls.empty());

    // Motor output low: the motor runs; a second identical store is silent,
    // and so is a change of an unrelated bit.
    mem_store(0x0001, 0x17);
    mem_store(0x0001, 0x17);
    mem_store(0x0001, 0x16);
    ASSERT_EQ(motor_calls.size(), 1u);
    EXPECT_EQ(motor_calls[0], std::make_pair('m', 1));
    motor_calls.clear();

    // The write line follows bit 3, reported with its bit value.
    mem_store(0x0001, 0x1e);
    mem_store(0x0001, 0x16);
    ASSERT_EQ(motor_calls.size(), 2u);
    EXPECT_EQ(motor_calls[0], std::make_pair('w', 8));
    EXPECT_EQ(motor_calls[1], std::make_pair('w', 0));
    motor_calls.clear();

    // Motor output high stops it; making bit 5 an input counts as not
    // driven high, so the motor runs again.
    mem_store(0x0001, 0x37);
    mem_store(0x0000, 0x0f);
    ASSERT_EQ(motor_calls.size(), 2u);
    EXPECT_EQ(motor_calls[0], std::make_pair('m', 0));
    EXPECT_EQ(motor_calls[1], std::make_pair('m', 1));
}

TEST_F(MemTest, FetchWindowFollowsConfigurationChanges)
{
    BYTE *base = nullptr;
    int limit = 0;
    maincpu_window_pc = 0xa123;
    mem_set_bank_pointer(&base, &limit);

    select_config(7);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base + 0xa123, &mem_basic_rom[0x0123]);
    EXPECT_EQ(limit, 0xbffd);

    select_config(6);  // BASIC out: RAM, fetched up to $CFFD
    EXPECT_EQ(base + 0xa123, &mem_ram[0xa123]);
    EXPECT_EQ(limit, 0xcffd);

    maincpu_window_pc = 0xd012;
    mem_update_config();
    EXPECT_EQ(base, nullptr);  // I/O: never fetched directly
    EXPECT_EQ(limit, -1);

    maincpu_window_pc = 0xe000;
    select_config(7);
    EXPECT_EQ(base + 0xe000, &mem_kernal_rom[0]);
    EXPECT_EQ(limit, 0xfffd);

    maincpu_window_pc = 0x8000;
    select_config(15);  // ROML: through the handler
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(limit, -1);
}

TEST_F(MemTest, FetchLimitsPerRegion)
{
    struct {
        int config;
        WORD addr;
        int limit;
    } const cases[] = {
        {0, 0x1000, 0xfffd}, {3, 0x9000, 0x9ffd}, {3, 0xd000, 0xdffd}, {7, 0xd000, -1},
        {10, 0xa000, -1},    {11, 0x7000, 0x7ffd}, {20, 0xe000, -1},  {20, 0x0800, 0x7ffd},
        {31, 0xc000, 0xcffd}, {30, 0xf000, 0xfffd},
    };
    for (const auto &e : cases) {
        select_config(e.config);
        EXPECT_EQ(mem_read_limit_tab_ptr[e.addr >> 8], e.limit)
            << "config " << e.config << " addr " << std::hex << e.addr;
    }
}

TEST_F(MemTest, OpcodeFetchWrapsThroughEntry256)
{
    for (int c : {0, 7, 20, 31}) {
        select_config(c);
        EXPECT_EQ(_mem_read_tab_ptr[0x100], _mem_read_tab_ptr[0]);
        EXPECT_EQ(_mem_write_tab_ptr[0x100], _mem_write_tab_ptr[0]);
        EXPECT_EQ(_mem_read_base_tab_ptr[0x100], mem_ram);
        EXPECT_EQ(mem_read_limit_tab_ptr[0x100], -1);
    }
    // Entry 256 is the zero-page handler: $10000 becomes $0000, the port.
    EXPECT_EQ(_mem_read_tab_ptr[0x100](0x0000), mem_ram[0]);
}

TEST_F(MemTest, IdentificationAlternatesAtDfff)
{
    select_config(7);
    emu_id = 1;
    const char text[] = "ORBA 1.6  ";
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(mem_read((WORD)(0xdfa0 + i)), (BYTE)text[i]);
    EXPECT_EQ(mem_read(0xdff9), 0);
    EXPECT_EQ(mem_read(0xdffb), 0);
    EXPECT_EQ(mem_read(0xdffc), 1);
    EXPECT_EQ(mem_read(0xdffd), 1);
    EXPECT_EQ(mem_read(0xdffe), 0x4f);
    BYTE first = mem_read(0xdfff);
    BYTE second = mem_read(0xdfff);
    EXPECT_EQ(first ^ second, 0xff);
    EXPECT_TRUE(first == 0xaa || first == 0x55);
    EXPECT_EQ(mem_read(0xdfff), first);
    emu_id = 0;
}

TEST_F(MemTest, KernalTrapsOnlyWhereTheKernalIsMapped)
{
    for (int c = 0; c < 32; c++) {
        select_config(c);
        bool kernal = config_map[c][3] == 'K';
        EXPECT_EQ(mem_rom_trap_allowed(0xed24), kernal ? 1 : 0) << "config " << c;
        EXPECT_EQ(mem_rom_trap_allowed(0xdfff), 0);
    }
}

TEST_F(MemTest, WatchTablesKeepReadsAndStoresWorking)
{
    select_config(7);
    mem_toggle_watchpoints(1, nullptr);
    EXPECT_EQ(mem_read(0xa000), BASIC_MARK);
    mem_store(0xa000, 0x42);
    EXPECT_EQ(mem_ram[0xa000], 0x42);
    // The watch handlers look up the configuration at each access.
    mem_store(0x0001, 0x36);
    EXPECT_EQ(mem_read(0xa000), 0x42);
    MemReadFunc watching = _mem_read_tab_ptr[0xa0];
    EXPECT_EQ(_mem_read_tab_ptr[0x10], watching);
    mem_toggle_watchpoints(0, nullptr);
    EXPECT_NE(_mem_read_tab_ptr[0xa0], watching);
    EXPECT_EQ(mem_read(0xa000), 0x42);
}

TEST_F(MemTest, UltimaxKeepsVicAndRomh)
{
    select_config(20);
    EXPECT_EQ(mem_read(0xe000), ROMH_MARK);
    EXPECT_EQ(_mem_read_tab_ptr[0xd0], &vicii_read);
    EXPECT_EQ(mem_read(0xa000), OPEN_BUS);
}

TEST_F(MemTest, ExromLineFromTheTpi)
{
    mem_set_exrom(0);
    EXPECT_EQ(mem_exrom, 1);
    EXPECT_EQ(mem_config, 15);
    mem_set_exrom(1);
    EXPECT_EQ(mem_exrom, 0);
    EXPECT_EQ(mem_config, 7);
}

TEST_F(MemTest, CartridgeModeSwitchesThroughUpdateConfig)
{
    cartridge_set_mem_mode(1);  // 16 KB
    EXPECT_EQ(mem_config, 31);
    EXPECT_EQ(mem_read(0x8000), ROML_MARK);
    EXPECT_EQ(mem_read(0xa000), ROMH_MARK);
    cartridge_set_mem_mode(2);  // off
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(mem_read(0xa000), BASIC_MARK);
    // A reset releases the lines again.
    cartridge_set_mem_mode(3);
    mem_build_tables();
    EXPECT_EQ(mem_config, 7);
}

// CIA2 picks the VIC bank: only the store row changes, the VIC-II learns
// the bank, and the watch tables stay in force while watching.
TEST_F(MemTest, VicBankSelectsTheStoreRow)
{
    maincpu_init();
    ASSERT_NE(vicii_init(), nullptr);
    maincpu_clk = 6;
    vicii_reset();
    mem_build_tables();

    MemReadFunc *reads = _mem_read_tab_ptr;
    mem_set_vbank(2);
    EXPECT_EQ(mem_get_vbank(), 2);
    EXPECT_EQ(_mem_read_tab_ptr, reads);
    EXPECT_EQ(_mem_write_tab_ptr[0x84], &vicii_mem_store);
    EXPECT_EQ(_mem_write_tab_ptr[0xb9], &vicii_mem_store_page39);
    EXPECT_EQ(_mem_write_tab_ptr[0xbf], &vicii_mem_store_page3f);
    EXPECT_NE(_mem_write_tab_ptr[0x04], &vicii_mem_store);
    EXPECT_EQ(vicii.bank_base_phi1, 2 * 16384);
    mem_store(0x8400, 0x66);
    EXPECT_EQ(mem_ram[0x8400], 0x66);

    mem_toggle_watchpoints(1, nullptr);
    MemStoreFunc *watching = _mem_write_tab_ptr;
    mem_set_vbank(0);
    EXPECT_EQ(_mem_write_tab_ptr, watching);
    mem_toggle_watchpoints(0, nullptr);
    EXPECT_EQ(_mem_write_tab_ptr[0x04], &vicii_mem_store);

    // The bank survives a reset.
    mem_set_vbank(3);
    mem_build_tables();
    EXPECT_EQ(mem_get_vbank(), 3);
    EXPECT_EQ(_mem_write_tab_ptr[0xc4], &vicii_mem_store);
    EXPECT_NE(_mem_write_tab_ptr[0xff], &vicii_mem_store) << "page $FF keeps its own handler";
    mem_store(0xff00, 0x24);
    EXPECT_EQ(mem_ram[0xff00], 0x24);
    mem_set_vbank(0);
}

}  // namespace
