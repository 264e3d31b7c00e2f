// The C64 keyboard matrix and the two joystick ports as the user interface
// reports them, and the latched copies that CIA1 reads. A change reaches
// the latched copies 1000 cycles after the last change of a burst, through
// the alarms "Keyboard" and "Joystick" on the main CPU's alarm context.
#pragma once

#include "core/alarm.h"
#include "core/types.h"

constexpr int KEYBOARD_ROWS = 16;  // the C64 uses 0-7; 8-15 for extended keyboards
constexpr int KEYBOARD_COLUMNS = 8;
constexpr int JOYSTICK_PORTS = 3;  // 1 and 2 are the C64's ports
constexpr Clock KEYBOARD_LATCH_DELAY = 1000;

// Joystick bits: a set bit means the switch is closed.
constexpr BYTE JOYSTICK_UP = 0x01;
constexpr BYTE JOYSTICK_DOWN = 0x02;
constexpr BYTE JOYSTICK_LEFT = 0x04;
constexpr BYTE JOYSTICK_RIGHT = 0x08;
constexpr BYTE JOYSTICK_FIRE = 0x10;

struct KeyboardMatrix {
    int key_rows[KEYBOARD_ROWS];         // bit c of row r: key (r, c) down
    int key_columns[KEYBOARD_COLUMNS];   // bit r of column c: the same key
    int latched_rows[KEYBOARD_ROWS];     // what CIA1 sees
    int latched_columns[KEYBOARD_COLUMNS];
    BYTE joystick_value[JOYSTICK_PORTS];
    BYTE latched_joystick[JOYSTICK_PORTS];
    Alarm *keyboard_alarm;
    Alarm *joystick_alarm;
    const Clock *clk;
};

extern KeyboardMatrix keyboard_matrix;

// Creates the two alarms on the main CPU's alarm context.
void keyboard_init();
// The same on another clock domain (tests).
void keyboard_init_on(AlarmContext *context, const Clock *clk);

void keyboard_set_key(int row, int column, int pressed);
void keyboard_set_key_now(int row, int column, int pressed);
void keyboard_clear_matrix();

void joystick_set_value_absolute(int port, BYTE value);
void joystick_set_value_or(int port, BYTE bits);
void joystick_set_value_and(int port, BYTE mask);
void joystick_clear(int port);

inline int keyboard_latched_row(int row) { return keyboard_matrix.latched_rows[row]; }
inline int keyboard_latched_column(int column) { return keyboard_matrix.latched_columns[column]; }
inline BYTE joystick_latched_value(int port) { return keyboard_matrix.latched_joystick[port]; }
