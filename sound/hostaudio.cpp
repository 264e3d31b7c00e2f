// Host audio over SDL2's queued audio (SDL_OpenAudioDevice without a
// callback, SDL_QueueAudio). Only the audio subsystem is initialised, and
// only while a stream is open. SDL converts to the hardware's format itself,
// so the requested format is always the one we write.
//
// The libraries under SDL (ALSA, the sound servers' clients) print their own
// complaints on standard error while SDL probes them. Opening is done with
// standard error pointed at /dev/null; the reason of a failure comes back
// through SDL_GetError and the caller logs it once.
#include "sound/hostaudio.h"

#include <SDL.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard error goes to /dev/null until hostaudio_quiet_end; the returned
// descriptor (or -1 when nothing was changed) restores it.
int hostaudio_quiet_begin()
{
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    if (saved < 0)
        return -1;
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
        if (null >= 0)
            close(null);
        close(saved);
        return -1;
    }
    close(null);
    return saved;
}

void hostaudio_quiet_end(int saved)
{
    if (saved < 0)
        return;
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

SDL_AudioDeviceID hostaudio_device;
bool hostaudio_subsystem;

void hostaudio_reason(char *err, size_t err_size)
{
    if (err && err_size)
        snprintf(err, err_size, "%s", SDL_GetError());
}

int hostaudio_open_device(int rate, int channels, int bits16, char *err, size_t err_size)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        hostaudio_reason(err, err_size);
        return -1;
    }
    hostaudio_subsystem = true;
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    SDL_zero(want);
    want.freq = rate;
    want.format = bits16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = (Uint8)channels;
    want.samples = 512;
    want.callback = nullptr;
    hostaudio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (hostaudio_device == 0) {
        hostaudio_reason(err, err_size);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        hostaudio_subsystem = false;
        return -1;
    }
    return 0;
}

}  // namespace

int hostaudio_open(int rate, int channels, int bits16, char *err, size_t err_size)
{
    hostaudio_close();
    int saved = hostaudio_quiet_begin();
    int rc = hostaudio_open_device(rate, channels, bits16, err, err_size);
    hostaudio_quiet_end(saved);
    return rc;
}

void hostaudio_close()
{
    if (hostaudio_device) {
        SDL_CloseAudioDevice(hostaudio_device);
        hostaudio_device = 0;
    }
    if (hostaudio_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        hostaudio_subsystem = false;
    }
}

int hostaudio_queue(const void *data, uint32_t bytes, char *err, size_t err_size)
{
    if (!hostaudio_device) {
        if (err && err_size)
            snprintf(err, err_size, "no audio stream open");
        return -1;
    }
    if (SDL_QueueAudio(hostaudio_device, data, bytes) < 0) {
        hostaudio_reason(err, err_size);
        return -1;
    }
    return 0;
}

uint32_t hostaudio_queued_bytes()
{
    return hostaudio_device ? SDL_GetQueuedAudioSize(hostaudio_device) : 0;
}

void hostaudio_clear()
{
    if (hostaudio_device)
        SDL_ClearQueuedAudio(hostaudio_device);
}

void hostaudio_pause(int paused)
{
    if (hostaudio_device)
        SDL_PauseAudioDevice(hostaudio_device, paused ? 1 : 0);
}

void hostaudio_delay()
{
    SDL_Delay(1);
}
