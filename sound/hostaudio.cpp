// Host audio over SDL2's queued audio (SDL_OpenAudioDevice without a
// callback, SDL_QueueAudio). Only the audio subsystem is initialised, and
// only while a stream is open. SDL converts to the hardware's format itself,
// so the requested format is always the one we write.
//
// The libraries under SDL (ALSA, the sound servers' clients) print their own
// complaints on standard error while SDL probes them. Opening is done with
// standard error pointed at /dev/null; the reason of a failure comes back
// through SDL_GetError and the caller logs it once.
//
// The library is loaded when the first stream opens, not when the program
// starts: a run without sound (the headless harness) never maps SDL and the
// fifty libraries under it.
#include "sound/hostaudio.h"

#include <SDL.h>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/platform/platform.h"

namespace {

// The SDL calls used here, resolved once from the library.
struct HostaudioSdl {
    void *library;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_QueueAudio) QueueAudio;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
    decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
} hostaudio_sdl;

template <class F>
bool hostaudio_resolve(F *fn, const char *name)
{
    *fn = reinterpret_cast<F>(dlsym(hostaudio_sdl.library, name));
    return *fn != nullptr;
}

// 0, or -1 with the loader's reason in err.
int hostaudio_load(char *err, size_t err_size)
{
    if (hostaudio_sdl.library != nullptr)
        return 0;
    void *library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        if (err && err_size)
            snprintf(err, err_size, "cannot load SDL2: %s", dlerror());
        return -1;
    }
    hostaudio_sdl.library = library;
    HostaudioSdl &s = hostaudio_sdl;
    if (!hostaudio_resolve(&s.GetError, "SDL_GetError") || !hostaudio_resolve(&s.InitSubSystem, "SDL_InitSubSystem")
        || !hostaudio_resolve(&s.QuitSubSystem, "SDL_QuitSubSystem")
        || !hostaudio_resolve(&s.OpenAudioDevice, "SDL_OpenAudioDevice")
        || !hostaudio_resolve(&s.CloseAudioDevice, "SDL_CloseAudioDevice")
        || !hostaudio_resolve(&s.QueueAudio, "SDL_QueueAudio")
        || !hostaudio_resolve(&s.GetQueuedAudioSize, "SDL_GetQueuedAudioSize")
        || !hostaudio_resolve(&s.ClearQueuedAudio, "SDL_ClearQueuedAudio")
        || !hostaudio_resolve(&s.PauseAudioDevice, "SDL_PauseAudioDevice")) {
        if (err && err_size)
            snprintf(err, err_size, "cannot load SDL2: %s", dlerror());
        dlclose(library);
        hostaudio_sdl = HostaudioSdl{};
        return -1;
    }
    return 0;
}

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
        snprintf(err, err_size, "%s", hostaudio_sdl.GetError());
}

int hostaudio_open_device(int rate, int channels, int bits16, char *err, size_t err_size)
{
    if (hostaudio_load(err, err_size) < 0)
        return -1;
    if (hostaudio_sdl.InitSubSystem(SDL_INIT_AUDIO) < 0) {
        hostaudio_reason(err, err_size);
        return -1;
    }
    hostaudio_subsystem = true;
    SDL_AudioSpec have;
    SDL_AudioSpec want = {};
    want.freq = rate;
    want.format = bits16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = (Uint8)channels;
    want.samples = 512;
    want.callback = nullptr;
    hostaudio_device = hostaudio_sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (hostaudio_device == 0) {
        hostaudio_reason(err, err_size);
        hostaudio_sdl.QuitSubSystem(SDL_INIT_AUDIO);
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
        hostaudio_sdl.CloseAudioDevice(hostaudio_device);
        hostaudio_device = 0;
    }
    if (hostaudio_subsystem) {
        hostaudio_sdl.QuitSubSystem(SDL_INIT_AUDIO);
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
    if (hostaudio_sdl.QueueAudio(hostaudio_device, data, bytes) < 0) {
        hostaudio_reason(err, err_size);
        return -1;
    }
    return 0;
}

uint32_t hostaudio_queued_bytes()
{
    return hostaudio_device ? hostaudio_sdl.GetQueuedAudioSize(hostaudio_device) : 0;
}

void hostaudio_clear()
{
    if (hostaudio_device)
        hostaudio_sdl.ClearQueuedAudio(hostaudio_device);
}

void hostaudio_pause(int paused)
{
    if (hostaudio_device)
        hostaudio_sdl.PauseAudioDevice(hostaudio_device, paused ? 1 : 0);
}

void hostaudio_delay()
{
    platform_sleep_ms(1);
}
