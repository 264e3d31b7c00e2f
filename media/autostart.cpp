// Autostart. Until the image formats exist nothing is recognised: the
// request is logged and refused with the messages the user will see later.
#include "media/autostart.h"

#include "core/log.h"

static LogHandle autostart_log = LOG_HANDLE_NONE;
static int autostart_enabled = 0;

int autostart_init(Clock min_cycles, int /*handle_tde*/, int /*blnsw*/, int /*pnt*/, int /*pntr*/,
                   int /*lnmx*/)
{
    if (autostart_log == LOG_HANDLE_NONE)
        autostart_log = log_open("AUTOSTART");
    autostart_enabled = min_cycles != 0;
    return 0;
}

void autostart_advance()
{
}

void autostart_reset()
{
}

int autostart_autodetect(const char *path, const char * /*program_name*/, int /*program_number*/,
                         int /*run*/)
{
    if (path == nullptr)
        return -1;
    if (!autostart_enabled) {
        log_error(autostart_log, "Autostart is not available on this setup.");
        return -1;
    }
    log_message(autostart_log, "Autodetecting image type of `%s'.", path);
    log_error(autostart_log, "`%s' is not a valid file.", path);
    return -1;
}
