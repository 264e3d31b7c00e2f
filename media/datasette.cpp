// The datasette. No tape can be attached yet, so the motor and the write
// line change nothing; the reset setting is already the real one.
#include "media/datasette.h"

#include "core/log.h"
#include "core/resources.h"

static LogHandle datasette_log = LOG_HANDLE_NONE;
static int datasette_reset_with_cpu;

static int datasette_set_reset_with_cpu(int value, int /*param*/)
{
    datasette_reset_with_cpu = value ? 1 : 0;
    return 0;
}

static const Resource datasette_resources[] = {
    resource_int("DatasetteResetWithCPU", 1, &datasette_reset_with_cpu, datasette_set_reset_with_cpu),
    RESOURCE_LIST_END,
};

void datasette_init()
{
    if (datasette_log == LOG_HANDLE_NONE)
        datasette_log = log_open("Datasette");
}

void datasette_reset()
{
}

int datasette_resources_init()
{
    return resources_register(datasette_resources);
}

int datasette_cmdline_options_init()
{
    return 0;
}

void datasette_set_motor(int /*on*/)
{
}

void datasette_toggle_write_bit(int /*level*/)
{
}

void datasette_control(int /*command*/)
{
    // The keys do nothing while no tape can be played.
}
