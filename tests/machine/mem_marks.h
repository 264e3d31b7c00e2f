// Marker bytes for the memory-map tests: RAM, each ROM image and the first
// cartridge bank of each area filled with its own value, so every read
// says where it came from.
#pragma once

#include <cstring>

#include "core/types.h"
#include "machine/cart/cartridge.h"
#include "machine/mem.h"

constexpr BYTE RAM_MARK = 0x11;
constexpr BYTE BASIC_MARK = 0xba;
constexpr BYTE KERNAL_MARK = 0xce;
constexpr BYTE CHARGEN_MARK = 0xc6;
constexpr BYTE ROML_MARK = 0x4c;
constexpr BYTE ROMH_MARK = 0x48;

inline void mem_fill_marks()
{
    std::memset(mem_ram, RAM_MARK, sizeof mem_ram);
    std::memset(mem_basic_rom, BASIC_MARK, sizeof mem_basic_rom);
    std::memset(mem_kernal_rom, KERNAL_MARK, sizeof mem_kernal_rom);
    std::memset(mem_chargen_rom, CHARGEN_MARK, sizeof mem_chargen_rom);
    std::memset(cartridge_roml_banks, ROML_MARK, 0x2000);
    std::memset(cartridge_romh_banks, ROMH_MARK, 0x2000);
}
