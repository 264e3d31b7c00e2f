// Disk image access: only its log exists until the image formats are built.
#include "media/diskimage.h"

#include "core/log.h"

static LogHandle disk_image_log = LOG_HANDLE_NONE;

void disk_image_init()
{
    if (disk_image_log == LOG_HANDLE_NONE)
        disk_image_log = log_open("Disk Access");
}
