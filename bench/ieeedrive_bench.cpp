// Speed of the booted machine with an IEEE-488 drive idle on the bus: runs
// "orba-run --warp" with the interface cartridge (a blank 4 KB image made
// here, so the machine boots to BASIC as without it), drive 8 of the type
// in the argument (8050 or 2031) and true drive emulation on. These drives
// have no idle trap: the DOS runs every cycle; the 8050's controller adds
// one alarm per 30000 drive cycles, the 2031 has VIA2 and its disk
// mechanics instead. BM_IeeeDriveWarpSpeed/0 is the same machine without
// the drive, to compare. Reported as the speed multiple over real time. BM_FdcIdlePass
// is one pass of the controller over an empty job queue (ns per pass).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "bench_harness.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/fdc.h"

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
        options.insert(options.end(), {"-drive8type", std::to_string(state.range(0)), "-truedrive"});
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
BENCHMARK(BM_IeeeDriveWarpSpeed)
    ->Arg(0)
    ->Arg(DRIVE_TYPE_8050)
    ->Arg(DRIVE_TYPE_2031)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_FdcIdlePass(benchmark::State &state)
{
    static BYTE shared[0x1400];
    static BYTE rom[0x4000];
    drive_setup_context();
    drivecpu_init(&drive0_context);
    fdc_init(0, shared, rom);
    drive_clk[0] = 0;
    fdc_reset(0, DRIVE_TYPE_8050);
    fdc_state(0)->state = 4;  // past the start-up handshake
    FdcState *f = fdc_state(0);
    long passes = 0;
    for (auto _ : state) {
        drive_clk[0] = f->alarm_clk;
        alarm_context_dispatch(drive0_context.alarms, drive_clk[0]);
        passes++;
        if (drive_clk[0] > 0x40000000) {
            // What the clock guard does in the machine, kept out of the timing.
            state.PauseTiming();
            drive_clk[0] -= 0x40000000;
            alarm_context_shift(drive0_context.alarms, 0x40000000, -1);
            f->alarm_clk -= 0x40000000;
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(shared[3]);
    if (f->alarm_clk != drive_clk[0] + 30000)
        state.SkipWithError("the controller left its pass rhythm");
    state.counters["passes"] = (double)passes;
}
BENCHMARK(BM_FdcIdlePass);

}  // namespace

BENCHMARK_MAIN();
