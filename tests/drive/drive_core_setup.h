// The program's two drives for the tests of the drive core and its
// settings: the settings and options registered once per suite, and before
// each test both drive contexts taken down and set up afresh, with the DOS
// ROMs from the shared data folder.
#pragma once

#include <gtest/gtest.h>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "../support/testdata.h"

// Once per test suite.
inline void drive_core_register()
{
    resources_init("C64");
    sysfile_init("C64");
    ASSERT_EQ(sysfile_resources_init(), 0);
    ASSERT_EQ(drive_resources_init(), 0);
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(drive_cmdline_options_init(), 0);
    drive_setup_context();
    resources_set_defaults();
}

// Before each test (its caller has checked that the ROMs are there); the
// drives are not yet initialised.
inline void drive_core_restart()
{
    ASSERT_EQ(resources_set_value("Directory", testdata_path("roms/DRIVES").c_str()), 0);
    drive_shutdown_for_tests();
    drive_setup_context();
    drivecpu_init(&drive0_context);
    drivecpu_init(&drive1_context);
}
