// The monitor. Until its command language exists no checkpoint can be set,
// so every mask stays 0 and the CPU loops never call in; entering it (a JAM
// answer, a menu request) says so on the log and returns at once.
#include "monitor/monitor.h"

#include "core/log.h"

unsigned int monitor_mask[MONITOR_NUM_MEMSPACES];
MonitorCheckpointList *breakpoints[MONITOR_NUM_MEMSPACES];
MonitorCheckpointList *watchpoints_load[MONITOR_NUM_MEMSPACES];
MonitorCheckpointList *watchpoints_store[MONITOR_NUM_MEMSPACES];
int caller_space = e_comp_space;

static MonitorInterface *mon_interfaces[MONITOR_NUM_MEMSPACES];

void mon_cpu6502_init(MonitorCpuType *type)
{
    type->cpu_type = 0;
}

void mon_init(MonitorInterface *maincpu, MonitorInterface *drive0, MonitorInterface *drive1,
              MonitorCpuType ** /*cpu_types*/)
{
    mon_interfaces[e_comp_space] = maincpu;
    mon_interfaces[e_disk8_space] = drive0;
    mon_interfaces[e_disk9_space] = drive1;
}

void mon_init_c64()
{
}

void mon_enter(WORD addr)
{
    log_message(LOG_HANDLE_DEFAULT, "Monitor entered at $%04X: the monitor is not available yet.", addr);
}

int mon_registers_changed(int /*memspace*/)
{
    return 0;
}

int mon_check_checkpoint(int /*memspace*/, WORD /*addr*/, MonitorCheckpointList * /*list*/)
{
    return 0;
}

void mon_check_step_count(WORD /*addr*/)
{
}

void mon_check_watchpoints(WORD /*addr*/)
{
}

void mon_step_interrupt()
{
}

void mon_watch_push_load(WORD /*addr*/, int /*memspace*/)
{
}

void mon_watch_push_store(WORD /*addr*/, int /*memspace*/)
{
}
