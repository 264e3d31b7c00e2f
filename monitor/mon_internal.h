// What the monitor's own modules share: the one MonitorState, the byte
// access to the memory spaces, address completion, output and the commands
// the parser's actions call. Nothing outside monitor/ (and its tests)
// includes this file.
#pragma once

#include <csignal>
#include <cstdio>

#include "monitor/monitor.h"

struct Console;
struct ConditionNode;

enum MonitorRadix { e_text = 0, e_hexadecimal = 1, e_decimal = 2, e_octal = 3, e_binary = 4 };

constexpr int MON_WATCH_QUEUE_SIZE = 9;
constexpr int MON_DATA_LIST_SIZE = 256;

struct MonitorState {
    MonitorInterface *interfaces[MONITOR_NUM_MEMSPACES];
    int default_memspace;
    unsigned int dot_addr[MONITOR_NUM_MEMSPACES];
    int registers_changed[MONITOR_NUM_MEMSPACES];
    int exit_request;  // 0 stay, 1 leave, 2 quit the program
    int in_monitor;
    int window_closed;  // 1: open a new window at the next entry; 0: resume the kept one
    volatile sig_atomic_t stop_output;
    int show_pc_line;

    // The CPU's clock when the monitor was last left: a step hook called
    // at that same clock comes before the instruction at PC has run (the
    // monitor was entered from a breakpoint in the same pass) and must not
    // count it.
    int left_clock_valid[MONITOR_NUM_MEMSPACES];
    Clock left_clock[MONITOR_NUM_MEMSPACES];
    int steps_to_go;
    int next_mode;
    int step_depth;

    WORD watch_load[MONITOR_NUM_MEMSPACES][MON_WATCH_QUEUE_SIZE];
    WORD watch_store[MONITOR_NUM_MEMSPACES][MON_WATCH_QUEUE_SIZE];
    int watch_load_count[MONITOR_NUM_MEMSPACES];
    int watch_store_count[MONITOR_NUM_MEMSPACES];
    int watch_loads_pending;
    int watch_stores_pending;

    int default_radix;
    int sidefx;
    int asm_mode;
    unsigned int asm_address;
    BYTE data_list[MON_DATA_LIST_SIZE];
    int data_list_length;

    MonitorCpuType **cpu_types;  // null-terminated copy of the registered list
    MonitorCpuType current_cpu;

    char *last_command;
    char *pending_command;  // a copy of what the window handed over
    char *playback_name;    // a playback asked for by the last command
    int playback_labels;    // it is a label file: only label lines run
    int in_playback;
    FILE *recording;
    char *recording_name;

    char *directory;  // the monitor's own working directory; null: the process's
    Console *console;
    struct sigaction saved_sigint;
};

extern MonitorState mon_state;

// The prompt prefix ("C", "8", "9", "default") and message name ("Computer").
const char *mon_memspace_prefix(int memspace);
const char *mon_memspace_name(int memspace);

int mon_out(const char *format, ...) __attribute__((format(printf, 1, 2)));
void mon_stop_output();

BYTE mon_get_mem_val(int memspace, WORD addr);
void mon_set_mem_val(int memspace, WORD addr, BYTE value);
int mon_check_drive_memspace(int unit);
long mon_evaluate_address_range(unsigned int *start, unsigned int *end, int must_be_range, WORD default_len);
void mon_evaluate_default_addr(unsigned int *addr);
int mon_inc_addr_location(unsigned int *addr, unsigned int amount);
int mon_is_valid_addr(unsigned int addr);

// Mask bits of a space; the CPU's monitor request follows the mask.
void mon_memspace_mask_add(int memspace, unsigned int bits);
void mon_memspace_mask_remove(int memspace, unsigned int bits);

// A file name of a monitor command, relative names taken from the
// monitor's own directory. A new string.
char *mon_resolve_path(const char *name);
// Opens a file that save, bsave and save_labels write. An existing file is
// replaced only by mon_save_close with every byte written, so a save that
// fails leaves it whole; a new file keeps the bytes written before a
// failure. *temp is the temporary (null when the file is written in place).
FILE *mon_save_open(const char *path, char **temp);
// Closes what mon_save_open opened; -1 when any write (ok 0) or the close
// failed.
int mon_save_close(FILE *f, char **temp, const char *path, int ok);

// The command loop's pieces.
char *mon_get_command_line();
int mon_process_line(const char *line);
void mon_print_prompt();
void mon_set_command(Console *console, const char *text, void (*wakeup)());
void mon_playback_init(const char *name, int labels_only);

// Commands of the core.
void mon_instructions_step(int count);
void mon_instructions_next(int count);
void mon_instruction_return();
void mon_start_assemble_mode(unsigned int addr);
void mon_print_radix();
void mon_set_radix(int radix);
void mon_set_sidefx(int toggle);
void mon_print_sidefx();
void mon_set_default_device(int memspace);
void mon_system_command(const char *text);

// The parser (mon_parse.y) and the scanner (mon_lex.l).
void mon_parse_and_execute(const char *line);
int mon_resolve_number(int kind, const char *text);
// The digits (up to the first that is not one of the base) as a 32-bit
// value; -1 when they need more than 32 bits.
int mon_number_from_digits(const char *digits, int base, int *value);
void mon_lex_start_buffer(char *buffer, size_t size);
void mon_lex_free_buffer();
int mon_lex_error_column();
void mon_lex_request_reset();
int mon_lex_assemble_pending();
// Set when the line held a number the scanner could not take (beyond 32
// bits): it ended the parse there.
int mon_lex_number_too_large();

// Data list of fill, hunt and ">".
void mon_add_number_to_buffer(int number);
void mon_add_string_to_buffer(char *text);
void mon_clear_buffer();

// Condition trees of checkpoints.
struct ConditionNode {
    int op;  // 0 leaf, 1..8 "==" "!=" ">" "<" ">=" "<=" "&&" "||"
    int value;
    unsigned int reg_num;  // memory space << 16 | register
    int is_reg;
    int is_parenthized;
    ConditionNode *child1;
    ConditionNode *child2;
};
int mon_evaluate_conditional(ConditionNode *cnode);
void mon_print_conditional(ConditionNode *cnode);
void mon_delete_conditional(ConditionNode *cnode);
