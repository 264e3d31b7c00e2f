// The PSID player mode: the PSID loader (versions 1 and 2), the placing of
// driver and tune into RAM, the song start at each reset, the settings
// PSIDTune and PSIDKeepEnv and the player's options.
//
// PSID file (words big-endian): $00 "PSID", $04 version, $06 data offset,
// $08 load address (0: the first two data bytes, little-endian), $0A init,
// $0C play, $0E songs, $10 start song, $12 speed bits (32), $16 name,
// $36 author, $56 copyright (32 bytes each); version 2 adds $76 flags,
// $78 driver page, $79 driver pages, $7A reserved. The data follows the
// header at once ($76 or $7C); the data offset field is not used.
//
// Invariants:
//  - at most one tune is loaded; a failed load leaves none;
//  - a loaded tune's data fits the 64 KB address space (load address +
//    data length <= $10000), it has 1..256 songs and a start song among
//    them, and its driver area of at least two pages lies inside the
//    address space, and the driver's own pages in free RAM (not the low
//    pages, ROM, I/O or the tune);
//  - the driver's parameter block sits at fixed offsets from its page
//    (see machine/psid/driver.s), which the loader fills in.
#include "machine/psid/psid.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/uihooks.h"
#include "core/util.h"
#include "core/vsync.h"
#include "core/zfile.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/psid/o65.h"

#include "machine/psid/psid_driver.inc"

namespace {

// Offsets of the driver's parameter block from its page.
constexpr int PSID_DRV_SAVED = 3;
constexpr int PSID_DRV_SONG = 12;
constexpr int PSID_DRV_SONGS = 13;
constexpr int PSID_DRV_LOAD = 14;
constexpr int PSID_DRV_INIT = 16;
constexpr int PSID_DRV_PLAY = 18;
constexpr int PSID_DRV_SPEED = 20;
constexpr int PSID_DRV_PAL = 24;

constexpr int PSID_V1_HEADER = 0x76;
constexpr int PSID_V2_HEADER = 0x7C;

struct PsidState {
    PsidTune *tune;
    int selected_song;  // PSIDTune; 0 = the tune's start song
    int keep_env;       // PSIDKeepEnv
    LogHandle log;
};

PsidState psid = {nullptr, 0, 0, LOG_HANDLE_NONE};

// Cold-start vector (page filled in), warm-start vector, "CBM80".
constexpr BYTE psid_cart_signature[9] = {0x00, 0x00, 0x00, 0x00, 0xC3, 0xC2, 0xCD, 0x38, 0x30};

int psid_set_selected_song(int value, int param)
{
    (void)param;
    // -1 has no tune to unload here (that is psid_set_tune's job at
    // power-up): it asks for the start song, like 0.
    psid.selected_song = value == -1 ? 0 : value;
    vsync_suspend_speed_eval();
    interrupt_trigger_reset(&maincpu_int_status);
    return 0;
}

int psid_set_keep_env(int value, int param)
{
    (void)param;
    psid.keep_env = value;
    return 0;
}

const Resource psid_resources[] = {
    resource_int("PSIDTune", 0, &psid.selected_song, psid_set_selected_song),
    resource_int("PSIDKeepEnv", 0, &psid.keep_env, psid_set_keep_env),
    RESOURCE_LIST_END,
};

int psid_cmdline_melo(const char *argument, int param)
{
    (void)argument;
    (void)param;
    melo_mode = 1;
    return 0;
}

int psid_cmdline_keepenv(const char *argument, int param)
{
    (void)argument;
    (void)param;
    psid.keep_env = 1;
    return 0;
}

int psid_cmdline_tune(const char *argument, int param)
{
    (void)param;
    char *end = nullptr;
    long value = std::strtol(argument, &end, 10);
    if (end == argument || *end != '\0' || value < 0 || value > 0xFFFF)
        return -1;
    psid.selected_song = (int)value;
    return 0;
}

const CmdlineOption psid_cmdline_options[] = {
    {"-pal", SET_RESOURCE, 0, nullptr, 0, "VideoStandard", -1, nullptr, "Use PAL sync factor"},
    {"-ntsc", SET_RESOURCE, 0, nullptr, 0, "VideoStandard", -2, nullptr, "Use NTSC sync factor"},
    {"-ntscold", SET_RESOURCE, 0, nullptr, 0, "VideoStandard", -3, nullptr, "Use old NTSC sync factor"},
    {"-melo", CALL_FUNCTION, 0, psid_cmdline_melo, 0, nullptr, 0, nullptr, "SID player mode"},
    {"-keepenv", CALL_FUNCTION, 0, psid_cmdline_keepenv, 0, nullptr, 0, nullptr,
     "Override PSID settings for Video standard and SID model"},
    {"-tune", CALL_FUNCTION, 1, psid_cmdline_tune, 0, nullptr, 0, "<number>", "Specify PSID tune <number>"},
    CMDLINE_LIST_END,
};

unsigned int psid_be16(const BYTE *p)
{
    return (unsigned int)(p[0] << 8 | p[1]);
}

DWORD psid_be32(const BYTE *p)
{
    return (DWORD)p[0] << 24 | (DWORD)p[1] << 16 | (DWORD)p[2] << 8 | p[3];
}

void psid_copy_text(char *dest, const BYTE *src)
{
    std::memcpy(dest, src, 31);
    dest[31] = '\0';
}

void psid_free_tune()
{
    std::free(psid.tune);
    psid.tune = nullptr;
}

// Pages the driver cannot take: the zero page, the stack and the Kernal's
// work area ($00-$03), what the Kernal's reset sees as BASIC ROM ($A0-$BF),
// I/O and the Kernal ($D0-$FF), the tune's own pages, and anything past
// the address space.
bool psid_page_used(const PsidTune *t, int page)
{
    int first_tune = t->load_address >> 8;
    int last_tune = (int)((t->load_address + t->data_length - 1) >> 8);
    return page > 0xFF || page < 0x04 || (page >= 0xA0 && page <= 0xBF) || page >= 0xD0
           || (page >= first_tune && page <= last_tune);
}

// Pages the driver's code takes from its first page: the length of the
// object's text segment, the word after marker, version, mode and text base.
int psid_driver_code_pages()
{
    unsigned int length = psid_driver_o65[10] | psid_driver_o65[11] << 8;
    return (int)((length + 0xFF) >> 8);
}

// The longest run of free pages; the first of equally long runs wins.
void psid_find_driver_space(PsidTune *t)
{
    int best_start = 0xFF, best_length = 0;
    int run_start = 0;
    for (int page = 0; page <= 0x100; page++) {
        if (!psid_page_used(t, page))
            continue;
        int run_length = page - run_start;
        if (run_length > best_length) {
            best_start = run_start;
            best_length = run_length;
        }
        run_start = page + 1;
    }
    t->driver_page = (BYTE)best_start;
    t->driver_pages = (BYTE)best_length;
}

// The body of psid_load_file: -1 after logging why.
int psid_read_tune(FILE *f, PsidTune *t)
{
    BYTE header[PSID_V2_HEADER];
    if (std::fread(header, 1, 6, f) != 6 || std::memcmp(header, "PSID", 4) != 0)
        return -1;
    t->version = (WORD)psid_be16(header + 4);
    if (t->version != 1 && t->version != 2) {
        log_error(psid.log, "Unknown PSID version number: %d.", (int)t->version);
        return -1;
    }
    size_t header_length = t->version == 1 ? PSID_V1_HEADER : PSID_V2_HEADER;
    if (std::fread(header + 6, 1, header_length - 6, f) != header_length - 6) {
        log_error(psid.log, "Reading PSID header.");
        return -1;
    }
    t->data_offset = (WORD)psid_be16(header + 0x06);
    t->load_address = (WORD)psid_be16(header + 0x08);
    t->init_address = (WORD)psid_be16(header + 0x0A);
    t->play_address = (WORD)psid_be16(header + 0x0C);
    t->songs = (WORD)psid_be16(header + 0x0E);
    t->start_song = (WORD)psid_be16(header + 0x10);
    t->speed = psid_be32(header + 0x12);
    psid_copy_text(t->name, header + 0x16);
    psid_copy_text(t->author, header + 0x36);
    psid_copy_text(t->copyright, header + 0x56);
    if (t->version == 2) {
        t->flags = (WORD)psid_be16(header + 0x76);
        t->driver_page = header[0x78];
        t->driver_pages = header[0x79];
        t->reserved = (WORD)psid_be16(header + 0x7A);
    }
    if (t->flags & 1) {
        log_error(psid.log, "SIDPLAYER MUS files not supported.");
        return -1;
    }
    // The driver keeps the song in one byte.
    if (t->songs < 1 || t->songs > 256) {
        log_error(psid.log, "Number of PSID songs out of range: %u.", (unsigned int)t->songs);
        return -1;
    }
    if (t->start_song < 1 || t->start_song > t->songs) {
        log_warning(psid.log, "Start song %u out of range; using song 1.", (unsigned int)t->start_song);
        t->start_song = 1;
    }

    if (t->load_address == 0) {
        BYTE address[2];
        if (std::fread(address, 1, 2, f) != 2) {
            log_error(psid.log, "Reading PSID load address.");
            return -1;
        }
        t->load_address = (WORD)(address[0] | address[1] << 8);
    }
    if (t->init_address == 0)
        t->init_address = t->load_address;

    size_t n = std::fread(t->data, 1, sizeof(t->data), f);
    if (std::ferror(f)) {
        log_error(psid.log, "Reading PSID data.");
        return -1;
    }
    if (n >= 0x10000) {
        log_error(psid.log, "More than 64K PSID data.");
        return -1;
    }
    t->data_length = (unsigned int)n;
    if (t->data_length == 0) {
        log_error(psid.log, "No PSID data.");
        return -1;
    }
    if (t->load_address + t->data_length > 0x10000) {
        log_error(psid.log, "PSID data ($%04X-$%05X) beyond the 64K address space.",
                  (unsigned int)t->load_address, t->load_address + t->data_length - 1);
        return -1;
    }

    if (t->driver_page == 0) {
        psid_find_driver_space(t);
    } else if (t->driver_page != 0xFF) {
        // An area from the header must lie inside the address space, and the
        // pages the driver takes must be free RAM: neither the low pages, ROM
        // or I/O, nor the tune.
        bool refused = t->driver_page + t->driver_pages > 0x100;
        for (int page = t->driver_page; page < t->driver_page + psid_driver_code_pages(); page++)
            refused = refused || psid_page_used(t, page);
        if (refused) {
            log_error(psid.log, "No space for driver.");
            return -1;
        }
    }
    if (t->driver_page == 0xFF || t->driver_pages < 2) {
        log_error(psid.log, "No space for driver.");
        return -1;
    }
    return 0;
}

int psid_video_standard()
{
    int value = -1;
    resources_get_value("VideoStandard", &value);
    return value;
}

int psid_sid_model()
{
    int value = 0;
    resources_get_value("SidModel", &value);
    return value;
}

}  // namespace

int psid_resources_init()
{
    return resources_register(psid_resources);
}

int psid_cmdline_options_init()
{
    return cmdline_register_options(psid_cmdline_options);
}

int psid_load_file(const char *path)
{
    if (psid.log == LOG_HANDLE_NONE)
        psid.log = log_open("Melo");
    FILE *f = zfile_fopen(path, "rb");
    if (!f) {
        log_error(psid.log, "Cannot open `%s': %s.", path, std::strerror(errno));
        return -1;
    }
    psid_free_tune();
    psid.tune = (PsidTune *)std::calloc(1, sizeof(PsidTune));
    if (!psid.tune) {
        zfile_fclose(f);
        return -1;
    }
    int result = psid_read_tune(f, psid.tune);
    zfile_fclose(f);
    if (result < 0)
        psid_free_tune();
    return result;
}

void psid_init_driver()
{
    PsidTune *t = psid.tune;
    if (!t)
        return;
    if (!psid.keep_env) {
        int video = (t->flags >> 2) & 3;
        if (video == 1)
            resources_set_value("VideoStandard", -1);
        else if (video == 2)
            resources_set_value("VideoStandard", -2);
        int model = (t->flags >> 4) & 3;
        if (model == 1)
            resources_set_value("SidModel", 0);
        else if (model == 2)
            resources_set_value("SidModel", 1);
    }

    std::memset(mem_ram, 0, 0x800);

    static BYTE object[sizeof(psid_driver_o65)];
    std::memcpy(object, psid_driver_o65, sizeof(object));
    BYTE *code = object;
    int length = (int)sizeof(object);
    unsigned int base = (unsigned int)t->driver_page << 8;
    if (!o65_relocate(&code, &length, (int)base) || base + (unsigned int)length > 0x10000
        || length > (int)t->driver_pages * 256) {
        log_error(psid.log, "Relocation.");
        psid_set_tune(-1);
        return;
    }
    std::memcpy(mem_ram + base, code, (size_t)length);
    std::memcpy(mem_ram + t->load_address, t->data, t->data_length);

    mem_ram[base + PSID_DRV_SONG] = 0;
    mem_ram[base + PSID_DRV_SONGS] = (BYTE)(t->songs & 0xFF);
    mem_ram[base + PSID_DRV_LOAD] = (BYTE)(t->load_address & 0xFF);
    mem_ram[base + PSID_DRV_LOAD + 1] = (BYTE)(t->load_address >> 8);
    mem_ram[base + PSID_DRV_INIT] = (BYTE)(t->init_address & 0xFF);
    mem_ram[base + PSID_DRV_INIT + 1] = (BYTE)(t->init_address >> 8);
    mem_ram[base + PSID_DRV_PLAY] = (BYTE)(t->play_address & 0xFF);
    mem_ram[base + PSID_DRV_PLAY + 1] = (BYTE)(t->play_address >> 8);
    for (int i = 0; i < 4; i++)
        mem_ram[base + PSID_DRV_SPEED + i] = (BYTE)(t->speed >> (8 * i));
    mem_ram[base + PSID_DRV_PAL] = psid_video_standard() == -1 ? 1 : 0;
}

void psid_init_tune()
{
    PsidTune *t = psid.tune;
    if (!t)
        return;
    unsigned int base = (unsigned int)t->driver_page << 8;
    t->frames = 0;
    log_message(psid.log, "driver=$%04X, image=$%04X-$%04X, init=$%04X, play=$%04X", base,
                (unsigned int)t->load_address, t->load_address + t->data_length - 1,
                (unsigned int)t->init_address, (unsigned int)t->play_address);

    int song = psid.selected_song ? psid.selected_song : t->start_song;
    if (song < 1 || song > t->songs) {
        log_warning(psid.log, "Tune out of range.");
        song = t->start_song;
    }
    if (t->flags & 2)
        log_warning(psid.log, "Image is PlaySID specific - trying anyway.");

    int bit = song - 1 > 31 ? 31 : song - 1;
    const char *source = (t->speed >> bit) & 1 ? "CIA 1" : "VICII";
    char irq_text[32];
    if (t->play_address == 0)
        std::snprintf(irq_text, sizeof(irq_text), "custom (%s ?)", source);
    else
        std::snprintf(irq_text, sizeof(irq_text), "%s", source);

    int video = psid_video_standard();
    int model = psid_sid_model();
    if (console_mode) {
        log_message(psid.log, "Name: %s", t->name);
        log_message(psid.log, "Author: %s", t->author);
        log_message(psid.log, "Copyright: %s", t->copyright);
        log_message(psid.log, "Using %s sync", video == -1 ? "PAL" : "NTSC");
        log_message(psid.log, "Using %s emulation", model ? "MOS8580" : "MOS6581");
        log_message(psid.log, "Using %s interrupt", irq_text);
        log_message(psid.log, "Playing tune %d out of %d (default=%d)", song, (int)t->songs,
                    (int)t->start_song);
    } else {
        ui_hooks.melo_display_name(t->name);
        ui_hooks.melo_display_author(t->author);
        ui_hooks.melo_display_copyright(t->copyright);
        ui_hooks.melo_display_sync(video);
        ui_hooks.melo_display_sid_model(model);
        ui_hooks.melo_display_irq_type(irq_text);
        ui_hooks.melo_display_tune_number(song);
        ui_hooks.melo_display_default_tune(t->start_song);
        ui_hooks.melo_display_number_of_tunes(t->songs);
        ui_hooks.melo_display_time(0);
    }

    // Borrow the cartridge signature area. A reset that comes before the
    // driver gave it back finds the signature still there: keep the bytes
    // saved the first time rather than saving the signature itself.
    BYTE signature[9];
    std::memcpy(signature, psid_cart_signature, sizeof(signature));
    signature[1] = (BYTE)(base >> 8);
    if (std::memcmp(mem_ram + 0x8000, signature, sizeof(signature)) != 0) {
        for (int i = 0; i < 9; i++) {
            mem_ram[base + PSID_DRV_SAVED + i] = mem_ram[0x8000 + i];
            mem_ram[0x8000 + i] = signature[i];
        }
    }
    mem_ram[base + PSID_DRV_SONG] = (BYTE)song;
}

void psid_set_tune(int tune)
{
    if (tune == -1) {
        psid_free_tune();
        psid.selected_song = 0;
    } else {
        psid.selected_song = tune;
    }
}

unsigned int psid_increment_frames()
{
    if (!psid.tune)
        return 0;
    return ++psid.tune->frames;
}

const PsidTune *psid_get_tune()
{
    return psid.tune;
}

WORD psid_driver_address()
{
    return psid.tune ? (WORD)(psid.tune->driver_page << 8) : 0;
}
