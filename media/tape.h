// Tape images (T64, TAP) and the Kernal tape traps.
#pragma once

#include "core/types.h"

struct KernalTrap;

// The Kernal's tape buffer pointer, status, verify flag, IRQ vector save, a
// spare value, start and end pointers, keyboard buffer and its count; the
// tape trap table. Opens the log "Tape". 0.
int tape_init(WORD buffer_pointer, WORD status, WORD verify_flag, WORD irq_save, int irq_value,
              WORD start_pointer, WORD end_pointer, WORD kbd_buffer, WORD kbd_count,
              const KernalTrap *traps);
// 0, or -1 for a null or empty name or an image that cannot be read.
int tape_attach_image(const char *path);
int tape_detach_image();

void tape_find_header_trap();
void tape_receive_trap();
