// The serial device layer. No device answers yet, so the Kernal's serial
// traps are not installed: the Kernal then talks to an empty bus and reports
// "DEVICE NOT PRESENT", which is the truth.
#include "media/serial.h"

#include "core/log.h"

static LogHandle serial_log = LOG_HANDLE_NONE;

int serial_init(const KernalTrap * /*traps*/, WORD /*receive_address*/)
{
    if (serial_log == LOG_HANDLE_NONE)
        serial_log = log_open("Serial");
    return 0;
}

void serial_reset()
{
}

int serial_install_traps()
{
    return 0;
}

int serial_remove_traps()
{
    return 0;
}

void serial_trap_attention()
{
}

void serial_trap_send_byte()
{
}

void serial_trap_receive_byte()
{
}

void serial_trap_ready()
{
}
