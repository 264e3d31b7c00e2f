// The machine-language monitor as the CPUs and the memory map see it.
//
// Memory spaces: 1 the computer, 2 drive 8, 3 drive 9. Each space has a mask
// word (MI_BREAK, MI_WATCH, MI_STEP) that the CPU loops test before calling
// in, so a monitor that is not in use costs one test per instruction.
#pragma once

#include "core/types.h"

struct CpuRegisters;
struct InterruptStatus;

enum MonitorMemspace { e_default_space = 0, e_comp_space = 1, e_disk8_space = 2, e_disk9_space = 3 };
constexpr int MONITOR_NUM_MEMSPACES = 4;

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

struct MonitorCpuType {
    int cpu_type;
};

struct MonitorCheckpointList;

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
void mon_enter(WORD addr);
int mon_registers_changed(int memspace);
int mon_check_checkpoint(int memspace, WORD addr, MonitorCheckpointList *list);
void mon_check_step_count(WORD addr);
void mon_check_watchpoints(WORD addr);
void mon_step_interrupt();
void mon_watch_push_load(WORD addr, int memspace);
void mon_watch_push_store(WORD addr, int memspace);
