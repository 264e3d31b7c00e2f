// The main CPU outside its endless loop: the bus that places every handler
// access at its clock (run on recording page tables), stolen cycles, the
// clock-overflow callback, the write-offset table and the "MAINCPU" snapshot
// module (round trip, status byte, versions, truncation), and the order of
// the requests within one pass of the loop on the whole machine.
#include "machine/maincpu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../support/testdata.h"
#include "core/alarm.h"
#include "app/main.h"
#include "core/snapshot.h"
#include "machine/machine.h"
#include "machine/cpu6510.h"
#include "machine/maincpu_bus.h"
#include "machine/mem.h"

namespace {

// ---------------------------------------------------------------------------
// The bus on page tables whose handlers record the clock of every access.

struct Access {
    char kind;
    WORD addr;
    BYTE value;
    Clock clk;
    int rmw;
};
std::vector<Access> accesses;
int steal_on_read = 0;  // a read handler that lets the VIC-II take cycles

BYTE rec_read(WORD a)
{
    accesses.push_back({'r', a, mem_ram[a], maincpu_clk, maincpu_rmw_flag});
    if (steal_on_read) {
        maincpu_steal_cycles(maincpu_clk, steal_on_read);
        steal_on_read = 0;
    }
    return mem_ram[a];
}
void rec_store(WORD a, BYTE v)
{
    accesses.push_back({'w', a, v, maincpu_clk, maincpu_rmw_flag});
    mem_ram[a] = v;
}

MemReadFunc read_tab[257];
MemStoreFunc write_tab[257];
BYTE *base_tab[257];
int limit_tab[257];

struct BusFixture : ::testing::Test {
    MemReadFunc *saved_read;
    MemStoreFunc *saved_write;
    BYTE **saved_base;
    int *saved_limit;
    Cpu6510Regs r{};
    MaincpuBus bus;

    void SetUp() override
    {
        saved_read = _mem_read_tab_ptr;
        saved_write = _mem_write_tab_ptr;
        saved_base = _mem_read_base_tab_ptr;
        saved_limit = mem_read_limit_tab_ptr;
        for (int i = 0; i < 257; i++) {
            read_tab[i] = rec_read;
            write_tab[i] = rec_store;
            base_tab[i] = nullptr;
            limit_tab[i] = -1;
        }
        _mem_read_tab_ptr = read_tab;
        _mem_write_tab_ptr = write_tab;
        _mem_read_base_tab_ptr = base_tab;
        mem_read_limit_tab_ptr = limit_tab;
        maincpu_init();  // the alarm context that BRK's cycles run
        std::memset(mem_ram, 0, 0x10000);
        accesses.clear();
        steal_on_read = 0;
        maincpu_clk = 100;
        maincpu_rmw_flag = 0;
        std::memset(&maincpu_int_status, 0, sizeof maincpu_int_status);
        interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
        r = Cpu6510Regs{};
        r.pc = 0x1000;
        r.sp = 0xff;
        r.z = 1;
        maincpu_set_window(r.pc);
    }
    void TearDown() override
    {
        _mem_read_tab_ptr = saved_read;
        _mem_write_tab_ptr = saved_write;
        _mem_read_base_tab_ptr = saved_base;
        mem_read_limit_tab_ptr = saved_limit;
    }
    // RAM pages $10-$1F are a direct-fetch region.
    void direct_fetch()
    {
        for (int p = 0x10; p < 0x20; p++) {
            base_tab[p] = mem_ram + 0x1000;
            limit_tab[p] = 0x1ffd;
        }
        maincpu_set_window(r.pc);
    }
    void code(std::initializer_list<int> bytes)
    {
        WORD a = (WORD)r.pc;
        for (int b : bytes)
            mem_ram[a++] = (BYTE)b;
    }
    // Runs one instruction; returns the data accesses as "r+3 w+6*" (kind,
    // clock offset from the start, * while the read-modify-write flag is
    // set), leaving out the three opcode-fetch reads.
    std::string step(bool skip_fetch = true)
    {
        Clock start = maincpu_clk;
        accesses.clear();
        Cpu6510<MaincpuBus>::execute(bus, r, last_opcode_info);
        std::string s;
        size_t first = skip_fetch ? 3 : 0;
        for (size_t i = first; i < accesses.size(); i++) {
            if (!s.empty())
                s += ' ';
            s += accesses[i].kind;
            s += '+';
            s += std::to_string(accesses[i].clk - start);
            if (accesses[i].rmw == 1)
                s += '*';
        }
        elapsed = maincpu_clk - start;
        return s;
    }
    Clock elapsed = 0;
};

TEST_F(BusFixture, FetchGoesThroughTheHandlersOutsideTheWindow)
{
    code({0xea});  // NOP: three reads at the first cycle, also past its length
    EXPECT_EQ(step(false), "r+0 r+0 r+0");
    ASSERT_EQ(accesses.size(), 3u);
    EXPECT_EQ(accesses[2].addr, 0x1002);
    EXPECT_EQ(elapsed, 2u);

    SetUp();
    direct_fetch();
    code({0xea});
    EXPECT_EQ(step(false), "");
    EXPECT_EQ(r.pc, 0x1001u);
}

TEST_F(BusFixture, HandlerAccessesFallAtTheirCycles)
{
    struct Row {
        std::initializer_list<int> code;
        BYTE x, y;
        const char *expect;
        Clock cycles;
    } rows[] = {
        {{0xad, 0x00, 0x20}, 0, 0, "r+3", 4},             // LDA abs
        {{0xbd, 0xff, 0x20}, 1, 0, "r+3 r+4", 5},         // LDA abs,X crossing
        {{0x8d, 0x00, 0x20}, 0, 0, "w+4", 4},             // STA abs
        {{0x9d, 0x00, 0x20}, 0, 0, "r+3 w+5", 5},         // STA abs,X
        {{0xee, 0x00, 0x20}, 0, 0, "r+3 w+6*", 6},        // INC abs
        {{0xfe, 0x00, 0x20}, 1, 0, "r+3 r+4 w+7*", 7},    // INC abs,X
        {{0xa5, 0x80}, 0, 0, "", 3},                      // LDA zp: RAM
        {{0x85, 0x80}, 0, 0, "w+3", 3},                   // STA zp: page-0 store
        {{0xe6, 0x80}, 0, 0, "w+5*", 5},                  // INC zp
        {{0xb1, 0x80}, 0, 0x10, "r+2 r+3", 6},            // LDA (zp),Y crossing
        {{0x91, 0x80}, 0, 0, "r+5 w+6", 6},               // STA (zp),Y
        {{0xa1, 0x80}, 0, 0, "r+2", 6},                   // LDA (zp,X)
        {{0x03, 0x80}, 0, 0, "r+2 w+8*", 8},              // SLO (zp,X)
        {{0x6c, 0x00, 0x20}, 0, 0, "r+3 r+4", 5},         // JMP (ind)
        {{0x20, 0x00, 0x20}, 0, 0, "", 6},                // JSR: pushes go to RAM
        {{0x48}, 0, 0, "", 3},                            // PHA
    };
    for (const Row &row : rows) {
        SetUp();
        code(row.code);
        mem_ram[0x80] = 0xf8;  // zero-page pointer $20F8
        mem_ram[0x81] = 0x20;
        r.x = row.x;
        r.y = row.y;
        EXPECT_EQ(step(), row.expect) << std::hex << "$" << *row.code.begin();
        EXPECT_EQ(elapsed, row.cycles) << std::hex << "$" << *row.code.begin();
        EXPECT_EQ(maincpu_rmw_flag, 0);
    }
}

TEST_F(BusFixture, CyclesStolenInsideAHandlerStayCounted)
{
    code({0xee, 0x00, 0x20});  // INC $2000
    // Run the fetch through the window so the first handler read is the
    // operand read at +3, which lets the VIC-II take 3 cycles.
    direct_fetch();
    steal_on_read = 3;
    EXPECT_EQ(step(false), "r+3 w+9*");
    EXPECT_EQ(elapsed, 9u);
    EXPECT_EQ(mem_ram[0x2000], 1);
}

TEST_F(BusFixture, InterruptSequenceReadsItsVectorHighByteFirstAtItsStart)
{
    r.pc = 0x1234;
    mem_ram[0xfffe] = 0x78;
    mem_ram[0xffff] = 0x56;
    accesses.clear();
    Cpu6510<MaincpuBus>::interrupt(bus, r, last_opcode_info, 0xfffe);
    ASSERT_EQ(accesses.size(), 2u);
    EXPECT_EQ(accesses[0].addr, 0xffff);
    EXPECT_EQ(accesses[1].addr, 0xfffe);
    EXPECT_EQ(accesses[0].clk, 100u);
    EXPECT_EQ(maincpu_clk, 107u);
    EXPECT_EQ(r.pc, 0x5678u);
    EXPECT_EQ(maincpu_window_pc, 0x5678u);
    EXPECT_EQ(mem_ram[0x1ff], 0x12);
    EXPECT_EQ(mem_ram[0x1fe], 0x34);
    EXPECT_EQ(last_opcode_info, 0u);
}

TEST_F(BusFixture, RealBrkReadsItsVectorAfterItsSevenCycles)
{
    direct_fetch();
    code({0x00, 0x00});
    mem_ram[0xfffe] = 0x00;
    mem_ram[0xffff] = 0x30;
    EXPECT_EQ(step(false), "r+7 r+7");
    EXPECT_EQ(elapsed, 7u);
    EXPECT_EQ(r.pc, 0x3000u);
    EXPECT_EQ(maincpu_regs.pc, 0x1000u) << "exported for the trap lookup";
    EXPECT_EQ(mem_ram[0x1fd] & P_BREAK, P_BREAK);
}

// BRK at clock 100 fetches its vector at 105 and 106. An NMI asserted at
// 103 or earlier is due by then and takes the vector over; one asserted at
// 104 or 105 waits until after the handler's first instruction, like one
// asserted later.
TEST_F(BusFixture, NmiDuringBrkTakesOverItsVectorUntilTheVectorFetch)
{
    struct Row {
        Clock asserted;
        WORD pc;             // where BRK leaves the program counter
        bool still_pending;  // NMI not yet served
        Clock due;           // first boundary clock it is due at (pending only)
    } rows[] = {
        {98, 0x4000, false, 0},   {103, 0x4000, false, 0}, {104, 0x3000, true, 108},
        {105, 0x3000, true, 108}, {106, 0x3000, true, 108}, {107, 0x3000, true, 109},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("NMI asserted at " + std::to_string(row.asserted));
        SetUp();
        direct_fetch();
        code({0x00, 0x00});
        mem_ram[0xfffe] = 0x00;
        mem_ram[0xffff] = 0x30;
        mem_ram[0xfffa] = 0x00;
        mem_ram[0xfffb] = 0x40;
        if (row.asserted <= 100)
            set_nmi(&maincpu_int_status, I_CIA2FL, 1, row.asserted);
        else {
            // Raised by a chip inside BRK's cycles, as a CIA underflow is.
            static Alarm *raise = alarm_new(maincpu_alarm_context, "RaiseNmi", [](Clock offset, void *) {
                set_nmi(&maincpu_int_status, I_CIA2FL, 1, maincpu_clk - offset);
            });
            alarm_set(raise, row.asserted);
        }
        step(false);
        EXPECT_EQ(r.pc, row.pc);
        EXPECT_EQ(elapsed, 7u);
        EXPECT_EQ(mem_ram[0x1ff], 0x10) << "BRK's return address";
        EXPECT_EQ(mem_ram[0x1fe], 0x02);
        EXPECT_EQ(mem_ram[0x1fd] & P_BREAK, P_BREAK) << "BRK's status, B set";
        bool pending = (maincpu_int_status.pending & IK_NMI) != 0;
        EXPECT_EQ(pending, row.still_pending);
        if (pending) {
            EXPECT_EQ(interrupt_due(&maincpu_int_status, IK_NMI, row.due - 1, 1, 0), IK_NONE);
            EXPECT_EQ(interrupt_due(&maincpu_int_status, IK_NMI, row.due, 1, 0), IK_NMI);
        }
    }
}

TEST_F(BusFixture, WrappedProgramCounterDoesNotUseAStaleWindow)
{
    // A window for the top page, then execution wraps to $0000.
    base_tab[0xff] = mem_ram + 0xff00;
    limit_tab[0xff] = 0xfffd;
    base_tab[0x00] = nullptr;
    r.pc = 0xfffc;
    code({0xea});
    maincpu_set_window(r.pc);
    step(false);
    r.pc = 0x0000;  // as after an instruction that ended past $FFFF
    mem_ram[0] = 0xea;
    EXPECT_EQ(step(false), "r+0 r+0 r+0") << "page 0 has no window: through the handlers";
}

// ---------------------------------------------------------------------------
// Stolen cycles, clock overflow, write offsets.

TEST(Maincpu, StolenCyclesMoveClockAndInterruptStamps)
{
    std::memset(&maincpu_int_status, 0, sizeof maincpu_int_status);
    interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
    maincpu_clk = 1000;
    maincpu_int_status.irq_clk = 990;
    maincpu_int_status.nmi_clk = 980;
    maincpu_steal_cycles(1000, 3);
    EXPECT_EQ(maincpu_clk, 1003u);
    EXPECT_EQ(maincpu_int_status.last_stolen_clk, 1003u);
    EXPECT_EQ(maincpu_int_status.last_stolen_cycles, 3);
    EXPECT_EQ(maincpu_int_status.irq_clk, 992u);
    EXPECT_EQ(maincpu_int_status.nmi_clk, 982u);
    maincpu_steal_cycles(1003, 2);  // continues the run
    EXPECT_EQ(maincpu_int_status.last_stolen_cycles, 5);
    maincpu_steal_cycles(1010, 4);  // a new run
    EXPECT_EQ(maincpu_int_status.last_stolen_cycles, 4);
    EXPECT_EQ(maincpu_int_status.last_stolen_clk, 1014u);
    interrupt_set_irq(&maincpu_int_status, I_RASTER, 1, 1012);
    EXPECT_EQ(maincpu_int_status.irq_clk, 1013u) << "raised while stolen: the last stolen cycle";
}

void noop_alarm(Clock, void *) {}

TEST(Maincpu, ClockRebaseKeepsAlarmsAndInterruptClocksAtTheirDistance)
{
    maincpu_init();
    maincpu_init();  // harmless twice
    ASSERT_NE(maincpu_alarm_context, nullptr);
    Alarm *a = alarm_new(maincpu_alarm_context, "Test", noop_alarm);
    const Clock k = 19656 * 3;
    maincpu_clk = 100000;
    alarm_set(a, 100500);
    std::memset(&maincpu_int_status, 0, sizeof maincpu_int_status);
    interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
    maincpu_int_status.irq_clk = 99990;
    maincpu_int_status.nmi_clk = 100;  // would become negative
    maincpu_int_status.last_stolen_clk = 99000;
    maincpu_clk -= k;
    maincpu_clk_overflow_callback(k, nullptr);
    EXPECT_EQ(alarm_context_next_pending_clk(maincpu_alarm_context), 100500u - k);
    EXPECT_EQ(maincpu_int_status.irq_clk, 99990u - k);
    EXPECT_EQ(maincpu_int_status.last_stolen_clk, 99000u - k);
    EXPECT_EQ(maincpu_int_status.nmi_clk, 0u);
    alarm_unset(a);
    alarm_destroy(a);
}

TEST(Maincpu, WriteOffsets)
{
    struct Row {
        int op, offset;
    } rows[] = {
        {0x00, 3}, {0x20, 2}, {0x06, 2}, {0x0e, 2}, {0x1e, 2}, {0xee, 2}, {0xd6, 2},
        {0x03, 2}, {0x13, 2}, {0xdb, 2}, {0xfb, 2}, {0xff, 2}, {0x08, 1}, {0x48, 1},
        {0x8d, 1}, {0x91, 1}, {0x86, 1}, {0x96, 1}, {0x84, 1}, {0x87, 1}, {0x93, 1},
        {0x9b, 1}, {0x9c, 1}, {0x9e, 1}, {0x9f, 1}, {0x0a, 0}, {0x0b, 0}, {0xeb, 0},
        {0xad, 0}, {0x60, 0}, {0x40, 0}, {0x68, 0}, {0xea, 0}, {0x9a, 0}, {0x98, 0},
        {0x8a, 0}, {0x88, 0}, {0x4c, 0}, {0x89, 0}, {0xbb, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(maincpu_write_offset[row.op], row.offset) << std::hex << "$" << row.op;
}

// ---------------------------------------------------------------------------
// "MAINCPU" snapshot module.

struct SnapshotFixture : ::testing::Test {
    char dir[64];
    std::string path1, path2;

    void SetUp() override
    {
        std::strcpy(dir, "/tmp/maincpu_test_XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        path1 = std::string(dir) + "/a.osf";
        path2 = std::string(dir) + "/b.osf";
        std::memset(&maincpu_int_status, 0, sizeof maincpu_int_status);
        interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
    }
    void TearDown() override
    {
        std::remove(path1.c_str());
        std::remove(path2.c_str());
        rmdir(dir);
    }
    void set_state()
    {
        maincpu_clk = 0x12345678;
        maincpu_regs = CpuRegisters{};
        maincpu_regs.pc = 0xfce2;
        maincpu_regs.a = 0x11;
        maincpu_regs.x = 0x22;
        maincpu_regs.y = 0x33;
        maincpu_regs.sp = 0xf4;
        maincpu_regs.p = P_INTERRUPT | P_CARRY | P_DECIMAL;
        maincpu_regs.n = 0;    // N clear
        maincpu_regs.z = 0;    // Z set
        last_opcode_info = 0x58 | OPINFO_ENABLES_IRQ;
        maincpu_int_status.irq_clk = 1000;
        maincpu_int_status.nmi_clk = 2000;
        maincpu_int_status.last_stolen_cycles = 3;
        maincpu_int_status.last_stolen_clk = 3000;
    }
    int write(const std::string &path)
    {
        Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
        if (!s)
            return -2;
        int rc = maincpu_write_snapshot_module(s);
        snapshot_close(s);
        return rc;
    }
    int read(const std::string &path)
    {
        BYTE major, minor;
        Snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        if (!s)
            return -2;
        int rc = maincpu_read_snapshot_module(s);
        snapshot_close(s);
        return rc;
    }
    std::vector<BYTE> bytes(const std::string &path)
    {
        std::vector<BYTE> v;
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f)
            return v;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            v.push_back((BYTE)c);
        std::fclose(f);
        return v;
    }
    // A module written by hand: version and how many of its 31 bytes.
    void write_raw(const std::string &path, BYTE major, BYTE minor, int length)
    {
        std::vector<BYTE> data = {0x10, 0x00, 0x00, 0x00, 1, 2, 3, 0xfe, 0x34, 0x12, 0xa1,
                                  0x08, 0x00, 0x00, 0x00};
        for (int i = 0; i < 16; i++)
            data.push_back((BYTE)(i + 1));
        Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        SnapshotModule *m = snapshot_module_create(s, "MAINCPU", major, minor);
        ASSERT_NE(m, nullptr);
        snapshot_module_write_byte_array(m, data.data(), (unsigned)length);
        snapshot_module_close(m);
        snapshot_close(s);
    }
};

TEST_F(SnapshotFixture, RoundTripIsByteExact)
{
    set_state();
    ASSERT_EQ(write(path1), 0);
    std::vector<BYTE> file = bytes(path1);
    ASSERT_GE(file.size(), 37u + 22u + 31u);
    const BYTE *d = file.data() + 37 + 22;  // after the file and module headers
    EXPECT_EQ(d[10] & 0x02, 0x02) << "Z set";
    EXPECT_EQ(d[10] & 0x80, 0x00) << "N clear";
    EXPECT_EQ(d[10] & 0x20, 0x20) << "bit 5 always set";

    maincpu_clk = 0;
    maincpu_regs = CpuRegisters{};
    last_opcode_info = 0;
    interrupt_set_irq(&maincpu_int_status, I_CIA1FL, 1, 5);
    interrupt_monitor_trap_on(&maincpu_int_status);
    maincpu_rmw_flag = 0;
    ASSERT_EQ(read(path1), 0);
    EXPECT_EQ(maincpu_clk, 0x12345678u);
    EXPECT_EQ(maincpu_regs.pc, 0xfce2u);
    EXPECT_EQ(maincpu_regs.a, 0x11);
    EXPECT_EQ(maincpu_regs.x, 0x22);
    EXPECT_EQ(maincpu_regs.y, 0x33);
    EXPECT_EQ(maincpu_regs.sp, 0xf4);
    EXPECT_EQ(maincpu_regs.z, 0);
    EXPECT_EQ(maincpu_regs.n, d[10]);
    EXPECT_EQ(maincpu_regs.p, (BYTE)(d[10] & 0x7d));
    EXPECT_EQ(last_opcode_info, 0x58u | OPINFO_ENABLES_IRQ);
    EXPECT_EQ(maincpu_int_status.irq_clk, 1000u);
    EXPECT_EQ(maincpu_int_status.nmi_clk, 2000u);
    EXPECT_EQ(maincpu_int_status.last_stolen_cycles, 3);
    EXPECT_EQ(maincpu_int_status.last_stolen_clk, 3000u);
    EXPECT_EQ(maincpu_rmw_flag, -1);
    EXPECT_EQ(maincpu_int_status.pending, 0) << "lines and the MONITOR request are cleared";
    EXPECT_EQ(maincpu_int_status.nirq, 0);

    ASSERT_EQ(write(path2), 0);
    EXPECT_EQ(bytes(path1), bytes(path2));
}

TEST_F(SnapshotFixture, AnyModuleVersionIsRead)
{
    for (int major : {0, 2}) {
        write_raw(path1, (BYTE)major, 5, 31);
        maincpu_regs = CpuRegisters{};
        ASSERT_EQ(read(path1), 0) << "major " << major;
        EXPECT_EQ(maincpu_clk, 0x10u);
        EXPECT_EQ(maincpu_regs.a, 1);
        EXPECT_EQ(maincpu_regs.sp, 0xfe);
        EXPECT_EQ(maincpu_regs.pc, 0x1234u);
        EXPECT_EQ(maincpu_regs.n, 0xa1);
        EXPECT_EQ(maincpu_regs.z, 1) << "bit 1 clear: Z clear";
        EXPECT_EQ(last_opcode_info, 8u);
        EXPECT_EQ(maincpu_int_status.last_stolen_clk, 0x100f0e0du);
    }
}

TEST_F(SnapshotFixture, ShortOrMissingModuleFails)
{
    write_raw(path1, 1, 0, 10);  // ends inside the registers
    maincpu_regs = CpuRegisters{};
    maincpu_regs.a = 0x99;
    EXPECT_EQ(read(path1), -1);
    EXPECT_EQ(maincpu_regs.a, 0x99) << "the register block keeps its values";

    write_raw(path1, 1, 0, 27);  // ends inside the interrupt part
    EXPECT_EQ(read(path1), -1);

    Snapshot *s = snapshot_create(path1.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    EXPECT_EQ(read(path1), -1);
}

// ---------------------------------------------------------------------------
// One pass of the loop, on the whole machine booted from the real Kernal in a
// child process (the loop never returns; the child exits with a code).

int pass_frames = 0;
int pass_failure = 0;
Alarm *pass_alarm = nullptr;
bool pass_alarm_ran = false;

void pass_alarm_callback(Clock offset, void *)
{
    // Set for clock 0, so the offset is the clock: the reset of this same
    // pass has set it to 6 and no instruction has run since.
    alarm_unset(pass_alarm);
    pass_alarm_ran = true;
    if (offset != 6 || maincpu_clk != 6)
        pass_failure = 4;
}

void trap_requesting_reset(WORD, void *)
{
    pass_alarm = alarm_new(maincpu_alarm_context, "PassTest", pass_alarm_callback);
    alarm_set(pass_alarm, 0);
    interrupt_trigger_reset(&maincpu_int_status);
}

void trap_after_nmi(WORD addr, void *)
{
    WORD vector = (WORD)(mem_kernal_rom[0x1ffa] | (mem_kernal_rom[0x1ffb] << 8));
    if (addr != vector || maincpu_regs.pc != vector)
        pass_failure = 2;
    set_nmi(&maincpu_int_status, 10, 0, maincpu_clk);
}

void pass_observer()
{
    pass_frames++;
    if (pass_frames == 150) {
        // An NMI due now and a trap in the same pass: the interrupt sequence
        // runs first, so the trap sees the NMI handler's address.
        set_nmi(&maincpu_int_status, 10, 1, maincpu_clk - 2);
        interrupt_trigger_trap(&maincpu_int_status, trap_after_nmi, nullptr);
    } else if (pass_frames == 160) {
        interrupt_trigger_trap(&maincpu_int_status, trap_requesting_reset, nullptr);
    } else if (pass_frames == 162) {
        if (!pass_alarm_ran && !pass_failure)
            pass_failure = 3;
        _exit(pass_failure);
    }
}

TEST(MaincpuLoop, InterruptTrapAndResetOrderWithinOnePass)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string dirs = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
        std::vector<std::string> args = {"maincpu_test", "-console", "-directory", dirs};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        machine_set_frame_observer(pass_observer);
        main_program((int)args.size(), argv.data());
        _exit(20);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: the trap did not see the NMI handler's address; 3: the reset's pass never ran "
           "its alarms; 4: an instruction ran between the trap's reset and the alarms; "
           "20: start-up failed";
}

}  // namespace
