// Full screen: an emulation window over a whole monitor, without its menu
// bar, status bar and pointer, the picture centred on black.
//
// The host's display mode never changes: each monitor is one driver (the
// primary monitor the default) offering one mode, its current size at 32
// bits per pixel and its refresh rate. The five Fullscreen settings choose
// among these, and validation corrects them to an offered mode.
//
// Message boxes and dialogs are bracketed by fullscreen_suspend and
// fullscreen_resume: nested brackets leave full screen once, at the
// outermost suspend, and return once, at the outermost resume.
#pragma once

typedef struct _GtkWidget GtkWidget;

struct FullscreenDriver {
    FullscreenDriver *next;
    int is_default;     // the primary monitor
    char *description;  // heap text
};

struct FullscreenMode {
    FullscreenMode *next;
    int driver;  // index in the driver list
    int width;
    int height;
    int bitdepth;
    int refreshrate;  // Hz, 0 when not known
};

// Builds the driver and mode lists once from the monitors of the display
// (nothing without a window system).
void fullscreen_enumerate();
const FullscreenDriver *fullscreen_get_drivers();
const FullscreenMode *fullscreen_get_modes();

// Corrects the five values in place to a mode of the list; -1 (values left
// alone) when the list is empty.
int fullscreen_validate_mode_in(const FullscreenMode *modes, int *driver, int *width, int *height,
                                int *bitdepth, int *refreshrate);
int fullscreen_validate_mode(int *driver, int *width, int *height, int *bitdepth, int *refreshrate);

// 0, or -1 when the window has no canvas or no monitor is known.
int fullscreen_enter(GtkWidget *window);
void fullscreen_leave(GtkWidget *window);
void fullscreen_toggle(GtkWidget *window);
void fullscreen_suspend(GtkWidget *window);
void fullscreen_resume(GtkWidget *window);
int fullscreen_is_enabled();
void fullscreen_get_mode(int *width, int *height, int *bitdepth, int *refreshrate);
// The suspension depth (0 unless inside a bracket).
int fullscreen_suspension_depth();
// 1 while the window shows full screen now.
int fullscreen_is_active(GtkWidget *window);

// The switch itself, replaced by tests that count the switches.
struct FullscreenOps {
    int (*enter)(GtkWidget *window);
    void (*leave)(GtkWidget *window);
};
extern FullscreenOps fullscreen_ops;
void fullscreen_ops_reset();

// Tests give their own lists (the caller keeps them; none is freed).
void fullscreen_use_lists(FullscreenDriver *drivers, FullscreenMode *modes);

// One entry of a choice list of the settings page, kept sorted by value
// (ascending, a new entry after those of equal value).
struct FullscreenChoice {
    FullscreenChoice *next;
    FullscreenChoice *previous;
    char *text;  // heap text
    int value;
};
// The distinct depths of the driver's modes, as decimal text.
FullscreenChoice *fullscreen_build_depth_list(const FullscreenMode *modes, int driver);
// The distinct sizes of the driver's modes of that depth: "%dx%d", value
// width * 65536 + height.
FullscreenChoice *fullscreen_build_resolution_list(const FullscreenMode *modes, int driver, int bitdepth);
// "Default" (0), then the distinct refresh rates of the modes of that
// driver, depth and size.
FullscreenChoice *fullscreen_build_refresh_list(const FullscreenMode *modes, int driver, int bitdepth, int width,
                                                int height);
void fullscreen_free_choices(FullscreenChoice *list);

// The full-screen page of the video settings sheet (ui/uipropsheet.h): its
// builder text (combo boxes 1321 driver, 1323 depth, 1322 resolution, 1324
// refresh rate) and its page procedure. On opening it takes the five
// Fullscreen settings as its working values; a choice in a list takes the
// new value and refreshes the page, so the other lists follow; OK writes
// the working values. They take effect at the next switch to full screen.
extern const char fullscreen_settings_dialog_text[];
typedef struct _GtkBuilder GtkBuilder;
int fullscreen_settings_dialog_proc(GtkBuilder *form, int event, int unit);
// Validates the working values and fills the four lists from them.
void fullscreen_dialog_refresh(GtkBuilder *form);
