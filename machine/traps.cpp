// Kernal trap manager (see traps.h).
//
// The list holds the layers' static trap records, newest first; the BRK
// bytes in the ROM image exist exactly for the listed traps whose check bytes
// matched while VirtualDevices was on. A ROM that differs keeps its code and
// the routine simply runs unaccelerated; every failure is one log line.
#include "machine/traps.h"

#include <cstdlib>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "machine/maincpu.h"
#include "media/ieee488.h"

struct TrapNode {
    TrapNode *next;
    const KernalTrap *trap;
};

static TrapNode *traps_list;
// Every trap ever added, on the list or not: a Kernal image read back from
// a snapshot carries the traps that were on the list when it was written.
static TrapNode *traps_known;
static int traps_virtual_devices = 1;
static LogHandle traps_log = LOG_HANDLE_NONE;

static int traps_install_one(const KernalTrap *t)
{
    for (int i = 0; i < 3; i++) {
        if (t->readfunc((WORD)(t->address + i)) != t->check[i]) {
            log_error(traps_log, "Incorrect checkbyte for trap `%s'.  Not installed.", t->name);
            return -1;
        }
    }
    t->storefunc(t->address, 0x00);
    return 0;
}

static int traps_remove_one(const KernalTrap *t)
{
    if (t->readfunc(t->address) != 0x00) {
        log_error(traps_log, "No trap `%s' installed?", t->name);
        return -1;
    }
    t->storefunc(t->address, t->check[0]);
    return 0;
}

static bool traps_listed(const KernalTrap *trap)
{
    for (TrapNode *n = traps_list; n; n = n->next)
        if (n->trap == trap)
            return true;
    return false;
}

int traps_set_virtual_devices(int value)
{
    if (traps_virtual_devices && !value) {
        for (TrapNode *n = traps_list; n; n = n->next)
            traps_remove_one(n->trap);
        // A trap off the list has no BRK in a clean image; one that came in
        // with a snapshot's Kernal goes out here as well.
        for (TrapNode *k = traps_known; k; k = k->next)
            if (!traps_listed(k->trap) && k->trap->readfunc(k->trap->address) == 0x00)
                k->trap->storefunc(k->trap->address, k->trap->check[0]);
    } else if (!traps_virtual_devices && value) {
        for (TrapNode *n = traps_list; n; n = n->next)
            traps_install_one(n->trap);
    }
    traps_virtual_devices = value;
    ieee488_set_virtual_devices(value);
    return 0;
}

static int traps_set_virtual_devices_resource(int value, int param)
{
    (void)param;
    return traps_set_virtual_devices(value);
}

static const Resource traps_resources[] = {
    resource_int("VirtualDevices", 1, &traps_virtual_devices, traps_set_virtual_devices_resource),
    RESOURCE_LIST_END,
};

int traps_resources_init()
{
    return resources_register(traps_resources);
}

// The "-" form switches the traps off and "+" on, the reverse of most
// options; the values are kept for existing command lines and the help
// texts say what the options do.
static const CmdlineOption traps_cmdline_options[] = {
    {"-virtualdev", SET_RESOURCE, 0, nullptr, 0, "VirtualDevices", 0, nullptr,
     "Disable general mechanisms for fast disk/tape emulation"},
    {"+virtualdev", SET_RESOURCE, 0, nullptr, 0, "VirtualDevices", 1, nullptr,
     "Enable general mechanisms for fast disk/tape emulation"},
    CMDLINE_LIST_END,
};

int traps_cmdline_options_init()
{
    return cmdline_register_options(traps_cmdline_options);
}

void traps_init()
{
    traps_shutdown();
    traps_log = log_open("Traps");
}

static void traps_free(TrapNode **list)
{
    while (*list) {
        TrapNode *next = (*list)->next;
        std::free(*list);
        *list = next;
    }
}

void traps_shutdown()
{
    traps_free(&traps_list);
    traps_free(&traps_known);
}

int traps_add(const KernalTrap *trap)
{
    TrapNode *k = traps_known;
    while (k && k->trap != trap)
        k = k->next;
    if (k == nullptr) {
        k = (TrapNode *)xmalloc(sizeof(TrapNode));
        k->trap = trap;
        k->next = traps_known;
        traps_known = k;
    }
    TrapNode *n = (TrapNode *)xmalloc(sizeof(TrapNode));
    n->trap = trap;
    n->next = traps_list;
    traps_list = n;
    if (traps_virtual_devices)
        traps_install_one(trap);
    return 0;
}

int traps_remove(const KernalTrap *trap)
{
    TrapNode **link = &traps_list;
    while (*link && (*link)->trap->address != trap->address)
        link = &(*link)->next;
    if (!*link) {
        log_error(traps_log, "Trap `%s' not found.", trap->name);
        return -1;
    }
    TrapNode *n = *link;
    *link = n->next;
    std::free(n);
    if (traps_virtual_devices)
        traps_remove_one(trap);
    return 0;
}

int traps_handler()
{
    WORD pc = (WORD)maincpu_regs.pc;
    for (TrapNode *n = traps_list; n; n = n->next) {
        if (n->trap->address == pc) {
            // The handler may remove traps (switching true drive emulation
            // on), freeing n: only the static trap record outlives it.
            const KernalTrap *trap = n->trap;
            trap->func();
            maincpu_regs.pc = trap->resume_address;
            return 0;
        }
    }
    return -1;
}
