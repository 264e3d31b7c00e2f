// The IEEE-488 bus lines. No device answers yet, so the lines only keep the
// computer's own state; the handshake state handlers come with the devices.
#include "media/ieee488.h"

Ieee488Lines ieee488_lines = {0, 0, 0, 0, 0, 0xff};
static int ieee488_virtual_devices;
// Data byte of each party: virtual devices, computer, drive 0, drive 1.
static BYTE ieee488_party_bytes[4] = {0xff, 0xff, 0xff, 0xff};

static void ieee488_set_party_byte(int index, BYTE b)
{
    ieee488_party_bytes[index] = b;
    ieee488_lines.bus = (BYTE)(ieee488_party_bytes[0] & ieee488_party_bytes[1]
                               & ieee488_party_bytes[2] & ieee488_party_bytes[3]);
}

void ieee488_set_virtual_devices(int on)
{
    ieee488_virtual_devices = on;
}

void ieee488_cpu_set_atn(int level)
{
    (void)ieee488_virtual_devices;
    if (level)
        ieee488_lines.atn |= 2;
    else
        ieee488_lines.atn &= 0xfd;
}

void set_dav(BYTE party) { ieee488_lines.dav |= party; }
void set_eoi(BYTE party) { ieee488_lines.eoi |= party; }
void set_ndac(BYTE party) { ieee488_lines.ndac |= party; }
void set_nrfd(BYTE party) { ieee488_lines.nrfd |= party; }
void clr_dav(BYTE mask) { ieee488_lines.dav &= mask; }
void clr_eoi(BYTE mask) { ieee488_lines.eoi &= mask; }
void clr_ndac(BYTE mask) { ieee488_lines.ndac &= mask; }
void clr_nrfd(BYTE mask) { ieee488_lines.nrfd &= mask; }
void cpu_set_bus(BYTE b) { ieee488_set_party_byte(1, b); }
void ieee488_drive_set_bus(int dnr, BYTE b) { ieee488_set_party_byte(dnr ? 3 : 2, b); }
