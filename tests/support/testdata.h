// Where the tests find data that the repository may not ship (ROM images,
// third-party CPU suites): $ORBA_TESTDATA, else ../shared beside the checkout.
#pragma once

#include <string>

// Full path of a file below the test data folder ("roms/C64/kernal").
std::string testdata_path(const std::string &relative);

// True when the file exists; tests that need it call GTEST_SKIP otherwise.
bool testdata_exists(const std::string &relative);

// Folder of the build tree (for the harness binaries: <dir>/tools/orba-run).
std::string test_binary_dir();

// Skips the current test with a clear message when a data file is absent.
#define ORBA_REQUIRE_TESTDATA(rel)                                                    \
    do {                                                                              \
        if (!testdata_exists(rel))                                                    \
            GTEST_SKIP() << "test data " << testdata_path(rel)                        \
                         << " not found (set ORBA_TESTDATA to the shared data folder)"; \
    } while (0)
