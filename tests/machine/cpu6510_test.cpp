// The 6510 core on a flat RAM bus: the per-instruction bus-cycle suite, the
// functional and decimal-mode test programs, the cycle table of every
// opcode, the clock offsets of the handler accesses, and the edge cases of
// the documented and undocumented instructions.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/cpu6510.h"
#include "../support/testdata.h"
#include "cpu6510_singlestep.h"
#include "cpu6510_testbus.h"

namespace {

using TraceCpu = Cpu6510<TraceBus>;
using RamCpu = Cpu6510<RamBus>;

// The opcode map: mnemonic, addressing mode, base cycles, stars (1: +1 on a
// page crossing; 2: branch 2/3/4).
struct OpcodeRow {
    const char *mnemonic;
    const char *mode;
    int cycles;
    int stars;
};
const OpcodeRow opcode_map[256] = {
#include "cpu6510_opcode_map.inc"
};

class SingleStep : public ::testing::TestWithParam<int> {};

TEST_P(SingleStep, MatchesRegistersMemoryAndBusCycles)
{
    int op = GetParam();
    char rel[64];
    std::snprintf(rel, sizeof rel, "testsuites/singlestep-6502/%02x.bin", op);
    ORBA_REQUIRE_TESTDATA(rel);
    std::vector<BYTE> data = read_file(testdata_path(rel));
    ASSERT_FALSE(data.empty());

    // Where this core follows its own rules rather than the data:
    //  - $0C: the data lists three cycles without the read of the absolute
    //    address, which this core (like the NMOS part) performs;
    //  - BRK, PLP, RTI: the data keeps B clear in P; here BRK sets B in P and
    //    PLP and RTI take it from the pulled byte, so B is checked on its own;
    //  - NOOP abs,X: on a page crossing the data stops after the uncarried
    //    read (4 cycles); this core reads the carried address too (5 cycles).
    bool compare_cycles = op != 0x0c;
    bool own_break_bit = op == 0x00 || op == 0x28 || op == 0x40;
    bool noop_abx = (op & 0x1f) == 0x1c && op != 0x9c && op != 0xbc;

    auto bus = std::make_unique<TraceBus>();
    SsReader rd{data};
    SsCase c;
    int count = 0, failures = 0;
    std::ostringstream report;
    while (true) {
        c = SsCase();
        if (!rd.next(c))
            break;
        count++;
        for (auto &e : c.initial.ram)
            bus->ram[e.first] = e.second;
        Cpu6510Regs r{};
        r.pc = c.initial.pc;
        r.sp = c.initial.s;
        r.a = c.initial.a;
        r.x = c.initial.x;
        r.y = c.initial.y;
        cpu6510_set_status(r, c.initial.p);
        OpcodeInfo info = 0;
        bus->begin();
        TraceCpu::execute(*bus, r, info);

        std::ostringstream why;
        if (r.pc != c.final.pc)
            why << " pc " << std::hex << r.pc << "!=" << c.final.pc;
        if (r.sp != c.final.s || r.a != c.final.a || r.x != c.final.x || r.y != c.final.y)
            why << " regs";
        BYTE status_mask = own_break_bit ? (BYTE)~P_BREAK : 0xff;
        if ((cpu6510_status(r) & status_mask) != (c.final.p & status_mask))
            why << " p " << std::hex << (int)cpu6510_status(r) << "!=" << (int)c.final.p;
        if (own_break_bit && c.cycles.size() > 3) {
            BYTE want = op == 0x00 ? P_BREAK : (BYTE)(c.cycles[3].data & P_BREAK);
            if ((r.p & P_BREAK) != want)
                why << " B in P";
        }
        if (noop_abx) {
            WORD base = (WORD)(c.cycles[1].data | (c.cycles[2].data << 8));
            WORD ea = (WORD)(base + c.initial.x);
            if ((base ^ ea) & 0xff00)
                c.cycles.push_back({ea, bus->ram[ea], 'r', -1});
        }
        for (auto &e : c.final.ram)
            if (bus->ram[e.first] != e.second)
                why << " ram[" << std::hex << e.first << "]";
        if (compare_cycles) {
            if (bus->ntrace != (int)c.cycles.size() || bus->finished != bus->ntrace) {
                why << " cycles " << bus->ntrace << "/" << bus->finished << "!=" << c.cycles.size();
            } else {
                for (int i = 0; i < bus->ntrace; i++) {
                    const BusCycle &a = bus->trace[i], &b = c.cycles[i];
                    if (a.addr != b.addr || a.data != b.data || a.kind != b.kind) {
                        why << " cycle " << i << " " << std::hex << a.addr << "/" << (int)a.data
                            << a.kind << "!=" << b.addr << "/" << (int)b.data << b.kind;
                        break;
                    }
                }
            }
        }
        if (!why.str().empty()) {
            if (failures < 5)
                report << "  " << c.name << ":" << why.str() << "\n";
            failures++;
        }
        // Leave the RAM clean for the next case.
        for (auto &e : c.initial.ram)
            bus->ram[e.first] = 0;
        for (int i = 0; i < bus->ntrace && i < 16; i++)
            bus->ram[bus->trace[i].addr] = 0;
    }
    EXPECT_TRUE(rd.ok) << "truncated file";
    EXPECT_GE(count, 2000);
    EXPECT_EQ(failures, 0) << "opcode $" << std::hex << op << ":\n" << report.str();
}

INSTANTIATE_TEST_SUITE_P(AllOpcodes, SingleStep, ::testing::ValuesIn(singlestep_opcodes()),
                         [](const ::testing::TestParamInfo<int> &info) { return singlestep_case_name(info.param); });

// ---------------------------------------------------------------------------
// Whole test programs.

TEST(Cpu6510Programs, FunctionalTestReachesItsSuccessLoop)
{
    const char *rel = "testsuites/klaus-dormann/6502_functional_test.bin";
    ORBA_REQUIRE_TESTDATA(rel);
    std::vector<BYTE> image = read_file(testdata_path(rel));
    ASSERT_EQ(image.size(), 65536u);
    auto bus = std::make_unique<RamBus>();
    std::memcpy(bus->ram, image.data(), 65536);
    Cpu6510Regs r{};
    r.pc = 0x0400;
    OpcodeInfo info = 0;
    DWORD last = 0xffffffff;
    while (bus->cycles < 400000000ull) {
        last = r.pc;
        RamCpu::execute(*bus, r, info);
        if (r.pc == last)  // every end of the program is a JMP * loop
            break;
    }
    EXPECT_EQ(r.pc, 0x3469u) << "stopped at $" << std::hex << r.pc << " after " << std::dec
                             << bus->cycles << " cycles";
}

TEST(Cpu6510Programs, DecimalTestEndsWithoutError)
{
    const char *rel = "testsuites/klaus-dormann/6502_decimal_test.bin";
    ORBA_REQUIRE_TESTDATA(rel);
    std::vector<BYTE> image = read_file(testdata_path(rel));
    ASSERT_EQ(image.size(), 260u);
    auto bus = std::make_unique<RamBus>();
    std::memcpy(bus->ram + 0x200, image.data(), image.size());
    Cpu6510Regs r{};
    r.pc = 0x0200;
    r.sp = 0xff;
    OpcodeInfo info = 0;
    while (r.pc != 0x024b && bus->cycles < 400000000ull)
        RamCpu::execute(*bus, r, info);
    ASSERT_EQ(r.pc, 0x024bu);
    EXPECT_EQ(bus->ram[0x0b], 0) << "failed at N1=$" << std::hex << (int)bus->ram[0]
                                 << " N2=$" << (int)bus->ram[1] << " carry " << (int)r.y;
}

// ---------------------------------------------------------------------------
// Cycle table: every opcode, with and without a page crossing; branches not
// taken, taken within the page and taken to another page.

struct TimingFixture {
    std::unique_ptr<TraceBus> bus = std::make_unique<TraceBus>();
    Cpu6510Regs r{};
    OpcodeInfo info = 0;

    // Instruction at pc; operand bytes chosen for the mode; cross selects
    // a base address and index that leave the page.
    void setup(int op, const char *mode, bool cross, WORD pc = 0x0200)
    {
        std::memset(bus->ram, 0, sizeof bus->ram);
        r = Cpu6510Regs{};
        r.pc = pc;
        r.sp = 0xf0;
        r.z = 1;
        bus->ram[pc] = (BYTE)op;
        std::string m = mode;
        r.x = r.y = 0x10;
        if (m == "zp" || m == "zpx" || m == "zpy" || m == "izx" || m == "izy") {
            bus->ram[pc + 1] = 0x80;
            bus->ram[0x90] = 0x00;  // izx pointer ($80 + X)
            bus->ram[0x91] = 0x10;
            bus->ram[0x80] = cross ? 0xf8 : 0x00;  // izy pointer
            bus->ram[0x81] = 0x10;
        } else if (m == "abs" || m == "abx" || m == "aby" || m == "ind") {
            bus->ram[pc + 1] = cross ? 0xf8 : 0x00;
            bus->ram[pc + 2] = 0x10;
        } else if (m == "imm") {
            bus->ram[pc + 1] = 0x42;
        }
    }
    int run()
    {
        bus->begin();
        TraceCpu::execute(*bus, r, info);
        EXPECT_EQ(bus->finished, bus->ntrace) << "reported cycles differ from bus cycles";
        return bus->ntrace;
    }
};

TEST(Cpu6510Timing, EveryOpcodeTakesItsCycles)
{
    TimingFixture f;
    for (int op = 0; op < 256; op++) {
        const OpcodeRow &row = opcode_map[op];
        if (row.stars == 2 || cpu6510_is_jam((BYTE)op))
            continue;
        f.setup(op, row.mode, false);
        EXPECT_EQ(f.run(), row.cycles) << row.mnemonic << " " << row.mode << " $" << std::hex << op;
        f.setup(op, row.mode, true);
        EXPECT_EQ(f.run(), row.cycles + row.stars)
            << row.mnemonic << " " << row.mode << " page crossed $" << std::hex << op;
    }
}

TEST(Cpu6510Timing, BranchesTakeTwoThreeOrFourCycles)
{
    TimingFixture f;
    for (int op = 0x10; op < 0x100; op += 0x20) {
        ASSERT_EQ(opcode_map[op].stars, 2);
        // Bits 7-6 pick the flag (N, V, C, Z), bit 5 the value that branches.
        int flag = op >> 6;
        bool want = (op & 0x20) != 0;
        for (int taken = 0; taken < 2; taken++) {
            bool set = taken ? want : !want;
            for (int cross = 0; cross < 2; cross++) {
                WORD pc = cross ? 0x10fb : 0x0200;  // cross: $10FD -> $1100
                f.setup(op, "rel", false, pc);
                f.bus->ram[pc + 1] = cross ? 0x03 : 0x10;
                switch (flag) {
                case 0: f.r.n = set ? 0x80 : 0; break;
                case 1: f.r.p = set ? P_OVERFLOW : 0; break;
                case 2: f.r.p = set ? P_CARRY : 0; break;
                case 3: f.r.z = set ? 0 : 1; break;
                }
                int cycles = f.run();
                WORD next = (WORD)(pc + 2);
                if (!taken) {
                    EXPECT_EQ(cycles, 2) << std::hex << op;
                    EXPECT_EQ(f.r.pc, next);
                    EXPECT_EQ(f.info, (OpcodeInfo)op);
                } else if (!cross) {
                    EXPECT_EQ(cycles, 3) << std::hex << op;
                    EXPECT_EQ(f.r.pc, next + 0x10u);
                    EXPECT_EQ(f.info, (OpcodeInfo)op | OPINFO_DELAYS_INTERRUPT);
                } else {
                    EXPECT_EQ(cycles, 4) << std::hex << op;
                    EXPECT_EQ(f.r.pc, 0x1100u);
                    EXPECT_EQ(f.info, (OpcodeInfo)op) << "a page-crossing branch delays nothing";
                }
            }
        }
    }
}

// Clock offsets of the accesses that reach the memory handlers: reads at +k
// from the first cycle, stores at the end of the instruction.
TEST(Cpu6510Timing, HandlerAccessesCarryTheirClockOffsets)
{
    struct Row {
        int op;
        const char *mode;
        bool cross;
        const char *expect;  // "r3 r4 w7": kind and offset of each handler access
    };
    const Row rows[] = {
        {0xad, "abs", false, "r3"},      {0xbd, "abx", false, "r3"},
        {0xbd, "abx", true, "r3 r4"},    {0xb9, "aby", true, "r3 r4"},
        {0xa1, "izx", false, "r2"},      {0xb1, "izy", false, "r2"},
        {0xb1, "izy", true, "r2 r3"},    {0x85, "zp", false, "w3"},
        {0x95, "zpx", false, "w4"},      {0x8d, "abs", false, "w4"},
        {0x9d, "abx", false, "r3 w5"},   {0x99, "aby", true, "r3 w5"},
        {0x81, "izx", false, "w6"},      {0x91, "izy", false, "r5 w6"},
        {0xe6, "zp", false, "w5"},       {0xf6, "zpx", false, "w6"},
        {0xee, "abs", false, "r3 w6"},   {0xfe, "abx", false, "r3 r4 w7"},
        {0x03, "izx", false, "r2 w8"},   {0x13, "izy", true, "r5 r6 w8"},
        {0x6c, "ind", false, "r3 r4"},   {0x0c, "abs", false, "r3"},
        {0x1c, "abx", true, "r3 r4"},    {0x04, "zp", false, ""},
        {0x9e, "aby", false, "r3 w5"},   {0x93, "izy", false, "r5 w6"},
    };
    TimingFixture f;
    for (const Row &row : rows) {
        f.setup(row.op, row.mode, row.cross);
        f.run();
        std::string got;
        for (int i = 0; i < f.bus->ntrace; i++) {
            const BusCycle &c = f.bus->trace[i];
            if (c.at < 0)
                continue;
            if (!got.empty())
                got += ' ';
            got += c.kind;
            got += std::to_string(c.at);
        }
        EXPECT_EQ(got, row.expect) << std::hex << "$" << row.op << (row.cross ? " crossed" : "");
    }
}

// ---------------------------------------------------------------------------
// Instruction edge cases.

struct ExecFixture : ::testing::Test {
    std::unique_ptr<TraceBus> bus = std::make_unique<TraceBus>();
    Cpu6510Regs r{};
    OpcodeInfo info = 0;

    void SetUp() override
    {
        r.pc = 0x0400;
        r.sp = 0xfd;
        r.z = 1;
    }
    void code(std::initializer_list<int> bytes)
    {
        WORD a = (WORD)r.pc;
        for (int b : bytes)
            bus->ram[a++] = (BYTE)b;
    }
    int step()
    {
        bus->begin();
        Cpu6510<TraceBus>::execute(*bus, r, info);
        return bus->ntrace;
    }
    bool flag(BYTE f) const { return (cpu6510_status(r) & f) != 0; }
};

TEST_F(ExecFixture, IndexedReadTouchesTheUncarriedAddressOnlyWhenCrossing)
{
    code({0xbd, 0xff, 0x10});  // LDA $10FF,X
    r.x = 1;
    EXPECT_EQ(step(), 5);
    EXPECT_EQ(bus->trace[3].addr, 0x1000);
    EXPECT_EQ(bus->trace[4].addr, 0x1100);
    SetUp();
    r.x = 0;
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(bus->trace[3].addr, 0x10ff);
}

TEST_F(ExecFixture, IndexedStoreAlwaysReadsFirst)
{
    code({0x9d, 0xff, 0x10});  // STA $10FF,X
    r.x = 0;
    r.a = 0x5a;
    EXPECT_EQ(step(), 5);
    EXPECT_EQ(bus->trace[3].kind, 'r');
    EXPECT_EQ(bus->trace[3].addr, 0x10ff);
    EXPECT_EQ(bus->trace[4].kind, 'w');
    EXPECT_EQ(bus->ram[0x10ff], 0x5a);
}

TEST_F(ExecFixture, ZeroPagePointersWrapWithinPageZero)
{
    code({0xb1, 0xff});  // LDA ($FF),Y
    bus->ram[0xff] = 0x34;
    bus->ram[0x00] = 0x12;
    bus->ram[0x1234] = 0x77;
    step();
    EXPECT_EQ(r.a, 0x77);
}

TEST_F(ExecFixture, IndirectJumpDoesNotCarryIntoThePointerHighByte)
{
    code({0x6c, 0xff, 0x12});  // JMP ($12FF)
    bus->ram[0x12ff] = 0x78;
    bus->ram[0x1200] = 0x56;
    bus->ram[0x1300] = 0x99;
    step();
    EXPECT_EQ(r.pc, 0x5678u);
}

TEST_F(ExecFixture, DecimalAddAndSubtract)
{
    struct Row {
        int op;  // ADC #, SBC #
        BYTE a, v, c;
        BYTE result;
        bool carry, zero, negative;
    } rows[] = {
        {0x69, 0x99, 0x01, 0, 0x00, true, false, true},   // Z from the binary $9A
        {0xe9, 0x00, 0x01, 1, 0x99, false, false, true},  // N, Z from the binary $FF
        {0x69, 0x15, 0x27, 0, 0x42, false, false, false},
        {0xe9, 0x42, 0x15, 1, 0x27, true, false, false},
    };
    for (const Row &row : rows) {
        SetUp();
        code({row.op, row.v});
        r.a = row.a;
        r.p = (BYTE)(P_DECIMAL | row.c);
        step();
        EXPECT_EQ(r.a, row.result) << std::hex << row.op << " " << (int)row.a;
        EXPECT_EQ(flag(P_CARRY), row.carry);
        EXPECT_EQ(flag(P_ZERO), row.zero);
        EXPECT_EQ(flag(P_SIGN), row.negative);
    }
}

TEST_F(ExecFixture, MagicConstantOfAneAndLxa)
{
    code({0x8b, 0xff});  // ANE #$FF
    r.a = 0;
    r.x = 0xff;
    step();
    EXPECT_EQ(r.a, 0xee);
    SetUp();
    code({0xab, 0xff});  // LXA #$FF
    r.a = 0;
    step();
    EXPECT_EQ(r.a, 0xee);
    EXPECT_EQ(r.x, 0xee);
}

TEST_F(ExecFixture, ShaStoresWithTheCarriedHighBytePlusOne)
{
    code({0x93, 0xfe});  // SHA ($FE),Y
    bus->ram[0xfe] = 0xf0;
    bus->ram[0xff] = 0x12;
    r.y = 0x20;
    r.a = 0xff;
    r.x = 0xff;
    EXPECT_EQ(step(), 6);
    EXPECT_EQ(bus->ram[0x1310], 0x14);
}

TEST_F(ExecFixture, PushedAndPulledStatus)
{
    code({0x08});  // PHP
    r.n = 0;
    r.z = 1;
    r.p = 0;
    step();
    EXPECT_EQ(bus->ram[0x1fd], 0x30);
    SetUp();
    code({0x28});  // PLP
    bus->ram[0x1fe] = 0xff;
    step();
    EXPECT_EQ(r.z, 0);
    EXPECT_EQ(r.n, 0xff);
    EXPECT_EQ(r.p, 0x7d);
}

TEST_F(ExecFixture, InterruptFlagChangesAreRecorded)
{
    struct Row {
        std::initializer_list<int> code;
        BYTE p_before;
        BYTE pulled;
        OpcodeInfo extra;
    } rows[] = {
        {{0x78}, 0, 0, OPINFO_DISABLES_IRQ},            // SEI, I was clear
        {{0x78}, P_INTERRUPT, 0, 0},                    // SEI, I already set
        {{0x58}, P_INTERRUPT, 0, OPINFO_ENABLES_IRQ},   // CLI, I was set
        {{0x58}, 0, 0, 0},                              // CLI, I already clear
        {{0x28}, 0, P_INTERRUPT, OPINFO_DISABLES_IRQ},  // PLP sets I
        {{0x28}, P_INTERRUPT, 0, OPINFO_ENABLES_IRQ},   // PLP clears I
        {{0x28}, P_INTERRUPT, P_INTERRUPT, 0},
        {{0x40}, P_INTERRUPT, 0, 0},                    // RTI records only the opcode
    };
    for (const Row &row : rows) {
        SetUp();
        code(row.code);
        r.p = row.p_before;
        bus->ram[0x1fe] = row.pulled;
        step();
        EXPECT_EQ(info, (OpcodeInfo)*row.code.begin() | row.extra)
            << std::hex << *row.code.begin() << " p " << (int)row.p_before;
    }
}

TEST_F(ExecFixture, BrkAndInterruptSequence)
{
    code({0x00, 0xea});
    bus->ram[0xfffe] = 0x00;
    bus->ram[0xffff] = 0x20;
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(r.pc, 0x2000u);
    EXPECT_EQ(bus->ram[0x1fd], 0x04);
    EXPECT_EQ(bus->ram[0x1fc], 0x02);
    EXPECT_EQ(bus->ram[0x1fb] & 0x30, 0x30);
    EXPECT_TRUE(r.p & P_BREAK) << "B stays set in P after BRK";
    EXPECT_TRUE(r.p & P_INTERRUPT);

    // An interrupt pushes B clear and clears it in P.
    r.pc = 0x1234;
    r.p = P_BREAK;
    bus->ram[0xfffa] = 0x00;
    bus->ram[0xfffb] = 0x30;
    bus->begin();
    Cpu6510<TraceBus>::interrupt(*bus, r, info, 0xfffa);
    EXPECT_EQ(bus->ntrace, 7);
    EXPECT_EQ(bus->finished, 7);
    EXPECT_EQ(r.pc, 0x3000u);
    EXPECT_EQ(info, 0u);
    EXPECT_EQ(bus->ram[0x100 + ((r.sp + 1) & 0xff)] & 0x30, 0x20);
    EXPECT_FALSE(r.p & P_BREAK);
}

TEST_F(ExecFixture, JamOpcodesStopAndLeaveThePc)
{
    for (int op = 0; op < 256; op++) {
        SetUp();
        code({op, 0, 0});
        step();
        EXPECT_EQ(bus->jammed, cpu6510_is_jam((BYTE)op)) << std::hex << op;
        if (bus->jammed) {
            EXPECT_EQ(r.pc, 0x400u);
        }
    }
}

}  // namespace
