// Cost of turning the disk: drive_rotate as the DOS's byte-ready wait loop
// (BVC * tests V every 3 drive cycles, then CLV) calls it while reading a
// zone 3 track (BM_RotateWaitLoop, ns per test of V; bytes/s shows how much
// faster than the real drive a track streams past), and one long pause of
// a second turned at once (BM_RotateOneSecond).
#include <benchmark/benchmark.h>

#include <cstring>

#include "drive/drive.h"
#include "drive/gcr.h"
#include "drive/rotation.h"

namespace {

struct BenchDisk {
    Clock clock = 0;
    DriveState d{};
    BYTE track[GCR_MAX_TRACK_SIZE];

    BenchDisk()
    {
        std::memset(track, 0x55, sizeof track);
        d.clock = &clock;
        d.track_data = track;
        d.track_size = 7692;
        d.mode = 1;
        d.rotation_gate = 6;
        drive_select_zone(&d, 3);
    }
};

void BM_RotateWaitLoop(benchmark::State &state)
{
    BenchDisk disk;
    long bytes = 0;
    for (auto _ : state) {
        disk.clock += 3;
        drive_rotate(&disk.d);
        if (disk.d.byte_ready) {
            disk.d.byte_ready = 0;
            bytes++;
        }
        benchmark::DoNotOptimize(disk.d.read_latch);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RotateWaitLoop);

void BM_RotateOneSecond(benchmark::State &state)
{
    BenchDisk disk;
    for (auto _ : state) {
        disk.clock += 1000000;
        drive_rotate(&disk.d);
        benchmark::DoNotOptimize(disk.d.head_offset);
    }
}
BENCHMARK(BM_RotateOneSecond);

}  // namespace

BENCHMARK_MAIN();
