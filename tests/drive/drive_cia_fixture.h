// The program's two drive contexts set up as the drive core does (no ROMs,
// no memory map), with the serial bus cleared and the drives' catch-up
// replaced by nothing, for the drive CIA and WD1770 tests.
#pragma once

#include <gtest/gtest.h>

#include "drive/cia1571d.h"
#include "drive/cia1581d.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/iecbus.h"
#include "drive/wd1770.h"
#include "machine/cia.h"

class DriveChipFixture : public ::testing::Test {
protected:
    DriveCpuContext *ctx0 = &drive0_context;
    DriveCpuContext *ctx1 = &drive1_context;
    IecBusState *bus = iec_get_bus_state();

    static void no_run(int, Clock) {}

    void SetUp() override
    {
        static bool built;
        if (!built) {
            cia_build_timer_table();
            drive_setup_context();
            drivecpu_init(ctx0);
            drivecpu_init(ctx1);
            built = true;
        }
        iec_set_drive_runner(no_run);
        iec_bus_init();
        for (int dnr = 0; dnr < 2; dnr++) {
            drive_clk[dnr] = 100;
            drive[dnr].read_only = 0;
            drive[dnr].led_on = 0;
        }
        for (DriveCpuContext *c : {ctx0, ctx1}) {
            cia1571_reset(c);
            cia1581_reset(c);
            wd1770_reset_context(c);
        }
    }
    // Moves drive dnr's clock on and runs its due alarms.
    void run(int dnr, Clock cycles)
    {
        DriveCpuContext *c = drivecpu_context(dnr);
        for (Clock i = 0; i < cycles; i++) {
            (*c->clock)++;
            alarm_context_dispatch(c->alarms, *c->clock);
        }
    }
};
