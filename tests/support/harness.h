// Runs the headless harness tools/orba-run of this build tree as a child
// process, with an argument vector (no shell), for tests that drive the whole
// machine from the outside.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int status = -1;     // exit status; -1 when it did not exit normally
    std::string output;  // stdout and stderr together
};

std::string harness_path();
RunResult run_harness(const std::vector<std::string> &args);
