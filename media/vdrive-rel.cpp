// Relative files: not built yet. Opening one answers "UNIMPLEMENTED" in the
// command channel, so a program sees a DOS error instead of wrong data.
#include "media/vdrive-rel.h"

#include "media/vdrive-command.h"
#include "media/vdrive.h"

int vdrive_rel_open(Vdrive *drive, int secondary, int record_length)
{
    (void)secondary;
    (void)record_length;
    vdrive_command_set_error(drive, 3, 0, 0);
    return 2;
}
