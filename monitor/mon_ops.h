// The monitor's commands as the parser's actions call them: checkpoints,
// memory and state commands, the disassembler, labels, disk, file and
// recording commands. Addresses are full monitor addresses (space << 16 |
// location, MONITOR_NO_ADDRESS when not given); the caller keeps ownership
// of the texts it passes.
#pragma once

#include "monitor/mon_internal.h"

// Checkpoints.
void mon_checkpoints_init();
int mon_breakpoint_add_checkpoint(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                                  int temporary);
void mon_switch_checkpoint(int state, int number);
void mon_set_ignore_count(int number, int count);
// Takes the tree over.
void mon_set_checkpoint_condition(int number, ConditionNode *cnode);
void mon_set_checkpoint_command(int number, const char *command);
void mon_delete_checkpoint(int number);
void mon_print_all_checkpoints();
// The commands' form prints the new checkpoint; -1 when the start is no
// valid memory space.
int mon_create_checkpoint(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                          int temporary, int print);
// Hits so far, or -1 for no such checkpoint.
int mon_checkpoint_hit_count(int number);
// For the disassembly view: the first breakpoint whose range holds the
// address. State 0 none, 1 disabled, 2 enabled.
int mon_breakpoint_state(unsigned int addr);
void mon_breakpoint_set(unsigned int addr);
void mon_breakpoint_unset(unsigned int addr);
void mon_breakpoint_enable(unsigned int addr);
void mon_breakpoint_disable(unsigned int addr);

// Memory and monitor state.
void mon_memory_display(int radix, unsigned int start, unsigned int end);
void mon_memory_display_data(unsigned int start, unsigned int end, int width, int height);
void mon_display_io_regs();
void mon_show_screen();
void mon_memory_fill(unsigned int start, unsigned int end);
void mon_memory_move(unsigned int start, unsigned int end, unsigned int dest);
void mon_memory_compare(unsigned int start, unsigned int end, unsigned int dest);
void mon_memory_hunt(unsigned int start, unsigned int end);
void mon_print_convert(int value);
void mon_jump(unsigned int addr);
void mon_bank(int memspace, const char *name);
void mon_change_dir(const char *path);
void mon_stack_up(int count);
void mon_stack_down(int count);

// Disassembler and processor.
// One instruction as text, in a buffer that the next call overwrites.
const char *mon_disassemble_to_string(unsigned int addr, BYTE opcode, BYTE p1, BYTE p2, BYTE p3, int *length);
// Prints the line (and a label line above it); returns the length.
int mon_disassemble_instruction(unsigned int addr);
void mon_disassemble_lines(unsigned int start, unsigned int end);
void mon_set_cpu_type(const char *name);

// The 6502's description.
int mon_cpu6502_instr_length(int addr_mode, BYTE opcode, BYTE operand);
const MonitorOpcodeInfo *mon_cpu6502_opcode_info(BYTE opcode, BYTE p1, BYTE p2);
int mon_cpu6502_assemble(const char *mnemonic, int operand);
DWORD mon_cpu6502_register_get(int memspace, int reg);
void mon_cpu6502_register_set(int memspace, int reg, WORD value);
void mon_cpu6502_register_print(int memspace);
MonitorRegisterEntry *mon_cpu6502_register_list_get(int memspace);
void mon_cpu6502_register_list_set(MonitorRegisterEntry *list, int memspace);

// Labels.
void mon_labels_clear(int memspace);
void mon_add_label(unsigned int addr, const char *name);
void mon_remove_label(int memspace, const char *name);
void mon_print_symbol_table(int memspace);
void mon_save_symbol_table(int memspace, const char *filename);
const char *mon_symbol_table_lookup_name(int memspace, WORD addr);
int mon_symbol_table_lookup_addr(int memspace, const char *name);

// Disk, files, recording, snapshots.
void mon_block_cmd(int write, int track, int sector, unsigned int addr);
void mon_execute_disk_command(const char *text);
void mon_load_file(const char *filename, unsigned int addr, int raw);
void mon_save_file(const char *filename, unsigned int start, unsigned int end, int raw);
void mon_verify_file(const char *filename, unsigned int addr);
void mon_record_commands(const char *filename);
void mon_end_recording();
void mon_dump(const char *filename);
void mon_undump(const char *filename);
