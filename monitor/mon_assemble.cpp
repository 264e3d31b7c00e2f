// The 6502 line assembler: finds the opcode for a mnemonic and an operand
// form by trying the opcode table in order, and writes the instruction at
// the assembly address. Quirks kept on purpose: ASL, LSR, ROL and ROR with
// the operand "A" take their zero-page form on $0A (the zero-page opcode
// comes first in the table); a zero-page operand widens to absolute only
// for an instruction without a zero-page form of that kind. A branch
// reaches across $FFFF to $0000 as the processor's does.
#include <cstdint>
#include <strings.h>

#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"

int mon_cpu6502_assemble(const char *mnemonic, int operand)
{
    int mode = (int)((unsigned int)operand >> 16);
    int value = operand & 0xffff;
    WORD at = mon_addr_location(mon_state.asm_address);
    int space = mon_addr_space(mon_state.asm_address);
    int found = -1;
    int final_mode = mode;
    int final_value = value;
    for (int op = 0; op < 256 && found < 0; op++) {
        const MonitorOpcodeInfo *info = mon_cpu6502_opcode_info((BYTE)op, 0, 0);
        if (strcasecmp(info->mnemonic, mnemonic) != 0)
            continue;
        int m = info->addr_mode;
        if (m == mode) {
            found = op;
        } else if (mode == 0 && m == 1) {
            found = op;
            final_mode = 1;
        } else if ((mode == 3 || mode == 6) && m == 12) {
            // The program counter wraps at $FFFF, and so does a branch.
            int offset = (int16_t)(WORD)(value - at - 2);
            if (offset < -128 || offset > 127) {
                mon_out("Branch offset too large.\n");
                return -1;
            }
            found = op;
            final_mode = 12;
            final_value = offset & 0xff;
        } else if (mode == 1 && (m == 3 || m == 6)) {
            found = op;
            final_mode = m;
            final_value = 10;
        } else if (mode == 3 && m == 6) {
            found = op;
            final_mode = 6;
        }
    }
    if (found < 0) {
        mon_out("Instruction not valid.\n");
        return -1;
    }
    int len = mon_cpu6502_instr_length(final_mode, (BYTE)found, 0);
    mon_set_mem_val(space, at, (BYTE)found);
    if (len > 1)
        mon_set_mem_val(space, (WORD)(at + 1), (BYTE)(final_value & 0xff));
    if (len > 2)
        mon_set_mem_val(space, (WORD)(at + 2), (BYTE)((final_value >> 8) & 0xff));
    mon_inc_addr_location(&mon_state.asm_address, (unsigned int)len);
    mon_state.dot_addr[space] = mon_state.asm_address;
    return len;
}
