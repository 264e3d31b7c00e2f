// The instruction mix the CPU benchmarks run: indexed loads and stores,
// arithmetic, zero-page read-modify-write, an indirect load, a subroutine
// call with stack traffic and branches, as one endless loop at any page.
#pragma once

#include <cstring>

#include "machine/cpu6510.h"

// The loop at base + $00, its subroutine at base + $30 (base: a page
// address); the pointer at $40 is set to $3000 by cpu_mix_zero_page.
inline void cpu_mix_place(BYTE *memory_at_base, WORD base)
{
    const BYTE hi = (BYTE)(base >> 8);
    const BYTE program[] = {
        0xa2, 0x00,              // +$00 LDX #$00
        0xbd, 0x00, 0x10,        // +$02 LDA $1000,X
        0x18,                    //      CLC
        0x69, 0x01,              //      ADC #$01
        0x9d, 0x00, 0x20,        //      STA $2000,X
        0xe6, 0x30,              //      INC $30
        0xa4, 0x30,              //      LDY $30
        0xb1, 0x40,              //      LDA ($40),Y
        0x49, 0xff,              //      EOR #$FF
        0x85, 0x31,              //      STA $31
        0x20, 0x30, hi,          //      JSR base+$30
        0xe8,                    //      INX
        0xd0, 0xe7,              //      BNE base+$02
        0x4c, 0x00, hi,          //      JMP base
    };
    const BYTE subroutine[] = {
        0x48,        // +$30 PHA
        0xa5, 0x31,  //      LDA $31
        0x0a,        //      ASL A
        0x26, 0x32,  //      ROL $32
        0x68,        //      PLA
        0x60,        //      RTS
    };
    std::memcpy(memory_at_base, program, sizeof program);
    std::memcpy(memory_at_base + 0x30, subroutine, sizeof subroutine);
}

inline void cpu_mix_zero_page(BYTE *zero_page)
{
    zero_page[0x40] = 0x00;
    zero_page[0x41] = 0x30;
}

inline bool cpu_mix_still_running(const Cpu6510Regs &r, WORD base)
{
    return r.pc >= base && r.pc < base + 0x38u && r.sp >= 0xfc;
}
