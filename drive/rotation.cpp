// Stand-in for the disk rotation and head until that module lands.
#include "drive/rotation.h"

#include "drive/drive.h"

void drive_rotate(DriveState *) {}
BYTE drive_read_sense(DriveState *) { return 0x90; }
void drive_step_head(int steps, int dnr)
{
    int h = drive[dnr].half_track + steps;
    drive[dnr].half_track = h < 2 ? 2 : (h > 84 ? 84 : h);
}
void drive_set_controller_mode(int value, DriveState *d)
{
    d->pending_mode = value & 0x20;
    d->rotation_gate = (d->rotation_gate & ~0x02) | (value & 0x02);
}
void drive_set_double_speed(int, int) {}
void drive_select_side(int side, int dnr) { drive[dnr].side = side; }
void drive_select_zone(DriveState *, int) {}
