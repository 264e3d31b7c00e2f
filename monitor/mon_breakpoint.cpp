// Checkpoint conditions: the trees the parser builds for "if", evaluated at
// each examination, printed in listings and released with their
// checkpoint. Values are compared as signed 32-bit integers; every node
// keeps its last result in its value field.
#include <cstdlib>

#include "core/log.h"
#include "monitor/mon_internal.h"

static const LogHandle mon_breakpoint_log = LOG_HANDLE_NONE;

static const char *const mon_cond_op_names[] = {"", "==", "!=", ">", "<", ">=", "<=", "&&", "||"};
static const char *const mon_register_names[] = {"A", "X", "Y", "PC", "SP"};

int mon_evaluate_conditional(ConditionNode *cnode)
{
    if (cnode == nullptr)
        return 0;
    if (cnode->op != 0) {
        if (cnode->child1 == nullptr || cnode->child2 == nullptr) {
            log_error(mon_breakpoint_log, "No conditional!");
            return 0;
        }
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
        cnode->value = (int)mon_state.current_cpu.register_get((int)(cnode->reg_num >> 16), (int)(cnode->reg_num & 0xffff));
    }
    return cnode->value;
}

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
    mon_delete_conditional(cnode->child1);
    mon_delete_conditional(cnode->child2);
    free(cnode);
}
