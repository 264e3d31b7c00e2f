// The host mouse as the emulated 1351: the Mouse setting and the running sums
// of the host mouse's motion that the SID reads as POTX/POTY.
#pragma once

extern int mouse_x;
extern int mouse_y;

int mouse_resources_init();
int mouse_cmdline_options_init();
void mouse_init();
// Once per frame: adds the host mouse's motion to mouse_x/mouse_y.
void mouse_update();
