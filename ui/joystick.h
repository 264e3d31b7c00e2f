// Host joysticks for the two emulated joystick ports, and the system mouse
// device they share their input layer with.
#pragma once

int joystick_resources_init();
int joystick_cmdline_options_init();
void joystick_init();
void joystick_close();
// Once per frame: polls the host joysticks of the ports that select one.
void joystick_update();
// A key of the numeric keypad (key code) that drives an emulated joystick:
// non-zero when the key was taken and must not reach the keyboard map.
int joystick_handle_numpad(int code, int pressed);
