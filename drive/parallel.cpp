// The parallel cable. Without an emulated drive nothing is connected: reads
// give 0 and writes change nothing, as with no drive enabled.
#include "drive/parallel.h"

#include "drive/drive.h"

static BYTE parallel_cable_cpu_value = 0xff;

void parallel_cable_cpu_write(BYTE b)
{
    if (drive[0].enable || drive[1].enable)
        parallel_cable_cpu_value = b;
}

void parallel_cable_cpu_pulse()
{
}

BYTE parallel_cable_cpu_read()
{
    if (!drive[0].enable && !drive[1].enable)
        return 0;
    return parallel_cable_cpu_value;
}

void parallel_cable_cpu_restore(BYTE b)
{
    parallel_cable_cpu_value = b;
}
