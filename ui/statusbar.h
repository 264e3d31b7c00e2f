// The status bar under the picture of each windowed emulation window: a
// line of text, the datasette's state and counter while a tape is attached,
// and the track and LED of each drive whose status display is on.
//
// The state is shared by all bars and survives while no bar exists (full
// screen); a change redraws only the part that shows it. The bar has a
// fixed height, known before any layout. Colours are taken per drawing, so
// nothing is made in advance.
#pragma once

typedef struct _GtkWidget GtkWidget;

constexpr int STATUSBAR_HEIGHT = 22;
constexpr int STATUSBAR_PART_WIDTH = 110;
constexpr int STATUSBAR_MAX_PARTS = 4;
constexpr int STATUSBAR_TEXT_SIZE = 1024;

// The parts of a bar of a given width: part 0 the text, then the tape part
// while a tape is shown, then one part per enabled drive (unit 8 first).
struct StatusbarLayout {
    int parts;                          // 1 to 4
    int right[STATUSBAR_MAX_PARTS];     // right edge of each part
    int drive_part[2];                  // the part of each drive, -1 when not shown
    int slot_drive[2];                  // the drive each slot shows, -1 for none
};
void statusbar_compute_layout(int width, int tape_shown, int drive_mask, StatusbarLayout *layout);
// The counter as the tape part shows it ("%03i").
void statusbar_format_counter(int counter, char *buf, int size);
// The drive part's text ("%d: Track: %.1f").
void statusbar_format_track(int drive, double track, char *buf, int size);
// The font size (Pango units) that fits a text of text_width pixels, drawn
// at size, into box_width pixels: size itself when it fits.
int statusbar_fitted_font_size(int size, int text_width, int box_width);

// Appends a bar to the emulation window, below its picture.
void statusbar_create(GtkWidget *window);
// Destroys every bar (entering full screen).
void statusbar_destroy();
// STATUSBAR_HEIGHT while a bar exists, else 0.
int statusbar_get_height();
// The index-th bar (window-table order), or null.
GtkWidget *statusbar_get_widget(int index);

void statusbar_display_statustext(const char *text);
void statusbar_enable_drive_status(int drive_mask, int *led_colors);
void statusbar_display_drive_track(int drive, int base, double track);
void statusbar_display_drive_led(int drive, int state);
void statusbar_set_tape_status(int shown);
void statusbar_display_tape_motor_status(int motor);
void statusbar_display_tape_control_status(int control);
void statusbar_display_tape_counter(int counter);

// How many part redraws have been asked of the bars so far (tests).
long statusbar_redraw_count();
