// The command channel (see vdrive-command.h).
//
// The status line "%02d,%s,%02d,%02d\r" lives in channel 15's buffer. The
// error latch keeps the first error of an operation visible: while it holds
// a non-zero code, later non-zero codes are ignored; code 0 always clears it.
// Of the DOS commands only "I" (initialise) is carried out here yet; the
// others answer 31 until the command set exists.
#include "media/vdrive-command.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "media/vdrive-bam.h"
#include "media/vdrive.h"

struct CbmdosError {
    int code;
    const char *text;
};

static const CbmdosError cbmdos_errors[] = {
    {0, " OK"},
    {1, "FILES SCRATCHED"},
    {2, "SELECTED PARTITION"},
    {3, "UNIMPLEMENTED"},
    {20, "READ ERROR"},
    {21, "READ ERROR"},
    {22, "READ ERROR"},
    {23, "READ ERROR"},
    {24, "READ ERROR"},
    {25, "WRITE ERROR"},
    {26, "WRITE PROTECT ON"},
    {27, "READ ERROR"},
    {28, "WRITE ERROR"},
    {29, "DISK ID MISMATCH"},
    {30, "SYNTAX ERROR"},
    {31, "SYNTAX ERROR"},
    {32, "SYNTAX ERROR"},
    {33, "SYNTAX ERROR"},
    {34, "SYNTAX ERROR"},
    {39, "SYNTAX ERROR"},
    {50, "RECORD NOT RESENT"},
    {60, "WRITE FILE OPEN"},
    {61, "FILE NOT OPEN"},
    {62, "FILE NOT FOUND"},
    {63, "FILE EXISTS"},
    {64, "FILE TYPE MISMATCH"},
    {65, "NO BLOCK"},
    {66, "ILLEGAL TRACK OR SECTOR"},
    {67, "ILLEGAL SYSTEM T OR S"},
    {70, "NO CHANNEL"},
    {72, "DISK FULL"},
    {73, "VIRTUAL DRIVE EMULATION V2.2"},
    {74, "DRIVE NOT READY"},
    {77, "SELECTED PARTITION ILLEGAL"},
    {80, "DIRECTORY NOT EMPTY"},
    {81, "PERMISSION DENIED"},
    {-1, nullptr},
};

const char *cbmdos_errortext(int code)
{
    for (const CbmdosError *e = cbmdos_errors; e->code >= 0; e++)
        if (e->code == code)
            return e->text;
    return "UNKNOWN ERROR NUMBER";
}

void vdrive_command_set_error(Vdrive *drive, int code, int track, int sector)
{
    if (code != 0 && drive->error_latch != 0)
        return;
    drive->error_latch = code;
    VdriveChannel *p = &drive->channels[15];
    if (p->buffer == nullptr)
        return;
    if (code == 4) {
        std::memcpy(p->buffer, drive->mem_buf, (size_t)drive->mem_length);
        p->length = drive->mem_length - 1;
    } else {
        const char *message = cbmdos_errortext(code);
        int first = code == 1 ? drive->scratch_count : code;
        int n = std::snprintf((char *)p->buffer, 256, "%02d,%s,%02d,%02d\r", first, message, track, sector);
        p->length = n - 1;
        if (code != 0 && code != 73)
            log_message(vdrive_command_log, "ERR = %02d, %s, %02d, %02d", first, message, track, sector);
    }
    p->buffer_pos = 0;
    p->write_flag = 0;
}

int vdrive_command_execute(Vdrive *drive, const BYTE *command, int length)
{
    if (length <= 0)
        return 0;
    if (length > 128) {
        vdrive_command_set_error(drive, CBMDOS_IPE_LONG_LINE, 0, 0);
        return CBMDOS_IPE_LONG_LINE;
    }
    char buf[130];
    std::memcpy(buf, command, (size_t)length);
    if (buf[length - 1] == '\r')
        length--;
    buf[length] = 0;

    int status;
    switch (length > 0 ? buf[0] : 0) {
    case 'I':
        vdrive_close_all_channels(drive);
        if (drive->image != nullptr)
            vdrive_bam_read(drive);
        status = CBMDOS_IPE_OK;
        break;
    default:
        log_error(vdrive_command_log, "Wrong command `%s'.", buf);
        status = CBMDOS_IPE_INVAL_CMD;
        break;
    }
    vdrive_command_set_error(drive, status, 0, 0);
    return status;
}
