// The disassembler: one instruction as text through the current CPU type's
// opcode table, the "d" command, and the "cpu" command that chooses the
// type. Operand labels always come from the computer's label table; the
// label line above an instruction comes from the instruction's own space.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"
#include "monitor/mon_window.h"

// Turns bytes in memory into instruction text by asking the current CPU type for mnemonic, mode
// and length, then formatting the operand by mode. mon_disassemble_lines walks a range and calls
// mon_disassemble_instruction, which fetches the bytes and prints what mon_disassemble_to_string
// builds. Operands go through this lookup, where null means that the number is shown instead.
// mon_set_cpu_type replaces mon_state.current_cpu, which later decoding then uses.
static const char *mon_operand_label(WORD value)
{
    return mon_symbol_table_lookup_name(e_comp_space, value);
}

// Appends to buf: the label's form when the value has a label, else the
// number's form.
static void mon_append_operand(char *buf, size_t size, const char *label_form, const char *number_form, WORD value)
{
    // Both forms are format strings with a single conversion, a string for the label and a hex
    // number for the value. Text that does not fit is cut off at the end of the buffer.
    size_t used = strlen(buf);
    const char *label = mon_operand_label(value);
    if (label)
        snprintf(buf + used, size - used, label_form, label);
    else
        snprintf(buf + used, size - used, number_form, value);
}

// The result lies in a static buffer that the next call overwrites, so use or copy it first.
// Operand bytes beyond the instruction's length do not show in the byte column, and length may be
// null.
const char *mon_disassemble_to_string(unsigned int addr, BYTE opcode, BYTE p1, BYTE p2, BYTE p3, int *length)
{
    static char buf[128];
    const MonitorCpuType &cpu = mon_state.current_cpu;
    const MonitorOpcodeInfo *info = cpu.opcode_info(opcode, p1, p2);
    int mode = info->addr_mode;
    int len = cpu.instr_length(mode, opcode, p1);
    const char *m = info->mnemonic;
    switch (len) {
    case 1: snprintf(buf, sizeof(buf), "%02X         %s", opcode, m); break;
    case 2: snprintf(buf, sizeof(buf), "%02X %02X      %s", opcode, p1, m); break;
    case 3: snprintf(buf, sizeof(buf), "%02X %02X %02X   %s", opcode, p1, p2, m); break;
    case 4: snprintf(buf, sizeof(buf), "%02X %02X %02X %02X %s", opcode, p1, p2, p3, m); break;
    default:
        mon_out("Invalid opcode length: %d\n", len);
        snprintf(buf, sizeof(buf), "            %s", m);
        break;
    }
    size_t used = strlen(buf);
    char *end = buf + used;
    size_t room = sizeof(buf) - used;
    // Operands are stored low byte first: $34 $12 gives $1234. word2 serves modes 15 and 16, whose
    // address begins one byte later.
    WORD word = (WORD)(p1 | p2 << 8);
    WORD word2 = (WORD)(p2 | p3 << 8);
    static const char *const regs[] = {" B",  " C",  " D",  " E",  " H",  " IXH", " IYH", " L",
                                       " IXL", " IYL", " AF", " BC", " DE", " HL", " IX",  " IY",
                                       " SP", " (BC)", " (DE)", " (HL)", " (IX)", " (IY)", " (SP)"};
    switch (mode) {
    case 0: break;
    case 1: snprintf(end, room, " A"); break;
    case 2: snprintf(end, room, " #$%02X", p1); break;
    case 3: snprintf(end, room, " $%02X", p1); break;
    case 4: mon_append_operand(buf, sizeof(buf), " %s,X", " $%02X,X", p1); break;
    case 5: mon_append_operand(buf, sizeof(buf), " %s,Y", " $%02X,Y", p1); break;
    case 6:
        // A label one byte below is used only when the address has none itself: with a label on
        // $0314, $0315 is shown as that label followed by +1.
        if (mon_operand_label(word) == nullptr && mon_operand_label((WORD)(word - 1)) != nullptr)
            snprintf(end, room, " %s+1", mon_operand_label((WORD)(word - 1)));
        else
            mon_append_operand(buf, sizeof(buf), " %s", " $%04X", word);
        break;
    case 7: mon_append_operand(buf, sizeof(buf), " %s,X", " $%04X,X", word); break;
    case 8: mon_append_operand(buf, sizeof(buf), " %s,Y", " $%04X,Y", word); break;
    case 9: mon_append_operand(buf, sizeof(buf), " (%s)", " ($%04X)", word); break;
    case 10: mon_append_operand(buf, sizeof(buf), " (%s,X)", " ($%02X,X)", p1); break;
    case 11: mon_append_operand(buf, sizeof(buf), " (%s),Y", " ($%02X),Y", p1); break;
    case 12: {
        // The offset is signed and counts from the end of the two-byte branch. At $1000, an
        // operand of $FE is -2 and gives $1000; the cast wraps the target to 16 bits.
        WORD target = (WORD)(mon_addr_location(addr) + 2 + (signed char)p1);
        mon_append_operand(buf, sizeof(buf), " %s", " $%04X", target);
        break;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
        static const char *const suffix[] = {"A", "HL", "IX", "IY"};
        const char *sfx = suffix[mode - 13];
        WORD w = mode <= 14 ? word : word2;
        const char *label = mon_operand_label(w);
        const char *label1 = mon_operand_label((WORD)(w - 1));
        if (label)
            snprintf(end, room, " (%s),%s", label, sfx);
        else if (label1)
            snprintf(end, room, " (%s+1),%s", label1, sfx);
        else
            snprintf(end, room, " ($%04X),%s", w, sfx);
        break;
    }
    case 18: snprintf(end, room, " #$%04X", word); break;
    default:
        // The 23 register texts cover modes 19 to 41, so mode 36 takes entry 17, " (BC)". Other
        // modes add no operand.
        if (mode >= 19 && mode <= 41)
            snprintf(end, room, "%s", regs[mode - 19]);
        break;
    }
    if (length)
        *length = len;
    return buf;
}

int mon_disassemble_instruction(unsigned int addr)
{
    int space = mon_addr_space(addr);
    WORD loc = mon_addr_location(addr);
    // Four bytes are read before the length is known, enough for the longest form; the cast wraps
    // from $FFFF to 0.
    BYTE b[4];
    for (int i = 0; i < 4; i++)
        b[i] = mon_get_mem_val(space, (WORD)(loc + i));
    const char *label = mon_symbol_table_lookup_name(space, loc);
    if (label)
        mon_out(".%s:%04x   %s:\n", mon_memspace_prefix(space), loc, label);
    int len = 0;
    const char *text = mon_disassemble_to_string(addr, b[0], b[1], b[2], b[3], &len);
    mon_out(".%s:%04x   %s\n", mon_memspace_prefix(space), loc, text);
    return len;
}

void mon_disassemble_lines(unsigned int start, unsigned int end)
{
    long length = mon_evaluate_address_range(&start, &end, 0, 40);
    int space = mon_addr_space(start);
    if (space < e_comp_space || space > e_disk9_space)
        return;
    mon_state.dot_addr[space] = start;
    long total = 0;
    // An instruction starting exactly at offset length is still shown. With length 4 and two-byte
    // instructions, totals 0, 2 and 4 pass, so three are printed.
    while (!mon_state.stop_output && total <= length) {
        int len = mon_disassemble_instruction(mon_state.dot_addr[space]);
        // An invalid length still moves on by one byte; otherwise the loop would repeat the same
        // address.
        if (len < 1)
            len = 1;
        total += len;
        // Advancing the dot address itself leaves it just after the last instruction shown, where
        // a later "d" without addresses continues.
        mon_inc_addr_location(&mon_state.dot_addr[space], (unsigned int)len);
    }
}

void mon_set_cpu_type(const char *name)
{
    int type = -1;
    if (strcasecmp(name, "6502") == 0)
        type = 0;
    else if (strcasecmp(name, "z80") == 0)
        type = 1;
    MonitorCpuType *found = nullptr;
    for (int i = 0; type >= 0 && mon_state.cpu_types && mon_state.cpu_types[i]; i++)
        if (mon_state.cpu_types[i]->cpu_type == type)
            found = mon_state.cpu_types[i];
    if (found == nullptr) {
        mon_out("Unknown CPU type `%s'\n", name);
        return;
    }
    // Copies the whole structure, so later changes to the listed entry do not reach the current
    // type. An unknown name returns earlier and keeps the old type; the window update follows the
    // copy so that it can use the new one.
    mon_state.current_cpu = *found;
    monitor_window_update();
}
