// The program's two run modes, chosen once at start-up (app/main.cpp) and
// read by the layers that behave differently without a window or in the
// SID-tune player.
#pragma once

extern int melo_mode;     // SID-tune player mode
extern int console_mode;  // no window user interface
