// The block availability map of every DOS format: where each track's free
// count and bitmap lie in the drive's five-block BAM buffer, allocation of
// new blocks, the free-block figure and the empty map of a fresh disk.
#pragma once

#include "core/types.h"

struct Vdrive;

int vdrive_bam_read(Vdrive *drive);
int vdrive_bam_write(Vdrive *drive);
int vdrive_bam_allocate_sector(int format, BYTE *bam, int track, int sector);
int vdrive_bam_free_sector(int format, BYTE *bam, int track, int sector);
// 1 when the sector is free, 0 in use, -1 when the map has no entry for it.
int vdrive_bam_sector_is_free(int format, const BYTE *bam, int track, int sector);
int vdrive_bam_alloc_first_free_sector(Vdrive *drive, BYTE *bam, int *track, int *sector);
int vdrive_bam_alloc_next_free_sector(Vdrive *drive, BYTE *bam, int *track, int *sector);
int vdrive_bam_get_disk_free(Vdrive *drive);
void vdrive_bam_clear_all(int format, BYTE *bam);
int vdrive_bam_allocate_chain(Vdrive *drive, int track, int sector);
void vdrive_bam_create_empty_bam(Vdrive *drive, const char *name, const BYTE *id);
int vdrive_get_max_sectors(int format, int track);
int vdrive_calculate_disk_half(int format);
int vdrive_get_disk_id(int unit, BYTE *id);
int vdrive_set_disk_id(int unit, const BYTE *id);
int vdrive_bam_reread(int unit);
