// The host mouse as the emulated 1351 in control port 1: the Mouse setting,
// the running sums of the host mouse's motion that the SID reads as POTX and
// POTY, and the buttons as fire (left) and up (right) of port 1.
#pragma once

// Motion sums, in host pixels: they wrap in 32 bits and are never reset.
extern int mouse_x;
extern int mouse_y;

int mouse_resources_init();
int mouse_cmdline_options_init();
void mouse_init();
// Decides once whether the pointer can be held on this display; without a
// desktop, or on a display where a program cannot warp the pointer, there is
// no mouse emulation.
void mouse_set_data_format();
// 1 when mouse emulation can work on this display.
int mouse_available();
// Holds the pointer while Mouse is on and an emulation window is active;
// gives it back otherwise. The shell calls it whenever either changes.
void mouse_set_acquire();
// Once per frame: the motion since the last frame and the buttons.
void mouse_update();
// Adds one frame's motion to the sums (right and down are positive).
void mouse_add_motion(int dx, int dy);
// Gives the pointer back for good (exit).
void mouse_close();
