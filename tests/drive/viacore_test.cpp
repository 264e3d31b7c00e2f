// Tests of the drive VIA core on its own clock, alarm context, interrupt
// status and a recording wiring (no drive). The property test runs random
// timer programs on the lazy core and on a plain per-cycle reference
// written here from the 6522's rules, and compares every read and the
// interrupt line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/snapshot.h"
#include "drive/viacore.h"
#include "machine/interrupt.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// The tests run the VIA core inside TestVia, which owns the clock, alarms, interrupt status and
// wiring that a drive would supply. Stores and reads act at the current clock and never advance
// it; run_to moves time and dispatches alarms, while a test that sets clk directly makes the core
// catch up by itself. Later tests save and reload the chip at another clock, or shift its clock
// back, and compare counters and interrupt times. The last one plays random programs on the core
// and on ReferenceVia, which steps each cycle.
enum { ORB, ORA, DDRB, DDRA, T1CL, T1CH, T1LL, T1LH, T2CL, T2CH, SR, ACR, PCR, IFR, IER, ORA_NHS };

// A VIA on a test-owned clock domain. Operations happen at the current
// clock: a store acts in the cycle before it, as a CPU store does. The
// wiring records what reaches the pins.
struct TestVia {
    Clock clk;
    AlarmContext *actx = nullptr;
    InterruptStatus ints{};
    OpcodeInfo opinfo = 0;
    int rmw = 0;
    ViaWiring wiring{};
    ViaContext via{};
    std::vector<std::string> calls;
    // These are the levels the port B wiring returns; $FF stands for lines that nothing pulls low.
    BYTE pb_pins = 0xff;

    // The interrupt status is initialised and given its clock before the chip is set up and reset.
    // Clearing calls at the end drops whatever the reset reported, so a test's list starts with
    // its own first access. The guard is optional and serves the clock rebase test.
    explicit TestVia(Clock start = 1000, int number = 0, ClkGuard *guard = nullptr) : clk(start)
    {
        actx = alarm_context_new("test");
        interrupt_status_init(&ints, 5, &opinfo);
        interrupt_set_clock(&ints, &clk);
        // The hooks are plain functions without captures, so they find their TestVia through the
        // context's owner pointer. There is no read_pa hook, which is why port A inputs read as 1.
        wiring.store_pa = [](ViaContext *v, BYTE b, int reg) {
            self(v)->note("pa " + std::to_string(b) + " r" + std::to_string(reg));
        };
        wiring.store_pb = [](ViaContext *v, BYTE b) {
            // The clock is noted at the moment of the call, which lets the read-modify-write test
            // tell two stores one cycle apart.
            self(v)->note("pb " + std::to_string(b) + "@" + std::to_string(*v->clk_ptr));
        };
        wiring.read_pb = [](ViaContext *v) { return self(v)->pb_pins; };
        wiring.ca2_changed = [](ViaContext *v, int l) { self(v)->note("ca2 " + std::to_string(l)); };
        wiring.cb2_changed = [](ViaContext *v, int l) { self(v)->note("cb2 " + std::to_string(l)); };
        via_setup_context(&via, number, "Drive%dVia1", "VIA1D%d", 0, &wiring, this);
        via_setup(&via, &clk, actx, &ints, &rmw, guard);
        via_reset(&via);
        calls.clear();
    }
    ~TestVia() { alarm_context_destroy(actx); }
    // The chip points back at this object's clock, wiring and owner, and the destructor frees the
    // alarm context, so a copy would share pointers and free the context twice.
    TestVia(const TestVia &) = delete;
    TestVia &operator=(const TestVia &) = delete;

    static TestVia *self(ViaContext *v) { return static_cast<TestVia *>(v->owner); }
    void note(const std::string &s) { calls.push_back(s); }

    // Runs the domain to clock c, dispatching alarms as the CPU loop does.
    void run_to(Clock c)
    {
        // Stepping one cycle at a time runs each alarm in its own cycle; a target that has already
        // passed does nothing.
        while (clk < c) {
            clk++;
            alarm_context_dispatch(actx, clk);
        }
    }
    void store(int reg, BYTE v) { via_store(&via, (WORD)reg, v); }
    BYTE read(int reg) { return via_read(&via, (WORD)reg); }
    BYTE peek(int reg) { return via_peek(&via, (WORD)reg); }
    bool irq() const { return interrupt_get_irq(&ints, 0) != 0; }
    unsigned t1() { return (unsigned)read(T1CL) | ((unsigned)read(T1CH) << 8); }
    // Peeking leaves the timer flag set, where a read of the low byte would clear it, and both
    // bytes belong to the same clock.
    unsigned peek_t1() { return (unsigned)peek(T1CL) | ((unsigned)peek(T1CH) << 8); }
    unsigned peek_t2() { return (unsigned)peek(T2CL) | ((unsigned)peek(T2CH) << 8); }
};

// Returns -1 if the file can't be created, otherwise the module writer's result; the snapshot is
// closed in both outcomes of the write.
int write_snapshot(TestVia &t, const std::string &path)
{
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr)
        return -1;
    int rc = via_snapshot_write_module(&t.via, s);
    snapshot_close(s);
    return rc;
}

// Loads the module into an existing chip at that chip's own clock; a file that won't open gives
// the same -1 as a refused module.
int read_snapshot(TestVia &t, const std::string &path)
{
    BYTE major, minor;
    Snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr)
        return -1;
    int rc = via_snapshot_read_module(&t.via, s);
    snapshot_close(s);
    return rc;
}

TEST(ViaCoreTest, Timer1RaisesItsFlagAtLatchPlusOneAndReloadsAfterFFFF)
{
    TestVia t;
    t.store(ACR, 0x40);  // free-running
    t.store(IER, 0xc0);
    t.run_to(5000);
    // w is the clock of the T1CH store that starts the timer; a read at this same clock already
    // shows the loaded $1234.
    const Clock w = 5000;
    t.store(T1CL, 0x34);
    t.store(T1CH, 0x12);
    EXPECT_EQ(t.read(T1CL), 0x34);
    EXPECT_EQ(t.read(T1CH), 0x12);

    // The counter is 0 here, which is not yet an underflow; the flag comes one cycle later, when
    // it passes to $FFFF.
    t.run_to(w + 0x1234);
    EXPECT_EQ(t.peek(IFR) & 0x40, 0);
    EXPECT_FALSE(t.irq());
    t.run_to(w + 0x1234 + 1);
    // $C0 is timer 1's flag $40 plus bit 7, which shows that an enabled flag is set.
    EXPECT_EQ(t.peek(IFR), 0xc0);
    EXPECT_TRUE(t.irq());
    EXPECT_EQ(t.peek_t1(), 0xffffu);
    t.run_to(w + 0x1234 + 2);
    EXPECT_EQ(t.peek_t1(), 0x1234u);
    // Free-running: the next flag one period (latch + 2) later.
    EXPECT_EQ(t.read(T1CL), 0x34);  // clears the flag
    EXPECT_FALSE(t.irq());
    // The period is $1234 + 2 = $1236 cycles, one more for the count of 0 and one for $FFFF, so
    // the line is still quiet one cycle before.
    t.run_to(w + 0x1234 + 1 + 0x1236 - 1);
    EXPECT_FALSE(t.irq());
    t.run_to(w + 0x1234 + 1 + 0x1236);
    EXPECT_TRUE(t.irq());
}

TEST(ViaCoreTest, Timer1OneShotInterruptsOnceAndAReadSeesAFlagDueThisCycle)
{
    TestVia t;
    const Clock w = t.clk;
    t.store(T1CL, 0x10);
    t.store(T1CH, 0x00);
    // No alarm dispatch: the read itself brings the flag up to date.
    t.clk = w + 0x10 + 1;
    EXPECT_EQ(t.read(IFR), 0x40);
    t.store(IFR, 0x40);
    // Ten periods of $10 + 2 = $12 cycles pass after the start, and a one-shot timer must not set
    // its flag again in any of them.
    t.run_to(w + 10 * 0x12);
    EXPECT_EQ(t.read(IFR), 0x00);
    // CLOCK_MAX means that nothing is pending: a fired one-shot leaves no alarm behind.
    EXPECT_EQ(alarm_context_next_pending_clk(t.actx), CLOCK_MAX);
}

TEST(ViaCoreTest, Pb7GoesLowAtTheStartAndTogglesAtEachUnderflow)
{
    struct Case {
        BYTE acr;
        std::vector<std::pair<Clock, int>> reads;  // cycles after the start, PB7
    };
    // Latch $10: underflows at +17, +35, +53, ...
    const Case cases[] = {
        {0xc0, {{0, 0}, {16, 0}, {17, 1}, {18, 1}, {34, 1}, {35, 0}, {36, 0}, {53, 1}, {110, 0}}},
        {0xc0, {{110, 0}, {125, 1}}},
        {0x80, {{0, 0}, {16, 0}, {17, 1}, {18, 1}, {35, 1}, {500, 1}}},
    };
    // With latch $10 the period is 18 cycles. By +110 there were six underflows, the last at +107,
    // so PB7 has toggled back to low; the seventh at +125 raises it. The second case reads nothing
    // before +110, so the level must be right without earlier reads. In one-shot mode PB7 rises
    // once and stays high.
    for (const Case &c : cases) {
        TestVia t;
        // DDRB stays 0 and the pins read $FF, so a low PB7 can only come from the timer.
        t.store(ACR, c.acr);
        t.store(T1CL, 0x10);
        const Clock w = t.clk;
        t.store(T1CH, 0x00);
        for (const auto &[after, level] : c.reads) {
            t.run_to(w + after);
            EXPECT_EQ(t.read(ORB) >> 7, level) << "acr " << (int)c.acr << " +" << after;
        }
    }
}

TEST(ViaCoreTest, Timer2RaisesItsFlagOnceAndKeepsCounting)
{
    TestVia t;
    t.store(IER, 0xa0);
    const Clock w = t.clk;
    t.store(T2CL, 0x00);
    t.store(T2CH, 0x10);
    // Timer 2 also shows its start value at the clock of the store; it reaches 0 at w + $1000 and
    // $FFFF one cycle later.
    EXPECT_EQ(t.peek_t2(), 0x1000u);
    t.run_to(w + 0x1000);
    EXPECT_FALSE(t.irq());
    t.run_to(w + 0x1000 + 1);
    EXPECT_TRUE(t.irq());
    EXPECT_EQ(t.peek_t2(), 0xffffu);
    t.run_to(w + 0x1000 + 2);
    // Timer 2 is not reloaded: one cycle after $FFFF it holds $FFFE, hence $FF in the high byte
    // and $FE in the low one.
    EXPECT_EQ(t.read(T2CH), 0xff);
    EXPECT_TRUE(t.irq());      // reading the high byte leaves the flag
    EXPECT_EQ(t.read(T2CL), 0xfe);
    EXPECT_FALSE(t.irq());     // the low byte clears it
    // The counter passes through $FFFF again $10000 cycles after the first time, and this is 5
    // cycles beyond that.
    t.run_to(w + 0x1000 + 1 + 0x10000 + 5);
    EXPECT_EQ(t.read(IFR), 0x00);  // no second interrupt
}

TEST(ViaCoreTest, InterruptEnableAndFlagBitSeven)
{
    TestVia t;
    // IER reads with bit 7 set even when nothing is enabled.
    EXPECT_EQ(t.read(IER), 0x80);
    t.store(IER, 0xff);
    EXPECT_EQ(t.read(IER), 0xff);
    // Bit 7 of the stored value picks the action: set enables the sources named by 1 bits, clear
    // disables them, so $7F turns all seven off.
    t.store(IER, 0x7f);
    EXPECT_EQ(t.read(IER), 0x80);
    t.store(IER, 0xc0);
    EXPECT_EQ(t.read(IER), 0xc0);

    t.store(PCR, 0x01);  // CA1 on the rising edge
    via_signal(&t.via, VIA_SIG_CA1, VIA_SIG_RISE);
    EXPECT_EQ(t.read(IFR), 0x02);  // CA1 not enabled: no bit 7
    EXPECT_FALSE(t.irq());
    // Enabling a source whose flag is already set raises the line at once, with no new edge.
    t.store(IER, 0x82);
    EXPECT_EQ(t.read(IFR), 0x82);
    EXPECT_TRUE(t.irq());
    // Flags are cleared by writing 1 to their bits.
    t.store(IFR, 0x7f);
    EXPECT_EQ(t.read(IFR), 0x00);
    EXPECT_FALSE(t.irq());
}

TEST(ViaCoreTest, ControlLineEdgesFollowThePcr)
{
    struct Case {
        BYTE pcr;
        int line;
        int edge;
        BYTE ifr;
    };
    // Bit 0 of PCR picks CA1's edge and bit 4 CB1's; bits 3-1 and 7-5 hold the modes of CA2 and
    // CB2. Rows with $0C and $80 make CA2 or CB2 an output, so an edge there sets no flag.
    const Case cases[] = {
        {0x00, VIA_SIG_CA1, VIA_SIG_RISE, 0x00}, {0x00, VIA_SIG_CA1, VIA_SIG_FALL, 0x02},
        {0x01, VIA_SIG_CA1, VIA_SIG_RISE, 0x02}, {0x01, VIA_SIG_CA1, VIA_SIG_FALL, 0x00},
        {0x00, VIA_SIG_CA2, VIA_SIG_FALL, 0x01}, {0x04, VIA_SIG_CA2, VIA_SIG_RISE, 0x01},
        {0x04, VIA_SIG_CA2, VIA_SIG_FALL, 0x00}, {0x0c, VIA_SIG_CA2, VIA_SIG_FALL, 0x00},
        {0x00, VIA_SIG_CB1, VIA_SIG_FALL, 0x10}, {0x10, VIA_SIG_CB1, VIA_SIG_FALL, 0x00},
        {0x10, VIA_SIG_CB1, VIA_SIG_RISE, 0x10}, {0x40, VIA_SIG_CB2, VIA_SIG_RISE, 0x08},
        {0x00, VIA_SIG_CB2, VIA_SIG_FALL, 0x08}, {0x80, VIA_SIG_CB2, VIA_SIG_FALL, 0x00},
    };
    for (const Case &c : cases) {
        TestVia t;
        t.store(PCR, c.pcr);
        via_signal(&t.via, c.line, c.edge);
        EXPECT_EQ(t.peek(IFR), c.ifr) << "pcr " << (int)c.pcr << " line " << c.line;
    }
}

TEST(ViaCoreTest, PortAReadsClearTheHandshakeFlagsByPcr)
{
    struct Case {
        BYTE pcr;
        int reg;
        BYTE ifr_after;
    };
    // CA1 and CA2 flags set first; CA2 mode 001 is an independent input.
    const Case cases[] = {
        {0x00, ORA_NHS, 0x03},
        {0x00, ORA, 0x00},
        {0x02, ORA, 0x01},
        {0x06, ORA, 0x01},
        {0x04, ORA, 0x00},
    };
    for (const Case &c : cases) {
        TestVia t;
        // The flags are raised under a PCR that accepts each edge and then kept while the tested
        // PCR goes in, since changing PCR clears none of them.
        t.store(PCR, (BYTE)(c.pcr | 0x01));
        via_signal(&t.via, VIA_SIG_CA1, VIA_SIG_RISE);
        t.store(PCR, 0x00);
        via_signal(&t.via, VIA_SIG_CA2, VIA_SIG_FALL);
        t.store(PCR, c.pcr);
        ASSERT_EQ(t.peek(IFR), 0x03);
        // Modes 001 ($02) and 011 ($06) keep the CA2 flag when ORA is read, leaving $01; register
        // 15 clears neither flag.
        t.read(c.reg);
        EXPECT_EQ(t.peek(IFR), c.ifr_after) << "pcr " << (int)c.pcr << " reg " << c.reg;
        // Only CA1 is signalled again; CA2's flag is still as the read left it, so the same
        // expected value holds for the store.
        t.store(PCR, (BYTE)(c.pcr | 0x01));
        via_signal(&t.via, VIA_SIG_CA1, VIA_SIG_RISE);
        t.store(PCR, c.pcr);
        t.store(c.reg, 0x00);  // a store clears the same flags
        EXPECT_EQ(t.peek(IFR), c.ifr_after) << "store, pcr " << (int)c.pcr << " reg " << c.reg;
    }
}

TEST(ViaCoreTest, Ca2AndCb2OutputModes)
{
    TestVia t;
    EXPECT_EQ(t.via.ca2_level, 1);
    t.store(PCR, 0x0c);  // CA2 manual low
    t.store(PCR, 0x0e);  // manual high
    t.store(PCR, 0xc0);  // CB2 manual low
    t.store(PCR, 0xe0);
    // A hook runs only when its level changes: $C0 also turns CA2 back into an input, but as CA2
    // is already high there is no extra call.
    EXPECT_EQ(t.calls, (std::vector<std::string>{"ca2 0", "ca2 1", "cb2 0", "cb2 1"}));

    // Handshake: an ORA access lowers CA2, the active CA1 edge raises it.
    t.store(PCR, 0x09);
    t.read(ORA);
    EXPECT_EQ(t.via.ca2_level, 0);
    // PCR $09 combines handshake mode for CA2 with the rising edge for CA1, so this edge is the
    // active one.
    via_signal(&t.via, VIA_SIG_CA1, VIA_SIG_RISE);
    EXPECT_EQ(t.via.ca2_level, 1);
    // Pulse mode: the level is back high after the access.
    t.store(PCR, 0x0b);
    t.read(ORA);
    EXPECT_EQ(t.via.ca2_level, 1);
    // CB2 handshake: only a store to ORB lowers it; CB1 raises it.
    t.store(PCR, 0x80);
    t.read(ORB);
    EXPECT_EQ(t.via.cb2_level, 1);
    t.store(ORB, 0x00);
    EXPECT_EQ(t.via.cb2_level, 0);
    // With PCR $80 bit 4 is clear, so the falling edge of CB1 ends the handshake.
    via_signal(&t.via, VIA_SIG_CB1, VIA_SIG_FALL);
    EXPECT_EQ(t.via.cb2_level, 1);
}

TEST(ViaCoreTest, PortsMixOutputsWithPinsAndReachTheWiring)
{
    TestVia t;
    t.store(DDRB, 0x1a);
    t.store(ORB, 0x02);
    t.pb_pins = 0x85;
    // Output bits come from ORB and the rest from the pins: ($02 & $1A) | ($85 & $E5) = $87.
    EXPECT_EQ(t.read(ORB), 0x87);
    EXPECT_EQ(t.via.port_b_in, 0x85);  // the raw pins
    // Towards the wiring, inputs count as 1: $02 | $E5 = $E7.
    EXPECT_EQ(t.via.port_b_out, 0xe7);
    t.store(DDRA, 0xf0);
    t.store(ORA_NHS, 0x5a);
    EXPECT_EQ(t.read(ORA), 0x5f);  // no port A wiring: inputs read high
    EXPECT_EQ(t.via.port_a_out, 0x5f);
    // The DDRB store alone already drives the port: with ORB still 0 the value is $E5, or 229.
    EXPECT_EQ(t.calls[0], "pb 229@1000");
    // Port A acts the same on a DDRA store, giving $0F; the hook also gets the register number, so
    // it can tell register 15 from register 1.
    EXPECT_EQ(t.calls[2], "pa 15 r3");
    EXPECT_EQ(t.calls[3], "pa 95 r15");
    // A store to register 15 lands in ORA itself, unmixed with the inputs.
    EXPECT_EQ(t.via.regs[ORA], 0x5a);
}

TEST(ViaCoreTest, Via2KeepsTheMixedPortBValue)
{
    TestVia t;
    // The flag works although it is set after setup, because the chip was given a pointer to this
    // wiring.
    t.wiring.port_b_in_mixed = 1;
    t.store(DDRB, 0x6f);
    t.store(ORB, 0x08);
    t.pb_pins = 0x10;
    EXPECT_EQ(t.read(ORB), 0x18);
    // Where the other wiring keeps the raw pins, here the stored value is the mix: ($08 & $6F) |
    // ($10 & $90) = $18.
    EXPECT_EQ(t.via.port_b_in, 0x18);
}

TEST(ViaCoreTest, PeekChangesNothing)
{
    TestVia t;
    t.store(PCR, 0x01);
    t.store(T1CL, 0x02);
    t.store(T1CH, 0x00);
    t.run_to(t.clk + 10);
    via_signal(&t.via, VIA_SIG_CA1, VIA_SIG_RISE);
    via_signal(&t.via, VIA_SIG_CB1, VIA_SIG_FALL);
    // A read records its value in last_read_value, so this is the value the peeks must leave in
    // place.
    BYTE last = t.read(SR);
    for (int r = 0; r < 16; r++)
        t.peek(r);
    // Timer 1, CB1 and CA1 give $40 + $10 + $02 = $52. The loop has peeked at T1CL, ORA and ORB by
    // then, where reads would have cleared these flags.
    EXPECT_EQ(t.peek(IFR), 0x52);
    EXPECT_EQ(t.via.last_read_value, last);
}

TEST(ViaCoreTest, WiringHooksSeeTheOldPcrAndTheRestoredPorts)
{
    // It is static so that the hooks can use it without a capture; it is cleared because it
    // outlives one run of the test.
    static std::vector<std::string> seen;
    seen.clear();
    TempDir dir;
    TestVia a;
    a.wiring.store_pcr = [](ViaContext *v, BYTE pcr) {
        seen.push_back("pcr " + std::to_string(v->regs[PCR]) + ">" + std::to_string(pcr));
    };
    a.wiring.reset = [](ViaContext *) { seen.push_back("reset"); };
    a.wiring.restore = [](ViaContext *v) {
        seen.push_back("restore " + std::to_string(v->port_a_out) + " " + std::to_string(v->port_b_out)
                       + " " + std::to_string(v->regs[PCR]));
    };
    a.store(PCR, 0xee);
    a.store(PCR, 0xce);
    a.store(DDRA, 0xff);
    a.store(ORA, 0x12);
    a.store(DDRB, 0x0f);
    a.store(ORB, 0x03);
    ASSERT_EQ(write_snapshot(a, dir.file("h.osf")), 0);
    via_reset(&a.via);
    ASSERT_EQ(read_snapshot(a, dir.file("h.osf")), 0);
    // The PCR hook runs before the register changes, so it sees old and new. The reset and the
    // snapshot read change PCR without calling it. The restore hook runs once the ports are known:
    // $12 is 18, $03 | $F0 is 243 and $CE is 206.
    EXPECT_EQ(seen, (std::vector<std::string>{"pcr 0>238", "pcr 238>206", "reset",
                                              "restore 18 243 206"}));
}

TEST(ViaCoreTest, ReadModifyWriteStoresTheOldValueFirst)
{
    TestVia t;
    t.store(PCR, 0x01);
    via_signal(&t.via, VIA_SIG_CA1, VIA_SIG_RISE);
    via_signal(&t.via, VIA_SIG_CB1, VIA_SIG_FALL);
    // DEC $180D: reads $12, stores $11. The dummy store of $12 clears both.
    BYTE v = t.read(IFR);
    ASSERT_EQ(v, 0x12);
    t.clk += 2;
    t.rmw = 1;
    // $11 alone would clear CB1's flag but leave CA1's $02 set; only the earlier store of $12
    // clears both.
    t.store(IFR, (BYTE)(v - 1));
    // The store uses up the mark, so the next store is an ordinary one.
    EXPECT_EQ(t.rmw, 0);
    EXPECT_EQ(t.peek(IFR), 0x00);

    // INC $1800: the old byte reaches the port one cycle before the new.
    t.store(DDRB, 0xff);
    t.store(ORB, 0x40);
    v = t.read(ORB);
    t.calls.clear();
    // Moving the clock on leaves room for the first write in the cycle before the current one.
    t.clk += 2;
    Clock c = t.clk;
    t.rmw = 1;
    t.store(ORB, (BYTE)(v + 1));
    EXPECT_EQ(t.calls, (std::vector<std::string>{"pb 64@" + std::to_string(c - 1),
                                                 "pb 65@" + std::to_string(c)}));
}

TEST(ViaCoreTest, ResetValues)
{
    TestVia t;
    t.store(SR, 0x5a);
    // Registers get nonzero values first, so the zeros checked below must come from the reset.
    for (int r : {ORB, ORA, DDRB, DDRA, ACR, PCR})
        t.store(r, 0x33);
    t.store(IER, 0xff);
    t.store(T1CL, 0x10);
    t.store(T1CH, 0x00);
    t.store(T2CL, 0x10);
    t.store(T2CH, 0x00);
    // The timers have not run yet, so it is this edge that raises the line the reset has to drop.
    via_signal(&t.via, VIA_SIG_CB1, VIA_SIG_RISE);  // PCR $33: CB1 on the rising edge
    ASSERT_TRUE(t.irq());

    via_reset(&t.via);
    EXPECT_FALSE(t.irq());
    EXPECT_EQ(t.read(SR), 0x5a);  // the shift register keeps its byte
    EXPECT_EQ(t.read(T1LL), 0xff);
    EXPECT_EQ(t.read(T1LH), 0xff);
    for (int r : {DDRB, DDRA, ACR, PCR})
        EXPECT_EQ(t.read(r), 0x00) << r;
    EXPECT_EQ(t.read(IFR), 0x00);
    EXPECT_EQ(t.read(IER), 0x80);
    // With all pins as inputs the output value is $FF, whatever ORA and ORB held.
    EXPECT_EQ(t.via.port_a_out, 0xff);
    EXPECT_EQ(t.via.port_b_out, 0xff);
    EXPECT_EQ(t.via.ca2_level, 1);
    EXPECT_EQ(t.via.cb2_level, 1);
    EXPECT_EQ(t.peek_t1(), 0xffffu);  // counters come from the reset clock
    EXPECT_EQ(t.peek_t2(), 0xfffeu);
    // 100000 cycles is more than a full 16-bit count of 65536, so even a timer that counts on from
    // $FFFF underflows here without setting a flag.
    t.run_to(t.clk + 100000);
    EXPECT_EQ(t.read(IFR), 0x00);  // the timers started before do not fire
}

TEST(ViaCoreTest, SetupNamesTheChipItsAlarmsAndItsModule)
{
    // Drive number 1 has to show up in each name, so a fixed 0 would be noticed.
    TestVia t(1000, 1);
    EXPECT_STREQ(t.via.chip_name, "Drive1Via1");
    EXPECT_STREQ(t.via.module_name, "VIA1D1");
    EXPECT_STREQ(t.via.t1_alarm->name, "Drive1Via1T1");
    EXPECT_STREQ(t.via.t2_alarm->name, "Drive1Via1T2");
    EXPECT_EQ(t.via.irq_source, 0);
}

// ------------------------------------------------------------------------
// Snapshot

// The clocks at which the interrupt line rises within n cycles from now,
// relative to now.
std::vector<Clock> irq_times(TestVia &t, Clock n)
{
    std::vector<Clock> out;
    Clock start = t.clk;
    // The scan moves the chip n cycles on, so a second call on the same chip starts where the
    // first ended.
    while (t.clk < start + n) {
        t.run_to(t.clk + 1);
        if (t.irq()) {
            out.push_back(t.clk - start);
            // Clearing the flags drops the line, so each interrupt is listed once and the next one
            // can be seen.
            t.store(IFR, 0x7f);
        }
    }
    return out;
}

TEST(ViaCoreTest, SnapshotReadAtAnotherClockKeepsCountersAndInterruptTimes)
{
    TempDir dir;
    std::string path = dir.file("via.osf");
    TestVia a(3000);
    a.store(DDRA, 0x0f);
    a.store(ORA, 0x05);
    a.store(DDRB, 0x1a);
    a.store(ORB, 0x08);
    a.store(SR, 0x77);
    a.store(ACR, 0x40);
    a.store(PCR, 0x0c);
    a.store(IER, 0xe0);
    a.store(T1CL, 0x20);
    a.store(T1CH, 0x03);
    a.store(T2CL, 0x00);
    a.store(T2CH, 0x02);
    // After 400 cycles both timers are halfway: timer 1 holds $320 - 400 = 400 and timer 2 holds
    // $200 - 400 = 112. Their flags are due 401 and 113 cycles from here.
    a.run_to(3400);
    a.pb_pins = 0x85;
    // This read puts the pin levels into port_b_in, which the snapshot must carry over.
    a.read(ORB);
    ASSERT_EQ(write_snapshot(a, path), 0);

    // The second chip's clock is far from the first one's, so a clock saved as it stands would
    // give wrong counters.
    TestVia b(90000);
    b.pb_pins = 0x85;
    ASSERT_EQ(read_snapshot(b, path), 0);
    EXPECT_EQ(b.peek_t1(), a.peek_t1());
    EXPECT_EQ(b.peek_t2(), a.peek_t2());
    for (int r : {ORA, DDRA, ORB, DDRB, T1LL, T1LH, SR, ACR, PCR, IER})
        EXPECT_EQ(b.peek(r), a.peek(r)) << r;
    EXPECT_EQ(b.via.ca2_level, 0);
    EXPECT_EQ(b.via.port_b_in, 0x85);
    EXPECT_EQ(b.via.port_a_out, a.via.port_a_out);
    // Both lists are relative to each chip's own clock: timer 2 once at 113, then timer 1 at 401
    // and each 802 cycles after that.
    EXPECT_EQ(irq_times(b, 3000), irq_times(a, 3000));
}

TEST(ViaCoreTest, SnapshotRoundTripGivesTheSameBytes)
{
    TempDir dir;
    TestVia a(3000);
    a.store(ACR, 0xc0);
    a.store(T1CL, 0x05);
    a.store(T1CH, 0x01);
    a.store(PCR, 0xee);
    // Latch $0105 gives a period of 263 cycles, so by 3777 timer 1 has underflowed twice, at 3262
    // and 3525.
    a.run_to(3777);
    ASSERT_EQ(write_snapshot(a, dir.file("a.osf")), 0);
    TestVia b(123456);
    ASSERT_EQ(read_snapshot(b, dir.file("a.osf")), 0);
    ASSERT_EQ(write_snapshot(b, dir.file("b.osf")), 0);
    // Equal files show that neither the chip's clock at loading nor the loading itself leaves a
    // trace in the saved state.
    EXPECT_EQ(read_text_file(dir.file("a.osf")), read_text_file(dir.file("b.osf")));
}

TEST(ViaCoreTest, SnapshotOfAnotherMajorVersionOrMissingIsRefused)
{
    TempDir dir;
    std::string path = dir.file("v2.osf");
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // The module has the right name but major version 2, so the refusal can't be due to a module
    // that isn't found.
    SnapshotModule *m = snapshot_module_create(s, "VIA1D0", 2, 0);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 22; i++)
        snapshot_module_write_byte(m, 0x11);
    snapshot_module_close(m);
    snapshot_close(s);

    TestVia t;
    t.store(DDRA, 0x42);
    LogCapture log;
    EXPECT_EQ(read_snapshot(t, path), -1);
    EXPECT_TRUE(log.contains("Snapshot module version (2.0) newer than 1.0.")) << log.text();
    // A refused module leaves the chip as it was; had the bytes been loaded, DDRA would no longer
    // hold $42.
    EXPECT_EQ(t.peek(DDRA), 0x42);

    TestVia other(1000, 1);  // looks for "VIA1D1"
    EXPECT_EQ(read_snapshot(other, path), -1);
}

// ------------------------------------------------------------------------
// Clock rebase

TEST(ViaCoreTest, ClockRebaseKeepsCountersPb7AndInterruptTimes)
{
    const Clock start = CLKGUARD_LIMIT - 60000;
    // The guard needs a clock at its init, while b needs the guard in its constructor; this dummy
    // fills the gap until guard.clk is pointed at b.
    Clock unused = 0;
    ClkGuard guard;
    clk_guard_init(&guard, &unused, CLKGUARD_LIMIT);
    // a has no guard and keeps its clock, so it shows what b must still do after the shift.
    TestVia a(start);
    TestVia b(start, 0, &guard);
    guard.clk = &b.clk;
    // The pending alarms hold clocks too, so they have to move back by the same amount as b's
    // clock.
    clk_guard_add_callback(&guard, [](Clock n, void *d) {
        alarm_context_shift(static_cast<AlarmContext *>(d), n, -1);
    }, b.actx);
    for (TestVia *t : {&a, &b}) {
        t->store(DDRB, 0x00);
        t->store(ACR, 0xc0);  // free-running with PB7
        t->store(IER, 0xe0);
        t->store(T1CL, 0x33);
        t->store(T1CH, 0x01);
        t->store(T2CL, 0x00);
        t->store(T2CH, 0x80);
        // No access for many periods: timer 1's last underflow lies far back.
        t->run_to(CLKGUARD_LIMIT);
    }
    // A nonzero result says that the clock was shifted; without it the comparisons below would
    // prove nothing.
    ASSERT_NE(clk_guard_prevent_overflow(&guard), 0u);
    ASSERT_LT(b.clk, start);
    EXPECT_EQ(b.peek_t1(), a.peek_t1());
    EXPECT_EQ(b.peek_t2(), a.peek_t2());
    EXPECT_EQ(b.peek(ORB), a.peek(ORB));
    EXPECT_EQ(irq_times(b, 2000), irq_times(a, 2000));
    EXPECT_EQ(b.peek_t1(), a.peek_t1());
}

// ------------------------------------------------------------------------
// The timers against a per-cycle reference

// The 6522's timers and interrupt flags stepped one cycle at a time. cycle
// is the last cycle worked out; a store acts in cycle clk - 1, a read sees
// cycle clk.
struct ReferenceVia {
    Clock cycle;
    // step() counts in whole cycles with no alarms or stored start clocks, so it shares no method
    // with the core it checks.
    unsigned latch1 = 0xffff, latch2_low = 0xff;  // the latch registers read $FF after reset
    unsigned c1 = 0xffff, c2 = 0;
    // The counter begins at $FFFF with underflow1 set, so the first step reloads it from the
    // latch, but with armed1 clear no flag comes from that.
    bool underflow1 = true, armed1 = false, armed2 = false;
    bool load1 = false, load2 = false;
    unsigned load2_value = 0;
    bool free_running = false;
    unsigned ifr = 0, ier = 0;

    explicit ReferenceVia(Clock c) : cycle(c) {}

    void step()
    {
        cycle++;
        // A new start goes before the reload that follows an underflow, and it takes the latch as
        // it stands in this cycle.
        if (load1) {
            c1 = latch1;
            underflow1 = false;
            load1 = false;
        } else if (underflow1) {
            c1 = latch1;
            underflow1 = false;
        } else {
            c1 = (c1 - 1) & 0xffff;
            if (c1 == 0xffff) {
                underflow1 = true;
                // Once a one-shot has fired, only a new start re-arms it.
                if (armed1)
                    ifr |= 0x40;
                // A free-running timer stays armed for the next underflow; a one-shot timer goes
                // on counting and reloading without a flag.
                armed1 = armed1 && free_running;
            }
        }
        if (load2) {
            c2 = load2_value;
            load2 = false;
        } else {
            c2 = (c2 - 1) & 0xffff;
            // Timer 2 has no reload: it fires once for each start and wraps on from $FFFF.
            if (c2 == 0xffff && armed2) {
                ifr |= 0x20;
                armed2 = false;
            }
        }
    }
    void run_to(Clock c)
    {
        while (cycle < c)
            step();
    }
    void store(Clock clk, int reg, BYTE v)
    {
        // The store takes effect after cycle clk - 1, so a start stored at 5000 loads the counter
        // in the step for cycle 5000, and a read at 5000 sees it.
        run_to(clk - 1);
        switch (reg) {
        case T1CL:
        case T1LL:
            latch1 = (latch1 & 0xff00) | v;
            break;
        case T1CH:
            latch1 = (latch1 & 0x00ff) | ((unsigned)v << 8);
            load1 = armed1 = true;
            ifr &= ~0x40u;
            break;
        case T1LH:
            latch1 = (latch1 & 0x00ff) | ((unsigned)v << 8);
            // Writing the high latch clears the flag as T1CH does, but starts nothing.
            ifr &= ~0x40u;
            break;
        case T2CL:
            latch2_low = v;
            break;
        case T2CH:
            // The low byte is taken at the moment of the start; a later T2CL store waits for the
            // next one.
            load2_value = ((unsigned)v << 8) | latch2_low;
            load2 = armed2 = true;
            ifr &= ~0x20u;
            break;
        case ACR:
            free_running = (v & 0x40) != 0;
            break;
        case IFR:
            ifr &= ~(unsigned)v;
            break;
        case IER:
            ier = (v & 0x80) ? (ier | (v & 0x7fu)) : (ier & ~(unsigned)v);
            break;
        }
    }
    BYTE read(Clock clk, int reg)
    {
        // A read first works out its own cycle, so it sees a flag that falls due in that cycle.
        run_to(clk);
        switch (reg) {
        case T1CL:
            ifr &= ~0x40u;
            return (BYTE)c1;
        case T1CH:
            return (BYTE)(c1 >> 8);
        case T2CL:
            ifr &= ~0x20u;
            return (BYTE)c2;
        case T2CH:
            return (BYTE)(c2 >> 8);
        case IFR:
            return (BYTE)(ifr | ((ifr & ier) ? 0x80 : 0));
        default:
            // Among the registers the random programs read, only IER gets here.
            return (BYTE)(ier | 0x80);
        }
    }
    bool irq() const { return (ifr & ier) != 0; }
};

TEST(ViaCoreTest, TimersMatchAPerCycleReferenceOnRandomPrograms)
{
    for (unsigned seed = 1; seed <= 300; seed++) {
        std::mt19937 rng(seed);
        // The generator's sequence is fixed by its seed, so the seed in a failure message brings
        // back the same program.
        auto pick = [&](unsigned n) { return (unsigned)(rng() % n); };
        TestVia t(2000 + pick(1000));
        ReferenceVia ref(t.clk);
        // Start both timers so the reset state is left behind.
        std::vector<std::pair<int, BYTE>> prologue = {
            {T1CL, (BYTE)pick(200)}, {T1CH, 0}, {T2CL, (BYTE)pick(256)}, {T2CH, (BYTE)pick(2)}};
        std::string trace;
        for (int op = 0; op < 120; op++) {
            int reg;
            BYTE v = (BYTE)rng();
            bool is_store;
            // The first four operations start both timers with short counts: at most 199 for timer
            // 1 and $1FF for timer 2.
            if (op < 4) {
                reg = prologue[(size_t)op].first;
                v = prologue[(size_t)op].second;
                is_store = true;
            } else {
                static const int store_regs[] = {T1CL, T1CH, T1LL, T1LH, T2CL, T2CH, ACR, IFR, IER};
                static const int read_regs[] = {T1CL, T1CH, T2CL, T2CH, IFR, IER};
                is_store = pick(3) == 0;
                reg = is_store ? store_regs[pick(9)] : read_regs[pick(6)];
                if (reg == T1CH || reg == T1LH || reg == T2CH)
                    v = (BYTE)pick(3);  // short periods: many underflows
            }
            // Three gaps in four are 1 to 12 cycles, which hit the cycles around an underflow; the
            // rest reach up to 700 and skip whole periods.
            Clock at = t.clk + 1 + pick(pick(4) == 0 ? 700 : 12);
            // The CPU loop has run the alarms of every cycle before the access.
            t.run_to(at - 1);
            // The clock moves onto the access cycle without running its alarms, so the core has to
            // work out a flag due in this cycle by itself.
            t.clk = at;
            trace += (is_store ? " w" : " r") + std::to_string(reg) + "=" + std::to_string(v) + "@"
                     + std::to_string(at);
            if (is_store) {
                // The reference is brought to the cycle the store acts in, so underflow1 tells
                // whether the counter stands at $FFFF there.
                ref.run_to(at - 1);
                // This harness runs the alarm of the store's own cycle first,
                // which a CPU loop never does (a store ends its instruction):
                // the re-armed interrupt would miss a latch written then.
                bool latch = reg == T1CL || reg == T1LL || reg == T1LH;
                // The skipped store still used up its gap on both sides, so the clocks stay in
                // step; the four starting stores are never skipped.
                if (latch && ref.underflow1 && op >= 4)
                    continue;
                t.store(reg, v);
                ref.store(at, reg, v);
            } else {
                BYTE got = t.read(reg);
                // Both sides apply the read's side effect, such as T1CL clearing its flag, so they
                // stay comparable afterwards.
                BYTE want = ref.read(at, reg);
                ASSERT_EQ(got, want) << "seed " << seed << trace;
            }
            // The line is compared after stores as well as reads, which catches a wrong flag or
            // enable before a read would show it.
            ASSERT_EQ(t.irq(), ref.irq()) << "seed " << seed << trace;
        }
    }
}

}  // namespace
