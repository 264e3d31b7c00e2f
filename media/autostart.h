// Autostart: start a program from a disk image, a tape image, a snapshot, a
// cartridge or a program file with one action. The machine is reset; once
// per frame the screen is read to see whether BASIC waits for input, and
// LOAD and RUN are typed into the keyboard buffer as a user would type them
// (a cartridge starts itself).
#pragma once

#include "core/types.h"

// States of the autostart sequence.
constexpr int AUTOSTART_NONE = 0;
constexpr int AUTOSTART_ERROR = 1;  // turned off
constexpr int AUTOSTART_HASTAPE = 2;
constexpr int AUTOSTART_PRESSPLAYONTAPE = 3;
constexpr int AUTOSTART_LOADINGTAPE = 4;
constexpr int AUTOSTART_HASDISK = 5;
constexpr int AUTOSTART_LOADINGDISK = 6;
constexpr int AUTOSTART_HASSNAPSHOT = 7;
constexpr int AUTOSTART_DONE = 8;

// min_cycles 0 leaves autostart off. handle_tde: true drive emulation is
// switched off around a disk load. The addresses are the Kernal's cursor
// blink flag, line pointer, cursor column and line length (a negative
// lnmx is the line length itself). 0, or -1 when the log cannot be opened.
int autostart_init(Clock min_cycles, int handle_tde, int blnsw, int pnt, int pntr, int lnmx);
// Once per frame, from the machine's vsync hook.
void autostart_advance();
// The machine's reset hook: a reset autostart did not ask for cancels it.
void autostart_reset();
void autostart_disable();
// 0 or -1; logs what it recognised or why it could not.
int autostart_autodetect(const char *path, const char *program_name, int program_number, int load_only);
int autostart_disk(const char *path, const char *program_name, int program_number, int load_only);
// 0; -1 when the file is no tape image; -2 when it begins as one but
// cannot be used (the reason is logged).
int autostart_tape(const char *path, const char *program_name, int program_number, int load_only);
// 0; -1 when the file is no snapshot; -2 when it is one that cannot be
// used (the reason is logged).
int autostart_snapshot(const char *path);
// A CRT file is plugged in and the machine reset to start from it: 0; -1
// when the file is no CRT file; -2 when it is one that was refused (the
// reason is logged).
int autostart_cartridge(const char *path);
int autostart_prg(const char *path, int load_only);
// From what is already attached: 1 tape, 8 disk. The new state, or -1.
int autostart_device(int num);
// 0 match, 1 other text (autostart gives up), 2 not yet.
int autostart_check_screen_text(const char *text, int on_cursor_line);
int autostart_get_state();

void autostart_disk_attention_callback();
void autostart_disk_eof_callback();
void autostart_load_snapshot_trap(WORD addr, void *data);
