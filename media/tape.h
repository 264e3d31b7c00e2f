// The tape layer: the one attached tape image and how the machine reaches
// it. A T64 image is served by two Kernal traps (header search, program
// read); a TAP image goes to the datasette, and the traps come out so that
// the Kernal's own tape code runs on the played signal.
#pragma once

#include "core/types.h"

struct KernalTrap;
struct T64Image;
struct TapImage;

// The Kernal's tape buffer pointer, status, verify flag, IRQ vector save and
// the value stored there, start and end pointers, keyboard buffer and its
// count; the tape trap table. Opens the log "Tape" and installs the traps. 0.
int tape_init(WORD buffer_pointer, WORD status, WORD verify_flag, WORD irq_save, int irq_value,
              WORD start_pointer, WORD end_pointer, WORD kbd_buffer, WORD kbd_count,
              const KernalTrap *traps);
// 0, or -1 for a null or empty name or a file that is neither T64 nor TAP,
// or -2 for one that begins as a tape image but cannot be used (cut short,
// inconsistent); the tape attached before stays.
int tape_attach_image(const char *path);
// The result of closing the image; 0 when none is attached.
int tape_detach_image();
// 1 while the attached image is a TAP image.
int tape_tap_attached();
// The attached image of either kind, or null.
T64Image *tape_get_t64_image();
TapImage *tape_get_tap_image();

void tape_find_header_trap();
void tape_receive_trap();
