// The parallel cable: an open-collector byte bus of three drivers (the
// machine and drives 0 and 1, $FF meaning released), so every side reads
// the AND of the three bytes. The drive's CA2 pulse on an ORA access is the
// machine's FLAG; the machine's PC2 pulse is both drives' CB1 (falling).
// The bytes start at 0 and are set by the first writes; the drive snapshot
// restores the drives' bytes through the write callbacks.
#include "drive/parallel.h"

#include "drive/drive.h"
#include "drive/iecbus.h"
#include "drive/viacore.h"
#include "machine/c64cia2.h"

static BYTE parallel_cable_cpu_value;
static BYTE parallel_cable_drive_value[2];

static inline bool parallel_cable_any_drive()
{
    return drive[0].enable || drive[1].enable;
}

static inline BYTE parallel_cable_value()
{
    return (BYTE)(parallel_cable_cpu_value & parallel_cable_drive_value[0]
                  & parallel_cable_drive_value[1]);
}

void parallel_cable_cpu_write(BYTE b)
{
    if (!parallel_cable_any_drive())
        return;
    iec_run_enabled_drives();
    parallel_cable_cpu_value = b;
}

void parallel_cable_cpu_pulse()
{
    if (!parallel_cable_any_drive())
        return;
    iec_run_enabled_drives();
    for (int dnr = 0; dnr < 2; dnr++) {
        if (drive[dnr].via1 != nullptr)
            via_signal(drive[dnr].via1, VIA_SIG_CB1, VIA_SIG_FALL);
    }
}

BYTE parallel_cable_cpu_read()
{
    if (!parallel_cable_any_drive())
        return 0;
    iec_run_enabled_drives();
    return parallel_cable_value();
}

void parallel_cable_cpu_restore(BYTE b)
{
    parallel_cable_cpu_value = b;
}

static void parallel_cable_drive_write(int dnr, BYTE b, int handshake)
{
    if (handshake)
        cia2_set_flag();
    parallel_cable_drive_value[dnr] = b;
}

void parallel_cable_drive0_write(BYTE b, int handshake)
{
    parallel_cable_drive_write(0, b, handshake);
}

void parallel_cable_drive1_write(BYTE b, int handshake)
{
    parallel_cable_drive_write(1, b, handshake);
}

BYTE parallel_cable_drive_read(int handshake)
{
    if (handshake)
        cia2_set_flag();
    return parallel_cable_value();
}
