// The virtual drive: DOS emulation on disk images.
#pragma once

void vdrive_init();
