// Speed of the bare 6510 core: the interpreter on a RAM-only bus running a
// small loop of typical instructions (indexed loads and stores, arithmetic,
// zero-page read-modify-write, an indirect load, a subroutine call with
// stack traffic, branches). Reports emulated MHz (cycles per second / 1e6).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "machine/cpu6510.h"

namespace {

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
    WORD read_vector(WORD a) { return (WORD)(ram[a] | (ram[(WORD)(a + 1)] << 8)); }
    void jumped(WORD) {}
    bool brk_trap(Cpu6510Regs &) { return false; }
    void jam(Cpu6510Regs &) {}
    void finish(int n) { cycles += (unsigned)n; }
};

const BYTE mix_program[] = {
    0xa2, 0x00,        // $0200 LDX #$00
    0xbd, 0x00, 0x10,  // $0202 LDA $1000,X
    0x18,              //       CLC
    0x69, 0x01,        //       ADC #$01
    0x9d, 0x00, 0x20,  //       STA $2000,X
    0xe6, 0x30,        //       INC $30
    0xa4, 0x30,        //       LDY $30
    0xb1, 0x40,        //       LDA ($40),Y
    0x49, 0xff,        //       EOR #$FF
    0x85, 0x31,        //       STA $31
    0x20, 0x30, 0x02,  //       JSR $0230
    0xe8,              //       INX
    0xd0, 0xe7,        //       BNE $0202
    0x4c, 0x00, 0x02,  //       JMP $0200
};
const BYTE mix_subroutine[] = {
    0x48,        // $0230 PHA
    0xa5, 0x31,  //       LDA $31
    0x0a,        //       ASL A
    0x26, 0x32,  //       ROL $32
    0x68,        //       PLA
    0x60,        //       RTS
};

void BM_Cpu6510Mix(benchmark::State &state)
{
    static BenchBus bus;
    std::memset(bus.ram, 0, sizeof bus.ram);
    std::memcpy(bus.ram + 0x200, mix_program, sizeof mix_program);
    std::memcpy(bus.ram + 0x230, mix_subroutine, sizeof mix_subroutine);
    bus.ram[0x40] = 0x00;
    bus.ram[0x41] = 0x30;
    bus.cycles = 0;

    Cpu6510Regs r{};
    r.pc = 0x0200;
    r.sp = 0xff;
    r.z = 1;
    OpcodeInfo info = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 100000; i++)
            Cpu6510<BenchBus>::execute(bus, r, info);
        benchmark::DoNotOptimize(r);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char label[64];
    std::snprintf(label, sizeof label, "%.0f emulated MHz", secs > 0 ? bus.cycles / secs / 1e6 : 0.0);
    state.SetLabel(label);
    state.counters["emulated_MHz"] =
        benchmark::Counter((double)bus.cycles / 1e6, benchmark::Counter::kIsRate);
    state.counters["instructions"] =
        benchmark::Counter((double)state.iterations() * 100000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cpu6510Mix)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
