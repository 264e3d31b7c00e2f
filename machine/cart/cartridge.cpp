// The expansion port and every cartridge kind behind it.
//
// Shared state: the GAME and EXROM lines (in the memory map, mem_game and
// mem_exrom), the ROML bank (0..63) and ROMH bank, the RAM flag (cartridge
// RAM replaces ROML), 64 ROML banks, 16 ROMH banks and 32 KB of RAM. Most
// kinds switch all of it with one CartridgeMemMode byte:
//
//   bit 0    GAME asserted            bits 3-4  ROML and ROMH bank
//   bit 1    EXROM NOT asserted       bit 5     cartridge RAM at ROML
//   bit 6    release the freeze NMI   bits 2, 7 no effect
//
// so bits 1-0 give the port modes 0 = 8 KB, 1 = 16 KB, 2 = off, 3 = Ultimax.
//
// Each kind is one record of handlers (cart_kinds below); a null entry means
// the port's default: a pseudo-random byte for I/O reads, nothing for I/O
// stores, RAM-or-ROML at ROML, the ROMH bank at ROMH, $55 and nothing in the
// Ultimax gap at $A000. The active kind's record serves every access; none is
// active (null) when no cartridge is configured.
//
// Invariants: the active kind and its record change only together; an
// attach loads the whole image into a fresh zero-filled buffer before it
// touches anything, so a refused image leaves the machine as it was; the
// cartridge memory survives resets, and every reset (mem_build_tables)
// calls cartridge_config_init, which runs the active kind's power-on mode.
// Nothing of the cartridge is in a snapshot except the two lines, which the
// memory module saves.
#include "machine/cart/cartridge.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alarm.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/zfile.h"
#include "machine/cart/crt.h"
#include "machine/cart/reu.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/cart/tpi.h"

// ROM bank n starts at n * 0x2000 in its store: 64 banks of 8 KB make 0x80000 bytes for ROML, 16
// make 0x20000 for ROMH. The RAM holds four such banks. Neither detach nor power-on clears these
// arrays; a setup overwrites just the part its layout covers.
BYTE cartridge_roml_banks[0x80000];
BYTE cartridge_romh_banks[0x20000];
BYTE cartridge_ram[0x8000];

namespace {

// One cartridge kind. Attach calls setup and not powerup, so a setup has to leave the port in a
// usable mode by itself as well as copy the image; powerup then repeats the mode part at each
// reset.
struct CartKind {
    int id;
    const char *name;
    // The buffer is freed as soon as setup returns, so the handler must copy what it needs and
    // keep no pointer into it.
    void (*setup)(const BYTE *buffer);
    void (*powerup)();
    BYTE (*read_io1)(WORD addr);
    void (*store_io1)(WORD addr, BYTE value);
    BYTE (*read_io2)(WORD addr);
    void (*store_io2)(WORD addr, BYTE value);
    // A handler here replaces the default completely, the RAM flag included, so it has to test
    // cart_ram_flag itself if its RAM can appear at ROML.
    BYTE (*read_roml)(WORD addr);
    void (*store_roml)(WORD addr, BYTE value);
    BYTE (*read_romh)(WORD addr);
    BYTE (*read_ultimax_a000)(WORD addr);
    void (*store_ultimax_a000)(WORD addr, BYTE value);
    // The modes in use are 3 and 0x23, both Ultimax; 0x23 also puts the cartridge RAM at ROML.
    int freeze_mode;  // mode applied 3 cycles after the button; -1 no freeze
};

// --- shared state ------------------------------------------------------------

const CartKind *cart_kind;  // the active kind's handlers, or null
// The kind whose handlers run. For a CRT file this is the kind found inside the file, while
// cart_selected_kind stays CARTRIDGE_CRT.
int cart_active_kind = CARTRIDGE_NONE;
int cart_selected_kind = CARTRIDGE_NONE;
// Kind read from the last attached CRT file, kept even when no record in cart_kinds matches it;
// CARTRIDGE_NONE for raw images.
int cart_crt_kind = CARTRIDGE_NONE;
char *cart_file_name;  // attached file name, or null
// Handlers may set this beyond the 0..3 a mode byte can carry; code that indexes smaller stores
// masks it first.
int cart_roml_bank;
int cart_romh_bank;
int cart_ram_flag;
// Derived from the two lines: 1 when GAME is asserted and EXROM is not. Whoever changes the lines
// for good must recompute it.
int cart_ultimax;
// Null until cartridge_init creates it, which is why its users test it first.
Alarm *cart_freeze_alarm;
LogHandle cart_log = LOG_HANDLE_DEFAULT;

// Settings.
int cart_type_setting = CARTRIDGE_NONE;
// The configured name, separate from cart_file_name: it keeps a name whose image was refused, and
// it can differ from what an option attached.
char *cart_file_setting;
int cart_mode_setting;  // CartridgeMode, the Expert's operating mode

// Kind-specific state.
int rr_locked, rr_bank_access, rr_no_freeze, rr_pass_through;
// ss4_mode is the last mode byte built by the I/O-2 register, kept because counter writes alter
// single bits of it. ss4_counter is the 8-bit value that software steps up and down.
int ss4_mode, ss4_counter;
// Bank 0..3 of the RAM at ROML, held apart from cart_roml_bank because a register write can select
// a RAM bank while leaving the ROM bank at 0.
int ss5_ram_bank;
int ap_ram_at_a000;
// expert_last_mode is the mode last applied by the Expert code, 2 (off) or 0x23, and lets the
// access hook skip the remapping while nothing changes.
int expert_last_mode, expert_armed;

BYTE cart_random()
{
    // Stands for the value of a bus that nothing drives, so two reads of the same address may
    // differ.
    return (BYTE)(util_random() & 0xff);
}

// Both arguments are reduced to their range, so callers may pass a full CPU address: bank 2 and
// $9E05 give 0x4000 | 0x1E05 = 0x5E05.
BYTE roml_at(int bank, unsigned offset)
{
    return cartridge_roml_banks[((bank & 63) << 13) | (offset & 0x1fff)];
}

// Set GAME and EXROM directly (1 = asserted) and recompute the
// configuration; notify tells the VIC-II at once, as a mode byte does.
void cart_set_lines(int game, int exrom, bool notify)
{
    // The lines must be written before mem_update_config, which works out the configuration from
    // them, and cart_ultimax before the VIC-II is told.
    mem_game = (BYTE)game;
    mem_exrom = (BYTE)exrom;
    mem_update_config();
    cart_ultimax = game && !exrom;
    if (notify)
        machine_refresh_memory_pointers();
}

// The words of the kinds' tables: banks 0 and no RAM, then the lines.
void cart_mode_8k(bool notify = true)
{
    // Same result as mode byte 0, except that a notify of false leaves the VIC-II refresh out.
    cart_roml_bank = cart_romh_bank = 0;
    cart_ram_flag = 0;
    cart_set_lines(0, 1, notify);
}

void cart_mode_16k(bool notify = true)
{
    cart_roml_bank = cart_romh_bank = 0;
    cart_ram_flag = 0;
    cart_set_lines(1, 1, notify);
}

void cart_mode_off(bool notify = true)
{
    // With both lines released the ROM disappears from the memory map, but the I/O handlers of the
    // kind stay active and can switch it back in.
    cart_roml_bank = cart_romh_bank = 0;
    cart_ram_flag = 0;
    cart_set_lines(0, 0, notify);
}

// --- load buffer layouts -------------------------------------------------------

// Unit n is 16 KB at buffer offset n x 16 KB: ROML bank n, then ROMH bank n.
void layout_units(const BYTE *b, int units)
{
    // For n = 1 the ROML half comes from buffer offset 0x4000 and the ROMH half from 0x6000. The
    // callers pass 1, 2 or 4 units, so at most 64 KB are read.
    for (int n = 0; n < units; n++) {
        memcpy(cartridge_roml_banks + n * 0x2000, b + n * 0x4000, 0x2000);
        memcpy(cartridge_romh_banks + n * 0x2000, b + n * 0x4000 + 0x2000, 0x2000);
    }
}

void layout_8k(const BYTE *b)
{
    memcpy(cartridge_roml_banks, b, 0x2000);
}

// Puts the same image in both stores, so a bank number shows the same 8 KB at ROML and at ROMH.
// The size must not exceed the 128 KB of the ROMH store.
void layout_mirrored(const BYTE *b, int size)
{
    memcpy(cartridge_roml_banks, b, (size_t)size);
    memcpy(cartridge_romh_banks, b, (size_t)size);
}

// ROML gets all 64 banks. The ROMH store holds 16, and they are filled from offset 0x20000, so
// ROMH bank 0 is bank 16 of the image.
void layout_512k(const BYTE *b)
{
    memcpy(cartridge_roml_banks, b, 0x80000);
    memcpy(cartridge_romh_banks, b + 0x20000, 0x20000);
}

// --- generic 8 KB, 16 KB, Ultimax ---------------------------------------------

void generic_8k_setup(const BYTE *b)
{
    layout_8k(b);
    cartridge_set_mem_mode(0);
}

void generic_8k_powerup()
{
    cartridge_set_mem_mode(0);
}

void generic_16k_setup(const BYTE *b)
{
    layout_units(b, 1);
    cartridge_set_mem_mode(1);
}

void generic_16k_powerup()
{
    cartridge_set_mem_mode(1);
}

void ultimax_setup(const BYTE *b)
{
    // The second 8 KB land in ROMH bank 0, which Ultimax mode shows at $E000-$FFFF and which
    // therefore supplies the CPU vectors.
    layout_units(b, 1);
    cartridge_set_mem_mode(3);
}

void ultimax_powerup()
{
    cartridge_set_mem_mode(3);
}

// --- Action Replay (1) and Atomic Power (9) -------------------------------------

void ar_setup(const BYTE *b)
{
    layout_mirrored(b, 0x8000);
    cartridge_set_mem_mode(0);
}

void ar_powerup()
{
    cartridge_set_mem_mode(0);
}

// The written byte is used unchanged as a mode byte: $08 selects bank 1 in 8 KB mode, and $23
// selects Ultimax with RAM at ROML.
void ar_store_io1(WORD, BYTE value)
{
    cartridge_set_mem_mode(value);
}

// I/O-2 shows the last page of the RAM or of the current ROM bank.
BYTE ar_read_io2(WORD addr)
{
    if (cart_ram_flag)
        return cartridge_ram[0x1f00 + (addr & 0xff)];
    return roml_at(cart_roml_bank & 3, 0x1f00 + (addr & 0xff));
}

void ar_store_io2(WORD addr, BYTE value)
{
    // With ROM showing in the window the store is dropped.
    if (cart_ram_flag)
        cartridge_ram[0x1f00 + (addr & 0xff)] = value;
}

void ap_powerup()
{
    // The flag is cleared along with the mode, or $A000 would still show RAM after a reset.
    ap_ram_at_a000 = 0;
    cartridge_set_mem_mode(0);
}

void ap_store_io1(WORD, BYTE value)
{
    // Taken as a plain mode byte, $22 would mean port off with RAM. Here it is a command of its
    // own: it selects Ultimax, bank 0 and no RAM at ROML, and moves the RAM to the $A000 area. The
    // next store of another value ends that state.
    if (value == 0x22) {
        ap_ram_at_a000 = 1;
        cartridge_set_mem_mode(3);
    } else {
        ap_ram_at_a000 = 0;
        cartridge_set_mem_mode(value);
    }
}

BYTE ap_read_romh(WORD addr)
{
    // The same first 8 KB of RAM answer here and in the Ultimax gap, so the RAM can be reached by
    // whichever path the memory map uses for $A000.
    if (ap_ram_at_a000)
        return cartridge_ram[addr & 0x1fff];
    return cartridge_romh_banks[(cart_romh_bank << 13) | (addr & 0x1fff)];
}

BYTE ap_read_ultimax_a000(WORD addr)
{
    return ap_ram_at_a000 ? cartridge_ram[addr & 0x1fff] : 0x55;
}

void ap_store_ultimax_a000(WORD addr, BYTE value)
{
    if (ap_ram_at_a000)
        cartridge_ram[addr & 0x1fff] = value;
}

// --- Retro Replay (-5) -------------------------------------------------------------

int rr_bank_of(BYTE value)
{
    // Bank bits 0 and 1 come from bits 3 and 4 of the value, bank bit 2 from bit 7. For $98 that
    // is 3 | 4 = bank 7.
    return ((value >> 3) & 3) | ((value >> 5) & 4);
}

void rr_setup(const BYTE *b)
{
    // 64 KB make eight banks, one bit more than the mode byte can select; rr_store_io1 supplies
    // the third.
    layout_mirrored(b, 0x10000);
    cartridge_set_mem_mode(0);
}

void rr_powerup()
{
    // Clearing rr_locked makes the write-once register at $DE01 writable again.
    rr_locked = rr_bank_access = rr_no_freeze = rr_pass_through = 0;
    cartridge_set_mem_mode(0);
}

// Offset in the cartridge RAM of the I/O window at base ($1E00 or $1F00).
unsigned rr_ram_offset(unsigned base, WORD addr)
{
    // Without bank access the window stays in RAM bank 0. With it, base $1E00, bank 2 and address
    // $DE05 give 0x1E05 + 0x4000 = 0x5E05. The highest result is 0x7FFF, the last byte of the RAM.
    unsigned offset = base + (addr & 0xff);
    if (rr_bank_access)
        offset += (unsigned)(cart_roml_bank & 3) * 0x2000;
    return offset;
}

BYTE rr_read_io1(WORD addr)
{
    if ((addr & 0xff) < 2) {
        int bank = cart_roml_bank;
        // Rebuilds the register layout, with the bank bits where rr_bank_of takes them from: bank
        // 7 reads back as $98, to which bit 1 adds the bank access flag and bit 6 the pass-through
        // flag.
        return (BYTE)(((bank & 3) << 3) | ((bank & 4) << 5) | (rr_bank_access << 1) | (rr_pass_through << 6));
    }
    if (!rr_pass_through)
        return 0;
    if (cart_ram_flag)
        return cartridge_ram[rr_ram_offset(0x1e00, addr)];
    return roml_at(cart_roml_bank, 0x1e00 + (addr & 0xff));
}

void rr_store_io1(WORD addr, BYTE value)
{
    switch (addr & 0xff) {
    case 0:
        // The mode byte carries two bank bits, so the call sets bank 3 for $98 and the next line
        // corrects it to 7. In the opposite order the third bit would be lost.
        cartridge_set_mem_mode(value);
        cart_roml_bank = cart_romh_bank = rr_bank_of(value);
        break;
    case 1:
        // Write-once: the configuration register locks until the next reset.
        if (rr_locked)
            break;
        rr_bank_access = (value >> 1) & 1;
        rr_no_freeze = (value >> 2) & 1;
        // This register changes the bank but leaves the lines and the RAM flag as they are, so no
        // new memory configuration is needed.
        cart_roml_bank = cart_romh_bank = rr_bank_of(value);
        rr_pass_through = (value >> 6) & 1;
        rr_locked = 1;
        break;
    default:
        if (rr_pass_through && cart_ram_flag)
            cartridge_ram[rr_ram_offset(0x1e00, addr)] = value;
        break;
    }
}

BYTE rr_read_io2(WORD addr)
{
    // Pass-through hands I/O-2 to the RAM expansion unit and moves the cartridge's own window to
    // I/O-1; the unit's 16 register addresses repeat through the page. With the unit off, reads
    // give 0.
    if (rr_pass_through)
        return reu_enabled ? reu_read((WORD)(addr & 0x0f)) : 0;
    if (cart_ram_flag)
        return cartridge_ram[rr_ram_offset(0x1f00, addr)];
    return roml_at(cart_roml_bank, 0x1f00 + (addr & 0xff));
}

void rr_store_io2(WORD addr, BYTE value)
{
    // Returns even when the unit is off, so a store in pass-through mode cannot reach the
    // cartridge RAM by this page.
    if (rr_pass_through) {
        if (reu_enabled)
            reu_store((WORD)(addr & 0x0f), value);
        return;
    }
    if (cart_ram_flag)
        cartridge_ram[rr_ram_offset(0x1f00, addr)] = value;
}

BYTE rr_read_roml(WORD addr)
{
    // The RAM has four banks, so bank 5 uses RAM bank 1. Unlike the I/O windows, this area follows
    // the bank whatever rr_bank_access says.
    if (cart_ram_flag)
        return cartridge_ram[(cart_roml_bank & 3) * 0x2000 + (addr & 0x1fff)];
    return roml_at(cart_roml_bank, addr);
}

void rr_store_roml(WORD addr, BYTE value)
{
    if (cart_ram_flag)
        cartridge_ram[(cart_roml_bank & 3) * 0x2000 + (addr & 0x1fff)] = value;
}

// --- Super Snapshot, 32 KB (-4) -------------------------------------------------

void ss4_setup(const BYTE *b)
{
    layout_units(b, 2);
    // Mode 9 is 16 KB mode with bank 1, since (9 >> 3) & 3 = 1. The counter must start at a known
    // value because software steps it relative to what it reads.
    ss4_mode = 9;
    ss4_counter = 0;
    cartridge_set_mem_mode(9);
}

// The mode byte and counter keep their values across a reset.
void ss4_powerup()
{
    cartridge_set_mem_mode(9);
}

BYTE ss4_read_io1(WORD addr)
{
    // This page shows the cartridge RAM whatever the RAM flag says, so software has work space
    // while ROM is mapped at ROML.
    return cartridge_ram[0x1e00 + (addr & 0xff)];
}

void ss4_store_io1(WORD addr, BYTE value)
{
    cartridge_ram[0x1e00 + (addr & 0xff)] = value;
}

BYTE ss4_read_io2(WORD addr)
{
    // Offset 1 returns the counter. Elsewhere in the page the address itself selects the last page
    // of the bank: $DF05 & $1FFF is 0x1F05.
    if ((addr & 0xff) == 1)
        return (BYTE)ss4_counter;
    return roml_at(cart_roml_bank & 3, addr);
}

void ss4_store_io2(WORD addr, BYTE value)
{
    switch (addr & 0xff) {
    case 0: {
        // The starting value is bank 0 for a written 2 and bank 1 otherwise, in 16 KB mode. The
        // switch below replaces it for the values it lists, so the RAM bit added for a zero
        // counter survives just for the others.
        int mode = (value == 2) ? 1 : 9;
        if (ss4_counter == 0)
            mode |= 0x20;
        switch (value & 0x7f) {
        // Ultimax with RAM at ROML, the same mode the freeze button selects.
        case 0:
            mode = 0x23;
            break;
        case 1:
        case 3:
            mode = 0;
            break;
        case 6:
            // Returns to bank 1 in 16 KB mode and lets go of the NMI line, so that a later press
            // of the button can cause an NMI again.
            mode = 9;
            cartridge_release_freeze();
            break;
        case 9:
            // Mode 6 releases both lines; its bit 2 has no effect.
            mode = 6;
            break;
        default:
            break;
        }
        ss4_mode = mode;
        cartridge_set_mem_mode(ss4_mode);
        break;
    }
    case 1:
        // One step down turns on Ultimax and RAM, one step up clears the RAM bit and asserts EXROM
        // again. The comparison wraps at 8 bits, so with the counter at 0 a written $FF is a step
        // down. Other values change neither counter nor mode byte.
        if (value == ((ss4_counter - 1) & 0xff)) {
            ss4_counter = value;
            ss4_mode |= 0x23;
        } else if (value == ((ss4_counter + 1) & 0xff)) {
            ss4_counter = value;
            ss4_mode &= ~0x22;
        }
        // Applied even if the counter did not move, which also puts the bank back to the one held
        // in the mode byte.
        cartridge_set_mem_mode(ss4_mode);
        break;
    default:
        break;
    }
}

// --- Super Snapshot, 64 KB (-12) -------------------------------------------------

void ss5_store_io1(WORD addr, BYTE value)
{
    if ((addr & 0xff) > 1)
        return;
    if (value & 1)
        cartridge_release_freeze();
    // Bank bit 0 is bit 2 of the value and bank bit 1 is bit 4, so $14 gives bank 3.
    int bank = ((value >> 2) & 1) | ((value >> 3) & 2);
    int mode = (value & 1) ? 0 : 1;
    // Bit 3 set keeps the ROM at bank 0; the bank number can still reach the RAM selection below.
    if (!(value & 8))
        mode |= bank << 3;
    // Bit 1 is active low. When clear, it adds the RAM flag and releases EXROM: $00 becomes mode
    // 0x23, Ultimax with RAM bank 0, while $02 stays plain 16 KB mode.
    if (!(value & 2)) {
        ss5_ram_bank = bank;
        mode |= 0x22;
    }
    cartridge_set_mem_mode(mode);
}

void ss5_powerup()
{
    // Goes through the register so that power-on and software share one decoding: 2 gives 16 KB
    // mode, ROM bank 0, no RAM. ss5_ram_bank is left alone, as no RAM is mapped.
    ss5_store_io1(0xde00, 2);
}

void ss5_setup(const BYTE *b)
{
    layout_units(b, 4);
    ss5_powerup();
}

BYTE ss5_read_io1(WORD addr)
{
    return roml_at(cart_roml_bank & 3, 0x1e00 + (addr & 0xff));
}

// I/O-2 reaches the RAM expansion unit when it is on.
BYTE reu_pass_read_io2(WORD addr)
{
    // Serves two kinds, Super Snapshot (64KB) and Expert. With the expansion unit off the page
    // behaves as an empty port.
    return reu_enabled ? reu_read((WORD)(addr & 0x0f)) : cart_random();
}

void reu_pass_store_io2(WORD addr, BYTE value)
{
    if (reu_enabled)
        reu_store((WORD)(addr & 0x0f), value);
}

BYTE ss5_read_roml(WORD addr)
{
    // Uses ss5_ram_bank and not cart_roml_bank, because the two can differ.
    if (cart_ram_flag)
        return cartridge_ram[ss5_ram_bank * 0x2000 + (addr & 0x1fff)];
    return roml_at(cart_roml_bank, addr);
}

void ss5_store_roml(WORD addr, BYTE value)
{
    if (cart_ram_flag)
        cartridge_ram[ss5_ram_bank * 0x2000 + (addr & 0x1fff)] = value;
}

// --- Expert (6) ------------------------------------------------------------------

// The NMI and reset hook: with CartridgeMode 2 either one arms the
// cartridge, whose next hooked access then switches its RAM in.
void cartridge_nmi_reset_hook()
{
    if (cart_mode_setting == 2)
        expert_armed = 1;
}

void expert_setup(const BYTE *b)
{
    // The Expert runs from RAM, so its image goes to the cartridge RAM and no ROM store is filled.
    // The interrupt hooks are not set here; expert_powerup installs them at the next reset.
    memcpy(cartridge_ram, b, 0x2000);
    expert_armed = 0;
    expert_last_mode = 2;
    cartridge_set_mem_mode(2);
}

void expert_powerup()
{
    // Installed again at each power-on, and removed by cartridge_detach_image. They must not
    // outlive the cartridge, since the hook would go on arming it.
    interrupt_set_nmi_hook(&maincpu_int_status, cartridge_nmi_reset_hook);
    interrupt_set_reset_hook(&maincpu_int_status, cartridge_nmi_reset_hook);
    // Armed whatever the operating mode is; cartridge_access_hook looks at the flag in mode 2
    // alone, so the first hooked access after the reset maps the RAM there.
    expert_armed = 1;
    expert_last_mode = 2;
    cartridge_set_mem_mode(2);
}

BYTE expert_read_io1(WORD)
{
    // Any access to I/O-1 disarms the cartridge. The mapping itself stays until the next hooked
    // access sees the cleared flag and switches to mode 2.
    if (cart_mode_setting == 2)
        expert_armed = 0;
    return 0;
}

void expert_store_io1(WORD, BYTE)
{
    if (cart_mode_setting == 2)
        expert_armed = 0;
}

BYTE expert_read_romh(WORD addr)
{
    // ROML and ROMH show the same 8 KB, so in Ultimax mode the program and the CPU vectors come
    // from one image.
    return cartridge_ram[addr & 0x1fff];
}

// --- CRT type 2 ------------------------------------------------------------------

void kcs_setup(const BYTE *b)
{
    layout_units(b, 1);
    cartridge_set_mem_mode(0);
}

BYTE kcs_read_io1(WORD addr)
{
    // The access itself is the switch: a read of I/O-1 selects 8 KB mode and a store selects 16 KB
    // mode. The returned byte comes straight from the ROM store and does not depend on the new
    // mode.
    cartridge_set_mem_mode(0);
    return roml_at(0, 0x1e00 + (addr & 0xff));
}

void kcs_store_io1(WORD, BYTE)
{
    cartridge_set_mem_mode(1);
}

BYTE kcs_read_io2(WORD addr)
{
    // Addresses from $DF80 up enter Ultimax and release the freeze NMI (0x43 is mode 3 plus bit
    // 6). Lower addresses read the RAM page and switch nothing.
    if (addr & 0x80)
        cartridge_set_mem_mode(0x43);
    return cartridge_ram[0x1f00 + (addr & 0xff)];
}

void kcs_store_io2(WORD addr, BYTE value)
{
    // Leaves Ultimax alone, so a running freezer can save data to this RAM page without unmapping
    // itself.
    if (!cart_ultimax)
        cartridge_set_mem_mode(1);
    cartridge_ram[0x1f00 + (addr & 0xff)] = value;
}

// --- CRT type 3 ------------------------------------------------------------------

void fc3_setup(const BYTE *b)
{
    layout_units(b, 4);
    cartridge_set_mem_mode(1);
}

BYTE fc3_read_io1(WORD addr)
{
    return roml_at(cart_roml_bank, 0x1e00 + (addr & 0xff));
}

BYTE fc3_read_io2(WORD addr)
{
    return roml_at(cart_roml_bank & 3, 0x1f00 + (addr & 0xff));
}

void fc3_store_io2(WORD addr, BYTE value)
{
    // The control register answers at $DFFF and nowhere else in the page.
    if ((addr & 0xff) != 0xff)
        return;
    cart_roml_bank = cart_romh_bank = value & 3;
    // Bits 5 and 4 are active low for GAME and EXROM: $00 asserts both (16 KB), $10 asserts GAME
    // alone (Ultimax), $30 releases both.
    cart_set_lines((value & 0x20) ? 0 : 1, (value & 0x10) ? 0 : 1, false);
    // Choosing Ultimax by this register also pulls the NMI line. The test for bit 6 has to come
    // after it, so that $50 selects Ultimax and leaves the NMI released.
    if ((value & 0x30) == 0x10)
        set_nmi(&maincpu_int_status, I_FREEZE, 1, maincpu_clk);
    if (value & 0x40)
        cartridge_release_freeze();
}

// --- CRT type 4 ------------------------------------------------------------------

BYTE simons_read_io1(WORD)
{
    // Any read of I/O-1 hides the upper half, freeing $A000-$BFFF for what lies beneath; any store
    // brings it back.
    cart_mode_8k();
    return cart_random();
}

void simons_store_io1(WORD, BYTE)
{
    cart_mode_16k();
}

// --- CRT types 5, 7, 15, 17: 512 KB bank-switched ROM ------------------------------

void rom512_setup(const BYTE *b)
{
    layout_512k(b);
    cart_mode_16k();
}

void ocean_store_io1(WORD, BYTE value)
{
    // Both halves get the same bank number. It may exceed the 16 banks of the ROMH store, which is
    // why this kind has its own ROMH handler.
    cart_roml_bank = cart_romh_bank = value & 0x3f;
    cart_set_lines(1, 1, false);
}

void ocean_powerup()
{
    // The mode call comes first because it also informs the VIC-II; the register write after it
    // passes a notify of false.
    cart_mode_16k();
    ocean_store_io1(0xde00, 0);
}

// Bank 0..63 of the ROML store, also for the $A000 half.
BYTE ocean_read_romh(WORD addr)
{
    return roml_at(cart_romh_bank, addr);
}

void funplay_store_io1(WORD, BYTE value)
{
    cart_roml_bank = cart_romh_bank = ((value >> 2) | (value & 1)) & 15;
    cart_set_lines(1, 1, false);
}

void funplay_powerup()
{
    cart_mode_16k();
    funplay_store_io1(0xde00, 0);
}

BYTE gs_read_io1(WORD)
{
    // Besides selecting 8 KB mode this returns to bank 0.
    cart_mode_8k();
    return cart_random();
}

// The bank and the lines change; the configuration is recomputed by the
// next switch.
void gs_store_io1(WORD addr, BYTE)
{
    // The bank is in the address and the data byte is ignored: a store to $DE05 selects bank 5.
    cart_roml_bank = addr & 0x3f;
    mem_game = 0;
    mem_exrom = 1;
}

void gs_powerup()
{
    cart_mode_8k();
    gs_store_io1(0xde00, 0);
}

BYTE dinamic_read_io1(WORD addr)
{
    // A read selects the bank from its address, $DE03 giving bank 3. Lines and configuration stay
    // as they are, so nothing has to be recomputed.
    cart_roml_bank = addr & 0x0f;
    return cart_random();
}

void dinamic_powerup()
{
    // The mode call sets bank 0 and 8 KB mode; the read that follows is made for its side effect
    // and its result is dropped.
    cart_mode_8k();
    dinamic_read_io1(0xde00);
}

// --- CRT type 8 ------------------------------------------------------------------

void sgames_setup(const BYTE *b)
{
    layout_units(b, 4);
    cartridge_set_mem_mode(0);
}

void sgames_store_io2(WORD, BYTE value)
{
    // The low two bits pick the bank. The exact value $0C switches the port off, otherwise bit 2
    // chooses 8 KB over 16 KB: $05 is bank 1 in 8 KB mode, $01 is bank 1 in 16 KB mode.
    cart_roml_bank = cart_romh_bank = value & 3;
    cart_ram_flag = 0;
    if (value == 0x0c)
        cart_set_lines(0, 0, false);
    else if (value & 4)
        cart_set_lines(0, 1, false);
    else
        cart_set_lines(1, 1, false);
}

// --- Epyx fastload (10), Westermann (11), type 12, type 13, ROM pages (16) --------

BYTE epyx_read_io2(WORD addr)
{
    // Two addresses act as switches: $DF18 maps the ROM and $DF38 removes it. The page itself
    // remains readable in both states, because the byte is taken from the ROM store and not
    // through the memory map.
    if ((addr & 0xff) == 0x18)
        cartridge_set_mem_mode(0);
    else if ((addr & 0xff) == 0x38)
        cartridge_set_mem_mode(2);
    return roml_at(0, 0x1f00 + (addr & 0xff));
}

BYTE westermann_read_io2(WORD)
{
    // Reading anywhere in I/O-2 gives up the upper 8 KB; this kind has no register that restores
    // them, so they return with the next reset.
    cart_mode_8k();
    return cart_random();
}

BYTE rex_read_io2(WORD addr)
{
    // $DF00-$DFBF switch the port off and $DFC0-$DFFF switch 8 KB mode on.
    if ((addr & 0xff) < 0xc0)
        cart_mode_off();
    else
        cart_mode_8k();
    return 0;
}

BYTE fc1_read_io1(WORD addr)
{
    // An access to I/O-1, read or store, switches the port off and ends a freeze (0x42 is mode 2
    // plus bit 6); an access to I/O-2 brings 16 KB mode back.
    cartridge_set_mem_mode(0x42);
    return roml_at(0, 0x1e00 + (addr & 0xff));
}

void fc1_store_io1(WORD, BYTE)
{
    cartridge_set_mem_mode(0x42);
}

BYTE fc1_read_io2(WORD addr)
{
    cartridge_set_mem_mode(1);
    return roml_at(0, 0x1f00 + (addr & 0xff));
}

void fc1_store_io2(WORD, BYTE)
{
    cartridge_set_mem_mode(1);
}

BYTE rompages_read_io1(WORD addr)
{
    // Reads of the two pages switch nothing; in this kind the stores do, I/O-1 mapping 16 KB and
    // I/O-2 switching the port off.
    return roml_at(0, 0x1e00 + (addr & 0xff));
}

void rompages_store_io1(WORD, BYTE)
{
    cart_mode_16k();
}

BYTE rompages_read_io2(WORD addr)
{
    return roml_at(0, 0x1f00 + (addr & 0xff));
}

void rompages_store_io2(WORD, BYTE)
{
    cart_mode_off();
}

// --- CRT type 18 ------------------------------------------------------------------

void zaxxon_setup(const BYTE *b)
{
    // The image is 24 KB: 8 KB for ROML, then two banks for ROMH.
    memcpy(cartridge_roml_banks, b, 0x2000);
    memcpy(cartridge_romh_banks, b + 0x2000, 0x4000);
    cartridge_set_mem_mode(1);
}

// The ROML half decodes the ROMH bank from address line 12.
BYTE zaxxon_read_roml(WORD addr)
{
    // A read at $8000-$8FFF selects ROMH bank 0, one at $9000-$9FFF selects bank 1. ROML reads
    // therefore have a lasting effect on what $A000 shows.
    cart_romh_bank = (addr >> 12) & 1;
    return roml_at(cart_roml_bank, addr);
}

// --- IEEE-488 interface (-11) ------------------------------------------------------

BYTE ieee_read_io2(WORD addr)
{
    // The chip's eight registers repeat through the page, so $DF08 is register 0 again.
    return tpi_read((WORD)(addr & 7));
}

void ieee_store_io2(WORD addr, BYTE value)
{
    tpi_store((WORD)(addr & 7), value);
}

void ieee_powerup()
{
    cart_mode_8k();
}

// --- the kinds -------------------------------------------------------------------

constexpr CartKind cart_kinds[] = {
    {CARTRIDGE_GENERIC_8KB, "generic 8KB", generic_8k_setup, generic_8k_powerup, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_GENERIC_16KB, "generic 16KB", generic_16k_setup, generic_16k_powerup, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_ULTIMAX, "generic Ultimax", ultimax_setup, ultimax_powerup, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_ACTION_REPLAY, "Action Replay", ar_setup, ar_powerup, nullptr, ar_store_io1, ar_read_io2,
     ar_store_io2, nullptr, nullptr, nullptr, nullptr, nullptr, 0x23},
    {CARTRIDGE_ATOMIC_POWER, "Atomic Power", ar_setup, ap_powerup, nullptr, ap_store_io1, ar_read_io2, ar_store_io2,
     nullptr, nullptr, ap_read_romh, ap_read_ultimax_a000, ap_store_ultimax_a000, 0x23},
    {CARTRIDGE_RETRO_REPLAY, "Retro Replay", rr_setup, rr_powerup, rr_read_io1, rr_store_io1, rr_read_io2,
     rr_store_io2, rr_read_roml, rr_store_roml, nullptr, nullptr, nullptr, 0x23},
    {CARTRIDGE_SUPER_SNAPSHOT, "Super Snapshot (32KB)", ss4_setup, ss4_powerup, ss4_read_io1, ss4_store_io1,
     ss4_read_io2, ss4_store_io2, nullptr, nullptr, nullptr, nullptr, nullptr, 0x23},
    {CARTRIDGE_SUPER_SNAPSHOT_V5, "Super Snapshot (64KB)", ss5_setup, ss5_powerup, ss5_read_io1, ss5_store_io1,
     reu_pass_read_io2, reu_pass_store_io2, ss5_read_roml, ss5_store_roml, nullptr, nullptr, nullptr, 0x23},
    {CARTRIDGE_EXPERT, "Expert", expert_setup, expert_powerup, expert_read_io1, expert_store_io1, reu_pass_read_io2,
     reu_pass_store_io2, nullptr, nullptr, expert_read_romh, nullptr, nullptr, -1},
    {CARTRIDGE_KCS_POWER, "KCS Power", kcs_setup, generic_8k_powerup, kcs_read_io1, kcs_store_io1, kcs_read_io2,
     kcs_store_io2, nullptr, nullptr, nullptr, nullptr, nullptr, 3},
    {CARTRIDGE_FINAL_III, "Final Cartridge III", fc3_setup, generic_16k_powerup, fc3_read_io1, nullptr,
     fc3_read_io2, fc3_store_io2, nullptr, nullptr, nullptr, nullptr, nullptr, 3},
    {CARTRIDGE_SIMONS_BASIC, "Simons' BASIC", generic_16k_setup, generic_16k_powerup, simons_read_io1,
     simons_store_io1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_OCEAN, "Ocean", rom512_setup, ocean_powerup, nullptr, ocean_store_io1, nullptr, nullptr, nullptr,
     nullptr, ocean_read_romh, nullptr, nullptr, -1},
    {CARTRIDGE_FUNPLAY, "Fun Play", rom512_setup, funplay_powerup, nullptr, funplay_store_io1, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_SUPER_GAMES, "Super Games", sgames_setup, generic_8k_powerup, nullptr, nullptr, nullptr,
     sgames_store_io2, nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_EPYX_FASTLOAD, "Epyx fastload", generic_8k_setup, generic_8k_powerup, nullptr, nullptr,
     epyx_read_io2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_WESTERMANN, "Westermann learning", generic_16k_setup, generic_16k_powerup, nullptr, nullptr,
     westermann_read_io2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_REX, "REX utility", generic_8k_setup, generic_8k_powerup, nullptr, nullptr, rex_read_io2, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_FINAL_I, "Final Cartridge", generic_16k_setup, generic_16k_powerup, fc1_read_io1, fc1_store_io1,
     fc1_read_io2, fc1_store_io2, nullptr, nullptr, nullptr, nullptr, nullptr, 3},
    {CARTRIDGE_GS, "C64 Games System", rom512_setup, gs_powerup, gs_read_io1, gs_store_io1, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_ROM_PAGES, "16KB with ROM pages", generic_16k_setup, generic_16k_powerup, rompages_read_io1,
     rompages_store_io1, rompages_read_io2, rompages_store_io2, nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_DINAMIC, "Dinamic", rom512_setup, dinamic_powerup, dinamic_read_io1, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_ZAXXON, "Zaxxon", zaxxon_setup, generic_16k_powerup, nullptr, nullptr, nullptr, nullptr,
     zaxxon_read_roml, nullptr, nullptr, nullptr, nullptr, -1},
    {CARTRIDGE_IEEE488, "CBM IEEE488 interface", generic_8k_setup, ieee_powerup, nullptr, nullptr, ieee_read_io2,
     ieee_store_io2, nullptr, nullptr, nullptr, nullptr, nullptr, -1},
};

// Returns null for an id without a record, which happens with a CRT file of a kind that has no
// handlers here; callers must expect it.
const CartKind *cart_find_kind(int id)
{
    for (const CartKind &k : cart_kinds) {
        if (k.id == id)
            return &k;
    }
    return nullptr;
}

// Raw images: the kinds an image file of a fixed size can be attached as.
struct RawKind {
    // Each id listed must also have a record in cart_kinds, because the load error message takes
    // the name from there without a null test, and size must cover what that kind's setup copies.
    int id;
    int size;
    unsigned flags;  // load_file flags
};

// Kinds left out, such as the generic Ultimax one, cannot be attached as raw images and end in the
// unknown type message.
constexpr RawKind cart_raw_kinds[] = {
    {CARTRIDGE_GENERIC_8KB, 0x2000, UTIL_FILE_LOAD_SKIP_ADDRESS},
    {CARTRIDGE_GENERIC_16KB, 0x4000, UTIL_FILE_LOAD_SKIP_ADDRESS},
    {CARTRIDGE_ACTION_REPLAY, 0x8000, UTIL_FILE_LOAD_SKIP_ADDRESS},
    {CARTRIDGE_RETRO_REPLAY, 0x10000, UTIL_FILE_LOAD_SKIP_ADDRESS | UTIL_FILE_LOAD_FILL},
    {CARTRIDGE_ATOMIC_POWER, 0x8000, UTIL_FILE_LOAD_SKIP_ADDRESS},
    {CARTRIDGE_EPYX_FASTLOAD, 0x2000, UTIL_FILE_LOAD_SKIP_ADDRESS},
    {CARTRIDGE_SUPER_SNAPSHOT, 0x8000, UTIL_FILE_LOAD_SKIP_ADDRESS},
    {CARTRIDGE_SUPER_SNAPSHOT_V5, 0x10000, UTIL_FILE_LOAD_SKIP_ADDRESS},
    {CARTRIDGE_WESTERMANN, 0x4000, UTIL_FILE_LOAD_SKIP_ADDRESS},
    {CARTRIDGE_ROM_PAGES, 0x4000, UTIL_FILE_LOAD_SKIP_ADDRESS},
};

// The IEEE-488 interface's image: its first 4096 bytes (a longer file is
// accepted).
int cart_load_ieee488(const char *path, BYTE *buffer)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        cartridge_log_error("Cannot open cartridge image `%s': %s.", path, strerror(errno));
        return -1;
    }
    // Fills the first half of the buffer. The kind's setup copies 8 KB, so the second half of ROML
    // bank 0 holds the zeros of the fresh buffer.
    size_t n = fread(buffer, 1, 0x1000, f);
    fclose(f);
    if (n != 0x1000) {
        cartridge_log_error("Cartridge image `%s' is too short: the IEEE488 interface needs 4096 bytes.", path);
        return -1;
    }
    return 0;
}

// Load the image of a kind into buffer; the CRT kind it selects in *crt_kind.
int cart_load_image(int kind, const char *path, BYTE *buffer, int *crt_kind)
{
    if (kind == CARTRIDGE_CRT)
        return cartridge_read_crt(path, buffer, crt_kind);
    // A plain Expert needs no file: it starts with 8 KB of $FF as RAM contents. This has to return
    // before the path is used, since the path may be null for this kind.
    if (kind == CARTRIDGE_EXPERT) {
        memset(buffer, 0xff, 0x2000);
        return 0;
    }
    // Refused before any open: a pipe would block it, a device never end.
    if (zfile_check_plain(path) < 0) {
        cartridge_log_error("Cannot open cartridge image `%s': %s.", path, strerror(errno));
        return -1;
    }
    if (kind == CARTRIDGE_IEEE488)
        return cart_load_ieee488(path, buffer);
    for (const RawKind &raw : cart_raw_kinds) {
        if (raw.id != kind)
            continue;
        if (load_file(path, buffer, (size_t)raw.size, raw.flags) < 0) {
            // The loader's failure does not say why, so the file's existence decides between a
            // wrong size message and one about opening.
            if (util_file_exists(path))
                cartridge_log_error("Cannot attach `%s' as a %s cartridge: the image must hold %d bytes.", path,
                          cart_find_kind(kind)->name, raw.size);
            else
                cartridge_log_error("Cannot open cartridge image `%s'.", path);
            return -1;
        }
        return 0;
    }
    cartridge_log_error("Unknown cartridge type %d.", kind);
    return -1;
}

// Empties the port: both lines released, banks and RAM flag at their start values. The caller
// decides what happens to the kind.
void cart_release_lines()
{
    cart_roml_bank = cart_romh_bank = 0;
    cart_ram_flag = 0;
    mem_game = 0;
    mem_exrom = 0;
    mem_update_config();
    cart_ultimax = 0;
    machine_refresh_memory_pointers();
}

void cart_freeze_alarm_handler(Clock, void *)
{
    // An alarm stays set until it is unset, so without this the freeze mode would be applied
    // again.
    alarm_unset(cart_freeze_alarm);
    if (cart_kind != nullptr && cart_kind->freeze_mode >= 0)
        cartridge_set_mem_mode(cart_kind->freeze_mode);
}

// --- settings and options ------------------------------------------------------------

int cart_set_type(int value, int)
{
    if (value == CARTRIDGE_NONE) {
        // No kind (factory values among them) means an empty port, not the
        // old cartridge still mapped under a setting that says none.
        cartridge_detach_image();
        // Set here as well because detach returns early when nothing is selected or active,
        // without touching the setting.
        cart_type_setting = CARTRIDGE_NONE;
        cart_selected_kind = CARTRIDGE_NONE;
        return 0;
    }
    // Both are stored before the attach. Without a file name the attach does nothing, and
    // cart_set_file later uses the kind remembered here.
    cart_type_setting = value;
    cart_selected_kind = value;
    // A refused image is reported by the attach; the setting still stands.
    cartridge_attach_image(value, cart_file_name);
    return 0;
}

int cart_set_file(const char *value, int)
{
    if (value == nullptr)
        value = "";
    // An unchanged name does not load the image again, so modified cartridge RAM is not
    // overwritten.
    if (cart_file_setting != nullptr && strcmp(value, cart_file_setting) == 0)
        return 0;
    // Stored before the attach, so the setting keeps the name even if the image is refused.
    util_replace_string(&cart_file_setting, value);
    if (*value == '\0') {
        // An empty name names no cartridge; attach would do nothing with it.
        util_replace_string(&cart_file_name, nullptr);
        return 0;
    }
    // The kind has to be set before the file: with none selected the attach returns at once and
    // the name is kept in the setting alone.
    cartridge_attach_image(cart_selected_kind, value);
    return 0;
}

int cart_set_mode(int value, int)
{
    cart_mode_setting = value;
    return 0;
}

const Resource cart_resources[] = {
    resource_int("CartridgeType", CARTRIDGE_NONE, &cart_type_setting, cart_set_type),
    resource_string("CartridgeFile", "", &cart_file_setting, cart_set_file),
    resource_int("CartridgeMode", 0, &cart_mode_setting, cart_set_mode),
    RESOURCE_LIST_END,
};

// Adapts the attach to the option callback, where kind arrives as the option's extra parameter. A
// refused image makes the option fail with -1.
int cart_attach_option(const char *argument, int kind)
{
    return cartridge_attach_image(kind, argument);
}

constexpr CmdlineOption cart_option(const char *name, int kind, const char *description)
{
    return CmdlineOption{name, CALL_FUNCTION, 1, cart_attach_option, kind, nullptr, 0, "<name>", description};
}

// The Expert entry is written out in full because it takes no argument, while cart_option builds
// entries with one.
const CmdlineOption cart_options[] = {
    cart_option("-cartcrt", CARTRIDGE_CRT, "Attach CRT cartridge image"),
    cart_option("-cart8", CARTRIDGE_GENERIC_8KB, "Attach generic 8KB cartridge image"),
    cart_option("-cart16", CARTRIDGE_GENERIC_16KB, "Attach generic 16KB cartridge image"),
    cart_option("-cartar", CARTRIDGE_ACTION_REPLAY, "Attach raw 32KB Action Replay cartridge image"),
    cart_option("-cartrr", CARTRIDGE_RETRO_REPLAY, "Attach raw 64KB Retro Replay cartridge image"),
    cart_option("-cartap", CARTRIDGE_ATOMIC_POWER, "Attach raw 32KB Atomic Power cartridge image"),
    cart_option("-cartepyx", CARTRIDGE_EPYX_FASTLOAD, "Attach raw 8KB Epyx fastload cartridge image"),
    cart_option("-cartss4", CARTRIDGE_SUPER_SNAPSHOT, "Attach raw 32KB Super Snapshot cartridge image"),
    cart_option("-cartss5", CARTRIDGE_SUPER_SNAPSHOT_V5, "Attach raw 64KB Super Snapshot cartridge image"),
    cart_option("-cartieee488", CARTRIDGE_IEEE488, "Attach CBM IEEE488 cartridge image"),
    cart_option("-cartwestermann", CARTRIDGE_WESTERMANN, "Attach raw 16KB Westermann learning cartridge image"),
    {"-cartexpert", CALL_FUNCTION, 0, cart_attach_option, CARTRIDGE_EXPERT, nullptr, 0, nullptr,
     "Enable expert cartridge"},
    CMDLINE_LIST_END,
};

}  // namespace

void cartridge_log_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = util_format_va(format, ap);
    va_end(ap);
    // Until cartridge_init opens the log, for instance during a failed command line attach, the
    // message goes out as a startup error instead.
    if (cart_log == LOG_HANDLE_DEFAULT)
        platform_startup_error("%s\n", text);
    else
        log_error(cart_log, "%s", text);
    free(text);
}

// --- state queries ----------------------------------------------------------------

int cartridge_get_active_kind()
{
    return cart_active_kind;
}

int cartridge_get_selected_kind()
{
    return cart_selected_kind;
}

int cartridge_get_crt_kind()
{
    // Meaningful while a CRT file is attached; it can name a kind that has no handlers, in which
    // case the active kind is CARTRIDGE_NONE.
    return cart_crt_kind;
}

int cartridge_get_roml_bank()
{
    return cart_roml_bank;
}

int cartridge_get_romh_bank()
{
    return cart_romh_bank;
}

int cartridge_get_ram_flag()
{
    return cart_ram_flag;
}

int cartridge_get_ultimax()
{
    return cart_ultimax;
}

const char *cartridge_get_file_name()
{
    // The string belongs to this module and is freed by the next successful attach or detach, so a
    // caller that keeps it needs a copy. Null when nothing is attached.
    return cart_file_name;
}

// --- attach, detach, default ----------------------------------------------------------

int cartridge_attach_image(int kind, const char *path)
{
    // The result 0 covers both success and nothing to do; -1 means the image was refused and the
    // old cartridge is still in place.
    if (kind == CARTRIDGE_NONE)
        return 0;
    if (kind != CARTRIDGE_EXPERT && (path == nullptr || *path == '\0'))
        return 0;

    // The name may be the attached one, which the detach below frees.
    char *name = path ? stralloc(path) : nullptr;
    // Zero-filled, so bank areas an image leaves unfilled read as 0, not as
    // the previous image or stale heap.
    BYTE *buffer = (BYTE *)xcalloc(1, CARTRIDGE_LOAD_BUFFER_SIZE);
    int crt_kind = CARTRIDGE_NONE;
    if (cart_load_image(kind, name, buffer, &crt_kind) < 0) {
        free(buffer);
        free(name);
        return -1;
    }

    // The image is good: only now does the old cartridge leave.
    cartridge_detach_image();

    // For a raw image the kind asked for is the one that runs; for a CRT file it is the one the
    // reader found.
    int effective = kind;
    if (kind == CARTRIDGE_CRT) {
        cart_crt_kind = crt_kind;
        effective = crt_kind;
    }
    // An Expert from a CRT file starts in mode 2, which waits for an NMI or reset, and an empty
    // one in mode 1, which maps its RAM by address.
    if (effective == CARTRIDGE_EXPERT)
        cart_mode_setting = (kind == CARTRIDGE_CRT) ? 2 : 1;
    // These follow the detach because it sets the same fields back to none.
    cart_selected_kind = kind;
    cart_type_setting = kind;
    free(cart_file_name);
    // Ownership of the copied name passes to the module here, so it is not freed at the end as the
    // buffer is.
    cart_file_name = name;

    cart_roml_bank = cart_romh_bank = 0;
    // With no matching record the port stays empty, yet the selected kind and name are kept and
    // the attach counts as successful.
    cart_kind = cart_find_kind(effective);
    cart_active_kind = cart_kind ? effective : CARTRIDGE_NONE;
    if (cart_kind)
        cart_kind->setup(buffer);
    free(buffer);
    return 0;
}

void cartridge_detach_image()
{
    // Both are tested because a kind can be selected without an image, and that selection must be
    // cleared too.
    if (cart_selected_kind == CARTRIDGE_NONE && cart_kind == nullptr)
        return;
    if (cart_active_kind == CARTRIDGE_EXPERT) {
        interrupt_set_nmi_hook(&maincpu_int_status, nullptr);
        interrupt_set_reset_hook(&maincpu_int_status, nullptr);
    }
    // A freeze pressed but not yet released leaves with the cartridge: no
    // software of its own is left to release the line, and a line held low
    // would block every later NMI.
    if (cart_freeze_alarm != nullptr)
        alarm_unset(cart_freeze_alarm);
    cartridge_release_freeze();
    cart_release_lines();
    cart_kind = nullptr;
    cart_active_kind = CARTRIDGE_NONE;
    cart_selected_kind = CARTRIDGE_NONE;
    cart_crt_kind = CARTRIDGE_NONE;
    cart_type_setting = CARTRIDGE_NONE;
    // A caller's pointer to the attached name dies here, which is why attach and
    // cartridge_set_default work on copies.
    free(cart_file_name);
    cart_file_name = nullptr;
}

void cartridge_set_default()
{
    int kind = cart_selected_kind;
    // A private copy, as the attach below frees cart_file_name. With no cartridge the name is
    // empty and the attach does nothing.
    char *name = stralloc(kind == CARTRIDGE_NONE || cart_file_name == nullptr ? "" : cart_file_name);
    cart_type_setting = kind;
    cartridge_attach_image(kind, name);
    if (cart_file_setting == nullptr || strcmp(name, cart_file_setting) != 0) {
        util_replace_string(&cart_file_setting, name);
        cartridge_attach_image(kind, name);
    }
    free(name);
}

int cartridge_save_image(const char *path)
{
    // The Expert is the one kind whose contents can be saved, since its program lives in RAM that
    // the user may have changed.
    if (cart_active_kind != CARTRIDGE_EXPERT)
        return -1;
    return expert_crt_save(path, cartridge_ram);
}

// --- freeze ---------------------------------------------------------------------------

void cartridge_trigger_freeze()
{
    // The button does nothing on an empty port or on a kind without a freezer.
    if (cart_kind == nullptr || cart_kind->freeze_mode < 0)
        return;
    if (cart_active_kind == CARTRIDGE_RETRO_REPLAY && rr_no_freeze)
        return;
    // The NMI comes first and the mode follows: pressed at clock 1000, the line is held from 1000
    // and the alarm maps the freezer at 1003. The CPU fetches the NMI vector late in its
    // seven-cycle interrupt sequence, and in Ultimax mode $FFFA lies in the cartridge's ROMH.
    set_nmi(&maincpu_int_status, I_FREEZE, 1, maincpu_clk);
    if (cart_freeze_alarm != nullptr)
        alarm_set(cart_freeze_alarm, maincpu_clk + 3);
}

void cartridge_release_freeze()
{
    // Tests the line first, so callers may release without knowing whether a freeze is pending.
    if (interrupt_get_nmi(&maincpu_int_status, I_FREEZE))
        set_nmi(&maincpu_int_status, I_FREEZE, 0, maincpu_clk);
}

// --- memory mode ------------------------------------------------------------------------

void cartridge_set_mem_mode(int mode)
{
    // Worked example: 0x2B has bits 0 and 1 set, so GAME is asserted and EXROM is not (Ultimax);
    // (0x2B >> 3) & 3 = 1 selects bank 1 for both halves, and bit 5 puts the RAM at ROML.
    mem_game = (BYTE)(mode & 1);
    mem_exrom = (BYTE)((mode & 2) ? 0 : 1);
    // Overwrites both banks with a value of 0..3. A kind with more banks must set its own after
    // this call.
    cart_roml_bank = cart_romh_bank = (mode >> 3) & 3;
    cart_ram_flag = (mode >> 5) & 1;
    mem_update_config();
    if (mode & 0x40)
        cartridge_release_freeze();
    cart_ultimax = mem_game && !mem_exrom;
    machine_refresh_memory_pointers();
}

void cartridge_config_init()
{
    // Runs inside the rebuild of the memory tables, so the power-on handler decides the lines with
    // which the machine starts.
    if (cart_kind != nullptr && cart_kind->powerup != nullptr) {
        cart_kind->powerup();
        return;
    }
    // No kind: the table rebuild has released both lines.
    cart_roml_bank = cart_romh_bank = 0;
    cart_ram_flag = 0;
    cart_ultimax = 0;
}

int cartridge_lines_restored()
{
    if (cart_kind == nullptr) {
        // Returns 1 if the restored lines belonged to a cartridge that is not attached and had to
        // be released, otherwise 0.
        if (!mem_game && !mem_exrom)
            return 0;
        cart_release_lines();
        return 1;
    }
    // The restored lines stand and just the values derived from them are refreshed; bank and RAM
    // flag keep what they held before.
    cart_ultimax = mem_game && !mem_exrom;
    machine_refresh_memory_pointers();
    return 0;
}

// --- port handlers ----------------------------------------------------------------------

BYTE cartridge_read_io1(WORD addr)
{
    // Reading is not free of side effects: several kinds switch bank or mode here, so a caller
    // must make one call per CPU access.
    if (cart_kind && cart_kind->read_io1)
        return cart_kind->read_io1(addr);
    return cart_random();
}

void cartridge_store_io1(WORD addr, BYTE value)
{
    if (cart_kind && cart_kind->store_io1)
        cart_kind->store_io1(addr, value);
}

BYTE cartridge_read_io2(WORD addr)
{
    if (cart_kind && cart_kind->read_io2)
        return cart_kind->read_io2(addr);
    return cart_random();
}

void cartridge_store_io2(WORD addr, BYTE value)
{
    if (cart_kind && cart_kind->store_io2)
        cart_kind->store_io2(addr, value);
}

BYTE cartridge_read_roml(WORD addr)
{
    if (cart_kind && cart_kind->read_roml)
        return cart_kind->read_roml(addr);
    // The default RAM is the first 8 KB; kinds with banked RAM bring their own handler.
    if (cart_ram_flag)
        return cartridge_ram[addr & 0x1fff];
    return roml_at(cart_roml_bank, addr);
}

void cartridge_store_roml(WORD addr, BYTE value)
{
    if (cart_kind && cart_kind->store_roml) {
        cart_kind->store_roml(addr, value);
        return;
    }
    // Without the RAM flag ROM is mapped, and the store is dropped.
    if (cart_ram_flag)
        cartridge_ram[addr & 0x1fff] = value;
}

BYTE cartridge_read_romh(WORD addr)
{
    if (cart_kind && cart_kind->read_romh)
        return cart_kind->read_romh(addr);
    // The bank is cut to the 16 the store holds, so bank 17 would read bank 1.
    return cartridge_romh_banks[((cart_romh_bank & 15) << 13) | (addr & 0x1fff)];
}

BYTE cartridge_read_ultimax_a000(WORD addr)
{
    if (cart_kind && cart_kind->read_ultimax_a000)
        return cart_kind->read_ultimax_a000(addr);
    return 0x55;
}

void cartridge_store_ultimax_a000(WORD addr, BYTE value)
{
    if (cart_kind && cart_kind->store_ultimax_a000)
        cart_kind->store_ultimax_a000(addr, value);
}

void cartridge_access_hook(WORD addr)
{
    if (cart_active_kind != CARTRIDGE_EXPERT)
        return;
    // Mode 2, port off, is the resting state. In operating mode 1 the RAM appears for accesses to
    // $8000-$9FFF and goes again with the next hooked access elsewhere; in mode 2 it appears for
    // any address while armed.
    int wanted = 2;
    if ((cart_mode_setting == 1 && addr >= 0x8000 && addr <= 0x9fff) || (cart_mode_setting == 2 && expert_armed))
        wanted = 0x23;
    // Remaps on a change alone, sparing a recomputation of the memory configuration on every
    // hooked access.
    if (wanted != expert_last_mode) {
        expert_last_mode = wanted;
        cartridge_set_mem_mode(wanted);
    }
}

// --- machine layer hooks ----------------------------------------------------------------

int cartridge_resources_init()
{
    return resources_register(cart_resources);
}

int cartridge_cmdline_options_init()
{
    return cmdline_register_options(cart_options);
}

void cartridge_init()
{
    // Both steps are guarded, so a second call opens no second log and creates no second alarm.
    if (cart_log == LOG_HANDLE_DEFAULT)
        cart_log = log_open("Cartridge");
    if (cart_freeze_alarm == nullptr)
        cart_freeze_alarm = alarm_new(maincpu_alarm_context, "Cartridge", cart_freeze_alarm_handler);
}

void cartridge_shutdown()
{
    cartridge_detach_image();
    // Needed in addition to the detach, which returns before its own unset when nothing is
    // selected or active.
    if (cart_freeze_alarm != nullptr)
        alarm_unset(cart_freeze_alarm);
    cart_type_setting = CARTRIDGE_NONE;
    // The setting becomes an empty string and not null, matching its factory value.
    util_replace_string(&cart_file_setting, "");
    cart_mode_setting = 0;
    rr_locked = rr_bank_access = rr_no_freeze = rr_pass_through = 0;
    ss4_mode = ss4_counter = ss5_ram_bank = ap_ram_at_a000 = 0;
    expert_last_mode = expert_armed = 0;
}
