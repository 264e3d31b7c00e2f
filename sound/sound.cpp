// The sound core.
//
// Samples are made on demand: every SID access first runs the engines up to
// the main clock (sound_run_sid), and once a frame sound_flush writes whole
// fragments of the interleaved sample buffer to the selected device. A
// sample-based engine (the fast one) is asked for the samples whose clocks
// have passed; a cycle-based engine (the cycle-exact one) is given the
// cycles and makes what falls into them.
//
// Invariants:
//  - the sample buffer is static (32768 frames of up to two channels,
//    channel c of frame i at i x channels + c); making samples and writing
//    fragments allocate nothing (only fades allocate a temporary buffer);
//  - while a device is open, last_run_clk <= maincpu_clk and pending frames
//    are the ones not yet written;
//  - every failure closes sound, reports "Sound: %s" and clears the Sound
//    variable without its setter, so sound stays off until switched on.
//
// Pacing: with a device that reports its free space, the time per sample of
// a sample-based engine is adjusted (speed factor) so that the device buffer
// neither runs dry nor overflows; sound_flush returns how far the queued
// sound is ahead for frame pacing.
#include "sound/sound.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "core/vsync.h"
#include "machine/maincpu.h"
#include "sound/sid.h"
#include "sound/sounddev.h"


namespace {

LogHandle sound_log = LOG_HANDLE_NONE;

const SoundDevice *sound_devices[SOUND_DEVICES_MAX];

// Everything that belongs to the open device and its engines. Lengths such as buffer_size,
// fragment_size and pending count frames, not single samples; pending counts frames as the engine
// made them, before any averaging.
struct SoundState {
    const SoundDevice *device;
    int open;
    int suspended;
    int channels;
    SidChip *engine[2];
    int rate;
    int fragment_size;
    int fragment_count;
    int buffer_size;
    int16_t buffer[SOUND_BUFFER_FRAMES * 2];
    int pending;
    // The last frame written, one value per channel; fades and refills start from it so that the
    // level does not jump.
    int16_t last_frame[2];
    int cycle_based;
    int oversample_factor;
    int oversample_shift;
    double clocks_per_sample;
    double base_clocks_per_sample;
    double speed_factor;
    // Clock up to which a sample-based engine has made samples. It is fractional, so the part of a
    // sample not yet due carries over to the next run.
    double sample_clk;
    Clock last_run_clk;
    Clock last_dump_clk;
    long cycles_per_second;
    long cycles_per_frame;
    double frames_per_second;
    int relative_speed;
    int warp;
    int reopen_request;
    int reinit_request;
    int previous_use;
    int refill_count;
    time_t last_drain_second;
    time_t suspend_start;
};

// Static storage starts out as zero, so device and engine pointers are null and sound_close or
// sound_reset may run before the first open.
SoundState snd;

// Settings.
int sound_enabled;
int sound_sample_rate;
char *sound_device_name;
char *sound_device_arg;
int sound_buffer_size_ms;
int sound_suspend_time;
int sound_speed_adjustment;
char sound_device_reason[256];  // left by a device whose init failed
int sound_oversample;

int sound_set_enabled(int value, int)
{
    // Tested before the assignment, so the hook runs on the change from off to on and not when an
    // enabled setting is written again.
    if (value && !sound_enabled)
        vsync_sound_on_hook();
    sound_enabled = value;
    return 0;
}

int sound_set_sample_rate(int value, int)
{
    sound_sample_rate = value;
    snd.reopen_request = 1;
    return 0;
}

int sound_set_device_name(const char *value, int)
{
    util_replace_string(&sound_device_name, value);
    snd.reopen_request = 1;
    return 0;
}

int sound_set_device_arg(const char *value, int)
{
    util_replace_string(&sound_device_arg, value);
    snd.reopen_request = 1;
    return 0;
}

int sound_set_buffer_size(int value, int)
{
    sound_buffer_size_ms = value;
    snd.reopen_request = 1;
    return 0;
}

int sound_set_suspend_time(int value, int)
{
    sound_suspend_time = value < 0 ? 0 : value;
    snd.reopen_request = 1;
    return 0;
}

int sound_set_speed_adjustment(int value, int)
{
    // No reopen is needed: sound_flush reads this setting anew on each call.
    sound_speed_adjustment = value;
    return 0;
}

// The settings are read before sound_init runs: a setter that has something
// to say opens the log itself, and the log keeps the line until its output
// is open.
LogHandle sound_get_log()
{
    if (sound_log == LOG_HANDLE_NONE)
        sound_log = log_open("Sound");
    return sound_log;
}

int sound_set_oversample(int value, int)
{
    if (value < 0 || value > 3) {
        log_warning(sound_get_log(), "Invalid oversampling factor %d.  Forcing 3.", value);
        value = 3;
    }
    // The value is a shift, not a factor: 3 means 8 engine samples for each output sample.
    sound_oversample = value;
    snd.reopen_request = 1;
    return 0;
}

const Resource sound_resources[] = {
    resource_int("Sound", 1, &sound_enabled, sound_set_enabled),
    resource_int("SoundSampleRate", 22050, &sound_sample_rate, sound_set_sample_rate),
    resource_string("SoundDeviceName", "", &sound_device_name, sound_set_device_name),
    resource_string("SoundDeviceArg", "", &sound_device_arg, sound_set_device_arg),
    resource_int("SoundBufferSize", 350, &sound_buffer_size_ms, sound_set_buffer_size),
    resource_int("SoundSuspendTime", 0, &sound_suspend_time, sound_set_suspend_time),
    resource_int("SoundSpeedAdjustment", 0, &sound_speed_adjustment, sound_set_speed_adjustment),
    resource_int("SoundOversample", 0, &sound_oversample, sound_set_oversample),
    RESOURCE_LIST_END,
};

const CmdlineOption sound_cmdline_options[] = {
    {"-sound", SET_RESOURCE, 0, nullptr, 0, "Sound", 1, nullptr, "Enable sound playback"},
    {"+sound", SET_RESOURCE, 0, nullptr, 0, "Sound", 0, nullptr, "Disable sound playback"},
    {"-soundrate", SET_RESOURCE, 1, nullptr, 0, "SoundSampleRate", 0, "<value>",
     "Set sound sample rate to <value> Hz"},
    {"-soundbufsize", SET_RESOURCE, 1, nullptr, 0, "SoundBufferSize", 0, "<value>",
     "Set sound buffer size to <value> msec"},
    {"-sounddev", SET_RESOURCE, 1, nullptr, 0, "SoundDeviceName", 0, "<name>", "Specify sound driver"},
    {"-soundarg", SET_RESOURCE, 1, nullptr, 0, "SoundDeviceArg", 0, "<args>",
     "Specify initialization parameters for sound driver"},
    {"-soundsync", SET_RESOURCE, 1, nullptr, 0, "SoundSpeedAdjustment", 0, "<sync>",
     "Set sound speed adjustment (0: flexible, 1: adjusting, 2: exact)"},
    CMDLINE_LIST_END,
};

bool sound_suspension_running()
{
    // A start time of 0 stands for "not suspended", so it must never be stored as a real start.
    return sound_suspend_time > 0 && snd.suspend_start != 0;
}

// Null and empty text both become null, which makes sound_find_device take the first registered
// device.
const char *sound_nonempty(const char *s)
{
    return (s && *s) ? s : nullptr;
}

void sound_error(const char *message)
{
    // After this the device and both engines are gone, so a caller must return without touching
    // them.
    sound_close();
    if (console_mode || melo_mode)
        log_message(sound_log, "%s", message);
    else
        ui_error("Sound: %s", message);
    // Off for this run only: the settings file keeps the user's choice.
    resources_set_value_for_run("Sound", 0);
    if (!console_mode)
        ui_hooks.update_menus();
}

// The chosen device cannot be opened (no audio server, no card, a file that
// cannot be created): one line in the log and a note in the window titles.
// Unlike the other failures there is no box: the machine runs on at its
// speed without sound, and a box would hold up the first frame.
void sound_device_unavailable(const char *message)
{
    sound_close();
    log_message(sound_log, "%s", message);
    resources_set_value_for_run("Sound", 0);
    if (!console_mode) {
        ui_hooks.display_title_note(" (no sound)");
        ui_hooks.update_menus();
    }
}

void sound_start_suspension(const char *reason)
{
    snd.suspend_start = time(nullptr);
    // A clock that reads 0 would look like no suspension at all.
    if (snd.suspend_start == 0)
        snd.suspend_start = 1;
    log_warning(sound_log, "suspend, disabling sound for %d secs (%s)", sound_suspend_time, reason);
    // The next sound_flush closes the device on this request; sound_open then refuses to open it
    // until the suspension has run out.
    snd.reopen_request = 1;
}

// Writes count frames derived from the last frame: faded out (-1), faded in
// (+1) or repeated (0).
void sound_fill_fade(int count, int direction)
{
    if (count <= 0 || !snd.device || !snd.device->write)
        return;
    int16_t *p = static_cast<int16_t *>(xmalloc(sizeof(int16_t) * (size_t)count * (size_t)snd.channels));
    for (int j = 0; j < count; j++)
        for (int c = 0; c < snd.channels; c++) {
            // With count 4 and a last value of 1000, fading out gives 1000, 750, 500, 250 and
            // fading in gives 0, 250, 500, 750. The 64-bit product keeps long fades from
            // overflowing.
            int64_t v = snd.last_frame[c];
            if (direction < 0)
                v = v * (count - j) / count;
            else if (direction > 0)
                v = v * j / count;
            p[j * snd.channels + c] = (int16_t)v;
        }
    // The device's write takes a number of samples over all channels, hence frames times channels.
    const int result = snd.device->write(p, count * snd.channels);
    free(p);
    if (result)
        sound_error("write to sound device failed.");
}

int sound_init_engines()
{
    snd.cycle_based = sid_engine_is_cycle_based();
    int engine_rate;
    if (snd.cycle_based) {
        snd.oversample_factor = 1;
        snd.oversample_shift = 0;
        // Speed is handled through the engine's rate here: at 200 percent a 44100 Hz setting gives
        // 22050, so half as many samples are made per emulated second and the device still gets
        // its rate in real time. A speed of 0 counts as 100.
        const int speed = snd.relative_speed ? snd.relative_speed : 100;
        engine_rate = sound_sample_rate * 100 / speed;
    } else {
        snd.oversample_shift = sound_oversample;
        snd.oversample_factor = 1 << snd.oversample_shift;
        // The engine runs faster by the factor and sound_flush averages back: 22050 Hz with a
        // shift of 2 runs the engine at 88200 Hz.
        engine_rate = sound_sample_rate * snd.oversample_factor;
    }
    for (int c = 0; c < snd.channels; c++) {
        if (!sid_engine_init(snd.engine[c], engine_rate, (int)snd.cycles_per_second)) {
            sound_error("Cannot initialize SID engine");
            return 1;
        }
    }
    // sound_sample_rate already holds the rate the device agreed to, because sound_open stores it
    // before calling this.
    snd.clocks_per_sample = (double)snd.cycles_per_second / sound_sample_rate;
    if (snd.oversample_factor > 1) {
        snd.clocks_per_sample /= snd.oversample_factor;
        log_message(sound_log, "Using %dx oversampling", snd.oversample_factor);
    }
    snd.base_clocks_per_sample = snd.clocks_per_sample;
    snd.speed_factor = 1.0;
    // All clocks start from now, so no samples are made for time that passed before the engines
    // were set up.
    snd.sample_clk = maincpu_clk;
    snd.last_dump_clk = maincpu_clk;
    snd.last_run_clk = maincpu_clk;
    return 0;
}

int sound_open()
{
    if (sound_suspension_running())
        return 1;
    vsync_suspend_speed_eval();
    int channels = sid_get_channels();
    const char *name = sound_nonempty(sound_device_name);
    const char *arg = sound_nonempty(sound_device_arg);

    // A setting outside 100 to 1000 ms is replaced by 350 ms for this open; the setting itself is
    // not changed.
    const double buffer_time = (sound_buffer_size_ms >= 100 && sound_buffer_size_ms <= 1000)
                                   ? sound_buffer_size_ms / 1000.0
                                   : 0.35;
    int rate = (sound_sample_rate >= 8000 && sound_sample_rate <= 50000) ? sound_sample_rate : 22050;
    int fps = (int)snd.frames_per_second;
    if (fps < 1)
        fps = 1;
    // A fragment is the smallest power of two that holds one video frame of sound: 22050 Hz at 50
    // frames per second gives 441, so 512. With 350 ms the count below becomes 16, a buffer of
    // 8192 frames.
    const int per_frame = rate / fps;
    int fragment_size = 2;
    if (per_frame > 2)
        while (fragment_size < per_frame)
            fragment_size <<= 1;
    int fragment_count = (int)((buffer_time * rate + fragment_size - 1) / fragment_size);
    if (fragment_count < 3)
        fragment_count = 3;

    const SoundDevice *device = sound_find_device(name);
    if (!device) {
        char *text = util_format("device '%s' not found or not supported.", name ? name : "");
        sound_error(text);
        free(text);
        return 1;
    }

    if (device->init) {
        const int asked = channels;
        // Cleared first, so that a reason left by an earlier attempt is not reported for this one.
        sound_device_reason[0] = '\0';
        // The device may change rate, fragment size, fragment count and channels through the
        // pointers; what it leaves there is used from here on.
        if (device->init(arg, &rate, &fragment_size, &fragment_count, &channels)) {
            char *text = sound_device_reason[0]
                             ? util_format("initialization failed for device `%s': %s", device->name,
                                           sound_device_reason)
                             : util_format("initialization failed for device `%s'.", device->name);
            sound_device_unavailable(text);
            free(text);
            return 1;
        }
        // With the count forced to 1 no second engine is opened: sound_read then returns -1 for
        // chip 1 and sound_store drops its writes.
        if (channels != asked) {
            log_warning(sound_log, "sound device lacks stereo capability");
            channels = 1;
        }
    }

    snd.suspended = 0;
    snd.last_frame[0] = snd.last_frame[1] = 0;
    // Stored only after init has succeeded, so a failed init does not lead sound_close to close a
    // device that never opened. From here on sound_close does the cleaning up.
    snd.device = device;
    snd.channels = channels;
    snd.rate = rate;
    snd.fragment_size = fragment_size;
    snd.fragment_count = fragment_count;
    snd.buffer_size = fragment_size * fragment_count;
    snd.pending = 0;
    log_message(sound_log, "Opened device `%s', speed %dHz, fragment size %dms, buffer size %dms%s",
                device->name, rate, (int)(fragment_size * 1000.0 / rate),
                (int)(snd.buffer_size * 1000.0 / rate), channels == 2 ? ", stereo" : "");
    // Assigned directly: the setter would request a reopen, and the device would be closed again
    // at the next flush.
    sound_sample_rate = rate;

    for (int c = 0; c < channels; c++) {
        // This also selects the engine table and its cycle-based flag, so it has to come before
        // sound_init_engines, which reads that flag.
        snd.engine[c] = sid_engine_open(c);
        if (!snd.engine[c]) {
            sound_error("Cannot open SID engine");
            return 1;
        }
    }
    if (sound_init_engines())
        return 1;
    snd.reinit_request = 0;

    // Rendering a tune to a file needs no real time, but only without a
    // window: the player window records at the speed the user hears.
    if (melo_mode && console_mode && !device->bufferspace)
        resources_set_value("WarpMode", 1);

    if (device->bufferspace) {
        // last_frame is zero at this point, so the repeated frame is silence. It fills the device
        // in whole fragments and leaves one free: 8192 free frames with fragments of 512 get 7680.
        const int free_frames = device->bufferspace() - fragment_size;
        if (free_frames > 0)
            sound_fill_fade(free_frames - free_frames % fragment_size, 0);
    }
    return 0;
}

// Brings the engines up to maincpu_clk and appends the new frames behind the pending ones, opening
// the device on first use. 0 means the engines can be used, even if no sample was due yet; 1 means
// sound is off, suspended or has failed, and callers must leave the engines alone.
int sound_run_sid()
{
    if (!sound_enabled || sound_suspension_running())
        return 1;
    if (!snd.device) {
        if (sound_open())
            return 1;
        snd.open = 1;
    }

    int made = 0;
    if (snd.cycle_based) {
        for (int c = 0; c < snd.channels; c++) {
            // Set again for each channel, because the engine counts it down. Cycles left over
            // afterwards mean that the buffer had no room for their samples.
            int cycles = (int)(maincpu_clk - snd.last_run_clk);
            // Start and stride interleave the channels: with 10 frames pending in stereo, channel
            // 1 starts at index 21 and moves on by 2.
            made = sid_engine_calculate_samples(snd.engine[c], snd.buffer + snd.pending * snd.channels + c,
                                                SOUND_BUFFER_FRAMES - snd.pending, snd.channels, &cycles);
            if (cycles) {
                sound_error("Sound buffer overflow (cycle based)");
                return 1;
            }
        }
    } else {
        const double elapsed = (double)maincpu_clk - snd.sample_clk;
        // Only whole samples are made: 100 elapsed clocks at 44.5 clocks per sample give 2. The
        // remaining 11 clocks stay due.
        const int n = (int)(elapsed / snd.clocks_per_sample);
        if (n <= 0)
            return 0;
        // Checked before any engine runs, so the buffer is never written past its end.
        if (snd.pending + n > SOUND_BUFFER_FRAMES) {
            sound_error("Sound buffer overflow.");
            return 1;
        }
        for (int c = 0; c < snd.channels; c++) {
            int cycles = 0;
            made = sid_engine_calculate_samples(snd.engine[c], snd.buffer + snd.pending * snd.channels + c, n,
                                                snd.channels, &cycles);
        }
        // Advanced by the samples made rather than set to maincpu_clk; otherwise the fraction lost
        // on each register access would add up and lower the pitch.
        snd.sample_clk += snd.clocks_per_sample * n;
    }
    snd.pending += made;
    snd.last_run_clk = maincpu_clk;
    return 0;
}

}  // namespace

int sound_resources_init()
{
    return resources_register(sound_resources);
}

int sound_cmdline_options_init()
{
    return cmdline_register_options(sound_cmdline_options);
}

void sound_init(unsigned int cycles_per_second, unsigned int cycles_per_frame)
{
    sound_get_log();
    snd.cycles_per_second = cycles_per_second;
    snd.cycles_per_frame = cycles_per_frame;
    // Zero cycles per frame would divide by zero; 50 frames per second is assumed instead.
    snd.frames_per_second = cycles_per_frame ? (double)cycles_per_second / cycles_per_frame : 50.0;
    snd.reopen_request = 0;
    snd.reinit_request = 0;
    // The clocks kept here are compared with maincpu_clk, so they have to move with it when the
    // guard sets it back.
    clk_guard_add_callback(&maincpu_clk_guard, sound_clk_overflow, nullptr);
    // An empty slot ends the search in sound_find_device, so the table is cleared before the
    // registrations. Their order matters: the first device that gets a slot is the default when no
    // name is set.
    for (int i = 0; i < SOUND_DEVICES_MAX; i++)
        sound_devices[i] = nullptr;
    sounddev_dx_register();
    sounddev_wmm_register();
    sounddev_dummy_register();
    sounddev_fs_register();
    sounddev_speed_register();
    sounddev_dump_register();
    sounddev_wav_register();
}

void sound_set_machine_parameter(long cycles_per_second, long cycles_per_frame)
{
    snd.cycles_per_second = cycles_per_second;
    snd.cycles_per_frame = cycles_per_frame;
    snd.frames_per_second = cycles_per_frame ? (double)cycles_per_second / cycles_per_frame : 50.0;
    // The engines take up the new frequency at the next flush, while the fragment size keeps
    // following the old frame rate until the device is opened again.
    snd.reinit_request = 1;
}

void sound_set_device_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // Longer text is cut to the size of the buffer, terminator included.
    vsnprintf(sound_device_reason, sizeof sound_device_reason, format, ap);
    va_end(ap);
}

// Only the pointer is kept, so the device description must stay valid as long as the table is
// used. Returns -1 when no slot is free.
int sound_register_device(const SoundDevice *device)
{
    for (int i = 0; i < SOUND_DEVICES_MAX; i++)
        if (!sound_devices[i]) {
            sound_devices[i] = device;
            return 0;
        }
    return -1;
}

const SoundDevice *sound_find_device(const char *name)
{
    for (int i = 0; i < SOUND_DEVICES_MAX && sound_devices[i]; i++)
        if (!name || !strcasecmp(sound_devices[i]->name, name))
            return sound_devices[i];
    return nullptr;
}

int sound_read(WORD addr, int chip)
{
    // The engine must first catch up with the main clock, or the register would show an older
    // state. On -1, sid_read_chip chooses a substitute value.
    if (sound_run_sid())
        return -1;
    if (chip >= snd.channels)
        return -1;
    return sid_engine_read(snd.engine[chip], addr);
}

void sound_store(WORD addr, BYTE value, int chip)
{
    // Samples up to this clock are made with the old register value; the store then affects only
    // what follows.
    if (sound_run_sid())
        return;
    if (chip >= snd.channels)
        return;
    sid_engine_store(snd.engine[chip], addr, value);
    if (snd.device && snd.device->dump) {
        // The device gets the clocks since the previous store, so a dump can reproduce the timing
        // without absolute times.
        const int result = snd.device->dump(addr, value, maincpu_clk - snd.last_dump_clk);
        snd.last_dump_clk = maincpu_clk;
        if (result)
            sound_error("store to sounddevice failed.");
    }
}

void sound_reset()
{
    // Unwritten samples are dropped and the clocks moved to now, so the reset engines do not make
    // sound for the time before the reset.
    snd.pending = 0;
    snd.sample_clk = maincpu_clk;
    snd.last_run_clk = maincpu_clk;
    snd.last_dump_clk = maincpu_clk;
    for (int c = 0; c < 2; c++)
        if (snd.engine[c])
            sid_engine_reset(snd.engine[c], maincpu_clk);
}

double sound_flush(int relative_speed)
{
    if (!sound_enabled) {
        if (snd.open)
            sound_close();
        return 0.0;
    }
    if (snd.reopen_request) {
        if (snd.open)
            sound_close();
        // sound_close clears the request too, but it does not run when nothing is open.
        snd.reopen_request = 0;
    }
    if (sound_suspension_running()) {
        const time_t now = time(nullptr);
        // A negative difference means the system clock was set back; ending the suspension then
        // keeps it from lasting far too long.
        if (now - snd.suspend_start < 0 || now - snd.suspend_start >= sound_suspend_time)
            snd.suspend_start = 0;
    }
    // Makes the rest of the frame's samples, and opens the device again if it was closed above.
    if (sound_run_sid())
        return 0.0;
    // Done after the run above, because sound_init_engines sets the clocks to now: all samples up
    // to this point have been made with the old settings, and none are skipped.
    if (snd.reinit_request) {
        if (sound_init_engines())
            return 0.0;
        snd.reinit_request = 0;
    }
    // In warp mode a device that reports its space gets nothing and the samples are dropped. A
    // device without bufferspace, such as one that need not keep real time, goes on and receives
    // them all.
    if (snd.warp && snd.device->bufferspace) {
        snd.pending = 0;
        return 0.0;
    }
    sound_resume();
    // The fade-in inside sound_resume can fail, and its error path closes the device.
    if (!snd.device)
        return 0.0;

    if (snd.device->flush) {
        // The text belongs to this function and is freed after the call, so a device must copy
        // what it wants to keep.
        char *text = sid_engine_dump_state(snd.engine[0]);
        const int result = snd.device->flush(text);
        free(text);
        if (result) {
            sound_error("cannot flush.");
            return 0.0;
        }
    }

    // n counts output frames; with oversampling each takes factor pending
    // frames, averaged only once it is certain to be written (what the device
    // has no room for yet must wait as it was made, or it is averaged again).
    int n = snd.pending - snd.pending % (snd.oversample_factor * snd.fragment_size);
    if (n == 0)
        return 0.0;
    // With 1300 frames pending, a factor of 2 and fragments of 512, 1024 frames are taken and
    // become 512 output frames; 276 wait for the next flush.
    n >>= snd.oversample_shift;

    if (snd.device->bufferspace) {
        const int space = snd.device->bufferspace();
        if (space < 0 || space > snd.buffer_size) {
            log_warning(sound_log, "fragment problems %d %d", space, snd.buffer_size);
            sound_error("fragment problems.");
            return 0.0;
        }
        const int used = snd.buffer_size - space;
        // One fragment or less in the queue counts as drained. The pending frames are kept, since
        // this path returns before the write.
        if (used <= snd.fragment_size) {
            if (sound_suspend_time > 0) {
                const time_t now = time(nullptr);
                // A second drain within the same second starts a suspension, provided a suspend
                // time is set.
                if (now == snd.last_drain_second) {
                    sound_start_suspension("buffer overruns");
                    return 0.0;
                }
                snd.last_drain_second = now;
            }
            const int refill = snd.buffer_size - snd.fragment_size;
            if (refill > 0) {
                sound_fill_fade(refill, 0);
                snd.refill_count = refill;
            }
            log_warning(sound_log, "Buffer drained");
            vsync_reset_sound_pacing();
            return 0.0;
        }
        if (!snd.cycle_based && sound_speed_adjustment == 1) {
            // The refill changed the queue by itself, so the old level says nothing about drift;
            // equal values make the correction below zero.
            if (snd.refill_count)
                snd.previous_use = used;
            // A growing queue raises the clocks per sample, so fewer samples are made. Growth from
            // 4096 to 4506 frames in a buffer of 8192 raises the factor by about 4.5 percent.
            snd.speed_factor += snd.speed_factor * 0.9 * (used - snd.previous_use) / snd.buffer_size;
        } else if (relative_speed > 0) {
            snd.speed_factor = relative_speed / 100.0;
        }
        snd.previous_use = used;
        snd.refill_count = 0;
        // Pulls the queue towards five sixths of the buffer, where the multiplier is 1. With n and
        // used together at half the buffer it is 0.96, giving more samples; at a full buffer it is
        // 1.02, giving fewer.
        if (!snd.cycle_based && sound_speed_adjustment != 2)
            snd.speed_factor *= 0.9 + 0.12 * (n + used) / snd.buffer_size;
        snd.clocks_per_sample = snd.base_clocks_per_sample * snd.speed_factor;
        // One video frame would make at least as many samples as the whole device buffer holds:
        // 20000 cycles at 2.4 clocks per sample are 8333, too many for 8192.
        if (snd.cycles_per_frame / snd.clocks_per_sample >= snd.buffer_size) {
            if (sound_suspend_time > 0) {
                sound_start_suspension("running too slow");
                return 0.0;
            }
            sound_error("running too slow.");
            return 0.0;
        }
        // Cut to the free space only while more than n frames are queued; what is cut off stays
        // pending.
        if (n > space && n < used)
            n = space;
    }

    if (snd.oversample_factor > 1) {
        for (int c = 0; c < snd.channels; c++)
            for (int i = 0; i < n; i++) {
                // Eight 16-bit samples fit easily into 32 bits. Averaging in place works because
                // the output index never passes the samples still to be read.
                int32_t sum = 0;
                for (int k = 0; k < snd.oversample_factor; k++)
                    sum += snd.buffer[(i * snd.oversample_factor + k) * snd.channels + c];
                snd.buffer[i * snd.channels + c] = (int16_t)(sum >> snd.oversample_shift);
            }
    }

    // With no space the write is of nothing: it still starts a "wmm" ring
    // that waits for its first write.
    if (snd.device->write && snd.device->write(snd.buffer, n * snd.channels)) {
        sound_error("write to sounddevice failed.");
        return 0.0;
    }
    // With n at 0 there is no last frame to keep, and the index would be negative.
    if (n > 0) {
        for (int c = 0; c < snd.channels; c++)
            snd.last_frame[c] = snd.buffer[(n - 1) * snd.channels + c];
        // Converted back to engine frames, the unit of pending: 512 output frames with a shift of
        // 1 remove 1024. The rest moves to the front, and memmove is used because the two areas
        // can overlap.
        const int consumed = n << snd.oversample_shift;
        snd.pending -= consumed;
        memmove(snd.buffer, snd.buffer + consumed * snd.channels,
                sizeof(int16_t) * (size_t)snd.pending * (size_t)snd.channels);
    }

    // The result is in seconds: 4096 free frames, fragments of 512 and 100 pending at 22050 Hz
    // give 3484 / 22050, about 0.158. It falls as more sound is queued and goes negative once the
    // pending frames exceed the room beyond one fragment.
    if (snd.device->bufferspace && (snd.cycle_based || sound_speed_adjustment == 2))
        return (double)(snd.device->bufferspace() - snd.fragment_size - snd.pending) / snd.rate;
    return 0.0;
}

void sound_suspend()
{
    if (!snd.device)
        return;
    if (snd.device->write && !snd.suspended && snd.device->needs_fade)
        sound_fill_fade(snd.fragment_size, -1);
    // Checked again because a failed fade-out has already closed the device.
    if (!snd.device)
        return;
    if (snd.device->suspend && !snd.suspended) {
        // If the device refuses, suspended stays 0 and the next call tries again.
        if (snd.device->suspend())
            return;
    }
    snd.suspended = 1;
}

void sound_resume()
{
    if (!snd.device || !snd.suspended)
        return;
    // A non-zero result from the device means it is still suspended; later calls try again. A
    // device without a resume operation counts as running.
    snd.suspended = snd.device->resume ? snd.device->resume() : 0;
    if (!snd.suspended && snd.device->write && snd.device->needs_fade)
        sound_fill_fade(snd.fragment_size, 1);
}

void sound_set_warp_mode(int on)
{
    // Set before suspending. sound_flush returns early in warp mode for a device that reports its
    // space, so that device stays suspended; for others the next flush resumes it.
    snd.warp = on;
    if (on)
        sound_suspend();
    else
        sound_resume();
}

void sound_set_relative_speed(int value)
{
    // An unchanged value must not request anything, because setting up the engines again restarts
    // their clocks.
    if (value != snd.relative_speed)
        snd.reinit_request = 1;
    snd.relative_speed = value;
}

// May be called at any time, also with nothing open. Pointers are cleared as each part is closed,
// so a second call finds nothing to do, and the next sound_run_sid opens everything anew from the
// current settings.
void sound_close()
{
    if (snd.device) {
        log_message(sound_log, "Closing device `%s'", snd.device->name);
        if (snd.device->close)
            snd.device->close();
        snd.device = nullptr;
    }
    for (int c = 0; c < 2; c++)
        if (snd.engine[c]) {
            sid_engine_close(snd.engine[c]);
            snd.engine[c] = nullptr;
        }
    snd.refill_count = 0;
    snd.previous_use = 0;
    snd.open = 0;
    // The next open reads all settings afresh, so an outstanding reopen request has nothing left
    // to do.
    snd.reopen_request = 0;
    vsync_suspend_speed_eval();
}

int sound_sample_position()
{
    // Zero until engines have been set up for the first time; this avoids the division by zero.
    if (snd.clocks_per_sample == 0.0)
        return 0;
    return (int)(((double)maincpu_clk - snd.sample_clk) / snd.clocks_per_sample);
}

void sound_clk_overflow(Clock amount, void *)
{
    // The same amount comes off each clock, so their distances from maincpu_clk stay as they were.
    // The engines keep clocks of their own and must be told as well.
    snd.sample_clk -= amount;
    snd.last_run_clk -= amount;
    snd.last_dump_clk -= amount;
    for (int c = 0; c < 2; c++)
        if (snd.engine[c])
            sid_engine_prevent_clk_overflow(snd.engine[c], amount);
}

void sound_set_device_reopen()
{
    // Only noted here and carried out by the next sound_flush, so a setter never closes the device
    // in the middle of a run. Requests made while the settings are loaded are dropped by
    // sound_init.
    snd.reopen_request = 1;
}

void sound_set_engine_reinit()
{
    // Lighter than a reopen: the device stays open and the pending samples are kept.
    snd.reinit_request = 1;
}
