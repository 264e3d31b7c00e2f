// Disk image access (D64, D71, D81, G64 ...).
#pragma once

// Opens the log "Disk Access" once.
void disk_image_init();
