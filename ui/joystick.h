// The two emulated joystick ports fed from the host: the numeric keypad, two
// keyboard key sets and two PC joysticks (SDL), with fire, autofire and the
// autofire rate; and the start and end of the host input devices that the
// mouse (ui/mouse.h) shares.
#pragma once

typedef struct _GtkWidget GtkWidget;

// Values of JoyDevice1 and JoyDevice2. Others connect nothing.
constexpr int JOYDEV_NONE = 0;
constexpr int JOYDEV_NUMPAD = 1;  // numeric keypad and right Ctrl
constexpr int JOYDEV_KEYSET1 = 2;
constexpr int JOYDEV_KEYSET2 = 3;
constexpr int JOYDEV_HW1 = 4;  // PC joystick 1 (host joystick number 0)
constexpr int JOYDEV_HW2 = 5;

// Key set entries, in the order of the settings and of matching.
constexpr int JOYSTICK_KEYSET_NUM_KEYS = 9;
enum JoystickKeysetKey {
    KEYSET_NW,
    KEYSET_N,
    KEYSET_NE,
    KEYSET_E,
    KEYSET_SE,
    KEYSET_S,
    KEYSET_SW,
    KEYSET_W,
    KEYSET_FIRE,
};

int joystick_resources_init();
int joystick_cmdline_options_init();
// Readies the host joystick layer (SDL's joystick subsystem alone, opened
// once a port names a PC joystick) and opens the mouse device.
void joystick_init();
void joystick_close();
// Once per frame: polls the PC joysticks of the ports that select one.
void joystick_update();
// Every key press (1) and release (0) by key code, before the keyboard map:
// non-zero when the key drove a port and must not reach the matrix.
int joystick_handle_numpad(int code, int pressed);
// 1 when a port uses the device and the key belongs to key set 0 (A) or 1 (B).
int joystick_handle_keyset(int device, int keyset, int code, int pressed);
// The host's joystick calibration. SDL reports calibrated axes and there is
// no control panel to open: calibration is never available and this does
// nothing.
int joystick_calibration_available();
void joystick_calibrate(GtkWidget *owner);
// "Swap &Joystick": exchanges the devices, autofire settings and key sets of
// the two ports.
void ui_joystick_swap();
