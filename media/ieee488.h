// The IEEE-488 bus of the interface cartridge: five handshake lines and the
// data byte, shared by four parties (one bit each): 1 the virtual devices,
// 2 the computer, 4 drive 0, 8 drive 1. A line's state byte is nonzero while
// any party asserts it; a set takes the party's bit, a clear the mask that
// keeps the other bits ($FE, $FD, $FB, $F7). The lines are active low, and
// so is the data byte: the bus value is the AND of the parties' bytes, and
// the byte a party means is the complement of what it drives.
//
// The virtual devices (the serial device layer's slots) play their side of
// the three-wire handshake here, turning bus traffic into ParallelAttention,
// serial_parallel_send_byte and serial_parallel_receive_byte calls.
#pragma once

#include "core/types.h"

// What readers (the computer's interface, the drives' chips) look at.
struct Ieee488Lines {
    BYTE atn;
    BYTE dav;
    BYTE eoi;
    BYTE ndac;
    BYTE nrfd;
    BYTE bus;  // AND of every party's data byte, $FF released
};

struct Ieee488Bus {
    Ieee488Lines lines;
    BYTE data[4];  // driven by: virtual devices, computer, drive 0, drive 1
};
extern Ieee488Bus ieee488_bus;

// The virtual devices' handshake states.
enum Ieee488StateIndex {
    IEEE488_WAIT_ATN = 0,
    IEEE488_IN1,
    IEEE488_IN2,
    IEEE488_OLD_PET,
    IEEE488_OUT1,
    IEEE488_OUT1A,
    IEEE488_OUT2,
};

// Puts every line, byte and the handshake back to their start state; the
// virtual-devices flag stays.
void ieee488_reset();
int ieee488_handshake_state();
const char *ieee488_handshake_state_name();
// The value the last call into the serial layer returned: serial status in
// the low byte, the remembered LISTEN or TALK byte above it.
int ieee488_last_status();

// With 0 the virtual devices take no part: line changes run no handler.
void ieee488_set_virtual_devices(int on);
// The computer's ATN: brings the enabled drives up to the main clock first,
// so they see ATN at the right time; 0 releases, any other value asserts.
void ieee488_cpu_set_atn(int level);
// ATN changed without handler or drive notice (restoring a saved state).
void ieee488_set_atn_silent(BYTE party);
void ieee488_clr_atn_silent(BYTE mask);

void set_atn(BYTE party);
void clr_atn(BYTE mask);
void set_dav(BYTE party);
void clr_dav(BYTE mask);
void set_ndac(BYTE party);
void clr_ndac(BYTE mask);
void set_nrfd(BYTE party);
void clr_nrfd(BYTE mask);
void set_eoi(BYTE party);  // EOI runs no handler
void clr_eoi(BYTE mask);

void emu_set_bus(BYTE b);
void cpu_set_bus(BYTE b);
void drv0_set_bus(BYTE b);
void drv1_set_bus(BYTE b);

