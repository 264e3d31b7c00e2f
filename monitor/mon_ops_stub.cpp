// Commands whose modules are not built yet: each records its call (name and
// arguments, addresses in hexadecimal) and does nothing else. The
// checkpoint, memory, disassembler, label, disk and file modules replace
// these one by one.
#include <cstdarg>
#include <cstdlib>

#include "core/util.h"
#include "monitor/mon_ops.h"

static std::vector<std::string> mon_stub_log;

void mon_stub_record(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    mon_stub_log.emplace_back(text);
    free(text);
}

const std::vector<std::string> &mon_stub_calls()
{
    return mon_stub_log;
}

void mon_stub_calls_clear()
{
    mon_stub_log.clear();
}

static const char *mon_stub_text(const char *s)
{
    return s ? s : "(none)";
}

// Checkpoints.
static int mon_stub_checkpoint_number;

void mon_checkpoints_init()
{
    mon_stub_checkpoint_number = 1;
}

int mon_check_checkpoint(int /*memspace*/, WORD /*addr*/, MonitorCheckpointList * /*list*/)
{
    return 0;
}

int mon_breakpoint_add_checkpoint(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                                  int temporary)
{
    mon_stub_record("checkpoint(0x%x, 0x%x, %d, %d, %d, %d)", start, end, trace, watch_load, watch_store,
                    temporary);
    if (temporary)
        mon_state.exit_request = 1;
    return mon_stub_checkpoint_number++;
}

void mon_switch_checkpoint(int state, int number)
{
    mon_stub_record("switch(%d, %d)", state, number);
}

void mon_set_ignore_count(int number, int count)
{
    mon_stub_record("ignore(%d, %d)", number, count);
}

// The tree as nested parentheses: (op left right), leaves as numbers or
// registers r<space>:<number>; a parenthesised node is marked with "p".
static std::string mon_stub_tree(const ConditionNode *c)
{
    if (c == nullptr)
        return "-";
    std::string s;
    if (c->op == 0) {
        char *t = c->is_reg ? util_format("r%u:%u", c->reg_num >> 16, c->reg_num & 0xffff)
                            : util_format("%d", c->value);
        s = t;
        free(t);
    } else {
        char *t = util_format("(%d %s %s)", c->op, mon_stub_tree(c->child1).c_str(), mon_stub_tree(c->child2).c_str());
        s = t;
        free(t);
    }
    return c->is_parenthized ? "p" + s : s;
}

void mon_set_checkpoint_condition(int number, ConditionNode *cnode)
{
    mon_stub_record("condition(%d, %s)", number, mon_stub_tree(cnode).c_str());
    mon_delete_conditional(cnode);
}

void mon_set_checkpoint_command(int number, const char *command)
{
    mon_stub_record("command(%d, %s)", number, mon_stub_text(command));
}

void mon_delete_checkpoint(int number)
{
    mon_stub_record("delete(%d)", number);
}

void mon_print_all_checkpoints()
{
    mon_stub_record("print_checkpoints()");
}

// Memory and state.
static std::string mon_stub_data_list()
{
    std::string s;
    for (int i = 0; i < mon_state.data_list_length; i++) {
        char *t = util_format("%s%02x", i ? " " : "", mon_state.data_list[i]);
        s += t;
        free(t);
    }
    return s;
}

void mon_memory_display(int radix, unsigned int start, unsigned int end)
{
    mon_stub_record("display(%d, 0x%x, 0x%x)", radix, start, end);
}

void mon_memory_display_data(unsigned int start, unsigned int end, int width, int height)
{
    mon_stub_record("display_data(0x%x, 0x%x, %d, %d)", start, end, width, height);
}

void mon_display_io_regs()
{
    mon_stub_record("io()");
}

void mon_show_screen()
{
    mon_stub_record("screen()");
}

void mon_memory_fill(unsigned int start, unsigned int end)
{
    mon_stub_record("fill(0x%x, 0x%x, [%s])", start, end, mon_stub_data_list().c_str());
    mon_clear_buffer();
}

void mon_memory_move(unsigned int start, unsigned int end, unsigned int dest)
{
    mon_stub_record("move(0x%x, 0x%x, 0x%x)", start, end, dest);
}

void mon_memory_compare(unsigned int start, unsigned int end, unsigned int dest)
{
    mon_stub_record("compare(0x%x, 0x%x, 0x%x)", start, end, dest);
}

void mon_memory_hunt(unsigned int start, unsigned int end)
{
    mon_stub_record("hunt(0x%x, 0x%x, [%s])", start, end, mon_stub_data_list().c_str());
    mon_clear_buffer();
}

void mon_print_convert(int value)
{
    mon_stub_record("convert(%d)", value);
}

void mon_jump(unsigned int addr)
{
    mon_stub_record("goto(0x%x)", addr);
    mon_state.exit_request = 1;
}

void mon_bank(int memspace, const char *name)
{
    mon_stub_record("bank(%d, %s)", memspace, mon_stub_text(name));
}

void mon_change_dir(const char *path)
{
    mon_stub_record("cd(%s)", mon_stub_text(path));
}

void mon_stack_up(int count)
{
    mon_stub_record("up(%d)", count);
}

void mon_stack_down(int count)
{
    mon_stub_record("down(%d)", count);
}

// Disassembler.
int mon_disassemble_instruction(unsigned int addr)
{
    mon_stub_record("disassemble_instruction(0x%x)", addr);
    return 1;
}

void mon_disassemble_lines(unsigned int start, unsigned int end)
{
    mon_stub_record("disassemble(0x%x, 0x%x)", start, end);
}

void mon_set_cpu_type(const char *name)
{
    mon_stub_record("cpu(%s)", mon_stub_text(name));
}

// Labels.
void mon_labels_clear(int /*memspace*/)
{
}

void mon_add_label(unsigned int addr, const char *name)
{
    mon_stub_record("add_label(0x%x, %s)", addr, mon_stub_text(name));
}

void mon_remove_label(int memspace, const char *name)
{
    mon_stub_record("remove_label(%d, %s)", memspace, mon_stub_text(name));
}

void mon_print_symbol_table(int memspace)
{
    mon_stub_record("show_labels(%d)", memspace);
}

void mon_save_symbol_table(int memspace, const char *filename)
{
    mon_stub_record("save_labels(%d, %s)", memspace, mon_stub_text(filename));
}

const char *mon_symbol_table_lookup_name(int /*memspace*/, WORD /*addr*/)
{
    return nullptr;
}

int mon_symbol_table_lookup_addr(int /*memspace*/, const char * /*name*/)
{
    return -1;
}

// Disk, files, recording.
void mon_block_cmd(int write, int track, int sector, unsigned int addr)
{
    mon_stub_record("block(%d, %d, %d, 0x%x)", write, track, sector, addr);
}

void mon_execute_disk_command(const char *text)
{
    mon_stub_record("disk(%s)", mon_stub_text(text));
}

void mon_load_file(const char *filename, unsigned int addr, int raw)
{
    mon_stub_record("load(%s, 0x%x, %d)", mon_stub_text(filename), addr, raw);
}

void mon_save_file(const char *filename, unsigned int start, unsigned int end, int raw)
{
    mon_stub_record("save(%s, 0x%x, 0x%x, %d)", mon_stub_text(filename), start, end, raw);
}

void mon_verify_file(const char *filename, unsigned int addr)
{
    mon_stub_record("verify(%s, 0x%x)", mon_stub_text(filename), addr);
}

void mon_record_commands(const char *filename)
{
    mon_stub_record("record(%s)", mon_stub_text(filename));
}

void mon_end_recording()
{
    mon_stub_record("stop()");
}

void mon_dump(const char *filename)
{
    mon_stub_record("dump(%s)", mon_stub_text(filename));
}

void mon_undump(const char *filename)
{
    mon_stub_record("undump(%s)", mon_stub_text(filename));
}

// Assembler.
int mon_cpu6502_assemble(const char *mnemonic, int operand)
{
    mon_stub_record("assemble(%s, %d, 0x%x)", mon_stub_text(mnemonic), operand >> 16, operand & 0xffff);
    return -1;
}
