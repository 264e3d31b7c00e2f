// The menu bar and the accelerators of an emulation window.
//
// The menu bar is built from one table (the "&" of an item's text marks its
// mnemonic, the text after "\t" is the shortcut shown beside it); each item
// hands its command number to ui_dispatch_command. Switches and choices are
// check items; choices that may show no tick are drawn as radio items. The
// ticks and the greyed-out items are set each time a menu opens.
//
// The accelerators are closures on the window's own accelerator group, not
// bound to menu items, so they still act while the menu bar is hidden (full
// screen); they arrive as command + UI_ACCELERATOR_FLAG.
//
// While a menu is open the emulation stands still, as a menu loop would
// hold it: the per-frame pump waits until the menu closes.
#pragma once

typedef struct _GtkWidget GtkWidget;

// Builds the window's menu bar (returned, not yet packed) and installs its
// accelerator group on the window.
GtkWidget *ui_menu_create(GtkWidget *window);
void ui_menu_bar_set_visible(GtkWidget *window, int visible);
int ui_menu_bar_visible(GtkWidget *window);
// Sets every tick and the sensitivity of every item of the window's menu.
void ui_update_menu_checks(GtkWidget *window);
// 1 from the opening of a menu until the menu bar lets go.
int ui_menu_is_open();
// The exit handler: releases the accelerator groups.
void ui_menu_shutdown();

// An item's text split into the label with its mnemonic ("_" form, a
// literal "_" doubled) and the shortcut text (empty when none).
void ui_menu_split_text(const char *text, char *label, int label_size, char *shortcut, int shortcut_size);

// The item of a command in the window's menu (tests), or null.
GtkWidget *ui_menu_find_item(GtkWidget *window, int command);
// The window's menu bar (tests), or null.
GtkWidget *ui_menu_get_bar(GtkWidget *window);
