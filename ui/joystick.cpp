// The emulated joystick ports fed from the host. Keys arrive from the
// keyboard map (kbd_key) and change the ports' pending values at once; PC
// joysticks are read once a frame and replace the value of the port that
// names them. Either way the machine latches the value 1000 cycles later.
//
// PC joysticks go through SDL's joystick subsystem alone, with its events
// ignored: the state is read by polling after one SDL_JoystickUpdate a
// frame. The subsystem is opened when a port first names a PC joystick (a
// program that never uses one never loads the host's device layers), and
// host joysticks 0 and 1 when a port first names them;
// while one is missing (never there, or unplugged) it is looked for again at
// most once a second, and its port keeps the value it had.
//
// Invariants: every setter accepts its value (the autofire ones clamp);
// device values outside 0-5 connect nothing; a key code of 0 is "no key"
// and matches no key set entry.
#include "ui/joystick.h"

#include <SDL.h>

#include <cstdint>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "ui/mouse.h"

constexpr int JOYSTICK_AUTOFIRE_SPEED_MIN = 1;
constexpr int JOYSTICK_AUTOFIRE_SPEED_MAX = 32;
constexpr int JOYSTICK_AUTOFIRE_AXIS_MAX = 4;
// A missing host joystick is looked for again after this long.
constexpr uint64_t JOYSTICK_RESCAN_NS = 1000000000ull;

// SDL's axis range; the fixed calibration of every stick.
constexpr int JOYSTICK_AXIS_MIN = -32768;
constexpr int JOYSTICK_AXIS_MAX = 32767;

static struct {
    int device[2];          // JoyDevice1, JoyDevice2
    int autofire_speed[2];  // JoyAutofireNSpeed
    int autofire_axis[2];   // JoyAutofireNAxis
    int keyset[2][JOYSTICK_KEYSET_NUM_KEYS];
    int sdl_wanted;  // joystick_init ran (not in the player mode)
    int sdl_open;
    int sdl_failed;  // opening failed once; the key devices still work
    SDL_Joystick *stick[2];   // host joysticks 0 and 1, once opened
    uint64_t looked_ns[2];    // when a missing one was last looked for
    int looked[2];
} joystick_state;

/* ------------------------------------------------------------------------ */
/* Settings */

static int joystick_clamp(int value, int lo, int hi)
{
    return value < lo ? lo : value > hi ? hi : value;
}

static int joystick_set_device(int value, int port)
{
    // The releases of keys held for the old device no longer reach this
    // port, so what they set goes with the device.
    if (joystick_state.device[port] != value)
        joystick_set_value_absolute(port + 1, 0);
    joystick_state.device[port] = value;
    return 0;
}

static int joystick_set_autofire_speed(int value, int port)
{
    joystick_state.autofire_speed[port] =
        joystick_clamp(value, JOYSTICK_AUTOFIRE_SPEED_MIN, JOYSTICK_AUTOFIRE_SPEED_MAX);
    return 0;
}

static int joystick_set_autofire_axis(int value, int port)
{
    joystick_state.autofire_axis[port] = joystick_clamp(value, 0, JOYSTICK_AUTOFIRE_AXIS_MAX);
    return 0;
}

// param: key set * 9 + entry.
static int joystick_set_keyset(int value, int param)
{
    joystick_state.keyset[param / JOYSTICK_KEYSET_NUM_KEYS][param % JOYSTICK_KEYSET_NUM_KEYS] = value;
    return 0;
}

#define JOYSTICK_KEYSET_RESOURCE(set, entry, name)                                                      \
    resource_int("KeySet" #set name, 0, &joystick_state.keyset[set - 1][entry], joystick_set_keyset,    \
                 (set - 1) * JOYSTICK_KEYSET_NUM_KEYS + entry)
#define JOYSTICK_KEYSET_RESOURCES(set)                                                                  \
    JOYSTICK_KEYSET_RESOURCE(set, KEYSET_NW, "NorthWest"), JOYSTICK_KEYSET_RESOURCE(set, KEYSET_N, "North"), \
        JOYSTICK_KEYSET_RESOURCE(set, KEYSET_NE, "NorthEast"),                                           \
        JOYSTICK_KEYSET_RESOURCE(set, KEYSET_E, "East"),                                                 \
        JOYSTICK_KEYSET_RESOURCE(set, KEYSET_SE, "SouthEast"),                                           \
        JOYSTICK_KEYSET_RESOURCE(set, KEYSET_S, "South"),                                                \
        JOYSTICK_KEYSET_RESOURCE(set, KEYSET_SW, "SouthWest"),                                           \
        JOYSTICK_KEYSET_RESOURCE(set, KEYSET_W, "West"), JOYSTICK_KEYSET_RESOURCE(set, KEYSET_FIRE, "Fire")

// In this order in the settings file.
static const Resource joystick_resources[] = {
    resource_int("JoyDevice1", JOYDEV_NONE, &joystick_state.device[0], joystick_set_device, 0),
    resource_int("JoyDevice2", JOYDEV_NONE, &joystick_state.device[1], joystick_set_device, 1),
    resource_int("JoyAutofire1Speed", 16, &joystick_state.autofire_speed[0], joystick_set_autofire_speed, 0),
    resource_int("JoyAutofire1Axis", 0, &joystick_state.autofire_axis[0], joystick_set_autofire_axis, 0),
    resource_int("JoyAutofire2Speed", 16, &joystick_state.autofire_speed[1], joystick_set_autofire_speed, 1),
    resource_int("JoyAutofire2Axis", 0, &joystick_state.autofire_axis[1], joystick_set_autofire_axis, 1),
    JOYSTICK_KEYSET_RESOURCES(1),
    JOYSTICK_KEYSET_RESOURCES(2),
    RESOURCE_LIST_END,
};

int joystick_resources_init()
{
    return resources_register(joystick_resources);
}

static const CmdlineOption joystick_cmdline_options[] = {
    {"-joydev1", SET_RESOURCE, 1, nullptr, 0, "JoyDevice1", 0, "<number>",
     "Set input device for joystick #1"},
    {"-joydev2", SET_RESOURCE, 1, nullptr, 0, "JoyDevice2", 0, "<number>",
     "Set input device for joystick #2"},
    CMDLINE_LIST_END,
};

int joystick_cmdline_options_init()
{
    return cmdline_register_options(joystick_cmdline_options);
}

/* ------------------------------------------------------------------------ */
/* Swapping the ports */

void ui_joystick_swap()
{
    static const char *const pairs[][2] = {
        {"JoyDevice1", "JoyDevice2"},
        {"JoyAutofire1Speed", "JoyAutofire2Speed"},
        {"JoyAutofire1Axis", "JoyAutofire2Axis"},
        {"KeySet1NorthWest", "KeySet2NorthWest"},
        {"KeySet1North", "KeySet2North"},
        {"KeySet1NorthEast", "KeySet2NorthEast"},
        {"KeySet1East", "KeySet2East"},
        {"KeySet1SouthEast", "KeySet2SouthEast"},
        {"KeySet1South", "KeySet2South"},
        {"KeySet1SouthWest", "KeySet2SouthWest"},
        {"KeySet1West", "KeySet2West"},
        {"KeySet1Fire", "KeySet2Fire"},
    };
    // The key sets move with the devices, so a port that uses a key set keeps
    // answering the same keys.
    for (const auto &p : pairs) {
        int a = 0, b = 0;
        if (resources_get_value(p[0], &a) < 0 || resources_get_value(p[1], &b) < 0)
            continue;
        resources_set_value(p[0], b);
        resources_set_value(p[1], a);
    }
}

/* ------------------------------------------------------------------------ */
/* Keys */

// Port bits of the key set entries, by entry.
static const BYTE joystick_keyset_bits[JOYSTICK_KEYSET_NUM_KEYS] = {
    JOYSTICK_UP | JOYSTICK_LEFT,    JOYSTICK_UP,   JOYSTICK_UP | JOYSTICK_RIGHT,
    JOYSTICK_RIGHT,                 JOYSTICK_DOWN | JOYSTICK_RIGHT,
    JOYSTICK_DOWN,                  JOYSTICK_DOWN | JOYSTICK_LEFT,
    JOYSTICK_LEFT,                  JOYSTICK_FIRE,
};

struct JoystickNumpadTable {
    BYTE bits[256];
};

// Key code -> port bits of the keypad device. Keypad 5 is down, as keypad 2.
static constexpr JoystickNumpadTable joystick_make_numpad_table()
{
    JoystickNumpadTable t{};
    t.bits[71] = JOYSTICK_UP | JOYSTICK_LEFT;     // keypad 7
    t.bits[72] = JOYSTICK_UP;                     // keypad 8
    t.bits[73] = JOYSTICK_UP | JOYSTICK_RIGHT;    // keypad 9
    t.bits[75] = JOYSTICK_LEFT;                   // keypad 4
    t.bits[76] = JOYSTICK_DOWN;                   // keypad 5
    t.bits[77] = JOYSTICK_RIGHT;                  // keypad 6
    t.bits[79] = JOYSTICK_DOWN | JOYSTICK_LEFT;   // keypad 1
    t.bits[80] = JOYSTICK_DOWN;                   // keypad 2
    t.bits[81] = JOYSTICK_DOWN | JOYSTICK_RIGHT;  // keypad 3
    t.bits[82] = JOYSTICK_FIRE;                   // keypad 0
    t.bits[100] = JOYSTICK_FIRE;                  // right Ctrl
    return t;
}

static constexpr JoystickNumpadTable joystick_numpad = joystick_make_numpad_table();

static int joystick_device_used(int device)
{
    return joystick_state.device[0] == device || joystick_state.device[1] == device;
}

// Presses (OR) or releases (AND with the complement) bits on every port that
// uses the device.
static void joystick_key_bits(int device, BYTE bits, int pressed)
{
    for (int i = 0; i < 2; i++) {
        if (joystick_state.device[i] != device)
            continue;
        if (pressed)
            joystick_set_value_or(i + 1, bits);
        else
            joystick_set_value_and(i + 1, (BYTE)~bits);
    }
}

int joystick_handle_keyset(int device, int keyset, int code, int pressed)
{
    if (!joystick_device_used(device) || code == 0)
        return 0;
    for (int i = 0; i < JOYSTICK_KEYSET_NUM_KEYS; i++) {
        if (joystick_state.keyset[keyset][i] == code) {
            joystick_key_bits(device, joystick_keyset_bits[i], pressed);
            return 1;
        }
    }
    return 0;
}

int joystick_handle_numpad(int code, int pressed)
{
    BYTE bits = 0;
    if (joystick_device_used(JOYDEV_NUMPAD) && code >= 0 && code < 256) {
        bits = joystick_numpad.bits[code];
        if (bits != 0)
            joystick_key_bits(JOYDEV_NUMPAD, bits, pressed);
    }
    int a = joystick_handle_keyset(JOYDEV_KEYSET1, 0, code, pressed);
    int b = joystick_handle_keyset(JOYDEV_KEYSET2, 1, code, pressed);
    return bits != 0 || a || b;
}

/* ------------------------------------------------------------------------ */
/* PC joysticks */

int joystick_calibration_available()
{
    return 0;
}

void joystick_calibrate(GtkWidget * /*owner*/)
{
}

void joystick_init()
{
    joystick_state.sdl_wanted = 1;
    mouse_set_data_format();
}

static int joystick_sdl_open()
{
    if (joystick_state.sdl_open)
        return 1;
    if (!joystick_state.sdl_wanted || joystick_state.sdl_failed)
        return 0;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0) {
        log_message(LOG_HANDLE_DEFAULT, "Cannot open the host joysticks: %s", SDL_GetError());
        joystick_state.sdl_failed = 1;
        return 0;
    }
    SDL_JoystickEventState(SDL_IGNORE);
    joystick_state.sdl_open = 1;
    return 1;
}

void joystick_close()
{
    mouse_close();
    joystick_state.sdl_wanted = 0;
    if (!joystick_state.sdl_open)
        return;
    for (int n = 0; n < 2; n++) {
        if (joystick_state.stick[n] != nullptr)
            SDL_JoystickClose(joystick_state.stick[n]);
        joystick_state.stick[n] = nullptr;
        joystick_state.looked[n] = 0;
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    joystick_state.sdl_open = 0;
}

// Host joystick n, opened on first use; null while it is missing.
static SDL_Joystick *joystick_open(int n)
{
    SDL_Joystick *j = joystick_state.stick[n];
    if (j != nullptr) {
        if (SDL_JoystickGetAttached(j))
            return j;
        SDL_JoystickClose(j);
        joystick_state.stick[n] = nullptr;
    }
    uint64_t now = platform_time_ns();
    if (joystick_state.looked[n] && now - joystick_state.looked_ns[n] < JOYSTICK_RESCAN_NS)
        return nullptr;
    joystick_state.looked[n] = 1;
    joystick_state.looked_ns[n] = now;
    if (n >= SDL_NumJoysticks())
        return nullptr;
    j = SDL_JoystickOpen(n);
    if (j != nullptr)
        joystick_state.looked[n] = 0;
    joystick_state.stick[n] = j;
    return j;
}

// The autofire period d: fire is on while bit 4 of clock / d is set.
static unsigned int joystick_autofire_divisor(SDL_Joystick *j, int port)
{
    // Z, V, U and R by setting; SDL numbers them 2, 5, 4 and 3.
    static const int sdl_axis[JOYSTICK_AUTOFIRE_AXIS_MAX + 1] = {-1, 2, 5, 4, 3};
    int axis = sdl_axis[joystick_state.autofire_axis[port - 1]];
    // A stick without that axis has it as no axis: the speed setting rules.
    if (axis < 0 || axis >= SDL_JoystickNumAxes(j))
        return (unsigned int)joystick_state.autofire_speed[port - 1] * 256u;
    unsigned int pos = (unsigned int)(SDL_JoystickGetAxis(j, axis) - JOYSTICK_AXIS_MIN);
    return pos * 8192u / (unsigned int)(JOYSTICK_AXIS_MAX - JOYSTICK_AXIS_MIN) + 1u;
}

static void joystick_poll(int n)
{
    int device = JOYDEV_HW1 + n;
    // Both ports on the same stick: port 1 follows it.
    int port = joystick_state.device[0] == device ? 1 : joystick_state.device[1] == device ? 2 : 0;
    if (port == 0)
        return;
    SDL_Joystick *j = joystick_open(n);
    if (j == nullptr)
        return;  // the port keeps its value
    const unsigned int quarter = (unsigned int)(JOYSTICK_AXIS_MAX - JOYSTICK_AXIS_MIN) / 4u;
    const int low = JOYSTICK_AXIS_MIN + (int)quarter;
    const int high = JOYSTICK_AXIS_MIN + 3 * (int)quarter;
    int x = SDL_JoystickGetAxis(j, 0);
    int y = SDL_JoystickGetAxis(j, 1);
    BYTE value = 0;
    if (x <= low)
        value |= JOYSTICK_LEFT;
    if (x >= high)
        value |= JOYSTICK_RIGHT;
    if (y <= low)
        value |= JOYSTICK_UP;
    if (y >= high)
        value |= JOYSTICK_DOWN;
    if (SDL_JoystickGetButton(j, 0)) {
        value |= JOYSTICK_FIRE;
    } else if (SDL_JoystickGetButton(j, 1)) {
        if ((maincpu_clk / joystick_autofire_divisor(j, port)) & 16)
            value |= JOYSTICK_FIRE;
    }
    joystick_set_value_absolute(port, value);
}

void joystick_update()
{
    if (!joystick_device_used(JOYDEV_HW1) && !joystick_device_used(JOYDEV_HW2) && !joystick_state.sdl_open)
        return;
    if (!joystick_sdl_open())
        return;
    SDL_JoystickUpdate();
    joystick_poll(0);
    joystick_poll(1);
}
