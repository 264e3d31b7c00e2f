// The model behind a disassembly window of the monitor: one memory space,
// the first address shown, the lines to draw with their flags, scrolling,
// following the program counter and the breakpoint actions of a click on a
// line. No user interface here; the monitor window draws what it returns.
#pragma once

#include "core/types.h"

struct DisassemblyView {
    int memspace;
    WORD first_address;
    WORD last_address;  // address of the last line of the latest request
    WORD pc;
    int label_state;  // never set: every walk starts without a pending label
    int line_count;   // lines per page of the latest request
    unsigned int selected_address;
};

enum {
    MON_DIS_FLAG_PC = 1,
    MON_DIS_FLAG_BREAKPOINT = 2,
    MON_DIS_FLAG_BREAKPOINT_ENABLED = 4,
};

struct DisassemblyLine {
    DisassemblyLine *next;
    int flags;
    int length;
    char *text;
};

enum {
    MON_SCROLL_UP = 1,
    MON_SCROLL_DOWN = 2,
    MON_SCROLL_PAGE_UP = 3,
    MON_SCROLL_PAGE_DOWN = 4,
};

// Actions offered for a line (bits) and the memory spaces shown with true
// drive emulation on.
enum {
    MON_ACTION_SET = 1,
    MON_ACTION_UNSET = 2,
    MON_ACTION_ENABLE = 4,
    MON_ACTION_DISABLE = 8,
    MON_ACTION_SPACE_COMPUTER = 0x10,
    MON_ACTION_SPACE_DISK8 = 0x20,
    MON_ACTION_SPACE_DISK9 = 0x40,
};

// A new string: a label line ("%s:", length 0, *label_state set) or the
// instruction line ("%04X: %s" and ten blanks, the instruction's length).
char *mon_disassembly_line_text(int memspace, WORD addr, int with_labels, int *length, int *label_state);

DisassemblyView *mon_disassembly_new();
void mon_disassembly_free(DisassemblyView *view);
void mon_disassembly_update(DisassemblyView *view);
void mon_disassembly_update_pc(DisassemblyView *view);
void mon_disassembly_set_memspace(DisassemblyView *view, int memspace);
int mon_disassembly_get_memspace(DisassemblyView *view);
void mon_disassembly_set_address(DisassemblyView *view, WORD address);
// count lines from the first address; the caller frees them with
// mon_disassembly_free_lines.
DisassemblyLine *mon_disassembly_get_lines(DisassemblyView *view, int count, int lines_per_page);
void mon_disassembly_free_lines(DisassemblyLine *lines);
WORD mon_disassembly_scroll(DisassemblyView *view, int how);
void mon_disassembly_get_line_state(DisassemblyView *view, int column, int line, int *actions, int *default_action);
void mon_disassembly_set_breakpoint(DisassemblyView *view);
void mon_disassembly_unset_breakpoint(DisassemblyView *view);
void mon_disassembly_enable_breakpoint(DisassemblyView *view);
void mon_disassembly_disable_breakpoint(DisassemblyView *view);
