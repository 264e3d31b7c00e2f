// Host audio over SDL2's queued audio (SDL_OpenAudioDevice without a
// callback, SDL_QueueAudio). Only the audio subsystem is initialised, and
// only while a stream is open. SDL converts to the hardware's format itself,
// so the requested format is always the one we write.
#include "sound/hostaudio.h"

#include <SDL.h>
#include <cstdio>

namespace {

SDL_AudioDeviceID hostaudio_device;
bool hostaudio_subsystem;

void hostaudio_reason(char *err, size_t err_size)
{
    if (err && err_size)
        snprintf(err, err_size, "%s", SDL_GetError());
}

}  // namespace

int hostaudio_open(int rate, int channels, int bits16, char *err, size_t err_size)
{
    hostaudio_close();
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
