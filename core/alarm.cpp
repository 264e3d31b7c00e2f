// Alarm contexts and alarms: creation, destruction, the cache rescan, the
// clock shift of a rebase and the two failure reports. The per-instruction
// paths (alarm_set, alarm_unset, alarm_context_dispatch) are inline in
// alarm.h so the CPU loops pay one compare when nothing is due.
//
// The rescan takes the LAST entry among those with the lowest clock ("<=" in
// the scan). Together with "a new alarm takes the cache only when strictly
// earlier" and "unset moves the last entry into the freed slot" this fixes
// which of two alarms due in the same cycle runs first; chips depend on it.
//
// Allocation happens only when contexts and alarms are created, never while
// they are set, moved or dispatched.
#include "core/alarm.h"

#include <cstdlib>

#include "core/log.h"
#include "core/util.h"

void alarm_context_init(AlarmContext *context, const char *name)
{
    context->name = stralloc(name);
    context->alarms = nullptr;
    context->num_pending_alarms = 0;
    context->next_pending_alarm_clk = CLOCK_MAX;
    context->next_pending_alarm_idx = -1;
    context->other_pending_alarm_idx = -1;
    context->other_pending_alarm_clk = CLOCK_MAX;
    context->rest_pending_alarm_clk = CLOCK_MAX;
}

AlarmContext *alarm_context_new(const char *name)
{
    AlarmContext *context = static_cast<AlarmContext *>(xmalloc(sizeof(AlarmContext)));
    alarm_context_init(context, name);
    return context;
}

void alarm_context_destroy(AlarmContext *context)
{
    if (context == nullptr)
        return;
    // alarm_destroy unlinks the head each time, so the list shrinks to empty.
    while (context->alarms != nullptr)
        alarm_destroy(context->alarms);
    free(context->name);
    free(context);
}

void alarm_context_shift(AlarmContext *context, Clock amount, int direction)
{
    if (direction == 0)
        return;

    for (unsigned int i = 0; i < context->num_pending_alarms; i++) {
        if (direction > 0)
            context->pending_alarms[i].clk += amount;
        else
            context->pending_alarms[i].clk -= amount;
    }
    // With nothing pending the cache stays at "never"; moving CLOCK_MAX would
    // make an empty context look due.
    if (context->num_pending_alarms > 0) {
        if (direction > 0)
            context->next_pending_alarm_clk += amount;
        else
            context->next_pending_alarm_clk -= amount;
    }
    // Forget the runner-up (0 bounds anything): the next move of the cached
    // alarm rescans.
    context->other_pending_alarm_idx = -1;
    context->rest_pending_alarm_clk = 0;
}

void alarm_context_update_next_pending(AlarmContext *context)
{
    Clock min_clk = CLOCK_MAX;
    int min_idx = -1;

    for (unsigned int i = 0; i < context->num_pending_alarms; i++) {
        if (context->pending_alarms[i].clk <= min_clk) {
            min_clk = context->pending_alarms[i].clk;
            min_idx = (int)i;
        }
    }
    context->next_pending_alarm_clk = min_clk;
    context->next_pending_alarm_idx = min_idx;

    // The runner-up for the next move of the cached entry.
    Clock second = CLOCK_MAX, third = CLOCK_MAX;
    int second_idx = -1, second_count = 0;
    for (unsigned int i = 0; i < context->num_pending_alarms; i++) {
        if ((int)i == min_idx)
            continue;
        const Clock clk = context->pending_alarms[i].clk;
        if (clk < second) {
            third = second;
            second = clk;
            second_idx = (int)i;
            second_count = 1;
        } else if (clk == second) {
            second_count++;
        } else if (clk < third) {
            third = clk;
        }
    }
    if (second_count == 1) {
        context->other_pending_alarm_idx = second_idx;
        context->other_pending_alarm_clk = second;
        context->rest_pending_alarm_clk = third;
    } else {
        context->other_pending_alarm_idx = -1;
        context->rest_pending_alarm_clk = second;
    }
}

void alarm_init(Alarm *alarm, AlarmContext *context, const char *name, alarm_callback_t callback,
                void *data)
{
    alarm->name = stralloc(name);
    alarm->context = context;
    alarm->callback = callback;
    alarm->data = data;
    alarm->pending_idx = -1;

    alarm->prev = nullptr;
    alarm->next = context->alarms;
    if (context->alarms != nullptr)
        context->alarms->prev = alarm;
    context->alarms = alarm;
}

Alarm *alarm_new(AlarmContext *context, const char *name, alarm_callback_t callback, void *data)
{
    Alarm *alarm = static_cast<Alarm *>(xmalloc(sizeof(Alarm)));
    alarm_init(alarm, context, name, callback, data);
    return alarm;
}

void alarm_destroy(Alarm *alarm)
{
    if (alarm == nullptr)
        return;

    alarm_unset(alarm);

    AlarmContext *context = alarm->context;
    if (alarm->prev != nullptr)
        alarm->prev->next = alarm->next;
    else
        context->alarms = alarm->next;
    if (alarm->next != nullptr)
        alarm->next->prev = alarm->prev;

    free(alarm->name);
    free(alarm);
}

void alarm_log_too_many()
{
    log_error(LOG_HANDLE_DEFAULT, "alarm_set(): Too many alarms set!");
}

void alarm_log_runaway(Alarm *alarm)
{
    // A callback that neither unsets nor moves its alarm would be called again
    // at once, forever: the machine would hang with no way out. Disarming it
    // keeps the emulation going; the chip that owns it is at fault.
    log_error(LOG_HANDLE_DEFAULT,
              "alarm_context_dispatch(): alarm `%s' of context `%s' was left due at the same "
              "clock by its callback; unset.",
              alarm->name, alarm->context->name);
    alarm_unset(alarm);
}
