// The expansion port with no cartridge kinds yet: the shared cartridge
// state and the default behaviour of every port handler (what the port
// does when no kind claims an access). Attachment, the kinds and the
// settings come with the cartridge layer proper.
#include "machine/cart/cartridge.h"

#include <cstdlib>

#include "machine/mem.h"

BYTE cartridge_roml_banks[0x80000];
BYTE cartridge_romh_banks[0x20000];
BYTE cartridge_ram[0x8000];

static int cartridge_active_kind = CARTRIDGE_NONE;
static int cartridge_roml_bank;
static int cartridge_romh_bank;
static int cartridge_ram_flag;

int cartridge_get_active_kind()
{
    return cartridge_active_kind;
}

void cartridge_set_mem_mode(int mode)
{
    mem_game = (BYTE)(mode & 1);
    mem_exrom = (BYTE)((mode & 2) ? 0 : 1);
    cartridge_roml_bank = cartridge_romh_bank = (mode >> 3) & 3;
    cartridge_ram_flag = (mode >> 5) & 1;
    mem_update_config();
}

void cartridge_config_init()
{
    // No kind: lines released (mem_build_tables already did), banks 0, no RAM.
    cartridge_roml_bank = cartridge_romh_bank = 0;
    cartridge_ram_flag = 0;
}

static BYTE cartridge_random_byte()
{
    return (BYTE)(rand() & 0xff);
}

BYTE cartridge_read_io1(WORD)
{
    return cartridge_random_byte();
}

void cartridge_store_io1(WORD, BYTE) {}

BYTE cartridge_read_io2(WORD)
{
    return cartridge_random_byte();
}

void cartridge_store_io2(WORD, BYTE) {}

BYTE cartridge_read_roml(WORD addr)
{
    if (cartridge_ram_flag)
        return cartridge_ram[addr & 0x1fff];
    return cartridge_roml_banks[(cartridge_roml_bank << 13) | (addr & 0x1fff)];
}

void cartridge_store_roml(WORD addr, BYTE value)
{
    if (cartridge_ram_flag)
        cartridge_ram[addr & 0x1fff] = value;
}

BYTE cartridge_read_romh(WORD addr)
{
    return cartridge_romh_banks[(cartridge_romh_bank << 13) | (addr & 0x1fff)];
}

BYTE cartridge_read_ultimax_a000(WORD)
{
    return 0x55;
}

void cartridge_store_ultimax_a000(WORD, BYTE) {}

void cartridge_access_hook(WORD) {}

// Machine layer hooks: no cartridge settings until cartridges can be attached.
int cartridge_resources_init()
{
    return 0;
}

int cartridge_cmdline_options_init()
{
    return 0;
}

void cartridge_init() {}
