// Speed of the booted machine with an 8050 idle on the IEEE-488 bus: runs
// "orba-run --warp" with the interface cartridge (a blank 4 KB image made
// here, so the machine boots to BASIC as without it), drive 8 an 8050 and
// true drive emulation on. These drives have no idle trap: the DOS runs
// every cycle, and the controller adds one alarm per 30000 drive cycles.
// BM_IeeeDriveWarpSpeed/0 is the same machine without the drive, to
// compare. Reported as the speed multiple over real time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench_harness.h"

namespace {

std::string bench_blank_cartridge()
{
    char path[] = "/tmp/orba-ieee-cart-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "";
    std::string blank(0x1000, '\xff');
    bool ok = write(fd, blank.data(), blank.size()) == (ssize_t)blank.size();
    close(fd);
    return ok ? path : "";
}

void BM_IeeeDriveWarpSpeed(benchmark::State &state)
{
    std::string cart = bench_blank_cartridge();
    if (cart.empty()) {
        state.SkipWithError("cannot write the cartridge image");
        return;
    }
    std::vector<std::string> options = {"+sound", "-cartieee488", cart};
    if (state.range(0))
        options.insert(options.end(), {"-drive8type", "8050", "-truedrive"});
    double speed = 0.0;
    for (auto _ : state) {
        speed = bench_harness_speed(3000, options);
        if (speed < 0) {
            state.SkipWithError("orba-run failed (ROMs or harness missing?)");
            break;
        }
    }
    std::remove(cart.c_str());
    state.counters["speed_x_realtime"] = speed;
}

// 3000 frames: one minute of emulated PAL time, boot included.
BENCHMARK(BM_IeeeDriveWarpSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
