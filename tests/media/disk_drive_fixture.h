// A fixture for the tests of the virtual drive's layers: one formatted
// image file in a temporary folder, open on a temporary drive, which is
// closed again after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "disk_fixture.h"

class DiskDriveTest : public ::testing::Test {
protected:
    DiskTempDir dir;
    std::string path;
    Vdrive *drive = nullptr;

    // A formatted image of the type (a D64 with the given track count) as
    // the folder's file `name`, opened on the drive (read-only when asked).
    void open_formatted(const std::string &name, int type, int tracks = 35, int read_only = 0)
    {
        path = dir.file(name);
        disk_make_formatted(path, type, tracks);
        drive = vdrive_open_image_temporary(path.c_str(), read_only);
        ASSERT_NE(drive, nullptr);
    }
    void TearDown() override
    {
        if (drive)
            vdrive_close_image_temporary(drive);
    }
};
