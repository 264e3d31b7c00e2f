// The drives' CPU contexts (one per drive, units 8 and 9).
#pragma once

#include "core/types.h"

struct DriveCpuContext {
    int mynumber;  // 0 or 1
    Clock clk;     // the drive's own cycle counter
};
extern DriveCpuContext drive0_context;
extern DriveCpuContext drive1_context;

// Second start-up step of one context (its clock guard, alarms, chips).
void drivecpu_init(DriveCpuContext *ctx);
// Runs the drive until its clock reaches the drive time of main_clk.
void drivecpu_execute(DriveCpuContext *ctx, Clock main_clk);
// Runs every drive with true drive emulation on up to main_clk.
void drive_cpu_execute_all(Clock main_clk);
