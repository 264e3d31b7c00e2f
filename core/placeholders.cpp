// Stand-ins for functions whose modules are still being written. Each owner
// deletes its stand-ins here in the commit that adds the real function.
#include "core/types.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"


// ui (foundation): the drive status display.
void ui_display_drive_current_image(unsigned int drive_number, const char *image)
{
    (void)drive_number;
    (void)image;
}
