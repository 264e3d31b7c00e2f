// The sound core: between the emulated SID chips and the host's sound
// output. Owns the list of output devices, opens the selected one lazily,
// runs the SID engines up to the main clock before every SID access,
// collects samples and writes whole fragments once a frame while pacing
// itself by the device's free space.
#pragma once

#include <cstdint>

#include "core/types.h"

// One output driver. Every operation may be null; the core skips it.
struct SoundDevice {
    const char *name;
    int (*init)(const char *param, int *speed, int *fragsize, int *fragnr, int *channels);
    int (*write)(int16_t *samples, int count);
    int (*dump)(WORD addr, BYTE value, Clock cycles);
    int (*flush)(char *state);
    int (*bufferspace)();
    void (*close)();
    int (*suspend)();
    int (*resume)();
    int needs_fade;
};

constexpr int SOUND_DEVICES_MAX = 32;
constexpr int SOUND_BUFFER_FRAMES = 32768;

int sound_resources_init();
int sound_cmdline_options_init();
void sound_init(unsigned int cycles_per_second, unsigned int cycles_per_frame);
void sound_set_machine_parameter(long cycles_per_second, long cycles_per_frame);
int sound_register_device(const SoundDevice *device);
// A device whose init fails leaves the reason here (the host library's own
// words); the core's one message about the failure then carries it.
void sound_set_device_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The registered device of that name (ignoring case); the first one for null.
const SoundDevice *sound_find_device(const char *name);

int sound_read(WORD addr, int chip);
void sound_store(WORD addr, BYTE value, int chip);
void sound_reset();
double sound_flush(int relative_speed);
void sound_suspend();
void sound_resume();
void sound_set_warp_mode(int on);
void sound_set_relative_speed(int value);
void sound_close();
int sound_sample_position();
void sound_clk_overflow(Clock amount, void *data);

// Setting changes elsewhere (SID settings): reopen the device, or only
// reinitialise the engines, at the next frame.
void sound_set_device_reopen();
void sound_set_engine_reinit();
