// What the whole-machine benchmarks share: running "orba-run --warp" with the
// shared ROM images and reading the speed multiple it reports.
//
// The harness binary is found beside this benchmark's build tree
// (ORBA_BINARY_DIR, else ".." from <build>/bench); the ROMs through
// ORBA_TESTDATA, else ../shared beside the checkout, as the tests use.
#pragma once

#include <string>
#include <vector>

// Speed multiple over real time (emulated seconds / host seconds) of one
// warp run of `frames` frames with the given orba options, or a negative
// value when the harness failed.
double bench_harness_speed(int frames, const std::vector<std::string> &options);
// One such run, its standard output in output (when not null): 0, or -1
// when the harness failed.
int bench_harness_run(int frames, const std::vector<std::string> &options, std::string *output);
