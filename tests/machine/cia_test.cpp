// Tests of the CIA core on its own clock, alarm context and a fake binding
// (no main CPU). The property test runs random register programs on the
// lazy core and on a plain per-cycle reference stepper written here, and
// compares everything a program can observe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/alarm.h"
#include "core/snapshot.h"
#include "machine/cia.h"
#include "../support/temp_dir.h"

namespace {

enum { PRA, PRB, DDRA, DDRB, TAL, TAH, TBL, TBH, TOD10, TODS, TODM, TODH, SDR, ICR, CRA, CRB };

struct LineEvent {
    int raised;
    Clock clk;
    bool operator==(const LineEvent &o) const { return raised == o.raised && clk == o.clk; }
};

// A CIA on a test-owned clock and alarm context. The binding records the
// interrupt line's transitions and every port hook call.
struct TestCia {
    Clock clk = 100;
    AlarmContext *actx = nullptr;
    CiaContext cia{};
    CiaBinding binding{};
    int rmw = 0;
    bool line = false;
    std::vector<LineEvent> events;
    std::vector<std::string> hooks;
    BYTE pa_in = 0xff;

    explicit TestCia(int drop, const char *name = "CIA1")
    {
        static bool table_built = false;
        if (!table_built) {
            cia_build_timer_table();
            table_built = true;
        }
        actx = alarm_context_new("test");
        binding.name = name;
        binding.drop_int_after_icr_read = drop;
        binding.line_raise = [](CiaContext *c, Clock t) { self(c)->set_line(1, t); };
        binding.line_release = [](CiaContext *c, Clock t) { self(c)->set_line(0, t); };
        binding.line_restore = [](CiaContext *c, int v) { self(c)->line = v != 0; };
        binding.store_pa = [](CiaContext *c, BYTE v) {
            self(c)->hooks.push_back("pa " + std::to_string(v) + "@" + std::to_string(*c->clk_ptr));
        };
        binding.store_pb = [](CiaContext *c, BYTE o, BYTE n) {
            self(c)->hooks.push_back("pb " + std::to_string(o) + " " + std::to_string(n));
        };
        binding.prb_written = [](CiaContext *c) { self(c)->hooks.push_back("prb"); };
        binding.read_pa = [](CiaContext *c) { return self(c)->pa_in; };
        binding.read_pb = [](CiaContext *c) {
            return (BYTE)((c->regs[PRB] & c->regs[DDRB]) | ~c->regs[DDRB]);
        };
        binding.peek_pb = binding.read_pb;
        cia.binding_data = this;
        cia_setup(&cia, &binding, &clk, actx, &rmw);
        cia_init(&cia, nullptr);
        cia_reset(&cia);
    }
    ~TestCia() { alarm_context_destroy(actx); }
    TestCia(const TestCia &) = delete;
    TestCia &operator=(const TestCia &) = delete;

    static TestCia *self(CiaContext *c) { return static_cast<TestCia *>(c->binding_data); }

    void set_line(int v, Clock t)
    {
        if (v && !line)
            events.push_back({1, t});
        if (!v && line)
            events.push_back({0, t});
        line = v != 0;
    }

    // Moves the main clock to c, running the alarms due on the way as the CPU
    // loop would.
    void at(Clock c)
    {
        clk = c;
        alarm_context_dispatch(actx, clk);
    }
    // A store whose write cycle is w (the main clock is w + 1). The clock
    // moves without running alarms: the CPU loop runs them only between
    // instructions, before the store's write cycle.
    void store_w(Clock w, int reg, BYTE v)
    {
        clk = w + 1;
        cia_store(&cia, (WORD)reg, v);
    }
    BYTE read_at(Clock r, int reg)
    {
        clk = r;
        return cia_read(&cia, (WORD)reg);
    }
    WORD counter_a(Clock r) { return (WORD)(read_at(r, TAL) | (cia_peek(&cia, TAH) << 8)); }
};

// ---------------------------------------------------------------------------
// Reference: every cycle stepped, state rules written out again from the
// description of the chip (not through the table), no shortcut and no
// search. What an underflow signals beyond its ICR bit and toggle (the
// interrupt line, a serial step, a cascade count) happens only where the
// core keeps an alarm for it, so the reference tracks that with one flag
// per timer, set and cleared by the same register rules.

constexpr WORD START = 0x0001, CNT2 = 0x0002, STEP = 0x0004, CR_ONESHOT = 0x0008,
               CR_FLOAD = 0x0010, PHI2 = 0x0020, CNT3 = 0x0040, LOAD1 = 0x0080,
               ONESHOT0 = 0x0100, LOAD = 0x0200, OUT = 0x0400, CNT = 0x0800, ONESHOT = 0x1000;

struct RefTimer {
    WORD state = 0, latch = 0xffff, counter = 0xffff;
    bool armed = false;  // the lazy core has an alarm at this timer's next underflow

    bool step()
    {
        WORD s = state;
        if (counter != 0 && (s & CNT3))
            counter--;
        WORD n = s & (START | CR_ONESHOT | PHI2);
        if ((s & START) && (s & PHI2))
            n |= CNT2;
        if ((s & CNT2) || ((s & START) && (s & STEP)))
            n |= CNT3;
        if (s & CNT3)
            n |= CNT;
        if (s & CR_FLOAD)
            n |= LOAD1;
        if (s & LOAD1)
            n |= LOAD;
        if (s & CR_ONESHOT)
            n |= ONESHOT0;
        if (s & ONESHOT0)
            n |= ONESHOT;
        s = n;
        bool under = false;
        if (counter == 0 && (s & CNT3)) {
            s |= OUT | LOAD;
            under = true;
        }
        if (s & LOAD) {
            counter = latch;
            s &= (WORD)~CNT3;
        }
        if ((s & OUT) && (s & (ONESHOT0 | ONESHOT)))
            s &= (WORD)~(START | CNT2);
        state = s;
        return under;
    }
};

struct RefCia {
    int drop;
    Clock now;
    RefTimer ta, tb;
    BYTE regs[16] = {};
    int icr = 0;
    Clock icr_read = 0;   // last completed ICR read
    Clock reading_at = 0; // an ICR read in this cycle sees the cycle's events without IR
    int toggle_a = 0, toggle_b = 0;
    int sdr_count = 0, sdr_pending = 0;
    bool line = false;
    std::vector<LineEvent> events;

    RefCia(int drop_, Clock start) : drop(drop_), now(start) {}

    void raise(Clock t)
    {
        if (!line)
            events.push_back({1, t});
        line = true;
    }
    void release(Clock t)
    {
        if (line)
            events.push_back({0, t});
        line = false;
    }
    void set_int(Clock t)
    {
        if (drop && icr_read == t - 1)
            return;
        if (icr & regs[ICR] & 0x7f) {
            raise(t + 1);
            if (icr_read != t && reading_at != t)
                icr |= 0x80;
        }
    }

    void cycle()
    {
        Clock t = ++now;
        bool ua = ta.step();
        bool ub = tb.step();
        bool a_alarm = ua && ta.armed;
        if (ua) {
            icr |= 1;
            toggle_a ^= 1;
        }
        if (a_alarm) {
            BYTE cra = regs[CRA];
            ta.armed = (cra & 0x29) == 0x01
                       && (((regs[ICR] & 1) && !(icr & 0x80)) || (cra & 0x40) || (cra & 0x02)
                           || (regs[CRB] & 0x40));
            if (cra & 0x40) {
                bool shift_on = true;
                if (sdr_count != 0) {
                    if (--sdr_count != 0)
                        shift_on = false;
                    else
                        icr |= 0x08;
                }
                if (shift_on && sdr_pending) {
                    sdr_pending = 0;
                    sdr_count = 8;
                }
            }
        }
        if (ub) {
            bool b_alarm = tb.armed;
            if (!b_alarm || icr_read != t - 1) {
                icr |= 2;
                toggle_b ^= 1;
            }
            if (b_alarm) {
                tb.armed = (regs[CRB] & 0x69) == 0x01 && (regs[ICR] & 2);
                set_int(t);
            }
        }
        if (a_alarm) {
            if ((regs[CRB] & 0x41) == 0x41) {
                tb.state |= STEP;
                tb.armed = true;
            }
            set_int(t);
        }
    }
    void run_to(Clock t)
    {
        while (now < t)
            cycle();
    }

    static WORD control(WORD s, BYTE v, bool phi2)
    {
        s &= (WORD)~(START | CR_ONESHOT | CR_FLOAD | PHI2);
        if (v & 1)
            s |= START;
        if (v & 8)
            s |= CR_ONESHOT;
        if (v & 0x10)
            s |= CR_FLOAD;
        if (phi2)
            s |= PHI2;
        return s;
    }
    static void latch_store(RefTimer &T, bool high, BYTE v)
    {
        if (high) {
            T.latch = (WORD)((T.latch & 0xff) | (v << 8));
            if (!(T.state & START) || (T.state & LOAD))
                T.counter = T.latch;
        } else {
            T.latch = (WORD)((T.latch & 0xff00) | v);
            if (T.state & LOAD)
                T.counter = (WORD)((T.counter & 0xff00) | v);
        }
        T.armed = true;
    }

    void store(Clock w, int reg, BYTE v)
    {
        run_to(w);
        switch (reg) {
        case TAL: case TAH: latch_store(ta, reg == TAH, v); break;
        case TBL: case TBH: latch_store(tb, reg == TBH, v); break;
        case CRA:
            if ((v & 1) && !(ta.state & START))
                toggle_a = 1;
            ta.state = control(ta.state, v, !(v & 0x20));
            ta.armed = true;
            regs[CRA] = v & 0xef;
            break;
        case CRB:
            if ((v & 1) && !(tb.state & START))
                toggle_b = 1;
            if (v & 0x40) {
                ta.armed = true;
                tb.state = control(tb.state, v, false);
            } else {
                tb.state = control(tb.state, v, !(v & 0x20));
            }
            tb.armed = true;
            regs[CRB] = v & 0xef;
            break;
        case ICR:
            if (v & 0x80)
                regs[ICR] |= v & 0x7f;
            else
                regs[ICR] &= (BYTE)~(v & 0x7f);
            if (icr & regs[ICR] & 0x7f)
                set_int(w + 1);
            if (regs[ICR] & 1)
                ta.armed = true;
            if (regs[ICR] & 2)
                tb.armed = true;
            break;
        case SDR:
            regs[SDR] = v;
            if (regs[CRA] & 0x40) {
                sdr_pending = 1;
                ta.armed = true;
            }
            break;
        default:
            regs[reg] = v;
            break;
        }
    }

    BYTE read(Clock r, int reg, bool peek = false)
    {
        if (reg == ICR && !peek && now < r) {
            run_to(r - 1);
            reading_at = r;
        }
        run_to(r);
        reading_at = 0;
        switch (reg) {
        case TAL: return (BYTE)ta.counter;
        case TAH: return (BYTE)(ta.counter >> 8);
        case TBL: return (BYTE)tb.counter;
        case TBH: return (BYTE)(tb.counter >> 8);
        case CRA: return (BYTE)((regs[CRA] & 0xfe) | (ta.state & START));
        case CRB: return (BYTE)((regs[CRB] & 0xfe) | (tb.state & START));
        case ICR: {
            BYTE v = (BYTE)icr;
            ta.armed = tb.armed = true;
            if (!peek) {
                icr_read = r;
                icr = 0;
                release(r + 1);
            }
            return v;
        }
        case PRB: {
            BYTE v = (BYTE)((regs[PRB] & regs[DDRB]) | ~regs[DDRB]);
            if (regs[CRA] & 2) {
                int bit = (regs[CRA] & 4) ? toggle_a : ((ta.state & OUT) != 0);
                v = (BYTE)((v & ~0x40) | (bit << 6));
            }
            if (regs[CRB] & 2) {
                int bit = (regs[CRB] & 4) ? toggle_b : ((tb.state & OUT) != 0);
                v = (BYTE)((v & ~0x80) | (bit << 7));
            }
            return v;
        }
        default: return regs[reg];
        }
    }
};

// One random program: register stores and reads at increasing cycles, the
// alarm dispatcher run at random instruction boundaries in between.
void run_random_program(unsigned seed, int drop)
{
    std::mt19937 rng(seed);
    static const bool trace = getenv("CIA_TEST_TRACE") != nullptr;
    auto rnd = [&](int n) { return (int)(rng() % (unsigned)n); };

    TestCia lazy(drop);
    RefCia ref(drop, lazy.clk);
    Clock last = lazy.clk;  // effective clock of the last access
    // The reference starts after reset: registers cleared, timers $FFFF.

    // A latch value: mostly tiny periods where the pipeline matters.
    auto latch_byte = [&](bool high) -> BYTE {
        int k = rnd(10);
        if (high)
            return (BYTE)(k < 7 ? 0 : (k < 9 ? rnd(3) : rnd(256)));
        return (BYTE)(k < 6 ? rnd(4) : rnd(256));
    };
    auto control_byte = [&](bool crb) -> BYTE {
        BYTE v = 0;
        if (rnd(5) != 0)
            v |= 0x01;
        if (rnd(3) == 0)
            v |= 0x02;
        if (rnd(2) == 0)
            v |= 0x04;
        if (rnd(4) == 0)
            v |= 0x08;
        if (rnd(4) == 0)
            v |= 0x10;
        if (rnd(12) == 0)
            v |= 0x20;
        if (rnd(crb ? 2 : 4) == 0)
            v |= 0x40;
        return v;
    };

    const int ops = 160;
    bool prev_was_read = false;
    for (int i = 0; i < ops; i++) {
        // Gap before the next access; 0 is another read within the same main
        // clock, which the core counts as the next cycle.
        int g = rnd(100);
        Clock gap = g < 8 ? 0 : (g < 85 ? 1 + rnd(12) : (g < 98 ? 13 + rnd(300) : 300 + rnd(6000)));
        bool is_store = rnd(5) < 2;
        if (gap == 0 && (is_store || !prev_was_read))
            gap = 1;
        Clock eff = last + (gap == 0 ? 1 : gap);
        // The CPU loop ran the alarms due at some instruction start since the
        // last access; an instruction starts at least one cycle before its
        // access.
        if (gap > 1 && rnd(2) == 0) {
            Clock d = last + 1 + (Clock)rnd((int)(eff - last - 1));
            lazy.at(d);
            if (trace)
                printf("dispatch %u\n", (unsigned)d);
        }
        int kind = rnd(100);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " op " << i << " kind " << kind
                                        << " at " << eff);
        if (is_store) {
            int reg;
            BYTE v;
            if (kind < 30) {
                reg = TAL + rnd(4);
                v = latch_byte(reg & 1);
            } else if (kind < 65) {
                reg = CRA + rnd(2);
                v = control_byte(reg == CRB);
            } else if (kind < 85) {
                reg = ICR;
                v = (BYTE)((rnd(2) ? 0x80 : 0) | (rnd(4) ? rnd(4) : rnd(128)));
            } else if (kind < 92) {
                reg = SDR;
                v = (BYTE)rnd(256);
            } else {
                reg = PRB + 2 * rnd(2);
                v = (BYTE)rnd(256);
            }
            if (trace)
                printf("w%u reg %d <- %02x\n", (unsigned)eff, reg, v);
            lazy.store_w(eff, reg, v);
            ref.store(eff, reg, v);
            last = eff;
            prev_was_read = false;
        } else {
            static const int readable[] = {TAL, TAH, TBL, TBH, ICR, ICR, CRA, CRB, PRB};
            int reg = readable[rnd(9)];
            bool peek = reg == ICR && rnd(5) == 0 && gap != 0;
            BYTE got, want;
            if (gap == 0) {
                // Another read within the same main clock: the next cycle.
                got = cia_read(&lazy.cia, (WORD)reg);
            } else {
                if (peek) {
                    lazy.at(eff);
                    got = cia_peek(&lazy.cia, (WORD)reg);
                } else {
                    got = lazy.read_at(eff, reg);
                }
            }
            want = ref.read(eff, reg, peek);
            last = eff;
            if (trace)
                printf("r%u reg %d%s -> %02x / %02x  sdr %d/%d %d/%d A %04x %04x B %04x %04x\n", (unsigned)eff, reg,
                       peek ? " peek" : "", got, want, lazy.cia.sdr_count, ref.sdr_count, lazy.cia.sdr_pending, ref.sdr_pending, lazy.cia.ta.state, ref.ta.state,
                       lazy.cia.tb.state, ref.tb.state);
            ASSERT_EQ(got, want) << "register " << reg;
            prev_was_read = !peek;
        }
    }
    Clock end = last + 50;
    lazy.at(end);
    ref.run_to(end);
    if (trace) {
        for (auto &e : lazy.events)
            printf("lazy %d %u\n", e.raised, (unsigned)e.clk);
        for (auto &e : ref.events)
            printf("ref  %d %u\n", e.raised, (unsigned)e.clk);
    }
    ASSERT_EQ(lazy.events.size(), ref.events.size()) << "seed " << seed;
    for (size_t k = 0; k < ref.events.size(); k++)
        ASSERT_EQ(lazy.events[k], ref.events[k]) << "seed " << seed << " event " << k;
    ASSERT_EQ(cia_peek(&lazy.cia, ICR), ref.read(end, ICR, true)) << "seed " << seed;
}

TEST(CiaProperty, LazyTimersMatchPerCycleStepper)
{
    unsigned first = getenv("CIA_TEST_SEED") ? (unsigned)atoi(getenv("CIA_TEST_SEED")) : 1;
    unsigned last_seed = getenv("CIA_TEST_SEEDS") ? (unsigned)atoi(getenv("CIA_TEST_SEEDS")) : 1500;
    for (unsigned seed = first; seed <= last_seed; seed++) {
        run_random_program(seed, (int)(seed & 1));
        if (HasFatalFailure())
            return;
    }
}

}  // namespace

namespace {

// Cycles within [from, to) at which PRB bit `bit` reads high (PB6/PB7 in
// pulse mode: high in the underflow cycle only).
std::vector<Clock> pulses(TestCia &t, int bit, Clock from, Clock to)
{
    std::vector<Clock> out;
    for (Clock c = from; c < to; c++)
        if (t.read_at(c, PRB) & bit)
            out.push_back(c);
    return out;
}

// Timer A free-running with the given latch, started (with force load) at
// write cycle w, PB6 in pulse mode.
void start_timer_a(TestCia &t, Clock w, WORD latch, BYTE extra = 0)
{
    t.store_w(w - 3, TAL, (BYTE)latch);
    t.store_w(w - 2, TAH, (BYTE)(latch >> 8));
    t.store_w(w, CRA, (BYTE)(0x13 | extra));
}

// Every pipeline state: the predicted next underflow and the lazy update in
// uneven steps agree with stepping cycle by cycle.
TEST(CiaTimer, EveryStateAgreesWithStepping)
{
    TestCia t(1);
    const WORD counters[] = {0, 1, 2, 3, 7, 150};
    const WORD latches[] = {0, 1, 2, 5, 100};
    const Clock targets[] = {1, 2, 5, 6, 13, 40, 41, 320};
    for (int s0 = 0; s0 < 0x2000; s0++) {
        // A stored state has the cycle's rules applied: OUT comes with LOAD.
        if ((s0 & OUT) && !(s0 & LOAD))
            continue;
        for (WORD c0 : counters) {
            if (c0 == 0 && (s0 & CNT3))
                continue;  // would have underflowed in this very cycle
            for (WORD latch : latches) {
                RefTimer ref;
                ref.state = (WORD)s0;
                ref.counter = c0;
                ref.latch = latch;
                CiaTimer &tb = t.cia.tb;
                tb.state = (WORD)s0;
                tb.counter = c0;
                tb.latch = latch;
                tb.clock = 1000;
                cia_timer_schedule(&t.cia, &tb);
                Clock predicted = tb.alarm_clock;
                Clock first = CIA_NO_ALARM;
                int under = 0;
                Clock now = 1000;
                t.cia.icr_data = 0;
                t.cia.toggle_b = 0;
                for (Clock target : targets) {
                    while (now < 1000 + target) {
                        now++;
                        if (ref.step()) {
                            under++;
                            if (first == CIA_NO_ALARM)
                                first = now;
                        }
                    }
                    cia_timer_update(&t.cia, &tb, now);
                    ASSERT_EQ(tb.state, ref.state) << std::hex << s0 << " c " << c0 << " l " << latch
                                                   << " at " << std::dec << target;
                    ASSERT_EQ(tb.counter, ref.counter) << std::hex << s0 << " at " << std::dec << target;
                    ASSERT_EQ(t.cia.toggle_b, under & 1) << std::hex << s0;
                    ASSERT_EQ((t.cia.icr_data & 2) != 0, under > 0) << std::hex << s0;
                }
                if (predicted != CIA_NO_ALARM || first != CIA_NO_ALARM) {
                    ASSERT_EQ(predicted, first) << std::hex << s0 << " c " << c0 << " l " << latch;
                }
            }
        }
    }
    alarm_unset(t.cia.alarm_tb);
}

TEST(CiaTimer, FreeRunningPeriodIsLatchPlusOne)
{
    for (WORD latch : {0x0000, 0x0001, 0x0002, 0x1000}) {
        SCOPED_TRACE(latch);
        TestCia t(1);
        start_timer_a(t, 200, latch);
        Clock span = 4 * ((Clock)latch + 1) + 10;
        std::vector<Clock> p = pulses(t, 0x40, 201, 201 + span);
        ASSERT_GE(p.size(), 3u);
        for (size_t i = 1; i < p.size(); i++)
            EXPECT_EQ(p[i] - p[i - 1], (Clock)latch + 1);
    }
}

TEST(CiaTimer, StartTakesThreeCycles)
{
    TestCia t(1);
    t.store_w(150, TAL, 0x10);
    t.store_w(151, TAH, 0x00);  // stopped: the counter takes the latch at once
    EXPECT_EQ(t.read_at(160, TAL), 0x10);
    t.store_w(200, CRA, 0x01);
    EXPECT_EQ(t.read_at(201, TAL), 0x10);
    EXPECT_EQ(t.read_at(202, TAL), 0x10);
    EXPECT_EQ(t.read_at(203, TAL), 0x0f);
    EXPECT_EQ(t.read_at(204, TAL), 0x0e);
}

TEST(CiaTimer, LatchStoresWhileRunningAndStopped)
{
    TestCia t(1);
    t.store_w(150, TAL, 0x34);  // low byte: latch only
    EXPECT_EQ(t.read_at(152, TAL), 0xff);
    t.store_w(160, TAH, 0x12);  // stopped: counter = latch
    EXPECT_EQ(t.read_at(162, TAL), 0x34);
    EXPECT_EQ(t.read_at(163, TAH), 0x12);
    t.store_w(170, CRA, 0x01);
    t.store_w(180, TAH, 0x56);  // running, not loading: latch only
    EXPECT_EQ(t.read_at(182, TAH), 0x12);
}

TEST(CiaTimer, ForceLoadOnRunningTimer)
{
    TestCia t(1);
    t.store_w(150, TAL, 0x00);
    t.store_w(151, TAH, 0x40);
    t.store_w(160, CRA, 0x01);
    t.store_w(300, TAL, 0x20);
    t.store_w(301, TAH, 0x00);  // running: the latch only
    t.store_w(400, CRA, 0x11);
    EXPECT_NE(t.read_at(401, TAL), 0x20);
    EXPECT_EQ(t.read_at(402, TAL), 0x20);
    EXPECT_EQ(t.read_at(403, TAH), 0x00);
    EXPECT_EQ(cia_peek(&t.cia, ICR), 0x00);  // no underflow
    EXPECT_EQ(t.read_at(405, CRA), 0x01);    // the strobe bit is not kept
}

TEST(CiaTimer, OneShotUnderflowsOnce)
{
    TestCia t(1);
    t.store_w(150, TAL, 0x05);
    t.store_w(151, TAH, 0x00);
    t.store_w(200, CRA, 0x19);  // start, one-shot, force load
    EXPECT_EQ(t.read_at(201, CRA), 0x09);
    EXPECT_EQ(t.read_at(260, ICR), 0x01);
    EXPECT_EQ(t.read_at(261, TAL), 0x05);
    EXPECT_EQ(t.read_at(262, CRA), 0x08);  // stopped by the one-shot
    EXPECT_EQ(t.read_at(400, ICR), 0x00);
    EXPECT_EQ(t.cia.ta.alarm_clock, CIA_NO_ALARM);
}

TEST(CiaTimer, CounterShowsLatchInUnderflowCycle)
{
    TestCia t(1);
    start_timer_a(t, 200, 3);
    std::vector<int> seen;
    for (Clock c = 210; c < 222; c++)
        seen.push_back(t.read_at(c, TAL));
    for (int v : seen)
        EXPECT_NE(v, 0);
    // Period 4: latch in the underflow cycle and the one after, then counting.
    std::vector<int> first4(seen.begin(), seen.begin() + 4);
    std::vector<int> next4(seen.begin() + 4, seen.begin() + 8);
    EXPECT_EQ(first4, next4);
    std::sort(first4.begin(), first4.end());
    EXPECT_EQ(first4, (std::vector<int>{1, 2, 3, 3}));
}

TEST(CiaTimer, CntInputStandsStill)
{
    TestCia t(1);
    t.store_w(150, TAL, 0x10);
    t.store_w(151, TAH, 0x00);
    t.store_w(200, CRA, 0x21);
    EXPECT_EQ(t.read_at(300, TAL), 0x10);
    EXPECT_EQ(t.cia.ta.alarm_clock, CIA_NO_ALARM);
}

TEST(CiaTimer, CascadeCountsTimerAUnderflows)
{
    TestCia t(1);
    t.store_w(150, TBL, 0x02);
    t.store_w(151, TBH, 0x00);
    t.store_w(160, CRB, 0x53);  // start, PB7 pulse, force load, count timer A
    start_timer_a(t, 200, 9);
    std::vector<Clock> a, b;
    for (Clock c = 201; c < 400; c++) {
        BYTE v = t.read_at(c, PRB);
        if (v & 0x40)
            a.push_back(c);
        if (v & 0x80)
            b.push_back(c);
    }
    ASSERT_GE(b.size(), 3u);
    for (size_t i = 1; i < b.size(); i++)
        EXPECT_EQ(b[i] - b[i - 1], 30u);  // every third timer A underflow
    for (Clock u : b)
        EXPECT_NE(std::find(a.begin(), a.end(), u - 1), a.end()) << u;  // one cycle after it
}

TEST(CiaTimer, FlaggedUnderflowsNeedNoAlarmAndKeepTheirParity)
{
    TestCia t(1);
    t.store_w(150, ICR, 0x81);
    t.store_w(151, TAL, 0x09);
    t.store_w(152, TAH, 0x00);
    t.store_w(200, CRA, 0x11);  // no PB6, no serial, no cascade
    Clock first = t.cia.ta.alarm_clock;
    ASSERT_NE(first, CIA_NO_ALARM);
    t.at(first + 1);
    EXPECT_EQ(t.cia.icr_data, 0x81);
    // The alarm of the first underflow decided before IR was set; from the
    // second one on nobody waits for the timer.
    t.at(first + 11);
    EXPECT_EQ(t.cia.ta.alarm_clock, CIA_NO_ALARM);
    int toggle = t.cia.toggle_a;
    // Three more underflows, counted when the timer is looked at.
    t.at(first + 4 * 10 + 1);
    t.store_w(first + 4 * 10 + 2, CRA, 0x17);  // PB6 toggle mode, keeps running
    EXPECT_EQ((t.read_at(first + 4 * 10 + 4, PRB) >> 6) & 1, toggle ^ 1);
}

TEST(CiaTimer, StartingSetsToggleHigh)
{
    TestCia t(1);
    t.store_w(150, TAL, 0x00);
    t.store_w(151, TAH, 0x10);
    EXPECT_EQ(t.cia.toggle_a, 0);
    t.store_w(200, CRA, 0x07);  // start, PB6 on, toggle mode
    EXPECT_EQ(t.read_at(202, PRB) & 0x40, 0x40);
}

// ---------------------------------------------------------------------------
// Interrupt control

// Timer A running free with latch 9: the clock of its next underflow after
// `after`.
Clock next_underflow_a(TestCia &t, Clock after)
{
    Clock u = t.cia.ta.alarm_clock;
    while (u <= after)
        u += 10;
    return u;
}

void run_timer_a_irq(TestCia &t)
{
    t.store_w(150, TAL, 0x09);
    t.store_w(151, TAH, 0x00);
    t.store_w(152, ICR, 0x81);
    t.store_w(160, CRA, 0x11);
    EXPECT_EQ(t.read_at(161, ICR), 0x00);
}

TEST(CiaIcr, UnderflowRaisesLineOneCycleLater)
{
    TestCia t(1);
    run_timer_a_irq(t);
    Clock u = next_underflow_a(t, 170);
    t.at(u + 3);
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0], (LineEvent{1, u + 1}));
    EXPECT_EQ(t.read_at(u + 4, ICR), 0x81);
    EXPECT_EQ(t.events.back(), (LineEvent{0, u + 5}));
}

TEST(CiaIcr, ReadInTheUnderflowCycleSeesItWithoutIr)
{
    TestCia t(1);
    run_timer_a_irq(t);
    Clock u = next_underflow_a(t, 170);
    t.at(u - 1);
    EXPECT_EQ(t.read_at(u, ICR), 0x01);
    // Raised and released for the same clock: no interrupt is taken.
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0], (LineEvent{1, u + 1}));
    EXPECT_EQ(t.events[1], (LineEvent{0, u + 1}));
}

TEST(CiaIcr, ReadOneCycleBeforeUnderflowDropsTheInterruptOnCia1Only)
{
    for (int drop : {1, 0}) {
        SCOPED_TRACE(drop);
        TestCia t(drop);
        run_timer_a_irq(t);
        Clock u = next_underflow_a(t, 170);
        t.at(u - 2);
        t.read_at(u - 1, ICR);
        size_t before = t.events.size();
        t.at(u + 3);
        if (drop) {
            EXPECT_EQ(cia_peek(&t.cia, ICR), 0x01);  // flagged, no IR
            EXPECT_EQ(t.events.size(), before);
            // The next underflow signals it.
            t.at(u + 13);
            ASSERT_FALSE(t.events.empty());
            EXPECT_EQ(t.events.back(), (LineEvent{1, u + 11}));
        } else {
            EXPECT_EQ(cia_peek(&t.cia, ICR), 0x81);
            ASSERT_FALSE(t.events.empty());
            EXPECT_EQ(t.events.back(), (LineEvent{1, u + 1}));
        }
    }
}

TEST(CiaIcr, TimerBUnderflowAfterReadIsLost)
{
    for (int drop : {1, 0}) {
        SCOPED_TRACE(drop);
        TestCia t(drop);
        t.store_w(150, TBL, 0x09);
        t.store_w(151, TBH, 0x00);
        t.store_w(152, ICR, 0x82);
        t.store_w(160, CRB, 0x17);  // start, PB7 toggle, force load
        Clock u = t.cia.tb.alarm_clock;
        ASSERT_NE(u, CIA_NO_ALARM);
        int toggle = t.cia.toggle_b;
        t.at(u - 2);
        t.read_at(u - 1, ICR);
        t.at(u + 2);
        EXPECT_EQ(cia_peek(&t.cia, ICR) & 0x02, 0);
        EXPECT_EQ(t.cia.toggle_b, toggle);
        // The next one counts again.
        t.at(u + 12);
        EXPECT_EQ(cia_peek(&t.cia, ICR), 0x82);
    }
}

TEST(CiaIcr, EnablingAPendingEventRaisesAtOnce)
{
    TestCia t(1);
    t.store_w(150, TAL, 0x04);
    t.store_w(151, TAH, 0x00);
    t.store_w(160, CRA, 0x11);
    t.at(200);
    EXPECT_EQ(cia_peek(&t.cia, ICR), 0x01);
    EXPECT_TRUE(t.events.empty());
    t.store_w(210, ICR, 0x81);
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0], (LineEvent{1, 212}));
    // Clearing the mask does not release the line; only the read does.
    t.store_w(220, ICR, 0x01);
    EXPECT_TRUE(t.line);
    BYTE v = t.read_at(230, ICR);
    EXPECT_EQ(v & 0x01, 0x01);  // masked events are returned too
    EXPECT_FALSE(t.line);
    EXPECT_EQ(cia_peek(&t.cia, ICR) & 0x80, 0);
}

TEST(CiaIcr, FlagRaisesLineWithoutIr)
{
    TestCia t(0, "CIA2");
    t.store_w(150, ICR, 0x90);
    t.at(160);
    cia_set_flag(&t.cia);
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0], (LineEvent{1, 160}));
    EXPECT_EQ(t.read_at(170, ICR), 0x10);
}

TEST(CiaIcr, TwoReadsInOneClockTakeSuccessiveCycles)
{
    TestCia t(1);
    t.read_at(500, ICR);
    EXPECT_EQ(t.cia.icr_read_clock, 500u);
    cia_read(&t.cia, ICR);
    EXPECT_EQ(t.cia.icr_read_clock, 501u);
}

// ---------------------------------------------------------------------------
// Registers and ports

TEST(CiaPorts, RegistersRepeatEvery16Bytes)
{
    TestCia t(1);
    t.store_w(150, 0x12, 0xff);  // DDRA
    t.store_w(151, 0x10, 0x5a);  // PRA
    EXPECT_EQ(t.cia.regs[PRA], 0x5a);
    EXPECT_EQ(t.cia.regs[DDRA], 0xff);
    t.store_w(160, CRB, 0x08);
    EXPECT_EQ(t.read_at(170, 0xdd00 + 0xff), 0x08);
}

TEST(CiaPorts, HooksOnlyOnChangedOutput)
{
    TestCia t(1);
    t.store_w(150, PRA, 0xff);  // inputs already read high
    t.store_w(151, DDRA, 0xff);
    EXPECT_TRUE(t.hooks.empty());
    t.store_w(152, PRA, 0x7f);
    ASSERT_EQ(t.hooks.size(), 1u);
    t.store_w(153, PRA, 0x7f);
    EXPECT_EQ(t.hooks.size(), 1u);
    t.hooks.clear();
    t.store_w(160, PRB, 0xff);  // unchanged output, still a PRB store
    EXPECT_EQ(t.hooks, (std::vector<std::string>{"prb"}));
    t.store_w(161, DDRB, 0x01);
    t.store_w(162, PRB, 0xfe);
    EXPECT_EQ(t.hooks, (std::vector<std::string>{"prb", "pb 255 254", "prb"}));
}

TEST(CiaPorts, ReadModifyWriteRepeatsTheReadValueFirst)
{
    TestCia t(1);
    t.store_w(150, DDRA, 0xff);
    t.store_w(151, PRA, 0x00);
    t.hooks.clear();
    t.pa_in = 0x41;
    t.read_at(200, PRA);
    t.rmw = 1;
    t.store_w(201, PRA, 0x42);
    EXPECT_EQ(t.rmw, 0);
    // The dummy write one cycle earlier, then the new value.
    EXPECT_EQ(t.hooks, (std::vector<std::string>{"pa 65@201", "pa 66@202"}));
    t.hooks.clear();
    t.rmw = -1;  // after a snapshot read: not a read-modify-write store
    t.store_w(210, PRA, 0x43);
    EXPECT_EQ(t.hooks, (std::vector<std::string>{"pa 67@211"}));
}

// ---------------------------------------------------------------------------
// Time of day

void set_tod(TestCia &t, Clock w, BYTE h, BYTE m, BYTE s, BYTE tenths)
{
    t.store_w(w, TODH, h);
    t.store_w(w + 1, TODM, m);
    t.store_w(w + 2, TODS, s);
    t.store_w(w + 3, TOD10, tenths);
}

// One tenth: as many mains ticks as CRA bit 7 asks for.
void tick(TestCia &t)
{
    int ticks = (t.cia.regs[CRA] & 0x80) ? 5 : 6;
    for (int i = 0; i < ticks; i++)
        t.at(t.cia.tod_tick_clock);
}

TEST(CiaTod, ResetTimeStandsStillUntilTenthsWritten)
{
    TestCia t(1);
    tick(t);
    tick(t);
    EXPECT_EQ(cia_peek(&t.cia, TODH), 0x01);
    EXPECT_EQ(cia_peek(&t.cia, TOD10), 0x00);
    t.store_w(t.clk, TOD10, 0x00);
    tick(t);
    EXPECT_EQ(cia_peek(&t.cia, TOD10), 0x01);
}

// The clock counts the mains: CRA bit 7 set divides 50 Hz by 5, clear 60 Hz
// by 6, so with the bit matching the mains a second of TOD is a second of
// the machine's own clock, to the cycle. A mismatched bit runs the clock
// at 5/6 or 6/5 of its rate.
TEST(CiaTod, TenthsCountTheMainsOnTheMachinesClock)
{
    struct Row {
        const char *what;
        DWORD cycles_per_sec;
        int power_freq;
        BYTE cra;
        Clock cycles;  // from the start of the clock
        BYTE min, sec, tenths;
    } rows[] = {
        {"PAL, 50 Hz: ten minutes to the cycle", 985248, 50, 0x80, 600u * 985248, 0x10, 0x00, 0},
        {"PAL, 50 Hz: one cycle earlier", 985248, 50, 0x80, 600u * 985248 - 1, 0x09, 0x59, 9},
        {"NTSC, 60 Hz: ten minutes to the cycle", 1022730, 60, 0x00, 600u * 1022730, 0x10, 0x00, 0},
        {"NTSC, 60 Hz: one cycle earlier", 1022730, 60, 0x00, 600u * 1022730 - 1, 0x09, 0x59, 9},
        {"PAL mains, 60 Hz bit: slow", 985248, 50, 0x00, 985248, 0x00, 0x00, 8},
        {"NTSC mains, 50 Hz bit: fast", 1022730, 60, 0x80, 1022730, 0x00, 0x01, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TestCia t(1);
        cia_set_tod_clock(&t.cia, row.cycles_per_sec, row.power_freq);
        cia_reset(&t.cia);
        t.store_w(t.clk, CRA, row.cra);
        // Started right after a mains tick: the tenths count from there.
        t.at(t.cia.tod_tick_clock);
        const Clock start = t.clk;
        set_tod(t, start, 0x01, 0x00, 0x00, 0x00);
        for (Clock c = start; c + 20000 < start + row.cycles; c += 20000)
            t.at(c);
        t.at(start + row.cycles);
        EXPECT_EQ(cia_peek(&t.cia, TODH), 0x01);
        EXPECT_EQ(cia_peek(&t.cia, TODM), row.min);
        EXPECT_EQ(cia_peek(&t.cia, TODS), row.sec);
        EXPECT_EQ(cia_peek(&t.cia, TOD10), row.tenths);
    }
}

TEST(CiaTod, HourRollover)
{
    struct Case {
        BYTE h;
        BYTE want_h;
    } cases[] = {{0x11, 0x92}, {0x92, 0x81}, {0x09, 0x10}, {0x91, 0x12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.h);
        TestCia t(1);
        // In clock mode a written 12 flips AM/PM, so write what gives c.h.
        BYTE written = (c.h & 0x1f) == 0x12 ? (BYTE)(c.h ^ 0x80) : c.h;
        set_tod(t, 150, written, 0x59, 0x59, 0x09);
        ASSERT_EQ(cia_peek(&t.cia, TODH), c.h);
        tick(t);
        EXPECT_EQ(cia_peek(&t.cia, TODH), c.want_h);
        EXPECT_EQ(cia_peek(&t.cia, TODM), 0x00);
        EXPECT_EQ(cia_peek(&t.cia, TODS), 0x00);
        EXPECT_EQ(cia_peek(&t.cia, TOD10), 0x00);
    }
}

TEST(CiaTod, TwelveIsFlippedInClockModeOnly)
{
    TestCia t(1);
    t.store_w(150, TODH, 0x12);
    EXPECT_EQ(t.cia.regs[TODH], 0x92);
    t.store_w(151, TODH, 0x92);
    EXPECT_EQ(t.cia.regs[TODH], 0x12);
    t.store_w(152, CRB, 0x80);  // alarm mode
    t.store_w(153, TODH, 0x12);
    EXPECT_EQ(t.cia.tod_alarm[3], 0x12);
    t.store_w(154, TODH, 0x92);
    EXPECT_EQ(t.cia.tod_alarm[3], 0x92);
    t.store_w(155, TODH, 0xff);  // bits 5 and 6 do not exist
    EXPECT_EQ(t.cia.tod_alarm[3], 0x9f);
}

TEST(CiaTod, HoursReadLatchesUntilTenthsRead)
{
    TestCia t(1);
    set_tod(t, 150, 0x03, 0x15, 0x20, 0x04);
    EXPECT_EQ(t.read_at(160, TODH), 0x03);
    for (int i = 0; i < 10; i++)
        tick(t);  // one second
    EXPECT_EQ(t.read_at(t.clk + 1, TODS), 0x20);
    EXPECT_EQ(t.read_at(t.clk + 1, TOD10), 0x04);
    EXPECT_EQ(t.read_at(t.clk + 1, TODS), 0x21);  // released
}

TEST(CiaTod, AlarmEqualToTimeSetsFlagAtOnce)
{
    TestCia t(1);
    t.store_w(140, ICR, 0x84);
    set_tod(t, 150, 0x05, 0x00, 0x00, 0x03);
    t.store_w(160, CRB, 0x80);
    t.store_w(161, TODH, 0x05);
    t.store_w(162, TODM, 0x00);
    t.store_w(163, TODS, 0x00);
    EXPECT_EQ(cia_peek(&t.cia, ICR), 0x00);  // tenths differ still
    t.store_w(164, TOD10, 0x03);
    EXPECT_EQ(cia_peek(&t.cia, ICR), 0x84);
    ASSERT_FALSE(t.events.empty());
    EXPECT_EQ(t.events.back().raised, 1);
}

// ---------------------------------------------------------------------------
// Serial port

TEST(CiaSerial, ByteShiftedOutAfterNineUnderflows)
{
    for (WORD latch : {1, 4}) {
        SCOPED_TRACE(latch);
        TestCia t(1);
        start_timer_a(t, 200, latch, 0x40);  // serial output
        t.store_w(230, SDR, 0x5a);
        Clock first = t.cia.ta.alarm_clock;  // the underflow that takes the byte
        Clock ninth = first + 8 * ((Clock)latch + 1);
        t.at(ninth - 1);
        EXPECT_EQ(cia_peek(&t.cia, ICR) & 0x08, 0);
        t.at(ninth);
        EXPECT_EQ(cia_peek(&t.cia, ICR) & 0x08, 0x08);
        EXPECT_EQ(t.cia.sdr_shift, 0x5a);
    }
}

// ---------------------------------------------------------------------------
// Clock rebase and snapshots

TEST(CiaRebase, KeepsNextUnderflowAndMovesClocks)
{
    TestCia t(1);
    t.clk = 5000;
    cia_reset(&t.cia);
    start_timer_a(t, 5200, 99);
    t.read_at(5210, ICR);
    Clock next = t.cia.ta.alarm_clock;
    Clock amount = 4000;
    t.clk -= amount;
    alarm_context_shift(t.actx, amount, -1);
    cia_clk_overflow_callback(amount, &t.cia);
    EXPECT_EQ(t.cia.ta.alarm_clock, next - amount);
    EXPECT_EQ(t.cia.icr_read_clock, 5210 - amount);
    std::vector<Clock> p = pulses(t, 0x40, t.clk + 1, t.clk + 250);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0], next - amount);

    // Clocks not above the amount become 0.
    t.cia.icr_read_clock = 600;
    cia_clk_overflow_callback(1000, &t.cia);
    EXPECT_EQ(t.cia.icr_read_clock, 0u);
    t.cia.icr_read_clock = 1600;
    cia_clk_overflow_callback(1000, &t.cia);
    EXPECT_EQ(t.cia.icr_read_clock, 600u);
}

struct TempFile {
    std::string path;
    TempFile()
    {
        char name[] = "/tmp/cia_test_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
    std::vector<BYTE> bytes() const { return read_file_bytes(path); }
};

int write_snapshot(TestCia &t, const std::string &path)
{
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr)
        return -1;
    int rc = cia_snapshot_write_module(&t.cia, s);
    snapshot_close(s);
    return rc;
}

int read_snapshot(TestCia &t, const std::string &path)
{
    BYTE major, minor;
    Snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr)
        return -1;
    int rc = cia_snapshot_read_module(&t.cia, s);
    snapshot_close(s);
    return rc;
}

TEST(CiaSnapshot, RoundTripKeepsNextUnderflow)
{
    TestCia t(1);
    start_timer_a(t, 200, 0x123, 0x00);
    t.store_w(205, ICR, 0x81);
    t.store_w(206, TBL, 0x07);
    t.store_w(207, CRB, 0x41);
    set_tod(t, 210, 0x07, 0x30, 0x12, 0x05);
    t.at(700);
    t.read_at(701, ICR);
    t.at(711);  // the ICR read is 10 cycles old
    Clock next_a = t.cia.ta.alarm_clock;
    TempFile f1, f2;
    ASSERT_EQ(write_snapshot(t, f1.path), 0);

    TestCia u(1);
    u.clk = t.clk;
    ASSERT_EQ(read_snapshot(u, f1.path), 0);
    EXPECT_EQ(u.cia.ta.alarm_clock, next_a);
    EXPECT_EQ(u.cia.icr_read_clock, 701u);
    EXPECT_EQ(u.cia.tod_tick_clock, t.cia.tod_tick_clock);
    EXPECT_EQ(u.cia.ta.state, t.cia.ta.state);
    EXPECT_EQ(u.cia.tb.state, t.cia.tb.state);
    ASSERT_EQ(write_snapshot(u, f2.path), 0);
    EXPECT_EQ(f1.bytes(), f2.bytes());

    // Both run on alike.
    for (Clock c = 712; c < 1400; c += 37) {
        EXPECT_EQ(t.read_at(c, TAL), u.read_at(c, TAL));
        EXPECT_EQ(t.read_at(c + 1, TBL), u.read_at(c + 1, TBL));
        EXPECT_EQ(t.read_at(c + 2, ICR), u.read_at(c + 2, ICR));
    }
}

// Taken between two mains ticks in the middle of a tenth, the snapshot
// brings back the next tick and the ticks already counted.
TEST(CiaSnapshot, RoundTripKeepsTheTimeOfDayPhase)
{
    for (BYTE cra : {0x80, 0x00}) {
        SCOPED_TRACE(cra);
        TestCia t(1);
        t.store_w(t.clk, CRA, cra);
        set_tod(t, 150, 0x02, 0x00, 0x00, 0x00);
        for (int i = 0; i < 3; i++)
            t.at(t.cia.tod_tick_clock);
        t.at(t.clk + 777);
        ASSERT_EQ(t.cia.tod_mains_count, 3);
        TempFile f;
        ASSERT_EQ(write_snapshot(t, f.path), 0);
        TestCia u(1);
        u.clk = t.clk;
        ASSERT_EQ(read_snapshot(u, f.path), 0);
        EXPECT_EQ(u.cia.tod_tick_clock, t.cia.tod_tick_clock);
        EXPECT_EQ(u.cia.tod_mains_count, 3);
        for (Clock c = t.clk; c < t.clk + 200000; c += 1000) {
            t.at(c);
            u.at(c);
            ASSERT_EQ(cia_peek(&u.cia, TOD10), cia_peek(&t.cia, TOD10)) << c;
        }
    }
}

TEST(CiaSnapshot, OldIcrReadIsNotKept)
{
    TestCia t(1);
    t.read_at(300, ICR);
    t.at(500);
    TempFile f;
    ASSERT_EQ(write_snapshot(t, f.path), 0);
    TestCia u(1);
    u.clk = 500;
    ASSERT_EQ(read_snapshot(u, f.path), 0);
    EXPECT_EQ(u.cia.icr_read_clock, 0u);
}

// A module written by hand, as an older or newer version would.
int write_raw_module(const std::string &path, BYTE major, BYTE minor, const std::vector<BYTE> &data)
{
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr)
        return -1;
    SnapshotModule *m = snapshot_module_create(s, "CIA1", major, minor);
    if (m == nullptr)
        return -1;
    snapshot_module_write_byte_array(m, data.data(), (unsigned)data.size());
    snapshot_module_close(m);
    return snapshot_close(s);
}

std::vector<BYTE> module_v10(BYTE cra)
{
    std::vector<BYTE> d(37, 0);
    d[2] = 0xff;                 // DDRA
    d[4] = 0x00, d[5] = 0x10;    // timer A counter $1000
    d[6] = 0xff, d[7] = 0xff;
    d[11] = 0x01;                // 1 AM
    d[14] = cra;
    d[16] = 0x00, d[17] = 0x20;  // timer A latch $2000
    d[18] = 0xff, d[19] = 0xff;
    d[28] = 0x02;                // TOD stopped
    d[33] = 100;                 // next tick in 100 cycles
    return d;
}

TEST(CiaSnapshot, Version10DerivesTimerStateFromControl)
{
    TempFile f;
    ASSERT_EQ(write_raw_module(f.path, 1, 0, module_v10(0x01)), 0);
    TestCia u(1);
    u.clk = 1000;
    ASSERT_EQ(read_snapshot(u, f.path), 0);
    EXPECT_EQ(u.read_at(1010, TAH), 0x0f);  // counting system cycles
    EXPECT_EQ(u.cia.tod_tick_clock, 1100u);
    EXPECT_EQ(u.cia.regs[DDRA], 0xff);
}

TEST(CiaSnapshot, NewerMinorIsReadAsKnownOne)
{
    std::vector<BYTE> d = module_v10(0x00);
    d.resize(43, 0);
    d[37] = 0x21;       // timer A state: stopped, Phi2
    d[41] = 0x77;       // sdr_shift
    d[42] = 0x01;       // sdr_pending
    d.push_back(0xee);  // a field a later minor version might add
    TempFile f;
    ASSERT_EQ(write_raw_module(f.path, 1, 3, d), 0);
    TestCia u(1);
    ASSERT_EQ(read_snapshot(u, f.path), 0);
    EXPECT_EQ(u.cia.sdr_shift, 0x77);
    EXPECT_EQ(u.cia.sdr_pending, 1);
    EXPECT_EQ(u.cia.ta.state, 0x21);
}

TEST(CiaSnapshot, NewerMajorIsRefusedAndChangesNothing)
{
    TempFile f;
    ASSERT_EQ(write_raw_module(f.path, 2, 0, module_v10(0x01)), 0);
    TestCia u(1);
    u.store_w(150, TAL, 0x42);
    ASSERT_EQ(read_snapshot(u, f.path), -1);
    EXPECT_EQ(u.cia.ta.latch, 0xff42);
}

TEST(CiaSnapshot, MissingModuleFails)
{
    TempFile f;
    Snapshot *s = snapshot_create(f.path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    TestCia u(1);
    EXPECT_EQ(read_snapshot(u, f.path), -1);
}

}  // namespace
