// The parallel cable between the user port and drives 8 and 9.
#pragma once

#include "core/types.h"

void parallel_cable_cpu_write(BYTE b);
void parallel_cable_cpu_pulse();
BYTE parallel_cable_cpu_read();
void parallel_cable_cpu_restore(BYTE b);
