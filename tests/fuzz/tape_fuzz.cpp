// Fuzz target: tape images (T64 and TAP). The file is attached as the user's
// tape. A T64 image then answers the Kernal's tape traps as a LOAD does:
// header searches around the whole table and each file read into memory
// with the addresses of its header. A TAP image is played, wound forward
// and rewound by the datasette's alarm steps, reversing direction in the
// middle of intervals; its intervals are read to either end and in a
// pattern taken from the data, so the backward decoding meets every byte
// sequence, also across the edges of the read window (a padded copy). The
// byte position must stay inside the pulse data throughout, and every
// reading must end. All of it runs between two instructions of the
// machine, which then runs a frame with the tape playing; then the tape is
// detached. Nothing is recorded: the user's file must be unchanged.
#include <cstring>

#include "fuzz_support.h"
#include "machine/cpu6510.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/datasette.h"
#include "media/tap.h"
#include "media/tape.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    return 0;
}

static void check_position(const TapImage *tap, const char *where)
{
    if (tap->current_file_seek_position < 0 || tap->current_file_seek_position > tap->size) {
        fprintf(stderr, "fuzz: %s left the byte position at %d of %d\n", where, tap->current_file_seek_position,
                tap->size);
        abort();
    }
}

// Alarm steps in one mode until the tape stops or the bound is reached.
static void run_steps(TapImage *tap, int mode, int steps)
{
    datasette_control(mode);
    for (int i = 0; i < steps && tap->mode != DATASETTE_CONTROL_STOP; i++) {
        datasette_read_bit_alarm(i % 3 == 0 ? 0 : (Clock)(i * 37 % 500), nullptr);
        check_position(tap, "an alarm step");
    }
}

static void play_tap(TapImage *tap, const uint8_t *data, size_t size)
{
    datasette_set_motor(1);
    run_steps(tap, DATASETTE_CONTROL_START, 3000);
    run_steps(tap, DATASETTE_CONTROL_REWIND, 3000);
    run_steps(tap, DATASETTE_CONTROL_FORWARD, 3000);
    // Back and forth: every change of direction falls inside an interval.
    for (int round = 0; round < 40; round++) {
        run_steps(tap, DATASETTE_CONTROL_START, 1 + round % 4);
        run_steps(tap, DATASETTE_CONTROL_REWIND, 1 + round % 3);
    }
    run_steps(tap, DATASETTE_CONTROL_FORWARD, 3000);
    // Reading to the end each way must end. (Bytes that decode one way
    // forward and another backward may stop the tape before the start.)
    for (int dir : {-1, 1, -1}) {
        long n = 0;
        while (datasette_read_gap(dir) != 0) {
            check_position(tap, "reading");
            if (++n > 2L * tap->size + 8) {
                fprintf(stderr, "fuzz: reading in direction %d never ends\n", dir);
                abort();
            }
        }
    }
    for (size_t i = 0; i < size && i < 4096; i++) {
        datasette_read_gap((data[i] & 0x81) == 0x81 ? -1 : 1);
        check_position(tap, "reading in the data's pattern");
    }
    datasette_control(DATASETTE_CONTROL_STOP);
    datasette_set_motor(0);
}

// As the Kernal's LOAD: search a header, then read the file it names.
static void load_t64()
{
    for (int i = 0; i < 4; i++) {
        mem_ram[0xb2] = 0x3c;
        mem_ram[0xb3] = 0x03;
        mem_ram[0xc6] = 0;
        tape_find_header_trap();
        if (mem_ram[0x033c] != 1)
            break;
        std::memcpy(mem_ram + 0xc1, mem_ram + 0x033d, 2);
        std::memcpy(mem_ram + 0xae, mem_ram + 0x033f, 2);
        maincpu_regs.x = 0x0e;
        tape_receive_trap();
    }
}

struct FuzzInput {
    const uint8_t *data;
    size_t size;
};

// Runs between two instructions, as the traps and the datasette's alarm do.
static void use_tape(void *p)
{
    const FuzzInput *in = (const FuzzInput *)p;
    if (TapImage *tap = tape_get_tap_image()) {
        play_tap(tap, in->data, in->size);
        datasette_control(DATASETTE_CONTROL_START);
    } else {
        load_t64();
    }
}

// The datasette reads through a window of 100000 bytes, more than an input
// holds: the same pulses behind a run of short ones that ends just before
// the window's edge meet the refills in both directions.
static void play_behind_the_window_edge(const uint8_t *data, size_t size)
{
    FuzzBytes padded(data, data + 20);
    padded.insert(padded.end(), 100000 - 3, 0x30);
    padded.insert(padded.end(), data + 20, data + size);
    std::string path = fuzz_write_file("tape-long.img", padded.data(), padded.size());
    if (tape_attach_image(path.c_str()) == 0) {
        if (TapImage *tap = tape_get_tap_image())
            play_tap(tap, padded.data() + 100000, padded.size() - 100000);
    }
    tape_detach_image();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write_file("tape.img", data, size);
    fuzz_log_begin();
    // A refused image is reported by the caller ("Cannot attach tape
    // image ..."), so refusals are not counted here.
    if (tape_attach_image(path.c_str()) == 0) {
        int tap = tape_tap_attached();
        FuzzInput in = {data, size};
        fuzz_machine_run(use_tape, &in, 1);
        tape_detach_image();
        if (tap)
            play_behind_the_window_edge(data, size);
    }
    tape_detach_image();
    fuzz_check_unchanged(path, data, size);
    return 0;
}

// --- seeds -------------------------------------------------------------------

static void put(FuzzBytes &f, size_t at, unsigned v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        f[at + i] = (uint8_t)(v >> (8 * i));
}

static FuzzBytes t64_seed()
{
    FuzzBytes f(64 + 3 * 32, 0);
    memcpy(f.data(), "C64 tape image file", 19);
    put(f, 32, 0x101, 2);
    put(f, 34, 3, 2);
    put(f, 36, 2, 2);
    memcpy(f.data() + 40, "FUZZ TAPE", 9);
    const struct {
        unsigned start, end;
        const char *name;
    } files[] = {{0x0801, 0x0820, "FIRST"}, {0xfff0, 0x0010, "WRAPS"}};
    for (int i = 0; i < 2; i++) {
        uint8_t *r = f.data() + 64 + 32 * i;
        r[0] = 1;
        r[1] = 0x82;
        put(f, 64 + 32 * i + 2, files[i].start, 2);
        put(f, 64 + 32 * i + 4, files[i].end, 2);
        put(f, 64 + 32 * i + 8, (unsigned)f.size(), 4);
        memset(r + 16, ' ', 16);
        memcpy(r + 16, files[i].name, strlen(files[i].name));
        unsigned len = (files[i].end - files[i].start) & 0xffff;
        for (unsigned b = 0; b < len; b++)
            f.push_back((uint8_t)(b * 7));
    }
    return f;
}

static FuzzBytes tap_seed(int version, int system, const FuzzBytes &pulses)
{
    FuzzBytes f(20, 0);
    memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = (uint8_t)version;
    f[13] = (uint8_t)system;
    put(f, 16, (unsigned)pulses.size(), 4);
    f.insert(f.end(), pulses.begin(), pulses.end());
    return f;
}

void fuzz_make_seeds(const std::string &dir)
{
    fuzz_save_variants(dir, "t64", t64_seed(),
                       {{32, 2}, {34, 2}, {36, 2}, {64, 1}, {66, 2}, {68, 2}, {72, 4}, {96, 1}, {98, 2}, {100, 2}});
    // Pulses as a saving Kernal leaves them, with long gaps between.
    FuzzBytes pulses;
    for (int i = 0; i < 200; i++)
        pulses.push_back(i % 3 == 0 ? 0x30 : i % 3 == 1 ? 0x42 : 0x56);
    FuzzBytes v1 = pulses;
    const uint8_t gaps[][4] = {{0, 0xe0, 0x93, 0x04}, {0, 0, 0x08, 0}, {0, 7, 0, 5}, {0, 0, 0, 0}};
    for (const auto &g : gaps) {
        v1.insert(v1.end(), g, g + 4);
        v1.insert(v1.end(), pulses.begin(), pulses.begin() + 20);
    }
    FuzzBytes v0 = pulses;
    v0.insert(v0.begin() + 100, 0);
    fuzz_save_variants(dir, "tap-v0", tap_seed(0, 0, v0), {{12, 1}, {13, 1}, {16, 4}, {20, 1}});
    fuzz_save_variants(dir, "tap-v1", tap_seed(1, 0, v1), {{12, 1}, {16, 4}, {220, 4}, {224, 4}});
    fuzz_save_seed(dir, "tap-halfwave", tap_seed(1, 2, v1));
    fuzz_save_seed(dir, "tap-zeros", tap_seed(1, 0, FuzzBytes(64, 0)));
    fuzz_save_seed(dir, "tap-short", tap_seed(1, 0, {0x30, 0x00, 0x10}));
    fuzz_save_seed(dir, "tiny", FuzzBytes(20, 0));
}
