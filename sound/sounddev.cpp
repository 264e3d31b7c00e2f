// The recording and discarding sound devices: "dummy" and "speed" drop the
// samples; "fs" writes raw signed 16-bit little-endian samples (mono); "dump"
// writes one text line per SID register store plus the engine's state text
// once a frame; "wav" writes a 16-bit PCM WAV file whose two length fields
// hold "llll" until close patches them. None of them reports free space, so
// the sound core does not pace by them. Each keeps at most one open file.
#include "sound/sounddev.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/platform/platform.h"
#include "sound/sound.h"

namespace {

// The samples as little-endian bytes, whatever the host order; a
// little-endian host writes them as they are.
size_t sounddev_write_le16(FILE *f, const int16_t *samples, int count)
{
    if constexpr (std::endian::native == std::endian::little)
        return platform_sys.fwrite(samples, 2, (size_t)count, f);
    BYTE buf[512];
    size_t written = 0;
    while (count > 0) {
        const int chunk = count > 256 ? 256 : count;
        for (int i = 0; i < chunk; i++) {
            const uint16_t v = (uint16_t)samples[i];
            buf[2 * i] = (BYTE)(v & 0xff);
            buf[2 * i + 1] = (BYTE)(v >> 8);
        }
        const size_t n = platform_sys.fwrite(buf, 2, (size_t)chunk, f);
        written += n;
        if (n != (size_t)chunk)
            break;
        samples += chunk;
        count -= chunk;
    }
    return written;
}

int sounddev_discard_write(int16_t *, int)
{
    return 0;
}

// Creates the recording named by the device argument, or the default name;
// logs the reason when it cannot.
FILE *sounddev_create(const char *param, const char *default_name, const char *mode)
{
    const char *path = param ? param : default_name;
    FILE *f = fopen(path, mode);
    if (!f)
        log_error(LOG_HANDLE_DEFAULT, "Cannot create `%s': %s", path, strerror(errno));
    return f;
}

// "fs": raw samples.
FILE *fs_file;

int fs_init(const char *param, int *, int *, int *, int *channels)
{
    *channels = 1;
    fs_file = sounddev_create(param, "orbasnd.raw", "wb");
    return fs_file ? 0 : 1;
}

int fs_write(int16_t *samples, int count)
{
    return sounddev_write_le16(fs_file, samples, count) != (size_t)count ? 1 : 0;
}

void fs_close()
{
    if (fs_file)
        fclose(fs_file);
    fs_file = nullptr;
}

// "dump": SID register log.
FILE *dump_file;

int dump_init(const char *param, int *, int *, int *, int *channels)
{
    *channels = 1;
    dump_file = sounddev_create(param, "orbasnd.sid", "w");
    return dump_file ? 0 : 1;
}

int dump_dump(WORD addr, BYTE value, Clock cycles)
{
    return fprintf(dump_file, "%d %d %d\n", (int)cycles, (int)addr, (int)value) < 0 ? 1 : 0;
}

int dump_flush(char *state)
{
    if (fprintf(dump_file, "%s", state ? state : "") < 0)
        return 1;
    return fflush(dump_file) ? 1 : 0;
}

void dump_close()
{
    if (dump_file)
        fclose(dump_file);
    dump_file = nullptr;
}

// "wav": 16-bit PCM WAV. Its 32-bit lengths cap the data at 4 GB less the
// rest of the RIFF chunk: a recording stops there, at a whole frame, so the
// lengths patched at close stay true.
constexpr uint32_t WAV_MAX_VALUES = (0xffffffffu - 36) / 2;
FILE *wav_file;
uint32_t wav_values;
int wav_channels;

void wav_put32(BYTE *p, uint32_t v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

void wav_put16(BYTE *p, unsigned int v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}

int wav_init(const char *param, int *speed, int *, int *, int *channels)
{
    BYTE header[44];
    memcpy(header, "RIFFllllWAVEfmt ", 16);
    wav_put32(header + 16, 16);
    wav_put16(header + 20, 1);
    wav_put16(header + 22, (unsigned int)*channels);
    wav_put32(header + 24, (uint32_t)*speed);
    wav_put32(header + 28, (uint32_t)(*speed * *channels * 2));
    wav_put16(header + 32, (unsigned int)(*channels * 2));
    wav_put16(header + 34, 16);
    memcpy(header + 36, "datallll", 8);

    wav_file = sounddev_create(param, "orbasnd.wav", "wb");
    if (!wav_file)
        return 1;
    if (platform_sys.fwrite(header, 1, 44, wav_file) != 44) {
        fclose(wav_file);
        wav_file = nullptr;
        return 1;
    }
    wav_values = 0;
    wav_channels = *channels > 0 ? *channels : 1;
    return 0;
}

int wav_write(int16_t *samples, int count)
{
    uint32_t room = WAV_MAX_VALUES - wav_values;
    room -= room % (uint32_t)wav_channels;
    const bool full = (uint32_t)count > room;
    const int n = full ? (int)room : count;
    if (sounddev_write_le16(wav_file, samples, n) != (size_t)n)
        return 1;
    wav_values += (uint32_t)n;
    if (full) {
        log_error(LOG_HANDLE_DEFAULT, "The WAV recording has reached the 4 GB a WAV file can hold; recording stops.");
        return 1;
    }
    return 0;
}

void wav_close()
{
    if (!wav_file)
        return;
    BYTE len[4];
    wav_put32(len, 36 + 2 * wav_values);
    if (fseek(wav_file, 4, SEEK_SET) == 0)
        platform_sys.fwrite(len, 1, 4, wav_file);
    wav_put32(len, 2 * wav_values);
    if (fseek(wav_file, 40, SEEK_SET) == 0)
        platform_sys.fwrite(len, 1, 4, wav_file);
    fclose(wav_file);
    wav_file = nullptr;
}

const SoundDevice dummy_device = {"dummy", nullptr, sounddev_discard_write, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, 0};
const SoundDevice speed_device = {"speed", nullptr, sounddev_discard_write, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, 0};
const SoundDevice fs_device = {"fs", fs_init, fs_write, nullptr, nullptr, nullptr, fs_close,
                               nullptr, nullptr, 0};
const SoundDevice dump_device = {"dump", dump_init, sounddev_discard_write, dump_dump, dump_flush,
                                 nullptr, dump_close, nullptr, nullptr, 0};
const SoundDevice wav_device = {"wav", wav_init, wav_write, nullptr, nullptr, nullptr, wav_close,
                                nullptr, nullptr, 0};

}  // namespace

int sounddev_dummy_register()
{
    return sound_register_device(&dummy_device);
}

int sounddev_speed_register()
{
    return sound_register_device(&speed_device);
}

int sounddev_fs_register()
{
    return sound_register_device(&fs_device);
}

int sounddev_dump_register()
{
    return sound_register_device(&dump_device);
}

int sounddev_wav_register()
{
    return sound_register_device(&wav_device);
}
