// The C64's main CPU: the program's main loop around the 6510 core
// (machine/cpu6510.h), the out-of-line half of its bus (fetch window,
// register export and import, BRK traps, JAM, reset), the set-up of its
// alarm context and clock guard, stolen cycles, and the "MAINCPU" snapshot
// module.
//
// Each pass of the loop: run the due alarms; when a request is pending, take
// at most one due interrupt (NMI before IRQ), then the queued trap, a reset
// (also one the trap asked for), the monitor's checks and DMA, and run the
// due alarms again; then fetch and execute one instruction.
//
// The bus and its clock rule are in machine/maincpu_bus.h.
//
// Registers live in the loop's own record and are copied to maincpu_regs only
// around traps, monitor calls, BRK's trap lookup and JAM ("export"), and
// copied back afterwards ("import"), which also recomputes the fetch window.
#include "machine/maincpu.h"

#include "core/log.h"
#include "core/snapshot.h"
#include "machine/cpu6510.h"
#include "machine/maincpu_bus.h"
#include "machine/machine.h"
#include "machine/mem.h"
#include "machine/traps.h"
#include "monitor/monitor.h"

Clock maincpu_clk;
InterruptStatus maincpu_int_status;
AlarmContext *maincpu_alarm_context;
ClkGuard maincpu_clk_guard;
CpuRegisters maincpu_regs;
OpcodeInfo last_opcode_info;
int maincpu_rmw_flag;
DWORD maincpu_window_pc;

// The loop's registers. Kept in memory on purpose: as locals across the
// interpreter's switch the compiler packs them into words that it splits
// and merges again at every instruction, which costs more than the byte
// loads and stores (and the out-of-line paths take them by reference at no
// cost).
static Cpu6510Regs maincpu_loop_regs;

// Cycles between the end of an instruction and its write, by opcode: 3 for
// BRK (its last push), 2 for JSR (its last push) and for every
// read-modify-write instruction with a memory operand (the first of its two
// writes), 1 for PHA, PHP and every store, 0 otherwise. An interrupt
// sequence leaves OpcodeInfo at 0, so it reads as BRK.
const int maincpu_write_offset[256] = {
    /* 0 */ 3, 0, 0, 2, 0, 0, 2, 2, 1, 0, 0, 0, 0, 0, 2, 2,
    /* 1 */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 2, 2,
    /* 2 */ 2, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 2, 2,
    /* 3 */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 2, 2,
    /* 4 */ 0, 0, 0, 2, 0, 0, 2, 2, 1, 0, 0, 0, 0, 0, 2, 2,
    /* 5 */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 2, 2,
    /* 6 */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 2, 2,
    /* 7 */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 2, 2,
    /* 8 */ 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1,
    /* 9 */ 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1,
    /* A */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* B */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* C */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 2, 2,
    /* D */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 2, 2,
    /* E */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 2, 2,
    /* F */ 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 2, 2,
};

BYTE *maincpu_fetch_base;
int maincpu_fetch_limit = -1;
int maincpu_fetch_start;

void maincpu_set_window(DWORD pc)
{
    unsigned page = (pc & 0xffff) >> 8;
    maincpu_window_pc = pc & 0xffff;
    // Also without a window: the memory map may open one for this page.
    maincpu_fetch_start = (int)(page << 8);
    BYTE *p = _mem_read_base_tab_ptr ? _mem_read_base_tab_ptr[page] : nullptr;
    if (p) {
        maincpu_fetch_base = p - (page << 8);
        maincpu_fetch_limit = mem_read_limit_tab_ptr[page];
    } else {
        maincpu_fetch_base = nullptr;
        maincpu_fetch_limit = -1;
    }
}

void maincpu_export(const Cpu6510Regs &r)
{
    maincpu_regs.pc = r.pc;
    maincpu_regs.a = r.a;
    maincpu_regs.x = r.x;
    maincpu_regs.y = r.y;
    maincpu_regs.sp = r.sp;
    maincpu_regs.p = r.p;
    maincpu_regs.n = r.n;
    maincpu_regs.z = r.z;
}

void maincpu_import(Cpu6510Regs &r)
{
    r.pc = maincpu_regs.pc & 0xffff;
    r.a = maincpu_regs.a;
    r.x = maincpu_regs.x;
    r.y = maincpu_regs.y;
    r.sp = maincpu_regs.sp;
    r.p = maincpu_regs.p;
    r.n = maincpu_regs.n;
    r.z = maincpu_regs.z;
    maincpu_set_window(r.pc);
}

static BYTE maincpu_read_vector_byte(WORD addr)
{
    return _mem_read_tab_ptr[0xff](addr);
}

// The reset the loop takes for a RESET request or a JAM answer. Registers
// other than the program counter keep their values.
static void maincpu_reset_sequence(Cpu6510Regs &r)
{
    interrupt_ack_reset(&maincpu_int_status);
    bool monitor = (maincpu_int_status.pending & IK_MONITOR) != 0;
    log_message(LOG_HANDLE_DEFAULT, "Main CPU: RESET.");
    interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
    interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
    if (monitor)
        interrupt_monitor_trap_on(&maincpu_int_status);
    maincpu_clk = 6;
    machine_reset();
    BYTE hi = maincpu_read_vector_byte(0xfffd);
    r.pc = (DWORD)((hi << 8) | maincpu_read_vector_byte(0xfffc));
    maincpu_set_window(r.pc);
}

// A Kernal trap sits at the BRK's address when the Kernal ROM is visible
// there and the trap manager knows the address; its handler has then set
// the resume address. Otherwise the loop's own registers run a real BRK.
bool maincpu_brk_trap(Cpu6510Regs &r)
{
    maincpu_export(r);
    if (mem_rom_trap_allowed((WORD)r.pc) && traps_handler() == 0) {
        maincpu_import(r);
        return true;
    }
    return false;
}

// Set when a JAM answer reset the machine. A ROM or cartridge that jams on
// its own reset path would otherwise reset again and again without a frame
// ever ending (no picture, no user interface, no way to quit): a JAM within
// a frame's time of that reset goes on without asking until the frame has
// passed.
static bool maincpu_jam_reset_recent = false;

void maincpu_jam(Cpu6510Regs &r)
{
    if (maincpu_jam_reset_recent && maincpu_clk < 6 + machine_timing.cycles_per_rfsh) {
        maincpu_clk++;
        return;
    }
    maincpu_jam_reset_recent = false;
    maincpu_export(r);
    JamAction answer = machine_jam("   Main CPU: JAM at $%04X   ", (unsigned)r.pc);
    switch (answer) {
    case JAM_RESET:
        maincpu_reset_sequence(r);
        maincpu_jam_reset_recent = true;
        break;
    case JAM_HARD_RESET:
        mem_powerup();
        maincpu_reset_sequence(r);
        maincpu_jam_reset_recent = true;
        break;
    case JAM_MONITOR:
        caller_space = e_comp_space;
        mon_enter((WORD)r.pc);
        maincpu_import(r);
        break;
    default:
        // One cycle passes; the next pass runs the JAM opcode again.
        maincpu_clk++;
        break;
    }
}

using MaincpuCore = Cpu6510<MaincpuBus>;

static void maincpu_monitor_checks(Cpu6510Regs &r)
{
    caller_space = e_comp_space;
    if (mon_registers_changed(e_comp_space))
        maincpu_import(r);
    if (monitor_mask[e_comp_space])
        maincpu_export(r);
    if (monitor_mask[e_comp_space] & MI_BREAK) {
        if (mon_check_checkpoint(e_comp_space, (WORD)r.pc, breakpoints[e_comp_space]))
            mon_enter((WORD)r.pc);
        maincpu_import(r);
    }
    if (monitor_mask[e_comp_space] & MI_STEP) {
        mon_check_step_count((WORD)r.pc);
        maincpu_import(r);
    }
    if (monitor_mask[e_comp_space] & MI_WATCH) {
        mon_check_watchpoints((WORD)r.pc);
        maincpu_import(r);
    }
}

// The requests of one pass (the loop only comes here when pending != 0).
__attribute__((noinline)) static void maincpu_serve_requests(Cpu6510Regs &r)
{
    InterruptStatus *cs = &maincpu_int_status;
    MaincpuBus bus;
    int pending = cs->pending;

    int due = interrupt_due(cs, pending, maincpu_clk, r.p & P_INTERRUPT, last_opcode_info);
    if (due != IK_NONE) {
        if (monitor_mask[e_comp_space] & MI_STEP)
            mon_step_interrupt();
        if (due == IK_NMI) {
            interrupt_ack_nmi(cs);
            MaincpuCore::interrupt(bus, r, last_opcode_info, 0xfffa);
        } else {
            MaincpuCore::interrupt(bus, r, last_opcode_info, 0xfffe);
        }
    }

    if (pending & (IK_TRAP | IK_RESET)) {
        bool reset = (pending & IK_RESET) != 0;
        if (pending & IK_TRAP) {
            maincpu_export(r);
            interrupt_do_trap(cs, (WORD)r.pc);
            maincpu_import(r);
            if (cs->pending & IK_RESET)
                reset = true;
        }
        if (reset)
            maincpu_reset_sequence(r);
    }

    if (pending & IK_MONITOR)
        maincpu_monitor_checks(r);
    if (pending & IK_DMA) {
        maincpu_export(r);
        interrupt_ack_dma(cs);
        maincpu_import(r);
    }

    alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
}

void maincpu_run()
{
    mem_set_bank_pointer(&maincpu_fetch_base, &maincpu_fetch_limit);
    interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
    interrupt_trigger_reset(&maincpu_int_status);
    log_message(LOG_HANDLE_DEFAULT, "Main CPU: starting at ($FFFC).");

    Cpu6510Regs &r = maincpu_loop_regs;
    r = Cpu6510Regs{};
    // The context exists from maincpu_init on and never changes: a local
    // copy spares the reload after every call out of the loop.
    AlarmContext *const alarms = maincpu_alarm_context;
    for (;;) {
        alarm_context_dispatch(alarms, maincpu_clk);
        // An IRQ that the I flag masks (its source holds the line through
        // the whole handler) is all that is pending on most passes that
        // have a request: nothing can be due then, and the alarms have
        // just run, so the pass has nothing to serve.
        int pending = maincpu_int_status.pending;
        if (pending
            && !(pending == IK_IRQ && (r.p & P_INTERRUPT) && !(last_opcode_info & OPINFO_DISABLES_IRQ)))
            maincpu_serve_requests(r);
        // A fresh bus for each instruction: its cycle count and operand
        // bytes never leave host registers and start known to be 0.
        MaincpuBus bus;
        MaincpuCore::execute(bus, r, last_opcode_info);
    }
}

// --- set-up, stolen cycles, clock overflow ----------------------------------

void maincpu_init()
{
    // Safe to call again (tests build the machine more than once): the
    // context and the guard's callback exist once.
    static bool initialised = false;
    interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
    if (initialised)
        return;
    initialised = true;
    maincpu_alarm_context = alarm_context_new("MainCPU");
    clk_guard_init(&maincpu_clk_guard, &maincpu_clk, CLKGUARD_LIMIT);
    clk_guard_add_callback(&maincpu_clk_guard, maincpu_clk_overflow_callback, nullptr);
}

void maincpu_steal_cycles(Clock start, int n)
{
    InterruptStatus *cs = &maincpu_int_status;
    if (n <= 0)
        return;
    if (start == cs->last_stolen_clk)
        cs->last_stolen_cycles += n;
    else
        cs->last_stolen_cycles = n;
    maincpu_clk += (Clock)n;
    cs->last_stolen_clk = start + (Clock)n;
    cs->irq_clk += (Clock)(n - 1);
    cs->nmi_clk += (Clock)(n - 1);
}

void maincpu_clk_overflow_callback(Clock amount, void *data)
{
    (void)data;
    alarm_context_shift(maincpu_alarm_context, amount, -1);
    interrupt_status_time_warp(&maincpu_int_status, amount, -1);
}

// --- snapshot ---------------------------------------------------------------
// "MAINCPU" 1.0: clock (dword), A, X, Y, SP (bytes), PC (word), status
// byte, OpcodeInfo (dword), then the interrupt part (four dwords).

static const char maincpu_snap_module_name[] = "MAINCPU";
constexpr BYTE MAINCPU_SNAP_MAJOR = 1;
constexpr BYTE MAINCPU_SNAP_MINOR = 0;

int maincpu_write_snapshot_module(Snapshot *s)
{
    SnapshotModule *m =
        snapshot_module_create(s, maincpu_snap_module_name, MAINCPU_SNAP_MAJOR, MAINCPU_SNAP_MINOR);
    if (m == nullptr)
        return -1;
    if (snapshot_module_write_dword(m, maincpu_clk) < 0
        || snapshot_module_write_byte(m, maincpu_regs.a) < 0
        || snapshot_module_write_byte(m, maincpu_regs.x) < 0
        || snapshot_module_write_byte(m, maincpu_regs.y) < 0
        || snapshot_module_write_byte(m, maincpu_regs.sp) < 0
        || snapshot_module_write_word(m, (WORD)maincpu_regs.pc) < 0
        || snapshot_module_write_byte(m, cpu_registers_status(&maincpu_regs)) < 0
        || snapshot_module_write_dword(m, last_opcode_info) < 0
        || interrupt_write_snapshot(&maincpu_int_status, m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int maincpu_read_snapshot_module(Snapshot *s)
{
    BYTE major, minor;
    SnapshotModule *m = snapshot_module_open(s, maincpu_snap_module_name, &major, &minor);
    if (m == nullptr)
        return -1;
    // Any version is read as 1.0.
    maincpu_rmw_flag = -1;

    BYTE a, x, y, sp, status;
    WORD pc;
    if (snapshot_module_read_dword(m, &maincpu_clk) < 0
        || snapshot_module_read_byte(m, &a) < 0
        || snapshot_module_read_byte(m, &x) < 0
        || snapshot_module_read_byte(m, &y) < 0
        || snapshot_module_read_byte(m, &sp) < 0
        || snapshot_module_read_word(m, &pc) < 0
        || snapshot_module_read_byte(m, &status) < 0
        || snapshot_module_read_dword(m, &last_opcode_info) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    maincpu_regs.a = a;
    maincpu_regs.x = x;
    maincpu_regs.y = y;
    maincpu_regs.sp = sp;
    maincpu_regs.pc = pc;
    maincpu_regs.p = (BYTE)(status & 0x7d);
    maincpu_regs.n = status;
    maincpu_regs.z = (status & P_ZERO) ? 0 : 1;

    if (interrupt_read_snapshot(&maincpu_int_status, m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}
