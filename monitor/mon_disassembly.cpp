// The disassembly view model. A walk goes line by line from an address; a
// labelled address gives two lines, the label line (length 0) and then the
// instruction. Walks backwards cannot decode, so scrolling up starts a
// forward walk a few bytes earlier (3 bytes is the longest instruction) and
// takes the line that ends up just before the first one. All addresses wrap
// in 16 bits, near $0000 too.
#include "monitor/mon_disassembly.h"

#include <cstdlib>
#include <vector>

#include "core/resources.h"
#include "core/util.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"

// Turns memory into the lines of a scrollable disassembly. Drawing, scrolling and finding a
// clicked line all step through mon_disassembly_line_text, so they agree on which addresses carry
// an extra label line; the caller's label_state remembers between two calls that the label is done
// and its instruction is due. Drawing records the last address and the page size, which following
// the program counter and page scrolling rely on later.
char *mon_disassembly_line_text(int memspace, WORD addr, int with_labels, int *length, int *label_state)
{
    if (*label_state) {
        *label_state = 0;
    } else if (with_labels) {
        const char *label = mon_symbol_table_lookup_name(memspace, addr);
        if (label) {
            *label_state = 1;
            *length = 0;
            return util_format("%s:", label);
        }
    }
    BYTE b[4];
    for (int i = 0; i < 4; i++)
        b[i] = mon_get_mem_val(memspace, (WORD)(addr + i));
    int len = 1;
    const char *text = mon_disassemble_to_string(mon_new_addr(memspace, addr), b[0], b[1], b[2], b[3], &len);
    *length = len;
    return util_format("%04X: %s%10s", addr, text, "");
}

// The address after the line at addr.
static WORD mon_disassembly_next(DisassemblyView *view, WORD addr, int *label_state)
{
    int len = 0;
    // The text is built only to learn the length and label state. After a label line addr comes
    // back unchanged with label_state 1, and the next call steps over the instruction.
    free(mon_disassembly_line_text(view->memspace, addr, 1, &len, label_state));
    return (WORD)(addr + len);
}

DisassemblyView *mon_disassembly_new()
{
    DisassemblyView *view = (DisassemblyView *)xcalloc(1, sizeof(DisassemblyView));
    view->memspace = e_comp_space;
    // First above last is an empty range, so the update below accepts any program counter as the
    // first address: $1000 is below $FFFF, and $FFFF itself is above 0.
    view->first_address = 0xffff;
    view->last_address = 0;
    mon_disassembly_update_pc(view);
    return view;
}

void mon_disassembly_free(DisassemblyView *view)
{
    free(view);
}

// Moves the page only when the program counter lies outside the lines last drawn, so stepping
// within a page does not make it jump.
void mon_disassembly_update_pc(DisassemblyView *view)
{
    view->pc = (WORD)mon_state.current_cpu.register_get(view->memspace, 3);
    if (view->pc < view->first_address || view->pc > view->last_address) {
        view->first_address = view->pc;
        view->last_address = 0;
    }
}

void mon_disassembly_update(DisassemblyView *view)
{
    mon_disassembly_update_pc(view);
}

// pc still holds the value read from the former space until mon_disassembly_update_pc runs.
void mon_disassembly_set_memspace(DisassemblyView *view, int memspace)
{
    view->memspace = memspace;
}

int mon_disassembly_get_memspace(DisassemblyView *view)
{
    return view->memspace;
}

void mon_disassembly_set_address(DisassemblyView *view, WORD address)
{
    view->first_address = address;
}

DisassemblyLine *mon_disassembly_get_lines(DisassemblyView *view, int count, int lines_per_page)
{
    view->line_count = lines_per_page;
    DisassemblyLine *head = nullptr;
    DisassemblyLine **tail = &head;
    WORD addr = view->first_address;
    int label_state = view->label_state;
    for (int i = 0; i < count; i++) {
        DisassemblyLine *line = (DisassemblyLine *)xcalloc(1, sizeof(DisassemblyLine));
        int len = 0;
        line->text = mon_disassembly_line_text(view->memspace, addr, 1, &len, &label_state);
        line->length = len;
        if (addr == view->pc)
            line->flags |= MON_DIS_FLAG_PC;
        int state = mon_breakpoint_state(mon_new_addr(view->memspace, addr));
        if (state > 0)
            line->flags |= MON_DIS_FLAG_BREAKPOINT;
        if (state == 2)
            line->flags |= MON_DIS_FLAG_BREAKPOINT_ENABLED;
        // This is the start of the last line, not its end; a program counter beyond it counts as
        // off the page.
        view->last_address = addr;
        *tail = line;
        tail = &line->next;
        addr = (WORD)(addr + len);
    }
    return head;
}

void mon_disassembly_free_lines(DisassemblyLine *lines)
{
    while (lines) {
        DisassemblyLine *next = lines->next;
        free(lines->text);
        free(lines);
        lines = next;
    }
}

// Forward from back bytes before the first address: the addresses of the
// lines met before reaching (or passing) it, oldest first.
static std::vector<WORD> mon_disassembly_lines_before(DisassemblyView *view, int back)
{
    std::vector<WORD> lines;
    WORD first = view->first_address;
    WORD addr = (WORD)(first - back);
    int label_state = 0;
    // The 16-bit difference is the distance still to go. From $1000 with back 6 the walk starts at
    // $0FFA, distance 6; landing on $1000 gives 0, and overshooting to $1002 gives $FFFE, above
    // back, so both end the loop. From $0002 it starts at $FFFC, also distance 6.
    while ((WORD)(first - addr) != 0 && (WORD)(first - addr) <= back) {
        lines.push_back(addr);
        addr = mon_disassembly_next(view, addr, &label_state);
    }
    return lines;
}

WORD mon_disassembly_scroll(DisassemblyView *view, int how)
{
    switch (how) {
    case MON_SCROLL_UP: {
        std::vector<WORD> lines = mon_disassembly_lines_before(view, 6);
        if (!lines.empty())
            view->first_address = lines.back();
        break;
    }
    case MON_SCROLL_DOWN: {
        int label_state = 0;
        WORD addr = mon_disassembly_next(view, view->first_address, &label_state);
        // A label line has length 0, so without this second step a labelled first address would
        // never scroll away.
        if (label_state)  // a label line goes with its instruction
            addr = mon_disassembly_next(view, addr, &label_state);
        view->first_address = addr;
        break;
    }
    case MON_SCROLL_PAGE_UP: {
        int n = view->line_count - 1;
        if (n < 1)
            return mon_disassembly_scroll(view, MON_SCROLL_UP);
        // Three bytes per line reach back far enough for n lines. With 20 lines per page the walk
        // starts 60 bytes back and takes the 19th line from the end: index 41 of 60 one-byte
        // lines, index 1 of 20 three-byte ones.
        std::vector<WORD> lines = mon_disassembly_lines_before(view, 3 * view->line_count);
        if (!lines.empty())
            view->first_address = lines[lines.size() >= (size_t)n ? lines.size() - (size_t)n : 0];
        break;
    }
    case MON_SCROLL_PAGE_DOWN: {
        int label_state = 0;
        WORD addr = view->first_address;
        for (int i = 0; i < view->line_count; i++)
            addr = mon_disassembly_next(view, addr, &label_state);
        view->first_address = addr;
        break;
    }
    default:
        break;
    }
    return view->first_address;
}

void mon_disassembly_get_line_state(DisassemblyView *view, int /*column*/, int line, int *actions,
                                    int *default_action)
{
    int drive_true_emulation = 0;
    if (resources_get_value("DriveTrueEmulation", &drive_true_emulation) < 0)
        drive_true_emulation = 0;
    int label_state = 0;
    // Retraces the drawn lines, so line counts from 0 and includes label lines; a click on a label
    // selects its instruction's address.
    WORD addr = view->first_address;
    for (int i = 0; i < line; i++)
        addr = mon_disassembly_next(view, addr, &label_state);
    view->selected_address = mon_new_addr(view->memspace, addr);
    switch (mon_breakpoint_state(view->selected_address)) {
    case 0:
        *actions = MON_ACTION_SET;
        *default_action = MON_ACTION_SET;
        break;
    case 1:
        *actions = MON_ACTION_SET | MON_ACTION_UNSET | MON_ACTION_ENABLE;
        *default_action = MON_ACTION_SET;
        break;
    default:
        *actions = MON_ACTION_UNSET | MON_ACTION_DISABLE;
        *default_action = MON_ACTION_UNSET;
        break;
    }
    if (drive_true_emulation) {
        // Each nonzero entry leaves out the view's own space: 0x60 offers drives 8 and 9, 0x50 the
        // computer and drive 9, 0x30 the computer and drive 8.
        static const int other_spaces[] = {0, 0x60, 0x50, 0x30};
        if (view->memspace >= e_comp_space && view->memspace <= e_disk9_space)
            *actions |= other_spaces[view->memspace];
    }
}

// Acts on selected_address, so mon_disassembly_get_line_state must have run for the wanted line
// first; the same holds for the three methods below.
void mon_disassembly_set_breakpoint(DisassemblyView *view)
{
    mon_breakpoint_set(view->selected_address);
}

void mon_disassembly_unset_breakpoint(DisassemblyView *view)
{
    mon_breakpoint_unset(view->selected_address);
}

void mon_disassembly_enable_breakpoint(DisassemblyView *view)
{
    mon_breakpoint_enable(view->selected_address);
}

void mon_disassembly_disable_breakpoint(DisassemblyView *view)
{
    mon_breakpoint_disable(view->selected_address);
}
