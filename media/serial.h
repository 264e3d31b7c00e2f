// The serial device layer: sixteen device slots (device numbers 0-15), the
// Kernal serial traps that feed them while true drive emulation is off, and
// the byte-level entry points of the IEEE-488 bus emulation. Callbacks
// return the Kernal's serial status: 0, $02 time-out, $40 end of file,
// $80 device not present.
#pragma once

#include "core/types.h"

struct KernalTrap;
struct Vdrive;

typedef int (*SerialGetByte)(Vdrive *drive, BYTE *data, int secondary);
typedef int (*SerialPutByte)(Vdrive *drive, BYTE data, int secondary);
typedef int (*SerialOpen)(Vdrive *drive, const char *name, int length, int secondary);
typedef int (*SerialClose)(Vdrive *drive, int secondary);
typedef void (*SerialFlush)(Vdrive *drive, int secondary);

struct SerialDevice {
    int in_use;
    int channel_state[16];  // 0 closed, 1 name being collected, 2 open
    char *name;
    SerialGetByte get_byte;
    SerialPutByte put_byte;
    SerialOpen open_channel;
    SerialClose close_channel;
    SerialFlush flush_channel;  // may be null
    BYTE next_byte[16];
    BYTE next_valid[16];
    int next_status[16];
    BYTE last_byte[16];
    BYTE last_valid[16];
    int last_status[16];
};

// Opens the log "Serial"; 0 or -1. receive_address: where the Kernal keeps
// the received byte ($A4 on the C64).
int serial_init(const KernalTrap *traps, WORD receive_address);
void serial_reset();
int serial_install_traps();
int serial_remove_traps();
int serial_attach_device(int device, const char *name, SerialGetByte get_byte, SerialPutByte put_byte,
                         SerialOpen open_channel, SerialClose close_channel, SerialFlush flush_channel);
int serial_detach_device(int device);
SerialDevice *serial_get_device(int device);
// Forgets the bytes fetched ahead on a channel, on both paths: a device whose
// command refilled or moved that channel calls it, so the next read starts
// with the new data. Devices outside 0-15 are ignored.
void serial_drop_lookahead(int device, int channel);
void serial_set_eof_callback(void (*func)());
void serial_set_attention_callback(void (*func)());
int serial_default_callback();

// Trap handlers: work on the exported CPU registers and C64 memory.
void serial_trap_attention();
void serial_trap_send_byte();
void serial_trap_receive_byte();
void serial_trap_ready();

// IEEE-488 path: status in the low byte, the device byte above it.
int ParallelAttention(int b);
int serial_parallel_send_byte(BYTE data);
int serial_parallel_receive_byte(BYTE *data, int peek);
