// The SID-tune player's display hooks: the tune's facts go to the log.
#include "ui/meloui.h"

#include "core/log.h"

// Writes the facts of a SID tune to the default log, one line per call; starting, closing, the
// time and the IRQ type produce nothing, and no state is kept between calls.
int melo_ui_init()
{
    return 0;
}

void melo_ui_close()
{
}

void melo_ui_display_time(unsigned int /*seconds*/)
{
}

void melo_ui_display_irq_type(const char * /*text*/)
{
}

void melo_ui_display_name(const char *text)
{
    log_message(LOG_HANDLE_DEFAULT, "Name: %s", text);
}

void melo_ui_display_author(const char *text)
{
    log_message(LOG_HANDLE_DEFAULT, "Author: %s", text);
}

void melo_ui_display_copyright(const char *text)
{
    log_message(LOG_HANDLE_DEFAULT, "Copyright by: %s", text);
}

// Only -1 is reported as PAL; every other value, 0 included, is reported as NTSC.
void melo_ui_display_sync(int video_standard)
{
    log_message(LOG_HANDLE_DEFAULT, "Using %s sync", video_standard == -1 ? "PAL" : "NTSC");
}

// Zero is logged as MOS6581 and any nonzero model as MOS8580.
void melo_ui_display_sid_model(int model)
{
    log_message(LOG_HANDLE_DEFAULT, "Using %s emulation", model ? "MOS8580" : "MOS6581");
}

void melo_ui_display_tune_number(int number)
{
    log_message(LOG_HANDLE_DEFAULT, "Playing Tune: %i", number);
}

void melo_ui_display_default_tune(int number)
{
    log_message(LOG_HANDLE_DEFAULT, "Default Tune: %i", number);
}

void melo_ui_display_number_of_tunes(int number)
{
    log_message(LOG_HANDLE_DEFAULT, "Number of Tunes: %i", number);
}
