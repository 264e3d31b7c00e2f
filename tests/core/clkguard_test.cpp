// Clock overflow guard: the limit, the amount, callback order and a full
// rebase of an alarm context.
#include "core/clkguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/alarm.h"

namespace {

// Checks that a clock reaching its limit is pulled back and that dependents hear of it. A guard
// holds a pointer to the test's own clock variable, and `clk_guard_prevent_overflow` lowers that
// variable, passes the amount to each callback and returns it. The callbacks report through
// `order` and `seen_amount`, which outlive a test, so `order` is cleared before each run that
// inspects it.
std::vector<int> order;
Clock seen_amount;

void cb_a(Clock amount, void *)
{
    order.push_back(1);
    seen_amount = amount;
}

void cb_b(Clock, void *)
{
    order.push_back(2);
}

// The -1 moves pending alarms down by the amount, in step with the clock.
void shift_context(Clock amount, void *data)
{
    alarm_context_shift(static_cast<AlarmContext *>(data), amount, -1);
}

void nop_callback(Clock, void *) {}

}  // namespace

TEST(ClkGuard, BelowLimitLeftAlone)
{
    Clock clk = CLKGUARD_LIMIT - 1;
    ClkGuard guard;
    clk_guard_init(&guard, &clk, CLKGUARD_LIMIT);
    clk_guard_add_callback(&guard, cb_a, nullptr);
    order.clear();
    EXPECT_EQ(clk_guard_prevent_overflow(&guard), 0u);
    EXPECT_EQ(clk, CLKGUARD_LIMIT - 1);
    EXPECT_TRUE(order.empty());
    // Free only the callback list; the guard itself is on the stack.
    free(guard.callbacks);
}

TEST(ClkGuard, BaseZeroSubtractsLimitLessHeadroomCallbacksNewestFirst)
{
    Clock clk = CLKGUARD_LIMIT;
    ClkGuard *guard = clk_guard_new(&clk, CLKGUARD_LIMIT);
    clk_guard_add_callback(guard, cb_a, nullptr);
    clk_guard_add_callback(guard, cb_b, nullptr);
    order.clear();
    Clock amount = clk_guard_prevent_overflow(guard);
    // With no base set the amount is not rounded, so a clock exactly at the limit lands exactly on
    // 0xfffff.
    EXPECT_EQ(amount, CLKGUARD_LIMIT - 0xfffffu);
    EXPECT_EQ(seen_amount, amount);
    EXPECT_EQ(clk, 0xfffffu);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    clk_guard_destroy(guard);
}

TEST(ClkGuard, RebaseWithFrameBaseKeepsPhaseAndAlarmDistances)
{
    constexpr Clock PAL_FRAME = 19656;  // 63 x 312
    Clock clk = CLKGUARD_LIMIT + 1234;
    ClkGuard *guard = clk_guard_new(&clk, CLKGUARD_LIMIT);
    clk_guard_set_clk_base(guard, PAL_FRAME);
    EXPECT_EQ(clk_guard_get_clk_base(guard), PAL_FRAME);

    AlarmContext *context = alarm_context_new("MainCPU");
    clk_guard_add_callback(guard, shift_context, context);
    Alarm *a = alarm_new(context, "A", nop_callback);
    Alarm *b = alarm_new(context, "B", nop_callback);
    alarm_set(a, clk + 5);
    alarm_set(b, clk + 100000);

    Clock before = clk;
    Clock amount = clk_guard_prevent_overflow(guard);
    ASSERT_NE(amount, 0u);
    EXPECT_EQ(amount % PAL_FRAME, 0u);
    EXPECT_EQ(clk % PAL_FRAME, before % PAL_FRAME);
    EXPECT_GE(clk, 0xfffffu);
    // The clock started 1234 cycles past the limit, and that excess survives the subtraction, so
    // the upper bound is widened by it.
    EXPECT_LT(clk, 0xfffffu + PAL_FRAME + 1234);
    EXPECT_EQ(before - clk, amount);
    EXPECT_EQ(context->pending_alarms[a->pending_idx].clk - clk, 5u);
    EXPECT_EQ(context->pending_alarms[b->pending_idx].clk - clk, 100000u);
    EXPECT_EQ(alarm_context_next_pending_clk(context), clk + 5);

    // Right at the limit the rebased clock lands in the first frame above the
    // headroom.
    clk = CLKGUARD_LIMIT;
    // Both alarms still hold times from the first rebase, which do not fit a clock put back at the
    // limit. Unsetting them also lets the last check see an empty context, reported as
    // `CLOCK_MAX`.
    alarm_unset(a);
    alarm_unset(b);
    clk_guard_prevent_overflow(guard);
    EXPECT_GE(clk, 0xfffffu);
    EXPECT_LT(clk, 0xfffffu + PAL_FRAME);
    EXPECT_EQ(alarm_context_next_pending_clk(context), CLOCK_MAX);

    alarm_context_destroy(context);
    clk_guard_destroy(guard);
}
