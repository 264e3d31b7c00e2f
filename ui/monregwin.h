// The monitor's register window: the registers of one memory space as a
// row of names over a row of values, the values changed since the monitor
// was last left in red.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

struct MonitorRegisterEntry;

// One piece of text of a register window, at column x (in characters) of
// row 0 (names) or row 1 (values); changed pieces are drawn in red.
struct MonregCell {
    int x;
    int row;
    std::string text;
    int changed;
};

// The cells of the register list against the previous values (an entry
// without one counts as changed). Returns the column after the last entry,
// each entry taking its width and one blank.
int monreg_cells(const MonitorRegisterEntry *list, const std::vector<DWORD> &previous, std::vector<MonregCell> *cells);
