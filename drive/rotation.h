// Stand-in for the disk rotation and head until that module lands: the
// disk never turns and the head only keeps its half-track.
#pragma once

#include "core/types.h"

struct DriveState;

void drive_rotate(DriveState *d);
BYTE drive_read_sense(DriveState *d);
void drive_step_head(int steps, int dnr);
void drive_set_controller_mode(int value, DriveState *d);
void drive_set_double_speed(int on, int dnr);
void drive_select_side(int side, int dnr);
void drive_select_zone(DriveState *d, int zone);
