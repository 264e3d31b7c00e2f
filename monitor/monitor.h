// The machine-language monitor as the CPUs, the memory map and the machine
// see it.
//
// Memory spaces: 1 the computer, 2 drive 8, 3 drive 9. Each space has a mask
// word (MI_BREAK, MI_WATCH, MI_STEP) that the CPU loops test before calling
// in, so a monitor that is not in use costs one test per instruction. The
// monitor switches the CPU's IK_MONITOR request on exactly while the mask of
// its space is non-zero.
//
// A monitor address is one 32-bit value: memory space << 16 | 16-bit
// address. Space 0 means "the default space", space 4 means "not given".
#pragma once

#include "core/types.h"

struct CpuRegisters;
struct InterruptStatus;

enum MonitorMemspace {
    e_default_space = 0,
    e_comp_space = 1,
    e_disk8_space = 2,
    e_disk9_space = 3,
    e_invalid_space = 4
};
constexpr int MONITOR_NUM_MEMSPACES = 4;
constexpr unsigned int MONITOR_NO_ADDRESS = (unsigned int)e_invalid_space << 16;

inline int mon_addr_space(unsigned int a)
{
    return (int)(a >> 16);
}
inline WORD mon_addr_location(unsigned int a)
{
    return (WORD)(a & 0xffff);
}
inline unsigned int mon_new_addr(int space, unsigned int location)
{
    return ((unsigned int)space << 16) | (location & 0xffff);
}

constexpr unsigned int MI_BREAK = 0x01;
constexpr unsigned int MI_WATCH = 0x02;
constexpr unsigned int MI_STEP = 0x04;

struct MonitorIoRegion {
    const char *name;
    WORD start;
    WORD end;
    MonitorIoRegion *next;
};

// What a CPU hands to the monitor, slots in this order.
struct MonitorInterface {
    CpuRegisters *cpu_regs;
    void *cpu_second;  // empty for the main CPU
    InterruptStatus *int_status;
    Clock *clk;
    int current_bank;
    const char **(*mem_bank_list)();
    int (*mem_bank_from_name)(const char *name);
    BYTE (*mem_bank_read)(int bank, WORD addr, void *context);
    BYTE (*mem_bank_peek)(int bank, WORD addr, void *context);
    void (*mem_bank_write)(int bank, WORD addr, BYTE value, void *context);
    MonitorIoRegion *(*mem_ioreg_list_get)(void *context);
    void (*toggle_watchpoints_func)(int on, void *context);
    void (*set_bank_base)(void *context);  // program-counter notification; empty for the main CPU
};

// One register for the monitor window's register view. The whole list is
// one allocation: free() of the first entry releases it.
struct MonitorRegisterEntry {
    const char *name;
    DWORD val;
    int size;     // width in bits
    int is_bits;  // shown bit by bit
    MonitorRegisterEntry *next;
};

struct MonitorOpcodeInfo {
    const char *mnemonic;
    int addr_mode;
};

// A processor as the monitor knows it: lengths, the opcode table, the
// assembler and the registers. Register numbers: 0 A, 1 X, 2 Y, 3 PC, 4 SP,
// 5 P (read only).
struct MonitorCpuType {
    int cpu_type;  // 0 the 6502, 1 a Z80
    int (*instr_length)(int addr_mode, BYTE opcode, BYTE operand);
    const MonitorOpcodeInfo *(*opcode_info)(BYTE opcode, BYTE p1, BYTE p2);
    int (*assemble)(const char *mnemonic, int operand);
    DWORD (*register_get)(int memspace, int reg);
    void (*register_set)(int memspace, int reg, WORD value);
    void (*register_print)(int memspace);
    MonitorRegisterEntry *(*register_list_get)(int memspace);
    void (*register_list_set)(MonitorRegisterEntry *list, int memspace);
};

struct MonitorCheckpointList;

// Read and written by the CPU loops: the mask per space, the breakpoint
// list of each space (handed back to mon_check_checkpoint) and the space of
// the CPU that calls in, which the loop sets before any hook or mon_enter.
extern unsigned int monitor_mask[MONITOR_NUM_MEMSPACES];
extern MonitorCheckpointList *breakpoints[MONITOR_NUM_MEMSPACES];
extern MonitorCheckpointList *watchpoints_load[MONITOR_NUM_MEMSPACES];
extern MonitorCheckpointList *watchpoints_store[MONITOR_NUM_MEMSPACES];
extern int caller_space;

void mon_cpu6502_init(MonitorCpuType *type);
void mon_init(MonitorInterface *maincpu, MonitorInterface *drive0, MonitorInterface *drive1,
              MonitorCpuType **cpu_types);
// The C64's set-up: mon_init with the main CPU's and both drives' interfaces.
void mon_init_c64();
// Runs the command loop until the user leaves; never returns after "quit".
void mon_enter(WORD addr);
int mon_registers_changed(int memspace);
int mon_check_checkpoint(int memspace, WORD addr, MonitorCheckpointList *list);
void mon_check_step_count(WORD addr);
void mon_check_watchpoints(WORD addr);
void mon_step_interrupt();
void mon_watch_push_load(WORD addr, int memspace);
void mon_watch_push_store(WORD addr, int memspace);
MonitorRegisterEntry *mon_registers_get_list(int memspace);
