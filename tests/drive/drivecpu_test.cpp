// The drive CPU: the per-instruction suite on the drive instance of the 6510
// core, keeping in step with the main clock (whole cycles and fraction over
// any split), the byte-ready line as V, the two BRK traps, JAM texts, the
// "Skipping cycles." rule and the "DRIVECPU%d" snapshot module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "machine/maincpu.h"
#include "machine/maincpu_bus.h"
#include "machine/cpu6510_singlestep.h"
#include "drive_fixture.h"
#include "../support/log_capture.h"
#include "../support/temp_dir.h"
#include "../support/testdata.h"

namespace {

// A drive whose 64 KB all read and store one flat RAM: the drive's own 8 KB
// for $0000-$1FFF (where zero page and stack go straight), the rest here.
BYTE flat_high[0x10000];

BYTE flat_read(DriveCpuContext *ctx, WORD a)
{
    return a < 0x2000 ? ctx->ram[a] : flat_high[a];
}

void flat_store(DriveCpuContext *ctx, WORD a, BYTE v)
{
    if (a < 0x2000)
        ctx->ram[a] = v;
    else
        flat_high[a] = v;
}

BYTE &flat_byte(DriveCpuContext *ctx, WORD a)
{
    return a < 0x2000 ? ctx->ram[a] : flat_high[a];
}

// Common ground for the CPU tests: load puts bytes into the flat memory, start_at sets the
// registers and step runs one instruction. Clocks, fraction and overshoot live in the context and
// the fixture, so a test that loops over cases calls SetUp again or resets what it needs.
class DriveCpuTest : public DriveFixture {
protected:
    void SetUp() override
    {
        wire(true);
        // flat_high is shared by the tests of this binary, so what an earlier test left there has
        // to go before the next one loads its code.
        std::memset(flat_high, 0, sizeof flat_high);
        flat_map();
        // Main clock and last sync start level at zero, so a target given to drivecpu_execute is
        // also the number of main cycles to run.
        maincpu_clk = 0;
        ctx->last_sync_clock = 0;
        // One drive cycle per main cycle.
        drivecpu_set_sync_factor(ctx.get(), 0x10000);
    }

    void flat_map()
    {
        // The bound is inclusive: the tables have a 257th entry, which stands for page 0 again
        // after page $FF.
        for (int p = 0; p <= 0x100; p++) {
            ctx->read_table[p] = ctx->read_table_normal[p] = flat_read;
            ctx->store_table[p] = ctx->store_table_normal[p] = flat_store;
        }
        // The stack lies in RAM bytes 0x100-0x1ff, so with SP at $FF the first push lands in
        // ctx->ram[0x1ff], where the PHP and BRK tests look.
        ctx->stack_offset = 0x100;
    }

    // Writes behind the CPU's back, past the store handlers, so no clock moves. The address is a
    // WORD and would wrap from $FFFF to $0000.
    void load(WORD at, std::initializer_list<BYTE> bytes)
    {
        for (BYTE b : bytes)
            flat_byte(ctx.get(), at++) = b;
    }

    // Runs exactly one instruction (the drive runs while its clock is below
    // the stop one main cycle ahead).
    void step()
    {
        Clock target = ctx->last_sync_clock + 1;
        // A two-cycle instruction run for one cycle leaves an overshoot of 1. Carried over, it
        // would use up the next step's single cycle and that step would run nothing.
        ctx->overshoot = 0;
        // With no fraction left over and a factor of 0x10000, one main cycle is exactly one drive
        // cycle.
        ctx->sync_fraction = 0;
        drivecpu_execute(ctx.get(), target);
    }
    void start_at(WORD pc)
    {
        ctx->registers = CpuRegisters{};
        ctx->registers.pc = pc;
        ctx->registers.sp = 0xff;
        // The Z flag counts as set when this field is 0, so 1 starts the code with Z clear. The
        // zeroed n and p leave N, V and C clear too.
        ctx->registers.z = 1;
    }
};

// ---------------------------------------------------------------------------
// The per-instruction suite: registers and memory (the drive's bus does not
// trace its cycles).

class DriveCpuSingleStep : public DriveCpuTest, public ::testing::WithParamInterface<int> {};

// Runs the cases of one opcode's file on the same context: put in registers and RAM, step once,
// compare, then clean up the bytes the case named. Mismatches are gathered in a report instead of
// stopping at the first, so one run shows how an opcode fails.
TEST_P(DriveCpuSingleStep, MatchesRegistersAndMemory)
{
    int op = GetParam();
    char rel[64];
    std::snprintf(rel, sizeof rel, "testsuites/singlestep-6502/%02x.bin", op);
    ORBA_REQUIRE_TESTDATA(rel);
    std::vector<BYTE> data = read_file(testdata_path(rel));
    ASSERT_FALSE(data.empty());
    // B in P after BRK, PLP and RTI follows this core's rule (see the main
    // instance's suite); it is not compared.
    bool own_break_bit = op == 0x00 || op == 0x28 || op == 0x40;

    // next returns false both at the proper end and on a cut-off record. The ok flag checked after
    // the loop tells the two apart.
    SsReader rd{data};
    int count = 0, failures = 0;
    std::ostringstream report;
    for (;;) {
        SsCase c;
        if (!rd.next(c))
            break;
        // The drive traps BRK at these two addresses on purpose.
        if (op == 0x00 && (c.initial.pc == 0xec9b || c.initial.pc == 0xc0be))
            continue;
        count++;
        for (auto &e : c.initial.ram)
            flat_byte(ctx.get(), e.first) = e.second;
        CpuRegisters &r = ctx->registers;
        r.pc = c.initial.pc;
        r.sp = c.initial.s;
        r.a = c.initial.a;
        r.x = c.initial.x;
        r.y = c.initial.y;
        // The status byte has to go through this helper because the core keeps N and Z in fields
        // of their own, apart from p.
        cpu_registers_set_status(&r, c.initial.p);
        // Cleared so that nothing the previous case's opcode left here can influence this one.
        ctx->opcode_info = 0;
        step();

        std::ostringstream why;
        if (r.pc != c.final.pc)
            why << " pc " << std::hex << r.pc << "!=" << c.final.pc;
        if (r.sp != c.final.s || r.a != c.final.a || r.x != c.final.x || r.y != c.final.y)
            why << " regs";
        // Bit 4 is B. With it masked out by 0xef the other seven bits are still compared for these
        // three opcodes.
        BYTE mask = own_break_bit ? (BYTE)~0x10 : 0xff;
        if ((cpu_registers_status(&r) & mask) != (c.final.p & mask))
            why << " p " << std::hex << (int)cpu_registers_status(&r) << "!=" << (int)c.final.p;
        // Compares just the addresses the case lists; a store to some other address would not show
        // up here.
        for (auto &e : c.final.ram)
            if (flat_byte(ctx.get(), e.first) != e.second)
                why << " ram[" << std::hex << e.first << "]";
        if (!why.str().empty()) {
            // The first five failing cases are described in full, the rest are merely counted, to
            // keep the output readable when an opcode is broken throughout.
            if (failures < 5)
                report << "  " << c.name << ":" << why.str() << "\n";
            failures++;
        }
        // Zeroes what this case touched, which is far quicker than wiping 64 KB each time. Both
        // lists are walked because an address may stand in just one of them.
        for (auto &e : c.final.ram)
            flat_byte(ctx.get(), e.first) = 0;
        for (auto &e : c.initial.ram)
            flat_byte(ctx.get(), e.first) = 0;
    }
    EXPECT_TRUE(rd.ok) << "truncated file";
    // Keeps a short file from passing with hardly a case run. The bound leaves room for the BRK
    // cases skipped above.
    EXPECT_GE(count, 1900);
    EXPECT_EQ(failures, 0) << "opcode $" << std::hex << op << ":\n" << report.str();
}

INSTANTIATE_TEST_SUITE_P(AllOpcodes, DriveCpuSingleStep, ::testing::ValuesIn(singlestep_opcodes()),
                         [](const ::testing::TestParamInfo<int> &info) { return singlestep_case_name(info.param); });

// ---------------------------------------------------------------------------
// Keeping in step.

class DriveCpuSync : public DriveCpuTest {
protected:
    // Every byte a NOP: each instruction takes two cycles.
    void SetUp() override
    {
        // The base goes first: it clears flat_high and would wipe the NOPs if it ran after them.
        DriveCpuTest::SetUp();
        std::memset(ctx->ram, 0xea, sizeof ctx->ram);
        std::memset(flat_high, 0xea, sizeof flat_high);
        start_at(0x0200);
    }
    // Drive cycles that the main cycles stood for: the clock less what the
    // last instruction ran past the stop.
    Clock drive_cycles() const { return clock - ctx->overshoot; }
};

// The factor is drive cycles per main cycle in 16.16 fixed point; the other two numbers are the
// whole cycles and the remaining fraction expected after 985248 main cycles.
struct SyncCase {
    const char *name;
    unsigned factor;
    Clock drive_cycles;
    unsigned fraction;
};

// 985248 * 66517 is 999996 * 65536 + 3360, and 3360 is 0x0d20. Doubling the factor doubles both
// parts, giving 1999992 and 0x1a40. The result must not depend on how the second is cut up, so a
// fraction dropped between two calls would show.
TEST_F(DriveCpuSync, OneSecondOfPalGivesTheWholeCyclesAndTheFraction)
{
    const SyncCase cases[] = {
        {"1541", 66517, 999996, 0x0d20},
        {"1581", 133034, 1999992, 0x1a40},
    };
    for (const SyncCase &c : cases) {
        // Split 0 runs the second in one call, split 1 in slices of 1 to 9 cycles, splits 2 and 3
        // in slices of 1 to 20000 with different seeds.
        for (int split = 0; split < 4; split++) {
            SetUp();
            drivecpu_set_sync_factor(ctx.get(), c.factor);
            // A fixed seed per split makes a failing run repeatable.
            std::mt19937 rng(1234u + (unsigned)split);
            Clock target = 0;
            const Clock total = 985248;
            while (target < total) {
                // The added 1 keeps a slice from being empty, so the loop always moves on; the
                // next line cuts the last slice to end exactly at the total.
                Clock n = split == 0 ? total : (Clock)(rng() % (split == 1 ? 9 : 20000)) + 1;
                target = target + n > total ? total : target + n;
                drivecpu_execute(ctx.get(), target);
            }
            EXPECT_EQ(drive_cycles(), c.drive_cycles) << c.name << " split " << split;
            EXPECT_EQ(ctx->sync_fraction, c.fraction) << c.name << " split " << split;
            // A NOP begun one cycle before the stop ends one cycle after it, so two-cycle code can
            // overrun by at most 1.
            EXPECT_LE(ctx->overshoot, 1u);
            EXPECT_EQ(ctx->last_sync_clock, total);
        }
    }
}

TEST_F(DriveCpuSync, ATargetNotPastTheLastSyncRunsNothing)
{
    drivecpu_set_sync_factor(ctx.get(), 66517);
    drivecpu_execute(ctx.get(), 1000);
    Clock before = clock;
    DWORD pc = ctx->registers.pc;
    drivecpu_execute(ctx.get(), 1000);
    // A target in the past runs no code, yet last_sync_clock follows it back to 400, and the next
    // call counts its cycles from there.
    drivecpu_execute(ctx.get(), 400);
    EXPECT_EQ(clock, before);
    EXPECT_EQ(ctx->registers.pc, pc);
    EXPECT_EQ(ctx->last_sync_clock, 400u);
}

TEST_F(DriveCpuSync, LargeFactorsDoNotWrap)
{
    // The largest positive VideoStandard times the 1581's multiplier.
    unsigned long long factor = 0x7fffffffull * 2;
    drivecpu_set_sync_factor(ctx.get(), factor);
    // The factor is 0xfffffffe, so times 4096 it needs 44 bits: the whole part is 0xfffffff, and
    // the fraction for 4095 is 0xe002. A 32-bit product would lose the upper bits before the
    // shift.
    EXPECT_EQ(ctx->whole_cycles[4096], (DWORD)((factor * 4096) >> 16));
    EXPECT_EQ(ctx->fraction_cycles[4095], (DWORD)((factor * 4095) & 0xffff));
}

TEST_F(DriveCpuSync, PalAndNtscFactorsFollowTheClockMultiplier)
{
    drive_setup_context();
    drivecpu_set_cycles_per_sec(985248, 1022730);
    drive[0].clock_multiplier = 1;
    drive[1].clock_multiplier = 2;
    // Puts the factor together again from the table entries for one main cycle: 66517 is stored as
    // 1 whole cycle and a fraction of 981.
    auto factor = [](const DriveCpuContext &c) { return (c.whole_cycles[1] << 16) | c.fraction_cycles[1]; };
    drive_set_pal_sync_factor();
    // 65536 * 1000000 / 985248 rounds down to 66517, and the multiplier 2 of the second drive
    // gives 133034. With 1022730 main cycles per second the same sum gives 64079.
    EXPECT_EQ(factor(drive0_context), 66517u);
    EXPECT_EQ(factor(drive1_context), 133034u);
    drive_set_ntsc_sync_factor();
    EXPECT_EQ(factor(drive0_context), 64079u);
}

TEST_F(DriveCpuSync, ALongSleepIsSkippedOnceWithAMessage)
{
    drivecpu_set_sync_factor(ctx.get(), 66517);
    LogCapture log;
    state->log = log_open("Drive 8");
    drivecpu_execute(ctx.get(), 1000000);  // the drive clock passes 934639
    Clock before = clock;
    // A gap of 0x1000000 main cycles with the drive clock beyond 934639 is dropped: the clock
    // stays where it was, and the sync point moves on so that the next 100 cycles run as usual.
    drivecpu_execute(ctx.get(), 1000000 + 0x1000000);
    EXPECT_EQ(clock, before) << "the skipped time is not caught up";
    drivecpu_execute(ctx.get(), 1000000 + 0x1000000 + 100);
    std::string text = log.text();
    size_t first = text.find("Drive 8: Skipping cycles.");
    ASSERT_NE(first, std::string::npos) << text;
    // The full message is 25 characters long, so the search starts right behind the first one and
    // would find a second.
    EXPECT_EQ(text.find("Skipping cycles.", first + 25), std::string::npos);
    EXPECT_GT(clock, before);
}

// The gap is as long as in the test above; what differs is the drive clock, which is still near
// 100. Below 934639 the whole gap is run.
TEST_F(DriveCpuSync, AShortSleepIsCaughtUp)
{
    drivecpu_set_sync_factor(ctx.get(), 0x10000);
    drivecpu_execute(ctx.get(), 100);  // drive clock far below 934639
    drivecpu_execute(ctx.get(), 100 + 0x1000000);
    EXPECT_GE(drive_cycles(), 100u + 0x1000000u);
}

// ---------------------------------------------------------------------------
// Byte ready as V.

// The main CPU's buses have no byte-ready line: the hooks compile away.
static_assert(!Cpu6510OverflowBus<MaincpuBus>);
static_assert(!Cpu6510OverflowBus<RamBus>);

// start_at leaves V clear in p, so a set V in the first two parts can come from byte_ready alone.
// BVC taken would have gone to $0212 instead of $0202.
TEST_F(DriveCpuTest, ByteReadySetsVForBvcBvsAndPhp)
{
    state->byte_ready = 1;
    start_at(0x0200);
    load(0x0200, {0x50, 0x10});  // BVC +16: not taken, V was set by byte ready
    step();
    EXPECT_EQ(ctx->registers.pc, 0x0202u);
    EXPECT_TRUE(ctx->registers.p & 0x40);

    state->byte_ready = 1;
    start_at(0x0300);
    load(0x0300, {0x08});  // PHP
    step();
    EXPECT_TRUE(ctx->ram[0x1ff] & 0x40);

    state->byte_ready = 0;
    start_at(0x0400);
    load(0x0400, {0x70, 0x10});  // BVS: V clear, no byte ready
    step();
    EXPECT_EQ(ctx->registers.pc, 0x0402u);
}

// BVC * waits for the next byte under the head: each test of V turns the
// disk up to that cycle.
TEST_F(DriveCpuTest, ByteReadyWaitLoopSeesTheDiskTurn)
{
    static BYTE track[GCR_MAX_TRACK_SIZE];
    std::memset(track, 0x55, sizeof track);
    // One byte unlike its 0x55 neighbours, so the latch shows which byte passed under the head.
    track[1] = 0x5a;
    state->track_data = track;
    state->track_size = 7692;
    state->mode = 1;
    state->rotation_gate = 6;
    drive_select_zone(state.get(), 3);
    // The disk counts its turning from this clock; starting it at the present one keeps earlier
    // time from moving the head.
    state->last_rotation_clock = clock;
    Clock begin = clock;
    start_at(0x0200);
    load(0x0200, {0x50, 0xfe});  // BVC *
    // The bound ends the test with a failure rather than a hang if byte ready never comes. A taken
    // branch costs 3 cycles, so 20 rounds are well beyond the 27 needed.
    for (int i = 0; i < 20 && ctx->registers.pc == 0x0200; i++)
        step();
    EXPECT_EQ(ctx->registers.pc, 0x0202u);
    EXPECT_EQ(state->read_latch, 0x5a);
    // The eighth bit arrives 27 cycles in; the loop tests V every 3.
    EXPECT_GE(clock - begin, 27u);
    EXPECT_LE(clock - begin, 30u);
}

// Byte ready would set V again at the next test, so an instruction that works out V as clear must
// drop it as well. $7F + $01 overflows to $80 and keeps it; PLP loads V from the stack and leaves
// the line alone.
TEST_F(DriveCpuTest, InstructionsThatLeaveVClearClearByteReady)
{
    struct Case {
        const char *name;
        std::initializer_list<BYTE> code;
        bool clears;
    } cases[] = {
        {"CLV", {0xb8}, true},
        {"ADC without overflow", {0x18, 0x69, 0x01}, true},
        {"ADC with overflow", {0x18, 0xa9, 0x7f, 0x69, 0x01}, false},
        {"BIT of bit 6 clear", {0x24, 0x80}, true},
        {"SBC without overflow", {0x38, 0xe9, 0x01}, true},
        {"PLP of V clear", {0xa9, 0x00, 0x48, 0x28}, false},
        {"LDA", {0xa9, 0x00}, false},
    };
    for (const Case &c : cases) {
        start_at(0x0200);
        load(0x0200, c.code);
        ctx->ram[0x80] = 0x00;
        state->byte_ready = 1;
        // A code sequence has no more instructions than bytes, so its size is a sufficient bound;
        // the PC check stops once the sequence has been run.
        for (size_t i = 0; i < c.code.size() && ctx->registers.pc < 0x0200 + c.code.size(); i++)
            step();
        EXPECT_EQ(state->byte_ready, c.clears ? 0 : 1) << c.name;
    }
}

// ---------------------------------------------------------------------------
// BRK traps, JAM.

TEST_F(DriveCpuTest, BrkAtTheIdleTrapGoesOnAtEbffWithNothingPushed)
{
    for (int method : {0, 2}) {
        SetUp();
        state->idle_method = method;
        // The callback does nothing: the alarm is there to give idle method 2 a time to jump to.
        Alarm *alarm = alarm_new(ctx->alarms, "test", [](Clock, void *) {}, nullptr);
        alarm_set(alarm, 5000);
        start_at(0xec9b);
        load(0xec9b, {0x00});
        step();
        EXPECT_EQ(ctx->registers.pc, 0xebffu);
        EXPECT_EQ(ctx->registers.sp, 0xff) << "nothing pushed";
        // Method 0 lets the 7 cycles of a BRK pass, while method 2 moves the drive clock on to the
        // pending alarm at 5000.
        EXPECT_EQ(clock, method == 2 ? 5000u : 7u) << "method " << method;
        alarm_destroy(alarm);
    }
}

TEST_F(DriveCpuTest, IdleTrapWithoutAPendingAlarmDoesNotJump)
{
    state->idle_method = 2;
    start_at(0xec9b);
    load(0xec9b, {0x00});
    step();
    EXPECT_EQ(ctx->registers.pc, 0xebffu);
    EXPECT_EQ(clock, 7u);
}

TEST_F(DriveCpuTest, BrkAtTheJobTrapGoesOnAtC197AndOtherBrksAreReal)
{
    start_at(0xc0be);
    load(0xc0be, {0x00});
    step();
    EXPECT_EQ(ctx->registers.pc, 0xc197u);
    EXPECT_EQ(ctx->registers.sp, 0xff);

    start_at(0x0300);
    load(0x0300, {0x00});
    // The vector is stored low byte first, so $34 $12 leads to $1234.
    load(0xfffe, {0x34, 0x12});
    step();
    EXPECT_EQ(ctx->registers.pc, 0x1234u);
    // Three bytes were pushed. The return address is the BRK address plus 2, $0302, high byte
    // first at $01FF; the status follows below it.
    EXPECT_EQ(ctx->registers.sp, 0xfc);
    EXPECT_EQ(ctx->ram[0x1ff], 0x03);
    EXPECT_EQ(ctx->ram[0x1fe], 0x02);
}

TEST_F(DriveCpuTest, JamAsksWithTheTypeNameAndRepeatsWithoutAnAnswer)
{
    // The question hook is global, so it is saved here and put back at the end, or later tests
    // would still ask the recorder.
    auto saved = drivecpu_jam_question;
    drivecpu_jam_question = JamRecorder::ask;
    JamRecorder::answer = JAM_NONE;
    const struct {
        int type;
        const char *text;
    } cases[] = {
        {DRIVE_TYPE_1541, "  1541 CPU: JAM at $0234  "},
        {DRIVE_TYPE_1541II, "1541-II CPU: JAM at $0234  "},
        {DRIVE_TYPE_8250, "  8250 CPU: JAM at $0234  "},
        {0, "  Drive CPU: JAM at $0234  "},
    };
    for (const auto &c : cases) {
        state->type = c.type;
        clock = 0;
        ctx->last_sync_clock = 0;
        start_at(0x0234);
        load(0x0234, {0x02});
        step();
        EXPECT_EQ(JamRecorder::text, c.text);
        EXPECT_EQ(ctx->registers.pc, 0x0234u);
        // The PC stays on the JAM opcode, so this cycle is what lets drivecpu_execute reach its
        // stop.
        EXPECT_EQ(clock, 1u) << "one cycle passes";
    }
    JamRecorder::answer = JAM_RESET;
    maincpu_int_status.pending = 0;
    // The JAM of the last case is still under the PC. The answer moves the PC to $EAA0 and this
    // NOP runs within the same step, hence $EAA1 below.
    load(0xeaa0, {0xea});
    step();
    EXPECT_EQ(ctx->registers.pc, 0xeaa1u) << "went on at $EAA0";
    EXPECT_TRUE(maincpu_int_status.pending & IK_RESET);
    maincpu_int_status.pending = 0;
    drivecpu_jam_question = saved;
}

TEST_F(DriveCpuTest, ResetTakesTheVectorAtClockSix)
{
    load(0xfffc, {0x00, 0xe0});
    load(0xe000, {0xea, 0xea, 0xea});
    LogCapture log;
    state->log = log_open("Drive 8");
    maincpu_clk = 500;
    drivecpu_reset(ctx.get());
    EXPECT_EQ(ctx->last_sync_clock, 500u);
    drivecpu_execute(ctx.get(), 501);
    EXPECT_EQ(ctx->registers.pc, 0xe001u);
    // Six cycles for the reset and two for the NOP at $E000.
    EXPECT_EQ(clock, 8u);
    EXPECT_TRUE(log.contains("Drive 8: RESET."));
}

// ---------------------------------------------------------------------------
// Snapshot.

TEST_F(DriveCpuTest, SnapshotRoundTripKeepsNAndZAndIsStable)
{
    TempDir dir;
    state->type = DRIVE_TYPE_1541;
    // The four values cover both states of N (bit 7) and Z (bit 1). 0x82 has both set, which no
    // single result byte can express, so it fails if the snapshot folds the two fields into one.
    for (BYTE nz : {0x00, 0x80, 0x02, 0x82}) {
        start_at(0x0456);
        ctx->registers.a = 0x11;
        ctx->registers.x = 0x22;
        ctx->registers.y = 0x33;
        ctx->registers.sp = 0xe4;
        ctx->registers.p = 0x01 | 0x40;
        ctx->registers.n = nz;
        ctx->registers.z = (nz & 0x02) ? 0 : 1;
        clock = 123456;
        ctx->last_sync_clock = 654321;
        ctx->sync_fraction = 0x1234;
        ctx->overshoot = 3;
        ctx->opcode_info = 0x1a9;
        // The pattern shifts with nz, so RAM from an earlier round cannot pass for this one's.
        for (int i = 0; i < 0x800; i++)
            ctx->ram[i] = (BYTE)(i * 7 + nz);
        std::string path = dir.path() + "/a.osf";
        Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(drivecpu_snapshot_write_module(ctx.get(), s), 0);
        ASSERT_EQ(snapshot_close(s), 0);

        CpuRegisters before = ctx->registers;
        std::vector<BYTE> ram(ctx->ram, ctx->ram + 0x800);
        std::memset(ctx->ram, 0, sizeof ctx->ram);
        ctx->registers = CpuRegisters{};
        BYTE major, minor;
        s = snapshot_open(path.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(drivecpu_snapshot_read_module(ctx.get(), s), 0);
        snapshot_close(s);
        // Compared as status bytes because the same flags may come back with other raw values in n
        // and z.
        EXPECT_EQ(cpu_registers_status(&ctx->registers), cpu_registers_status(&before)) << (int)nz;
        EXPECT_EQ(ctx->registers.pc, 0x0456u);
        EXPECT_EQ(ctx->registers.sp, 0xe4);
        EXPECT_EQ(clock, 123456u);
        EXPECT_EQ(ctx->last_sync_clock, 654321u);
        EXPECT_EQ(ctx->sync_fraction, 0x1234u);
        EXPECT_EQ(ctx->overshoot, 3u);
        EXPECT_EQ(std::vector<BYTE>(ctx->ram, ctx->ram + 0x800), ram);

        std::string again = dir.path() + "/b.osf";
        s = snapshot_create(again.c_str(), 1, 0, "C64");
        ASSERT_EQ(drivecpu_snapshot_write_module(ctx.get(), s), 0);
        snapshot_close(s);
        // Writing the loaded state out again must give the same file byte for byte.
        EXPECT_EQ(read_file(path), read_file(again));
    }
}

TEST_F(DriveCpuTest, SnapshotRamSizesByTypeKeepTheBufferBehindPage50)
{
    EXPECT_EQ(drivecpu_snapshot_ram_size(DRIVE_TYPE_1541), 0x800);
    EXPECT_EQ(drivecpu_snapshot_ram_size(DRIVE_TYPE_1581), 0x2000);
    EXPECT_EQ(drivecpu_snapshot_ram_size(DRIVE_TYPE_8050), 0x1200);
    EXPECT_EQ(drivecpu_snapshot_ram_size(0), 0);

    TempDir dir;
    state->type = DRIVE_TYPE_8050;
    drivemem_init(ctx.get(), DRIVE_TYPE_8050);
    drivecpu_store(ctx.get(), 0x50ff, 0x5a);
    std::string path = dir.path() + "/c.osf";
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_EQ(drivecpu_snapshot_write_module(ctx.get(), s), 0);
    snapshot_close(s);
    // Overwritten so that the 0x5a read at the end can only come from the file. RAM byte 0x11ff,
    // the last of 0x1200, lies behind $50FF.
    drivecpu_store(ctx.get(), 0x50ff, 0);
    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_EQ(drivecpu_snapshot_read_module(ctx.get(), s), 0);
    snapshot_close(s);
    EXPECT_EQ(drivecpu_read(ctx.get(), 0x50ff), 0x5a);
}

TEST_F(DriveCpuTest, IeeeDrivesFetchTheirLowPagesThroughTheTables)
{
    state->type = DRIVE_TYPE_2040;
    drivemem_init(ctx.get(), DRIVE_TYPE_2040);
    // $0110 mirrors RIOT RAM $10: LDA #$42 there, a NOP in the flat RAM.
    ctx->ram[0x10] = 0xa9;
    ctx->ram[0x11] = 0x42;
    // Fetching straight from ctx->ram[0x110] would run this NOP and leave A at 0.
    ctx->ram[0x110] = 0xea;
    start_at(0x0110);
    step();
    EXPECT_EQ(ctx->registers.a, 0x42);
}

}  // namespace
