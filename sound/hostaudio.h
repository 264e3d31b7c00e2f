// A small layer over the host's audio output (SDL2's queued audio, audio
// subsystem only). The emulation thread only queues samples and polls how
// many bytes are still queued; SDL plays them from its own thread, so no
// callback of ours ever runs there. One output stream at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the default output for signed 16-bit samples (unsigned 8-bit when
// bits16 is 0) at the rate and channel count given; playback starts paused.
// On failure returns -1 with the host's reason in err.
int hostaudio_open(int rate, int channels, int bits16, char *err, size_t err_size);
void hostaudio_close();

// Appends bytes to the play queue; -1 with the reason in err on failure.
int hostaudio_queue(const void *data, uint32_t bytes, char *err, size_t err_size);
// Bytes queued but not yet played.
uint32_t hostaudio_queued_bytes();
void hostaudio_clear();
void hostaudio_pause(int paused);
// Waits about a millisecond (the polling step of a blocking write).
void hostaudio_delay();
