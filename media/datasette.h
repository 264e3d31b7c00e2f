// The datasette: motor, write line and its settings.
#pragma once

void datasette_init();
void datasette_reset();
int datasette_resources_init();
int datasette_cmdline_options_init();
void datasette_set_motor(int on);
// level: the processor port's write bit (0 or 8).
void datasette_toggle_write_bit(int level);
