// Speed of the drive CPU: the instruction mix of cpu_bench (bench/cpu_mix.h)
// run by drivecpu_execute over a 1541's memory map, from drive RAM and from
// the ROM window (BM_DriveCpuMix/0 and /1, emulated drive MHz, to compare
// with BM_Cpu6510Mix of cpu_bench, the bare core); the cost of
// drivecpu_execute calls of 1 to 8 main cycles (BM_DriveExecuteCall, ns per
// call); and a call with nothing due (BM_DriveExecuteNothingDue).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/cpu_mix.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "machine/maincpu.h"

namespace {

// A 1541 running the mix at base (in RAM at $0200 or in the ROM at $C200),
// one drive cycle per main cycle.
DriveCpuContext *bench_drive(WORD base)
{
    static bool set_up = false;
    if (!set_up) {
        drive_setup_context();
        drivecpu_init(&drive0_context);
        set_up = true;
    }
    DriveCpuContext *ctx = &drive0_context;
    DriveState *d = ctx->drive;
    d->type = DRIVE_TYPE_1541;
    d->log = LOG_HANDLE_NONE;
    drivemem_init(ctx, DRIVE_TYPE_1541);
    std::memset(ctx->ram, 0, sizeof ctx->ram);
    if (base < 0x2000)
        cpu_mix_place(ctx->ram + base, base);
    else
        cpu_mix_place(d->rom + (base & 0x7fff), base);
    cpu_mix_zero_page(ctx->ram);
    drivecpu_set_sync_factor(ctx, 0x10000);
    ctx->registers = CpuRegisters{};
    ctx->registers.pc = base;
    ctx->registers.sp = 0xff;
    ctx->registers.z = 1;
    ctx->interrupts.pending = 0;
    ctx->last_sync_clock = 0;
    ctx->overshoot = 0;
    ctx->sync_fraction = 0;
    *ctx->clock = 0;
    maincpu_clk = 0;
    return ctx;
}

bool bench_still_running(const DriveCpuContext *ctx, WORD base)
{
    Cpu6510Regs r{};
    r.pc = ctx->registers.pc;
    r.sp = ctx->registers.sp;
    return cpu_mix_still_running(r, base);
}

void BM_DriveCpuMix(benchmark::State &state)
{
    WORD base = state.range(0) ? 0xc200 : 0x0200;
    DriveCpuContext *ctx = bench_drive(base);
    Clock target = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        target += 400000;
        drivecpu_execute(ctx, target);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!bench_still_running(ctx, base))
        state.SkipWithError("the program left its loop");
    double mhz = secs > 0 ? (double)*ctx->clock / secs / 1e6 : 0.0;
    char label[64];
    std::snprintf(label, sizeof label, "%s: %.0f emulated MHz", base < 0x2000 ? "RAM" : "ROM", mhz);
    state.SetLabel(label);
    state.counters["emulated_MHz"] = benchmark::Counter((double)*ctx->clock / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DriveCpuMix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What one catch-up of a few main cycles costs, as the bus modules ask for
// at every access of the machine to the serial bus.
void BM_DriveExecuteCall(benchmark::State &state)
{
    Clock step = (Clock)state.range(0);
    DriveCpuContext *ctx = bench_drive(0xc200);
    Clock target = 0;
    for (auto _ : state) {
        target += step;
        drivecpu_execute(ctx, target);
    }
    if (!bench_still_running(ctx, 0xc200))
        state.SkipWithError("the program left its loop");
    state.counters["ns_per_call"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DriveExecuteCall)->DenseRange(1, 8);

void BM_DriveExecuteNothingDue(benchmark::State &state)
{
    DriveCpuContext *ctx = bench_drive(0xc200);
    drivecpu_execute(ctx, 1000);
    for (auto _ : state) {
        drivecpu_execute(ctx, 1000);
        benchmark::DoNotOptimize(ctx->last_sync_clock);
    }
}
BENCHMARK(BM_DriveExecuteNothingDue);

}  // namespace

BENCHMARK_MAIN();
