// Warp speed of the booted machine with a hardware-level 1581 on unit 8
// (which has no idle trap: its DOS runs on the drive CPU all the time):
// idle at the READY prompt, and while the Kernal loads a 100-block program
// from a D81 through the drive's DOS (typed LOAD; it takes most of the run).
// Reports the speed multiple over real time that orba-run measured.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_harness.h"
#include "tests/media/disk_fixture.h"

namespace {

// A D81 holding "LOOP" (10 GOTO 10), padded to 100 blocks.
std::string bench_make_d81(DiskTempDir &dir)
{
    std::string path = dir.file("bench.d81");
    disk_make_formatted(path, DISK_IMAGE_TYPE_D81, 80, "BENCH", "81");
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    if (drive == nullptr)
        return "";
    std::vector<unsigned char> program = {0x01, 0x08, 0x08, 0x08, 0x0a, 0x00, 0x89, '1', '0', 0x00, 0x00, 0x00};
    program.resize(100 * 254, 0xea);
    int rc = disk_save(drive, "LOOP", program);
    vdrive_close_image_temporary(drive);
    return rc == 0 ? path : "";
}

void bench_1581(benchmark::State &state, const std::string &typed, const std::vector<std::string> &extra)
{
    std::vector<std::string> options = {"+sound", "-drive8type", "1581", "-truedrive"};
    options.insert(options.end(), extra.begin(), extra.end());
    double speed = 0.0;
    for (auto _ : state) {
        speed = typed.empty() ? bench_harness_speed((int)state.range(0), options)
                              : bench_harness_speed_with({"--type", typed}, (int)state.range(0), options);
        if (speed < 0) {
            state.SkipWithError("orba-run failed (ROMs or harness missing?)");
            return;
        }
    }
    state.counters["speed_x_realtime"] = speed;
}

void BM_1581IdleWarpSpeed(benchmark::State &state)
{
    bench_1581(state, "", {});
}

void BM_1581LoadingWarpSpeed(benchmark::State &state)
{
    DiskTempDir dir;
    std::string image = bench_make_d81(dir);
    if (image.empty()) {
        state.SkipWithError("could not make the D81 image");
        return;
    }
    bench_1581(state, "LOAD\"LOOP\",8\n", {"-8", image});
}

// 3000 frames: one minute of emulated PAL time, boot included.
BENCHMARK(BM_1581IdleWarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
// 2500 frames: the boot and then the load of 25 KB, which the Kernal's
// serial protocol spreads over the rest of the run.
BENCHMARK(BM_1581LoadingWarpSpeed)->Arg(2500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
