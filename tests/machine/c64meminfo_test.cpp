// The monitor's access by bank: names, what each bank reads and which
// stores each keeps, the I/O region list and the BASIC pointers. Images
// carry marker bytes; the I/O chips are not touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/alarm.h"
#include "machine/c64cia1.h"
#include "machine/c64cia2.h"
#include "machine/cart/cartridge.h"
#include "machine/cia.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "monitor/monitor.h"
#include "tests/machine/mem_marks.h"
#include "video/vicii.h"

namespace {

// For tests that stay away from the chips. The marks are written again before each test because
// stores change RAM, and rebuilding the tables undoes a port change such as the one in
// ReadsByBank.
class C64MemInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_fill_marks();
        mem_build_tables();
    }
};

TEST_F(C64MemInfoTest, BankNamesMatchExactly)
{
    const char **names = mem_bank_list();
    const char *expect[] = {"default", "cpu", "ram", "rom", "io", "cart"};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(names[i], expect[i]);
    EXPECT_EQ(names[6], nullptr);

    // The place in the list isn't the bank number: "default" comes first but is bank 1, the same
    // as "ram", while "cpu" is bank 0. Case counts, and an unknown or empty name gives -1.
    EXPECT_EQ(mem_bank_from_name("default"), 1);
    EXPECT_EQ(mem_bank_from_name("cpu"), 0);
    EXPECT_EQ(mem_bank_from_name("ram"), 1);
    EXPECT_EQ(mem_bank_from_name("rom"), 2);
    EXPECT_EQ(mem_bank_from_name("io"), 3);
    EXPECT_EQ(mem_bank_from_name("cart"), 4);
    EXPECT_EQ(mem_bank_from_name("IO"), -1);
    EXPECT_EQ(mem_bank_from_name(""), -1);
}

TEST_F(C64MemInfoTest, ReadsByBank)
{
    // The banks build on each other. "rom" shows BASIC, the character ROM and the Kernal at their
    // addresses and RAM elsewhere; "cart" adds the cartridge's two areas at $8000 and $A000, the
    // second in place of BASIC; "io" reads like "cart" in the rows here. A number that is no bank,
    // such as 99, reads RAM. No row reads chip registers, so read and peek must agree.
    struct {
        int bank;
        WORD addr;
        BYTE expect;
    } const cases[] = {
        {MEM_BANK_RAM, 0xa000, RAM_MARK},     {MEM_BANK_RAM, 0xe000, RAM_MARK},
        {99, 0xd000, RAM_MARK},               {MEM_BANK_ROM, 0x8000, RAM_MARK},
        {MEM_BANK_ROM, 0xa000, BASIC_MARK},   {MEM_BANK_ROM, 0xbfff, BASIC_MARK},
        {MEM_BANK_ROM, 0xc000, RAM_MARK},     {MEM_BANK_ROM, 0xd000, CHARGEN_MARK},
        {MEM_BANK_ROM, 0xffff, KERNAL_MARK},  {MEM_BANK_CART, 0x8000, ROML_MARK},
        {MEM_BANK_CART, 0xa000, ROMH_MARK},   {MEM_BANK_CART, 0xc000, RAM_MARK},
        {MEM_BANK_CART, 0xd800, CHARGEN_MARK}, {MEM_BANK_CART, 0xe000, KERNAL_MARK},
        {MEM_BANK_CART, 0x7fff, RAM_MARK},    {MEM_BANK_IO, 0x9000, ROML_MARK},
        {MEM_BANK_IO, 0xb000, ROMH_MARK},     {MEM_BANK_IO, 0xf000, KERNAL_MARK},
        {MEM_BANK_CPU, 0xa000, BASIC_MARK},   {MEM_BANK_CPU, 0x8000, RAM_MARK},
        {MEM_BANK_CPU, 0xe000, KERNAL_MARK},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mem_bank_read(c.bank, c.addr, nullptr), c.expect)
            << "bank " << c.bank << " addr " << std::hex << c.addr;
        EXPECT_EQ(mem_bank_peek(c.bank, c.addr, nullptr), c.expect)
            << "peek bank " << c.bank << " addr " << std::hex << c.addr;
    }
    // "cpu" follows the configuration.
    mem_store(0x0001, 0x30);
    // 0x30 clears the low three port bits, which takes BASIC and the Kernal out, so the same two
    // addresses now give RAM.
    EXPECT_EQ(mem_bank_read(MEM_BANK_CPU, 0xa000, nullptr), RAM_MARK);
    EXPECT_EQ(mem_bank_read(MEM_BANK_CPU, 0xe000, nullptr), RAM_MARK);
}

TEST_F(C64MemInfoTest, StoresByBank)
{
    // A store doesn't follow what the bank reads. "cart" reaches RAM even under its ROMs, "rom"
    // drops stores where it shows an image, and "io" keeps one at $8000 but drops one at $A000.
    // "cpu" writes to the RAM beneath the ROMs, and the unknown bank 7 acts as RAM.
    struct {
        int bank;
        WORD addr;
        bool reaches_ram;
    } const cases[] = {
        {MEM_BANK_RAM, 0xa000, true},  {MEM_BANK_RAM, 0xd000, true},  {MEM_BANK_RAM, 0xffff, true},
        {MEM_BANK_CART, 0x8000, true}, {MEM_BANK_CART, 0xe000, true}, {7, 0xd400, true},
        {MEM_BANK_ROM, 0x9fff, true},  {MEM_BANK_ROM, 0xa000, false}, {MEM_BANK_ROM, 0xbfff, false},
        {MEM_BANK_ROM, 0xc000, true},  {MEM_BANK_ROM, 0xd000, false}, {MEM_BANK_ROM, 0xe000, false},
        {MEM_BANK_IO, 0x8000, true},   {MEM_BANK_IO, 0xa000, false},  {MEM_BANK_IO, 0xffff, false},
        {MEM_BANK_CPU, 0xa000, true},  {MEM_BANK_CPU, 0xe000, true},
    };
    for (const auto &c : cases) {
        // Addresses return under several banks, so the mark is put back each time. Without this,
        // the 0x5e stored at $A000 through "ram" would still be there when "rom" is expected to
        // drop its store.
        mem_ram[c.addr] = RAM_MARK;
        mem_bank_write(c.bank, c.addr, 0x5e, nullptr);
        EXPECT_EQ(mem_ram[c.addr], c.reaches_ram ? 0x5e : RAM_MARK)
            << "bank " << c.bank << " addr " << std::hex << c.addr;
    }
    EXPECT_EQ(mem_basic_rom[0], BASIC_MARK) << "no bank writes a ROM image";
    EXPECT_EQ(mem_kernal_rom[0], KERNAL_MARK);
}

TEST_F(C64MemInfoTest, OutsideTheIoAreaTheIoFunctionsAnswerFF)
{
    EXPECT_EQ(mem_io_read(0xc000), 0xff);
    EXPECT_EQ(mem_io_peek(0xe000), 0xff);
    mem_ram[0xcfff] = 0x01;
    // $CFFF is the last address below the I/O area, and the store is dropped, not passed on to
    // RAM.
    mem_io_store(0xcfff, 0x02);
    EXPECT_EQ(mem_ram[0xcfff], 0x01);
}

TEST_F(C64MemInfoTest, IoRegionList)
{
    MonitorIoRegion *list = mem_io_regions_get(nullptr);
    ASSERT_NE(list, nullptr);
    struct {
        const char *name;
        WORD start, end;
    } const expect[] = {
        {"VIC-II", 0xd000, 0xd02e},
        {"SID", 0xd400, 0xd41f},
        {"CIA1", 0xdc00, 0xdc0f},
        {"CIA2", 0xdd00, 0xdd0f},
    };
    // A second pointer walks the list, because the head is needed for the free at the end. The
    // order counts, and each end address is the last one inside its region.
    MonitorIoRegion *r = list;
    for (const auto &e : expect) {
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->name, e.name);
        EXPECT_EQ(r->start, e.start);
        EXPECT_EQ(r->end, e.end);
        r = r->next;
    }
    EXPECT_EQ(r, nullptr);
    free(list);  // one block
}

TEST_F(C64MemInfoTest, BasicTextPointers)
{
    mem_set_basic_text(0x0801, 0x1234);
    // Each pointer is two bytes, low byte first: $0801 puts 0x01 at $2B and 0x08 at $2C. The start
    // goes to two places and the end to four.
    const struct {
        WORD addr;
        WORD value;
    } expect[] = {{0x2b, 0x0801}, {0x2d, 0x1234}, {0x2f, 0x1234},
                  {0x31, 0x1234}, {0xac, 0x0801}, {0xae, 0x1234}};
    for (const auto &e : expect) {
        EXPECT_EQ(mem_ram[e.addr], e.value & 0xff) << std::hex << e.addr;
        EXPECT_EQ(mem_ram[e.addr + 1], e.value >> 8) << std::hex << e.addr;
    }
    WORD start = 0, end = 0;
    mem_get_basic_text(&start, &end);
    EXPECT_EQ(start, 0x0801);
    EXPECT_EQ(end, 0x1234);
    // Either result may be left out by passing null; these two calls just have to return.
    mem_get_basic_text(nullptr, &end);
    mem_get_basic_text(&start, nullptr);
}

TEST_F(C64MemInfoTest, MainCpuRecordCarriesTheBankFunctions)
{
    // The monitor reaches the bank functions through this record, so it must hold these very
    // functions. It starts in bank 0, which is "cpu".
    MonitorInterface *mi = maincpu_monitor_interface_get();
    ASSERT_NE(mi, nullptr);
    EXPECT_EQ(mi->current_bank, 0);
    EXPECT_EQ(mi->mem_bank_list, &mem_bank_list);
    EXPECT_EQ(mi->mem_bank_from_name, &mem_bank_from_name);
    EXPECT_EQ(mi->mem_bank_read, &mem_bank_read);
    EXPECT_EQ(mi->mem_bank_peek, &mem_bank_peek);
    EXPECT_EQ(mi->mem_bank_write, &mem_bank_write);
    EXPECT_EQ(mi->mem_ioreg_list_get, &mem_io_regions_get);
    EXPECT_EQ(mi->toggle_watchpoints_func, &mem_toggle_watchpoints);
    EXPECT_EQ(mi->cpu_second, nullptr);
    EXPECT_EQ(mi->set_bank_base, nullptr);
}

// With the real chips behind the I/O area: a peek leaves CIA1's interrupt
// flags alone, a read clears them; the screen base comes from $D018 and
// CIA2's port A.
class C64MemInfoChipTest : public ::testing::Test {
protected:
    // The chips are set up once for the suite; SetUp then resets them and the clock for each test.
    static void SetUpTestSuite()
    {
        maincpu_init();
        ASSERT_NE(vicii_init(), nullptr);
        cia_build_timer_table();
        cia1_init();
        cia2_init();
    }

    void SetUp() override
    {
        interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
        maincpu_clk = 6;
        maincpu_rmw_flag = 0;
        vicii_reset();
        cia1_reset();
        cia2_reset();
        mem_build_tables();
    }

    // The clock moves on with the due alarms run, as between instructions.
    static void run_cycles(int n)
    {
        // One cycle at a time, so that an alarm runs in the cycle it is due and not late after a
        // jump of n cycles.
        for (int i = 0; i < n; i++) {
            maincpu_clk++;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        }
    }
};

TEST_F(C64MemInfoChipTest, PeekLeavesTheInterruptFlags)
{
    // Timer A one-shot from 4: it has run out long before the reads.
    run_cycles(100);
    cia1_store(0xdc04, 4);
    run_cycles(1);
    cia1_store(0xdc05, 0);
    run_cycles(1);
    // 0x19 starts timer A in one-shot mode and loads it from the latch. One-shot matters: a
    // free-running timer would underflow again within the 10 cycles after the read below and set
    // the flag anew.
    cia1_store(0xdc0e, 0x19);
    run_cycles(100);

    BYTE peeked = mem_bank_peek(MEM_BANK_IO, 0xdc0d, nullptr);
    EXPECT_EQ(peeked & 0x01, 0x01);
    EXPECT_EQ(mem_bank_peek(MEM_BANK_IO, 0xdc0d, nullptr), peeked) << "peeking changes nothing";
    EXPECT_EQ(mem_bank_read(MEM_BANK_IO, 0xdc0d, nullptr) & 0x01, 0x01);
    run_cycles(10);
    EXPECT_EQ(mem_bank_read(MEM_BANK_IO, 0xdc0d, nullptr) & 0x01, 0x00) << "the read cleared it";

    // Bank "cpu" reads with side effects too.
    cia1_store(0xdc0e, 0x19);
    // The latch still holds 4, so the control byte alone starts a second run. This time the read
    // goes through "cpu", and the peek after it must find the flag cleared.
    run_cycles(100);
    EXPECT_EQ(mem_bank_read(MEM_BANK_CPU, 0xdc0d, nullptr) & 0x01, 0x01);
    run_cycles(10);
    EXPECT_EQ(mem_bank_peek(MEM_BANK_CPU, 0xdc0d, nullptr) & 0x01, 0x00);
}

TEST_F(C64MemInfoChipTest, ScreenBaseFromVicAndCia2)
{
    // The high four bits of $D018 give the screen's place in the VIC bank in steps of $0400: 0x15
    // gives $0400. The register is set directly, without a store through the chip.
    vicii.regs[0x18] = 0x15;
    // Makes the two bank bits outputs, so that the value stored in port A next decides the bank.
    cia2_store(0xdd02, 0x3f);
    cia2_store(0xdd00, 0x97);  // bank bits 11: VIC bank 0
    WORD base = 0;
    BYTE rows = 0, columns = 0;
    mem_get_screen_parameter(&base, &rows, &columns);
    EXPECT_EQ(base, 0x0400);
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(columns, 40);

    // The high digit 2 gives $0800, and bank 2 adds $8000, so the base is $8800. The bank bits
    // count downwards: 11 is bank 0 and 01 is bank 2.
    vicii.regs[0x18] = 0x25;
    cia2_store(0xdd00, 0x95);  // bank bits 01: VIC bank 2 at $8000
    mem_get_screen_parameter(&base, &rows, &columns);
    EXPECT_EQ(base, 0x8800);
}

}  // namespace
