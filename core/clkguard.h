// Keeps a 32-bit cycle counter from wrapping: past the limit the clock moves
// back by a multiple of the frame length and every registered module moves
// its own stored clocks by the same amount.
#pragma once

#include "core/types.h"

constexpr Clock CLKGUARD_LIMIT = 0xffefffffu;

typedef void (*clk_guard_callback_t)(Clock amount, void *data);

struct ClkGuardCallback {
    clk_guard_callback_t function;
    void *data;
    ClkGuardCallback *next;
};

struct ClkGuard {
    Clock *clk;
    Clock base;   // 0, or the cycles of one frame
    Clock limit;  // 0xffefffff throughout this program
    ClkGuardCallback *callbacks;  // newest first
};

void clk_guard_init(ClkGuard *guard, Clock *clk, Clock limit);
ClkGuard *clk_guard_new(Clock *clk, Clock limit);
void clk_guard_destroy(ClkGuard *guard);
void clk_guard_set_clk_base(ClkGuard *guard, Clock base);
Clock clk_guard_get_clk_base(const ClkGuard *guard);
void clk_guard_add_callback(ClkGuard *guard, clk_guard_callback_t function, void *data);
Clock clk_guard_prevent_overflow(ClkGuard *guard);
