// Speed of the 6510 core: the interpreter running a small loop of typical
// instructions (indexed loads and stores, arithmetic, zero-page
// read-modify-write, an indirect load, a subroutine call with stack
// traffic, branches). BM_Cpu6510Mix runs it on a RAM-only bus (the bare
// core); BM_MaincpuBusMix on the main CPU's bus over page tables whose
// handlers are plain RAM functions, with the code in a fetch window, which
// adds the handler calls and the clock bookkeeping of the real machine.
// Both report emulated MHz (cycles per second / 1e6).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/cpu_mix.h"
#include "machine/cpu6510.h"
#include "machine/maincpu.h"
#include "machine/maincpu_bus.h"
#include "machine/mem.h"

namespace {

// Bus policy that Cpu6510 is instantiated with: one flat 64 KB array with no I/O or page tables,
// so the hooks cost little more than an array access and the timing reflects the core itself.
struct BenchBus {
    BYTE ram[0x10000];
    unsigned long long cycles = 0;

    BYTE fetch_opcode(WORD pc) { return ram[pc]; }
    BYTE fetch_arg1(WORD a) { return ram[a]; }
    BYTE fetch_arg2(WORD a) { return ram[a]; }
    void idle(WORD) {}
    BYTE read(WORD a, int) { return ram[a]; }
    void write(WORD a, BYTE v, int) { ram[a] = v; }
    void write_rmw_dummy(WORD, BYTE) {}
    void write_rmw(WORD a, BYTE v, int) { ram[a] = v; }
    BYTE read_zp(BYTE a) { return ram[a]; }
    void write_zp(BYTE a, BYTE v, int) { ram[a] = v; }
    void write_zp_rmw(BYTE a, BYTE v, int) { ram[a] = v; }
    BYTE read_stack(BYTE sp) { return ram[0x100 + sp]; }
    void write_stack(BYTE sp, BYTE v) { ram[0x100 + sp] = v; }
    // The cast wraps the high byte's address to 16 bits: a vector at $FFFF takes it from $0000
    // rather than from index 0x10000, one past the array.
    WORD read_vector(WORD a) { return (WORD)(ram[a] | (ram[(WORD)(a + 1)] << 8)); }
    void jumped(WORD) {}
    bool brk_trap(Cpu6510Regs &) { return false; }
    void jam(Cpu6510Regs &) {}
    void finish(int n) { cycles += (unsigned)n; }
};

void BM_Cpu6510Mix(benchmark::State &state)
{
    // Static keeps 64 KB off the stack. The library may call this function several times while it
    // settles the iteration count, so memory and the cycle count are cleared on every entry.
    static BenchBus bus;
    std::memset(bus.ram, 0, sizeof bus.ram);
    // The mix stores only to $2000-$20FF, $30-$32 and the stack page, so it cannot overwrite its
    // own code at $0200.
    cpu_mix_place(bus.ram + 0x200, 0x0200);
    cpu_mix_zero_page(bus.ram);
    bus.cycles = 0;

    Cpu6510Regs r{};
    r.pc = 0x0200;
    r.sp = 0xff;
    r.z = 1;
    OpcodeInfo info = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The batch keeps the loop's own overhead small; the "instructions" counter below
        // multiplies by the same 100000, so change both together.
        for (int i = 0; i < 100000; i++)
            Cpu6510<BenchBus>::execute(bus, r, info);
        benchmark::DoNotOptimize(r);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The code spans $0200-$0237. From $FF, JSR pushes two bytes and PHA one, so SP never drops
    // below $FC in a sound run.
    if (!cpu_mix_still_running(r, 0x0200))
        state.SkipWithError("the program left its loop");
    char label[64];
    // The label divides by wall time measured here, while the kIsRate counters divide by the
    // library's own time (CPU time by default), so the two figures can differ slightly.
    std::snprintf(label, sizeof label, "%.0f emulated MHz", secs > 0 ? bus.cycles / secs / 1e6 : 0.0);
    state.SetLabel(label);
    state.counters["emulated_MHz"] =
        benchmark::Counter((double)bus.cycles / 1e6, benchmark::Counter::kIsRate);
    state.counters["instructions"] =
        benchmark::Counter((double)state.iterations() * 100000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cpu6510Mix)->Unit(benchmark::kMillisecond);

BYTE bench_ram_read(WORD a) { return mem_ram[a]; }
void bench_ram_store(WORD a, BYTE v) { mem_ram[a] = v; }

void BM_MaincpuBusMix(benchmark::State &state)
{
    static MemReadFunc read_tab[257];
    static MemStoreFunc write_tab[257];
    static BYTE *base_tab[257];
    static int limit_tab[257];
    for (int i = 0; i < 257; i++) {
        read_tab[i] = bench_ram_read;
        write_tab[i] = bench_ram_store;
        // Entry $20 points at mem_ram + $2000; the extra entry 256 wraps to page 0.
        base_tab[i] = mem_ram + ((i & 0xff) << 8);
        limit_tab[i] = 0xfffd;
    }
    // These pointers are global to the process, so they are saved here and put back after the run.
    MemReadFunc *saved_read = _mem_read_tab_ptr;
    MemStoreFunc *saved_write = _mem_write_tab_ptr;
    BYTE **saved_base = _mem_read_base_tab_ptr;
    int *saved_limit = mem_read_limit_tab_ptr;
    _mem_read_tab_ptr = read_tab;
    _mem_write_tab_ptr = write_tab;
    _mem_read_base_tab_ptr = base_tab;
    mem_read_limit_tab_ptr = limit_tab;

    std::memset(mem_ram, 0, 0x10000);
    cpu_mix_place(mem_ram + 0x200, 0x0200);
    cpu_mix_zero_page(mem_ram);
    // The clock doubles as the cycle count for the label, so it has to start at zero on each call.
    maincpu_clk = 0;

    Cpu6510Regs r{};
    r.pc = 0x0200;
    r.sp = 0xff;
    r.z = 1;
    maincpu_set_window(r.pc);
    MaincpuBus bus;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 100000; i++)
            Cpu6510<MaincpuBus>::execute(bus, r, last_opcode_info);
        benchmark::DoNotOptimize(r);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // SkipWithError does not leave the function, so the table pointers are restored after a failed
    // run too.
    if (!cpu_mix_still_running(r, 0x0200))
        state.SkipWithError("the program left its loop");
    char label[64];
    std::snprintf(label, sizeof label, "%.0f emulated MHz", secs > 0 ? maincpu_clk / secs / 1e6 : 0.0);
    state.SetLabel(label);

    _mem_read_tab_ptr = saved_read;
    _mem_write_tab_ptr = saved_write;
    _mem_read_base_tab_ptr = saved_base;
    mem_read_limit_tab_ptr = saved_limit;
}
BENCHMARK(BM_MaincpuBusMix)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
