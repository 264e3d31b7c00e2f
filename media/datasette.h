// The datasette: plays a TAP image into CIA1's FLAG input pulse by pulse,
// winds it at the speed the reels allow, records the processor port's
// write line and keeps the tape counter. Its keys come from the user
// interface and autostart, its motor and write line from the processor port.
#pragma once

#include "core/types.h"

struct TapImage;

void datasette_init();
void datasette_reset();
int datasette_resources_init();
int datasette_cmdline_options_init();
// The tape layer hands over the attached TAP image (null: none). The
// datasette owns its position, counter and mode fields from then on.
void datasette_set_tape_image(TapImage *image);
void datasette_set_motor(int on);
// level: the processor port's write bit (0 or 8).
void datasette_toggle_write_bit(int level);
// A snapshot was read: the main clock is elsewhere, the tape (no part of a
// snapshot) where it stands. A running tape takes its next step from now.
void datasette_snapshot_restored();

// The keys. Without a tape every key is ignored.
constexpr int DATASETTE_CONTROL_STOP = 0;
constexpr int DATASETTE_CONTROL_START = 1;
constexpr int DATASETTE_CONTROL_FORWARD = 2;
constexpr int DATASETTE_CONTROL_REWIND = 3;
constexpr int DATASETTE_CONTROL_RECORD = 4;
constexpr int DATASETTE_CONTROL_RESET = 5;
constexpr int DATASETTE_CONTROL_RESET_COUNTER = 6;
void datasette_control(int command);

// Read, for tests and the fuzz target: the next pulse interval in cycles in
// direction +1 or -1 (0 at either end of the tape), moving the position;
// and one step of the "Datasette" alarm as if it fired `offset` cycles late.
Clock datasette_read_gap(int direction);
void datasette_read_bit_alarm(Clock offset, void *data);
