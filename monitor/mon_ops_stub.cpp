// Commands whose modules are not built yet: each records its call (name and
// arguments, addresses in hexadecimal) and does nothing else. The
// checkpoint, memory, disassembler, label, disk and file modules replace
// these one by one.
#include <cstdarg>
#include <cstdlib>

#include "core/util.h"
#include "monitor/mon_ops.h"

// Collects the commands it receives as text lines in call order, so that a caller can look at what
// was asked for. The command functions format their arguments through mon_stub_record,
// mon_stub_calls shows the list and mon_stub_calls_clear empties it. Clearing labels and the two
// symbol lookups leave no entry.
static std::vector<std::string> mon_stub_log;

// The list stores its own copy, so the formatted text can be freed at once.
void mon_stub_record(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    mon_stub_log.emplace_back(text);
    free(text);
}

// Refers to the live list, not a copy: later commands add to it and a clear empties it.
const std::vector<std::string> &mon_stub_calls()
{
    return mon_stub_log;
}

void mon_stub_calls_clear()
{
    mon_stub_log.clear();
}

// A null text must not reach %s, where its effect is undefined.
static const char *mon_stub_text(const char *s)
{
    return s ? s : "(none)";
}

// Labels.
void mon_labels_clear(int /*memspace*/)
{
}

void mon_add_label(unsigned int addr, const char *name)
{
    // The address is logged in full, with its space above the lowest sixteen bits.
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
    // Null means that no label is known for the address.
    return nullptr;
}

int mon_symbol_table_lookup_addr(int /*memspace*/, const char * /*name*/)
{
    // No name is found; 0 would be a valid address.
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
    // Logs the operand in two parts: $30012 appears as 3 and 0x12. The -1 returned reports that
    // nothing was assembled.
    mon_stub_record("assemble(%s, %d, 0x%x)", mon_stub_text(mnemonic), operand >> 16, operand & 0xffff);
    return -1;
}
