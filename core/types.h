// Basic types shared by every subsystem.
#pragma once

#include <cstdint>

// Cycle count of one clock domain (the main CPU, or one drive CPU). Kept
// below 0xffefffff by that domain's ClkGuard, so differences never wrap.
typedef uint32_t Clock;
constexpr Clock CLOCK_MAX = 0xffffffffu;

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
