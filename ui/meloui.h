// The SID-tune player's display hooks.
#pragma once

// Declares the calls through which a tune player reports a tune's texts, numbers, timing and chip
// model; they take plain values and hand nothing back except melo_ui_init's int.
int melo_ui_init();
void melo_ui_close();
void melo_ui_display_time(unsigned int seconds);
void melo_ui_display_irq_type(const char *text);
void melo_ui_display_name(const char *text);
void melo_ui_display_author(const char *text);
void melo_ui_display_copyright(const char *text);
void melo_ui_display_sync(int video_standard);
void melo_ui_display_sid_model(int model);
void melo_ui_display_tune_number(int number);
void melo_ui_display_default_tune(int number);
void melo_ui_display_number_of_tunes(int number);
