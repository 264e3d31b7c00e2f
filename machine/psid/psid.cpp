// The PSID player mode. Until the player exists no tune can be loaded:
// loading fails, so the player-mode start-up reports the file as invalid.
#include "machine/psid/psid.h"

int psid_resources_init()
{
    return 0;
}

int psid_cmdline_options_init()
{
    return 0;
}

int psid_load_file(const char *path)
{
    (void)path;
    return -1;
}

void psid_init_driver() {}
void psid_init_tune() {}
void psid_set_tune(int tune)
{
    (void)tune;
}

unsigned int psid_increment_frames()
{
    return 0;
}
