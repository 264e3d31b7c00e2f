// What the whole-machine benchmarks share: running "orba-run --warp" with the
// shared ROM images and reading the speed multiple it reports, and the disk
// program they load.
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
// The same with options of the harness itself (such as --type TEXT) before
// the orba options.
double bench_harness_speed_with(const std::vector<std::string> &harness_options, int frames,
                                const std::vector<std::string> &options);

// The same run with the harness of another build tree (its binary dir) and
// extra harness arguments before the orba options (--dump, --screenshot).
double bench_harness_speed_in(const std::string &binary_dir, int frames, const std::vector<std::string> &harness_args,
                              const std::vector<std::string> &options);

// The build tree of the harness run by bench_harness_speed.
std::string bench_binary_dir();

// Writes to `path` a D64 image whose one file "G1" is a BASIC line
// "10 SYS2061" followed by machine code that starts a SID voice and then
// loops for ever, storing to screen and colour RAM and setting the voice's
// pitch from the raster line. False when the file cannot be written.
bool bench_write_disk_program(const std::string &path);

// One such run, its standard output in output (when not null): 0, or -1
// when the harness failed.
int bench_harness_run(int frames, const std::vector<std::string> &options, std::string *output);
