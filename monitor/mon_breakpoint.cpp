// Checkpoints: breakpoints, until points and tracepoints on the addresses a
// processor executes, watchpoints on the addresses it reads or writes; each
// memory space has a breakpoint list and two watch lists, each sorted by
// the 16-bit start address. Also the condition trees the parser builds for
// "if", evaluated at each examination (signed 32-bit; every node keeps its
// last result in its value field).
//
// Invariants:
// - A space's mask has MI_BREAK exactly while its breakpoint list is
//   non-empty, and MI_WATCH (with the interface's watch switch on) while
//   either watch list is; the CPU's monitor request follows the mask.
// - The check collects the checkpoints to examine by number before it runs
//   any of them: an attached command may delete or add checkpoints (itself
//   included) and a temporary one deletes itself, so the walk never holds
//   a pointer across a command.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/util.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"

// Keeps the checkpoints and decides which of them fire when the processor touches an address.
// Creation numbers a checkpoint and puts it in the sorted lists of its memory space; the monitor
// commands then name it by number, while the disassembly view finds it by address. At run time
// mon_check_checkpoint filters by enabled state, condition and ignore count, reports the hit, runs
// the attached command and removes temporary checkpoints. A watch on both loads and stores sits in
// two lists but is one object, so it may be freed only when neither list will read it again.
struct Checkpoint {
    int checknum;
    // Holds the memory space together with the 16-bit location; mon_addr_space and
    // mon_addr_location take it apart.
    unsigned int start_addr;
    // Inclusive end of the range. An invalid address here means that the checkpoint covers
    // start_addr alone, and an end below the start means a range that wraps.
    unsigned int end_addr;
    int hit_count;
    // Qualifying passes still to be skipped; counts down to 0 in mon_check_checkpoint.
    int ignore_count;
    // Owned by the checkpoint; null means unconditional.
    ConditionNode *condition;
    // Owned by the checkpoint and released with free, so it must be a heap string or null.
    char *command;
    int trace;
    int enabled;
    // With watch_store this selects the lists: neither flag set means the breakpoint list, both
    // set means both watch lists. The flags must not change while the checkpoint is listed,
    // because removal relies on them.
    int watch_load;
    int watch_store;
    int temporary;
};

// A node owns only itself. Two nodes can point to the same checkpoint, so freeing a node does not
// imply freeing what it points to.
struct MonitorCheckpointList {
    Checkpoint *checkpt;
    MonitorCheckpointList *next;
};

static const LogHandle mon_breakpoint_log = LOG_HANDLE_NONE;

// Indexed by ConditionNode's op; entry 0 is empty because op 0 marks a leaf, a register or a
// constant.
static const char *const mon_cond_op_names[] = {"", "==", "!=", ">", "<", ">=", "<=", "&&", "||"};
// Indexed by the low half of reg_num; index 3, the program counter, is also what
// mon_check_checkpoint asks for.
static const char *const mon_register_names[] = {"A", "X", "Y", "PC", "SP"};

// Works from the leaves up and stores each result in its node. For a tree "register A == 5" with A
// holding 5, the children give 5 and 5 and the node's value becomes 1. A missing tree or operand
// counts as 0, and a constant leaf just returns its value.
int mon_evaluate_conditional(ConditionNode *cnode)
{
    if (cnode == nullptr)
        return 0;
    if (cnode->op != 0) {
        if (cnode->child1 == nullptr || cnode->child2 == nullptr) {
            log_error(mon_breakpoint_log, "No conditional!");
            return 0;
        }
        // Both sides are evaluated even for && and ||, so the value fields below are refreshed on
        // either side.
        int a = mon_evaluate_conditional(cnode->child1);
        int b = mon_evaluate_conditional(cnode->child2);
        switch (cnode->op) {
        case 1: cnode->value = a == b; break;
        case 2: cnode->value = a != b; break;
        case 3: cnode->value = a > b; break;
        case 4: cnode->value = a < b; break;
        case 5: cnode->value = a >= b; break;
        case 6: cnode->value = a <= b; break;
        case 7: cnode->value = a && b; break;
        case 8: cnode->value = a || b; break;
        default:
            log_error(mon_breakpoint_log, "Unexpected conditional operator: %d\n", cnode->op);
            cnode->value = 0;
            break;
        }
    } else if (cnode->is_reg) {
        // The upper half of reg_num is the memory space and the lower half the register: 0x10003
        // reads register 3, the program counter, of space 1.
        cnode->value = (int)mon_state.current_cpu.register_get((int)(cnode->reg_num >> 16), (int)(cnode->reg_num & 0xffff));
    }
    return cnode->value;
}

// Prints the tree in infix order, with parentheses only where a node is marked for them. Constants
// appear in signed decimal, so a value of $10 shows as 16.
void mon_print_conditional(ConditionNode *cnode)
{
    if (cnode == nullptr)
        return;
    if (cnode->is_parenthized)
        mon_out("( ");
    if (cnode->op != 0) {
        if (cnode->child1 == nullptr || cnode->child2 == nullptr) {
            log_error(mon_breakpoint_log, "No conditional!");
        } else {
            mon_print_conditional(cnode->child1);
            mon_out(" %s ", cnode->op >= 1 && cnode->op <= 8 ? mon_cond_op_names[cnode->op] : "?");
            mon_print_conditional(cnode->child2);
        }
    } else if (cnode->is_reg) {
        unsigned int reg = cnode->reg_num & 0xffff;
        mon_out(".%s", reg < 5 ? mon_register_names[reg] : "?");
    } else {
        mon_out("%d", cnode->value);
    }
    if (cnode->is_parenthized)
        mon_out(" )");
}

void mon_delete_conditional(ConditionNode *cnode)
{
    if (cnode == nullptr)
        return;
    // The children go first, as their pointers are read from the node. Each node must have a
    // single parent, or it would be freed twice.
    mon_delete_conditional(cnode->child1);
    mon_delete_conditional(cnode->child2);
    free(cnode);
}

// --- checkpoints -------------------------------------------------------------

static int mon_breakpoint_next_number = 1;

// The checkpoint must already be out of its lists, or about to be dropped from the last of them,
// since the nodes are not looked at here.
static void mon_free_checkpoint(Checkpoint *cp)
{
    mon_delete_conditional(cp->condition);
    free(cp->command);
    free(cp);
}

// With load_watches_too 0, watchpoints that are also on loads stay: the
// load list releases them.
static void mon_free_list(MonitorCheckpointList **head, int load_watches_too)
{
    while (*head) {
        MonitorCheckpointList *node = *head;
        *head = node->next;
        // The flag is read from the checkpoint itself, so the checkpoint must still be allocated
        // when its node is reached.
        if (load_watches_too || !node->checkpt->watch_load)
            mon_free_checkpoint(node->checkpt);
        free(node);
    }
}

void mon_checkpoints_init()
{
    for (int space = e_comp_space; space <= e_disk9_space; space++) {
        // The store list has to go first. A watch on loads and stores is only unlinked there and
        // is freed with the load list; the other way round, the store list would read freed
        // checkpoints.
        mon_free_list(&watchpoints_store[space], 0);
        mon_free_list(&watchpoints_load[space], 1);
        mon_free_list(&breakpoints[space], 1);
    }
    mon_breakpoint_next_number = 1;
}

// For a range that wraps, the test excludes the gap between end and start: with $FFF0 to $000F,
// $0005 is inside, while $8000 lies above the end and below the start and is outside.
static int mon_range_holds(const Checkpoint *cp, WORD addr)
{
    WORD start = mon_addr_location(cp->start_addr);
    WORD end = mon_addr_location(cp->end_addr);
    if (!mon_is_valid_addr(cp->end_addr))
        return addr == start;
    if (start <= end)
        return start <= addr && addr <= end;
    // Wraps past $FFFF.
    return !(end < addr && addr < start);
}

static void mon_list_insert(MonitorCheckpointList **head, Checkpoint *cp)
{
    WORD start = mon_addr_location(cp->start_addr);
    MonitorCheckpointList **link = head;
    // Steps past equal start addresses, so checkpoints with the same start keep the order in which
    // they were added.
    while (*link && mon_addr_location((*link)->checkpt->start_addr) <= start)
        link = &(*link)->next;
    MonitorCheckpointList *node = (MonitorCheckpointList *)xcalloc(1, sizeof(MonitorCheckpointList));
    node->checkpt = cp;
    node->next = *link;
    *link = node;
}

static int mon_list_remove(MonitorCheckpointList **head, Checkpoint *cp)
{
    // Walks the links instead of the nodes, so that removing the first node updates the head
    // without a special case. Only the node is freed; the checkpoint stays with the caller.
    for (MonitorCheckpointList **link = head; *link; link = &(*link)->next) {
        if ((*link)->checkpt == cp) {
            MonitorCheckpointList *node = *link;
            *link = node->next;
            free(node);
            return 0;
        }
    }
    log_error(mon_breakpoint_log, "Invalid checkpoint entry!");
    return -1;
}

static Checkpoint *mon_list_find(MonitorCheckpointList *list, int number)
{
    for (; list; list = list->next)
        if (list->checkpt->checknum == number)
            return list->checkpt;
    return nullptr;
}

// Searches all three lists of each memory space. A watch present in both watch lists is found
// through the load list, which yields the same object.
static Checkpoint *mon_find_checkpoint(int number)
{
    for (int space = e_comp_space; space <= e_disk9_space; space++) {
        Checkpoint *cp = mon_list_find(breakpoints[space], number);
        if (!cp)
            cp = mon_list_find(watchpoints_load[space], number);
        if (!cp)
            cp = mon_list_find(watchpoints_store[space], number);
        if (cp)
            return cp;
    }
    return nullptr;
}

static void mon_watch_switch(int space, int on)
{
    // A space without an interface, or an interface without this switch, is passed over silently.
    MonitorInterface *mi = mon_state.interfaces[space];
    if (mi && mi->toggle_watchpoints_func)
        mi->toggle_watchpoints_func(on, mi->cpu_second);
}

static void mon_print_checkpoint(const Checkpoint *cp)
{
    // The first match wins: a tracing watchpoint prints as TRACE and a temporary breakpoint as
    // UNTIL. A trace on loads from $1000 to $10ff begins "TRACE: 3 A:$1000-$10ff load".
    const char *kind = cp->trace                          ? "TRACE: "
                       : (cp->watch_load || cp->watch_store) ? "WATCH: "
                       : cp->temporary                    ? "UNTIL: "
                                                          : "BREAK: ";
    mon_out("%s%d A:$%04x", kind, cp->checknum, mon_addr_location(cp->start_addr));
    if (mon_is_valid_addr(cp->end_addr) && cp->start_addr != cp->end_addr)
        mon_out("-$%04x", mon_addr_location(cp->end_addr));
    if (cp->watch_load)
        mon_out(" load");
    if (cp->watch_store)
        mon_out(" store");
    mon_out("   %s\n", cp->enabled ? "enabled" : "disabled");
    if (cp->condition) {
        mon_out("\tCondition: ");
        mon_print_conditional(cp->condition);
        mon_out("\n");
    }
    if (cp->command)
        mon_out("\tCommand: %s\n", cp->command);
}

// Returns the new number, or -1 for a space outside the table, in which case no number is used up.
int mon_create_checkpoint(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                          int temporary, int print)
{
    // Runs before the space is read, because it may rewrite both addresses.
    mon_evaluate_address_range(&start, &end, 0, 0);
    int space = mon_addr_space(start);
    if (space < e_comp_space || space > e_disk9_space)
        return -1;

    Checkpoint *cp = (Checkpoint *)xcalloc(1, sizeof(Checkpoint));
    cp->checknum = mon_breakpoint_next_number++;
    cp->start_addr = start;
    cp->end_addr = end;
    cp->trace = trace;
    cp->enabled = 1;
    cp->watch_load = watch_load;
    cp->watch_store = watch_store;
    cp->temporary = temporary;

    if (!watch_load && !watch_store) {
        // Must be tested before the insertion: the mask bit is added only when the list goes from
        // empty to non-empty.
        if (breakpoints[space] == nullptr)
            mon_memspace_mask_add(space, MI_BREAK);
        mon_list_insert(&breakpoints[space], cp);
    } else {
        // Both watch lists share one mask bit and one switch, so these are turned on only if
        // neither list has an entry yet.
        if (watchpoints_load[space] == nullptr && watchpoints_store[space] == nullptr) {
            mon_memspace_mask_add(space, MI_WATCH);
            mon_watch_switch(space, 1);
        }
        if (watch_load)
            mon_list_insert(&watchpoints_load[space], cp);
        if (watch_store)
            mon_list_insert(&watchpoints_store[space], cp);
    }
    // The exit request is raised when the temporary checkpoint is made, not when it is hit.
    if (temporary)
        mon_state.exit_request = 1;
    if (print)
        mon_print_checkpoint(cp);
    return cp->checknum;
}

int mon_breakpoint_add_checkpoint(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                                  int temporary)
{
    return mon_create_checkpoint(start, end, trace, watch_load, watch_store, temporary, 1);
}

// Undoes mon_create_checkpoint: out of the lists first, then the mask, and the memory last, since
// the space and the watch flags are needed up to that point.
static void mon_remove_checkpoint(Checkpoint *cp)
{
    int space = mon_addr_space(cp->start_addr);
    if (!cp->watch_load && !cp->watch_store) {
        mon_list_remove(&breakpoints[space], cp);
        if (breakpoints[space] == nullptr)
            mon_memspace_mask_remove(space, MI_BREAK);
    } else {
        if (cp->watch_load)
            mon_list_remove(&watchpoints_load[space], cp);
        if (cp->watch_store)
            mon_list_remove(&watchpoints_store[space], cp);
        // Checked after both removals, as the watch bit must stay while either list still has an
        // entry.
        if (watchpoints_load[space] == nullptr && watchpoints_store[space] == nullptr) {
            mon_watch_switch(space, 0);
            mon_memspace_mask_remove(space, MI_WATCH);
        }
    }
    mon_free_checkpoint(cp);
}

void mon_delete_checkpoint(int number)
{
    if (number == -1) {
        mon_out("Deleting all breakpoints\n");
        // Goes by number and looks each one up afresh, so removals cannot upset the walk; gaps
        // left by earlier deletions are skipped. The counter is not reset, so after deleting 1 to
        // 4 the next checkpoint is number 5.
        for (int n = 1; n < mon_breakpoint_next_number; n++) {
            Checkpoint *cp = mon_find_checkpoint(n);
            if (cp)
                mon_remove_checkpoint(cp);
        }
        return;
    }
    Checkpoint *cp = mon_find_checkpoint(number);
    if (cp == nullptr) {
        mon_out("#%d not a valid breakpoint\n", number);
        return;
    }
    mon_remove_checkpoint(cp);
}

void mon_print_all_checkpoints()
{
    int printed = 0;
    // Walking the numbers lists the checkpoints of all spaces in order of creation, and shows a
    // watch held in two lists once.
    for (int n = 1; n < mon_breakpoint_next_number; n++) {
        Checkpoint *cp = mon_find_checkpoint(n);
        if (cp) {
            mon_print_checkpoint(cp);
            printed = 1;
        }
    }
    if (!printed)
        mon_out("No breakpoints are set\n");
}

static Checkpoint *mon_checkpoint_or_report(int number)
{
    Checkpoint *cp = mon_find_checkpoint(number);
    if (cp == nullptr)
        mon_out("#%d not a valid breakpoint\n", number);
    return cp;
}

void mon_switch_checkpoint(int state, int number)
{
    Checkpoint *cp = mon_checkpoint_or_report(number);
    if (cp == nullptr)
        return;
    cp->enabled = state;
    mon_out("Set breakpoint #%d to state: %s\n", number, state ? "enabled" : "disabled");
}

// Only passes that would otherwise count as hits use up the count. With 3, the next three are
// skipped and the fourth is reported; 0 cancels a pending count.
void mon_set_ignore_count(int number, int count)
{
    Checkpoint *cp = mon_checkpoint_or_report(number);
    if (cp == nullptr)
        return;
    // A negative count is taken as 1.
    if (count < 0)
        count = 1;
    cp->ignore_count = count;
    mon_out("Ignoring the next %d crossings of breakpoint #%d\n", count, number);
}

// Takes ownership of cnode in either case: it is freed when the number is unknown and otherwise
// replaces the old tree. A null cnode makes the checkpoint unconditional again.
void mon_set_checkpoint_condition(int number, ConditionNode *cnode)
{
    Checkpoint *cp = mon_checkpoint_or_report(number);
    if (cp == nullptr) {
        mon_delete_conditional(cnode);
        return;
    }
    mon_delete_conditional(cp->condition);
    cp->condition = cnode;
    mon_out("Setting breakpoint %d condition to: ", number);
    mon_print_conditional(cnode);
    mon_out("\n");
}

void mon_set_checkpoint_command(int number, const char *command)
{
    Checkpoint *cp = mon_checkpoint_or_report(number);
    if (cp == nullptr)
        return;
    util_replace_string(&cp->command, command);
    mon_out("Setting breakpoint %d command to: %s\n", number, command);
}

int mon_check_checkpoint(int memspace, WORD addr, MonitorCheckpointList *list)
{
    // The run of checkpoints to examine: from the first whose range holds
    // the address to the first after it that does not.
    if (memspace < e_comp_space || memspace > e_disk9_space || list == nullptr)
        return 0;
    // The list is looked up through its head from here on: a command may
    // free its first node.
    MonitorCheckpointList **head = list == breakpoints[memspace]       ? &breakpoints[memspace]
                                   : list == watchpoints_load[memspace] ? &watchpoints_load[memspace]
                                   : list == watchpoints_store[memspace] ? &watchpoints_store[memspace]
                                                                          : nullptr;
    if (head == nullptr)
        return 0;
    // Up to 16 matches are kept on the stack without a heap allocation.
    int numbers_small[16];
    std::vector<int> numbers_large;
    int *numbers = numbers_small;
    int count = 0;
    MonitorCheckpointList *node = list;
    while (node && !mon_range_holds(node->checkpt, addr))
        node = node->next;
    if (node == nullptr)
        return 0;
    for (; node && mon_range_holds(node->checkpt, addr); node = node->next) {
        // On the 17th match the numbers collected so far move to the vector. From then on numbers
        // is null, which also tells the loop below where to read.
        if (count == 16 && numbers == numbers_small) {
            numbers_large.assign(numbers_small, numbers_small + 16);
            numbers = nullptr;
        }
        if (numbers)
            numbers[count] = node->checkpt->checknum;
        else
            numbers_large.push_back(node->checkpt->checknum);
        count++;
    }

    int result = 0;
    for (int i = 0; i < count; i++) {
        int number = numbers ? numbers[i] : numbers_large[(size_t)i];
        // Fetched again for each number, since an earlier command may have freed the object.
        Checkpoint *cp = mon_list_find(*head, number);
        if (cp == nullptr)
            continue;  // deleted by a command run earlier in this walk
        if (!cp->enabled)
            continue;
        // The order of these tests matters: a disabled checkpoint, or one whose condition is
        // false, does not use up its ignore count.
        if (cp->condition && !mon_evaluate_conditional(cp->condition))
            continue;
        if (cp->ignore_count > 0) {
            cp->ignore_count--;
            continue;
        }
        result = 1;
        // Skipped passes are not counted: with an ignore count of 2, the third qualifying pass
        // brings this to 1.
        cp->hit_count++;
        const char *kind;
        if (cp->trace) {
            kind = "Trace";
            result = 0;
        } else if (cp->watch_load) {
            kind = "Watch-load";
        } else if (cp->watch_store) {
            kind = "Watch-store";
        } else {
            kind = "Break";
        }
        mon_out("#%d (%s) ", number, kind);
        // The line shown is the instruction at the program counter, also for a watchpoint, and not
        // the watched address.
        unsigned int pc = mon_new_addr(memspace, mon_state.current_cpu.register_get(memspace, 3));
        mon_disassemble_instruction(pc);
        if (cp->command) {
            // The command may replace or delete this checkpoint.
            char *command = util_format("%s", cp->command);
            // Saved before the command runs, because cp may be freed by it. Afterwards only the
            // number is used to find a temporary checkpoint again.
            int temporary = cp->temporary;
            mon_out("Executing: %s\n", command);
            mon_parse_and_execute(command);
            free(command);
            cp = temporary ? mon_find_checkpoint(number) : nullptr;
        }
        // Comes last, as the report and the command still need the checkpoint. If its own command
        // has deleted it, the lookup above gave null and nothing is removed twice.
        if (cp && cp->temporary)
            mon_remove_checkpoint(cp);
    }
    return result;
}

// --- the disassembly view's breakpoint actions --------------------------------

static Checkpoint *mon_breakpoint_at(unsigned int addr)
{
    int space = mon_addr_space(addr);
    if (space < e_comp_space || space > e_disk9_space)
        return nullptr;
    // Considers breakpoints only, not watchpoints. Where ranges overlap, the one with the lowest
    // start address is returned, and the actions below apply to that one.
    for (MonitorCheckpointList *node = breakpoints[space]; node; node = node->next)
        if (mon_range_holds(node->checkpt, mon_addr_location(addr)))
            return node->checkpt;
    return nullptr;
}

// Returns 0 for no breakpoint, 1 for a disabled and 2 for an enabled one.
int mon_breakpoint_state(unsigned int addr)
{
    Checkpoint *cp = mon_breakpoint_at(addr);
    return cp == nullptr ? 0 : cp->enabled ? 2 : 1;
}

void mon_breakpoint_set(unsigned int addr)
{
    // An existing breakpoint that covers the address is enabled instead of adding a second one;
    // with a range of $1000 to $10ff, setting $1050 enables the whole range. A new one covers the
    // single address and is created without a printout.
    Checkpoint *cp = mon_breakpoint_at(addr);
    if (cp)
        cp->enabled = 1;
    else
        mon_create_checkpoint(addr, addr, 0, 0, 0, 0, 0);
}

void mon_breakpoint_unset(unsigned int addr)
{
    // Removes the whole checkpoint found, even when addr is just one address inside its range.
    Checkpoint *cp = mon_breakpoint_at(addr);
    if (cp)
        mon_remove_checkpoint(cp);
}

void mon_breakpoint_enable(unsigned int addr)
{
    Checkpoint *cp = mon_breakpoint_at(addr);
    if (cp)
        cp->enabled = 1;
}

void mon_breakpoint_disable(unsigned int addr)
{
    // The checkpoint stays in its list, so the space keeps its MI_BREAK bit; the enabled flag is
    // tested only when the address is reached.
    Checkpoint *cp = mon_breakpoint_at(addr);
    if (cp)
        cp->enabled = 0;
}

// Gives -1 for an unknown number, which keeps it apart from a checkpoint that has not been hit
// yet.
int mon_checkpoint_hit_count(int number)
{
    Checkpoint *cp = mon_find_checkpoint(number);
    return cp ? cp->hit_count : -1;
}
