// The IEEE-488 bus of the interface cartridge: five lines and the data byte.
// A line's state byte is nonzero while any party (one bit each) asserts it;
// the computer's party bit is 2 and it releases with the mask $FD.
#pragma once

#include "core/types.h"

struct Ieee488Lines {
    BYTE atn;
    BYTE dav;
    BYTE eoi;
    BYTE ndac;
    BYTE nrfd;
    BYTE bus;  // AND of every party's data byte, $FF released
};
extern Ieee488Lines ieee488_lines;

void ieee488_set_virtual_devices(int on);
void ieee488_cpu_set_atn(int level);
void set_dav(BYTE party);
void set_eoi(BYTE party);
void set_ndac(BYTE party);
void set_nrfd(BYTE party);
void clr_dav(BYTE mask);
void clr_eoi(BYTE mask);
void clr_ndac(BYTE mask);
void clr_nrfd(BYTE mask);
void cpu_set_bus(BYTE b);
// A drive's data byte (drive 0 or 1); the bus is the AND of all parties.
void ieee488_drive_set_bus(int dnr, BYTE b);
