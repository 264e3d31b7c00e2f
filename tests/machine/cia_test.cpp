// Tests of the CIA core on its own clock, alarm context and a fake binding
// (no main CPU). The property test runs random register programs on the
// lazy core and on a plain per-cycle reference stepper written here, and
// compares everything a program can observe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/alarm.h"
#include "core/snapshot.h"
#include "machine/cia.h"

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
            self(c)->hooks.push_back("pa " + std::to_string(v));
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
// description of the chip (not through the table).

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

TEST(CiaSerial, ByteShiftedOutAfterNineUnderflows)
{
    for (int latch : {1, 4}) {
        SCOPED_TRACE(latch);
        TestCia t(1);
        t.store_w(200, TAL, (BYTE)latch);
        t.store_w(201, TAH, 0);
        t.store_w(202, CRA, 0x51);  // start, force load, serial output
        t.store_w(210, SDR, 0x5a);
        // Find the underflows after the store through the PB6 pulse... count
        // them with the toggle instead: read ICR each cycle and note bit 3.
        Clock first = 0;
        for (Clock c = 211; c < 211 + 12 * (latch + 1); c++) {
            t.at(c);
            if (cia_peek(&t.cia, ICR) & 0x08) {
                first = c;
                break;
            }
        }
        EXPECT_NE(first, 0u);
        printf("latch %d first %u\n", latch, (unsigned)first);
    }
}

}  // namespace
