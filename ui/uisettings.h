// The settings dialogs of the SID, the sound output, the joysticks (with the
// key set editor and its key capture box), the datasette, the VIC-II and the
// RAM expansion unit.
//
// Each runs modal to its owner (the emulation window) to the end. It reads
// the settings when it opens and writes them on OK; the few controls that act
// at once (SID model, stereo SID and Mirel switches, the sound driver, the
// browse and key set buttons) have done so already, and Cancel does not undo
// them. Without a window system they do nothing.
#pragma once

typedef struct _GtkWidget GtkWidget;

void ui_sid_settings_dialog(GtkWidget *owner);
void ui_sound_settings_dialog(GtkWidget *owner);
void ui_joystick_settings_dialog(GtkWidget *owner);
void ui_datasette_settings_dialog(GtkWidget *owner);
void ui_vicii_settings_dialog(GtkWidget *owner);
void ui_reu_settings_dialog(GtkWidget *owner);

// The key set editor of set 0 (A) or 1 (B), opened by the joystick dialog.
void ui_keyset_dialog(GtkWidget *owner, int set);
