// A two-pass 6502 assembler for test programs, so that the code a test runs
// on the machine or in a drive reads as a listing instead of a byte table.
// One statement a line: "label:", "name = expr", an instruction, or
// ".byte" with numbers and quoted text; ";" starts a comment. Numbers are
// $hex, %binary or decimal; an expression is terms joined by + and -, with
// an optional leading < or >. An operand takes its zero-page form only when
// its value is known at that line in the first pass (constants, labels
// above it) and below $100. Faults throw std::runtime_error naming the line.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Turns source text into machine code by running one statement loop, pass, twice over the same
// object. The first run only counts bytes, which gives the labels their addresses, and notes for
// each source line whether its operand shrinks to zero page. The second run starts again at the
// origin with the symbols and those notes kept, evaluates the operands once more and stores the
// bytes. Both runs must count the same size for each line, or the labels would no longer match the
// code.
class Asm6502 {
public:
    // Assembles `source` for `origin`; the bytes, and the labels' values.
    static std::vector<uint8_t> assemble(const std::string &source, unsigned origin,
                                         std::map<std::string, unsigned> *symbols_out = nullptr)
    {
        Asm6502 a(origin);
        a.pass(source, false);
        a.pass(source, true);
        // The map handed out holds the constants as well as the labels and replaces what the
        // caller's map held. When a pass throws, it is left untouched.
        if (symbols_out != nullptr)
            *symbols_out = a.symbols;
        return a.out;
    }

private:
    // The order is that of the columns in find_op's table, and MODES, being last, is their count.
    // The operand's text alone never yields ZP, ZPX or ZPY: instruction picks ABS, ABX or ABY
    // first and then swaps in the short form.
    enum Mode { IMP, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY, IND, REL, MODES };

    // One mnemonic with its opcode for each Mode, or -1 where the form does not exist; int keeps
    // that apart from brk's $00.
    struct Op {
        const char *name;
        int code[MODES];
    };

    // Compares exactly, so the caller passes the name in lower case; null means there is no such
    // instruction.
    static const Op *find_op(const std::string &name)
    {
        constexpr int N = -1;
        //                     IMP   IMM   ZP    ZPX   ZPY   ABS   ABX   ABY   IZX   IZY   IND   REL
        static const Op ops[] = {
            {"adc", {N, 0x69, 0x65, 0x75, N, 0x6d, 0x7d, 0x79, 0x61, 0x71, N, N}},
            {"and", {N, 0x29, 0x25, 0x35, N, 0x2d, 0x3d, 0x39, 0x21, 0x31, N, N}},
            {"asl", {0x0a, N, 0x06, 0x16, N, 0x0e, 0x1e, N, N, N, N, N}},
            {"bcc", {N, N, N, N, N, N, N, N, N, N, N, 0x90}},
            {"bcs", {N, N, N, N, N, N, N, N, N, N, N, 0xb0}},
            {"beq", {N, N, N, N, N, N, N, N, N, N, N, 0xf0}},
            {"bit", {N, N, 0x24, N, N, 0x2c, N, N, N, N, N, N}},
            {"bmi", {N, N, N, N, N, N, N, N, N, N, N, 0x30}},
            {"bne", {N, N, N, N, N, N, N, N, N, N, N, 0xd0}},
            {"bpl", {N, N, N, N, N, N, N, N, N, N, N, 0x10}},
            {"brk", {0x00, N, N, N, N, N, N, N, N, N, N, N}},
            {"bvc", {N, N, N, N, N, N, N, N, N, N, N, 0x50}},
            {"bvs", {N, N, N, N, N, N, N, N, N, N, N, 0x70}},
            {"clc", {0x18, N, N, N, N, N, N, N, N, N, N, N}},
            {"cld", {0xd8, N, N, N, N, N, N, N, N, N, N, N}},
            {"cli", {0x58, N, N, N, N, N, N, N, N, N, N, N}},
            {"clv", {0xb8, N, N, N, N, N, N, N, N, N, N, N}},
            {"cmp", {N, 0xc9, 0xc5, 0xd5, N, 0xcd, 0xdd, 0xd9, 0xc1, 0xd1, N, N}},
            {"cpx", {N, 0xe0, 0xe4, N, N, 0xec, N, N, N, N, N, N}},
            {"cpy", {N, 0xc0, 0xc4, N, N, 0xcc, N, N, N, N, N, N}},
            {"dec", {N, N, 0xc6, 0xd6, N, 0xce, 0xde, N, N, N, N, N}},
            {"dex", {0xca, N, N, N, N, N, N, N, N, N, N, N}},
            {"dey", {0x88, N, N, N, N, N, N, N, N, N, N, N}},
            {"eor", {N, 0x49, 0x45, 0x55, N, 0x4d, 0x5d, 0x59, 0x41, 0x51, N, N}},
            {"inc", {N, N, 0xe6, 0xf6, N, 0xee, 0xfe, N, N, N, N, N}},
            {"inx", {0xe8, N, N, N, N, N, N, N, N, N, N, N}},
            {"iny", {0xc8, N, N, N, N, N, N, N, N, N, N, N}},
            {"jmp", {N, N, N, N, N, 0x4c, N, N, N, N, 0x6c, N}},
            {"jsr", {N, N, N, N, N, 0x20, N, N, N, N, N, N}},
            {"lda", {N, 0xa9, 0xa5, 0xb5, N, 0xad, 0xbd, 0xb9, 0xa1, 0xb1, N, N}},
            {"ldx", {N, 0xa2, 0xa6, N, 0xb6, 0xae, N, 0xbe, N, N, N, N}},
            {"ldy", {N, 0xa0, 0xa4, 0xb4, N, 0xac, 0xbc, N, N, N, N, N}},
            {"lsr", {0x4a, N, 0x46, 0x56, N, 0x4e, 0x5e, N, N, N, N, N}},
            {"nop", {0xea, N, N, N, N, N, N, N, N, N, N, N}},
            {"ora", {N, 0x09, 0x05, 0x15, N, 0x0d, 0x1d, 0x19, 0x01, 0x11, N, N}},
            {"pha", {0x48, N, N, N, N, N, N, N, N, N, N, N}},
            {"php", {0x08, N, N, N, N, N, N, N, N, N, N, N}},
            {"pla", {0x68, N, N, N, N, N, N, N, N, N, N, N}},
            {"plp", {0x28, N, N, N, N, N, N, N, N, N, N, N}},
            {"rol", {0x2a, N, 0x26, 0x36, N, 0x2e, 0x3e, N, N, N, N, N}},
            {"ror", {0x6a, N, 0x66, 0x76, N, 0x6e, 0x7e, N, N, N, N, N}},
            {"rti", {0x40, N, N, N, N, N, N, N, N, N, N, N}},
            {"rts", {0x60, N, N, N, N, N, N, N, N, N, N, N}},
            {"sbc", {N, 0xe9, 0xe5, 0xf5, N, 0xed, 0xfd, 0xf9, 0xe1, 0xf1, N, N}},
            {"sec", {0x38, N, N, N, N, N, N, N, N, N, N, N}},
            {"sed", {0xf8, N, N, N, N, N, N, N, N, N, N, N}},
            {"sei", {0x78, N, N, N, N, N, N, N, N, N, N, N}},
            {"sta", {N, N, 0x85, 0x95, N, 0x8d, 0x9d, 0x99, 0x81, 0x91, N, N}},
            {"stx", {N, N, 0x86, N, 0x96, 0x8e, N, N, N, N, N, N}},
            {"sty", {N, N, 0x84, 0x94, N, 0x8c, N, N, N, N, N, N}},
            {"tax", {0xaa, N, N, N, N, N, N, N, N, N, N, N}},
            {"tay", {0xa8, N, N, N, N, N, N, N, N, N, N, N}},
            {"tsx", {0xba, N, N, N, N, N, N, N, N, N, N, N}},
            {"txa", {0x8a, N, N, N, N, N, N, N, N, N, N, N}},
            {"txs", {0x9a, N, N, N, N, N, N, N, N, N, N, N}},
            {"tya", {0x98, N, N, N, N, N, N, N, N, N, N, N}},
        };
        for (const Op &op : ops)
            if (name == op.name)
                return &op;
        return nullptr;
    }

    explicit Asm6502(unsigned origin) : origin(origin) {}

    unsigned origin;
    // Address of the next byte, not its index in out.
    unsigned pc = 0;
    // True in the second pass. Until then an unknown symbol or a value out of range is no fault,
    // because a label further down may still be missing.
    bool final = false;
    int line_no = 0;
    std::map<std::string, unsigned> symbols;
    std::vector<bool> zero_page;  // per line: the first pass's choice
    std::vector<uint8_t> out;

    [[noreturn]] void fail(const std::string &what) const
    {
        throw std::runtime_error("asm line " + std::to_string(line_no) + ": " + what);
    }

    static std::string trim(const std::string &s)
    {
        size_t a = s.find_first_not_of(" \t");
        size_t b = s.find_last_not_of(" \t");
        return a == std::string::npos ? "" : s.substr(a, b - a + 1);
    }

    static std::string lower(std::string s)
    {
        for (char &c : s)
            c = (char)std::tolower((unsigned char)c);
        return s;
    }

    // The value of an expression; `known` is cleared when a symbol is not
    // defined yet (first pass only; the second pass fails on it).
    unsigned eval(std::string e, bool &known) const
    {
        e = trim(e);
        // The prefix applies to the whole sum, not to its first term: >$12f0+$20 adds up to $1310
        // and gives $13.
        int part = 0;  // 0 whole, 1 low byte, 2 high byte
        if (!e.empty() && (e[0] == '<' || e[0] == '>')) {
            part = e[0] == '<' ? 1 : 2;
            e = trim(e.substr(1));
        }
        long total = 0;
        int sign = 1;
        size_t i = 0;
        if (e.empty())
            fail("missing value");
        // Each round reads one term at i, leaving j just past it, then the operator behind it,
        // which sets the sign of the next term. A term itself has no sign, so -1 is refused while
        // 0-1 works.
        while (i < e.size()) {
            size_t j = i;
            long v = 0;
            if (e[i] == '$') {
                j = ++i;
                while (j < e.size() && std::isxdigit((unsigned char)e[j]))
                    j++;
                v = std::stol(e.substr(i, j - i), nullptr, 16);
            } else if (e[i] == '%') {
                j = ++i;
                while (j < e.size() && (e[j] == '0' || e[j] == '1'))
                    j++;
                v = std::stol(e.substr(i, j - i), nullptr, 2);
            } else if (std::isdigit((unsigned char)e[i])) {
                while (j < e.size() && std::isdigit((unsigned char)e[j]))
                    j++;
                v = std::stol(e.substr(i, j - i));
            } else if (e[i] == '*') {
                j = i + 1;
                // pc has not moved yet when instruction evaluates its operand, so * is the address
                // of the opcode; in a .byte list it is the address of the entry's own byte.
                v = pc;
            } else if (std::isalpha((unsigned char)e[i]) || e[i] == '_') {
                while (j < e.size() && (std::isalnum((unsigned char)e[j]) || e[j] == '_'))
                    j++;
                // An unknown name counts as 0 in the first pass. known is only cleared here, so
                // the caller sets it to true beforehand.
                auto it = symbols.find(e.substr(i, j - i));
                if (it != symbols.end())
                    v = it->second;
                else if (final)
                    fail("unknown symbol " + e.substr(i, j - i));
                else
                    known = false;
            } else {
                fail("bad expression " + e);
            }
            if (j == i && e[i] != '*')
                fail("bad number in " + e);
            total += sign * v;
            i = j;
            while (i < e.size() && e[i] == ' ')
                i++;
            if (i < e.size()) {
                if (e[i] != '+' && e[i] != '-')
                    fail("bad expression " + e);
                sign = e[i] == '+' ? 1 : -1;
                i++;
                while (i < e.size() && e[i] == ' ')
                    i++;
            }
        }
        // Wraps to 16 bits, so 0-1 becomes $ffff; instruction relies on this limit when it emits
        // value >> 8 as one byte.
        unsigned u = (unsigned)total & 0xffff;
        return part == 1 ? (u & 0xff) : part == 2 ? (u >> 8) : u;
    }

    // Moves pc in both passes but keeps the byte only in the second.
    void emit(unsigned byte)
    {
        if (final)
            out.push_back((uint8_t)byte);
        pc++;
    }

    // Emits one byte for each number and one for each quoted character, with its code as it stands
    // in the source: "AB",0 gives $41, $42, $00.
    void byte_list(const std::string &list)
    {
        size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && (list[i] == ' ' || list[i] == ','))
                i++;
            if (i >= list.size())
                break;
            if (list[i] == '"') {
                size_t j = list.find('"', i + 1);
                if (j == std::string::npos)
                    fail("unterminated text");
                for (size_t k = i + 1; k < j; k++)
                    emit((unsigned char)list[k]);
                i = j + 1;
                continue;
            }
            size_t j = list.find(',', i);
            if (j == std::string::npos)
                j = list.size();
            // An entry takes one byte whatever its value, so an address not known yet does no harm
            // and known is not looked at.
            bool known = true;
            emit(eval(list.substr(i, j - i), known) & 0xff);
            i = j;
        }
    }

    // Reads the addressing form off the operand's punctuation, evaluates what is left, then emits
    // the opcode and up to two operand bytes, low byte first.
    void instruction(const std::string &mnemonic, std::string operand, size_t index)
    {
        const Op *op = find_op(lower(mnemonic));
        if (op == nullptr)
            fail("unknown mnemonic " + mnemonic);
        operand = trim(operand);
        // The lower-case copy serves only to recognise the form; the expression is cut from
        // operand itself, since symbols keep their case.
        std::string lo = lower(operand);
        Mode mode;
        std::string expr;
        auto ends_with = [&](const char *tail) {
            size_t n = std::char_traits<char>::length(tail);
            return lo.size() >= n && lo.compare(lo.size() - n, n, tail) == 0;
        };
        // A lone a means the accumulator, so asl a and a bare asl share the IMP column; a symbol
        // of that name cannot stand alone as an operand.
        if (operand.empty() || lo == "a") {
            mode = IMP;
        } else if (operand[0] == '#') {
            mode = IMM;
            expr = operand.substr(1);
        } else if (operand[0] == '(' && ends_with(",x)")) {
            mode = IZX;
            expr = operand.substr(1, operand.size() - 4);
        } else if (operand[0] == '(' && ends_with("),y")) {
            // This form has to be tested before the plain ,y further down, which ($20),y would
            // match as well.
            mode = IZY;
            expr = operand.substr(1, operand.size() - 4);
        } else if (operand[0] == '(' && ends_with(")")) {
            mode = IND;
            expr = operand.substr(1, operand.size() - 2);
        } else if (ends_with(",x")) {
            mode = ABX;
            expr = operand.substr(0, operand.size() - 2);
        } else if (ends_with(",y")) {
            mode = ABY;
            expr = operand.substr(0, operand.size() - 2);
        } else {
            // Branches are written like absolute operands, so the table decides: an instruction
            // with a code in the REL column takes the value as its target.
            mode = op->code[REL] >= 0 ? REL : ABS;
            expr = operand;
        }
        bool known = true;
        unsigned value = mode == IMP ? 0 : eval(expr, known);
        if (mode == ABS || mode == ABX || mode == ABY) {
            Mode zp = mode == ABS ? ZP : mode == ABX ? ZPX : ZPY;
            // The choice is made once and reused, because a label known only in the second pass
            // could otherwise turn three bytes into two and shift the addresses after it. lda $20
            // becomes $a5 $20; lda $20,y stays absolute, as lda has no ZPY code.
            if (!final)
                zero_page[index] = known && value < 0x100 && op->code[zp] >= 0;
            if (zero_page[index])
                mode = zp;
        }
        // Catches a form the instruction lacks, such as sta #1, and also a missing operand: a bare
        // lda is IMP, for which it has no code.
        if (op->code[mode] < 0)
            fail("no such operand form for " + mnemonic);
        emit((unsigned)op->code[mode]);
        if (mode == REL) {
            // After the opcode pc is at the offset byte, and a branch counts from the byte behind
            // that. A branch at $1000 to itself has pc at $1001 here: $1000 - $1002 is -2, emitted
            // as $fe.
            int offset = (int)value - (int)(pc + 1);
            if (final && (offset < -128 || offset > 127))
                fail("branch out of range");
            emit((unsigned)offset & 0xff);
        } else if (mode == IMM || mode == ZP || mode == ZPX || mode == ZPY || mode == IZX || mode == IZY) {
            if (final && value > 0xff)
                fail("operand above $FF");
            emit(value & 0xff);
        } else if (mode != IMP) {
            emit(value & 0xff);
            emit(value >> 8);
        }
    }

    // Walks the source once. index runs over all lines, blank ones included, so a line finds the
    // same zero_page entry in both passes.
    void pass(const std::string &source, bool second)
    {
        final = second;
        pc = origin;
        line_no = 0;
        std::istringstream in(source);
        std::string line;
        size_t index = 0;
        while (std::getline(in, line)) {
            line_no++;
            if (!second)
                zero_page.push_back(false);
            // Comments, minding a ';' inside quoted text.
            bool quoted = false;
            for (size_t i = 0; i < line.size(); i++) {
                if (line[i] == '"')
                    quoted = !quoted;
                if (line[i] == ';' && !quoted) {
                    line.resize(i);
                    break;
                }
            }
            line = trim(line);
            size_t colon = line.find(':');
            // With no quote in the line find gives npos, which is above any colon position, so the
            // label is taken; a quote ahead of the colon means the colon belongs to a text.
            if (colon != std::string::npos && line.find('"') > colon) {
                std::string label = trim(line.substr(0, colon));
                // Only the first pass can tell a duplicate, since in the second all labels are
                // already in the map. A constant of the same name above counts too.
                if (!second && symbols.count(label))
                    fail("label defined twice: " + label);
                symbols[label] = pc;
                line = trim(line.substr(colon + 1));
            }
            size_t eq = line.find('=');
            if (eq != std::string::npos) {
                bool known = true;
                unsigned v = eval(line.substr(eq + 1), known);
                // This already fails in the first pass, so a constant can build only on names
                // above it, and its value is there when a line below uses it to choose zero page.
                if (!known)
                    fail("constant defined from an unknown symbol");
                symbols[trim(line.substr(0, eq))] = v;
            } else if (!line.empty()) {
                size_t sp = line.find_first_of(" \t");
                std::string word = line.substr(0, sp);
                std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
                if (word == ".byte")
                    byte_list(rest);
                else
                    instruction(word, rest, index);
            }
            index++;
        }
    }
};
