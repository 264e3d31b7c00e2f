// Fuzz target: cartridge images. The first byte chooses the kind the image
// is attached as (a CRT file, whose header then selects the hardware, or
// one of the raw binary kinds with their size rules), the rest is the file,
// attached as the user's attach does. The machine then boots and runs three
// frames with the cartridge's code and banking, the freeze button is
// pressed where the kind has one, and the cartridge is detached.
#include <cstring>

#include "fuzz_support.h"
#include "machine/cart/cartridge.h"

// The position in this table is part of the input format: reordering or inserting entries changes
// what saved inputs mean. With 28 entries, a first byte of 30 gives entry 2, a CRT file. CRT is
// listed four times so that it's chosen more often than each raw kind.
static const int kinds[] = {
    CARTRIDGE_CRT,          CARTRIDGE_CRT,           CARTRIDGE_CRT,          CARTRIDGE_CRT,
    CARTRIDGE_GENERIC_8KB,  CARTRIDGE_GENERIC_16KB,  CARTRIDGE_ULTIMAX,      CARTRIDGE_ACTION_REPLAY,
    CARTRIDGE_KCS_POWER,    CARTRIDGE_FINAL_III,     CARTRIDGE_SIMONS_BASIC, CARTRIDGE_OCEAN,
    CARTRIDGE_EXPERT,       CARTRIDGE_FUNPLAY,       CARTRIDGE_SUPER_GAMES,  CARTRIDGE_ATOMIC_POWER,
    CARTRIDGE_EPYX_FASTLOAD, CARTRIDGE_WESTERMANN,   CARTRIDGE_REX,          CARTRIDGE_FINAL_I,
    CARTRIDGE_GS,           CARTRIDGE_ROM_PAGES,     CARTRIDGE_DINAMIC,      CARTRIDGE_ZAXXON,
    CARTRIDGE_SUPER_SNAPSHOT, CARTRIDGE_RETRO_REPLAY, CARTRIDGE_IEEE488,     CARTRIDGE_SUPER_SNAPSHOT_V5,
};
static constexpr int NUM_KINDS = sizeof kinds / sizeof kinds[0];

// Runs once per process; the machine started here then serves every input, so each run has to
// leave it without a cartridge.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

// Pressed without looking at the attached kind, so cartridge_trigger_freeze also gets called for
// kinds that have no button.
static void press_freeze(void *)
{
    cartridge_trigger_freeze();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The kind byte is required, but nothing after it: a one-byte input attaches an empty file.
    if (size < 1)
        return 0;
    int kind = kinds[data[0] % NUM_KINDS];
    // From here on data and size describe the file alone, which the comparison after the run
    // relies on.
    data++;
    size--;
    std::string path = fuzz_write_file("cart.crt", data, size);
    fuzz_log_begin();
    if (cartridge_attach_image(kind, path.c_str()) < 0) {
        fuzz_note_refusal();
        // The run before ended with a detach, so a kind still active here was left by the refused
        // attach. The abort makes the fuzzer keep the input as a crash.
        if (cartridge_get_active_kind() != CARTRIDGE_NONE) {
            fprintf(stderr, "fuzz: a refused image left a cartridge attached\n");
            abort();
        }
    } else {
        // Two frames let the cartridge start before the freeze is pressed in the third.
        fuzz_machine_run(nullptr, nullptr, 2);
        fuzz_machine_run(press_freeze, nullptr, 1);
    }
    // Done after a refusal as well as after a run, since neither may alter the user's file. The
    // detach below likewise runs on both paths.
    fuzz_check_unchanged(path, data, size);
    cartridge_detach_image();
    return 0;
}

// --- seeds -------------------------------------------------------------------

struct SeedChip {
    int bank;
    int load;  // high byte of the load address
    // The CHIP header has two bytes for it, so a chip must stay below 0x10000 bytes.
    int size;
};

// Chip data: a cartridge header and a loop at the start of each chip, the
// processor vectors at the end of a chip that ends at $FFFF.
static FuzzBytes chip_data(const SeedChip &c)
{
    FuzzBytes d((size_t)c.size, 0xea);
    WORD base = (WORD)(c.load << 8);
    // The first nine bytes are what the C64 looks for at $8000: the cold start and warm start
    // addresses, then the "CBM80" signature. With load 0x80 both addresses are $8009, the first
    // byte after the signature.
    const uint8_t start[] = {(uint8_t)(base + 9), (uint8_t)((base + 9) >> 8), (uint8_t)(base + 9),
                             (uint8_t)((base + 9) >> 8), 0xc3, 0xc2, 0xcd, 0x38, 0x30,
                             0x8d, 0x00, 0xde,  // STA $DE00: bank switch, as the kinds expect
                             0x4c, (uint8_t)(base + 9), (uint8_t)((base + 9) >> 8)};
    if (d.size() >= sizeof start)
        memcpy(d.data(), start, sizeof start);
    // Only a chip ending at the top of memory supplies the processor's vectors: 0xf000 + 0x1000 is
    // 0x10000, and its reset vector at $FFFC becomes $F009. The size test keeps the copy from
    // starting before the buffer.
    if ((c.load << 8) + c.size == 0x10000 && d.size() >= 6) {
        const uint8_t vectors[] = {(uint8_t)(base + 12), (uint8_t)((base + 12) >> 8), (uint8_t)(base + 9),
                                   (uint8_t)((base + 9) >> 8), (uint8_t)(base + 12), (uint8_t)((base + 12) >> 8)};
        memcpy(d.data() + d.size() - 6, vectors, sizeof vectors);
    }
    if (d.size() > 20)
        d[12] = 0x40;  // RTI at base + 12 for the interrupts
    return d;
}

static FuzzBytes crt_file(int type, const std::vector<SeedChip> &chips, int exrom = 0, int game = 1)
{
    // Fields not set below stay 0, among them the high bytes of the big-endian numbers and the
    // rest of the name.
    FuzzBytes f(0x40, 0);
    memcpy(f.data(), "C64 CARTRIDGE   ", 16);
    f[0x13] = 0x40;  // header length (big-endian)
    f[0x14] = 0x01;  // version 1.0
    f[0x17] = (uint8_t)type;
    f[0x18] = (uint8_t)exrom;
    f[0x19] = (uint8_t)game;
    memcpy(f.data() + 0x20, "FUZZ SEED", 9);
    for (const SeedChip &c : chips) {
        // The packet length counts its own 16-byte header: a chip of 0x2000 bytes gives 0x2010,
        // stored as 00 00 20 10.
        uint32_t length = 0x10 + (uint32_t)c.size;
        const uint8_t head[16] = {'C', 'H', 'I', 'P', (uint8_t)(length >> 24), (uint8_t)(length >> 16),
                                  (uint8_t)(length >> 8), (uint8_t)length, 0, 0,
                                  (uint8_t)(c.bank >> 8), (uint8_t)c.bank, (uint8_t)c.load, 0,
                                  (uint8_t)(c.size >> 8), (uint8_t)c.size};
        f.insert(f.end(), head, head + 16);
        FuzzBytes d = chip_data(c);
        f.insert(f.end(), d.begin(), d.end());
    }
    return f;
}

// Banks are numbered from 0 and share one load address, so banks(4, 0x80, 0x2000) makes four 8K
// chips that all appear at $8000.
static std::vector<SeedChip> banks(int count, int load, int size)
{
    std::vector<SeedChip> chips;
    for (int b = 0; b < count; b++)
        chips.push_back({b, load, size});
    return chips;
}

// The index is a position in kinds, not a CARTRIDGE_ value; being below NUM_KINDS, it comes
// through the target's modulo unchanged.
static FuzzBytes with_kind(int index, const FuzzBytes &file)
{
    FuzzBytes b(1, (uint8_t)index);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

// Gives the first match. A kind missing from the table gives 0 too, which is CRT, so a raw seed
// needs its kind listed there.
static int kind_index(int kind)
{
    for (int i = 0; i < NUM_KINDS; i++)
        if (kinds[i] == kind)
            return i;
    return 0;
}

void fuzz_make_seeds(const std::string &dir)
{
    struct CrtSeed {
        const char *name;
        // The hardware number for the CRT header, unrelated to the positions in kinds.
        int type;
        std::vector<SeedChip> chips;
    };
    const CrtSeed crts[] = {
        {"crt-8k", 0, {{0, 0x80, 0x2000}}},
        {"crt-16k", 0, {{0, 0x80, 0x4000}}},
        {"crt-ultimax", 0, {{0, 0xf0, 0x1000}}},
        {"crt-action-replay", 1, banks(4, 0x80, 0x2000)},
        {"crt-kcs", 2, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}},
        {"crt-final3", 3, banks(4, 0x80, 0x4000)},
        {"crt-simons", 4, {{0, 0x80, 0x2000}, {0, 0xa0, 0x2000}}},
        {"crt-ocean", 5, banks(8, 0x80, 0x2000)},
        {"crt-expert", 6, {{0, 0x80, 0x2000}}},
        {"crt-funplay", 7, {{0x00, 0x80, 0x2000}, {0x08, 0x80, 0x2000}, {0x01, 0x80, 0x2000}}},
        {"crt-super-games", 8, banks(4, 0x80, 0x4000)},
        {"crt-atomic-power", 9, banks(4, 0x80, 0x2000)},
        {"crt-epyx", 10, {{0, 0x80, 0x2000}}},
        {"crt-westermann", 11, {{0, 0x80, 0x4000}}},
        {"crt-rex", 12, {{0, 0x80, 0x2000}}},
        {"crt-final1", 13, {{0, 0x80, 0x4000}}},
        {"crt-gs", 15, banks(4, 0xa0, 0x2000)},
        {"crt-rom-pages", 16, {{0, 0x80, 0x4000}}},
        {"crt-dinamic", 17, banks(3, 0x80, 0x2000)},
        {"crt-zaxxon", 18, {{0, 0x80, 0x1000}, {0, 0xa0, 0x2000}, {1, 0xa0, 0x2000}}},
    };
    for (const CrtSeed &s : crts) {
        FuzzBytes file = crt_file(s.type, s.chips);
        // Only crt-8k passes this test, as the other two type 0 seeds have chips of 0x4000 and
        // 0x1000 bytes; one file is enough for the field variants.
        if (s.type == 0 && s.chips[0].size == 0x2000) {
            // Header and first CHIP packet, field by field.
            std::vector<FuzzField> fields = {{0, 16},    {0x10, 4},   {0x14, 2},   {0x16, 2},   {0x18, 1},
                                             {0x19, 1},  {0x40, 4},   {0x44, 4},   {0x48, 2},   {0x4a, 2},
                                             {0x4c, 2},  {0x4e, 2}};
            fuzz_save_variants(dir, s.name, with_kind(0, file), {});
            // The offsets count from the start of the CRT file, so each field is broken before
            // with_kind puts the kind byte in front and shifts everything by one.
            for (FuzzField f : fields) {
                for (uint8_t fill : {0xff, 0x00}) {
                    FuzzBytes broken = file;
                    memset(broken.data() + f.offset, fill, f.length);
                    // A field that already holds the fill gives the same file again and is
                    // skipped, such as the bank number of 0 filled with zeros. The offset in the
                    // name is decimal: 0x4a with ones becomes "crt-8k-at74-ones".
                    if (broken != file)
                        fuzz_save_seed(dir, std::string(s.name) + "-at" + std::to_string(f.offset) +
                                                (fill ? "-ones" : "-zeros"),
                                       with_kind(0, broken));
                }
            }
        } else {
            fuzz_save_seed(dir, s.name, with_kind(0, file));
        }
    }
    // Raw binaries.
    fuzz_save_seed(dir, "raw-8k", with_kind(kind_index(CARTRIDGE_GENERIC_8KB), chip_data({0, 0x80, 0x2000})));
    fuzz_save_seed(dir, "raw-16k", with_kind(kind_index(CARTRIDGE_GENERIC_16KB), chip_data({0, 0x80, 0x4000})));
    // 0xe000 + 0x2000 ends at the top of memory, so this image gets the processor vectors too.
    fuzz_save_seed(dir, "raw-ultimax", with_kind(kind_index(CARTRIDGE_ULTIMAX), chip_data({0, 0xe0, 0x2000})));
    fuzz_save_seed(dir, "raw-action-replay",
                   with_kind(kind_index(CARTRIDGE_ACTION_REPLAY), FuzzBytes(0x8000, 0xea)));
    fuzz_save_seed(dir, "raw-super-snapshot",
                   with_kind(kind_index(CARTRIDGE_SUPER_SNAPSHOT), FuzzBytes(0x8000, 0xea)));
    fuzz_save_seed(dir, "raw-retro-replay",
                   with_kind(kind_index(CARTRIDGE_RETRO_REPLAY), FuzzBytes(0x10000, 0xea)));
    fuzz_save_seed(dir, "raw-ieee488", with_kind(kind_index(CARTRIDGE_IEEE488), FuzzBytes(0x1000, 0xea)));
    // An empty file: the whole seed is the kind byte, 12.
    fuzz_save_seed(dir, "raw-expert", with_kind(kind_index(CARTRIDGE_EXPERT), {}));
}
