// The two devices that play through the host: "dx" (the default, a looping
// buffer whose play position is polled) and "wmm" (a ring written with
// blocking writes that poll the play position). Both run over the host audio
// layer's queue (hostaudio.h): the ring of fragment size x fragment count
// frames is a window over the queue, the write position is its end and the
// play position lies the queued bytes behind it, so
//     free space = ring bytes - queued bytes.
// That is the figure the sound core paces itself by. Both keep the last frame
// written and, on suspend, fill one ring's worth with it, so a pause holds the
// current level. On resume the stale queue is dropped and the write position
// is put back one fragment short of a full ring, as after opening.
//
// A host without any audio output makes init fail; the device hands SDL's
// reason to the sound core, which says it once, switches sound off and lets
// the emulator run on without it (no box holds up the start).
#include <cstdlib>
#include <cstring>

#include "core/uihooks.h"
#include "sound/hostaudio.h"
#include "sound/sound.h"
#include "sound/sounddev.h"

namespace {

struct HostRing {
    int open;
    int bits16;
    int channels;
    int fragment_size;       // frames
    uint32_t fragment_bytes;
    uint32_t buffer_bytes;
    int playing;             // "wmm": the ring was started by the first write
    int16_t last_frame[2];
};

HostRing ring;

uint32_t host_queued()
{
    const uint32_t q = hostaudio_queued_bytes();
    return q > ring.buffer_bytes ? ring.buffer_bytes : q;
}

void host_keep_last_frame(const int16_t *samples, int count)
{
    if (count >= ring.channels)
        for (int c = 0; c < ring.channels; c++)
            ring.last_frame[c] = samples[count - ring.channels + c];
}

// Queues count 16-bit values, converted to unsigned 8 bits when the stream
// is 8-bit.
int host_queue_values(const int16_t *samples, int count)
{
    char err[256];
    if (ring.bits16) {
        if (hostaudio_queue(samples, (uint32_t)count * 2, err, sizeof err) < 0)
            return -1;
        return 0;
    }
    uint8_t buf[1024];
    while (count > 0) {
        const int chunk = count > 1024 ? 1024 : count;
        for (int i = 0; i < chunk; i++)
            buf[i] = (uint8_t)((((uint16_t)samples[i]) >> 8) + 0x80);
        if (hostaudio_queue(buf, (uint32_t)chunk, err, sizeof err) < 0)
            return -1;
        samples += chunk;
        count -= chunk;
    }
    return 0;
}

// Queues frames copies of the last frame (silence right after opening).
int host_queue_level(int frames)
{
    int16_t block[512 * 2];
    const int per_block = 512;
    for (int i = 0; i < per_block; i++)
        for (int c = 0; c < ring.channels; c++)
            block[i * ring.channels + c] = ring.last_frame[c];
    while (frames > 0) {
        const int n = frames > per_block ? per_block : frames;
        if (host_queue_values(block, n * ring.channels) < 0)
            return -1;
        frames -= n;
    }
    return 0;
}

int host_free_frames()
{
    const uint32_t free_bytes = ring.buffer_bytes - host_queued();
    const uint32_t free_samples = ring.bits16 ? free_bytes / 2 : free_bytes;
    return (int)(free_samples / (uint32_t)ring.channels);
}

int host_setup(int rate, int fragment_size, int fragment_count, int channels, int bits16, char *err,
               size_t err_size)
{
    if (hostaudio_open(rate, channels, bits16, err, err_size) < 0)
        return -1;
    memset(&ring, 0, sizeof ring);
    ring.bits16 = bits16;
    ring.channels = channels;
    ring.fragment_size = fragment_size;
    ring.fragment_bytes = (uint32_t)(fragment_size * channels * (bits16 ? 2 : 1));
    ring.buffer_bytes = ring.fragment_bytes * (uint32_t)fragment_count;
    ring.open = 1;
    return 0;
}

// Drops what is queued and starts again one fragment short of a full ring.
int host_restart()
{
    hostaudio_clear();
    const int frames = (int)((ring.buffer_bytes - ring.fragment_bytes) / (ring.fragment_bytes / (uint32_t)ring.fragment_size));
    if (host_queue_level(frames) < 0)
        return -1;
    hostaudio_pause(0);
    return 0;
}

void host_close()
{
    ring.open = 0;
    ring.playing = 0;
    hostaudio_close();
}

// "dx"
int dx_init(const char *, int *rate, int *fragment_size, int *fragment_count, int *channels)
{
    char err[256];
    host_close();
    if (host_setup(*rate, *fragment_size, *fragment_count, *channels, 1, err, sizeof err) < 0) {
        sound_set_device_error("cannot open the SDL audio device: %s", err);
        return -1;
    }
    // The buffer starts silent with the write position one fragment short of
    // its end, so that much silence plays before the first samples.
    if (host_restart() < 0) {
        sound_set_device_error("cannot play through the SDL audio device: the audio queue refused the samples");
        host_close();
        return -1;
    }
    ring.playing = 1;
    return 0;
}

int dx_bufferspace()
{
    if (!ring.open)
        return 0;
    return host_free_frames();
}

int dx_write(int16_t *samples, int count)
{
    if (!ring.open)
        return 0;
    if (host_queue_values(samples, count) < 0)
        return -1;
    host_keep_last_frame(samples, count);
    return 0;
}

void dx_close()
{
    host_close();
}

int dx_suspend()
{
    if (!ring.open)
        return 0;
    const int frames = (int)(ring.buffer_bytes / ring.fragment_bytes) * ring.fragment_size;
    host_queue_level(frames);
    return 0;
}

int dx_resume()
{
    if (!ring.open)
        return 0;
    host_restart();
    return 0;
}

// "wmm"
int wmm_init(const char *, int *rate, int *fragment_size, int *fragment_count, int *channels)
{
    char err[256];
    host_close();
    if (host_setup(*rate, *fragment_size, *fragment_count, *channels, 1, err, sizeof err) < 0
        && host_setup(*rate, *fragment_size, *fragment_count, *channels, 0, err, sizeof err) < 0) {
        sound_set_device_error("cannot open the SDL audio device: %s", err);
        host_close();
        return -1;
    }
    ring.playing = 0;
    return 0;
}

int wmm_bufferspace()
{
    if (!ring.open || !ring.playing)
        return 0;
    return host_free_frames();
}

int wmm_write(int16_t *samples, int count)
{
    if (!ring.open)
        return 0;
    if (!ring.playing) {
        // First write: a silent ring starts playing, the write position one
        // fragment before its end.
        ring.last_frame[0] = ring.last_frame[1] = 0;
        if (host_restart() < 0) {
            ui_error("Cannot write to the SDL audio device.");
            host_close();
            return -1;
        }
        ring.playing = 1;
    }
    const uint32_t bytes = (uint32_t)count * (ring.bits16 ? 2 : 1);
    if (bytes > ring.buffer_bytes)
        return 0;
    // Wait for room. The host drains the queue in real time; the bound keeps
    // a stalled host from hanging the emulator.
    for (int waited = 0; ring.buffer_bytes - host_queued() < bytes; waited++) {
        if (waited >= 2000)
            return 0;
        hostaudio_delay();
    }
    if (host_queue_values(samples, count) < 0)
        return 0;
    host_keep_last_frame(samples, count);
    return 0;
}

void wmm_close()
{
    host_close();
}

int wmm_suspend()
{
    if (!ring.open)
        return 0;
    const int frames = (int)(ring.buffer_bytes / ring.fragment_bytes) * ring.fragment_size;
    const int values = frames * ring.channels;
    int16_t *p = static_cast<int16_t *>(malloc(sizeof(int16_t) * (size_t)values));
    if (!p)
        return 0;
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < ring.channels; c++)
            p[i * ring.channels + c] = ring.last_frame[c];
    wmm_write(p, values);
    free(p);
    return 0;
}

int wmm_resume()
{
    if (!ring.open || !ring.playing)
        return 0;
    host_restart();
    return 0;
}

const SoundDevice dx_device = {"dx", dx_init, dx_write, nullptr, nullptr, dx_bufferspace,
                               dx_close, dx_suspend, dx_resume, 0};
const SoundDevice wmm_device = {"wmm", wmm_init, wmm_write, nullptr, nullptr, wmm_bufferspace,
                                wmm_close, wmm_suspend, wmm_resume, 0};

}  // namespace

int sounddev_dx_register()
{
    return sound_register_device(&dx_device);
}

int sounddev_wmm_register()
{
    return sound_register_device(&wmm_device);
}
