// The monitor's tool windows in this process: the monitor over the fake
// processors of the monitor tests, the desktop's window layer on the
// display, a setting "DriveTrueEmulation" of the test's own, and helpers to
// let the windows map, to paint a widget into an image and to press a mouse
// button on it.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "monitor/mon_fixture.h"
#include "ui/monwin.h"
#include "ui/montool.h"
#include "window_setup.h"

class ToolWindowFixture : public MonitorFixture {
protected:
    static inline bool ready = false;
    static inline int true_drive = 0;

    static int set_true_drive(int value, int)
    {
        true_drive = value;
        return 0;
    }

    static void SetUpTestSuite()
    {
        ready = window_setup_start();
        static const Resource drive_resources[] = {
            resource_int("DriveTrueEmulation", 0, &true_drive, set_true_drive),
            RESOURCE_LIST_END,
        };
        if (ready)
            resources_register(drive_resources);
    }

    void SetUp() override
    {
        DISPLAY_REQUIRE(ready, "the window tests");
        MonitorFixture::SetUp();
        resources_set_value("DriveTrueEmulation", 0);
        resources_set_value("MonitorDimensions", "");
    }

    void TearDown() override
    {
        if (!ready)
            return;
        monitor_window_close();
        pump();
        MonitorFixture::TearDown();
    }

    static void pump()
    {
        while (gtk_events_pending())
            gtk_main_iteration();
    }

    // Pumps until the condition holds, for at most 5 s.
    template <class Condition>
    static bool pump_until(Condition condition)
    {
        gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (!condition() && g_get_monotonic_time() < end) {
            pump();
            g_usleep(2000);
        }
        return condition();
    }

    // The widget as it paints now, 0xRRGGBB per pixel.
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x] & 0xffffff; }
        // Whether a pixel of the rectangle is clearly red (red text on white
        // blends to pink, black text to grey).
        bool has_red(int x0, int y0, int x1, int y1) const
        {
            for (int y = y0; y < y1 && y < height; y++) {
                for (int x = x0; x < x1 && x < width; x++) {
                    uint32_t p = at(x, y);
                    int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
                    if (r > g + 80 && r > b + 80)
                        return true;
                }
            }
            return false;
        }
    };
    static Picture paint(GtkWidget *widget)
    {
        Picture p;
        p.width = gtk_widget_get_allocated_width(widget);
        p.height = gtk_widget_get_allocated_height(widget);
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
        cairo_t *cr = cairo_create(surface);
        gtk_widget_draw(widget, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        int stride = cairo_image_surface_get_stride(surface);
        const unsigned char *data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < p.height; y++) {
            for (int x = 0; x < p.width; x++)
                p.pixels.push_back(*(const uint32_t *)(data + (size_t)y * stride + 4 * (size_t)x));
        }
        cairo_surface_destroy(surface);
        return p;
    }

    static void press(GtkWidget *widget, int button, int x, int y)
    {
        GdkEvent *e = gdk_event_new(GDK_BUTTON_PRESS);
        e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        e->button.send_event = TRUE;
        e->button.time = GDK_CURRENT_TIME;
        e->button.x = x;
        e->button.y = y;
        e->button.button = (guint)button;
        GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
        gdk_event_set_device(e, gdk_seat_get_pointer(seat));
        gtk_widget_event(widget, e);
        gdk_event_free(e);
    }

    // Opens the monitor's frame and a new tool window from its command
    // (42012 registers, 42014 disassembly), mapped.
    static GtkWidget *open_tool(int command)
    {
        if (monwin_get_frame() == nullptr)
            monitor_window_open();
        if (monwin_command(command) < 0)
            return nullptr;
        GtkWidget *tool = monwin_get_tools().front();
        pump_until([&] { return gtk_widget_get_mapped(tool); });
        return tool;
    }
};
