// Keyboard matrix and joystick latches. The user interface changes the live
// arrays; the latched copies, which CIA1 reads, follow 1000 cycles after the
// last change. Arming a pending alarm moves it, so a burst of changes is
// latched once, and a key pressed and released within the delay is never
// seen. Module state: the C64 has one keyboard.
#include "machine/keyboard.h"

#include <cstring>

#include "machine/maincpu.h"

// Keeps two copies of the key and joystick state, a live one that the setters change and a latched
// one for readers. A setter updates the live copy and arms the alarm for its kind of input; the
// alarm's callback then copies the live arrays over the latched ones. Keys and joysticks have
// separate alarms, so neither delays the other. Until the alarms are created, changes are latched
// directly.
KeyboardMatrix keyboard_matrix;

static void keyboard_latch_keys()
{
    memcpy(keyboard_matrix.latched_rows, keyboard_matrix.key_rows, sizeof(keyboard_matrix.key_rows));
    memcpy(keyboard_matrix.latched_columns, keyboard_matrix.key_columns,
           sizeof(keyboard_matrix.key_columns));
}

static void keyboard_latch_joysticks()
{
    memcpy(keyboard_matrix.latched_joystick, keyboard_matrix.joystick_value,
           sizeof(keyboard_matrix.joystick_value));
}

static void keyboard_latch_alarm(Clock, void *)
{
    // Disarmed first, so one arming gives one latch; the next change arms it again.
    alarm_unset(keyboard_matrix.keyboard_alarm);
    keyboard_latch_keys();
}

static void joystick_latch_alarm(Clock, void *)
{
    alarm_unset(keyboard_matrix.joystick_alarm);
    keyboard_latch_joysticks();
}

void keyboard_init_on(AlarmContext *context, const Clock *clk)
{
    keyboard_matrix.clk = clk;
    keyboard_matrix.keyboard_alarm = alarm_new(context, "Keyboard", keyboard_latch_alarm);
    keyboard_matrix.joystick_alarm = alarm_new(context, "Joystick", joystick_latch_alarm);
}

void keyboard_init()
{
    keyboard_init_on(maincpu_alarm_context, &maincpu_clk);
}

static inline void keyboard_arm(Alarm *alarm)
{
    // Counted from the current clock: a change at 5000 sets the alarm for 6000, and another at
    // 5600 moves it to 6600.
    alarm_set(alarm, *keyboard_matrix.clk + KEYBOARD_LATCH_DELAY);
}

static bool keyboard_change(int row, int column, int pressed)
{
    // Checked before any shift or array access; a position outside the matrix changes nothing and
    // tells the caller to skip latching.
    if (row < 0 || column < 0 || row >= KEYBOARD_ROWS || column >= KEYBOARD_COLUMNS)
        return false;
    if (pressed) {
        // Each key is stored twice, by row and by column, and both must change together. Key (2,
        // 5) sets bit 5 of row 2 and bit 2 of column 5.
        keyboard_matrix.key_rows[row] |= 1 << column;
        keyboard_matrix.key_columns[column] |= 1 << row;
    } else {
        keyboard_matrix.key_rows[row] &= ~(1 << column);
        keyboard_matrix.key_columns[column] &= ~(1 << row);
    }
    return true;
}

void keyboard_set_key(int row, int column, int pressed)
{
    if (!keyboard_change(row, column, pressed))
        return;
    // Before keyboard_init the alarms do not exist: latch at once.
    if (keyboard_matrix.keyboard_alarm != nullptr)
        keyboard_arm(keyboard_matrix.keyboard_alarm);
    else
        keyboard_latch_keys();
}

void keyboard_set_key_now(int row, int column, int pressed)
{
    if (!keyboard_change(row, column, pressed))
        return;
    // Copies the whole matrix, so other keys' changes still waiting for the alarm become visible
    // too. An alarm already armed stays armed and later copies the live state again.
    keyboard_latch_keys();
}

void keyboard_clear_matrix()
{
    // Live and latched copies are cleared together, so the release shows without the delay and a
    // pending alarm cannot bring old keys back.
    memset(keyboard_matrix.key_rows, 0, sizeof(keyboard_matrix.key_rows));
    memset(keyboard_matrix.key_columns, 0, sizeof(keyboard_matrix.key_columns));
    memset(keyboard_matrix.latched_rows, 0, sizeof(keyboard_matrix.latched_rows));
    memset(keyboard_matrix.latched_columns, 0, sizeof(keyboard_matrix.latched_columns));
}

static bool joystick_port_valid(int port)
{
    return port >= 0 && port < JOYSTICK_PORTS;
}

static void joystick_changed()
{
    // One alarm serves all ports: a change on one port also postpones a waiting change on another.
    if (keyboard_matrix.joystick_alarm != nullptr)
        keyboard_arm(keyboard_matrix.joystick_alarm);
    else
        keyboard_latch_joysticks();
}

void joystick_set_value_absolute(int port, BYTE value)
{
    if (!joystick_port_valid(port))
        return;
    keyboard_matrix.joystick_value[port] = value;
    joystick_changed();
}

void joystick_set_value_or(int port, BYTE bits)
{
    if (!joystick_port_valid(port))
        return;
    keyboard_matrix.joystick_value[port] |= bits;
    joystick_changed();
}

void joystick_set_value_and(int port, BYTE mask)
{
    if (!joystick_port_valid(port))
        return;
    // Bits set in the mask survive: 0x11 with mask 0xEF leaves 0x01, which releases fire and keeps
    // up.
    keyboard_matrix.joystick_value[port] &= mask;
    joystick_changed();
}

void joystick_clear(int port)
{
    if (!joystick_port_valid(port))
        return;
    keyboard_matrix.joystick_value[port] = 0;
}
