// Clock overflow guard: once per frame the owner of a clock domain asks
// whether its 32-bit cycle counter has passed the limit; if so the counter
// moves back by a large multiple of the frame length (so the beam stays at
// the same place in its frame) and every module that keeps clocks of that
// domain is told the amount, newest registration first.
//
// The amount leaves the clock at least 0xfffff above zero, so clocks that
// modules remember from the recent past (last interrupt, last access) stay
// representable after the shift.
#include "core/clkguard.h"

#include <cstdlib>

#include "core/util.h"

// Room kept below the rebased clock for clocks from the recent past.
static constexpr Clock CLKGUARD_HEADROOM = 0xfffff;

void clk_guard_init(ClkGuard *guard, Clock *clk, Clock limit)
{
    guard->clk = clk;
    guard->base = 0;
    guard->limit = limit;
    guard->callbacks = nullptr;
}

ClkGuard *clk_guard_new(Clock *clk, Clock limit)
{
    ClkGuard *guard = static_cast<ClkGuard *>(xmalloc(sizeof(ClkGuard)));
    clk_guard_init(guard, clk, limit);
    return guard;
}

void clk_guard_destroy(ClkGuard *guard)
{
    if (guard == nullptr)
        return;
    ClkGuardCallback *cb = guard->callbacks;
    while (cb != nullptr) {
        ClkGuardCallback *next = cb->next;
        free(cb);
        cb = next;
    }
    free(guard);
}

void clk_guard_set_clk_base(ClkGuard *guard, Clock base)
{
    guard->base = base;
}

Clock clk_guard_get_clk_base(const ClkGuard *guard)
{
    return guard->base;
}

void clk_guard_add_callback(ClkGuard *guard, clk_guard_callback_t function, void *data)
{
    ClkGuardCallback *cb = static_cast<ClkGuardCallback *>(xmalloc(sizeof(ClkGuardCallback)));
    cb->function = function;
    cb->data = data;
    cb->next = guard->callbacks;
    guard->callbacks = cb;
}

Clock clk_guard_prevent_overflow(ClkGuard *guard)
{
    if (*guard->clk < guard->limit)
        return 0;

    Clock amount = guard->limit - CLKGUARD_HEADROOM;
    if (guard->base != 0)
        amount = (amount / guard->base) * guard->base;

    *guard->clk -= amount;
    for (ClkGuardCallback *cb = guard->callbacks; cb != nullptr; cb = cb->next)
        cb->function(amount, cb->data);
    return amount;
}
