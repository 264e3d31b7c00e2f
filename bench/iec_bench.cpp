// Cost of the drive VIA core's hot accesses and of the machine's serial
// bus accesses with a drive enabled. BM_IecCpuReadSameCycle is the bus read
// when the drive is already at the main clock (the catch-up returns at
// once); BM_IecCpuReadNewCycle moves the main clock each time, so every
// read asks the drive to catch up. Reported as nanoseconds per access.
#include <benchmark/benchmark.h>

#include "core/alarm.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/iecbus.h"
#include "drive/viacore.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"

namespace {

struct BenchVia {
    Clock clk = 1000;
    AlarmContext *actx = alarm_context_new("bench");
    InterruptStatus ints{};
    OpcodeInfo opinfo = 0;
    ViaContext via{};

    BenchVia()
    {
        interrupt_status_init(&ints, 5, &opinfo);
        interrupt_set_clock(&ints, &clk);
        via_setup_context(&via, 0, "Drive%dVia2", "VIA2D%d", 1, nullptr, nullptr);
        via_setup(&via, &clk, actx, &ints, nullptr, nullptr);
        via_reset(&via);
        via_store(&via, 11, 0x40);
        via_store(&via, 4, 0x20);
        via_store(&via, 5, 0x3a);
        via_store(&via, 14, 0xc0);
    }
    ~BenchVia() { alarm_context_destroy(actx); }
};

void BM_ViaTimerAndPortReads(benchmark::State &state)
{
    BenchVia b;
    for (auto _ : state) {
        b.clk += 4;
        alarm_context_dispatch(b.actx, b.clk);
        benchmark::DoNotOptimize(via_read(&b.via, 0));
        benchmark::DoNotOptimize(via_read(&b.via, 4));
        benchmark::DoNotOptimize(via_read(&b.via, 13));
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_ViaTimerAndPortReads);

void BM_ViaPortStores(benchmark::State &state)
{
    BenchVia b;
    BYTE v = 0;
    for (auto _ : state) {
        b.clk += 4;
        via_store(&b.via, 0, v++);
        via_store(&b.via, 1, v);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ViaPortStores);

// Drive 0 as a 1541 whose CPU runs at the PAL factor (over an empty ROM:
// what it executes does not matter here, only that it runs).
void bus_setup()
{
    static bool contexts_ready;
    if (!contexts_ready) {
        drive_setup_context();
        drivecpu_init(&drive0_context);
        contexts_ready = true;
    }
    drive[0].enable = 1;
    drive[0].type = 1541;
    drivecpu_set_type(&drive0_context, 1541);
    drivecpu_set_sync_factor(&drive0_context, 66517);
    iec_bus_init();
    iec_calculate_callback_index();
    maincpu_clk = 1000;
}

void BM_IecCpuReadSameCycle(benchmark::State &state)
{
    bus_setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(iec_cpu_read());
}
BENCHMARK(BM_IecCpuReadSameCycle);

void BM_IecCpuReadNewCycle(benchmark::State &state)
{
    bus_setup();
    for (auto _ : state) {
        maincpu_clk++;
        benchmark::DoNotOptimize(iec_cpu_read());
    }
}
BENCHMARK(BM_IecCpuReadNewCycle);

void BM_IecCpuWrite(benchmark::State &state)
{
    bus_setup();
    BYTE a = 0x38;
    for (auto _ : state) {
        maincpu_clk++;
        iec_cpu_write(a);
        a ^= 0x10;
    }
}
BENCHMARK(BM_IecCpuWrite);

}  // namespace

BENCHMARK_MAIN();
