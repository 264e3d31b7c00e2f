// Cycle-exact scheduling of chip work within one clock domain.
//
// Each clock domain (the main CPU, each drive CPU) owns one AlarmContext.
// Modules create named Alarms at init and arm them at absolute clocks; the
// domain's CPU loop runs, before each instruction, every alarm whose clock
// has been reached, earliest first.
//
// Invariants:
//  - an alarm has at most one pending entry; its pending_idx and the entry's
//    alarm point at each other;
//  - next_pending_clk is the minimum pending clock (CLOCK_MAX when none), so
//    the CPU loop's test is one compare.
// Ties: a new alarm takes the cache only when strictly earlier; a rescan
// takes the last entry among those with the lowest clock; unsetting moves the
// last entry of the table into the freed slot. This order is observable (two
// chips acting in the same cycle) and must not change. The context also
// keeps the runner-up, so re-arming the earliest alarm (the VIC-II's two
// alarms take turns, hundreds of times a frame) rarely needs a rescan; it is
// skipped only where the rescan's choice is certain.
// Nothing here allocates after the alarms are created.
#pragma once

#include "core/types.h"

constexpr int ALARM_CONTEXT_MAX_PENDING_ALARMS = 256;

struct Alarm;
struct AlarmContext;

// offset: cycles by which the clock has passed the alarm's clock (0 = on time).
typedef void (*alarm_callback_t)(Clock offset, void *data);

struct PendingAlarm {
    Alarm *alarm;
    Clock clk;
};

struct AlarmContext {
    char *name;
    Alarm *alarms;  // every alarm of the context, newest first
    PendingAlarm pending_alarms[ALARM_CONTEXT_MAX_PENDING_ALARMS];
    unsigned int num_pending_alarms;
    Clock next_pending_alarm_clk;  // CLOCK_MAX when nothing is pending
    int next_pending_alarm_idx;    // -1 when nothing is pending
    // What a rescan would pick once the cached entry moves on, so that the
    // common re-arming of the earliest alarm needs none: the entry with the
    // lowest clock among the others when it is the only one with it (index
    // -1 when not known), and a lower bound of the clocks of the rest (all
    // but the cached entry and that one). A decision is taken without a
    // rescan only when these make the lowest clock's entry unique, where a
    // rescan could not pick another.
    int other_pending_alarm_idx;
    Clock other_pending_alarm_clk;
    Clock rest_pending_alarm_clk;
};

struct Alarm {
    char *name;
    AlarmContext *context;
    alarm_callback_t callback;
    void *data;       // passed back to the callback (the chip instance)
    int pending_idx;  // -1 when not pending
    Alarm *next;
    Alarm *prev;
};

void alarm_context_init(AlarmContext *context, const char *name);
AlarmContext *alarm_context_new(const char *name);
void alarm_context_destroy(AlarmContext *context);
void alarm_context_shift(AlarmContext *context, Clock amount, int direction);
void alarm_context_update_next_pending(AlarmContext *context);

void alarm_init(Alarm *alarm, AlarmContext *context, const char *name, alarm_callback_t callback,
                void *data = nullptr);
Alarm *alarm_new(AlarmContext *context, const char *name, alarm_callback_t callback,
                 void *data = nullptr);
void alarm_destroy(Alarm *alarm);
void alarm_log_too_many();
// A callback that left its own alarm due at the same clock: logged, alarm unset.
void alarm_log_runaway(Alarm *alarm);

inline Clock alarm_context_next_pending_clk(const AlarmContext *context)
{
    return context->next_pending_alarm_clk;
}

// Entry idx (not the cached one) joins the entries behind the cache.
inline __attribute__((always_inline)) void alarm_context_add_other(AlarmContext *context, int idx, Clock clk)
{
    if (context->other_pending_alarm_idx >= 0) {
        const Clock other = context->other_pending_alarm_clk;
        if (clk < other) {
            if (other < context->rest_pending_alarm_clk)
                context->rest_pending_alarm_clk = other;
            context->other_pending_alarm_idx = idx;
            context->other_pending_alarm_clk = clk;
            return;
        }
        if (clk == other)
            context->other_pending_alarm_idx = -1;  // no longer the only one
    } else if (clk < context->rest_pending_alarm_clk) {
        context->other_pending_alarm_idx = idx;
        context->other_pending_alarm_clk = clk;
        return;
    }
    if (clk < context->rest_pending_alarm_clk)
        context->rest_pending_alarm_clk = clk;
}

// Entry idx becomes the cached one (it is the only entry with the lowest
// clock); the entry cached so far joins the others.
inline __attribute__((always_inline)) void alarm_context_take_cache(AlarmContext *context, int idx, Clock clk)
{
    const int old = context->next_pending_alarm_idx;
    const Clock old_clk = context->next_pending_alarm_clk;
    context->next_pending_alarm_idx = idx;
    context->next_pending_alarm_clk = clk;
    if (old >= 0)
        alarm_context_add_other(context, old, old_clk);
}

// Forced inline: the VIC-II re-arms from its per-line handlers.
inline __attribute__((always_inline)) void alarm_set(Alarm *alarm, Clock clk)
{
    AlarmContext *context = alarm->context;
    int idx = alarm->pending_idx;

    if (idx < 0) {
        unsigned int n = context->num_pending_alarms;
        if (n >= ALARM_CONTEXT_MAX_PENDING_ALARMS) {
            alarm_log_too_many();
            return;
        }
        context->pending_alarms[n].alarm = alarm;
        context->pending_alarms[n].clk = clk;
        context->num_pending_alarms = n + 1;
        alarm->pending_idx = (int)n;
        if (clk < context->next_pending_alarm_clk)
            alarm_context_take_cache(context, (int)n, clk);
        else
            alarm_context_add_other(context, (int)n, clk);
        return;
    }

    context->pending_alarms[idx].clk = clk;
    if (idx == context->next_pending_alarm_idx) {
        // The earliest alarm re-armed: stays earliest below the next entry,
        // hands the cache to that entry when it is the only one below.
        const int other = context->other_pending_alarm_idx;
        if (other >= 0) {
            const Clock other_clk = context->other_pending_alarm_clk;
            if (clk < other_clk) {
                context->next_pending_alarm_clk = clk;
                return;
            }
            if (clk > other_clk) {
                context->other_pending_alarm_idx = -1;
                context->next_pending_alarm_idx = other;
                context->next_pending_alarm_clk = other_clk;
                alarm_context_add_other(context, idx, clk);
                return;
            }
        } else if (clk < context->rest_pending_alarm_clk) {
            context->next_pending_alarm_clk = clk;
            return;
        }
        alarm_context_update_next_pending(context);
        return;
    }
    if (idx == context->other_pending_alarm_idx)
        context->other_pending_alarm_idx = -1;
    if (clk < context->next_pending_alarm_clk)
        alarm_context_take_cache(context, idx, clk);
    else
        alarm_context_add_other(context, idx, clk);
}

inline void alarm_unset(Alarm *alarm)
{
    AlarmContext *context = alarm->context;
    int idx = alarm->pending_idx;

    if (idx < 0)
        return;

    if (context->num_pending_alarms <= 1) {
        context->num_pending_alarms = 0;
        context->next_pending_alarm_clk = CLOCK_MAX;
        context->next_pending_alarm_idx = -1;
        context->other_pending_alarm_idx = -1;
        context->rest_pending_alarm_clk = CLOCK_MAX;
    } else {
        int last = (int)--context->num_pending_alarms;
        if (context->other_pending_alarm_idx == idx)
            context->other_pending_alarm_idx = -1;
        if (idx != last) {
            context->pending_alarms[idx] = context->pending_alarms[last];
            context->pending_alarms[idx].alarm->pending_idx = idx;
            if (context->other_pending_alarm_idx == last)
                context->other_pending_alarm_idx = idx;
        }
        if (context->next_pending_alarm_idx == idx)
            alarm_context_update_next_pending(context);
        else if (context->next_pending_alarm_idx == last)
            context->next_pending_alarm_idx = idx;
    }
    alarm->pending_idx = -1;
}

// Runs every alarm that is due at the domain's clock (re-read after each
// callback, since a callback may advance it). A callback must unset its alarm
// or move it later; one that leaves it pending at its own clock or earlier
// would run again and again without time passing, so it is logged and unset
// and the machine cannot hang. (Checking only "still the cached entry" would
// miss two such alarms tied at one clock, which take turns in the cache.)
// A callback may rebase the clock domain (the frame hook runs the clock
// guard from the VIC-II's alarm): every clock then moved back by the same
// amount, and the check is skipped for that one call.
inline void alarm_context_dispatch(AlarmContext *context, const Clock &clk)
{
    while (clk >= context->next_pending_alarm_clk) {
        PendingAlarm entry = context->pending_alarms[context->next_pending_alarm_idx];
        Clock clk_before = clk;
        entry.alarm->callback(clk - entry.clk, entry.alarm->data);
        int idx = entry.alarm->pending_idx;
        if (idx >= 0 && clk >= clk_before && context->pending_alarms[idx].clk <= entry.clk)
            alarm_log_runaway(entry.alarm);
    }
}
