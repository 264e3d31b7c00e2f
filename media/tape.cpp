// Tape images. Until T64 and TAP reading exist no image can be attached and
// the tape traps stay out of the Kernal.
#include "media/tape.h"

#include "core/log.h"

static LogHandle tape_log = LOG_HANDLE_NONE;

int tape_init(WORD /*buffer_pointer*/, WORD /*status*/, WORD /*verify_flag*/, WORD /*irq_save*/,
              int /*irq_value*/, WORD /*start_pointer*/, WORD /*end_pointer*/, WORD /*kbd_buffer*/,
              WORD /*kbd_count*/, const KernalTrap * /*traps*/)
{
    if (tape_log == LOG_HANDLE_NONE)
        tape_log = log_open("Tape");
    return 0;
}

int tape_attach_image(const char *path)
{
    if (path == nullptr || *path == '\0')
        return -1;
    log_error(tape_log, "Cannot attach `%s': tape images are not supported yet.", path);
    return -1;
}

int tape_detach_image()
{
    return 0;
}

void tape_find_header_trap()
{
}

void tape_receive_trap()
{
}
