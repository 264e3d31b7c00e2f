// The disk surface of a GCR drive (1541, 1541-II, 1571, 2031) turning under
// its head: the head position in half-tracks, the bits passing at the speed
// of the selected zone, the byte the controller reads or writes, SYNC,
// byte-ready (the drive CPU's V) and the write-protect sense; the GCR tracks
// built from the attached image and written back into it.
//
// How the disk controller uses it:
//   VIA2 port A read   turn, then read_latch (0 within the attach and
//                      re-attach quiet times); a 1571 clears byte_ready
//   VIA2 port A write  turn, then write_latch = the output value
//   VIA2 port B read   drive_read_sense: bit 7 SYNC (0 under the head),
//                      bit 4 write-protect sense (1 writable), others 0
//   VIA2 port B write  bits 0-1 stepper phase: drive_step_head(+1/-1) while
//                      bit 2 (motor) is set; bit 2 = rotation_gate bit 2;
//                      bit 3 led_on; bits 5-6 drive_select_zone
//   VIA2 PCR write     turn, then drive_set_controller_mode (CA2 level in
//                      bit 1 = byte-ready enable, CB2 level in bit 5 = read
//                      mode); when the mode bit changes
//                      mode_change_pending = 1
//   1571 VIA1 port A   drive_set_double_speed (bit 5), drive_select_side
//                      (bit 2); reads turn the disk and show byte_ready
// The disk turns while the motor runs (rotation_gate bit 2), whether or
// not byte-ready is enabled (bit 1): SYNC and the data latch follow the
// surface either way, and bytes that pass while byte-ready is disabled
// never raise it. The controller's reads and writes and the sense read
// check drive_disk_turning before drive_rotate; the side, speed and type
// changes and the clock rebasing, which a snapshot restore also runs,
// catch up only while the gate is 6.
//
// Invariants: head_offset < track_size whenever track_size is not 0; a track
// of length 0 (no image, tracks 43-70 before any 1571 disk) reads zeros, has
// no SYNC and takes no writes; drive_rotate neither allocates nor logs.
#pragma once

#include "core/types.h"

struct DriveState;

// Bits passed in n drive cycles (n = 0..4095) at one zone's bit rate, and
// the 16-bit fraction of the next bit.
struct DriveRotationStep {
    WORD bits;
    WORD fraction;
};
constexpr int DRIVE_ROTATION_STEPS = 4096;

// Turns the disk up to the drive clock. Only while the motor runs
// (drive_disk_turning); byte-ready rises only while it is enabled too.
void drive_rotate(DriveState *d);
bool drive_disk_turning(const DriveState *d);
// Port B input of VIA2: bit 7 SYNC (0 under the head), bit 4 write protect
// sense (1 writable). Turns the disk first while it turns.
BYTE drive_read_sense(DriveState *d);
// 1 when at least ten 1-bits in a row are under the head (read mode only).
int drive_sync_found(const DriveState *d);

// Head and side. The head's range is 2 to drive_max_half_track(type).
int drive_max_half_track(int type);
void drive_set_half_track(int half_track, DriveState *d);
void drive_step_head(int steps, int dnr);
void drive_select_side(int side, int dnr);

// Controller: mode from the PCR-derived control value (bit 5 read, bit 1
// byte-ready enable), the speed zone 0-3 from VIA2 port B bits 5-6.
void drive_set_controller_mode(int value, DriveState *d);
void drive_select_zone(DriveState *d, int zone);

// 1571 fast mode: the same bit rate at twice the drive clock.
void drive_set_double_speed(int on, int dnr);
// Selects the 1 MHz or 2 MHz tables (built once for both); the second also
// drops the bits counted towards the next byte.
void drive_init_rotation_tables(int fast, int dnr);
void drive_reset_rotation(int fast, int dnr);

// Attach hand-over (drive/drive.cpp): the disk ID from track 18, sector 0
// (0, or -1 when the sector cannot be read), and the GCR tracks built from
// the attached sector image, with the image's error codes made visible.
int drive_read_disk_id(DriveState *d);
void drive_gcr_from_image(DriveState *d);
// A G64 holds one side: in a 1571 its second side is an unformatted surface.
void drive_gcr_blank_second_side(DriveState *d);
// Writes the current track back into the image when the drive changed it.
void drive_flush_track(int dnr);

// The question asked before a 35-track image grows to 40 tracks; 1 yes.
// Tests may replace it.
extern int (*drive_extend_question)();
