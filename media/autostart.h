// Autostart: recognise an image or program file and start it in the machine.
#pragma once

#include "core/types.h"

// min_cycles 0 leaves autostart off. handle_tde: the drive emulation is
// handled. The addresses are the Kernal's cursor blink flag, line pointer,
// cursor column and line length.
int autostart_init(Clock min_cycles, int handle_tde, int blnsw, int pnt, int pntr, int lnmx);
void autostart_advance();
void autostart_reset();
// 0 or -1; logs what it recognised or why it could not.
int autostart_autodetect(const char *path, const char *program_name, int program_number, int run);
