// The drive CPU: the 6510 core of machine/cpu6510.h over a DriveCpuContext,
// run lazily behind the main CPU.
//
// Keeping in step: main cycles become drive cycles through two tables per
// drive (entry n: the whole drive cycles and the 16-bit fraction of n main
// cycles at the drive's 16.16 factor), in chunks of at most 4096 main
// cycles. The fraction carries over in sync_fraction and the cycles the last
// instruction ran past a stop in overshoot, so any split of the main-cycle
// stream gives the same drive time.
//
// Clock rule of the bus (the same as the main CPU's, machine/maincpu_bus.h):
// a handler access sees the drive clock at the access's cycle within the
// instruction; stores through the handlers see the clock at the end of the
// instruction (a chip takes a store as done at clock - 1). rmw_flag is set
// while a read-modify-write instruction makes its store. Zero-page reads,
// zero-page stores of STA/STX/STY/SAX and the stack go straight to the
// drive RAM; the zero-page read-modify-write stores go through page 0's
// handler. Pages of plain bytes (drivemem.cpp) skip their handlers.
//
// The drive's byte-ready line is its V flag: PHP, BVC and BVS turn the disk
// first (while it turns) and see V set while byte_ready is set, and an instruction that computes V and leaves it
// clear (or CLV) clears byte_ready.
//
// Registers live in the loop's own record of the drive while it runs and are
// copied to ctx->registers around everything out of line (requests, traps,
// JAM) and when the call returns.
#include "drive/drivecpu.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/snapshot.h"
#include "drive/iecbus.h"
#include "drive/drive.h"
#include "drive/cia1571d.h"
#include "drive/cia1581d.h"
#include "drive/drivemem.h"
#include "drive/fdc.h"
#include "drive/riot1d.h"
#include "drive/riot2d.h"
#include "drive/rotation.h"
#include "drive/via1d.h"
#include "drive/via2d.h"
#include "drive/wd1770.h"
#include "machine/cpu6510.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "monitor/monitor.h"

DriveCpuContext drive0_context;
DriveCpuContext drive1_context;

JamAction (*drivecpu_jam_question)(const char *format, ...) = machine_jam;

static long drivecpu_pal_cycles_per_sec;
static long drivecpu_ntsc_cycles_per_sec;

DriveCpuContext *drivecpu_context(int dnr)
{
    return dnr == 0 ? &drive0_context : &drive1_context;
}

static void drivecpu_export(DriveCpuContext *ctx, const Cpu6510Regs &r)
{
    CpuRegisters &d = ctx->registers;
    d.pc = r.pc;
    d.a = r.a;
    d.x = r.x;
    d.y = r.y;
    d.sp = r.sp;
    d.p = r.p;
    d.n = r.n;
    d.z = r.z;
}

static void drivecpu_import(DriveCpuContext *ctx, Cpu6510Regs &r)
{
    const CpuRegisters &s = ctx->registers;
    r.pc = s.pc & 0xffff;
    r.a = s.a;
    r.x = s.x;
    r.y = s.y;
    r.sp = s.sp;
    r.p = s.p;
    r.n = s.n;
    r.z = s.z;
}

// --- fetch window -------------------------------------------------------

// A window serves the program counters from the page it was computed for
// (fetch_page) up to fetch_limit. Only its upper end is compared before
// an instruction: the program counter leaves the window downwards only by
// a jump, an interrupt or a return, and every one of those either stays in
// fetch_page or computes the window again (and so does drivecpu_execute
// at every entry, and whoever changes the drive's memory map or the
// program counter from outside). Running on sequentially past $FFFF passes
// $FFFD, the top window's limit, first.
static void drivecpu_set_window(DriveCpuContext *ctx, DWORD pc)
{
    DriveState *d = ctx->drive;
    pc &= 0xffff;
    ctx->fetch_page = pc >> 8;
    ctx->fetch_base = nullptr;
    ctx->fetch_limit = 0;
    int type = d->type;
    if (type == DRIVE_TYPE_1001)
        return;
    if (pc < 0x2000) {
        // The IEEE-488 types' low pages are RIOT mirrors, not a flat RAM.
        if (drive_type_is_ieee(type) && type != DRIVE_TYPE_2031)
            return;
        ctx->fetch_base = ctx->ram;
        ctx->fetch_limit = 0x07fd;
        return;
    }
    if (d->rom_start == 0 || pc < d->rom_start)
        return;
    // RAM expansions at $8000 and $A000 hide the ROM there: only pages that
    // read the ROM (as page $FF always does) are fetched from the window.
    if (ctx->read_table_normal[pc >> 8] != ctx->read_table_normal[0xff])
        return;
    ctx->fetch_base = d->rom - 0x8000;
    ctx->fetch_limit = 0xfffd;
}

void drivecpu_update_fetch_window(DriveCpuContext *ctx)
{
    drivecpu_set_window(ctx, ctx->registers.pc);
}

// --- the bus ------------------------------------------------------------

static void drivecpu_jam(DriveCpuContext *ctx);

// Both CIAs and the controller of the context. Every context has all
// three, but only the type's own CIA runs: the other is parked with no
// alarm pending, so a drive in the idle trap wakes only at the alarms of
// chips its snapshot keeps. (The WD1770 schedules no alarms.)
static void drive_cia_wd1770_reset(DriveCpuContext *ctx)
{
    int type = ctx->drive->type;
    if (type == DRIVE_TYPE_1571)
        cia1571_reset(ctx);
    else
        cia1571_park(ctx);
    if (type == DRIVE_TYPE_1581)
        cia1581_reset(ctx);
    else
        cia1581_park(ctx);
    wd1770_reset_context(ctx);
}

namespace {

#define DRIVECPU_BUS_INLINE inline __attribute__((always_inline))

// Window: the loop has made sure that the instruction's bytes lie in the
// fetch window, so the fetch is three plain loads; otherwise they come
// through the tables (drivecpu_step_outside). Stack: where page 1 lies in
// the drive RAM, known to the loop from the type (DRIVECPU_STACK_OF_CTX:
// the context's stack_offset).
constexpr unsigned DRIVECPU_STACK_OF_CTX = ~0u;
template <bool Window, unsigned Stack>
struct DriveCpuBus {
    DriveCpuContext *ctx;
    // The drive clock at the start of this instruction, in the caller's own
    // variable: the loop keeps it in a host register and writes it to
    // *ctx->clock only where something outside the bus can see it (a
    // handler, the disk, a trap, the loop's events).
    Clock &now;
    // The loop's clock by which it must look at the alarms, the requests and
    // the stop again; an access that reaches a chip sets it to 0.
    Clock &next_event;
    // Full-width words, so that the compiler does not pack the two bytes
    // into one register and take it apart again at each use.
    unsigned arg1 = 0;
    unsigned arg2 = 0;
    int done = 0;  // cycle within this instruction of the last access

    // The clock for the world outside at cycle `at`, and back from it
    // (whoever ran may have moved the clock).
    DRIVECPU_BUS_INLINE void publish(int at) { *ctx->clock = now + (Clock)at; }
    DRIVECPU_BUS_INLINE void adopt(int at) { now = *ctx->clock - (Clock)at; }

    DRIVECPU_BUS_INLINE void add(int at) { done = at; }
    // A plain page is read and stored directly; only a handler can reach a
    // chip, so only a handler access makes the loop look at the events.
    DRIVECPU_BUS_INLINE BYTE table_read(unsigned a)
    {
        if (const BYTE *p = ctx->read_page[a >> 8])
            return p[a & 0xff];
        next_event = 0;
        publish(done);
        BYTE v = ctx->read_table[a >> 8](ctx, (WORD)a);
        adopt(done);
        return v;
    }
    DRIVECPU_BUS_INLINE void table_store(WORD a, BYTE v, int rmw)
    {
        if (BYTE *p = ctx->store_page[a >> 8]) {
            p[a & 0xff] = v;
            return;
        }
        next_event = 0;
        publish(done);
        if (rmw)
            ctx->rmw_flag = 1;
        ctx->store_table[a >> 8](ctx, a, v);
        if (rmw)
            ctx->rmw_flag = 0;
        adopt(done);
    }

    DRIVECPU_BUS_INLINE BYTE fetch_opcode(WORD pc)
    {
        if constexpr (Window) {
            const BYTE *p = ctx->fetch_base + pc;
            arg1 = p[1];
            arg2 = p[2];
            // Two words the compiler cannot see into: it would merge the
            // loads into one and take that apart again at each use. It is
            // told again that the first is a byte, so that it does not
            // extend it at each use.
            asm("" : "+r"(arg1), "+r"(arg2));
            if (arg1 > 0xff)
                __builtin_unreachable();
            return p[0];
        } else {
            unsigned a = pc;
            BYTE op = table_read(a);
            arg1 = table_read(a + 1);
            arg2 = table_read(a + 2);
            return op;
        }
    }
    BYTE fetch_arg1(WORD) { return (BYTE)arg1; }
    BYTE fetch_arg2(WORD) { return (BYTE)arg2; }
    void idle(WORD) {}
    DRIVECPU_BUS_INLINE BYTE read(WORD a, int at)
    {
        add(at);
        return table_read(a);
    }
    DRIVECPU_BUS_INLINE void write(WORD a, BYTE v, int at)
    {
        add(at);
        table_store(a, v, 0);
    }
    void write_rmw_dummy(WORD, BYTE) {}
    DRIVECPU_BUS_INLINE void write_rmw(WORD a, BYTE v, int at)
    {
        add(at);
        table_store(a, v, 1);
    }
    // A size_t index: the byte is zero-extended once, not sign-extended
    // again from int at each access.
    BYTE read_zp(BYTE a) { return ctx->ram[(size_t)a]; }
    void write_zp(BYTE a, BYTE v, int) { ctx->ram[(size_t)a] = v; }
    DRIVECPU_BUS_INLINE void write_zp_rmw(BYTE a, BYTE v, int at)
    {
        add(at);
        table_store(a, v, 1);
    }
    DRIVECPU_BUS_INLINE size_t stack_offset() const
    {
        return Stack == DRIVECPU_STACK_OF_CTX ? ctx->stack_offset : Stack;
    }
    BYTE read_stack(BYTE sp) { return ctx->ram[stack_offset() + sp]; }
    void write_stack(BYTE sp, BYTE v) { ctx->ram[stack_offset() + sp] = v; }
    DRIVECPU_BUS_INLINE WORD read_vector(WORD a)
    {
        next_event = 0;
        publish(done);
        BYTE lo = ctx->read_table[0xff](ctx, a);
        WORD v = (WORD)(lo | (ctx->read_table[0xff](ctx, (WORD)(a + 1)) << 8));
        adopt(done);
        return v;
    }
    DRIVECPU_BUS_INLINE void jumped(WORD pc)
    {
        if ((unsigned)(pc >> 8) != ctx->fetch_page)
            drivecpu_set_window(ctx, pc);
    }

    // The disk turns up to now before V is looked at: the DOS's byte-ready
    // wait loop (BVC *) sees each byte as it arrives.
    DRIVECPU_BUS_INLINE void overflow_sample(Cpu6510Regs &r)
    {
        DriveState *d = ctx->drive;
        if (d->rotation_gate == 6) {
            next_event = 0;
            publish(done);
            drive_rotate(d);
            adopt(done);
        }
        if (d->byte_ready)
            r.p |= P_OVERFLOW;
    }
    DRIVECPU_BUS_INLINE void overflow_cleared() { ctx->drive->byte_ready = 0; }

    // The two patched ROM addresses; there are no Kernal traps in a drive.
    DRIVECPU_BUS_INLINE bool brk_trap(Cpu6510Regs &r)
    {
        next_event = 0;
        if (r.pc == 0xec9b) {
            add(7);
            publish(7);
            r.pc = 0xebff;
            // The idle loop waits for the next chip event: go there at once.
            // Without a pending alarm there is nothing to wait for.
            Clock next = alarm_context_next_pending_clk(ctx->alarms);
            if (ctx->drive->idle_method == DRIVE_IDLE_TRAP_IDLE && next != CLOCK_MAX && next > *ctx->clock)
                *ctx->clock = next;
            adopt(7);
            jumped((WORD)r.pc);
            return true;
        }
        if (r.pc == 0xc0be) {
            add(7);
            publish(7);
            r.pc = 0xc197;
            drivecpu_export(ctx, r);
            wd1770_handle_job_code(ctx->number);
            adopt(7);
            jumped((WORD)r.pc);
            return true;
        }
        return false;
    }

    DRIVECPU_BUS_INLINE void jam(Cpu6510Regs &r)
    {
        next_event = 0;
        publish(done);
        drivecpu_export(ctx, r);
        drivecpu_jam(ctx);
        drivecpu_import(ctx, r);
        adopt(0);
        done = 0;
    }

    DRIVECPU_BUS_INLINE void finish(int cycles)
    {
        now += (Clock)cycles;
        done = 0;
    }
};

template <bool Window, unsigned Stack>
using DriveCpuCore = Cpu6510<DriveCpuBus<Window, Stack>>;

}  // namespace

// JAM: the machine's question with the drive's type name; owns the clock.
static void drivecpu_jam(DriveCpuContext *ctx)
{
    CpuRegisters &r = ctx->registers;
    JamAction answer = drivecpu_jam_question("%s CPU: JAM at $%04X  ", drive_type_jam_name(ctx->drive->type),
                                             (unsigned)r.pc);
    switch (answer) {
    case JAM_RESET:
    case JAM_HARD_RESET:
        if (answer == JAM_HARD_RESET)
            mem_powerup();
        r.pc = 0xeaa0;
        interrupt_trigger_reset(&maincpu_int_status);
        break;
    case JAM_MONITOR:
        caller_space = ctx->memspace;
        mon_enter((WORD)r.pc);
        break;
    default:
        // One cycle passes; the next step runs the JAM opcode again.
        *ctx->clock += 1;
        break;
    }
    drivecpu_set_window(ctx, r.pc);
}

// --- set-up and reset ---------------------------------------------------

// The monitor's entry points, one set per drive, each passing its fixed
// context (the monitor hands no context of its own).
template <int D>
static BYTE drive_mon_read(int, WORD addr, void *)
{
    return drivecpu_read(drivecpu_context(D), addr);
}

template <int D>
static void drive_mon_store(int, WORD addr, BYTE value, void *)
{
    drivecpu_store(drivecpu_context(D), addr, value);
}

template <int D>
static void drive_mon_toggle_watchpoints(int on, void *)
{
    drivecpu_toggle_watchpoints(drivecpu_context(D), on);
}

template <int D>
static void drive_mon_pc_changed(void *)
{
    drivecpu_update_fetch_window(drivecpu_context(D));
}

static MonitorInterface drivecpu_monitor_interface[2];

void drivecpu_setup(DriveCpuContext *ctx)
{
    ctx->rmw_flag = 0;
    ctx->fetch_base = nullptr;
    ctx->fetch_limit = 0;
    ctx->stack_offset = 0x100;
    std::snprintf(ctx->snapshot_name, sizeof ctx->snapshot_name, "DRIVECPU%d", ctx->number & 1);
    std::snprintf(ctx->alarm_name, sizeof ctx->alarm_name, "DRIVE#%d", (ctx->number & 1) + 8);

    MonitorInterface *mi = &drivecpu_monitor_interface[ctx->number & 1];
    std::memset(mi, 0, sizeof *mi);
    mi->cpu_regs = &ctx->registers;
    mi->int_status = &ctx->interrupts;
    mi->clk = ctx->clock;
    mi->current_bank = 0;
    // The monitor's peek reads through the tables too: the drive's chips
    // offer no side-effect-free path to it yet.
    bool d0 = ctx->number == 0;
    mi->mem_bank_read = d0 ? drive_mon_read<0> : drive_mon_read<1>;
    mi->mem_bank_peek = d0 ? drive_mon_read<0> : drive_mon_read<1>;
    mi->mem_bank_write = d0 ? drive_mon_store<0> : drive_mon_store<1>;
    mi->mem_ioreg_list_get = d0 ? drive0_mem_io_regions : drive1_mem_io_regions;
    mi->toggle_watchpoints_func = d0 ? drive_mon_toggle_watchpoints<0> : drive_mon_toggle_watchpoints<1>;
    mi->set_bank_base = d0 ? drive_mon_pc_changed<0> : drive_mon_pc_changed<1>;
    ctx->monitor = mi;
    ctx->memspace = ctx->number == 0 ? e_disk8_space : e_disk9_space;
    interrupt_status_init(&ctx->interrupts, DRIVECPU_SOURCES, &ctx->opcode_info);
    interrupt_set_clock(&ctx->interrupts, ctx->clock);
}

void drivecpu_init(DriveCpuContext *ctx)
{
    // Safe to call again (tests build the machine more than once).
    if (ctx->clk_guard == nullptr)
        ctx->clk_guard = clk_guard_new(ctx->clock, CLKGUARD_LIMIT);
    if (ctx->alarms == nullptr)
        ctx->alarms = alarm_context_new(ctx->alarm_name);
    interrupt_set_clock(&ctx->interrupts, ctx->clock);
    cia1571_init(ctx);
    cia1581_init(ctx);
    wd1770_init(ctx);
    via1d_init(ctx);
    via2d_init(ctx);
    riot1d_init(ctx);
    riot2d_init(ctx);
    // The controller belongs to the program's two drives, not to a context
    // a test builds for itself.
    if (ctx == drivecpu_context(ctx->number))
        fdc_init(ctx->number, ctx->ram + 0x100, ctx->drive->rom + 0x4000);
}

// The drive's chips at the CPU's RESET (and before a snapshot's chip
// modules are read).
static void drivecpu_reset_chips(DriveCpuContext *ctx)
{
    via1d_reset(ctx);
    via2d_reset(ctx);
    drive_cia_wd1770_reset(ctx);
    riot1d_reset(ctx);
    riot2d_reset(ctx);
}

// The IEEE-488 drives' controller at the drive's RESET, with the type in
// use. It belongs to the program's two drives, not to a context a test
// builds for itself.
static void drivecpu_reset_controller(DriveCpuContext *ctx)
{
    if (ctx == drivecpu_context(ctx->number))
        fdc_reset(ctx->number, ctx->drive->type);
}

// Before a snapshot's chip modules are read: a controller left running for
// another type (or stopped for a type it serves) is reset for the restored
// one, so no job pass of the old type runs in the drive's RAM and wakes it.
// One that serves the type already keeps its disks and their change flags.
static void drivecpu_match_controller(DriveCpuContext *ctx)
{
    int type = ctx->drive->type;
    int served = drive_type_is_ieee(type) && type != DRIVE_TYPE_2031 ? type : DRIVE_TYPE_NONE;
    if (ctx == drivecpu_context(ctx->number) && fdc_state(ctx->number)->drive_type != served)
        drivecpu_reset_controller(ctx);
}

// Fresh interrupt lines that keep the monitor's request.
static void drivecpu_fresh_interrupts(DriveCpuContext *ctx)
{
    bool monitor = (ctx->interrupts.pending & IK_MONITOR) != 0;
    interrupt_status_init(&ctx->interrupts, DRIVECPU_SOURCES, &ctx->opcode_info);
    interrupt_set_clock(&ctx->interrupts, ctx->clock);
    if (monitor)
        interrupt_monitor_trap_on(&ctx->interrupts);
}

void drivecpu_reset(DriveCpuContext *ctx)
{
    *ctx->clock = 0;
    ctx->last_sync_clock = maincpu_clk;
    ctx->overshoot = 0;
    drivecpu_fresh_interrupts(ctx);
    interrupt_trigger_reset(&ctx->interrupts);
}

void drivecpu_set_type(DriveCpuContext *ctx, int type)
{
    drivemem_init(ctx, type);
    drivecpu_reset(ctx);
}

void drivecpu_resync(DriveCpuContext *ctx)
{
    ctx->last_sync_clock = maincpu_clk;
    ctx->overshoot = 0;
}

// A drive that was not run for a long time (idle method 1, no bus traffic)
// skips that time instead of catching up all at once.
static void drivecpu_skip_if_asleep(DriveCpuContext *ctx, Clock main_clk)
{
    if (main_clk > ctx->last_sync_clock && main_clk - ctx->last_sync_clock > DRIVECPU_SKIP_GAP
        && *ctx->clock > DRIVECPU_SKIP_MIN_CLOCK) {
        log_message(ctx->drive->log, "Skipping cycles.");
        ctx->last_sync_clock = main_clk;
    }
}

void drivecpu_wake_up(DriveCpuContext *ctx)
{
    drivecpu_skip_if_asleep(ctx, maincpu_clk);
}

void drivecpu_sleep(DriveCpuContext *)
{
}

// --- sync factor ----------------------------------------------------------

void drivecpu_set_cycles_per_sec(long pal, long ntsc)
{
    drivecpu_pal_cycles_per_sec = pal;
    drivecpu_ntsc_cycles_per_sec = ntsc;
}

// 64-bit products: a large factor (a big positive VideoStandard times the
// multiplier) must not wrap.
void drivecpu_set_sync_factor(DriveCpuContext *ctx, unsigned long long factor)
{
    for (int n = 0; n <= DRIVECPU_SYNC_CHUNK; n++) {
        unsigned long long product = factor * (unsigned long long)n;
        ctx->whole_cycles[n] = (DWORD)(product >> 16);
        ctx->fraction_cycles[n] = (DWORD)(product & 0xffff);
    }
}

static void drivecpu_set_both_factors(unsigned long long factor)
{
    for (int dnr = 0; dnr < 2; dnr++) {
        int multiplier = drive[dnr].clock_multiplier > 0 ? drive[dnr].clock_multiplier : 1;
        drivecpu_set_sync_factor(drivecpu_context(dnr), factor * (unsigned long long)multiplier);
    }
}

static unsigned long long drivecpu_factor_for(long cycles_per_sec)
{
    return (unsigned long long)(1000000.0 / (double)cycles_per_sec * 65536.0);
}

void drive_set_pal_sync_factor()
{
    if (drivecpu_pal_cycles_per_sec > 0)
        drivecpu_set_both_factors(drivecpu_factor_for(drivecpu_pal_cycles_per_sec));
}

void drive_set_ntsc_sync_factor()
{
    if (drivecpu_ntsc_cycles_per_sec > 0)
        drivecpu_set_both_factors(drivecpu_factor_for(drivecpu_ntsc_cycles_per_sec));
}

void drive_set_sync_factor(unsigned long long factor)
{
    drivecpu_set_both_factors(factor);
}

// --- the loop ---------------------------------------------------------------

// The requests of one step (the loop only comes here when pending != 0),
// on the registers in ctx->registers.
__attribute__((noinline)) static void drivecpu_serve_requests(DriveCpuContext *ctx)
{
    InterruptStatus *cs = &ctx->interrupts;
    Clock &clk = *ctx->clock;
    int pending = cs->pending;
    Cpu6510Regs r;
    drivecpu_import(ctx, r);
    Clock now = clk;
    Clock next_event = 0;
    DriveCpuBus<true, DRIVECPU_STACK_OF_CTX> bus{ctx, now, next_event};

    int due = interrupt_due(cs, pending, clk, r.p & P_INTERRUPT, ctx->opcode_info);
    if (due != IK_NONE) {
        if (monitor_mask[ctx->memspace] & MI_STEP)
            mon_step_interrupt();
        now = clk;
        if (due == IK_NMI) {
            interrupt_ack_nmi(cs);
            DriveCpuCore<true, DRIVECPU_STACK_OF_CTX>::interrupt(bus, r, ctx->opcode_info, 0xfffa);
        } else {
            DriveCpuCore<true, DRIVECPU_STACK_OF_CTX>::interrupt(bus, r, ctx->opcode_info, 0xfffe);
        }
        clk = now;
    }

    if (pending & (IK_TRAP | IK_RESET)) {
        bool reset = (pending & IK_RESET) != 0;
        if (pending & IK_TRAP) {
            drivecpu_export(ctx, r);
            interrupt_do_trap(cs, (WORD)r.pc);
            drivecpu_import(ctx, r);
            if (cs->pending & IK_RESET)
                reset = true;
        }
        if (reset) {
            interrupt_ack_reset(cs);
            log_message(ctx->drive->log, "RESET.");
            drivecpu_fresh_interrupts(ctx);
            clk = 6;
            drivecpu_reset_chips(ctx);
            drivecpu_reset_controller(ctx);
            now = clk;
            r.pc = bus.read_vector(0xfffc);
        }
    }

    if (pending & IK_MONITOR) {
        drivecpu_export(ctx, r);
        caller_space = ctx->memspace;
        mon_registers_changed(ctx->memspace);
        unsigned int mask = monitor_mask[ctx->memspace];
        if ((mask & MI_BREAK) && mon_check_checkpoint(ctx->memspace, (WORD)r.pc, breakpoints[ctx->memspace]))
            mon_enter((WORD)r.pc);
        if (mask & MI_STEP)
            mon_check_step_count((WORD)ctx->registers.pc);
        if (mask & MI_WATCH)
            mon_check_watchpoints((WORD)ctx->registers.pc);
        drivecpu_import(ctx, r);
    }
    if (pending & IK_DMA)
        interrupt_ack_dma(cs);

    alarm_context_dispatch(ctx->alarms, clk);
    drivecpu_export(ctx, r);
}

// The registers while a drive runs, one set per drive (so one drive may be
// run from inside the other's bus access). Kept in memory on purpose: in
// host registers across the interpreter's switch they are split and merged
// again at every instruction, which costs more than the loads and stores.
static Cpu6510Regs drivecpu_loop_registers[2];

// One instruction whose bytes lie outside every fetch window (an idle
// page, a chip's registers), in a second instance of the core, out of
// line: the loop's own fetch is then plain loads that no slow path joins.
// The loop looks at the events after it (as after any access that may
// reach a chip; with nothing due that finds nothing to do).
template <int D, unsigned Stack>
__attribute__((noinline)) static Clock drivecpu_step_outside(DriveCpuContext *ctx, Clock now)
{
    Clock next_event = 0;
    DriveCpuBus<false, Stack> bus{ctx, now, next_event};
    DriveCpuCore<false, Stack>::execute(bus, drivecpu_loop_registers[D], ctx->opcode_info);
    return now;
}

// The clock at which the loop next has to look beyond the next
// instruction: the stop, the next alarm, or at once while a request is
// pending (an IRQ the I flag masks keeps it pending through the handler).
static inline Clock drivecpu_next_event(DriveCpuContext *ctx, const AlarmContext *alarms, Clock stop)
{
    if (ctx->interrupts.pending)
        return 0;
    Clock next = alarm_context_next_pending_clk(alarms);
    return next < stop ? next : stop;
}

// The instructions up to the drive clock stop, on drive D's registers (D is
// ctx->number & 1): a function of its own with the record at a fixed
// address, so that the context, the clock and the alarms stay in host
// registers through the interpreter instead of being spilled. Between
// instructions one compare with next_event suffices: the alarms and
// the requests change only in accesses that reach a chip (or turn the
// disk), and those set next_event to 0, so that the loop looks at them
// after that instruction.
template <int D, unsigned Stack>
__attribute__((noinline)) static void drivecpu_run_until(DriveCpuContext *ctx, Clock stop)
{
    Cpu6510Regs &r = drivecpu_loop_registers[D];
    Clock *const clk = ctx->clock;
    // Set up once by drivecpu_init.
    AlarmContext *const alarms = ctx->alarms;
    // The clock stays in this variable between events; *clk holds it while
    // anything else runs.
    Clock now = *clk;
    Clock next_event = 0;
    for (;;) {
        // Rare: the events come once per many instructions.
        if (now >= next_event) [[unlikely]] {
            *clk = now;
            if (now >= stop)
                break;
            alarm_context_dispatch(alarms, now);
            if (ctx->interrupts.pending) {
                drivecpu_export(ctx, r);
                drivecpu_serve_requests(ctx);
                drivecpu_import(ctx, r);
                drivecpu_set_window(ctx, r.pc);
            }
            now = *clk;
            next_event = drivecpu_next_event(ctx, alarms, stop);
        }
        if ((unsigned)r.pc >= ctx->fetch_limit) {
            drivecpu_set_window(ctx, r.pc);
            if ((unsigned)r.pc >= ctx->fetch_limit) {
                now = drivecpu_step_outside<D, Stack>(ctx, now);
                next_event = 0;
                continue;
            }
        }
        // A fresh bus for each instruction: its cycle count and operand
        // bytes never leave host registers and start known to be 0.
        DriveCpuBus<true, Stack> bus{ctx, now, next_event};
        DriveCpuCore<true, Stack>::execute(bus, r, ctx->opcode_info);
    }
}

// The loop for the drive and its stack page (the IEEE-488 types' page 1
// is the start of their RAM, the other types' lies at $100).
static void drivecpu_run(DriveCpuContext *ctx, Clock stop)
{
    bool low = ctx->stack_offset == 0;
    if (ctx->number & 1)
        low ? drivecpu_run_until<1, 0>(ctx, stop) : drivecpu_run_until<1, 0x100>(ctx, stop);
    else
        low ? drivecpu_run_until<0, 0>(ctx, stop) : drivecpu_run_until<0, 0x100>(ctx, stop);
}

void drivecpu_execute(DriveCpuContext *ctx, Clock main_clk)
{
    drivecpu_skip_if_asleep(ctx, main_clk);
    if (main_clk <= ctx->last_sync_clock) {
        ctx->last_sync_clock = main_clk;
        return;
    }
    assert(ctx->alarms != nullptr && "drivecpu_init runs before the drive does");
    Clock cycles = main_clk - ctx->last_sync_clock;
    Clock &clk = *ctx->clock;

    Cpu6510Regs &r = drivecpu_loop_registers[ctx->number & 1];
    drivecpu_import(ctx, r);
    drivecpu_set_window(ctx, r.pc);

    while (cycles > 0) {
        unsigned n = cycles > DRIVECPU_SYNC_CHUNK ? DRIVECPU_SYNC_CHUNK : (unsigned)cycles;
        cycles -= n;
        Clock stop = clk + ctx->whole_cycles[n] - ctx->overshoot;
        ctx->sync_fraction += ctx->fraction_cycles[n];
        if (ctx->sync_fraction > 0xffff) {
            ctx->sync_fraction -= 0x10000;
            stop++;
        }
        drivecpu_run(ctx, stop);
        ctx->overshoot = clk - stop;
    }
    ctx->last_sync_clock = main_clk;
    drivecpu_export(ctx, r);
}

void drive_cpu_execute_all(Clock main_clk)
{
    if (drive[0].enable)
        drivecpu_execute(&drive0_context, main_clk);
    if (drive[1].enable)
        drivecpu_execute(&drive1_context, main_clk);
}

void drivecpu_prevent_clk_overflow(DriveCpuContext *ctx, Clock sub)
{
    if (sub != 0) {
        if (ctx->drive->enable) {
            if (ctx->last_sync_clock < sub) {
                // The drives catch up with the time before the rebase first.
                drive_cpu_execute_all(maincpu_clk + sub);
            }
            ctx->last_sync_clock -= sub;
        } else {
            ctx->last_sync_clock = maincpu_clk;
        }
    }
    // The player mode never sets the drives up.
    if (ctx->clk_guard != nullptr)
        clk_guard_prevent_overflow(ctx->clk_guard);
}

// --- single accesses ----------------------------------------------------------

BYTE drivecpu_read(DriveCpuContext *ctx, WORD addr)
{
    return ctx->read_table[addr >> 8](ctx, addr);
}

void drivecpu_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    ctx->store_table[addr >> 8](ctx, addr, value);
}

// With watches on, every access goes through the watch handlers: no page
// is read or stored directly.
void drivecpu_toggle_watchpoints(DriveCpuContext *ctx, int on)
{
    const DriveReadFunc *read = on ? ctx->read_table_watch : ctx->read_table_normal;
    const DriveStoreFunc *store = on ? ctx->store_table_watch : ctx->store_table_normal;
    std::memcpy(ctx->read_table, read, sizeof ctx->read_table);
    std::memcpy(ctx->store_table, store, sizeof ctx->store_table);
    if (on) {
        std::memset(ctx->read_page, 0, sizeof ctx->read_page);
        std::memset(ctx->store_page, 0, sizeof ctx->store_page);
    } else {
        std::memcpy(ctx->read_page, ctx->read_page_normal, sizeof ctx->read_page);
        std::memcpy(ctx->store_page, ctx->store_page_normal, sizeof ctx->store_page);
    }
}

// --- snapshot ---------------------------------------------------------------
// "DRIVECPU%d" 0.0: clock (dword), A, X, Y, SP (bytes), PC (word), status
// byte, OpcodeInfo, last_sync_clock, sync_fraction, overshoot (dwords), the
// interrupt clocks (four dwords), then the drive RAM of the type.

constexpr BYTE DRIVECPU_SNAP_MAJOR = 0;
constexpr BYTE DRIVECPU_SNAP_MINOR = 0;

// The IEEE-488 types also keep $1100-$11FF, the RAM behind page $50, which
// their DOS uses like the other buffers.
int drivecpu_snapshot_ram_size(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541: case DRIVE_TYPE_1541II: case DRIVE_TYPE_1571: case DRIVE_TYPE_2031:
        return 0x800;
    case DRIVE_TYPE_1581:
        return 0x2000;
    case DRIVE_TYPE_1001: case DRIVE_TYPE_2040: case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040: case DRIVE_TYPE_8050: case DRIVE_TYPE_8250:
        return 0x1200;
    default:
        return 0;
    }
}

int drivecpu_snapshot_write_module(DriveCpuContext *ctx, Snapshot *s)
{
    SnapshotModule *m = snapshot_module_create(s, ctx->snapshot_name, DRIVECPU_SNAP_MAJOR, DRIVECPU_SNAP_MINOR);
    if (m == nullptr)
        return -1;
    const CpuRegisters &r = ctx->registers;
    int ram = drivecpu_snapshot_ram_size(ctx->drive->type);
    if (snapshot_module_write_dword(m, *ctx->clock) < 0 || snapshot_module_write_byte(m, r.a) < 0
        || snapshot_module_write_byte(m, r.x) < 0 || snapshot_module_write_byte(m, r.y) < 0
        || snapshot_module_write_byte(m, r.sp) < 0 || snapshot_module_write_word(m, (WORD)r.pc) < 0
        || snapshot_module_write_byte(m, cpu_registers_status(&r)) < 0
        || snapshot_module_write_dword(m, ctx->opcode_info) < 0
        || snapshot_module_write_dword(m, ctx->last_sync_clock) < 0
        || snapshot_module_write_dword(m, ctx->sync_fraction) < 0
        || snapshot_module_write_dword(m, ctx->overshoot) < 0
        || interrupt_write_snapshot(&ctx->interrupts, m) < 0
        || (ram > 0 && snapshot_module_write_byte_array(m, ctx->ram, (unsigned)ram) < 0)) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int drivecpu_snapshot_read_module(DriveCpuContext *ctx, Snapshot *s)
{
    BYTE major, minor;
    SnapshotModule *m = snapshot_module_open(s, ctx->snapshot_name, &major, &minor);
    if (m == nullptr)
        return -1;
    // The version is not compared.
    *ctx->clock = 0;
    ctx->last_sync_clock = maincpu_clk;
    ctx->overshoot = 0;
    drivecpu_fresh_interrupts(ctx);
    interrupt_trigger_reset(&ctx->interrupts);

    CpuRegisters &r = ctx->registers;
    BYTE a, x, y, sp, status;
    WORD pc;
    DWORD clock, info, sync, fraction, overshoot;
    if (snapshot_module_read_dword(m, &clock) < 0 || snapshot_module_read_byte(m, &a) < 0
        || snapshot_module_read_byte(m, &x) < 0 || snapshot_module_read_byte(m, &y) < 0
        || snapshot_module_read_byte(m, &sp) < 0 || snapshot_module_read_word(m, &pc) < 0
        || snapshot_module_read_byte(m, &status) < 0 || snapshot_module_read_dword(m, &info) < 0
        || snapshot_module_read_dword(m, &sync) < 0 || snapshot_module_read_dword(m, &fraction) < 0
        || snapshot_module_read_dword(m, &overshoot) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    *ctx->clock = clock;
    r.a = a;
    r.x = x;
    r.y = y;
    r.sp = sp;
    r.pc = pc;
    cpu_registers_set_status(&r, status);
    ctx->opcode_info = info;
    ctx->last_sync_clock = sync;
    ctx->sync_fraction = fraction;
    ctx->overshoot = overshoot;

    log_message(ctx->drive->log, "RESET (For undump).");
    interrupt_status_init(&ctx->interrupts, DRIVECPU_SOURCES, &ctx->opcode_info);
    interrupt_set_clock(&ctx->interrupts, ctx->clock);
    drivecpu_reset_chips(ctx);
    drivecpu_match_controller(ctx);

    int ram = drivecpu_snapshot_ram_size(ctx->drive->type);
    if (interrupt_read_snapshot(&ctx->interrupts, m) < 0
        || (ram > 0 && snapshot_module_read_byte_array(m, ctx->ram, (unsigned)ram) < 0)) {
        snapshot_module_close(m);
        return -1;
    }
    drivecpu_update_fetch_window(ctx);
    return snapshot_module_close(m);
}
