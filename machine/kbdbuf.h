// Keyboard buffer: types text into the emulated C64 by writing it into the
// Kernal's keyboard buffer in RAM, one buffer-full at a time, once the
// machine has run for a start-up delay and the Kernal has emptied its
// buffer. Text waits in a 16384-character ring.
#pragma once

#include "core/types.h"

constexpr int KEYBUF_RING_SIZE = 16384;

int keybuf_cmdline_options_init();
// Handler of -keybuf: keeps a decoded copy ("\0d" becomes byte $0D).
int keybuf_parse_option(const char *text);
int keybuf_init(int buffer_address, int count_address, int buffer_size, Clock delay);
int keybuf_feed(const char *text);
void keybuf_flush();
int keybuf_is_empty();
// Characters still waiting in the ring.
int keybuf_pending();
// Back to the state before keybuf_init (tests).
void keybuf_shutdown();
