// The expansion port: cartridge memory, the GAME and EXROM lines with the
// memory mode byte every cartridge kind uses, and the handlers of the port's
// address areas that the memory map installs.
#pragma once

#include "core/types.h"

// CartridgeTypeId of "no cartridge".
constexpr int CARTRIDGE_NONE = -1;

// Cartridge memory: 64 ROML banks and 16 ROMH banks of 8 KB, 32 KB of RAM.
extern BYTE cartridge_roml_banks[0x80000];
extern BYTE cartridge_romh_banks[0x20000];
extern BYTE cartridge_ram[0x8000];

// The kind whose handlers serve the port; CARTRIDGE_NONE when none.
int cartridge_get_active_kind();

// Apply a CartridgeMemMode byte: bit 0 GAME asserted, bit 1 EXROM not
// asserted, bits 3-4 the bank, bit 5 cartridge RAM at ROML, bit 6 release
// the freeze NMI.
void cartridge_set_mem_mode(int mode);
// Put the active kind into its power-on mode (after every table rebuild).
void cartridge_config_init();

BYTE cartridge_read_io1(WORD addr);
void cartridge_store_io1(WORD addr, BYTE value);
BYTE cartridge_read_io2(WORD addr);
void cartridge_store_io2(WORD addr, BYTE value);
BYTE cartridge_read_roml(WORD addr);
void cartridge_store_roml(WORD addr, BYTE value);
BYTE cartridge_read_romh(WORD addr);
BYTE cartridge_read_ultimax_a000(WORD addr);
void cartridge_store_ultimax_a000(WORD addr, BYTE value);
// The Expert cartridge's reaction to a bus access, before the access.
void cartridge_access_hook(WORD addr);

// Machine layer hooks.
int cartridge_resources_init();
int cartridge_cmdline_options_init();
void cartridge_init();
