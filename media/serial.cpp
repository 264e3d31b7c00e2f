// The serial device layer (see serial.h).
//
// Bytes under attention select a device (LISTEN $2x, TALK $4x) and a channel
// (DATA $6x, CLOSE $Ex, OPEN $Fx); a file name sent after OPEN is collected
// (at most 255 bytes) and handed to the device when UNLISTEN ends the
// sequence. Reads keep one byte of look-ahead per channel so that end of
// file arrives together with the last byte; the look-ahead survives UNTALK
// and is dropped on OPEN or CLOSE of the channel, and when a device command
// refills or moves the channel (serial_drop_lookahead). Only the byte transfer is
// short-cut: the emulated Kernal still stores the bytes and prints messages.
#include "media/serial.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "drive/drive.h"
#include "machine/cpu6510.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/traps.h"
#include "media/attach.h"
#include "media/printer.h"

// Two front ends, the Kernal traps and the IEEE-488 calls, turn bus bytes into callbacks on one of
// sixteen device slots. They share the current device and secondary bytes, the name buffer and the
// per-channel state, so a byte means whatever the attention bytes before it selected. A channel
// goes from closed to collecting a name to open, and data bytes go to the name buffer or to
// put_byte accordingly. Reads on the trap path use only the next_ fields; the IEEE-488 path adds
// the last_ fields so that it can peek.
static SerialDevice serial_devices[16];
static LogHandle serial_log = LOG_HANDLE_NONE;
static BYTE serial_device_byte;     // last LISTEN/TALK byte
static BYTE serial_secondary_byte;  // last secondary-address byte
// One buffer serves all devices and channels, so only one name can be in collection at a time. 255
// bytes plus the closing zero fill it exactly.
static BYTE serial_name[256];
static int serial_name_length;
static const KernalTrap *serial_traps;
static bool serial_traps_installed;
static WORD serial_receive_address;
static void (*serial_eof_callback)();
static void (*serial_attention_callback)();

// Kernal zero-page cells: the status byte at $90 and, at $95, the byte the Kernal is about to
// send.
constexpr WORD SERIAL_KERNAL_STATUS = 0x90;
constexpr WORD SERIAL_KERNAL_BYTE_OUT = 0x95;

int serial_default_callback()
{
    return 0x80;
}

static int serial_default_get(Vdrive *, BYTE *, int)
{
    return 0x80;
}

static int serial_default_put(Vdrive *, BYTE, int)
{
    return 0x80;
}

static int serial_default_open(Vdrive *, const char *, int, int)
{
    return 0x80;
}

static int serial_default_close(Vdrive *, int)
{
    return 0x80;
}

// An empty slot stays callable: the bus code may call these four without a null test and gets $80.
// Only flush_channel may be null, and it is tested before each call. The name stays allocated
// until the next attach frees it.
static void serial_empty_slot(SerialDevice *d)
{
    d->in_use = 0;
    d->get_byte = serial_default_get;
    d->put_byte = serial_default_put;
    d->open_channel = serial_default_open;
    d->close_channel = serial_default_close;
    d->flush_channel = nullptr;
}

// The first callback argument: the unit's virtual drive for 8-11.
static Vdrive *serial_drive_of(int device)
{
    return device >= 8 && device <= 11 ? attach_get_vdrive(device) : nullptr;
}

// The flag makes repeated calls harmless: no trap is added twice. The table ends at the entry
// whose func is null.
int serial_install_traps()
{
    if (serial_traps_installed || serial_traps == nullptr)
        return 0;
    for (const KernalTrap *t = serial_traps; t->func != nullptr; t++)
        traps_add(t);
    serial_traps_installed = true;
    return 0;
}

int serial_remove_traps()
{
    if (!serial_traps_installed || serial_traps == nullptr)
        return 0;
    for (const KernalTrap *t = serial_traps; t->func != nullptr; t++)
        traps_remove(t);
    serial_traps_installed = false;
    return 0;
}

int serial_init(const KernalTrap *traps, WORD receive_address)
{
    if (serial_log == LOG_HANDLE_NONE)
        serial_log = log_open("Serial");
    serial_receive_address = receive_address;
    // Removal walks the table still in serial_traps, so it has to come before the pointer is
    // replaced; otherwise the old traps would stay in place.
    serial_remove_traps();
    serial_traps = traps;
    serial_install_traps();
    for (SerialDevice &d : serial_devices)
        serial_empty_slot(&d);
    serial_name_length = 0;
    serial_device_byte = 0;
    serial_secondary_byte = 0;
    // This comes after the slots are emptied, so that devices attached during the call are not
    // wiped out again.
    return printer_serial_late_init() < 0 ? -1 : 0;
}

// Takes over the slot even when it is in use, without calling the old device's close_channel.
// Returns 1 for a number outside 0-15, otherwise 0.
int serial_attach_device(int device, const char *name, SerialGetByte get_byte, SerialPutByte put_byte,
                         SerialOpen open_channel, SerialClose close_channel, SerialFlush flush_channel)
{
    if (device < 0 || device > 15)
        return 1;
    SerialDevice *d = &serial_devices[device];
    d->get_byte = get_byte;
    d->put_byte = put_byte;
    d->open_channel = open_channel;
    d->close_channel = close_channel;
    d->flush_channel = flush_channel;
    d->in_use = 1;
    // The old name is freed before the new one is copied, so the argument must not be the slot's
    // own name pointer.
    std::free(d->name);
    d->name = stralloc(name != nullptr ? name : "");
    std::memset(d->next_valid, 0, sizeof(d->next_valid));
    std::memset(d->channel_state, 0, sizeof(d->channel_state));
    return 0;
}

// A bad number gives -1, but an already empty slot is only logged and counts as success. Open
// channels get no close call here.
int serial_detach_device(int device)
{
    if (device < 0 || device > 15) {
        log_error(serial_log, "Illegal device number %d.", device);
        return -1;
    }
    SerialDevice *d = &serial_devices[device];
    if (!d->in_use) {
        log_error(serial_log, "Attempting to remove empty device #%d.", device);
        return 0;
    }
    serial_empty_slot(d);
    return 0;
}

// The number wraps to 0-15 and the result is never null: 20 gives slot 4.
SerialDevice *serial_get_device(int device)
{
    return &serial_devices[device & 15];
}

void serial_drop_lookahead(int device, int channel)
{
    if (device < 0 || device > 15 || channel < 0 || channel > 15)
        return;
    SerialDevice *d = &serial_devices[device];
    d->next_valid[channel] = 0;
    d->last_valid[channel] = 0;
}

// Closes channels in state 1 as well as state 2, so a half-collected OPEN does not survive the
// reset.
void serial_reset()
{
    for (int device = 0; device < 16; device++) {
        SerialDevice *d = &serial_devices[device];
        if (!d->in_use)
            continue;
        for (int ch = 0; ch < 16; ch++) {
            if (d->channel_state[ch] != 0) {
                d->channel_state[ch] = 0;
                d->close_channel(serial_drive_of(device), ch);
            }
        }
    }
}

void serial_set_eof_callback(void (*func)())
{
    serial_eof_callback = func;
}

void serial_set_attention_callback(void (*func)())
{
    serial_attention_callback = func;
}

// Bits are only added to the Kernal's status, so an earlier error stays visible when a later byte
// succeeds.
static void serial_or_status(int status)
{
    mem_store(SERIAL_KERNAL_STATUS, (BYTE)(mem_read(SERIAL_KERNAL_STATUS) | (status & 0xff)));
}

// A clear carry tells the Kernal's callers that no error occurred; clearing the interrupt flag
// lets interrupts run again.
static void serial_clear_carry_and_interrupt()
{
    maincpu_regs.p &= (BYTE) ~(P_CARRY | P_INTERRUPT);
}

// Carries out an OPEN whose name is complete (command step 4).
static int serial_open_named(SerialDevice *d, Vdrive *drive, int channel)
{
    int status = 0;
    // Nothing is pending. After a failed OPEN the secondary byte is still $Fx on the trap path, so
    // another UNLISTEN ends up here and does nothing.
    if (d->channel_state[channel] == 0)
        return 0;
    if (d->channel_state[channel] == 2) {
        log_warning(serial_log, "Bogus close?");
        d->close_channel(drive, channel);
    }
    d->channel_state[channel] = 2;
    // The length is at most 255, so the zero always fits. The device gets a pointer to the shared
    // buffer, which the next OPEN overwrites.
    serial_name[serial_name_length] = 0;
    status = d->open_channel(drive, (const char *)serial_name, serial_name_length, channel);
    serial_name_length = 0;
    if (status != 0) {
        d->channel_state[channel] = 0;
        // The device gets a close even though its open failed, and the channel is already marked
        // closed by then.
        d->close_channel(drive, channel);
        log_error(serial_log, "Cannot open file. Status $%02x.", (unsigned)(status & 0xff));
    }
    if (d->flush_channel != nullptr)
        d->flush_channel(drive, channel);
    return status;
}

// An OPEN that was never ended by UNLISTEN, carried out when its channel is
// addressed: the name goes to the device as data bytes.
static int serial_open_unnamed(SerialDevice *d, Vdrive *drive, int channel)
{
    d->channel_state[channel] = 2;
    // The null name tells the device that none was given. Only this status is returned; those of
    // the bytes sent below are ignored.
    int status = d->open_channel(drive, nullptr, 0, channel);
    for (int i = 0; i < serial_name_length; i++)
        d->put_byte(drive, serial_name[i], channel);
    serial_name_length = 0;
    return status;
}

// OPEN under attention, on either path: a channel already open is closed
// first, and collection of its name begins.
static void serial_begin_open(BYTE b)
{
    serial_secondary_byte = b;
    int device = serial_device_byte & 0x0f;
    SerialDevice *d = &serial_devices[device];
    int channel = b & 0x0f;
    if (d->channel_state[channel] == 2)
        d->close_channel(serial_drive_of(device), channel);
    // From here on, sent bytes are added to the name instead of reaching put_byte. For example,
    // $28 then $F2 starts a name for device 8, channel 2.
    d->channel_state[channel] = 1;
    serial_name_length = 0;
}

static int serial_command()
{
    int device = serial_device_byte & 0x0f;
    int channel = serial_secondary_byte & 0x0f;
    SerialDevice *d = &serial_devices[device];
    Vdrive *drive = serial_drive_of(device);
    int status = 0;

    // DATA keeps the byte fetched ahead, so a program can UNTALK and TALK again without losing it.
    // OPEN and CLOSE make it stale.
    if ((serial_secondary_byte & 0xf0) != 0x60)
        d->next_valid[channel] = 0;

    switch (serial_secondary_byte & 0xf0) {
    case 0xe0:
        d->channel_state[channel] = 0;
        status = d->close_channel(drive, channel);
        break;
    case 0x60:
        if (d->channel_state[channel] == 1)
            status = serial_open_unnamed(d, drive, channel);
        if (d->flush_channel != nullptr)
            d->flush_channel(drive, channel);
        break;
    case 0xf0:
        status = serial_open_named(d, drive, channel);
        break;
    default:
        log_error(serial_log, "Unknown command %02X.", (unsigned)serial_secondary_byte);
        break;
    }
    maincpu_regs.p &= (BYTE)~P_INTERRUPT;
    return status & 0xff;
}

void serial_trap_attention()
{
    BYTE b = mem_read(SERIAL_KERNAL_BYTE_OUT);

    // UNLISTEN does work in two cases: it completes an OPEN ($Fx), or it ends a transfer on
    // channel 15, where $6F leads to flush_channel. Any other $3F falls through to the switch and
    // is ignored, as is UNTALK ($5F).
    if (b == 0x3f && ((serial_secondary_byte & 0xf0) == 0xf0 || (serial_secondary_byte & 0x0f) == 0x0f)) {
        serial_or_status(serial_command());
        // After $6F serial_command keeps the look-ahead, but a byte fetched before the command was
        // sent would now be out of date.
        serial_devices[serial_device_byte & 0x0f].next_valid[serial_secondary_byte & 0x0f] = 0;
    } else {
        switch (b & 0xf0) {
        case 0x20:
        case 0x40:
            serial_device_byte = b;
            break;
        case 0x60:
        case 0xe0:
            serial_secondary_byte = b;
            serial_or_status(serial_command());
            break;
        case 0xf0:
            serial_begin_open(b);
            break;
        default:
            break;
        }
    }
    // Checked after each attention byte, so LISTEN or TALK to an empty slot reports $80 at once.
    if (!serial_devices[serial_device_byte & 0x0f].in_use)
        serial_or_status(0x80);
    serial_clear_carry_and_interrupt();
    if (serial_attention_callback != nullptr)
        serial_attention_callback();
}

void serial_trap_send_byte()
{
    BYTE data = mem_read(SERIAL_KERNAL_BYTE_OUT);
    int device = serial_device_byte & 0x0f;
    int channel = serial_secondary_byte & 0x0f;
    SerialDevice *d = &serial_devices[device];

    if (!d->in_use) {
        // Device not present ($80) together with both time-out bits ($03).
        serial_or_status(0x83);
    } else if (d->channel_state[channel] == 1) {
        // Bytes past the 255th are dropped without an error status.
        if (serial_name_length < 255)
            serial_name[serial_name_length++] = data;
    } else {
        // A closed channel (state 0) is passed on too, so the device decides what to do with data
        // on a channel that was never opened.
        serial_or_status(d->put_byte(serial_drive_of(device), data, channel));
    }
    serial_clear_carry_and_interrupt();
}

// Delivers one byte and fetches the one after it. With a device that gives A, B and then $40, the
// first read returns A and holds B; the second returns B, and its fetch ahead brings $40, so end
// of file arrives with B.
void serial_trap_receive_byte()
{
    int device = serial_device_byte & 0x0f;
    int channel = serial_secondary_byte & 0x0f;
    SerialDevice *d = &serial_devices[device];
    Vdrive *drive = serial_drive_of(device);

    int status = 0;
    if (!d->next_valid[channel])
        status = d->get_byte(drive, &d->next_byte[channel], channel);
    // Copied out first, because the fetch ahead writes to the same next_byte cell.
    BYTE data = d->next_byte[channel];
    d->next_valid[channel] = 0;
    if (status == 0) {
        // Skipped when the first fetch failed, so that its status is the one reported.
        status = d->get_byte(drive, &d->next_byte[channel], channel);
        if (status == 0)
            d->next_valid[channel] = 1;
    }
    if (status != 0)
        serial_or_status(status);
    mem_store(serial_receive_address, data);
    if ((status & 0x40) && serial_eof_callback != nullptr)
        serial_eof_callback();

    maincpu_regs.a = data;
    // n and z take the byte itself rather than a 0 or 1, matching what loading it into A would
    // leave.
    maincpu_regs.n = data;
    maincpu_regs.z = data;
    serial_clear_carry_and_interrupt();
}

// The registers end up as after loading 1: not zero, not negative. Carry is left alone.
void serial_trap_ready()
{
    maincpu_regs.a = 1;
    maincpu_regs.n = 0;
    maincpu_regs.z = 1;
    maincpu_regs.p &= (BYTE)~P_INTERRUPT;
}

// IEEE-488 path.

static bool serial_parallel_true_drive(int device)
{
    // Units 8 and 9 belong to drive[0] and drive[1]. While one is enabled, the IEEE-488 calls
    // return a bare $83 before touching its slot.
    return (device == 8 && drive[0].enable) || (device == 9 && drive[1].enable);
}

// last_ holds the byte to deliver and next_ the one after it, each with its status. A peek leaves
// both in place, so the following real read returns the same byte.
int serial_parallel_receive_byte(BYTE *data, int peek)
{
    int device = serial_device_byte & 0x0f;
    int channel = serial_secondary_byte & 0x0f;
    if (serial_parallel_true_drive(device))
        return 0x83;
    SerialDevice *d = &serial_devices[device];
    Vdrive *drive = serial_drive_of(device);

    // Moves the byte fetched ahead into place, and asks the device only if there was none.
    if (!d->last_valid[channel]) {
        d->last_byte[channel] = d->next_byte[channel];
        d->last_valid[channel] = d->next_valid[channel];
        d->last_status[channel] = d->next_status[channel];
        d->next_valid[channel] = 0;
        if (!d->last_valid[channel]) {
            d->last_status[channel] = d->get_byte(drive, &d->last_byte[channel], channel);
            d->last_valid[channel] = 1;
        }
    }
    // Marked valid even when the fetch fails, because the stored status must be reported with the
    // current byte.
    if (!d->next_valid[channel] && d->last_status[channel] == 0) {
        d->next_status[channel] = d->get_byte(drive, &d->next_byte[channel], channel);
        d->next_valid[channel] = 1;
    }
    *data = d->last_byte[channel];
    if (!peek)
        d->last_valid[channel] = 0;

    // The status of the following byte wins, which puts $40 on the last real byte. If the read's
    // own fetch failed, nothing was fetched ahead and last_valid was just cleared, so a real read
    // gives time-out ($02) while a peek gives the device's status.
    int status;
    if (d->next_valid[channel])
        status = d->next_status[channel];
    else if (d->last_valid[channel])
        status = d->last_status[channel];
    else
        status = 0x02;
    // A failed fetch holds no byte. Dropping it makes the next read ask the device again instead
    // of delivering it as data.
    if (!peek && d->next_valid[channel] && d->next_status[channel] != 0)
        d->next_valid[channel] = 0;
    if ((status & 0x40) && serial_eof_callback != nullptr)
        serial_eof_callback();
    // For example, end of file after TALK $48 returns $4840.
    return (status & 0xff) + (serial_device_byte << 8);
}

static int serial_parallel_command()
{
    int device = serial_device_byte & 0x0f;
    int channel = serial_secondary_byte & 0x0f;
    if (serial_parallel_true_drive(device))
        return 0x83;
    SerialDevice *d = &serial_devices[device];
    Vdrive *drive = serial_drive_of(device);
    int status = 0;

    if ((serial_secondary_byte & 0xf0) != 0x60) {
        d->next_valid[channel] = 0;
        d->last_valid[channel] = 0;
    }
    switch (serial_secondary_byte & 0xf0) {
    case 0xe0:
        d->channel_state[channel] = 0;
        return d->close_channel(drive, channel) & 0xff;
    case 0xf0:
        return serial_open_named(d, drive, channel) & 0xff;
    case 0x60:
        // Unlike the trap path, which tests for state 1, this opens a channel that is closed when
        // DATA addresses it.
        if (d->channel_state[channel] == 0)
            status = serial_open_unnamed(d, drive, channel);
        if (d->flush_channel != nullptr)
            d->flush_channel(drive, channel);
        // After TALK the first byte is peeked, so a read error shows up while addressing. The mask
        // $BF removes the end-of-file bit, which belongs to the byte itself: a one-byte file gives
        // 0 here and $40 on the read. It also strips the device byte, which ParallelAttention adds
        // again.
        if (status == 0 && (serial_device_byte & 0xf0) == 0x40) {
            BYTE b;
            return serial_parallel_receive_byte(&b, 1) & 0xbf;
        }
        return status & 0xff;
    default:
        log_error(serial_log, "Unknown command %02X.", (unsigned)serial_secondary_byte);
        return 0;
    }
}

int ParallelAttention(int b)
{
    int status = 0;
    if (b == 0x3f && ((serial_secondary_byte & 0xf0) == 0xf0 || (serial_secondary_byte & 0x0f) == 0x0f)) {
        status = serial_parallel_command();
    } else {
        switch (b & 0xf0) {
        case 0x20:
        case 0x40:
            serial_device_byte = (BYTE)b;
            break;
        case 0x60:
        case 0xe0:
            serial_secondary_byte = (BYTE)b;
            status = serial_parallel_command();
            break;
        case 0xf0:
            serial_begin_open((BYTE)b);
            break;
        default:
            break;
        }
    }
    if (!serial_devices[serial_device_byte & 0x0f].in_use)
        status |= 0x80;
    // Saved for the return value, because UNLISTEN and UNTALK clear the original just below.
    BYTE device_byte = serial_device_byte;
    // With both bytes cleared, a second UNLISTEN no longer looks like the end of an OPEN. This
    // must follow the in_use test, which still needs the device number.
    if (b == 0x3f || b == 0x5f) {
        serial_device_byte = 0;
        serial_secondary_byte = 0;
    }
    if (serial_attention_callback != nullptr)
        serial_attention_callback();
    return status | (device_byte << 8);
}

// Follows the same three cases as the trap version, but returns the status to the caller instead
// of adding it to $90.
int serial_parallel_send_byte(BYTE data)
{
    int device = serial_device_byte & 0x0f;
    int channel = serial_secondary_byte & 0x0f;
    if (serial_parallel_true_drive(device))
        return 0x83;
    SerialDevice *d = &serial_devices[device];
    int status;
    if (!d->in_use) {
        status = 0x83;
    } else if (d->channel_state[channel] == 1) {
        if (serial_name_length < 255)
            serial_name[serial_name_length++] = data;
        status = 0;
    } else {
        status = d->put_byte(serial_drive_of(device), data, channel);
    }
    return (status & 0xff) + (serial_device_byte << 8);
}
