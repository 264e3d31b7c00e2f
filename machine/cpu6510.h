// The 6510/6502 instruction interpreter, written once as a template over its
// bus and shared by the C64's main CPU and the drive CPUs.
//
// One call of cpu6510_execute runs one instruction from the program counter
// in the register record. Every bus cycle of the NMOS part is one call on the
// bus, in cycle order, named after what the cycle is for, so each bus decides
// how much of the cycle it models:
//
//   fetch_opcode(pc)        cycle 0: the opcode
//   fetch_arg1(a)/arg2(a)   the operand bytes at pc+1 and pc+2
//   idle(a)                 a read whose value the processor discards and
//                           which the C64's memory map never sees (implied
//                           operand byte, stack and zero-page dummies,
//                           branch fix-ups)
//   read_zp/write_zp(a,v,at) zero-page data; write_zp_rmw for the final
//                           store of a read-modify-write instruction
//   read_stack/write_stack  page 1
//   read(a, at)             a read through the memory handlers, including the
//                           uncarried read of an indexed access
//   write(a, v, at)         a store through the handlers
//   write_rmw_dummy(a, v)   the first store of a read-modify-write
//                           instruction (the unchanged value)
//   write_rmw(a, v, at)     its final store
//   read_vector(a)          a 16-bit vector at a, a+1 (two cycles)
//   jumped(pc)              control left the sequential path
//   brk_trap(regs)          BRK is about to run: true when a trap took it
//   nmi_takes_over_brk()    optional: true when an NMI takes BRK's vector
//   jam(regs)               a JAM opcode was fetched (the bus owns the clock)
//   finish(cycles)          the instruction or sequence took `cycles`
//
// A bus may also offer the overflow hooks (the drives' byte-ready line on
// the SO input); a bus without them pays nothing:
//   overflow_sample(regs)   PHP, BVC or BVS is about to use V: the bus may
//                           set it first
//   overflow_cleared()      an instruction that computes V (BIT, ADC, SBC,
//                           ARR, RRA, ISB) or CLV left it clear
//
// `at` is the number of cycles after the instruction's first cycle at which
// the main CPU's clock stands for that access (stores: the end of the
// instruction). A bus that only needs cycle order ignores it.
//
// Invariants: the program counter in Cpu6510Regs is always 0..$FFFF; every
// address handed to the bus is 16 bits; the N and Z flags live in their own
// bytes (N is bit 7 of n, Z is set when z is 0) and P holds the rest.
#pragma once

#include "core/types.h"
#include "machine/interrupt.h"

// The register record that the bus hooks and the interpreter share. pc is wider than 16 bits, so
// each computed address goes back through w16 or is built from two bytes. N and Z are stored as
// the raw result bytes, which lets set_nz finish with one assignment and leaves the packing to
// cpu6510_status.
struct Cpu6510Regs {
    DWORD pc;
    BYTE a;
    BYTE x;
    BYTE y;
    BYTE sp;
    // Bits 7 and 1 must stay clear here, because cpu6510_status ORs p in unmasked: a stray bit 1
    // would report Z as set whatever z holds.
    BYTE p;  // C, I, D, B, bit 5, V
    BYTE n;  // N is bit 7
    // The sense is inverted against the flag, so code that sets Z by hand writes 0 for "set" and 1
    // for "clear", as BIT and the decimal paths of adc and arr do.
    BYTE z;  // Z is set when this byte is 0
};

constexpr BYTE P_CARRY = 0x01;
constexpr BYTE P_ZERO = 0x02;
constexpr BYTE P_INTERRUPT = 0x04;
constexpr BYTE P_DECIMAL = 0x08;
constexpr BYTE P_BREAK = 0x10;
constexpr BYTE P_UNUSED = 0x20;
constexpr BYTE P_OVERFLOW = 0x40;
constexpr BYTE P_SIGN = 0x80;

// Packs the split flags into the byte that goes on the stack. Bit 5 reads as 1 whatever p holds,
// while B comes from p, so callers decide B beforehand. With n = $80, z = 1 and p = $01 the result
// is $A1.
inline BYTE cpu6510_status(const Cpu6510Regs &r)
{
    return (BYTE)((r.n & 0x80) | r.p | P_UNUSED | (r.z == 0 ? P_ZERO : 0));
}

// Inverse of cpu6510_status, used by PLP and RTI. A pulled byte can have N and Z set together,
// which no single result byte could express; separate n and z bytes make that possible.
inline void cpu6510_set_status(Cpu6510Regs &r, BYTE v)
{
    r.n = v;
    // The mask $7D removes N and Z, which live in their own bytes. B and bit 5 are kept as pulled.
    r.p = (BYTE)(v & 0x7d);
    r.z = (v & P_ZERO) ? 0 : 1;
}

// The twelve opcodes that halt the NMOS part.
constexpr bool cpu6510_is_jam(BYTE op)
{
    // Column 2 of the opcode matrix has 16 entries. Four of them are immediates ($82, $C2 and $E2
    // do nothing, $A2 is LDX), which leaves the twelve.
    return (op & 0x0f) == 0x02 && op != 0x82 && op != 0xa2 && op != 0xc2 && op != 0xe2;
}

// Uses the GCC/Clang attribute to force inlining even where the compiler's own heuristics would
// decline. The macro is undefined again at the end of the header so that it does not leak into
// includers.
#define CPU6510_INLINE inline __attribute__((always_inline))

// Satisfied when both hooks can be called with these arguments. A bus that offers just one of them
// does not match and gets neither call, without any diagnostic.
template <class Bus>
concept Cpu6510OverflowBus = requires(Bus &b, Cpu6510Regs &r) {
    b.overflow_sample(r);
    b.overflow_cleared();
};

// Opcodes whose result decides V (PLP and RTI only load it).
constexpr bool cpu6510_computes_v(BYTE op)
{
    // Keep this list in step with the switch in execute: BIT, CLV and ARR first, then ADC, SBC
    // (with its duplicate $EB), RRA and ISB. An opcode missing here would leave V clear without
    // the bus hearing of it.
    switch (op) {
    case 0x24: case 0x2c: case 0xb8: case 0x6b:
    case 0x69: case 0x65: case 0x75: case 0x6d: case 0x7d: case 0x79: case 0x61: case 0x71:
    case 0xe9: case 0xeb: case 0xe5: case 0xf5: case 0xed: case 0xfd: case 0xf9: case 0xe1: case 0xf1:
    case 0x67: case 0x77: case 0x6f: case 0x7f: case 0x7b: case 0x63: case 0x73:
    case 0xe7: case 0xf7: case 0xef: case 0xff: case 0xfb: case 0xe3: case 0xf3:
        return true;
    default:
        return false;
    }
}

// A stateless set of static functions: all state is in the bus and the register record passed in.
// The addressing helpers perform the bus cycles, advance pc and set cyc; the ALU helpers touch
// registers and flags alone; execute joins the two and reports cyc to the bus at the end.
template <class Bus>
struct Cpu6510 {
    // Addressing modes as template arguments, so that if constexpr leaves just the cycles of one
    // mode in each instantiation. In load, store_addr and rmw the last else stands for IZY, so a
    // new mode needs its own branch in front of it.
    enum Mode { ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY };

    // Must run before the flag is looked at, since the bus may change V in r. On a bus without the
    // hooks it compiles to nothing.
    static CPU6510_INLINE void sample_v(Bus &bus, Cpu6510Regs &r)
    {
        if constexpr (Cpu6510OverflowBus<Bus>)
            bus.overflow_sample(r);
    }

    // --- flags -------------------------------------------------------------

    static CPU6510_INLINE void set_nz(Cpu6510Regs &r, BYTE v) { r.n = r.z = v; }
    static CPU6510_INLINE void set_c(Cpu6510Regs &r, bool c)
    {
        r.p = (BYTE)((r.p & ~P_CARRY) | (c ? P_CARRY : 0));
    }
    static CPU6510_INLINE void set_v(Cpu6510Regs &r, bool v)
    {
        r.p = (BYTE)((r.p & ~P_OVERFLOW) | (v ? P_OVERFLOW : 0));
    }

    // --- arithmetic --------------------------------------------------------

    static CPU6510_INLINE void adc(Cpu6510Regs &r, BYTE s)
    {
        // The carry is bit 0 of P, so the masked value can be added directly as 0 or 1.
        unsigned a = r.a, c = r.p & P_CARRY;
        if (!(r.p & P_DECIMAL)) {
            unsigned t = a + s + c;
            // Signed overflow: both operands have the same sign and the sum has the other. $50 +
            // $50 gives $A0, so V is set while C stays clear.
            set_v(r, (~(a ^ s) & (a ^ t) & 0x80) != 0);
            set_c(r, t > 0xff);
            r.a = (BYTE)t;
            set_nz(r, r.a);
            return;
        }
        // Decimal: Z follows the binary sum, N and V the intermediate
        // high-nibble sum, C the corrected result (NMOS behaviour).
        unsigned t = (a & 0x0f) + (s & 0x0f) + c;
        // Corrects the low digit. For $58 + $46 with carry, 8 + 6 + 1 = 15 becomes $15: digit 5
        // and a carry into the tens.
        if (t > 9)
            t += 6;
        // Joins the corrected low digit with both high digits and at most one carry from below.
        // The example continues with $05 + $50 + $40 + $10 = $A5, the value from which N and V are
        // taken.
        t = (t & 0x0f) + (a & 0xf0) + (s & 0xf0) + (t > 0x0f ? 0x10 : 0);
        r.z = ((a + s + c) & 0xff) ? 1 : 0;
        r.n = (t & 0x80) ? 0x80 : 0;
        set_v(r, ((a ^ t) & 0x80) && !((a ^ s) & 0x80));
        // Corrects the high digit once N and V have been taken; moving this up would change both
        // flags. In the example $A5 + $60 = $105, so C is set and A becomes $05, the decimal
        // result of 58 + 46 + 1 = 105.
        if ((t & 0x1f0) > 0x90)
            t += 0x60;
        set_c(r, (t & 0xff0) > 0xf0);
        r.a = (BYTE)t;
    }

    static CPU6510_INLINE void sbc(Cpu6510Regs &r, BYTE s)
    {
        // On this processor a clear carry means a borrow is pending, hence the inversion.
        unsigned a = r.a, b = (r.p & P_CARRY) ? 0 : 1;
        // The difference is kept to 16 bits so that a borrow shows up as a value above $FF, which
        // the next line turns into a clear carry.
        unsigned t = (a - s - b) & 0xffff;
        set_c(r, t <= 0xff);
        set_v(r, ((a ^ t) & 0x80) && ((a ^ s) & 0x80));
        // All four flags come from the binary difference, in decimal mode too. The code below the
        // decimal test corrects nothing but the accumulator.
        set_nz(r, (BYTE)t);
        if (!(r.p & P_DECIMAL)) {
            r.a = (BYTE)t;
            return;
        }
        // Unsigned arithmetic wraps, so a low digit that needs a borrow leaves bit 4 set. $42 -
        // $13 without borrow: 2 - 3 sets it, the digit becomes (-1 - 6) AND 15 = 9, the tens
        // become $40 - $10 - $10 = $20, and A ends as $29.
        unsigned u = (a & 0x0f) - (s & 0x0f) - b;
        if (u & 0x10)
            u = ((u - 6) & 0x0f) | ((a & 0xf0) - (s & 0xf0) - 0x10);
        else
            u = (u & 0x0f) | ((a & 0xf0) - (s & 0xf0));
        // Bit 8 is set when the high digits borrowed as well. $12 - $34 without borrow reaches a
        // low byte of $D8 here, and taking off $60 gives $78 with C clear, meaning 78 with a
        // borrow of one hundred.
        if (u & 0x100)
            u -= 0x60;
        r.a = (BYTE)u;
    }

    // Compares as an unsigned subtraction without storing the result. Neither the incoming carry
    // nor decimal mode plays a part, and V is left alone. Equal values give C and Z both set.
    static CPU6510_INLINE void cmp(Cpu6510Regs &r, BYTE reg, BYTE v)
    {
        set_c(r, reg >= v);
        set_nz(r, (BYTE)(reg - v));
    }

    static CPU6510_INLINE void arr(Cpu6510Regs &r, BYTE v)
    {
        // AND with the operand, then rotate right through carry. The value before the rotate, t,
        // is kept because the decimal corrections test its digits, not those of the rotated
        // result.
        unsigned t = r.a & v, c = r.p & P_CARRY;
        unsigned res = (t | (c << 8)) >> 1;
        if (!(r.p & P_DECIMAL)) {
            set_nz(r, (BYTE)res);
            // C does not receive the bit shifted out, as it would in ROR: it copies bit 6 of the
            // result, and V is bit 6 XOR bit 5.
            set_c(r, (res & 0x40) != 0);
            set_v(r, ((res ^ (res << 1)) & 0x40) != 0);
            r.a = (BYTE)res;
            return;
        }
        // In decimal mode N is the old carry, which is also bit 7 of the rotated value. N, Z and V
        // are settled before the digit corrections change res.
        r.n = (BYTE)(c << 7);
        r.z = res ? 1 : 0;
        set_v(r, ((res ^ t) & 0x40) != 0);
        // Each digit of t is tested together with its own lowest bit. With t = $56 and carry
        // clear, res is $2B; 6 + 0 exceeds 5, so the low digit becomes ($B + 6) AND 15 = 1. Then
        // $50 + $10 exceeds $50, so C is set and A ends as $81.
        if ((t & 0x0f) + (t & 0x01) > 5)
            res = (res & 0xf0) | ((res + 6) & 0x0f);
        if ((t & 0xf0) + (t & 0x10) > 0x50) {
            set_c(r, true);
            res = ((res + 0x60) & 0xf0) | (res & 0x0f);
        } else {
            set_c(r, false);
        }
        r.a = (BYTE)res;
    }

    // Read-modify-write operations: return the stored value.
    static CPU6510_INLINE BYTE op_asl(Cpu6510Regs &r, BYTE v)
    {
        set_c(r, v & 0x80);
        v = (BYTE)(v << 1);
        set_nz(r, v);
        return v;
    }
    static CPU6510_INLINE BYTE op_lsr(Cpu6510Regs &r, BYTE v)
    {
        set_c(r, v & 0x01);
        v = (BYTE)(v >> 1);
        set_nz(r, v);
        return v;
    }
    static CPU6510_INLINE BYTE op_rol(Cpu6510Regs &r, BYTE v)
    {
        // The old carry has to be saved first, because set_c overwrites it with the bit shifted
        // out.
        BYTE c = r.p & P_CARRY;
        set_c(r, v & 0x80);
        v = (BYTE)((v << 1) | c);
        set_nz(r, v);
        return v;
    }
    static CPU6510_INLINE BYTE op_ror(Cpu6510Regs &r, BYTE v)
    {
        // Same order as in op_rol: save, then overwrite. With v = $01 and C set, the result is $80
        // and C is set again.
        BYTE c = r.p & P_CARRY;
        set_c(r, v & 0x01);
        v = (BYTE)((v >> 1) | (c << 7));
        set_nz(r, v);
        return v;
    }
    static CPU6510_INLINE BYTE op_inc(Cpu6510Regs &r, BYTE v)
    {
        set_nz(r, ++v);
        return v;
    }
    static CPU6510_INLINE BYTE op_dec(Cpu6510Regs &r, BYTE v)
    {
        set_nz(r, --v);
        return v;
    }
    // The undocumented combinations: the shift or rotate, then the ALU
    // operation with its result (N and Z end up from A).
    static CPU6510_INLINE BYTE op_slo(Cpu6510Regs &r, BYTE v)
    {
        v = op_asl(r, v);
        r.a |= v;
        set_nz(r, r.a);
        return v;
    }
    static CPU6510_INLINE BYTE op_rla(Cpu6510Regs &r, BYTE v)
    {
        v = op_rol(r, v);
        r.a &= v;
        set_nz(r, r.a);
        return v;
    }
    static CPU6510_INLINE BYTE op_sre(Cpu6510Regs &r, BYTE v)
    {
        v = op_lsr(r, v);
        r.a ^= v;
        set_nz(r, r.a);
        return v;
    }
    static CPU6510_INLINE BYTE op_rra(Cpu6510Regs &r, BYTE v)
    {
        // The bit rotated out into C is the carry that adc then adds, so the order of the two
        // calls matters. adc also honours decimal mode.
        v = op_ror(r, v);
        adc(r, v);
        return v;
    }
    static CPU6510_INLINE BYTE op_dcp(Cpu6510Regs &r, BYTE v)
    {
        // The decrement sets no flags of its own; N, Z and C come from comparing A with the new
        // value.
        --v;
        cmp(r, r.a, v);
        return v;
    }
    static CPU6510_INLINE BYTE op_isb(Cpu6510Regs &r, BYTE v)
    {
        // The increment leaves C alone, so sbc uses the borrow state from before the instruction.
        // The byte returned for storing is the incremented one, not the difference in A.
        ++v;
        sbc(r, v);
        return v;
    }

    // --- addressing --------------------------------------------------------

    static CPU6510_INLINE WORD w16(unsigned v) { return (WORD)(v & 0xffff); }
    // The address the processor puts out before the carry has reached the high byte: the page of
    // base with the low byte of ea. Base $12F0 plus $20 is $1310, and this yields $1210.
    static CPU6510_INLINE WORD uncarried(unsigned base, unsigned ea)
    {
        return (WORD)((base & 0xff00) | (ea & 0xff));
    }

    static CPU6510_INLINE BYTE load_imm(Bus &bus, Cpu6510Regs &r, int &cyc)
    {
        BYTE v = bus.fetch_arg1(w16(r.pc + 1));
        r.pc = w16(r.pc + 2);
        cyc = 2;
        return v;
    }

    // Operand of a read instruction; advances the program counter.
    template <Mode M>
    static CPU6510_INLINE BYTE load(Bus &bus, Cpu6510Regs &r, int &cyc)
    {
        // The first operand byte is fetched before the mode is looked at, since each mode needs
        // it. pc is read for the operand addresses first and moved afterwards; the two steps
        // cannot be swapped.
        BYTE a1 = bus.fetch_arg1(w16(r.pc + 1));
        if constexpr (M == ZP) {
            r.pc = w16(r.pc + 2);
            cyc = 3;
            return bus.read_zp(a1);
        } else if constexpr (M == ZPX || M == ZPY) {
            r.pc = w16(r.pc + 2);
            cyc = 4;
            bus.idle(a1);
            // The sum is cut to a byte, so indexing wraps inside page zero: $F0 + $20 reads $10,
            // not $0110.
            return bus.read_zp((BYTE)(a1 + (M == ZPX ? r.x : r.y)));
        } else if constexpr (M == ABS) {
            unsigned addr = a1 | (bus.fetch_arg2(w16(r.pc + 2)) << 8);
            r.pc = w16(r.pc + 3);
            cyc = 4;
            return bus.read((WORD)addr, 3);
        } else if constexpr (M == ABX || M == ABY) {
            unsigned base = a1 | (bus.fetch_arg2(w16(r.pc + 2)) << 8);
            unsigned ea = base + (M == ABX ? r.x : r.y);
            r.pc = w16(r.pc + 3);
            // The index is at most $FF, so a page crossing always flips bit 8 and this one bit is
            // a sufficient test. Without a crossing the first read already has the right address
            // and the extra cycle is saved.
            if ((base ^ ea) & 0x100) {
                cyc = 5;
                bus.read(uncarried(base, ea), 3);
                // base + index can go past $FFFF; w16 wraps it to the bottom of memory.
                return bus.read(w16(ea), 4);
            }
            cyc = 4;
            return bus.read((WORD)ea, 3);
        } else if constexpr (M == IZX) {
            r.pc = w16(r.pc + 2);
            cyc = 6;
            bus.idle(a1);
            BYTE zp = (BYTE)(a1 + r.x);
            // The two pointer bytes are read in separate statements to fix their bus order. The
            // high byte's address wraps too: a pointer at $FF takes its high byte from $00.
            unsigned addr = bus.read_zp(zp);
            addr |= bus.read_zp((BYTE)(zp + 1)) << 8;
            // at is 2 here although five bus calls come before this read, so it cannot be worked
            // out by counting calls.
            return bus.read((WORD)addr, 2);
        } else {  // IZY
            r.pc = w16(r.pc + 2);
            unsigned base = bus.read_zp(a1);
            base |= bus.read_zp((BYTE)(a1 + 1)) << 8;
            unsigned ea = base + r.y;
            if ((base ^ ea) & 0x100) {
                cyc = 6;
                bus.read(uncarried(base, ea), 2);
                return bus.read(w16(ea), 3);
            }
            cyc = 5;
            return bus.read((WORD)ea, 2);
        }
    }

    // Effective address of a store; performs every cycle before the write
    // and returns the cycle count in cyc.
    template <Mode M>
    static CPU6510_INLINE WORD store_addr(Bus &bus, Cpu6510Regs &r, int &cyc)
    {
        // Follows the pattern of load, but leaves out the final access: the caller does the write
        // and passes cyc as its at value.
        BYTE a1 = bus.fetch_arg1(w16(r.pc + 1));
        if constexpr (M == ZP) {
            r.pc = w16(r.pc + 2);
            cyc = 3;
            return a1;
        } else if constexpr (M == ZPX || M == ZPY) {
            r.pc = w16(r.pc + 2);
            cyc = 4;
            bus.idle(a1);
            return (BYTE)(a1 + (M == ZPX ? r.x : r.y));
        } else if constexpr (M == ABS) {
            unsigned addr = a1 | (bus.fetch_arg2(w16(r.pc + 2)) << 8);
            r.pc = w16(r.pc + 3);
            cyc = 4;
            return (WORD)addr;
        } else if constexpr (M == ABX || M == ABY) {
            unsigned base = a1 | (bus.fetch_arg2(w16(r.pc + 2)) << 8);
            unsigned ea = base + (M == ABX ? r.x : r.y);
            r.pc = w16(r.pc + 3);
            cyc = 5;
            // Unlike load, this read happens with or without a page crossing, so the store takes 5
            // cycles either way. Handlers see it, which matters when the address belongs to a
            // register that reacts to being read.
            bus.read(uncarried(base, ea), 3);
            return w16(ea);
        } else if constexpr (M == IZX) {
            r.pc = w16(r.pc + 2);
            cyc = 6;
            bus.idle(a1);
            BYTE zp = (BYTE)(a1 + r.x);
            unsigned addr = bus.read_zp(zp);
            addr |= bus.read_zp((BYTE)(zp + 1)) << 8;
            return (WORD)addr;
        } else {  // IZY
            r.pc = w16(r.pc + 2);
            cyc = 6;
            unsigned base = bus.read_zp(a1);
            base |= bus.read_zp((BYTE)(a1 + 1)) << 8;
            unsigned ea = base + r.y;
            // As in the absolute indexed modes, the extra read is unconditional and the cycle
            // count is fixed at 6.
            bus.read(uncarried(base, ea), 5);
            return w16(ea);
        }
    }

    // Sends the value down the path that fits the mode: page-zero addresses to write_zp, the rest
    // to the handlers. v is passed by value, so callers may hand in a combination such as A AND X.
    // No flags change.
    template <Mode M>
    static CPU6510_INLINE void store(Bus &bus, Cpu6510Regs &r, BYTE v, int &cyc)
    {
        WORD ea = store_addr<M>(bus, r, cyc);
        if constexpr (M == ZP || M == ZPX || M == ZPY)
            bus.write_zp((BYTE)ea, v, cyc);
        else
            bus.write(ea, v, cyc);
    }

    // SHA, SHX, SHY, SHS: the stored value is ANDed with the high byte of
    // the effective address (after the carry) plus one.
    template <Mode M>
    static CPU6510_INLINE void store_sh(Bus &bus, Cpu6510Regs &r, BYTE v, int &cyc)
    {
        WORD ea = store_addr<M>(bus, r, cyc);
        // With an effective address of $1305 the mask is $14. On page $FF the sum is $100, which
        // has no bits in common with a byte, so 0 is stored.
        bus.write(ea, (BYTE)(v & ((ea >> 8) + 1)), cyc);
    }

    // An operation takes the byte read, updates the flags (and A for the combined opcodes) and
    // returns the byte to write back. As a template argument of rmw it is known at compile time
    // and can be inlined.
    typedef BYTE (*RmwOp)(Cpu6510Regs &r, BYTE v);

    // Reads the operand, writes it back unchanged, then writes the modified value. Both stores
    // must reach the bus in this order, because a register may react to each. The instantiations
    // must not use ZPY, which would drop into the IZY branch.
    template <Mode M, RmwOp op>
    static CPU6510_INLINE void rmw(Bus &bus, Cpu6510Regs &r, int &cyc)
    {
        BYTE a1 = bus.fetch_arg1(w16(r.pc + 1));
        if constexpr (M == ZP || M == ZPX) {
            r.pc = w16(r.pc + 2);
            BYTE ea = a1;
            if constexpr (M == ZPX) {
                bus.idle(a1);
                ea = (BYTE)(a1 + r.x);
                cyc = 6;
            } else {
                cyc = 5;
            }
            BYTE v = bus.read_zp(ea);
            bus.write_rmw_dummy(ea, v);
            // op runs while the arguments are evaluated, so flags and A are already updated when
            // the bus sees this store.
            bus.write_zp_rmw(ea, op(r, v), cyc);
        } else {
            unsigned ea;
            BYTE v;
            if constexpr (M == ABS) {
                ea = a1 | (bus.fetch_arg2(w16(r.pc + 2)) << 8);
                r.pc = w16(r.pc + 3);
                cyc = 6;
                v = bus.read((WORD)ea, 3);
            } else if constexpr (M == ABX || M == ABY) {
                unsigned base = a1 | (bus.fetch_arg2(w16(r.pc + 2)) << 8);
                ea = w16(base + (M == ABX ? r.x : r.y));
                r.pc = w16(r.pc + 3);
                cyc = 7;
                // The uncarried read is made whether or not the page changes, so the indexed forms
                // take 7 cycles regardless of the index.
                bus.read(uncarried(base, base + (M == ABX ? r.x : r.y)), 3);
                v = bus.read((WORD)ea, 4);
            } else if constexpr (M == IZX) {
                r.pc = w16(r.pc + 2);
                cyc = 8;
                bus.idle(a1);
                BYTE zp = (BYTE)(a1 + r.x);
                ea = bus.read_zp(zp);
                ea |= bus.read_zp((BYTE)(zp + 1)) << 8;
                v = bus.read((WORD)ea, 2);
            } else {  // IZY
                r.pc = w16(r.pc + 2);
                cyc = 8;
                unsigned base = bus.read_zp(a1);
                base |= bus.read_zp((BYTE)(a1 + 1)) << 8;
                ea = w16(base + r.y);
                bus.read(uncarried(base, base + r.y), 5);
                v = bus.read((WORD)ea, 6);
            }
            bus.write_rmw_dummy((WORD)ea, v);
            bus.write_rmw((WORD)ea, op(r, v), cyc);
        }
    }

    // A NOOP with a memory operand performs the reads of its mode.
    template <Mode M>
    static CPU6510_INLINE void noop_read(Bus &bus, Cpu6510Regs &r, int &cyc)
    {
        // Page-zero reads have no side effects to preserve here, so idle cycles replace read_zp.
        // The absolute modes go through load instead, because there a read can trigger a handler,
        // and they inherit its extra cycle on a page crossing.
        if constexpr (M == ZP || M == ZPX) {
            BYTE a1 = bus.fetch_arg1(w16(r.pc + 1));
            r.pc = w16(r.pc + 2);
            if constexpr (M == ZPX) {
                bus.idle(a1);
                bus.idle((BYTE)(a1 + r.x));
                cyc = 4;
            } else {
                bus.idle(a1);
                cyc = 3;
            }
        } else {
            load<M>(bus, r, cyc);
        }
    }

    // --- control -----------------------------------------------------------

    static CPU6510_INLINE void implied(Bus &bus, Cpu6510Regs &r, int &cyc)
    {
        // The processor reads the byte after the opcode although it has no use for it. The
        // instruction is one byte long, so pc moves by one and that byte is the next opcode.
        bus.idle(w16(r.pc + 1));
        r.pc = w16(r.pc + 1);
        cyc = 2;
    }

    static CPU6510_INLINE void branch(Bus &bus, Cpu6510Regs &r, OpcodeInfo &info, bool cond,
                                      int &cyc)
    {
        // The offset is fetched even when the branch is not taken; cond decides just what follows.
        BYTE off = bus.fetch_arg1(w16(r.pc + 1));
        unsigned next = w16(r.pc + 2);
        if (!cond) {
            r.pc = next;
            cyc = 2;
            return;
        }
        // The offset is signed and counts from the following instruction, giving a reach of -128
        // to +127 from there. At $10F0 with offset $20, next is $10F2 and target is $1112.
        unsigned target = w16(next + (int8_t)off);
        bus.idle((WORD)next);
        // Crossing a page costs one more cycle with the uncorrected high byte on the bus, $1012 in
        // that example. This is judged from the following instruction's page, not from that of the
        // branch opcode.
        if ((target ^ next) & 0xff00) {
            bus.idle(uncarried(next, target));
            cyc = 4;
        } else {
            // The 6510 polls its interrupt lines before the extra cycle.
            info |= OPINFO_DELAYS_INTERRUPT;
            cyc = 3;
        }
        r.pc = target;
        bus.jumped((WORD)target);
    }

    static CPU6510_INLINE void push(Bus &bus, Cpu6510Regs &r, BYTE v)
    {
        // sp points at the next free byte, so push stores first and then decrements, while pull
        // increments first. As a BYTE it wraps between $00 and $FF and the stack stays in page 1.
        bus.write_stack(r.sp, v);
        r.sp--;
    }
    static CPU6510_INLINE BYTE pull(Bus &bus, Cpu6510Regs &r)
    {
        r.sp++;
        return bus.read_stack(r.sp);
    }

    // --- interrupt sequence -------------------------------------------------

    // NMI or IRQ (vector $FFFA or $FFFE): two idle cycles, three pushes, the
    // vector. The B bit is cleared in P and stays so.
    static CPU6510_INLINE void interrupt(Bus &bus, Cpu6510Regs &r, OpcodeInfo &info, WORD vector)
    {
        // Both idle cycles use the unchanged pc: the interrupted instruction has not started, and
        // its address is what gets pushed, high byte first. RTI therefore resumes at exactly this
        // address, without the +1 that RTS applies.
        bus.idle((WORD)r.pc);
        bus.idle((WORD)r.pc);
        r.p &= (BYTE)~P_BREAK;
        push(bus, r, (BYTE)(r.pc >> 8));
        push(bus, r, (BYTE)r.pc);
        push(bus, r, cpu6510_status(r));
        r.p |= P_INTERRUPT;
        r.pc = bus.read_vector(vector);
        bus.jumped((WORD)r.pc);
        // Drops the opcode and flags recorded for the previous instruction, so that they are not
        // applied to the first instruction of the handler.
        info = 0;
        bus.finish(7);
    }

    // --- one instruction ----------------------------------------------------

    static CPU6510_INLINE void execute(Bus &bus, Cpu6510Regs &r, OpcodeInfo &info)
    {
        // Runs one instruction: fetch, dispatch through the switch, then the optional overflow
        // report and finish. pc still points at the opcode when a case starts, and the helpers
        // rely on that for their operand addresses.
        BYTE op = bus.fetch_opcode((WORD)r.pc);
        // A plain assignment, which also discards flags left by the previous instruction. Cases
        // add their flags with |= afterwards so that the opcode stays in place.
        info = op;
        int cyc = 2;

        switch (op) {
        // ---- loads and ALU, by mode
        case 0x09: { BYTE v = load_imm(bus, r, cyc); r.a |= v; set_nz(r, r.a); break; }
        case 0x05: { BYTE v = load<ZP>(bus, r, cyc); r.a |= v; set_nz(r, r.a); break; }
        case 0x15: { BYTE v = load<ZPX>(bus, r, cyc); r.a |= v; set_nz(r, r.a); break; }
        case 0x0d: { BYTE v = load<ABS>(bus, r, cyc); r.a |= v; set_nz(r, r.a); break; }
        case 0x1d: { BYTE v = load<ABX>(bus, r, cyc); r.a |= v; set_nz(r, r.a); break; }
        case 0x19: { BYTE v = load<ABY>(bus, r, cyc); r.a |= v; set_nz(r, r.a); break; }
        case 0x01: { BYTE v = load<IZX>(bus, r, cyc); r.a |= v; set_nz(r, r.a); break; }
        case 0x11: { BYTE v = load<IZY>(bus, r, cyc); r.a |= v; set_nz(r, r.a); break; }

        case 0x29: { BYTE v = load_imm(bus, r, cyc); r.a &= v; set_nz(r, r.a); break; }
        case 0x25: { BYTE v = load<ZP>(bus, r, cyc); r.a &= v; set_nz(r, r.a); break; }
        case 0x35: { BYTE v = load<ZPX>(bus, r, cyc); r.a &= v; set_nz(r, r.a); break; }
        case 0x2d: { BYTE v = load<ABS>(bus, r, cyc); r.a &= v; set_nz(r, r.a); break; }
        case 0x3d: { BYTE v = load<ABX>(bus, r, cyc); r.a &= v; set_nz(r, r.a); break; }
        case 0x39: { BYTE v = load<ABY>(bus, r, cyc); r.a &= v; set_nz(r, r.a); break; }
        case 0x21: { BYTE v = load<IZX>(bus, r, cyc); r.a &= v; set_nz(r, r.a); break; }
        case 0x31: { BYTE v = load<IZY>(bus, r, cyc); r.a &= v; set_nz(r, r.a); break; }

        case 0x49: { BYTE v = load_imm(bus, r, cyc); r.a ^= v; set_nz(r, r.a); break; }
        case 0x45: { BYTE v = load<ZP>(bus, r, cyc); r.a ^= v; set_nz(r, r.a); break; }
        case 0x55: { BYTE v = load<ZPX>(bus, r, cyc); r.a ^= v; set_nz(r, r.a); break; }
        case 0x4d: { BYTE v = load<ABS>(bus, r, cyc); r.a ^= v; set_nz(r, r.a); break; }
        case 0x5d: { BYTE v = load<ABX>(bus, r, cyc); r.a ^= v; set_nz(r, r.a); break; }
        case 0x59: { BYTE v = load<ABY>(bus, r, cyc); r.a ^= v; set_nz(r, r.a); break; }
        case 0x41: { BYTE v = load<IZX>(bus, r, cyc); r.a ^= v; set_nz(r, r.a); break; }
        case 0x51: { BYTE v = load<IZY>(bus, r, cyc); r.a ^= v; set_nz(r, r.a); break; }

        case 0x69: adc(r, load_imm(bus, r, cyc)); break;
        case 0x65: adc(r, load<ZP>(bus, r, cyc)); break;
        case 0x75: adc(r, load<ZPX>(bus, r, cyc)); break;
        case 0x6d: adc(r, load<ABS>(bus, r, cyc)); break;
        case 0x7d: adc(r, load<ABX>(bus, r, cyc)); break;
        case 0x79: adc(r, load<ABY>(bus, r, cyc)); break;
        case 0x61: adc(r, load<IZX>(bus, r, cyc)); break;
        case 0x71: adc(r, load<IZY>(bus, r, cyc)); break;

        case 0xe9: case 0xeb: sbc(r, load_imm(bus, r, cyc)); break;
        case 0xe5: sbc(r, load<ZP>(bus, r, cyc)); break;
        case 0xf5: sbc(r, load<ZPX>(bus, r, cyc)); break;
        case 0xed: sbc(r, load<ABS>(bus, r, cyc)); break;
        case 0xfd: sbc(r, load<ABX>(bus, r, cyc)); break;
        case 0xf9: sbc(r, load<ABY>(bus, r, cyc)); break;
        case 0xe1: sbc(r, load<IZX>(bus, r, cyc)); break;
        case 0xf1: sbc(r, load<IZY>(bus, r, cyc)); break;

        case 0xc9: cmp(r, r.a, load_imm(bus, r, cyc)); break;
        case 0xc5: cmp(r, r.a, load<ZP>(bus, r, cyc)); break;
        case 0xd5: cmp(r, r.a, load<ZPX>(bus, r, cyc)); break;
        case 0xcd: cmp(r, r.a, load<ABS>(bus, r, cyc)); break;
        case 0xdd: cmp(r, r.a, load<ABX>(bus, r, cyc)); break;
        case 0xd9: cmp(r, r.a, load<ABY>(bus, r, cyc)); break;
        case 0xc1: cmp(r, r.a, load<IZX>(bus, r, cyc)); break;
        case 0xd1: cmp(r, r.a, load<IZY>(bus, r, cyc)); break;

        case 0xe0: cmp(r, r.x, load_imm(bus, r, cyc)); break;
        case 0xe4: cmp(r, r.x, load<ZP>(bus, r, cyc)); break;
        case 0xec: cmp(r, r.x, load<ABS>(bus, r, cyc)); break;
        case 0xc0: cmp(r, r.y, load_imm(bus, r, cyc)); break;
        case 0xc4: cmp(r, r.y, load<ZP>(bus, r, cyc)); break;
        case 0xcc: cmp(r, r.y, load<ABS>(bus, r, cyc)); break;

        case 0x24: case 0x2c: {
            BYTE v = op == 0x24 ? load<ZP>(bus, r, cyc) : load<ABS>(bus, r, cyc);
            // BIT takes N and V straight from the memory byte; just Z depends on A. With A = $01
            // and memory $C0, N, V and Z are all set.
            r.n = v & 0x80;
            set_v(r, v & 0x40);
            r.z = (r.a & v) ? 1 : 0;
            break;
        }

        case 0xa9: set_nz(r, r.a = load_imm(bus, r, cyc)); break;
        case 0xa5: set_nz(r, r.a = load<ZP>(bus, r, cyc)); break;
        case 0xb5: set_nz(r, r.a = load<ZPX>(bus, r, cyc)); break;
        case 0xad: set_nz(r, r.a = load<ABS>(bus, r, cyc)); break;
        case 0xbd: set_nz(r, r.a = load<ABX>(bus, r, cyc)); break;
        case 0xb9: set_nz(r, r.a = load<ABY>(bus, r, cyc)); break;
        case 0xa1: set_nz(r, r.a = load<IZX>(bus, r, cyc)); break;
        case 0xb1: set_nz(r, r.a = load<IZY>(bus, r, cyc)); break;

        case 0xa2: set_nz(r, r.x = load_imm(bus, r, cyc)); break;
        case 0xa6: set_nz(r, r.x = load<ZP>(bus, r, cyc)); break;
        case 0xb6: set_nz(r, r.x = load<ZPY>(bus, r, cyc)); break;
        case 0xae: set_nz(r, r.x = load<ABS>(bus, r, cyc)); break;
        case 0xbe: set_nz(r, r.x = load<ABY>(bus, r, cyc)); break;

        case 0xa0: set_nz(r, r.y = load_imm(bus, r, cyc)); break;
        case 0xa4: set_nz(r, r.y = load<ZP>(bus, r, cyc)); break;
        case 0xb4: set_nz(r, r.y = load<ZPX>(bus, r, cyc)); break;
        case 0xac: set_nz(r, r.y = load<ABS>(bus, r, cyc)); break;
        case 0xbc: set_nz(r, r.y = load<ABX>(bus, r, cyc)); break;

        case 0xa7: set_nz(r, r.a = r.x = load<ZP>(bus, r, cyc)); break;
        case 0xb7: set_nz(r, r.a = r.x = load<ZPY>(bus, r, cyc)); break;
        case 0xaf: set_nz(r, r.a = r.x = load<ABS>(bus, r, cyc)); break;
        case 0xbf: set_nz(r, r.a = r.x = load<ABY>(bus, r, cyc)); break;
        case 0xa3: set_nz(r, r.a = r.x = load<IZX>(bus, r, cyc)); break;
        case 0xb3: set_nz(r, r.a = r.x = load<IZY>(bus, r, cyc)); break;

        case 0xbb: {  // LAS
            BYTE v = load<ABY>(bus, r, cyc);
            // LAS ANDs memory into the stack pointer and copies the result to A and X, so it moves
            // the stack as well.
            r.sp &= v;
            set_nz(r, r.a = r.x = r.sp);
            break;
        }

        // ---- undocumented immediates
        case 0x0b: case 0x2b: {  // ANC
            r.a &= load_imm(bus, r, cyc);
            set_nz(r, r.a);
            // C ends up equal to N, as though the result had been shifted left by one.
            set_c(r, r.a & 0x80);
            break;
        }
        case 0x4b: {  // ASR
            BYTE t = r.a & load_imm(bus, r, cyc);
            set_c(r, t & 0x01);
            // Bit 7 of the shifted value is always 0, so N is always clear after this.
            set_nz(r, r.a = (BYTE)(t >> 1));
            break;
        }
        case 0x6b: arr(r, load_imm(bus, r, cyc)); break;
        case 0x8b: {  // ANE
            BYTE v = load_imm(bus, r, cyc);
            // ORing with $EE leaves A an influence on bits 0 and 4 alone; the other bits are
            // decided by X and the operand. With A = 0 and X and the operand both $FF, the result
            // is $EE.
            set_nz(r, r.a = (BYTE)((r.a | 0xee) & r.x & v));
            break;
        }
        case 0xab: {  // LXA
            BYTE v = load_imm(bus, r, cyc);
            set_nz(r, r.a = r.x = (BYTE)((r.a | 0xee) & v));
            break;
        }
        case 0xcb: {  // SBX
            BYTE v = load_imm(bus, r, cyc);
            BYTE ax = r.a & r.x;
            // Behaves like a compare whose difference is kept in X: the incoming carry and decimal
            // mode are ignored and V is unchanged. A = $F0, X = $3C and operand $10 give $30 - $10
            // = $20 with C set.
            set_c(r, ax >= v);
            set_nz(r, r.x = (BYTE)(ax - v));
            break;
        }

        // ---- stores
        case 0x85: store<ZP>(bus, r, r.a, cyc); break;
        case 0x95: store<ZPX>(bus, r, r.a, cyc); break;
        case 0x8d: store<ABS>(bus, r, r.a, cyc); break;
        case 0x9d: store<ABX>(bus, r, r.a, cyc); break;
        case 0x99: store<ABY>(bus, r, r.a, cyc); break;
        case 0x81: store<IZX>(bus, r, r.a, cyc); break;
        case 0x91: store<IZY>(bus, r, r.a, cyc); break;
        case 0x86: store<ZP>(bus, r, r.x, cyc); break;
        case 0x96: store<ZPY>(bus, r, r.x, cyc); break;
        case 0x8e: store<ABS>(bus, r, r.x, cyc); break;
        case 0x84: store<ZP>(bus, r, r.y, cyc); break;
        case 0x94: store<ZPX>(bus, r, r.y, cyc); break;
        case 0x8c: store<ABS>(bus, r, r.y, cyc); break;
        case 0x87: store<ZP>(bus, r, r.a & r.x, cyc); break;
        case 0x97: store<ZPY>(bus, r, r.a & r.x, cyc); break;
        case 0x8f: store<ABS>(bus, r, r.a & r.x, cyc); break;
        case 0x83: store<IZX>(bus, r, r.a & r.x, cyc); break;
        case 0x93: store_sh<IZY>(bus, r, r.a & r.x, cyc); break;
        case 0x9f: store_sh<ABY>(bus, r, r.a & r.x, cyc); break;
        case 0x9e: store_sh<ABY>(bus, r, r.x, cyc); break;
        case 0x9c: store_sh<ABX>(bus, r, r.y, cyc); break;
        case 0x9b:  // SHS
            // The stack pointer takes the full A AND X; the masking with the address's high byte
            // applies to the stored value alone.
            r.sp = r.a & r.x;
            store_sh<ABY>(bus, r, r.sp, cyc);
            break;

        // ---- read-modify-write
        case 0x0a: implied(bus, r, cyc); r.a = op_asl(r, r.a); break;
        case 0x06: rmw<ZP, op_asl>(bus, r, cyc); break;
        case 0x16: rmw<ZPX, op_asl>(bus, r, cyc); break;
        case 0x0e: rmw<ABS, op_asl>(bus, r, cyc); break;
        case 0x1e: rmw<ABX, op_asl>(bus, r, cyc); break;
        case 0x4a: implied(bus, r, cyc); r.a = op_lsr(r, r.a); break;
        case 0x46: rmw<ZP, op_lsr>(bus, r, cyc); break;
        case 0x56: rmw<ZPX, op_lsr>(bus, r, cyc); break;
        case 0x4e: rmw<ABS, op_lsr>(bus, r, cyc); break;
        case 0x5e: rmw<ABX, op_lsr>(bus, r, cyc); break;
        case 0x2a: implied(bus, r, cyc); r.a = op_rol(r, r.a); break;
        case 0x26: rmw<ZP, op_rol>(bus, r, cyc); break;
        case 0x36: rmw<ZPX, op_rol>(bus, r, cyc); break;
        case 0x2e: rmw<ABS, op_rol>(bus, r, cyc); break;
        case 0x3e: rmw<ABX, op_rol>(bus, r, cyc); break;
        case 0x6a: implied(bus, r, cyc); r.a = op_ror(r, r.a); break;
        case 0x66: rmw<ZP, op_ror>(bus, r, cyc); break;
        case 0x76: rmw<ZPX, op_ror>(bus, r, cyc); break;
        case 0x6e: rmw<ABS, op_ror>(bus, r, cyc); break;
        case 0x7e: rmw<ABX, op_ror>(bus, r, cyc); break;
        case 0xe6: rmw<ZP, op_inc>(bus, r, cyc); break;
        case 0xf6: rmw<ZPX, op_inc>(bus, r, cyc); break;
        case 0xee: rmw<ABS, op_inc>(bus, r, cyc); break;
        case 0xfe: rmw<ABX, op_inc>(bus, r, cyc); break;
        case 0xc6: rmw<ZP, op_dec>(bus, r, cyc); break;
        case 0xd6: rmw<ZPX, op_dec>(bus, r, cyc); break;
        case 0xce: rmw<ABS, op_dec>(bus, r, cyc); break;
        case 0xde: rmw<ABX, op_dec>(bus, r, cyc); break;

        case 0x07: rmw<ZP, op_slo>(bus, r, cyc); break;
        case 0x17: rmw<ZPX, op_slo>(bus, r, cyc); break;
        case 0x0f: rmw<ABS, op_slo>(bus, r, cyc); break;
        case 0x1f: rmw<ABX, op_slo>(bus, r, cyc); break;
        case 0x1b: rmw<ABY, op_slo>(bus, r, cyc); break;
        case 0x03: rmw<IZX, op_slo>(bus, r, cyc); break;
        case 0x13: rmw<IZY, op_slo>(bus, r, cyc); break;
        case 0x27: rmw<ZP, op_rla>(bus, r, cyc); break;
        case 0x37: rmw<ZPX, op_rla>(bus, r, cyc); break;
        case 0x2f: rmw<ABS, op_rla>(bus, r, cyc); break;
        case 0x3f: rmw<ABX, op_rla>(bus, r, cyc); break;
        case 0x3b: rmw<ABY, op_rla>(bus, r, cyc); break;
        case 0x23: rmw<IZX, op_rla>(bus, r, cyc); break;
        case 0x33: rmw<IZY, op_rla>(bus, r, cyc); break;
        case 0x47: rmw<ZP, op_sre>(bus, r, cyc); break;
        case 0x57: rmw<ZPX, op_sre>(bus, r, cyc); break;
        case 0x4f: rmw<ABS, op_sre>(bus, r, cyc); break;
        case 0x5f: rmw<ABX, op_sre>(bus, r, cyc); break;
        case 0x5b: rmw<ABY, op_sre>(bus, r, cyc); break;
        case 0x43: rmw<IZX, op_sre>(bus, r, cyc); break;
        case 0x53: rmw<IZY, op_sre>(bus, r, cyc); break;
        case 0x67: rmw<ZP, op_rra>(bus, r, cyc); break;
        case 0x77: rmw<ZPX, op_rra>(bus, r, cyc); break;
        case 0x6f: rmw<ABS, op_rra>(bus, r, cyc); break;
        case 0x7f: rmw<ABX, op_rra>(bus, r, cyc); break;
        case 0x7b: rmw<ABY, op_rra>(bus, r, cyc); break;
        case 0x63: rmw<IZX, op_rra>(bus, r, cyc); break;
        case 0x73: rmw<IZY, op_rra>(bus, r, cyc); break;
        case 0xc7: rmw<ZP, op_dcp>(bus, r, cyc); break;
        case 0xd7: rmw<ZPX, op_dcp>(bus, r, cyc); break;
        case 0xcf: rmw<ABS, op_dcp>(bus, r, cyc); break;
        case 0xdf: rmw<ABX, op_dcp>(bus, r, cyc); break;
        case 0xdb: rmw<ABY, op_dcp>(bus, r, cyc); break;
        case 0xc3: rmw<IZX, op_dcp>(bus, r, cyc); break;
        case 0xd3: rmw<IZY, op_dcp>(bus, r, cyc); break;
        case 0xe7: rmw<ZP, op_isb>(bus, r, cyc); break;
        case 0xf7: rmw<ZPX, op_isb>(bus, r, cyc); break;
        case 0xef: rmw<ABS, op_isb>(bus, r, cyc); break;
        case 0xff: rmw<ABX, op_isb>(bus, r, cyc); break;
        case 0xfb: rmw<ABY, op_isb>(bus, r, cyc); break;
        case 0xe3: rmw<IZX, op_isb>(bus, r, cyc); break;
        case 0xf3: rmw<IZY, op_isb>(bus, r, cyc); break;

        // ---- register transfers and flags
        case 0xaa: implied(bus, r, cyc); set_nz(r, r.x = r.a); break;
        case 0xa8: implied(bus, r, cyc); set_nz(r, r.y = r.a); break;
        case 0x8a: implied(bus, r, cyc); set_nz(r, r.a = r.x); break;
        case 0x98: implied(bus, r, cyc); set_nz(r, r.a = r.y); break;
        case 0xba: implied(bus, r, cyc); set_nz(r, r.x = r.sp); break;
        // TXS is the one transfer in this group that leaves N and Z alone, so it has no set_nz.
        case 0x9a: implied(bus, r, cyc); r.sp = r.x; break;
        case 0xe8: implied(bus, r, cyc); set_nz(r, ++r.x); break;
        case 0xc8: implied(bus, r, cyc); set_nz(r, ++r.y); break;
        case 0xca: implied(bus, r, cyc); set_nz(r, --r.x); break;
        case 0x88: implied(bus, r, cyc); set_nz(r, --r.y); break;
        case 0x18: implied(bus, r, cyc); r.p &= (BYTE)~P_CARRY; break;
        case 0x38: implied(bus, r, cyc); r.p |= P_CARRY; break;
        case 0xd8: implied(bus, r, cyc); r.p &= (BYTE)~P_DECIMAL; break;
        case 0xf8: implied(bus, r, cyc); r.p |= P_DECIMAL; break;
        case 0xb8: implied(bus, r, cyc); r.p &= (BYTE)~P_OVERFLOW; break;
        case 0x58:  // CLI
            implied(bus, r, cyc);
            if (r.p & P_INTERRUPT)
                info |= OPINFO_ENABLES_IRQ;
            r.p &= (BYTE)~P_INTERRUPT;
            break;
        case 0x78:  // SEI
            implied(bus, r, cyc);
            if (!(r.p & P_INTERRUPT))
                info |= OPINFO_DISABLES_IRQ;
            r.p |= P_INTERRUPT;
            break;

        // ---- no-operations
        case 0xea: case 0x1a: case 0x3a: case 0x5a: case 0x7a: case 0xda: case 0xfa:
            implied(bus, r, cyc);
            break;
        // These take an operand byte, so it has to be fetched and skipped; treating them as
        // implied would run the operand as the next opcode.
        case 0x80: case 0x82: case 0x89: case 0xc2: case 0xe2:
            load_imm(bus, r, cyc);
            break;
        case 0x04: case 0x44: case 0x64: noop_read<ZP>(bus, r, cyc); break;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xd4: case 0xf4:
            noop_read<ZPX>(bus, r, cyc);
            break;
        case 0x0c: noop_read<ABS>(bus, r, cyc); break;
        case 0x1c: case 0x3c: case 0x5c: case 0x7c: case 0xdc: case 0xfc:
            noop_read<ABX>(bus, r, cyc);
            break;

        // ---- branches
        case 0x10: branch(bus, r, info, !(r.n & 0x80), cyc); break;
        case 0x30: branch(bus, r, info, (r.n & 0x80) != 0, cyc); break;
        // The sample has to be a separate statement in front: the condition is computed from r.p
        // while branch's arguments are evaluated, and a V set by the bus later would be missed.
        case 0x50: sample_v(bus, r); branch(bus, r, info, !(r.p & P_OVERFLOW), cyc); break;
        case 0x70: sample_v(bus, r); branch(bus, r, info, (r.p & P_OVERFLOW) != 0, cyc); break;
        case 0x90: branch(bus, r, info, !(r.p & P_CARRY), cyc); break;
        case 0xb0: branch(bus, r, info, (r.p & P_CARRY) != 0, cyc); break;
        case 0xd0: branch(bus, r, info, r.z != 0, cyc); break;
        case 0xf0: branch(bus, r, info, r.z == 0, cyc); break;

        // ---- jumps, calls, stack
        case 0x4c: {
            // The low byte gets its own statement because C++ does not fix the order in which the
            // operands of | are evaluated, and the bus calls must come in cycle order.
            unsigned lo = bus.fetch_arg1(w16(r.pc + 1));
            r.pc = lo | (bus.fetch_arg2(w16(r.pc + 2)) << 8);
            bus.jumped((WORD)r.pc);
            cyc = 3;
            break;
        }
        case 0x6c: {
            unsigned ptr = bus.fetch_arg1(w16(r.pc + 1));
            ptr |= bus.fetch_arg2(w16(r.pc + 2)) << 8;
            unsigned lo = bus.read((WORD)ptr, 3);
            // The pointer's high byte is not carried: JMP ($12FF) takes the low byte from $12FF
            // and the high byte from $1200, not $1300.
            r.pc = lo | (bus.read(uncarried(ptr, ptr + 1), 4) << 8);
            bus.jumped((WORD)r.pc);
            cyc = 5;
            break;
        }
        case 0x20: {  // JSR
            unsigned lo = bus.fetch_arg1(w16(r.pc + 1));
            // The pushed address is that of the instruction's last byte, not of the next
            // instruction. JSR at $1000 pushes $10 and $02, and RTS adds one to resume at $1003.
            unsigned ret = w16(r.pc + 2);
            bus.idle((WORD)(0x100 + r.sp));
            push(bus, r, (BYTE)(ret >> 8));
            push(bus, r, (BYTE)ret);
            // The high operand byte is read after both pushes, as on the real part. Code running
            // in page 1 whose operand is overwritten by those pushes jumps to the new value.
            r.pc = lo | (bus.fetch_arg2((WORD)ret) << 8);
            bus.jumped((WORD)r.pc);
            cyc = 6;
            break;
        }
        case 0x60: {  // RTS
            bus.idle(w16(r.pc + 1));
            bus.idle((WORD)(0x100 + r.sp));
            unsigned lo = pull(bus, r);
            unsigned addr = lo | (pull(bus, r) << 8);
            bus.idle((WORD)addr);
            // Completes the address JSR left on the stack. The sum wraps, so a pulled $FFFF
            // continues at $0000.
            r.pc = w16(addr + 1);
            bus.jumped((WORD)r.pc);
            cyc = 6;
            break;
        }
        case 0x40: {  // RTI
            bus.idle(w16(r.pc + 1));
            bus.idle((WORD)(0x100 + r.sp));
            cpu6510_set_status(r, pull(bus, r));
            unsigned lo = pull(bus, r);
            r.pc = lo | (pull(bus, r) << 8);
            bus.jumped((WORD)r.pc);
            cyc = 6;
            break;
        }
        case 0x48:
            bus.idle(w16(r.pc + 1));
            r.pc = w16(r.pc + 1);
            push(bus, r, r.a);
            cyc = 3;
            break;
        case 0x08:
            // Comes before the status is packed, so that a V set by the bus is part of the pushed
            // byte.
            sample_v(bus, r);
            bus.idle(w16(r.pc + 1));
            r.pc = w16(r.pc + 1);
            // B is set in the pushed copy alone; r.p keeps its own B.
            push(bus, r, (BYTE)(cpu6510_status(r) | P_BREAK));
            cyc = 3;
            break;
        case 0x68:
            bus.idle(w16(r.pc + 1));
            r.pc = w16(r.pc + 1);
            bus.idle((WORD)(0x100 + r.sp));
            set_nz(r, r.a = pull(bus, r));
            cyc = 4;
            break;
        case 0x28: {  // PLP
            bus.idle(w16(r.pc + 1));
            r.pc = w16(r.pc + 1);
            bus.idle((WORD)(0x100 + r.sp));
            BYTE v = pull(bus, r);
            if ((v & P_INTERRUPT) && !(r.p & P_INTERRUPT))
                info |= OPINFO_DISABLES_IRQ;
            else if (!(v & P_INTERRUPT) && (r.p & P_INTERRUPT))
                info |= OPINFO_ENABLES_IRQ;
            cpu6510_set_status(r, v);
            cyc = 4;
            break;
        }
        case 0x00: {  // BRK
            // A trap that takes the opcode replaces the whole sequence: nothing is pushed, no
            // vector is read, and pc is left as the trap set it. The 7 cycles are still charged.
            if (bus.brk_trap(r)) {
                cyc = 7;
                break;
            }
            bus.idle(w16(r.pc + 1));
            // BRK skips the byte after the opcode: at $1000 it pushes $1002, and RTI returns
            // there.
            unsigned ret = w16(r.pc + 2);
            // Set in r.p itself, so the pushed status shows B, which lets a handler tell BRK from
            // an IRQ on the same vector. It stays set until interrupt, PLP or RTI replaces it.
            r.p |= P_BREAK;
            push(bus, r, (BYTE)(ret >> 8));
            push(bus, r, (BYTE)ret);
            push(bus, r, cpu6510_status(r));
            r.p |= P_INTERRUPT;
            // An NMI the processor notices before it fetches the vector takes
            // BRK over: BRK's pushes stand (B set), the vector is the NMI's.
            // A bus without NMIs leaves the hook out.
            WORD vector = 0xfffe;
            if constexpr (requires { bus.nmi_takes_over_brk(); })
                if (bus.nmi_takes_over_brk())
                    vector = 0xfffa;
            r.pc = bus.read_vector(vector);
            bus.jumped((WORD)r.pc);
            cyc = 7;
            break;
        }

        default:  // the twelve JAM opcodes
            // Returns without calling finish and without moving pc, so the bus has to account for
            // the time itself. An opcode removed from the switch by mistake would end up here too.
            bus.jam(r);
            return;
        }
        // Runs after the instruction has settled V and before finish. It reports V being clear,
        // not a change: an ADC that finds V clear and leaves it clear reports as well.
        if constexpr (Cpu6510OverflowBus<Bus>) {
            if (cpu6510_computes_v(op) && !(r.p & P_OVERFLOW))
                bus.overflow_cleared();
        }
        // The last bus call of the instruction, with registers and info complete, so the bus can
        // act on the final state when it accounts for the cycles.
        bus.finish(cyc);
    }
};

#undef CPU6510_INLINE
