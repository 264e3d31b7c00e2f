// The datasette (see datasette.h).
//
// One alarm, "Datasette", runs the tape: each step takes one pulse interval
// (or what is left of it), moves the tape by it and sets the alarm for its
// end. While playing, every step that starts a new interval first signals a
// flux change to CIA1's FLAG: the edge that ended the previous interval.
// Intervals longer than DS_MAX_STEP run in several steps without a flux
// change in between. Winding runs the same steps, only faster, by a factor
// that follows the amount of tape on the driving reel. Reversing in the
// middle of an interval first runs back over the part already travelled.
//
// Invariants:
//  - the alarm is pending only while a tape is in, and it stays pending
//    only while the motor runs in play, forward or rewind;
//  - the byte position stays within 0 and the data length, whatever the
//    pulse data holds: every read goes through ds_byte, which refuses
//    positions outside the data;
//  - the read window caches data bytes [window_start, window_start +
//    window_fill); any key empties it, since recording changes the file.
//
// Tape position and length are counted in units of 8 cycles of played time.
#include "media/datasette.h"

#include <cmath>
#include <cstdio>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/uihooks.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "media/tap.h"

constexpr int DS_WINDOW_SIZE = 100000;
constexpr Clock DS_MAX_STEP = 100000;  // longest part of an interval run in one step
constexpr Clock DS_START_DELAY = 1000;
constexpr int DS_LONG_PULSE = 2047;  // recorded as a zero byte (and its length in version 1)
constexpr DWORD DS_DEFAULT_CPS = 985248;

static struct {
    TapImage *image;
    int motor;
    Alarm alarm;
    int alarm_initialised;
    int alarm_pending;
    Clock last_write_clk;  // previous rising edge of the write line; 0: none
    Clock remaining;       // what is left of a split interval
    Clock travelled;       // cycles of the current interval run in the current direction
    int last_direction;
    int counter_offset;
    int fullwave;  // half-wave phase
    Clock fullwave_gap;
    BYTE window[DS_WINDOW_SIZE];
    int window_start;
    int window_fill;
    long file_pos;  // where the file stands for writing; -1 unknown
    DWORD cps;
} ds = {};

static LogHandle ds_log = LOG_HANDLE_NONE;

static int ds_reset_with_cpu;
static int ds_zero_gap_delay;
static int ds_speed_tuning;

// ------------------------------------------------------------------------
// Settings and options.

static int ds_set_reset_with_cpu(int value, int)
{
    ds_reset_with_cpu = value ? 1 : 0;
    return 0;
}

static int ds_set_zero_gap_delay(int value, int)
{
    if (value < 0)
        return -1;
    ds_zero_gap_delay = value;
    return 0;
}

static int ds_set_speed_tuning(int value, int)
{
    if (value < 0)
        return -1;
    ds_speed_tuning = value;
    return 0;
}

static const Resource datasette_resources[] = {
    resource_int("DatasetteResetWithCPU", 1, &ds_reset_with_cpu, ds_set_reset_with_cpu),
    resource_int("DatasetteZeroGapDelay", 20000, &ds_zero_gap_delay, ds_set_zero_gap_delay),
    resource_int("DatasetteSpeedTuning", 1, &ds_speed_tuning, ds_set_speed_tuning),
    RESOURCE_LIST_END,
};

static const CmdlineOption datasette_cmdline_options[] = {
    {"-dsresetwithcpu", SET_RESOURCE, 0, nullptr, 0, "DatasetteResetWithCPU", 1, nullptr,
     "Enable automatic Datasette-Reset"},
    {"+dsresetwithcpu", SET_RESOURCE, 0, nullptr, 0, "DatasetteResetWithCPU", 0, nullptr,
     "Disable automatic Datasette-Reset"},
    {"-dszerogapdelay", SET_RESOURCE, 1, nullptr, 0, "DatasetteZeroGapDelay", 0, "<value>",
     "Set delay in cycles for a zero in the tap"},
    {"-dsspeedtuning", SET_RESOURCE, 1, nullptr, 0, "DatasetteSpeedTuning", 0, "<value>",
     "Set number of cycles added to each gap in the tap"},
    CMDLINE_LIST_END,
};

int datasette_resources_init()
{
    return resources_register(datasette_resources);
}

int datasette_cmdline_options_init()
{
    return cmdline_register_options(datasette_cmdline_options);
}

// ------------------------------------------------------------------------
// Reading the pulse data.

static void ds_window_empty()
{
    ds.window_start = 0;
    ds.window_fill = 0;
}

// The data byte at p, or -1 outside the data or when the file cannot be
// read. A miss refills the window ahead of p going forward, and so that the
// current position stays inside it going back.
static int ds_byte(int p, int direction)
{
    TapImage *tap = ds.image;
    if (p < 0 || p >= tap->size)
        return -1;
    if (p < ds.window_start || p >= ds.window_start + ds.window_fill) {
        int start = p;
        if (direction < 0) {
            int pos = tap->current_file_seek_position;
            start = pos - (pos < DS_WINDOW_SIZE ? pos : DS_WINDOW_SIZE);
            if (p < start || p >= start + DS_WINDOW_SIZE)
                start = p + 1 - (p + 1 < DS_WINDOW_SIZE ? p + 1 : DS_WINDOW_SIZE);
        }
        ds.file_pos = -1;
        ds_window_empty();
        if (std::fseek(tap->fd, (long)tap->data_offset + start, SEEK_SET) != 0) {
            log_error(ds_log, "Cannot read in tap-file.");
            return -1;
        }
        size_t want = (size_t)(tap->size - start < DS_WINDOW_SIZE ? tap->size - start : DS_WINDOW_SIZE);
        ds.window_start = start;
        ds.window_fill = (int)std::fread(ds.window, 1, want, tap->fd);
        if (p >= start + ds.window_fill)
            return -1;  // the file is shorter than its data length
    }
    return ds.window[p - ds.window_start];
}

// The entry at p: its length in bytes (1 or 4) in *len and its interval in
// cycles, 0 when it cannot be read.
static Clock ds_entry(int p, int direction, int *len)
{
    int b = ds_byte(p, direction);
    *len = 1;
    if (b < 0)
        return 0;
    if (b != 0)
        return (Clock)ds_speed_tuning + 8u * (Clock)b;
    // Only version 1 has four-byte entries; any other version reads as 0.
    if (ds.image->version != 1)
        return (Clock)ds_speed_tuning + (Clock)ds_zero_gap_delay;
    *len = 4;
    Clock value = 0;
    // In ascending order, so a refill going forward brings all three in.
    for (int i = 1; i <= 3; i++) {
        int v = ds_byte(p + i, direction);
        if (v < 0)
            return 0;
        value |= (Clock)v << (8 * (i - 1));
    }
    return value != 0 ? value : (Clock)ds_zero_gap_delay;
}

// Where the entry that ends at pos begins. A version 1 image is ambiguous
// read backwards (the three bytes after a zero may hold anything), so when
// a four-byte entry may end here the search steps back to a point that must
// start an entry (after three non-zero bytes in a row, or the start of the
// data) and decodes forward from there.
static int ds_previous_entry_start(int pos)
{
    TapImage *tap = ds.image;
    if (tap->version != 1 || pos < 4 || ds_byte(pos - 4, -1) != 0)
        return pos - 1;
    int start = 0;
    for (int q = pos - 5; q >= 2; q--) {
        int a = ds_byte(q, -1), b = ds_byte(q - 1, -1), c = ds_byte(q - 2, -1);
        if (a < 0 || b < 0 || c < 0)
            return -1;
        if (a != 0 && b != 0 && c != 0) {
            start = q + 1;
            break;
        }
    }
    int s = start;
    for (;;) {
        int b = ds_byte(s, -1);
        if (b < 0)
            return -1;
        int len = b == 0 ? 4 : 1;
        if (s + len >= pos)
            return s;
        s += len;
    }
}

static Clock ds_read_entry(int direction)
{
    TapImage *tap = ds.image;
    int pos = tap->current_file_seek_position;
    int len;
    if (direction > 0) {
        if (pos >= tap->size)
            return 0;
        Clock gap = ds_entry(pos, direction, &len);
        if (gap != 0)
            tap->current_file_seek_position = pos + len;
        return gap;
    }
    if (pos <= 0)
        return 0;
    int s = ds_previous_entry_start(pos);
    if (s < 0)
        return 0;
    Clock gap = ds_entry(s, direction, &len);
    // On consistent data s is pos - len; landing on the entry's start keeps
    // the position inside the data even where the bytes do not agree.
    if (gap != 0)
        tap->current_file_seek_position = s;
    return gap;
}

Clock datasette_read_gap(int direction)
{
    if (ds.image == nullptr)
        return 0;
    if (ds.image->version == 1 && ds.image->system == 2) {
        // Half waves: each entry gives two equal halves, each ending in a
        // flux change.
        ds.fullwave ^= 1;
        if (!ds.fullwave)
            return ds.fullwave_gap;
        Clock gap = ds_read_entry(direction);
        if (gap == 0) {
            // At either end the next call reads again, in either direction.
            ds.fullwave = 0;
            return 0;
        }
        // A half of 0 would read as the end of the tape.
        ds.fullwave_gap = gap > 1 ? gap / 2 : 1;
        return ds.fullwave_gap;
    }
    return ds_read_entry(direction);
}

// ------------------------------------------------------------------------
// Counter, keys and motor.

static int ds_counter_raw(int tape_position)
{
    double cps = (double)ds.cps;
    return (int)(0.525 * (std::sqrt(709839.4196788392 + 1193.0354789591731 * tape_position / (0.125 * cps))
                          - 842.51968503937));
}

static void ds_update_counter()
{
    if (ds.image == nullptr)
        return;
    ds.image->counter = (ds_counter_raw(ds.image->cycle_counter) + 1000 - ds.counter_offset) % 1000;
    ui_hooks.display_tape_counter(ds.image->counter);
}

// Both do nothing before datasette_init has made the alarm.
static void ds_alarm_at(Clock clk)
{
    if (!ds.alarm_initialised)
        return;
    alarm_set(&ds.alarm, clk);
    ds.alarm_pending = 1;
}

static void ds_alarm_unset()
{
    if (ds.alarm_initialised)
        alarm_unset(&ds.alarm);
    ds.alarm_pending = 0;
}

static void ds_start_motor()
{
    TapImage *tap = ds.image;
    ds.file_pos = -1;
    if (std::fseek(tap->fd, (long)tap->data_offset + tap->current_file_seek_position, SEEK_SET) == 0)
        ds.file_pos = (long)tap->data_offset + tap->current_file_seek_position;
    if (!ds.alarm_pending)
        ds_alarm_at(maincpu_clk + DS_START_DELAY);
    ds.fullwave = 0;
}

static void ds_internal_reset()
{
    TapImage *tap = ds.image;
    if (tap == nullptr)
        return;
    if (tap->mode == DATASETTE_CONTROL_START || tap->mode == DATASETTE_CONTROL_FORWARD
        || tap->mode == DATASETTE_CONTROL_REWIND) {
        ds_alarm_unset();
    }
    datasette_control(DATASETTE_CONTROL_STOP);
    tap->current_file_seek_position = 0;
    tap->cycle_counter = 0;
    ds.file_pos = -1;
    if (std::fseek(tap->fd, tap->data_offset, SEEK_SET) == 0)
        ds.file_pos = tap->data_offset;
    ds.counter_offset = 0;
    ds.remaining = 0;
    ds.travelled = 0;
    ds.last_direction = 0;
    ds_update_counter();
}

void datasette_control(int command)
{
    TapImage *tap = ds.image;
    if (tap == nullptr)
        return;
    switch (command) {
    case DATASETTE_CONTROL_RESET_COUNTER:
        ds.counter_offset = ds_counter_raw(tap->cycle_counter);
        ds_update_counter();
        break;
    case DATASETTE_CONTROL_RESET:
        ds_internal_reset();
        [[fallthrough]];
    case DATASETTE_CONTROL_STOP:
        tap->mode = DATASETTE_CONTROL_STOP;
        machine_set_tape_sense(0);
        ds.last_write_clk = 0;
        break;
    case DATASETTE_CONTROL_FORWARD:
    case DATASETTE_CONTROL_REWIND:
    case DATASETTE_CONTROL_START:
        tap->mode = command;
        if (command != DATASETTE_CONTROL_START)
            ds_alarm_at(maincpu_clk + DS_START_DELAY);
        machine_set_tape_sense(1);
        ds.last_write_clk = 0;
        if (ds.motor)
            ds_start_motor();
        break;
    case DATASETTE_CONTROL_RECORD:
        if (tap->read_only)
            break;
        tap->mode = DATASETTE_CONTROL_RECORD;
        machine_set_tape_sense(1);
        ds.last_write_clk = 0;
        break;
    default:
        break;
    }
    ui_hooks.display_tape_control_status(tap->mode);
    ds_window_empty();
}

void datasette_set_motor(int on)
{
    on = on ? 1 : 0;
    if (ds.image != nullptr) {
        if (on && !ds.motor)
            ds_start_motor();
        if (!on && ds.motor) {
            ds_alarm_unset();
            ds.last_write_clk = 0;
        }
        ui_hooks.display_tape_motor_status(on);
    }
    ds.motor = on;
}

// ------------------------------------------------------------------------
// Playing and winding.

void datasette_read_bit_alarm(Clock offset, void *)
{
    ds_alarm_unset();
    TapImage *tap = ds.image;
    if (tap == nullptr || !ds.motor)
        return;

    int direction;
    double speed = 1.0;
    switch (tap->mode) {
    case DATASETTE_CONTROL_STOP:
    case DATASETTE_CONTROL_RECORD:
        return;
    case DATASETTE_CONTROL_START:
        direction = 1;
        if (ds.remaining == 0)
            machine_trigger_flux_change(ds.fullwave);
        break;
    case DATASETTE_CONTROL_FORWARD:
    case DATASETTE_CONTROL_REWIND: {
        direction = tap->mode == DATASETTE_CONTROL_FORWARD ? 1 : -1;
        // The tape on the driving reel sets its radius, and so how fast
        // the tape passes the head at a constant spindle speed.
        int p = direction > 0 ? tap->cycle_counter : tap->cycle_counter_total - tap->cycle_counter;
        if (p < 0)
            p = 0;
        double d = 7.619047619047619
                   * std::sqrt(8.0 * (7.59662236357528e-06 / (double)ds.cps) * p + 0.004519884031264507);
        speed = 0.0476 / d;
        break;
    }
    default:
        log_error(ds_log, "Unknown datasette mode.");
        return;
    }

    if (direction + ds.last_direction == 0) {
        Clock g = datasette_read_gap(direction);
        ds.remaining = ds.travelled;
        ds.travelled = g > ds.travelled ? g - ds.travelled : 0;
    }

    Clock gap;
    if (ds.remaining != 0) {
        gap = ds.remaining;
        ds.remaining = 0;
    } else {
        gap = datasette_read_gap(direction);
        ds.travelled = 0;
    }
    if (gap == 0) {
        datasette_control(DATASETTE_CONTROL_STOP);
        return;
    }
    if (gap > DS_MAX_STEP) {
        ds.remaining = gap - DS_MAX_STEP;
        gap = DS_MAX_STEP;
    }
    ds.travelled += gap;
    ds.last_direction = direction;
    if (direction > 0) {
        tap->cycle_counter += (int)(gap / 8);
    } else {
        tap->cycle_counter -= (int)(gap / 8);
        if (tap->cycle_counter < 0)
            tap->cycle_counter = 0;
    }

    // The alarm must land after the clock it was due at, or the scheduler
    // would take it for a runaway.
    Clock delay = gap > offset ? (Clock)(speed * (double)(gap - offset)) : 0;
    if (delay == 0 && offset == 0)
        delay = 1;
    ds_alarm_at(maincpu_clk + delay);
    ds_update_counter();
}

// ------------------------------------------------------------------------
// Recording.

// Writes n bytes at the byte position; the count written.
static int ds_write(const BYTE *bytes, int n)
{
    TapImage *tap = ds.image;
    long at = (long)tap->data_offset + tap->current_file_seek_position;
    if (ds.file_pos != at) {
        ds.file_pos = -1;
        if (std::fseek(tap->fd, at, SEEK_SET) != 0)
            return 0;
    }
    int written = (int)std::fwrite(bytes, 1, (size_t)n, tap->fd);
    ds.file_pos = written == n ? at + n : -1;
    tap->current_file_seek_position += written;
    return written;
}

void datasette_toggle_write_bit(int level)
{
    TapImage *tap = ds.image;
    if (tap == nullptr || !ds.motor || !level || tap->mode != DATASETTE_CONTROL_RECORD)
        return;
    Clock previous = ds.last_write_clk;
    ds.last_write_clk = maincpu_clk;
    if (previous == 0)
        return;
    Clock c = maincpu_clk - previous;
    if (c < 8)
        return;
    BYTE out[4];
    int n = 1;
    if (c >= DS_LONG_PULSE) {
        out[0] = 0;
        if (tap->version == 1) {
            // Three bytes hold at most 2^24 - 1 cycles; a longer pause is
            // kept as the longest one they can hold.
            if (c > 0xffffff)
                c = 0xffffff;
            out[1] = (BYTE)c;
            out[2] = (BYTE)(c >> 8);
            out[3] = (BYTE)(c >> 16);
            n = 4;
        }
    } else {
        out[0] = (BYTE)(c / 8);
    }
    if (ds_write(out, n) != n) {
        log_error(ds_log, "Cannot write to tap-file `%s'.", tap->path);
        datasette_control(DATASETTE_CONTROL_STOP);
        return;
    }
    if (tap->current_file_seek_position > tap->size)
        tap->size = tap->current_file_seek_position;
    tap->cycle_counter += (int)(c / 8);
    if (tap->cycle_counter > tap->cycle_counter_total)
        tap->cycle_counter_total = tap->cycle_counter;
    tap->has_changed = 1;
    ds_update_counter();
}

// ------------------------------------------------------------------------
// Set-up, tape changes, reset.

static void ds_clk_overflow(Clock amount, void *)
{
    if (ds.last_write_clk != 0)
        ds.last_write_clk -= amount;
}

void datasette_init()
{
    if (ds_log == LOG_HANDLE_NONE)
        ds_log = log_open("Datasette");
    if (!ds.alarm_initialised) {
        alarm_init(&ds.alarm, maincpu_alarm_context, "Datasette", datasette_read_bit_alarm);
        clk_guard_add_callback(&maincpu_clk_guard, ds_clk_overflow, nullptr);
        ds.alarm_initialised = 1;
    }
    ds.cps = machine_get_cycles_per_second();
    if (ds.cps == 0) {
        log_error(ds_log, "Cannot get cycles per second for this machine.");
        ds.cps = DS_DEFAULT_CPS;
    }
    ds.file_pos = -1;
}

void datasette_set_tape_image(TapImage *image)
{
    // The old tape stops first, so the machine no longer sees a pressed key.
    ds_internal_reset();
    ds_alarm_unset();
    ds_window_empty();
    ds.image = image;
    ds.file_pos = -1;
    ds.fullwave = 0;
    if (image != nullptr) {
        ds_internal_reset();
        // The tape's length, for the reel speed while rewinding.
        long total = 0;
        for (Clock gap; (gap = datasette_read_gap(1)) != 0;)
            total += gap / 8;
        image->cycle_counter_total = total > 0x7fffffff ? 0x7fffffff : (int)total;
        image->current_file_seek_position = 0;
        ds.fullwave = 0;
        ds_window_empty();
    }
    ui_hooks.set_tape_status(image != nullptr);
    // The motor may have changed while no tape was in, unseen.
    if (image != nullptr)
        ui_hooks.display_tape_motor_status(ds.motor);
}

void datasette_snapshot_restored()
{
    // Both clocks belong to the time before the snapshot was read: the
    // alarm could lie far ahead, stalling the tape for as long.
    ds.last_write_clk = 0;
    if (ds.alarm_pending)
        ds_alarm_at(maincpu_clk + DS_START_DELAY);
}

void datasette_reset()
{
    if (ds_reset_with_cpu)
        ds_internal_reset();
}
