// The run-mode flags (see runmode.h).
#include "core/runmode.h"

int melo_mode = 0;
int console_mode = 0;
