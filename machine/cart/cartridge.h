// The expansion port: cartridge memory, the GAME and EXROM lines with the
// memory mode byte every cartridge kind uses, attaching and detaching
// images, the freeze button, the cartridge settings and options, and the
// handlers of the port's address areas that the memory map installs.
//
// CartridgeTypeId values (signed): 0 CRT file (its hardware type selects
// the kind), -3 generic 8 KB, -2 generic 16 KB, -6 generic Ultimax, 1 Action
// Replay, -5 Retro Replay, 9 Atomic Power, 10 Epyx fastload, -4 Super
// Snapshot 32 KB, -12 Super Snapshot 64 KB, -11 IEEE-488 interface, 11
// Westermann learning, 16 16 KB with ROM pages in I/O-1/I/O-2, 6 Expert,
// -1 none; CRT hardware types 2-5, 7, 8, 12, 13, 15, 17 and 18 select kinds
// of the same number.
#pragma once

#include "core/types.h"

// CartridgeTypeId of "no cartridge".
constexpr int CARTRIDGE_NONE = -1;
constexpr int CARTRIDGE_CRT = 0;
constexpr int CARTRIDGE_ACTION_REPLAY = 1;
constexpr int CARTRIDGE_KCS_POWER = 2;
constexpr int CARTRIDGE_FINAL_III = 3;
constexpr int CARTRIDGE_SIMONS_BASIC = 4;
constexpr int CARTRIDGE_OCEAN = 5;
constexpr int CARTRIDGE_EXPERT = 6;
constexpr int CARTRIDGE_FUNPLAY = 7;
constexpr int CARTRIDGE_SUPER_GAMES = 8;
constexpr int CARTRIDGE_ATOMIC_POWER = 9;
constexpr int CARTRIDGE_EPYX_FASTLOAD = 10;
constexpr int CARTRIDGE_WESTERMANN = 11;
constexpr int CARTRIDGE_REX = 12;
constexpr int CARTRIDGE_FINAL_I = 13;
constexpr int CARTRIDGE_GS = 15;
constexpr int CARTRIDGE_ROM_PAGES = 16;
constexpr int CARTRIDGE_DINAMIC = 17;
constexpr int CARTRIDGE_ZAXXON = 18;
constexpr int CARTRIDGE_GENERIC_16KB = -2;
constexpr int CARTRIDGE_GENERIC_8KB = -3;
constexpr int CARTRIDGE_SUPER_SNAPSHOT = -4;
constexpr int CARTRIDGE_RETRO_REPLAY = -5;
constexpr int CARTRIDGE_ULTIMAX = -6;
constexpr int CARTRIDGE_IEEE488 = -11;
constexpr int CARTRIDGE_SUPER_SNAPSHOT_V5 = -12;

// Size of the load buffer of one attach: 512 KB of ROM and 32 KB of RAM.
constexpr int CARTRIDGE_LOAD_BUFFER_SIZE = 0x88000;

// Cartridge memory: 64 ROML banks and 16 ROMH banks of 8 KB, 32 KB of RAM.
extern BYTE cartridge_roml_banks[0x80000];
extern BYTE cartridge_romh_banks[0x20000];
extern BYTE cartridge_ram[0x8000];

// The kind whose handlers serve the port; CARTRIDGE_NONE when none.
int cartridge_get_active_kind();
// The kind of the last successful attach (CARTRIDGE_CRT for a CRT file) and
// the kind the last CRT file selected; both CARTRIDGE_NONE after detach.
int cartridge_get_selected_kind();
int cartridge_get_crt_kind();
// The banks ROML and ROMH show, the RAM flag, and the Ultimax flag (GAME
// asserted, EXROM not), which the VIC-II reads together with the ROMH bank.
int cartridge_get_roml_bank();
int cartridge_get_romh_bank();
int cartridge_get_ram_flag();
int cartridge_get_ultimax();

// Attach an image of a kind (0 or -1); -1 leaves the machine as it was.
int cartridge_attach_image(int kind, const char *path);
void cartridge_detach_image();
// Make the attached cartridge the one the settings name.
void cartridge_set_default();
// The attached file name, or null.
const char *cartridge_get_file_name();
// Write the Expert cartridge's RAM as a CRT file; -1 for any other kind.
int cartridge_save_image(const char *path);

// The freeze button, and the release of the cartridge's NMI.
void cartridge_trigger_freeze();
void cartridge_release_freeze();

// Apply a CartridgeMemMode byte: bit 0 GAME asserted, bit 1 EXROM not
// asserted, bits 3-4 the bank, bit 5 cartridge RAM at ROML, bit 6 release
// the freeze NMI.
void cartridge_set_mem_mode(int mode);
// Put the active kind into its power-on mode (after every table rebuild).
void cartridge_config_init();
// After a snapshot restored GAME and EXROM (the memory module holds them):
// with no cartridge attached nothing pulls them, so they are released again
// and 1 is returned; else the Ultimax flag follows them and 0 is returned.
int cartridge_lines_restored();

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
// Tests: forget every cartridge setting and kind state, as at program start.
void cartridge_shutdown();
