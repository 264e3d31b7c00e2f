// The recording and discarding sound devices: "dummy" and "speed" drop the
// samples; "fs" writes raw signed 16-bit little-endian samples (mono); "dump"
// writes one text line per SID register store plus the engine's state text
// once a frame; "wav" writes a 16-bit PCM WAV file whose two length fields
// hold "llll" until close patches them. A device reopened in the same run on
// the same file goes on with its recording. None of them reports free space, so
// the sound core does not pace by them. Each keeps at most one open file.
#include "sound/sounddev.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/platform/platform.h"
#include "core/util.h"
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

// The file a recording device last wrote in this run. The sound core closes
// and reopens its device whenever sound is switched off and on or a sound
// setting changes; the reopened device goes on with that recording instead
// of starting the file again, which would lose what was recorded.
struct SoundRecording {
    char *path;
};

// Opens the recording named by the device argument, or the default name:
// the file of this run's recording through the device to go on at its end
// (*continued set), any other created anew; logs the reason when it cannot.
FILE *sounddev_create(SoundRecording *r, const char *param, const char *default_name, bool *continued)
{
    const char *path = param ? param : default_name;
    *continued = false;
    FILE *f = nullptr;
    if (r->path != nullptr && strcmp(r->path, path) == 0) {
        f = fopen(path, "r+b");
        if (f != nullptr && fseek(f, 0, SEEK_END) == 0)
            *continued = true;
        else if (f != nullptr)
            fclose(f);
    }
    if (!*continued)
        f = fopen(path, "wb");
    if (!f) {
        log_error(LOG_HANDLE_DEFAULT, "Cannot create `%s': %s", path, strerror(errno));
        return nullptr;
    }
    util_replace_string(&r->path, path);
    return f;
}

// "fs": raw samples.
FILE *fs_file;
SoundRecording fs_recording;

int fs_init(const char *param, int *, int *, int *, int *channels)
{
    *channels = 1;
    bool continued;
    fs_file = sounddev_create(&fs_recording, param, "orbasnd.raw", &continued);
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
SoundRecording dump_recording;

int dump_init(const char *param, int *, int *, int *, int *channels)
{
    *channels = 1;
    bool continued;
    dump_file = sounddev_create(&dump_recording, param, "orbasnd.sid", &continued);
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
SoundRecording wav_recording;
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

    bool continued;
    wav_file = sounddev_create(&wav_recording, param, "orbasnd.wav", &continued);
    if (!wav_file)
        return 1;
    wav_channels = *channels > 0 ? *channels : 1;
    if (continued) {
        // The recording goes on only in its own format (a changed rate or
        // channel count starts it again) and at a whole frame.
        const long end = ftell(wav_file);
        BYTE old[44];
        const uint32_t frame = 2 * (uint32_t)wav_channels;
        const uint32_t data = end >= 44 && end - 44 <= (long)(2 * WAV_MAX_VALUES) ? (uint32_t)(end - 44) : 0;
        if (end >= 44 && fseek(wav_file, 0, SEEK_SET) == 0 && fread(old, 1, 44, wav_file) == 44
            && memcmp(old + 8, header + 8, 32) == 0 && fseek(wav_file, 44 + (long)(data - data % frame), SEEK_SET) == 0) {
            wav_values = (data - data % frame) / 2;
            return 0;
        }
        fclose(wav_file);
        wav_file = fopen(wav_recording.path, "wb");
        if (!wav_file) {
            log_error(LOG_HANDLE_DEFAULT, "Cannot create `%s': %s", wav_recording.path, strerror(errno));
            return 1;
        }
    }
    if (platform_sys.fwrite(header, 1, 44, wav_file) != 44) {
        fclose(wav_file);
        wav_file = nullptr;
        return 1;
    }
    wav_values = 0;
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
