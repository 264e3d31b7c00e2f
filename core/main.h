// The machine-independent main program: start-up in a fixed order with a
// failure path for each step, the main program's setting and options, the
// exit handler. main() hands its arguments to main_program.
#pragma once

extern int melo_mode;     // SID-tune player mode
extern int console_mode;  // no window user interface

// -1 when start-up fails; never returns once the main CPU loop runs.
int main_program(int argc, char **argv);

int main_init_resources();
int main_init_cmdline_options();
char *main_decode_hex_escapes(const char *text);
int main_set_core_dump(int value, int param);
void main_exit_handler();
