// Interrupt lines and requests, and when the 6510 takes an interrupt: the
// line operations with their error reports, stolen-cycle stamping, time
// warp, the snapshot part, and the interrupt timing of the CPU loop (the
// shared due test plus the core's interrupt sequence on a RAM bus).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "machine/cpu6510.h"
#include "machine/interrupt.h"
#include "cpu6510_testbus.h"

namespace {

// Interrupt state with 16 sources and a clock that moves only when a test writes clk. Messages go
// to a temporary file, so a test can check both that an error was reported and that nothing was.
struct LineFixture : ::testing::Test {
    InterruptStatus st;
    OpcodeInfo info = 0;
    Clock clk = 0;
    FILE *log = nullptr;

    void SetUp() override
    {
        // Zeroed first because interrupt_status_init() does not write every field: it keeps the
        // clock pointer, which would otherwise start out indeterminate.
        std::memset(&st, 0, sizeof st);
        interrupt_status_init(&st, 16, &info);
        interrupt_set_clock(&st, &clk);
        log = std::tmpfile();
        log_set_file(log);
    }
    void TearDown() override
    {
        // The log must point elsewhere before the file is closed, or a later message would go to a
        // closed stream.
        log_set_file(stderr);
        std::fclose(log);
    }
    // Returns everything logged since SetUp(), not just what is new. Reading on to the end of the
    // file matters: C allows writing to the same stream after a read only then or after
    // repositioning.
    std::string logged()
    {
        std::fflush(log);
        std::rewind(log);
        std::string s;
        char buf[256];
        while (std::fgets(buf, sizeof buf, log))
            s += buf;
        return s;
    }
};

// Shared by all tests of the file because the hook is a plain function without a data argument; a
// test that checks the count sets it to 0 first.
int hook_calls = 0;
void count_hook() { hook_calls++; }

// A source, a trap and a hook are set up first so that there is something to clear, and the second
// init uses another source count to show that it is taken over.
TEST_F(LineFixture, InitClearsEverythingButTheClockBinding)
{
    interrupt_set_irq(&st, 2, 1, 50);
    interrupt_trigger_trap(&st, [](WORD, void *) {}, nullptr);
    interrupt_set_nmi_hook(&st, count_hook);
    interrupt_status_init(&st, 5, &info);
    EXPECT_EQ(st.num_sources, 5);
    EXPECT_EQ(st.nirq, 0);
    EXPECT_EQ(st.pending, 0);
    EXPECT_EQ(st.irq_clk, 0u);
    EXPECT_EQ(st.trap_func, nullptr);
    EXPECT_EQ(st.nmi_hook, nullptr);
    EXPECT_EQ(st.last_opcode_info, &info);
    EXPECT_EQ(st.clk, &clk);
}

TEST_F(LineFixture, IrqIsCountedPerSource)
{
    interrupt_set_irq(&st, 2, 1, 100);
    interrupt_set_irq(&st, 7, 1, 110);
    EXPECT_EQ(st.nirq, 2);
    EXPECT_EQ(st.irq_clk, 110u) << "the later assertion counts";
    interrupt_set_irq(&st, 7, 1, 120);  // already asserted: nothing changes
    EXPECT_EQ(st.nirq, 2);
    EXPECT_EQ(st.irq_clk, 110u);
    EXPECT_EQ(interrupt_get_irq(&st, 7), IK_IRQ);
    EXPECT_EQ(interrupt_get_int(&st, 7), IK_IRQ);
    // One of two sources lets go, so nirq falls from 2 to 1 and the line stays pending; only the
    // release of source 7 brings it to 0 and clears IK_IRQ.
    interrupt_set_irq(&st, 2, 0, 130);
    EXPECT_TRUE(st.pending & IK_IRQ);
    interrupt_set_irq(&st, 7, 0, 140);
    EXPECT_FALSE(st.pending & IK_IRQ);
    EXPECT_EQ(st.nirq, 0);
    interrupt_set_irq(&st, 7, 0, 150);  // not asserting: nothing, no message
    EXPECT_EQ(st.nirq, 0);
    EXPECT_EQ(logged(), "");
}

TEST_F(LineFixture, InconsistentReleasesAreReportedAndIgnored)
{
    interrupt_set_irq(&st, 2, 1, 100);
    // Source 2 still has its bit set while the count says nobody asserts. The release must notice
    // this instead of counting below zero.
    st.nirq = 0;  // a caller broke the count
    interrupt_set_irq(&st, 2, 0, 110);
    EXPECT_EQ(interrupt_get_irq(&st, 2), IK_IRQ) << "the source's bit stays set";
    set_nmi(&st, 3, 1, 100);
    st.nnmi = 0;
    set_nmi(&st, 3, 0, 120);
    EXPECT_EQ(interrupt_get_nmi(&st, 3), IK_NMI);
    std::string text = logged();
    EXPECT_NE(text.find("interrupt_set_irq(): wrong nirq!"), std::string::npos) << text;
    EXPECT_NE(text.find("set_nmi(): wrong nnmi!"), std::string::npos) << text;
}

TEST_F(LineFixture, NmiIsEdgeTriggered)
{
    hook_calls = 0;
    interrupt_set_nmi_hook(&st, count_hook);
    set_nmi(&st, 3, 1, 200);
    EXPECT_TRUE(st.pending & IK_NMI);
    EXPECT_EQ(st.nmi_clk, 200u);
    // Acknowledging clears the pending bit but not the line: source 3 still asserts, which is why
    // the next assertion finds the line already active and makes no edge.
    interrupt_ack_nmi(&st);  // the CPU took it
    set_nmi(&st, 8, 1, 210);  // second source while the first asserts: no edge
    EXPECT_FALSE(st.pending & IK_NMI);
    EXPECT_EQ(st.nmi_clk, 200u);
    EXPECT_EQ(st.nnmi, 2);
    EXPECT_EQ(hook_calls, 2) << "the hook runs for every new assertion";
    set_nmi(&st, 3, 0, 220);
    set_nmi(&st, 8, 0, 230);
    EXPECT_EQ(st.nnmi, 0);
}

TEST_F(LineFixture, NmiAssertedAndReleasedInOneCycleIsLost)
{
    set_nmi(&st, 3, 1, 300);
    set_nmi(&st, 3, 0, 300);
    EXPECT_FALSE(st.pending & IK_NMI);
    set_nmi(&st, 3, 1, 400);
    set_nmi(&st, 3, 0, 401);
    EXPECT_TRUE(st.pending & IK_NMI) << "released a cycle later it stays pending";
}

// The value given is the complete new state of the source, so passing IK_IRQ alone also releases
// the NMI set by the call before.
TEST_F(LineFixture, SetIntDrivesBothLines)
{
    interrupt_set_int(&st, 4, IK_NMI | IK_IRQ, 10);
    EXPECT_EQ(interrupt_get_int(&st, 4), IK_NMI | IK_IRQ);
    interrupt_set_int(&st, 4, IK_IRQ, 20);
    EXPECT_EQ(interrupt_get_int(&st, 4), IK_IRQ);
}

TEST_F(LineFixture, AssertionDuringStolenCyclesCountsAtTheirLastCycle)
{
    // Cycles before 1003 count as stolen, so assertions at 1000 and 1001 are both stamped 1003 - 1
    // = 1002. The one at 1005 comes later and keeps its own clock.
    st.last_stolen_clk = 1003;
    interrupt_set_irq(&st, 7, 1, 1000);
    EXPECT_EQ(st.irq_clk, 1002u);
    set_nmi(&st, 3, 1, 1001);
    EXPECT_EQ(st.nmi_clk, 1002u);
    interrupt_set_irq(&st, 2, 1, 1005);
    EXPECT_EQ(st.irq_clk, 1005u);
}

TEST_F(LineFixture, RestoreLeavesClocksAlone)
{
    // Arbitrary marks that the restore calls must leave in place while they set the source bits,
    // the counts and the pending bits.
    st.irq_clk = 77;
    st.nmi_clk = 88;
    interrupt_restore_irq(&st, 2, 1);
    interrupt_restore_nmi(&st, 3, 1);
    EXPECT_EQ(st.irq_clk, 77u);
    EXPECT_EQ(st.nmi_clk, 88u);
    EXPECT_EQ(st.pending & (IK_IRQ | IK_NMI), IK_IRQ | IK_NMI);
    st.nirq = 0;
    interrupt_restore_irq(&st, 2, 0);  // silently ignored
    EXPECT_EQ(logged(), "");
    // interrupt_restore_nmi() gets no clock argument, so the bound clock is set equal to nmi_clk,
    // still 88, to make edge and release fall together.
    clk = 88;  // released in the cycle of the edge
    interrupt_restore_nmi(&st, 3, 0);
    EXPECT_FALSE(st.pending & IK_NMI);
}

TEST_F(LineFixture, RequestsAndTraps)
{
    // Static because a lambda that converts to a plain function pointer cannot capture, yet may
    // use static variables.
    static WORD seen_addr;
    static int which;
    hook_calls = 0;
    interrupt_set_reset_hook(&st, count_hook);
    interrupt_trigger_reset(&st);
    EXPECT_TRUE(st.pending & IK_RESET);
    EXPECT_EQ(hook_calls, 1);
    interrupt_ack_reset(&st);
    EXPECT_FALSE(st.pending & IK_RESET);

    interrupt_trigger_trap(&st, [](WORD a, void *) { which = 1; seen_addr = a; }, nullptr);
    interrupt_trigger_trap(&st, [](WORD a, void *d) { which = *(int *)d; seen_addr = a; },
                           &hook_calls);
    EXPECT_TRUE(st.pending & IK_TRAP);
    // The cast drops the bits above 16, so the trap function receives $C0DE.
    interrupt_do_trap(&st, (WORD)0x1c0de);
    EXPECT_FALSE(st.pending & IK_TRAP);
    EXPECT_EQ(which, 1) << "only the second trap runs (its data is the hook count)";
    EXPECT_EQ(seen_addr, 0xc0de);

    interrupt_monitor_trap_on(&st);
    interrupt_trigger_dma(&st);
    // Compared as a whole, which also shows that the reset and trap handled above left no bit
    // behind.
    EXPECT_EQ(st.pending, IK_MONITOR | IK_DMA);
    interrupt_monitor_trap_off(&st);
    interrupt_ack_dma(&st);
    EXPECT_EQ(st.pending, 0);
}

// Direction 0 changes nothing, -1 subtracts and 1 adds. Subtraction stops at 0 instead of
// wrapping: with 500, the IRQ clock 300 becomes 0 and the NMI clock 800 becomes 300. Adding 100
// then gives 100 and 400.
TEST_F(LineFixture, TimeWarp)
{
    st.irq_clk = 300;
    st.nmi_clk = 800;
    st.last_stolen_clk = 500;
    interrupt_status_time_warp(&st, 500, 0);
    EXPECT_EQ(st.irq_clk, 300u);
    interrupt_status_time_warp(&st, 500, -1);
    EXPECT_EQ(st.irq_clk, 0u);
    EXPECT_EQ(st.nmi_clk, 300u);
    EXPECT_EQ(st.last_stolen_clk, 0u);
    interrupt_status_time_warp(&st, 100, 1);
    EXPECT_EQ(st.nmi_clk, 400u);
    EXPECT_EQ(st.irq_clk, 100u);
}

// ---------------------------------------------------------------------------
// Interrupt timing: a loop built like the main CPU's (due test, then the
// interrupt sequence, then one instruction) on a RAM bus whose cycle count
// is the clock. Lines change at given clocks, as an alarm callback would
// change them at the first boundary at or after that clock.

struct LineEvent {
    // The clock the change is stamped with, even if the loop applies it only at a later
    // instruction boundary.
    Clock at;
    bool nmi;
    int value;
};

// Each turn of run_until() applies the line changes that have come up, asks interrupt_due(), runs
// the interrupt sequence if one is due, and then executes one instruction. The info word links the
// turns: execute() fills it and the next due test reads it, which is how SEI, CLI, PLP and taken
// branches influence the timing.
struct TimingLoop {
    std::unique_ptr<RamBus> bus = std::make_unique<RamBus>();
    InterruptStatus st;
    OpcodeInfo info = 0;
    Cpu6510Regs r{};
    Clock clk = 0;
    std::vector<LineEvent> events;
    std::vector<Clock> irq_taken, nmi_taken;
    // One entry for each interrupt of either kind, in the order taken: the pc before the sequence
    // runs, hence the return address.
    std::vector<DWORD> pushed_pc;

    TimingLoop()
    {
        std::memset(&st, 0, sizeof st);
        interrupt_status_init(&st, 16, &info);
        interrupt_set_clock(&st, &clk);
        r.sp = 0xff;
        // The core keeps the Z flag as a value that is 0 when the flag is set. With 1 the flag is
        // clear, so the BNE loops below are taken.
        r.z = 1;
        bus->ram[0xfffe] = 0x00;  // IRQ -> $8000: RTI
        bus->ram[0xffff] = 0x80;
        bus->ram[0xfffa] = 0x00;  // NMI -> $9000: RTI
        bus->ram[0xfffb] = 0x90;
        bus->ram[0x8000] = 0x40;
        bus->ram[0x9000] = 0x40;
    }
    void code(WORD at, std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            bus->ram[at++] = (BYTE)b;
    }
    // Stops at the first boundary at or after end, so the last instruction may run past it.
    void run_until(Clock end)
    {
        while (clk < end) {
            // Events with the same clock are applied in list order, which the test of an NMI
            // released in its own cycle relies on. They get e.at rather than clk, so a change in
            // the middle of an instruction keeps its true time.
            for (auto &e : events)
                if (e.at <= clk && e.at != CLOCK_MAX) {
                    if (e.nmi)
                        set_nmi(&st, 3, e.value, e.at);
                    else
                        interrupt_set_irq(&st, 2, e.value, e.at);
                    // Marks the event as done, so it is not applied again on the next turn.
                    e.at = CLOCK_MAX;
                }
            int due = interrupt_due(&st, st.pending, clk, r.p & P_INTERRUPT, info);
            if (due == IK_NMI) {
                // Without this the pending bit would stay set and the same edge would be taken
                // again at a later boundary.
                interrupt_ack_nmi(&st);
                nmi_taken.push_back(clk);
                pushed_pc.push_back(r.pc);
                Cpu6510<RamBus>::interrupt(*bus, r, info, 0xfffa);
            } else if (due == IK_IRQ) {
                irq_taken.push_back(clk);
                pushed_pc.push_back(r.pc);
                Cpu6510<RamBus>::interrupt(*bus, r, info, 0xfffe);
                // clk still holds the boundary at which the IRQ was taken. Releasing the line here
                // keeps the handler's RTI from leading straight into a second IRQ, so the tests
                // can expect exactly one.
                interrupt_set_irq(&st, 2, 0, clk);  // acknowledged at once
            }
            // The cycles of the interrupt sequence are counted here, and the first instruction of
            // the handler follows without another due test.
            clk = (Clock)bus->cycles;
            Cpu6510<RamBus>::execute(*bus, r, info);
            clk = (Clock)bus->cycles;
        }
    }
};

// The four instructions take 15 cycles, so boundaries lie at 0, 2, 6 and 12 of each round. An IRQ
// asserted at 5 could be taken from 7 on and comes at 12; one asserted at 11 needs 13 and comes at
// 15.
TEST(InterruptTiming, IrqIsTakenAtTheFirstBoundaryTwoCyclesAfterAssertion)
{
    // Boundaries of NOP (2), LDA abs (4), INC abs (6), JMP (3), repeated.
    for (Clock t = 5; t < 40; t++) {
        TimingLoop f;
        f.code(0x0000, {0xea, 0xad, 0x00, 0x30, 0xee, 0x00, 0x30, 0x4c, 0x00, 0x00});
        std::vector<Clock> boundaries;
        for (Clock b = 0; b < 100; b += 15) {
            for (Clock d : {0, 2, 6, 12})
                boundaries.push_back(b + d);
        }
        f.events.push_back({t, false, 1});
        f.run_until(60);
        ASSERT_EQ(f.irq_taken.size(), 1u) << "t=" << t;
        Clock expect = 0;
        for (Clock b : boundaries)
            if (b >= t + 2) {
                expect = b;
                break;
            }
        EXPECT_EQ(f.irq_taken[0], expect) << "asserted at " << t;
    }
}

TEST(InterruptTiming, TakenBranchWithinItsPageDelaysByOneCycle)
{
    for (int branch = 0; branch < 2; branch++) {
        for (Clock t = 4; t < 20; t++) {
            TimingLoop f;
            // A loop of 3-cycle instructions: BNE to itself (taken, same
            // page) or JMP to itself.
            if (branch)
                f.code(0x0200, {0xd0, 0xfe});
            else
                f.code(0x0200, {0x4c, 0x00, 0x02});
            f.r.pc = 0x0200;
            f.events.push_back({t, false, 1});
            f.run_until(40);
            ASSERT_EQ(f.irq_taken.size(), 1u);
            Clock need = t + (branch ? 3 : 2);
            // Rounds up to the next multiple of 3, the boundaries of both loops. For t = 4 the JMP
            // loop needs 6 and gets 6, while the BNE loop needs 7 and gets 9.
            Clock expect = (need + 2) / 3 * 3;
            EXPECT_EQ(f.irq_taken[0], expect) << (branch ? "BNE" : "JMP") << " t=" << t;
        }
    }
}

// The branch offset counts from $10FF, the address after the BNE, so an offset of 1 already lands
// in the next page and costs the fourth cycle.
TEST(InterruptTiming, BranchToAnotherPageDoesNotDelay)
{
    TimingLoop f;
    // $10FD: BNE $1100 (4 cycles), $1100: JMP $10FD (3 cycles).
    f.code(0x10fd, {0xd0, 0x01});
    f.code(0x1100, {0x4c, 0xfd, 0x10});
    f.r.pc = 0x10fd;
    f.events.push_back({5, false, 1});  // due at 7 = end of the next BNE
    f.run_until(30);
    ASSERT_EQ(f.irq_taken.size(), 1u);
    EXPECT_EQ(f.irq_taken[0], 7u);
}

TEST(InterruptTiming, SeiStillLetsADueIrqThrough)
{
    TimingLoop f;
    f.code(0x0000, {0xea, 0x78, 0xea, 0xea, 0x4c, 0x04, 0x00});  // NOP SEI NOP NOP ...
    f.events.push_back({1, false, 1});  // due at 3: after the boundary before SEI
    f.run_until(20);
    ASSERT_EQ(f.irq_taken.size(), 1u);
    EXPECT_EQ(f.irq_taken[0], 4u);
    EXPECT_EQ(f.pushed_pc[0], 0x0002u) << "taken right after SEI";
    // With sp starting at $FF the sequence pushes the pc to $1FF and $1FE and the status to $1FD.
    EXPECT_TRUE(f.bus->ram[0x1fd] & P_INTERRUPT) << "the pushed status has I set";
}

TEST(InterruptTiming, SeiMasksAnIrqThatIsNotYetDue)
{
    TimingLoop f;
    f.code(0x0000, {0xea, 0x78, 0xea, 0xea, 0x4c, 0x04, 0x00});
    f.events.push_back({3, false, 1});  // due at 5, SEI ends at 4
    f.run_until(40);
    EXPECT_TRUE(f.irq_taken.empty());
}

TEST(InterruptTiming, CliLetsOneMoreInstructionRun)
{
    TimingLoop f;
    f.r.p = P_INTERRUPT;
    f.code(0x0000, {0xea, 0x58, 0xea, 0xea, 0x4c, 0x04, 0x00});  // NOP CLI NOP NOP ...
    // Pending from the start but masked at 0 and 2. CLI ends at 4, where its info word holds the
    // IRQ back; the NOP after it ends at 6.
    f.events.push_back({0, false, 1});
    f.run_until(20);
    ASSERT_EQ(f.irq_taken.size(), 1u);
    EXPECT_EQ(f.irq_taken[0], 6u);
    EXPECT_EQ(f.pushed_pc[0], 0x0003u) << "after the instruction that follows CLI";
}

TEST(InterruptTiming, PlpActsLikeSeiOrCli)
{
    {
        // PLP pulling I set while I was clear: the due IRQ still comes.
        TimingLoop f;
        f.bus->ram[0x1ff] = P_INTERRUPT;
        // PLP increments sp before it reads, so it pulls the byte placed at $1FF.
        f.r.sp = 0xfe;
        f.code(0x0000, {0xea, 0x28, 0xea, 0xea, 0x4c, 0x05, 0x00});
        f.events.push_back({3, false, 1});  // due at 5, PLP ends at 6
        f.run_until(20);
        ASSERT_EQ(f.irq_taken.size(), 1u);
        EXPECT_EQ(f.pushed_pc[0], 0x0002u);
    }
    {
        // PLP pulling I clear while I was set: one more instruction first.
        TimingLoop f;
        f.r.p = P_INTERRUPT;
        f.bus->ram[0x1ff] = 0;
        f.r.sp = 0xfe;
        f.code(0x0000, {0xea, 0x28, 0xea, 0xea, 0x4c, 0x05, 0x00});
        f.events.push_back({0, false, 1});
        f.run_until(20);
        ASSERT_EQ(f.irq_taken.size(), 1u);
        // NOP ends at 2, PLP at 6 and the next NOP at 8.
        EXPECT_EQ(f.irq_taken[0], 8u);
        EXPECT_EQ(f.pushed_pc[0], 0x0003u);
    }
}

TEST(InterruptTiming, NmiReleasedInTheCycleOfItsEdgeIsNotTaken)
{
    TimingLoop f;
    f.code(0x0000, {0x4c, 0x00, 0x00});
    // Both changes are applied at boundary 6 but carry clock 4, and it is the equal stamps that
    // cancel the edge.
    f.events.push_back({4, true, 1});
    f.events.push_back({4, true, 0});
    f.run_until(30);
    EXPECT_TRUE(f.nmi_taken.empty());

    TimingLoop g;
    g.code(0x0000, {0x4c, 0x00, 0x00});
    g.events.push_back({4, true, 1});
    g.events.push_back({5, true, 0});
    g.run_until(30);
    ASSERT_EQ(g.nmi_taken.size(), 1u);
    // The edge at 4 is due two cycles later, at 6. The line is already released by then, but the
    // pending edge is enough.
    EXPECT_EQ(g.nmi_taken[0], 6u);
}

TEST(InterruptTiming, NmiWinsOverADueIrqAndIMasksTheIrqAfterwards)
{
    TimingLoop f;
    f.code(0x0000, {0x4c, 0x00, 0x00});
    f.bus->ram[0x9000] = 0x4c;  // the NMI handler loops without RTI
    f.bus->ram[0x9001] = 0x00;
    f.bus->ram[0x9002] = 0x90;
    f.events.push_back({1, true, 1});
    f.events.push_back({1, false, 1});
    f.run_until(40);
    ASSERT_EQ(f.nmi_taken.size(), 1u);
    // Both lines change at 1 and are due at 3, the end of the first JMP, so the due test has to
    // choose between them.
    EXPECT_EQ(f.nmi_taken[0], 3u);
    EXPECT_TRUE(f.irq_taken.empty());
}

}  // namespace
