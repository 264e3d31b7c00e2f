#!/usr/bin/env python3
"""Assembles the player-mode driver (machine/psid/driver.s) into an o65
object and writes it as a C++ byte table (machine/psid/psid_driver.inc).

A two-pass assembler for the small part of 6502 assembly the driver uses:
labels ("name:"), constants ("NAME = $D019"), ".org", ".at" (pad with zero
bytes up to an address), ".byte", ".word", and the instructions in OPCODES
with implied, accumulator, immediate, zero-page, absolute, absolute
indexed, indirect and relative operands. An absolute operand that names a
label of the program gets a word relocation; constants are left alone.

    scripts/psid_driver.py            rewrite the table
    scripts/psid_driver.py --check    exit 1 when the table is out of date
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "machine", "psid", "driver.s")
OUTPUT = os.path.join(ROOT, "machine", "psid", "psid_driver.inc")

# mnemonic -> {mode: opcode}
OPCODES = {
    "lda": {"imm": 0xA9, "zp": 0xA5, "abs": 0xAD, "absx": 0xBD, "absy": 0xB9},
    "sta": {"zp": 0x85, "abs": 0x8D, "absx": 0x9D, "absy": 0x99},
    "ldx": {"imm": 0xA2, "zp": 0xA6, "abs": 0xAE, "absy": 0xBE},
    "stx": {"zp": 0x86, "abs": 0x8E},
    "ldy": {"imm": 0xA0, "zp": 0xA4, "abs": 0xAC, "absx": 0xBC},
    "sty": {"zp": 0x84, "abs": 0x8C},
    "cmp": {"imm": 0xC9, "zp": 0xC5, "abs": 0xCD, "absx": 0xDD, "absy": 0xD9},
    "cpx": {"imm": 0xE0, "zp": 0xE4, "abs": 0xEC},
    "cpy": {"imm": 0xC0, "zp": 0xC4, "abs": 0xCC},
    "and": {"imm": 0x29, "zp": 0x25, "abs": 0x2D, "absx": 0x3D, "absy": 0x39},
    "ora": {"imm": 0x09, "zp": 0x05, "abs": 0x0D},
    "adc": {"imm": 0x69, "zp": 0x65, "abs": 0x6D},
    "sbc": {"imm": 0xE9, "zp": 0xE5, "abs": 0xED},
    "inc": {"zp": 0xE6, "abs": 0xEE},
    "dec": {"zp": 0xC6, "abs": 0xCE},
    "lsr": {"acc": 0x4A, "zp": 0x46, "abs": 0x4E},
    "asl": {"acc": 0x0A, "zp": 0x06, "abs": 0x0E},
    "jmp": {"abs": 0x4C, "ind": 0x6C},
    "jsr": {"abs": 0x20},
    "beq": {"rel": 0xF0}, "bne": {"rel": 0xD0}, "bcc": {"rel": 0x90},
    "bcs": {"rel": 0xB0}, "bpl": {"rel": 0x10}, "bmi": {"rel": 0x30},
    "tax": {"imp": 0xAA}, "tay": {"imp": 0xA8}, "txa": {"imp": 0x8A},
    "tya": {"imp": 0x98}, "pha": {"imp": 0x48}, "pla": {"imp": 0x68},
    "inx": {"imp": 0xE8}, "dex": {"imp": 0xCA}, "iny": {"imp": 0xC8},
    "dey": {"imp": 0x88}, "rts": {"imp": 0x60}, "rti": {"imp": 0x40},
    "sei": {"imp": 0x78}, "cli": {"imp": 0x58}, "nop": {"imp": 0xEA},
    "clc": {"imp": 0x18}, "sec": {"imp": 0x38},
}


class AsmError(Exception):
    pass


def parse_number(text):
    if text.startswith("$"):
        return int(text[1:], 16)
    if text.startswith("%"):
        return int(text[1:], 2)
    return int(text, 10)


def evaluate(expr, labels, constants, final):
    """Value of "term [+|- term]..." and whether it refers to a label."""
    expr = expr.replace(" ", "")
    terms = re.findall(r"([+-]?)([^+-]+)", expr)
    if not terms or "".join(s + t for s, t in terms) != expr:
        raise AsmError("bad expression '%s'" % expr)
    value = 0
    relocatable = 0
    for sign, term in terms:
        factor = -1 if sign == "-" else 1
        if re.match(r"^(\$[0-9a-fA-F]+|%[01]+|[0-9]+)$", term):
            v = parse_number(term)
        elif term in constants:
            v = constants[term]
        elif term in labels:
            v = labels[term]
            relocatable += factor
        elif final:
            raise AsmError("unknown name '%s'" % term)
        else:
            v = 0
            relocatable += factor
        value += factor * v
    if relocatable not in (0, 1):
        raise AsmError("expression '%s' is not an address" % expr)
    return value, relocatable == 1


def operand_mode(mnemonic, operand, labels, constants, final):
    """(mode, value, relocatable) of an instruction's operand."""
    modes = OPCODES[mnemonic]
    if operand == "":
        return ("imp" if "imp" in modes else "acc"), 0, False
    if operand.lower() == "a":
        return "acc", 0, False
    if operand.startswith("#"):
        value, reloc = evaluate(operand[1:], labels, constants, final)
        if reloc:
            raise AsmError("immediate operand cannot name an address")
        return "imm", value, False
    if operand.startswith("(") and operand.endswith(")"):
        value, reloc = evaluate(operand[1:-1], labels, constants, final)
        return "ind", value, reloc
    index = ""
    m = re.match(r"^(.*),\s*([xyXY])$", operand)
    if m:
        operand, index = m.group(1), m.group(2).lower()
    value, reloc = evaluate(operand, labels, constants, final)
    if "rel" in modes:
        return "rel", value, False
    zp_mode = "zp" + index if index else "zp"
    if not reloc and value < 0x100 and zp_mode in modes:
        return zp_mode, value, False
    return ("abs" + index), value, reloc


def assemble(lines):
    """Returns (origin, code bytes, relocated offsets)."""
    constants = {}
    labels = {}
    for final in (False, True):
        origin = None
        pc = None
        code = bytearray()
        relocs = []
        for number, raw in enumerate(lines, 1):
            line = raw.split(";", 1)[0].strip()
            if not line:
                continue
            try:
                m = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.+)$", line)
                if m:
                    value, reloc = evaluate(m.group(2), labels, constants, True)
                    constants[m.group(1)] = value
                    continue
                m = re.match(r"^([A-Za-z_][A-Za-z0-9_]*):\s*(.*)$", line)
                if m:
                    if pc is None:
                        raise AsmError("label before .org")
                    if not final and m.group(1) in labels:
                        raise AsmError("label '%s' defined twice" % m.group(1))
                    labels[m.group(1)] = pc
                    line = m.group(2).strip()
                    if not line:
                        continue
                word, _, rest = line.partition(" ")
                word = word.lower()
                rest = rest.strip()
                if word == ".org":
                    origin = pc = evaluate(rest, labels, constants, True)[0]
                    continue
                if pc is None:
                    raise AsmError("code before .org")
                if word == ".at":
                    target = evaluate(rest, labels, constants, True)[0]
                    if target < pc:
                        raise AsmError("already at $%04X, past $%04X" % (pc, target))
                    code += bytes(target - pc)
                    pc = target
                elif word == ".byte":
                    for item in rest.split(","):
                        value, reloc = evaluate(item, labels, constants, final)
                        if reloc or not 0 <= value <= 0xFF:
                            raise AsmError("byte out of range: '%s'" % item)
                        code.append(value)
                        pc += 1
                elif word == ".word":
                    for item in rest.split(","):
                        value, reloc = evaluate(item, labels, constants, final)
                        if reloc:
                            relocs.append(pc - origin)
                        code += bytes((value & 0xFF, (value >> 8) & 0xFF))
                        pc += 2
                elif word in OPCODES:
                    mode, value, reloc = operand_mode(word, rest, labels, constants, final)
                    if mode not in OPCODES[word]:
                        raise AsmError("%s has no %s mode" % (word, mode))
                    code.append(OPCODES[word][mode])
                    if mode in ("imm", "zp", "zpx", "zpy"):
                        if not 0 <= value <= 0xFF:
                            raise AsmError("operand out of range")
                        code.append(value)
                    elif mode == "rel":
                        offset = value - (pc + 2)
                        if final and not -128 <= offset <= 127:
                            raise AsmError("branch out of range")
                        code.append(offset & 0xFF)
                    elif mode in ("abs", "absx", "absy", "ind"):
                        if reloc:
                            relocs.append(pc + 1 - origin)
                        code += bytes((value & 0xFF, (value >> 8) & 0xFF))
                    pc += 1 + {"imp": 0, "acc": 0, "rel": 1, "imm": 1, "zp": 1,
                               "zpx": 1, "zpy": 1}.get(mode, 2)
                else:
                    raise AsmError("unknown instruction '%s'" % word)
            except AsmError as e:
                raise AsmError("driver.s:%d: %s" % (number, e))
    return origin, bytes(code), relocs


def word(value):
    return bytes((value & 0xFF, (value >> 8) & 0xFF))


def o65_object(origin, code, relocs):
    out = bytearray(b"\x01\x00o65\x00")
    out += word(0)  # mode: 6502, 16-bit sizes, byte-wise relocation
    out += word(origin) + word(len(code))      # text
    out += word(0) + word(0)                   # data
    out += word(0) + word(0)                   # bss
    out += word(0) + word(0)                   # zero page
    out += word(0)                             # stack
    for kind, text in ((0, b"driver.s"), (3, b"ORBA")):
        out += bytes((len(text) + 3, kind)) + text + b"\x00"
    out.append(0)
    out += code
    out += word(0)  # no undefined references
    last = -1
    for offset in relocs:
        step = offset - last
        while step > 254:
            out.append(255)
            step -= 254
        out += bytes((step, 0x82))  # WORD in the text segment
        last = offset
    out.append(0)   # end of the text relocations
    out.append(0)   # no data relocations
    out += word(0)  # no exported globals
    return bytes(out)


def table(obj, code_length, reloc_count):
    lines = [
        "// Generated by scripts/psid_driver.py from machine/psid/driver.s; do not edit.",
        "// o65 object: %d bytes of code assembled for $1000, %d word relocations."
        % (code_length, reloc_count),
        "static const unsigned char psid_driver_o65[] = {",
    ]
    for i in range(0, len(obj), 12):
        lines.append("    " + " ".join("0x%02X," % b for b in obj[i:i + 12]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def main(argv):
    with open(SOURCE) as f:
        origin, code, relocs = assemble(f.read().splitlines())
    text = table(o65_object(origin, code, relocs), len(code), len(relocs))
    if "--check" in argv:
        try:
            with open(OUTPUT) as f:
                current = f.read()
        except OSError:
            current = None
        if current != text:
            sys.stderr.write("%s is out of date: run scripts/psid_driver.py\n" % OUTPUT)
            return 1
        return 0
    with open(OUTPUT, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except AsmError as e:
        sys.stderr.write("%s\n" % e)
        sys.exit(1)
