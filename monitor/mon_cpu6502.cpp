// The 6502 as the monitor knows it: the opcode table (undocumented opcodes
// included), instruction lengths by addressing mode, and the register
// functions over each memory space's CpuRegisters block. Register numbers:
// 0 A, 1 X, 2 Y, 3 PC, 4 SP, 5 P (read only).
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/util.h"
#include "machine/maincpu.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"

// Supplies the monitor's 6502 operations as a set of functions that mon_cpu6502_init puts into a
// MonitorCpuType, through which the disassembler reaches them. Decoding goes from the opcode to a
// mnemonic and addressing mode, and from the mode to a length. The register functions share
// mon_cpu6502_regs, which checks the memory space and finds its live register block, so reads and
// writes act directly on that block. The register list functions build on the single-register ones
// and add the two memory bytes at addresses 0 and 1.
static const LogHandle mon_cpu_log = LOG_HANDLE_NONE;

// Lengths of the addressing modes 0 to 12: implied, accumulator, immediate,
// zero page, zero page,X, zero page,Y, absolute, absolute,X, absolute,Y,
// (indirect), (zero page,X), (zero page),Y, relative.
static const int mon_cpu6502_mode_length[13] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};

// Indexed directly by the opcode, so the position of each entry is its meaning and all 256 must be
// present in order. The second value is the addressing mode that indexes mon_cpu6502_mode_length:
// $6C is JMP with mode 9, hence 3 bytes. NOP appears only at $EA; the undocumented no-operation
// codes are spelled NOOP, and the JAM codes count as one-byte instructions.
static const MonitorOpcodeInfo mon_cpu6502_opcodes[256] = {
    // $00
    {"BRK", 0}, {"ORA", 10}, {"JAM", 0}, {"SLO", 10}, {"NOOP", 3}, {"ORA", 3}, {"ASL", 3}, {"SLO", 3},
    {"PHP", 0}, {"ORA", 2}, {"ASL", 1}, {"ANC", 2}, {"NOOP", 6}, {"ORA", 6}, {"ASL", 6}, {"SLO", 6},
    // $10
    {"BPL", 12}, {"ORA", 11}, {"JAM", 0}, {"SLO", 11}, {"NOOP", 4}, {"ORA", 4}, {"ASL", 4}, {"SLO", 4},
    {"CLC", 0}, {"ORA", 8}, {"NOOP", 0}, {"SLO", 8}, {"NOOP", 7}, {"ORA", 7}, {"ASL", 7}, {"SLO", 7},
    // $20
    {"JSR", 6}, {"AND", 10}, {"JAM", 0}, {"RLA", 10}, {"BIT", 3}, {"AND", 3}, {"ROL", 3}, {"RLA", 3},
    {"PLP", 0}, {"AND", 2}, {"ROL", 1}, {"ANC", 2}, {"BIT", 6}, {"AND", 6}, {"ROL", 6}, {"RLA", 6},
    // $30
    {"BMI", 12}, {"AND", 11}, {"JAM", 0}, {"RLA", 11}, {"NOOP", 4}, {"AND", 4}, {"ROL", 4}, {"RLA", 4},
    {"SEC", 0}, {"AND", 8}, {"NOOP", 0}, {"RLA", 8}, {"NOOP", 7}, {"AND", 7}, {"ROL", 7}, {"RLA", 7},
    // $40
    {"RTI", 0}, {"EOR", 10}, {"JAM", 0}, {"SRE", 10}, {"NOOP", 3}, {"EOR", 3}, {"LSR", 3}, {"SRE", 3},
    {"PHA", 0}, {"EOR", 2}, {"LSR", 1}, {"ASR", 2}, {"JMP", 6}, {"EOR", 6}, {"LSR", 6}, {"SRE", 6},
    // $50
    {"BVC", 12}, {"EOR", 11}, {"JAM", 0}, {"SRE", 11}, {"NOOP", 4}, {"EOR", 4}, {"LSR", 4}, {"SRE", 4},
    {"CLI", 0}, {"EOR", 8}, {"NOOP", 0}, {"SRE", 8}, {"NOOP", 7}, {"EOR", 7}, {"LSR", 7}, {"SRE", 7},
    // $60
    {"RTS", 0}, {"ADC", 10}, {"JAM", 0}, {"RRA", 10}, {"NOOP", 3}, {"ADC", 3}, {"ROR", 3}, {"RRA", 3},
    {"PLA", 0}, {"ADC", 2}, {"ROR", 1}, {"ARR", 2}, {"JMP", 9}, {"ADC", 6}, {"ROR", 6}, {"RRA", 6},
    // $70
    {"BVS", 12}, {"ADC", 11}, {"JAM", 0}, {"RRA", 11}, {"NOOP", 4}, {"ADC", 4}, {"ROR", 4}, {"RRA", 4},
    {"SEI", 0}, {"ADC", 8}, {"NOOP", 0}, {"RRA", 8}, {"NOOP", 7}, {"ADC", 7}, {"ROR", 7}, {"RRA", 7},
    // $80
    {"NOOP", 2}, {"STA", 10}, {"NOOP", 2}, {"SAX", 10}, {"STY", 3}, {"STA", 3}, {"STX", 3}, {"SAX", 3},
    {"DEY", 0}, {"NOOP", 2}, {"TXA", 0}, {"ANE", 2}, {"STY", 6}, {"STA", 6}, {"STX", 6}, {"SAX", 6},
    // $90
    {"BCC", 12}, {"STA", 11}, {"JAM", 0}, {"SHA", 11}, {"STY", 4}, {"STA", 4}, {"STX", 5}, {"SAX", 5},
    {"TYA", 0}, {"STA", 8}, {"TXS", 0}, {"SHS", 8}, {"SHY", 7}, {"STA", 7}, {"SHX", 8}, {"SHA", 8},
    // $A0
    {"LDY", 2}, {"LDA", 10}, {"LDX", 2}, {"LAX", 10}, {"LDY", 3}, {"LDA", 3}, {"LDX", 3}, {"LAX", 3},
    {"TAY", 0}, {"LDA", 2}, {"TAX", 0}, {"LXA", 2}, {"LDY", 6}, {"LDA", 6}, {"LDX", 6}, {"LAX", 6},
    // $B0
    {"BCS", 12}, {"LDA", 11}, {"JAM", 0}, {"LAX", 11}, {"LDY", 4}, {"LDA", 4}, {"LDX", 5}, {"LAX", 5},
    {"CLV", 0}, {"LDA", 8}, {"TSX", 0}, {"LAS", 8}, {"LDY", 7}, {"LDA", 7}, {"LDX", 8}, {"LAX", 8},
    // $C0
    {"CPY", 2}, {"CMP", 10}, {"NOOP", 2}, {"DCP", 10}, {"CPY", 3}, {"CMP", 3}, {"DEC", 3}, {"DCP", 3},
    {"INY", 0}, {"CMP", 2}, {"DEX", 0}, {"SBX", 2}, {"CPY", 6}, {"CMP", 6}, {"DEC", 6}, {"DCP", 6},
    // $D0
    {"BNE", 12}, {"CMP", 11}, {"JAM", 0}, {"DCP", 11}, {"NOOP", 4}, {"CMP", 4}, {"DEC", 4}, {"DCP", 4},
    {"CLD", 0}, {"CMP", 8}, {"NOOP", 0}, {"DCP", 8}, {"NOOP", 7}, {"CMP", 7}, {"DEC", 7}, {"DCP", 7},
    // $E0
    {"CPX", 2}, {"SBC", 10}, {"NOOP", 2}, {"ISB", 10}, {"CPX", 3}, {"SBC", 3}, {"INC", 3}, {"ISB", 3},
    {"INX", 0}, {"SBC", 2}, {"NOP", 0}, {"USBC", 2}, {"CPX", 6}, {"SBC", 6}, {"INC", 6}, {"ISB", 6},
    // $F0
    {"BEQ", 12}, {"SBC", 11}, {"JAM", 0}, {"ISB", 11}, {"NOOP", 4}, {"SBC", 4}, {"INC", 4}, {"ISB", 4},
    {"SED", 0}, {"SBC", 8}, {"NOOP", 0}, {"ISB", 8}, {"NOOP", 7}, {"SBC", 7}, {"INC", 7}, {"ISB", 7},
};

// For the 6502 the mode alone fixes the length, so the opcode and operand are ignored. A mode
// outside 0 to 12 gives 0, which callers must not use to step through memory.
int mon_cpu6502_instr_length(int addr_mode, BYTE /*opcode*/, BYTE /*operand*/)
{
    return addr_mode >= 0 && addr_mode <= 12 ? mon_cpu6502_mode_length[addr_mode] : 0;
}

// Needs no range check, as a BYTE cannot exceed the table's last index. The result points into the
// static table and stays valid.
const MonitorOpcodeInfo *mon_cpu6502_opcode_info(BYTE opcode, BYTE /*p1*/, BYTE /*p2*/)
{
    return &mon_cpu6502_opcodes[opcode];
}

// Returns null for a memory space out of range, a drive that mon_check_drive_memspace rejects, or
// a space without an interface. The range test comes first because the number later indexes
// mon_state.interfaces.
static CpuRegisters *mon_cpu6502_regs(int memspace)
{
    if (memspace < e_comp_space || memspace > e_disk9_space)
        return nullptr;
    if (memspace != e_comp_space && !mon_check_drive_memspace(memspace == e_disk8_space ? 8 : 9))
        return nullptr;
    MonitorInterface *mi = mon_state.interfaces[memspace];
    return mi ? mi->cpu_regs : nullptr;
}

// Returns 0 when there is no register block or the number is unknown, so a caller cannot tell
// these cases from a register that holds 0.
DWORD mon_cpu6502_register_get(int memspace, int reg)
{
    CpuRegisters *r = mon_cpu6502_regs(memspace);
    if (r == nullptr)
        return 0;
    switch (reg) {
    case 0: return r->a;
    case 1: return r->x;
    case 2: return r->y;
    case 3: return r->pc & 0xffff;
    case 4: return r->sp;
    // N and Z are kept outside p: bit 7 of n is the N flag, and Z is set when z equals 0. Bits 7
    // and 1 of p are masked out because they may be stale. With p = $25, n = $80 and z = 0 the
    // result is $A7; with p = $A7, n = 0 and z = 5 it is $25.
    case 5: return (DWORD)((r->p & ~0x82) | (r->n & 0x80) | (r->z == 0 ? 0x02 : 0));
    default:
        log_error(mon_cpu_log, "Unknown register!");
        return 0;
    }
}

// The 8-bit registers keep only the low byte of value. Register 5 has no case here, so an attempt
// to set the flags ends in the error branch.
void mon_cpu6502_register_set(int memspace, int reg, WORD value)
{
    CpuRegisters *r = mon_cpu6502_regs(memspace);
    if (r == nullptr)
        return;
    switch (reg) {
    case 0: r->a = (BYTE)value; break;
    case 1: r->x = (BYTE)value; break;
    case 2: r->y = (BYTE)value; break;
    case 4: r->sp = (BYTE)value; break;
    case 3: {
        r->pc = value;
        // No null test is needed, since a register block was found through this same interface.
        // For a drive the bank base hook runs after the new PC is stored, so that it does not work
        // from the old one.
        MonitorInterface *mi = mon_state.interfaces[memspace];
        if (memspace != e_comp_space && mi->set_bank_base)
            mi->set_bank_base(mi->cpu_second);
        break;
    }
    default:
        log_error(mon_cpu_log, "Unknown register!");
        return;
    }
    // Reached only after a real write; the error branch returns earlier and leaves the mark alone.
    mon_state.registers_changed[memspace] = 1;
}

void mon_cpu6502_register_print(int memspace)
{
    if (memspace < e_comp_space || memspace > e_disk9_space) {
        log_error(mon_cpu_log, "Unknown memory space!");
        return;
    }
    if (memspace != e_comp_space && !mon_check_drive_memspace(memspace == e_disk8_space ? 8 : 9))
        return;
    // The flags are assembled once and then split into single digits below. Bit 5 is printed as a
    // fixed '1', so $A7 appears as 10100111.
    DWORD p = mon_cpu6502_register_get(memspace, 5);
    mon_out("  ADDR AC XR YR SP 00 01 NV-BDIZC\n");
    mon_out(".;%04x %02x %02x %02x %02x %02x %02x %d%d%c%d%d%d%d%d\n", (unsigned)mon_cpu6502_register_get(memspace, 3),
            (unsigned)mon_cpu6502_register_get(memspace, 0), (unsigned)mon_cpu6502_register_get(memspace, 1),
            (unsigned)mon_cpu6502_register_get(memspace, 2), (unsigned)mon_cpu6502_register_get(memspace, 4),
            mon_get_mem_val(memspace, 0), mon_get_mem_val(memspace, 1), (int)((p >> 7) & 1), (int)((p >> 6) & 1), '1',
            (int)((p >> 4) & 1), (int)((p >> 3) & 1), (int)((p >> 2) & 1), (int)((p >> 1) & 1), (int)(p & 1));
}

// Builds the list inside one zeroed block and links the used entries in table order. The caller
// gets that block, which has to be released as a whole through the head and not entry by entry.
MonitorRegisterEntry *mon_cpu6502_register_list_get(int memspace)
{
    struct Row {
        const char *name;
        int reg;   // register number, or -1 for a byte of memory
        int size;
    };
    static const Row rows[] = {
        {"PC", 3, 16}, {"AC", 0, 8}, {"XR", 1, 8}, {"YR", 2, 8}, {"SP", 4, 8},
        {"00", -1, 8}, {"01", -1, 8}, {"FL", 5, 8}, {"NV-BDIZC", 5, 8},
    };
    const int count = (int)(sizeof(rows) / sizeof(rows[0]));
    MonitorRegisterEntry *list = (MonitorRegisterEntry *)xcalloc((size_t)count, sizeof(MonitorRegisterEntry));
    int n = 0;
    for (int i = 0; i < count; i++) {
        // The bytes at $00 and $01 are the computer's processor port.
        if (rows[i].reg < 0 && memspace != e_comp_space)
            continue;
        // n counts used entries while i counts table rows. For a drive the two memory rows are
        // skipped, so 7 of the 9 entries are linked, without gaps.
        MonitorRegisterEntry *e = &list[n];
        e->name = rows[i].name;
        e->size = rows[i].size;
        if (rows[i].reg < 0)
            e->val = mon_get_mem_val(memspace, rows[i].name[1] == '1' ? 1 : 0);
        else if (rows[i].reg == 5)
            e->val = mon_cpu6502_register_get(memspace, 5) | 0x20;
        else
            e->val = mon_cpu6502_register_get(memspace, rows[i].reg);
        // Marks the NV-BDIZC row by its position, so that row must stay last in the table.
        e->is_bits = i == count - 1;
        if (n > 0)
            list[n - 1].next = e;
        n++;
    }
    return list;
}

// Writes back each entry by name, so a partial list changes only what it contains. "FL" matches no
// name below and passes without effect.
void mon_cpu6502_register_list_set(MonitorRegisterEntry *list, int memspace)
{
    // The position of each name is its register number, so this order must agree with
    // mon_cpu6502_register_set.
    static const char *const names[] = {"AC", "XR", "YR", "PC", "SP"};
    for (MonitorRegisterEntry *e = list; e; e = e->next) {
        if (strcmp(e->name, "NV-BDIZC") == 0) {
            log_error(mon_cpu_log, "Unknown register!");
            continue;
        }
        if (strcmp(e->name, "00") == 0 || strcmp(e->name, "01") == 0) {
            mon_set_mem_val(memspace, e->name[1] == '1' ? 1 : 0, (BYTE)e->val);
            continue;
        }
        for (int reg = 0; reg < 5; reg++)
            if (strcmp(e->name, names[reg]) == 0)
                mon_cpu6502_register_set(memspace, reg, (WORD)e->val);
    }
}

// Fills a structure owned by the caller. The type number 0 is what mon_set_cpu_type looks for when
// given "6502".
void mon_cpu6502_init(MonitorCpuType *type)
{
    type->cpu_type = 0;
    type->instr_length = mon_cpu6502_instr_length;
    type->opcode_info = mon_cpu6502_opcode_info;
    type->assemble = mon_cpu6502_assemble;
    type->register_get = mon_cpu6502_register_get;
    type->register_set = mon_cpu6502_register_set;
    type->register_print = mon_cpu6502_register_print;
    type->register_list_get = mon_cpu6502_register_list_get;
    type->register_list_set = mon_cpu6502_register_list_set;
}
