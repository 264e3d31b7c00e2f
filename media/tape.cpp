// The tape layer (see tape.h).
//
// At most one image is attached. With a T64 image the traps stay in the
// Kernal and the cassette sense line reads "pressed", so the Kernal never
// asks for PLAY; with a TAP image the traps are out and the datasette owns
// the sense line. Attaching always detaches the old image first, and only
// once the new file has been accepted; only the TAP image attached itself
// is closed before it is opened again, since its recorded pulses (and, for a
// packed image, the file itself) are complete only once it is closed.
//
// The traps write straight into C64 RAM and never past $FFFF; $0000 and
// $0001 are the processor port and go through it.
#include "media/tape.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/log.h"
#include "core/uihooks.h"
#include "core/zfile.h"
#include "machine/cpu6510.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/traps.h"
#include "media/datasette.h"
#include "media/t64.h"
#include "media/tap.h"

constexpr BYTE TAPE_HEADER_PROGRAM = 1;
constexpr BYTE TAPE_HEADER_END_OF_TAPE = 5;
constexpr BYTE TAPE_KERNAL_READ = 0x0e;
constexpr BYTE TAPE_STATUS_EOF = 0x40;
constexpr BYTE TAPE_STATUS_LONG_BLOCK = 0x10;
constexpr BYTE TAPE_STOP_KEY = 3;

static struct {
    T64Image *t64;
    TapImage *tap;
    const KernalTrap *traps;
    int traps_in;  // the traps are on the trap manager's list
    int initialised;
    WORD buffer_pointer, status, verify_flag, irq_save;
    int irq_value;
    WORD start_pointer, end_pointer, kbd_buffer, kbd_count;
} tape = {};

static LogHandle tape_log = LOG_HANDLE_NONE;

static WORD tape_read_word(WORD addr)
{
    return (WORD)(mem_read(addr) | (mem_read((WORD)(addr + 1)) << 8));
}

static void tape_ram_store(unsigned addr, BYTE value)
{
    if (addr < 2)
        mem_store_zero_page((WORD)addr, value);
    else if (addr <= 0xffff)
        mem_ram[addr] = value;
}

static void tape_set_traps(int in)
{
    if (!tape.initialised || tape.traps_in == in)
        return;
    for (const KernalTrap *t = tape.traps; t->func != nullptr; t++)
        in ? traps_add(t) : traps_remove(t);
    tape.traps_in = in;
}

int tape_init(WORD buffer_pointer, WORD status, WORD verify_flag, WORD irq_save, int irq_value,
              WORD start_pointer, WORD end_pointer, WORD kbd_buffer, WORD kbd_count,
              const KernalTrap *traps)
{
    if (tape_log == LOG_HANDLE_NONE)
        tape_log = log_open("Tape");
    tape.buffer_pointer = buffer_pointer;
    tape.status = status;
    tape.verify_flag = verify_flag;
    tape.irq_save = irq_save;
    tape.irq_value = irq_value;
    tape.start_pointer = start_pointer;
    tape.end_pointer = end_pointer;
    tape.kbd_buffer = kbd_buffer;
    tape.kbd_count = kbd_count;
    tape.traps = traps;
    // A second start-up (the tests build the machine more than once) finds
    // the list emptied by the trap manager's own start-up.
    tape.traps_in = 0;
    tape.initialised = 1;
    tape_set_traps(tape.tap == nullptr);
    return 0;
}

// Whether the path names the file of the attached TAP image.
static bool tape_is_attached_tap(const char *path)
{
    if (tape.tap == nullptr)
        return false;
    if (std::strcmp(path, tape.tap->path) == 0)
        return true;
    struct stat a, b;
    return stat(path, &a) == 0 && stat(tape.tap->path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int tape_attach_image(const char *path)
{
    if (path == nullptr || *path == '\0')
        return -1;
    if (tape_is_attached_tap(path))
        tape_detach_image();
    if (T64Image *t64 = t64_open(path)) {
        tape_detach_image();
        tape.t64 = t64;
        log_message(tape_log, "T64 image '%s' attached.", path);
        machine_set_tape_sense(1);
        ui_hooks.display_tape_current_image(path);
        return 0;
    }
    if (TapImage *tap = tap_open(path)) {
        tape_detach_image();
        tape.tap = tap;
        datasette_set_tape_image(tap);
        log_message(tape_log, "TAP image '%s' attached.", path);
        log_message(tape_log, "TAP image version: %i, system: %i.", tap->version, tap->system);
        tape_set_traps(0);
        ui_hooks.display_tape_current_image(path);
        return 0;
    }
    // Neither reader says why; a file that does not open is an error, one
    // of another kind is only noted (autostart tries every file as a tape).
    FILE *f = zfile_fopen(path, "rb");
    if (f == nullptr) {
        log_error(tape_log, "Cannot open tape image `%s': %s.", path, strerror(errno));
        return -1;
    }
    BYTE start[32];
    size_t length = fread(start, 1, sizeof start, f);
    zfile_fclose(f);
    if (t64_has_magic(start, length) || tap_has_magic(start, length)) {
        log_error(tape_log, "Tape image `%s' is cut short or damaged.", path);
        return -2;
    }
    log_message(tape_log, "`%s' is neither a T64 nor a TAP image.", path);
    return -1;
}

int tape_detach_image()
{
    int rc = 0;
    if (tape.t64 != nullptr) {
        log_message(tape_log, "Detaching T64 image `%s'.", tape.t64->path);
        rc = t64_close(tape.t64);
        tape.t64 = nullptr;
        machine_set_tape_sense(0);
    } else if (tape.tap != nullptr) {
        log_message(tape_log, "Detaching TAP image `%s'.", tape.tap->path);
        // The datasette lets go of the tape (and its keys) before it closes.
        datasette_set_tape_image(nullptr);
        rc = tap_close(tape.tap);
        if (rc < 0)
            log_error(tape_log, "Cannot write the length into `%s'.", tape.tap->path);
        tape.tap = nullptr;
        tape_set_traps(1);
    } else {
        return 0;
    }
    ui_hooks.display_tape_current_image("");
    return rc;
}

int tape_tap_attached()
{
    return tape.tap != nullptr;
}

T64Image *tape_get_t64_image()
{
    return tape.t64;
}

TapImage *tape_get_tap_image()
{
    return tape.tap;
}

static void tape_store_irq_save()
{
    if (tape.irq_save != 0) {
        mem_store(tape.irq_save, (BYTE)tape.irq_value);
        mem_store((WORD)(tape.irq_save + 1), (BYTE)(tape.irq_value >> 8));
    }
}

// The Kernal looks for the next header: the next T64 file's header goes
// into the cassette buffer, after the last file the first comes again.
void tape_find_header_trap()
{
    unsigned buffer = tape_read_word(tape.buffer_pointer);
    BYTE header[21] = {TAPE_HEADER_END_OF_TAPE};
    int n = 1;
    if (tape.t64 != nullptr && t64_seek_to_next_file(tape.t64, 1) >= 0) {
        const T64FileRecord *rec = t64_get_current_file_record(tape.t64);
        header[0] = TAPE_HEADER_PROGRAM;
        header[1] = (BYTE)rec->start_addr;
        header[2] = (BYTE)(rec->start_addr >> 8);
        header[3] = (BYTE)rec->end_addr;
        header[4] = (BYTE)(rec->end_addr >> 8);
        std::memcpy(header + 5, rec->cbm_name, 16);
        n = 21;
    }
    for (int i = 0; i < n; i++)
        tape_ram_store(buffer + (unsigned)i, header[i]);

    mem_store(tape.status, 0);
    mem_store(tape.verify_flag, 0);
    tape_store_irq_save();

    // Carry set tells the Kernal that STOP was pressed.
    maincpu_regs.p &= (BYTE)~P_CARRY;
    int count = mem_read(tape.kbd_count);
    for (int i = 0; i < count; i++)
        if (mem_read((WORD)(tape.kbd_buffer + i)) == TAPE_STOP_KEY)
            maincpu_regs.p |= P_CARRY;
    maincpu_regs.z = 0;
}

// The bytes of the current file, read at once; the traps run one at a time.
static BYTE tape_transfer[0x10000];

// Reads count bytes of the current file into memory from start on, or,
// verifying, compares them with memory and changes nothing. The count read;
// *differs is set when a byte compared is not the one in memory.
static int tape_read_into_ram(unsigned start, int count, int verify, int *differs)
{
    int got = t64_read(tape.t64, tape_transfer, (size_t)count);
    if (got < 0)
        got = 0;
    for (int i = 0; i < got; i++) {
        unsigned addr = start + (unsigned)i;
        if (!verify)
            tape_ram_store(addr, tape_transfer[i]);
        else if (mem_ram[addr] != tape_transfer[i])
            *differs = 1;
    }
    return got;
}

// The Kernal would now read the program: its bytes go straight into memory
// from the start pointer on, up to the end pointer or $FFFF. A VERIFY (the
// flag the Kernal keeps across the header search) compares instead.
void tape_receive_trap()
{
    unsigned start = tape_read_word(tape.start_pointer);
    unsigned end = tape_read_word(tape.end_pointer);
    BYTE st;
    int failed = 0;
    if (maincpu_regs.x == TAPE_KERNAL_READ) {
        int count = (int)(end >= start ? end - start : 0x10000 - start);
        int differs = 0;
        st = TAPE_STATUS_EOF;
        if (tape_read_into_ram(start, count, mem_read(tape.verify_flag) != 0, &differs) < count) {
            log_warning(tape_log, "Unexpected end of tape: file may be truncated.");
            st = TAPE_STATUS_LONG_BLOCK;
        }
        // The bit the Kernal's own VERIFY sets on a difference.
        if (differs)
            st |= TAPE_STATUS_LONG_BLOCK;
    } else {
        // A SAVE (the Kernal's write command): nothing can be written to a
        // T64 image, so the Kernal is told it failed rather than that it
        // saved.
        log_error(tape_log, "Kernal command %x not supported.", maincpu_regs.x);
        st = TAPE_STATUS_EOF;
        failed = 1;
    }
    tape_store_irq_save();
    mem_store(tape.status, (BYTE)(mem_read(tape.status) | st));
    maincpu_regs.p &= (BYTE)~(P_CARRY | P_INTERRUPT);
    if (failed)
        maincpu_regs.p |= P_CARRY;
}
