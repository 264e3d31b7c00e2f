// The WD1770 model. Registers (address AND 3): 0 status/command, 1 track,
// 2 sector, 3 data. Status bits: 0 busy, 1 index/data request, 5 spin-up
// done, 6 write protect, 7 motor on; 2-4 are never set.
//
// Nothing here schedules an alarm: the timed status bits come from clock
// differences when the status is read (busy for 99 cycles after any store,
// spin-up 50 cycles after the motor starts, an index pulse 5000 cycles
// after a seek, shown once), so an idle controller costs nothing. No data
// moves through the registers; a read address always hands out track 0,
// side 0, sector 1, 512 bytes.
//
// The 1581's sectors go through the job handler instead: the DOS keeps nine
// job slots (code at $0002+i, track and sector at $000B+2i and $000C+2i,
// buffer at $0300+256i), which the handler serves from the attached D81
// through the drive CPU's own memory access. Only an image sector result
// of 0 is good data: any other answers 2 and leaves the buffer alone.
// Attaching a D81 also hands its write protection to the drive, which the
// 1581's CIA shows on PB6.
#include "drive/wd1770.h"

#include <initializer_list>

#include "core/clkguard.h"
#include "core/log.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "media/diskimage.h"

constexpr Clock WD1770_BUSY_CYCLES = 99;
constexpr Clock WD1770_SPINUP_CYCLES = 50;
constexpr Clock WD1770_INDEX_CYCLES = 5000;
constexpr Clock WD1770_LED_CYCLES = 1000000;
constexpr int WD1770_JOB_SLOTS = 9;
constexpr BYTE WD1770_JOB_OK = 0;
constexpr BYTE WD1770_JOB_FAILED = 2;
constexpr BYTE WD1770_JOB_WRITE_PROTECT = 8;  // the DOS shows 26, WRITE PROTECT ON

static Wd1770State wd1770[2];
static LogHandle wd1770_log = LOG_HANDLE_NONE;
// The drive context each controller was started on: its clock and memory.
static DriveCpuContext *wd1770_ctx[2];

Wd1770State *wd1770_state(int dnr)
{
    return &wd1770[dnr & 1];
}

static DriveCpuContext *wd1770_context(int dnr)
{
    return wd1770_ctx[dnr] != nullptr ? wd1770_ctx[dnr] : drivecpu_context(dnr);
}

static Clock wd1770_clock(int dnr)
{
    return *wd1770_context(dnr)->clock;
}

template <int Dnr>
static void wd1770_clk_overflow(Clock amount, void *)
{
    Wd1770State *w = &wd1770[Dnr];
    for (Clock *c : {&w->access_clk, &w->motor_clk, &w->activity_clk, &w->index_clk})
        if (*c != 0)
            *c -= amount;
}

void wd1770_init(DriveCpuContext *ctx)
{
    static ClkGuard *registered[2];
    int dnr = ctx->number & 1;
    wd1770_ctx[dnr] = ctx;
    if (dnr == 0 && wd1770_log == LOG_HANDLE_NONE)
        wd1770_log = log_open("WD1770");
    // drivecpu_init may run again (tests); one callback per guard.
    if (registered[dnr] != ctx->clk_guard && ctx->clk_guard != nullptr) {
        clk_guard_add_callback(ctx->clk_guard, dnr == 0 ? wd1770_clk_overflow<0> : wd1770_clk_overflow<1>,
                               nullptr);
        registered[dnr] = ctx->clk_guard;
    }
}

void wd1770_reset(int dnr)
{
    Wd1770State *w = &wd1770[dnr & 1];
    w->status = w->track = w->sector = w->data = 0;
    w->access_clk = w->motor_clk = w->activity_clk = w->index_clk = 0;
    w->head_track = 20;
    w->read_count = -1;
    w->write_protect = 0;
}

void wd1770_reset_context(DriveCpuContext *ctx)
{
    wd1770_reset(ctx->number);
}

// With no image there is no flag to copy: the disk reads as writable.
static int wd1770_image_protect(const Wd1770State *w)
{
    return w->image != nullptr ? w->image->read_only : 0;
}

static void wd1770_motor_rule(Wd1770State *w, BYTE command, Clock now)
{
    if (command & 0x08) {
        if (!(w->status & 0x80))
            w->motor_clk = now;
        w->status |= 0x80;
    } else {
        w->motor_clk = 0;
        w->status &= (BYTE)~0xa0;
    }
}

static void wd1770_command(Wd1770State *w, BYTE command, Clock now)
{
    switch (command >> 4) {
    case 0x0:  // restore
        w->head_track = 0;
        w->track = 0;
        wd1770_motor_rule(w, command, now);
        w->write_protect = wd1770_image_protect(w);
        break;
    case 0x1:  // seek
        w->index_clk = now;
        w->write_protect = wd1770_image_protect(w);
        break;
    case 0x2: case 0x3:  // step
        w->write_protect = wd1770_image_protect(w);
        break;
    case 0x4: case 0x5:  // step in
    case 0x6: case 0x7:  // step out
        if (command < 0x60) {
            if (w->head_track < 79)
                w->head_track++;
        } else if (w->head_track > 0) {
            w->head_track--;
        }
        if (command & 0x10)
            w->track = (BYTE)w->head_track;
        wd1770_motor_rule(w, command, now);
        w->write_protect = wd1770_image_protect(w);
        break;
    case 0x8: case 0x9:  // read sector
        w->write_protect = 0;
        break;
    case 0xa: case 0xb:  // write sector
        w->write_protect = wd1770_image_protect(w);
        break;
    case 0xc:  // read address: read out from the last byte down
        w->buffer[0] = 0xff;
        w->buffer[1] = 0xff;
        w->buffer[2] = 0x02;
        w->buffer[3] = 0x01;
        w->buffer[4] = 0x00;
        w->buffer[5] = 0x00;
        w->read_count = 5;
        w->write_protect = 0;
        break;
    case 0xd:  // force interrupt
        w->status = 0;
        w->write_protect = 0;
        break;
    case 0xe:  // read track
        w->write_protect = 0;
        break;
    default:  // write track
        w->write_protect = wd1770_image_protect(w);
        break;
    }
}

void wd1770_store(int reg, BYTE value, int dnr)
{
    Wd1770State *w = &wd1770[dnr & 1];
    Clock now = wd1770_clock(dnr & 1);
    w->access_clk = now;
    switch (reg & 3) {
    case 0: wd1770_command(w, value, now); break;
    case 1: w->track = value; break;
    case 2: w->sector = value; break;
    default: w->data = value; break;
    }
}

static BYTE wd1770_status(Wd1770State *w, Clock now)
{
    BYTE s = (BYTE)(w->status & ~0x43);
    if (w->read_count >= 0)
        s |= 0x03;
    if (w->access_clk != 0) {
        if ((DWORD)(now - w->access_clk) > WD1770_BUSY_CYCLES)
            w->access_clk = 0;
        else
            s |= 0x01;
    }
    if (w->motor_clk != 0 && (s & 0x80)) {
        s &= (BYTE)~0x20;
        if ((DWORD)(now - w->motor_clk) > WD1770_SPINUP_CYCLES) {
            s |= 0x20;
            w->motor_clk = 0;
        }
    }
    if (w->index_clk != 0 && (DWORD)(now - w->index_clk) > WD1770_INDEX_CYCLES) {
        s |= 0x02;
        w->index_clk = 0;
    }
    if (w->write_protect)
        s |= 0x40;
    w->status = s;
    return s;
}

BYTE wd1770_read(int reg, int dnr)
{
    Wd1770State *w = &wd1770[dnr & 1];
    switch (reg & 3) {
    case 0: return wd1770_status(w, wd1770_clock(dnr & 1));
    case 1: return w->track;
    case 2: return w->sector;
    default:
        if (w->read_count >= 0)
            return w->buffer[w->read_count--];
        return w->data;
    }
}

void wd1770_mem_store(DriveCpuContext *ctx, WORD addr, BYTE value)
{
    wd1770_store(addr & 3, value, ctx->number);
}

BYTE wd1770_mem_read(DriveCpuContext *ctx, WORD addr)
{
    return wd1770_read(addr & 3, ctx->number);
}

// --- the 1581's job queue ---------------------------------------------------

static BYTE wd1770_read_job(Wd1770State *w, DriveCpuContext *ctx, WORD buffer, int track, int sector)
{
    BYTE data[256];
    int rc = disk_image_read_sector(w->image, data, track, sector);
    if (rc < 0) {
        log_error(wd1770_log, "Cannot read T:%d S:%d from disk image.", track, sector);
        return WD1770_JOB_FAILED;
    }
    // Out of range or an error code: no sector data to hand over.
    if (rc != 0)
        return WD1770_JOB_FAILED;
    for (int i = 0; i < 256; i++)
        drivecpu_store(ctx, (WORD)(buffer + i), data[i]);
    return WD1770_JOB_OK;
}

static BYTE wd1770_write_job(Wd1770State *w, DriveCpuContext *ctx, WORD buffer, int track, int sector)
{
    // A protected disk is not written to; the DOS tells the user why.
    if (w->image->read_only)
        return WD1770_JOB_WRITE_PROTECT;
    BYTE data[256];
    for (int i = 0; i < 256; i++)
        data[i] = drivecpu_read(ctx, (WORD)(buffer + i));
    int rc = disk_image_write_sector(w->image, data, track, sector);
    if (rc < 0) {
        log_error(wd1770_log, "Could not update T:%d S:%d on disk image.", track, sector);
        return WD1770_JOB_FAILED;
    }
    return rc == 0 ? WD1770_JOB_OK : WD1770_JOB_FAILED;
}

void wd1770_handle_job_code(int dnr)
{
    dnr &= 1;
    Wd1770State *w = &wd1770[dnr];
    DriveCpuContext *ctx = wd1770_context(dnr);
    for (int slot = 0; slot < WD1770_JOB_SLOTS; slot++) {
        WORD code_addr = (WORD)(0x0002 + slot);
        BYTE code = drivecpu_read(ctx, code_addr);
        if (!(code & 0x80))
            continue;
        int track = drivecpu_read(ctx, (WORD)(0x000b + 2 * slot));
        int sector = drivecpu_read(ctx, (WORD)(0x000c + 2 * slot));
        BYTE result = WD1770_JOB_FAILED;
        if (w->image != nullptr && w->image->type == DISK_IMAGE_TYPE_D81) {
            ctx->drive->half_track = 2 * track;
            WORD buffer = (WORD)(0x0300 + 256 * slot);
            if (code == 0x80) {
                w->activity_clk = *ctx->clock;
                result = wd1770_read_job(w, ctx, buffer, track, sector);
            } else if (code == 0x90) {
                w->activity_clk = *ctx->clock;
                result = wd1770_write_job(w, ctx, buffer, track, sector);
            } else {
                result = WD1770_JOB_OK;
            }
        }
        drivecpu_store(ctx, code_addr, result);
    }
}

void wd1770_vsync_hook()
{
    for (int dnr = 0; dnr < 2; dnr++) {
        if (drive[dnr].type != DRIVE_TYPE_1581)
            continue;
        Wd1770State *w = &wd1770[dnr];
        if (w->activity_clk != 0 && (DWORD)(wd1770_clock(dnr) - w->activity_clk) > WD1770_LED_CYCLES)
            w->activity_clk = 0;
        drive[dnr].led_on = w->activity_clk != 0 ? 1 : 0;
    }
}

// --- attach ----------------------------------------------------------------

static Wd1770State *wd1770_for_image(const DiskImage *image, unsigned int unit)
{
    if ((unit != 8 && unit != 9) || image == nullptr || image->type != DISK_IMAGE_TYPE_D81)
        return nullptr;
    return &wd1770[unit - 8];
}

int wd1770_attach_image(DiskImage *image, unsigned int unit)
{
    Wd1770State *w = wd1770_for_image(image, unit);
    if (w == nullptr)
        return -1;
    log_message(wd1770_log, "Unit %d: D81 disk image attached: %s.", (int)unit, image->name);
    w->image = image;
    // The drive core takes no D81, so the 1581's CIA learns the write
    // protection from here.
    drive[unit - 8].read_only = image->read_only;
    return 0;
}

int wd1770_detach_image(DiskImage *image, unsigned int unit)
{
    Wd1770State *w = wd1770_for_image(image, unit);
    if (w == nullptr)
        return -1;
    log_message(wd1770_log, "Unit %d: D81 disk image detached: %s.", (int)unit, image->name);
    w->image = nullptr;
    drive[unit - 8].read_only = 0;
    return 0;
}
