// The host mouse as the 1351. While Mouse is on and an emulation window is
// active, that window holds the pointer (a GDK pointer grab, never the
// keyboard) with a blank cursor. Once a frame the pointer's offset from the
// centre of the window's picture is the motion of that frame, one pixel one
// unit, and the pointer is warped back to the centre.
//
// Invariants:
// - The pointer is held only while Mouse is on and the shell says an
//   emulation window is active; the shell clears that whenever the window
//   loses the focus or a menu, box, dialog or the monitor takes over, so
//   the user is never left without a pointer.
// - The sums wrap in 32 bits (unsigned arithmetic) and are never reset.
// - The buttons write port 1's latched value directly each frame while the
//   pointer is held; when it is given back or the grab is lost, the two
//   button bits return to the port's own value, so a button held at that
//   moment does not stick.
// - Without a desktop, or on a display that cannot warp the pointer
//   (Wayland), nothing is held and the sums do not move.
#include "ui/mouse.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "machine/keyboard.h"
#include "ui/ui.h"

int mouse_x;
int mouse_y;

constexpr BYTE MOUSE_BUTTON_BITS = JOYSTICK_FIRE | JOYSTICK_UP;

static struct {
    int enabled;    // the Mouse setting
    int available;  // the pointer can be held on this display
    int acquired;
    GtkWidget *window;  // the emulation window that holds the pointer
    GdkCursor *blank;
} mouse_state;

static int mouse_set_enabled(int value, int /*param*/)
{
    mouse_state.enabled = value;
    mouse_set_acquire();
    return 0;
}

static const Resource mouse_resources[] = {
    resource_int("Mouse", 0, &mouse_state.enabled, mouse_set_enabled),
    RESOURCE_LIST_END,
};

int mouse_resources_init()
{
    return resources_register(mouse_resources);
}

static const CmdlineOption mouse_cmdline_options[] = {
    {"-mouse", SET_RESOURCE, 0, nullptr, 0, "Mouse", 1, nullptr,
     "Enable emulation of the 1351 proportional mouse"},
    {"+mouse", SET_RESOURCE, 0, nullptr, 0, "Mouse", 0, nullptr,
     "Disable emulation of the 1351 proportional mouse"},
    CMDLINE_LIST_END,
};

int mouse_cmdline_options_init()
{
    return cmdline_register_options(mouse_cmdline_options);
}

void mouse_init()
{
}

void mouse_set_data_format()
{
    mouse_state.available = 0;
    if (!ui_is_desktop())
        return;
    GdkDisplay *display = gdk_display_get_default();
    if (display == nullptr)
        return;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        mouse_state.available = 1;
        return;
    }
#endif
    // Wayland and the rest: a program can neither warp nor hold the pointer.
    log_debug("Can't set Mouse DataFormat");
}

int mouse_available()
{
    return mouse_state.available;
}

void mouse_add_motion(int dx, int dy)
{
    mouse_x = (int)((unsigned int)mouse_x + (unsigned int)dx);
    mouse_y = (int)((unsigned int)mouse_y + (unsigned int)dy);
}

static void mouse_set_buttons(BYTE bits)
{
    BYTE *latched = &keyboard_matrix.latched_joystick[1];
    *latched = (BYTE)((*latched & ~MOUSE_BUTTON_BITS) | bits);
}

/* ------------------------------------------------------------------------ */
/* Holding the pointer */

static GdkWindow *mouse_area_window(GtkWidget *window)
{
    GtkWidget *area = ui_get_canvas_area(window);
    return area != nullptr ? gtk_widget_get_window(area) : nullptr;
}

static GdkDevice *mouse_pointer()
{
    GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
    return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

static void mouse_warp_to_centre(GdkWindow *win, GdkDevice *pointer)
{
    int rx = 0, ry = 0;
    gdk_window_get_root_coords(win, gdk_window_get_width(win) / 2, gdk_window_get_height(win) / 2, &rx, &ry);
    gdk_device_warp(pointer, gdk_window_get_screen(win), rx, ry);
}

static void mouse_grab(GtkWidget *window)
{
    GdkWindow *win = mouse_area_window(window);
    GdkDevice *pointer = mouse_pointer();
    // Not mapped yet: the next frame tries again.
    if (win == nullptr || pointer == nullptr || !gdk_window_is_viewable(win))
        return;
    if (mouse_state.blank == nullptr)
        mouse_state.blank = gdk_cursor_new_for_display(gdk_window_get_display(win), GDK_BLANK_CURSOR);
    GdkGrabStatus status = gdk_seat_grab(gdk_device_get_seat(pointer), win, GDK_SEAT_CAPABILITY_POINTER,
                                         FALSE, mouse_state.blank, nullptr, nullptr, nullptr);
    if (status != GDK_GRAB_SUCCESS)
        return;  // another program holds it; the next frame tries again
    mouse_state.acquired = 1;
    mouse_state.window = window;
    // The first frame measures from the centre, not from where the pointer was.
    mouse_warp_to_centre(win, pointer);
}

// The pointer is no longer held: the button bits return to the port's own
// value, since the releases of buttons held now will not be seen.
static void mouse_forget()
{
    mouse_state.acquired = 0;
    mouse_state.window = nullptr;
    mouse_set_buttons(keyboard_matrix.joystick_value[1] & MOUSE_BUTTON_BITS);
}

static void mouse_release()
{
    if (!mouse_state.acquired)
        return;
    GdkDisplay *display = gdk_display_get_default();
    GdkDevice *pointer = mouse_pointer();
    if (pointer != nullptr)
        gdk_seat_ungrab(gdk_device_get_seat(pointer));
    gdk_display_flush(display);
    mouse_forget();
}

void mouse_set_acquire()
{
    if (!mouse_state.available)
        return;
    GtkWidget *active = ui_get_active_window();
    if (mouse_state.enabled && active != nullptr) {
        if (mouse_state.acquired && mouse_state.window == active)
            return;
        mouse_release();
        mouse_grab(active);
    } else {
        mouse_release();
    }
}

void mouse_update()
{
    if (!mouse_state.available)
        return;
    GdkDevice *pointer = mouse_pointer();
    // The grab ended behind our back (the window was unmapped, another grab
    // of this program): let go of the buttons and take it again; this frame
    // contributes nothing. No ungrab: it could end that other grab.
    if (mouse_state.acquired
        && (pointer == nullptr || !gdk_display_device_is_grabbed(gdk_display_get_default(), pointer)))
        mouse_forget();
    if (!mouse_state.acquired) {
        if (mouse_state.enabled && ui_get_active_window() != nullptr)
            mouse_grab(ui_get_active_window());
        return;
    }
    GdkWindow *win = mouse_area_window(mouse_state.window);
    if (win == nullptr)
        return;
    int x = 0, y = 0;
    GdkModifierType mask = (GdkModifierType)0;
    gdk_window_get_device_position(win, pointer, &x, &y, &mask);
    int dx = x - gdk_window_get_width(win) / 2;
    int dy = y - gdk_window_get_height(win) / 2;
    if (dx != 0 || dy != 0)
        mouse_warp_to_centre(win, pointer);
    mouse_add_motion(dx, dy);
    BYTE bits = 0;
    if (mask & GDK_BUTTON1_MASK)
        bits |= JOYSTICK_FIRE;
    if (mask & GDK_BUTTON3_MASK)
        bits |= JOYSTICK_UP;
    mouse_set_buttons(bits);
}

void mouse_close()
{
    mouse_release();
    mouse_state.available = 0;
}
