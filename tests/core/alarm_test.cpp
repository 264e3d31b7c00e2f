// Alarm scheduler: tie-breaks, table bookkeeping, dispatch, the 256-entry
// limit, runaway callbacks, and a random run against a reference model.
#include "core/alarm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "log_capture.h"

namespace {

struct Fired {
    std::vector<std::pair<int, Clock>> calls;  // alarm id, offset
};

struct TestAlarm {
    Alarm alarm;
    int id;
    Fired *fired;
};

void record_callback(Clock offset, void *data)
{
    TestAlarm *t = static_cast<TestAlarm *>(data);
    t->fired->calls.push_back({t->id, offset});
    alarm_unset(&t->alarm);
}

class AlarmTest : public ::testing::Test {
protected:
    AlarmContext context;
    Fired fired;
    std::vector<TestAlarm *> alarms;

    void SetUp() override { alarm_context_init(&context, "Test"); }
    // The alarms live in the test's TestAlarm wrappers (alarm_init), so they
    // are unlinked here rather than freed by alarm_destroy.
    void TearDown() override
    {
        for (Alarm *a = context.alarms; a != nullptr; a = a->next)
            free(a->name);
        free(context.name);
        for (TestAlarm *t : alarms)
            delete t;
    }

    Alarm *make(int id, alarm_callback_t cb = record_callback)
    {
        TestAlarm *t = new TestAlarm;
        t->id = id;
        t->fired = &fired;
        alarms.push_back(t);
        alarm_init(&t->alarm, &context, ("a" + std::to_string(id)).c_str(), cb, t);
        return &t->alarm;
    }

    std::vector<int> run_until(Clock until)
    {
        fired.calls.clear();
        Clock clk = until;
        alarm_context_dispatch(&context, clk);
        std::vector<int> order;
        for (auto &c : fired.calls)
            order.push_back(c.first);
        return order;
    }
};

}  // namespace

TEST_F(AlarmTest, EmptyContextIsNeverDue)
{
    EXPECT_EQ(alarm_context_next_pending_clk(&context), CLOCK_MAX);
    EXPECT_EQ(context.next_pending_alarm_idx, -1);
    EXPECT_TRUE(run_until(0xffefffff).empty());
}

TEST_F(AlarmTest, EqualClockSetFirstRunsFirstWhileCached)
{
    Alarm *a = make(1), *b = make(2);
    alarm_set(a, 100);
    alarm_set(b, 100);  // equal: does not take the cache
    EXPECT_EQ(context.next_pending_alarm_idx, 0);
    EXPECT_EQ(run_until(100), (std::vector<int>{1, 2}));
}

TEST_F(AlarmTest, AfterRescanHigherIndexOfTieRunsFirst)
{
    Alarm *a = make(1), *b = make(2), *c = make(3);
    alarm_set(a, 50);
    alarm_set(b, 100);
    alarm_set(c, 100);
    alarm_unset(a);  // cached one removed: rescan; c (slot 0 now) moved from last
    // c moved into slot 0, b stays in slot 1: the rescan takes the last of
    // the tie, b.
    EXPECT_EQ(context.pending_alarms[0].alarm, c);
    EXPECT_EQ(context.next_pending_alarm_idx, 1);
    EXPECT_EQ(run_until(100), (std::vector<int>{2, 3}));
}

TEST_F(AlarmTest, MovingCachedAlarmLaterRescans)
{
    Alarm *a = make(1), *b = make(2), *c = make(3);
    alarm_set(a, 10);
    alarm_set(b, 30);
    alarm_set(c, 20);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 10u);
    alarm_set(a, 40);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 20u);
    EXPECT_EQ(context.pending_alarms[context.next_pending_alarm_idx].alarm, c);
    EXPECT_EQ(run_until(100), (std::vector<int>{3, 2, 1}));
}

TEST_F(AlarmTest, MovingPendingAlarmEarlierTakesCache)
{
    Alarm *a = make(1), *b = make(2);
    alarm_set(a, 10);
    alarm_set(b, 30);
    alarm_set(b, 5);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 5u);
    EXPECT_EQ(context.pending_alarms[context.next_pending_alarm_idx].alarm, b);
}

TEST_F(AlarmTest, UnsetOnlyAlarmEmptiesCache)
{
    Alarm *a = make(1);
    alarm_set(a, 10);
    alarm_unset(a);
    EXPECT_EQ(context.num_pending_alarms, 0u);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), CLOCK_MAX);
    EXPECT_EQ(context.next_pending_alarm_idx, -1);
    EXPECT_EQ(a->pending_idx, -1);
    alarm_unset(a);  // not pending: nothing happens
    EXPECT_EQ(context.num_pending_alarms, 0u);
}

TEST_F(AlarmTest, UnsetEntryZeroMovesLastIntoSlotAndCacheFollows)
{
    Alarm *a = make(1), *b = make(2), *c = make(3);
    alarm_set(a, 30);
    alarm_set(b, 20);
    alarm_set(c, 10);  // cached, at slot 2
    ASSERT_EQ(context.next_pending_alarm_idx, 2);
    alarm_unset(a);
    EXPECT_EQ(context.num_pending_alarms, 2u);
    EXPECT_EQ(context.pending_alarms[0].alarm, c);
    EXPECT_EQ(c->pending_idx, 0);
    EXPECT_EQ(context.next_pending_alarm_idx, 0);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 10u);
}

TEST_F(AlarmTest, LateCallbackReceivesOffset)
{
    Alarm *a = make(1);
    alarm_set(a, 100);
    run_until(105);
    ASSERT_EQ(fired.calls.size(), 1u);
    EXPECT_EQ(fired.calls[0].second, 5u);
}

TEST_F(AlarmTest, TwoHundredFiftySeventhAlarmRefused)
{
    LogCapture log;
    for (int i = 0; i < ALARM_CONTEXT_MAX_PENDING_ALARMS; i++)
        alarm_set(make(i), 1000 + i);
    Alarm *extra = make(999);
    alarm_set(extra, 1);
    EXPECT_EQ(context.num_pending_alarms, 256u);
    EXPECT_EQ(extra->pending_idx, -1);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 1000u);
    EXPECT_NE(log.text().find("alarm_set(): Too many alarms set!"), std::string::npos);
}

TEST_F(AlarmTest, ShiftMovesPendingClocksButNotAnEmptyCache)
{
    alarm_context_shift(&context, 1000, -1);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), CLOCK_MAX);
    Alarm *a = make(1), *b = make(2);
    alarm_set(a, 5000);
    alarm_set(b, 7000);
    alarm_context_shift(&context, 1000, -1);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 4000u);
    EXPECT_EQ(context.pending_alarms[b->pending_idx].clk, 6000u);
    alarm_context_shift(&context, 1000, 0);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 4000u);
    alarm_context_shift(&context, 500, 1);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 4500u);
}

TEST_F(AlarmTest, DispatchRereadsClockAdvancedByCallback)
{
    // A callback that steals cycles advances the clock; alarms that became
    // due meanwhile run in the same dispatch.
    static Clock clk;
    static Alarm *second;
    clk = 100;
    struct Cb {
        static void advance(Clock, void *data)
        {
            TestAlarm *t = static_cast<TestAlarm *>(data);
            t->fired->calls.push_back({t->id, 0});
            alarm_unset(&t->alarm);
            clk += 10;
        }
    };
    Alarm *a = make(1, Cb::advance);
    second = make(2);
    alarm_set(a, 100);
    alarm_set(second, 108);
    alarm_context_dispatch(&context, clk);
    ASSERT_EQ(fired.calls.size(), 2u);
    EXPECT_EQ(fired.calls[1].first, 2);
    EXPECT_EQ(fired.calls[1].second, 2u);  // ran at 110 for 108
}

namespace {
int runaway_calls;
void runaway_same_clock(Clock, void *data)
{
    // Re-arms itself at its own clock: would run forever.
    TestAlarm *t = static_cast<TestAlarm *>(data);
    runaway_calls++;
    alarm_set(&t->alarm, t->alarm.context->pending_alarms[t->alarm.pending_idx].clk);
}
void runaway_noop(Clock, void *)
{
    runaway_calls++;
}
}  // namespace

TEST_F(AlarmTest, RunawayCallbackIsLoggedAndUnset)
{
    LogCapture log;
    runaway_calls = 0;
    Alarm *a = make(1, runaway_noop);
    Alarm *b = make(2, runaway_same_clock);
    Alarm *c = make(3, runaway_same_clock);
    Alarm *ok = make(4);
    alarm_set(a, 10);
    alarm_set(b, 20);
    alarm_set(c, 20);  // ties with b: the two would take turns in the cache
    alarm_set(ok, 30);
    Clock clk = 40;
    alarm_context_dispatch(&context, clk);  // must return
    EXPECT_EQ(runaway_calls, 3);
    EXPECT_EQ(a->pending_idx, -1);
    EXPECT_EQ(b->pending_idx, -1);
    EXPECT_EQ(c->pending_idx, -1);
    ASSERT_EQ(fired.calls.size(), 1u);
    EXPECT_EQ(fired.calls[0].first, 4);
    std::string text = log.text();
    EXPECT_NE(text.find("alarm `a1'"), std::string::npos);
    EXPECT_NE(text.find("alarm `a2'"), std::string::npos);
    EXPECT_NE(text.find("alarm `a3'"), std::string::npos);
}

TEST_F(AlarmTest, MovingItselfLaterIsNoRunaway)
{
    LogCapture log;
    struct Cb {
        static void periodic(Clock, void *data)
        {
            TestAlarm *t = static_cast<TestAlarm *>(data);
            t->fired->calls.push_back({t->id, 0});
            Clock now = t->alarm.context->pending_alarms[t->alarm.pending_idx].clk;
            alarm_set(&t->alarm, now + 7);
        }
    };
    Alarm *a = make(1, Cb::periodic);
    alarm_set(a, 0);
    Clock clk = 70;
    alarm_context_dispatch(&context, clk);
    EXPECT_EQ(fired.calls.size(), 11u);  // 0, 7, ..., 70
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 77u);
    EXPECT_EQ(log.text().find("alarm_context_dispatch"), std::string::npos);
}

namespace {
Clock rebase_clk;
void rebasing_callback(Clock, void *data)
{
    // As the VIC-II's frame alarm does: re-arm one line later, then the
    // frame hook's clock guard moves the whole domain back.
    TestAlarm *t = static_cast<TestAlarm *>(data);
    t->fired->calls.push_back({t->id, 0});
    AlarmContext *context = t->alarm.context;
    alarm_set(&t->alarm, context->pending_alarms[t->alarm.pending_idx].clk + 63);
    alarm_context_shift(context, 1000000, -1);
    rebase_clk -= 1000000;
}
}  // namespace

TEST_F(AlarmTest, RebaseInsideCallbackIsNoRunaway)
{
    LogCapture log;
    Alarm *a = make(1, rebasing_callback);
    rebase_clk = 5000000;
    alarm_set(a, 5000000);
    alarm_context_dispatch(&context, rebase_clk);
    EXPECT_EQ(fired.calls.size(), 1u);
    ASSERT_GE(a->pending_idx, 0);
    EXPECT_EQ(context.pending_alarms[a->pending_idx].clk - rebase_clk, 63u);
    EXPECT_EQ(log.text().find("alarm_context_dispatch"), std::string::npos);
}

// Moving the cached alarm onto another alarm's clock after a rebase still
// rescans, so the tie goes to the higher table index.
TEST_F(AlarmTest, MoveAfterShiftKeepsTheTieRule)
{
    Alarm *a = make(1);
    Alarm *b = make(2);
    alarm_set(a, 1100);
    alarm_set(b, 1200);
    alarm_set(a, 1150);  // still the earliest: no rescan needed
    EXPECT_EQ(context.next_pending_alarm_idx, 0);
    alarm_context_shift(&context, 1000, -1);
    alarm_set(a, 200);  // ties with b (index 1) at 200
    EXPECT_EQ(context.next_pending_alarm_idx, 1);
    EXPECT_EQ(run_until(200), (std::vector<int>{2, 1}));
}

// The cached alarm re-armed earlier than every other one keeps the cache;
// re-armed onto the clock of another, the rescan's tie rule decides.
TEST_F(AlarmTest, RearmingTheCachedAlarm)
{
    Alarm *a = make(1);
    Alarm *b = make(2);
    Alarm *c = make(3);
    alarm_set(b, 500);
    alarm_set(a, 100);
    alarm_set(c, 900);
    alarm_set(a, 499);
    EXPECT_EQ(context.next_pending_alarm_idx, 1);
    EXPECT_EQ(alarm_context_next_pending_clk(&context), 499u);
    alarm_set(a, 500);  // a (index 1) ties with b (index 0): a is last
    EXPECT_EQ(context.next_pending_alarm_idx, 1);
    alarm_set(b, 100);  // not cached, earlier than the cache: takes it
    EXPECT_EQ(context.next_pending_alarm_idx, 0);
    alarm_set(b, 500);  // back onto a's clock: a (index 1) is last
    EXPECT_EQ(context.next_pending_alarm_idx, 1);
    EXPECT_EQ(run_until(1000), (std::vector<int>{1, 2, 3}));
}

TEST(AlarmLifecycle, NewAndDestroyKeepListConsistent)
{
    AlarmContext *context = alarm_context_new("MainCPU");
    EXPECT_STREQ(context->name, "MainCPU");
    Alarm *a = alarm_new(context, "A", record_callback);
    Alarm *b = alarm_new(context, "B", record_callback);
    Alarm *c = alarm_new(context, "C", record_callback);
    EXPECT_EQ(context->alarms, c);  // newest first
    alarm_set(a, 5);
    alarm_set(b, 6);
    alarm_destroy(b);  // pending: unset first
    EXPECT_EQ(context->num_pending_alarms, 1u);
    EXPECT_EQ(context->alarms, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    alarm_context_destroy(context);  // frees a and c too
}

// Reference model: a plain list of (alarm, clock, order key). The table's
// order is reproduced exactly (append, last-into-slot), and the scheduler's
// choice among ties is computed the same way the context does. The model
// checks the invariant that matters to chips: every due alarm runs exactly
// when its clock has come, earliest first, and which one of a tie runs is
// the one the model predicts.
namespace {

struct ModelEntry {
    int id;
    Clock clk;
};

struct Model {
    std::vector<ModelEntry> table;
    int cached = -1;
    Clock cached_clk = CLOCK_MAX;

    int find(int id)
    {
        for (size_t i = 0; i < table.size(); i++)
            if (table[i].id == id)
                return (int)i;
        return -1;
    }
    void rescan()
    {
        cached = -1;
        cached_clk = CLOCK_MAX;
        for (size_t i = 0; i < table.size(); i++)
            if (table[i].clk <= cached_clk) {
                cached_clk = table[i].clk;
                cached = (int)i;
            }
    }
    void set(int id, Clock clk)
    {
        int i = find(id);
        if (i < 0) {
            if (table.size() >= 256)
                return;
            table.push_back({id, clk});
            if (clk < cached_clk) {
                cached_clk = clk;
                cached = (int)table.size() - 1;
            }
        } else {
            table[i].clk = clk;
            if (clk < cached_clk || i == cached)
                rescan();
        }
    }
    void unset(int id)
    {
        int i = find(id);
        if (i < 0)
            return;
        if (table.size() <= 1) {
            table.clear();
            cached = -1;
            cached_clk = CLOCK_MAX;
            return;
        }
        int last = (int)table.size() - 1;
        if (i != last)
            table[i] = table[last];
        table.pop_back();
        if (cached == i)
            rescan();
        else if (cached == last)
            cached = i;
    }
};

}  // namespace

TEST_F(AlarmTest, RandomOperationsMatchReferenceModel)
{
    std::mt19937 rng(12345);
    constexpr int N = 400;  // more alarms than slots, so refusals happen too
    std::vector<Alarm *> all;
    for (int i = 0; i < N; i++)
        all.push_back(make(i));

    Model model;
    int refusals = 0;
    std::map<int, Clock> pending;  // the plain view: which alarm is due when
    Clock now = 0;
    LogCapture log;  // refusals are expected; keep them out of the output

    int max_pending = 0;
    for (int step = 0; step < 20000; step++) {
        // Every 5000 steps a burst of sets alone fills the table to its limit.
        int op = (step % 5000) < 800 ? (int)(rng() % 6) : (int)(rng() % 10);
        int id = (int)(rng() % N);
        if (op < 6) {
            Clock clk = now + (rng() % 64);  // narrow range: many ties
            alarm_set(all[id], clk);
            model.set(id, clk);
            if (pending.count(id) || pending.size() < 256)
                pending[id] = clk;
            else
                refusals++;
        } else if (op < 8) {
            alarm_unset(all[id]);
            model.unset(id);
            pending.erase(id);
        } else {
            now += rng() % 16;
            // Dispatch the model the way the context does.
            std::vector<std::pair<int, Clock>> expected;
            while (now >= model.cached_clk) {
                ModelEntry e = model.table[model.cached];
                expected.push_back({e.id, now - e.clk});
                model.unset(e.id);
            }
            fired.calls.clear();
            alarm_context_dispatch(&context, now);
            ASSERT_EQ(fired.calls, expected) << "step " << step;
            // Independently of the table layout: exactly the due alarms ran,
            // earliest first.
            Clock last = 0;
            for (auto &call : fired.calls) {
                ASSERT_TRUE(pending.count(call.first));
                Clock due = pending[call.first];
                ASSERT_LE(due, now);
                ASSERT_GE(due, last);
                last = due;
                pending.erase(call.first);
            }
            for (auto &p : pending)
                ASSERT_GT(p.second, now);
        }
        max_pending = std::max(max_pending, (int)pending.size());
        ASSERT_EQ(context.num_pending_alarms, pending.size());
        Clock min_clk = CLOCK_MAX;
        for (auto &p : pending)
            min_clk = std::min(min_clk, p.second);
        ASSERT_EQ(alarm_context_next_pending_clk(&context), min_clk);
        ASSERT_EQ(context.num_pending_alarms, model.table.size());
        ASSERT_EQ(alarm_context_next_pending_clk(&context), model.cached_clk);
        if (model.cached >= 0) {
            ASSERT_EQ(context.pending_alarms[context.next_pending_alarm_idx].alarm,
                      all[model.table[model.cached].id]);
        }
        for (size_t i = 0; i < model.table.size(); i++) {
            ASSERT_EQ(context.pending_alarms[i].alarm, all[model.table[i].id]);
            ASSERT_EQ(context.pending_alarms[i].clk, model.table[i].clk);
            ASSERT_EQ(all[model.table[i].id]->pending_idx, (int)i);
        }
    }
    EXPECT_GT(refusals, 0) << "most pending: " << max_pending;
}
