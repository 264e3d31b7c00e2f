// The IEEE-488 bus (see ieee488.h) and the virtual devices' handshake.
//
// The handshake is a table of seven states by eight line transitions
// (ATN, DAV, NDAC, NRFD, each going low then high). A transition runs the
// current state's handler only when another party causes it: the virtual
// devices change their own lines through the raw helpers below, which run
// nothing, so their "listen" can never re-enter a send step under ATN.
//
//   state    ATN lo  ATN hi   DAV lo  DAV hi  NDAC lo  NDAC hi   NRFD lo  NRFD hi
//   WaitATN  listen  -        -       -       -        -         -        -
//   In1      listen  end att  take    .       .        -         -        .
//   In2      listen  release  .       ready   -        .         .        -
//   OldPet   listen  .        .       .       pet NDAC .         pet NRFD .
//   Out1     listen  .        -       .       -        .         .        send
//   Out1a    listen  .        .       .       .        abort     busy     .
//   Out2     listen  .        .       -       .        accepted  .        .
//   (- nothing to do, . not expected; both do nothing)
//
// Listening, each byte runs In1 (DAV low: take it) -> In2 (DAV high: ready)
// -> In1. Talking, each byte runs Out1 (NRFD high: drive it) -> Out1a (NRFD
// low) -> Out2 (NDAC high: accepted) -> Out1, and ends after the byte that
// carried end of file. Every completed or failed exchange returns to
// WaitATN; every ATN assertion makes the devices listeners.
#include "media/ieee488.h"

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "machine/maincpu.h"
#include "media/serial.h"

Ieee488Bus ieee488_bus = {{0, 0, 0, 0, 0, 0xff}, {0xff, 0xff, 0xff, 0xff}};

namespace {

constexpr BYTE EMU = 1;        // the virtual devices' bit
constexpr BYTE EMU_OFF = 0xfe;  // ... and their release mask

enum Transition {
    ATN_LOW = 0,
    ATN_HIGH,
    DAV_LOW,
    DAV_HIGH,
    NDAC_LOW,
    NDAC_HIGH,
    NRFD_LOW,
    NRFD_HIGH,
};

typedef void (*Ieee488Handler)(int transition);

struct Ieee488State {
    const char *name;
    Ieee488Handler handlers[8];
};

int ieee488_virtual_devices = 1;
int ieee488_state;
int ieee488_status;

Ieee488Lines &lines = ieee488_bus.lines;

void ieee488_drive_data(int party, BYTE b)
{
    ieee488_bus.data[party] = b;
    lines.bus = ieee488_bus.data[0] & ieee488_bus.data[1] & ieee488_bus.data[2] & ieee488_bus.data[3];
}

void ieee488_release_all()
{
    lines.dav &= EMU_OFF;
    lines.eoi &= EMU_OFF;
    lines.nrfd &= EMU_OFF;
    lines.ndac &= EMU_OFF;
    ieee488_drive_data(0, 0xff);
    ieee488_status = 0;
    ieee488_state = IEEE488_WAIT_ATN;
}

void ieee488_ignore(int)
{
}

void ieee488_listen(int)
{
    lines.ndac |= EMU;
    lines.dav &= EMU_OFF;
    lines.eoi &= EMU_OFF;
    ieee488_drive_data(0, 0xff);
    lines.nrfd &= EMU_OFF;
    ieee488_state = IEEE488_IN1;
}

void ieee488_take_byte(int)
{
    lines.nrfd |= EMU;
    BYTE b = (BYTE)~lines.bus;
    lines.ndac &= EMU_OFF;
    ieee488_status = lines.atn ? ParallelAttention(b) : serial_parallel_send_byte(b);
    ieee488_state = IEEE488_IN2;
}

void ieee488_ready(int)
{
    lines.ndac |= EMU;
    lines.nrfd &= EMU_OFF;
    ieee488_state = IEEE488_IN1;
}

void ieee488_release(int)
{
    ieee488_release_all();
}

// The talker drives the next byte, marking the last one with EOI.
void ieee488_send_byte(int)
{
    BYTE b = 0;
    ieee488_status = serial_parallel_receive_byte(&b, 1);
    ieee488_drive_data(0, (BYTE)~b);
    if (ieee488_status & 0x40)
        lines.eoi |= EMU;
    else
        lines.eoi &= EMU_OFF;
    lines.dav |= EMU;
    ieee488_state = IEEE488_OUT1A;
}

void ieee488_pet_ndac(int transition)
{
    if (lines.nrfd)
        ieee488_state = IEEE488_OUT1;  // wait until the listener is ready
    else
        ieee488_send_byte(transition);
}

void ieee488_end_attention(int transition)
{
    if (ieee488_status & 0xff) {
        ieee488_release_all();  // an error or a missing device: stay silent
        return;
    }
    switch ((ieee488_status >> 8) & 0xf0) {
    case 0x20:  // LISTEN: the data bytes follow
        ieee488_state = IEEE488_IN1;
        break;
    case 0x40:  // TALK: turn round and become the talker
        ieee488_release_all();
        if (lines.ndac)
            ieee488_pet_ndac(transition);
        else
            ieee488_state = IEEE488_OLD_PET;
        break;
    default:
        ieee488_release_all();
        break;
    }
}

void ieee488_busy(int)
{
    ieee488_state = IEEE488_OUT2;
}

void ieee488_accepted(int)
{
    lines.dav &= EMU_OFF;
    lines.eoi &= EMU_OFF;
    ieee488_drive_data(0, 0xff);
    BYTE b = 0;
    ieee488_status = serial_parallel_receive_byte(&b, 0);
    if (ieee488_status & 0xff)
        ieee488_release_all();  // end of file or an error
    else
        ieee488_state = IEEE488_OUT1;
}

constexpr Ieee488Handler L = ieee488_listen;
constexpr Ieee488Handler N = ieee488_ignore;

const Ieee488State ieee488_states[] = {
    {"WaitATN", {L, N, N, N, N, N, N, N}},
    {"In1", {L, ieee488_end_attention, ieee488_take_byte, N, N, N, N, N}},
    {"In2", {L, ieee488_release, N, ieee488_ready, N, N, N, N}},
    {"OldPet", {L, N, N, N, ieee488_pet_ndac, N, ieee488_send_byte, N}},
    {"Out1", {L, N, N, N, N, N, N, ieee488_send_byte}},
    {"Out1a", {L, N, N, N, N, ieee488_release, ieee488_busy, N}},
    {"Out2", {L, N, N, N, N, ieee488_accepted, N, N}},
};

void ieee488_run(int transition)
{
    if (ieee488_virtual_devices)
        ieee488_states[ieee488_state].handlers[transition](transition);
}

// A handler runs on the first assertion and on the last release, and only
// for another party's change.
void ieee488_line_set(BYTE *line, BYTE party, int transition)
{
    BYTE old = *line;
    *line |= party;
    if (old == 0 && *line != 0 && !(party & EMU))
        ieee488_run(transition);
}

void ieee488_line_clr(BYTE *line, BYTE mask, int transition)
{
    BYTE old = *line;
    *line &= mask;
    if (old != 0 && *line == 0 && (mask & EMU))
        ieee488_run(transition);
}

void ieee488_catch_up_drives()
{
    if (drive[0].enable)
        drivecpu_execute(&drive0_context, maincpu_clk);
    if (drive[1].enable)
        drivecpu_execute(&drive1_context, maincpu_clk);
}

void ieee488_tell_drives(int state)
{
    if (drive[0].enable)
        drive0_parallel_set_atn(state);
    if (drive[1].enable)
        drive1_parallel_set_atn(state);
}

}  // namespace

void ieee488_reset()
{
    lines = Ieee488Lines{0, 0, 0, 0, 0, 0xff};
    for (BYTE &b : ieee488_bus.data)
        b = 0xff;
    ieee488_state = IEEE488_WAIT_ATN;
    ieee488_status = 0;
}

int ieee488_handshake_state()
{
    return ieee488_state;
}

const char *ieee488_handshake_state_name()
{
    return ieee488_states[ieee488_state].name;
}

int ieee488_last_status()
{
    return ieee488_status;
}

void ieee488_set_virtual_devices(int on)
{
    ieee488_virtual_devices = on ? 1 : 0;
}

void set_atn(BYTE party)
{
    BYTE old = lines.atn;
    ieee488_line_set(&lines.atn, party, ATN_LOW);
    if (old == 0 && lines.atn != 0)
        ieee488_tell_drives(1);
}

void clr_atn(BYTE mask)
{
    BYTE old = lines.atn;
    ieee488_line_clr(&lines.atn, mask, ATN_HIGH);
    if (old != 0 && lines.atn == 0)
        ieee488_tell_drives(0);
}

void ieee488_cpu_set_atn(int level)
{
    ieee488_catch_up_drives();
    if (level)
        set_atn(2);
    else
        clr_atn(0xfd);
}

void ieee488_set_atn_silent(BYTE party)
{
    lines.atn |= party;
}

void ieee488_clr_atn_silent(BYTE mask)
{
    lines.atn &= mask;
}

void set_dav(BYTE party)
{
    ieee488_line_set(&lines.dav, party, DAV_LOW);
}

void clr_dav(BYTE mask)
{
    ieee488_line_clr(&lines.dav, mask, DAV_HIGH);
}

void set_ndac(BYTE party)
{
    ieee488_line_set(&lines.ndac, party, NDAC_LOW);
}

void clr_ndac(BYTE mask)
{
    ieee488_line_clr(&lines.ndac, mask, NDAC_HIGH);
}

void set_nrfd(BYTE party)
{
    ieee488_line_set(&lines.nrfd, party, NRFD_LOW);
}

void clr_nrfd(BYTE mask)
{
    ieee488_line_clr(&lines.nrfd, mask, NRFD_HIGH);
}

void set_eoi(BYTE party)
{
    lines.eoi |= party;
}

void clr_eoi(BYTE mask)
{
    lines.eoi &= mask;
}

void emu_set_bus(BYTE b)
{
    ieee488_drive_data(0, b);
}

void cpu_set_bus(BYTE b)
{
    ieee488_drive_data(1, b);
}

void drv0_set_bus(BYTE b)
{
    ieee488_drive_data(2, b);
}

void drv1_set_bus(BYTE b)
{
    ieee488_drive_data(3, b);
}
