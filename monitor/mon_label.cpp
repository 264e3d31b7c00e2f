// Labels: one table per memory space. Head 0 of a table is the name list
// (every label, newest first); heads 1 to 255 are address chains, the chain
// of an address being (address mod 255) + 1, newest first. A label has one
// entry in each, both sharing the one name text. Earlier definitions stay:
// a name finds its newest address, an address its newest name.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/platform.h"
#include "core/util.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"

// Maps names to addresses and back for each memory space, and lists or saves the result. Adding a
// label pushes one entry on the name list and one on an address chain, and removing or clearing
// must take out both, because they point to the same text. Lookups return the first match, so
// pushing at the front is what lets a newer definition hide an older one.
struct MonitorLabel {
    WORD addr;
    char *name;
    MonitorLabel *next;
};

static const int MON_LABEL_HEADS = 257;
static MonitorLabel *mon_labels[MONITOR_NUM_MEMSPACES][MON_LABEL_HEADS];

static int mon_label_chain(WORD addr)
{
    // Adding 1 keeps the chains off head 0, the name list: $1000 is 4096, remainder 16, chain 17.
    return addr % 255 + 1;
}

static int mon_label_space(int memspace)
{
    return memspace == e_default_space ? mon_state.default_memspace : memspace;
}

static bool mon_label_space_valid(int memspace)
{
    return memspace >= e_comp_space && memspace <= e_disk9_space;
}

void mon_labels_clear(int memspace)
{
    if (!mon_label_space_valid(memspace))
        return;
    // Head 0 goes first and frees the texts. The chain entries then hold stale name pointers, so
    // this loop must not read a name from heads above 0.
    for (int head = 0; head < MON_LABEL_HEADS; head++) {
        while (mon_labels[memspace][head]) {
            MonitorLabel *e = mon_labels[memspace][head];
            mon_labels[memspace][head] = e->next;
            if (head == 0)
                free(e->name);  // the name list owns the shared text
            free(e);
        }
    }
}

const char *mon_symbol_table_lookup_name(int memspace, WORD addr)
{
    memspace = mon_label_space(memspace);
    if (!mon_label_space_valid(memspace))
        return nullptr;
    // Different addresses share a chain, $1000 and $10FF for example, so the address must be
    // compared. The returned text still belongs to the table and lasts only until its label is
    // removed or cleared.
    for (MonitorLabel *e = mon_labels[memspace][mon_label_chain(addr)]; e; e = e->next)
        if (e->addr == addr)
            return e->name;
    return nullptr;
}

int mon_symbol_table_lookup_addr(int memspace, const char *name)
{
    memspace = mon_label_space(memspace);
    if (!mon_label_space_valid(memspace))
        return -1;
    // Answered from the CPU before the list is searched, which is why mon_add_label refuses this
    // name.
    if (strcmp(name, ".PC") == 0)
        return (int)(mon_state.current_cpu.register_get(memspace, 3) & 0xffff);
    for (MonitorLabel *e = mon_labels[memspace][0]; e; e = e->next)
        if (strcmp(e->name, name) == 0)
            return e->addr;
    return -1;
}

static void mon_label_push(MonitorLabel **head, WORD addr, char *name)
{
    MonitorLabel *e = (MonitorLabel *)xmalloc(sizeof(MonitorLabel));
    e->addr = addr;
    e->name = name;
    e->next = *head;
    *head = e;
}

void mon_add_label(unsigned int addr, const char *name)
{
    if (strcmp(name, ".PC") == 0) {
        mon_out("Error: .PC is a reserved label.\n");
        return;
    }
    int space = mon_label_space(mon_addr_space(addr));
    if (!mon_label_space_valid(space))
        return;
    WORD loc = mon_addr_location(addr);
    int old_addr = mon_symbol_table_lookup_addr(space, name);
    // No warning when this name already stands for this address; old_addr is -1 for a new name,
    // which differs from any loc.
    if (mon_symbol_table_lookup_name(space, loc) != nullptr && old_addr != loc)
        mon_out("Warning: label(s) for address $%04x already exist.\n", loc);
    if (old_addr >= 0 && old_addr != loc)
        mon_out("Changing address of label %s from $%04x to $%04x\n", name, old_addr, loc);
    // Both entries get the same pointer, which mon_remove_label later uses to pair them.
    char *text = stralloc(name);
    mon_label_push(&mon_labels[space][0], loc, text);
    mon_label_push(&mon_labels[space][mon_label_chain(loc)], loc, text);
}

// Removes only the newest definition of the name; an older one, if present, is found again
// afterwards.
void mon_remove_label(int memspace, const char *name)
{
    int space = mon_label_space(memspace);
    int addr = mon_symbol_table_lookup_addr(space, name);
    // An invalid space also gives -1 and ends here, so the table is indexed below only with a
    // valid one.
    if (addr < 0) {
        mon_out("Symbol %s not found.\n", name);
        return;
    }
    MonitorLabel **link = &mon_labels[space][0];
    while (*link && strcmp((*link)->name, name) != 0)
        link = &(*link)->next;
    if (*link == nullptr)
        return;  // ".PC": no entry to remove
    MonitorLabel *entry = *link;
    *link = entry->next;
    for (MonitorLabel **c = &mon_labels[space][mon_label_chain(entry->addr)]; *c; c = &(*c)->next) {
        // Compares the pointer, not the characters: the same name may be defined twice at one
        // address, each time with its own text, and removing the wrong twin would leave a chain
        // entry pointing to freed text.
        if ((*c)->addr == entry->addr && (*c)->name == entry->name) {
            MonitorLabel *chained = *c;
            *c = chained->next;
            free(chained);
            break;
        }
    }
    free(entry->name);
    free(entry);
}

void mon_print_symbol_table(int memspace)
{
    int space = mon_label_space(memspace);
    if (!mon_label_space_valid(space))
        return;
    for (MonitorLabel *e = mon_labels[space][0]; e && !mon_state.stop_output; e = e->next)
        mon_out("$%04x %s\n", e->addr, e->name);
}

void mon_save_symbol_table(int memspace, const char *filename)
{
    int space = mon_label_space(memspace);
    if (!mon_label_space_valid(space)) {
        mon_out("Saving for `%s' failed.\n", filename);
        return;
    }
    char *path = mon_resolve_path(filename);
    char *temp;
    FILE *f = mon_save_open(path, &temp);
    if (f == nullptr) {
        free(path);
        mon_out("Saving for `%s' failed.\n", filename);
        return;
    }
    mon_out("Saving symbol table to `%s'...\n", filename);
    bool ok = true;
    for (MonitorLabel *e = mon_labels[space][0]; e && ok; e = e->next) {
        char *line = util_format("al %s:%04x %s\n", mon_memspace_prefix(space), e->addr, e->name);
        // Label start at $1000 in the computer's space becomes "al C:1000 start".
        ok = platform_sys.fwrite(line, 1, strlen(line), f) == strlen(line);
        free(line);
    }
    // Runs after a failed write too, since it closes the file and settles the temporary; ok tells
    // it whether the new contents are complete.
    if (mon_save_close(f, &temp, path, ok) < 0)
        mon_out("Saving for `%s' failed.\n", filename);
    free(path);
}
