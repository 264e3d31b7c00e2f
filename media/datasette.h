// The datasette: motor, write line and its settings.
#pragma once

void datasette_init();
void datasette_reset();
int datasette_resources_init();
int datasette_cmdline_options_init();
void datasette_set_motor(int on);
// level: the processor port's write bit (0 or 8).
void datasette_toggle_write_bit(int level);
// The keys: 0 stop, 1 play, 2 forward, 3 rewind, 4 record, 5 reset.
constexpr int DATASETTE_CONTROL_STOP = 0;
constexpr int DATASETTE_CONTROL_START = 1;
void datasette_control(int command);
