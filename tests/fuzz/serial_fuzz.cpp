// Fuzz target: the serial bus from the Kernal's side. The traps that stand
// in for the Kernal's LISTEN, TALK, secondary address, byte out, byte in and
// UNLISTEN/UNTALK are driven by a script, as LOAD, SAVE, OPEN, PRINT# and
// GET# drive them, against unit 8 with a formatted D64 holding three files
// (writable, so SAVE and the DOS commands reach the disk). The input is a
// sequence of steps:
//   $00-$3F n       n + 1 bytes from the device (byte in)
//   $40 b           b under attention (LISTEN, TALK, OPEN, DATA, CLOSE, ...)
//   $41 n text      n bytes out (a name, a command, data)
//   $42 n           n * 16 copies of the byte n out (a long SAVE)
//   $43             machine reset (channels closed by the reset hook)
//   others          skipped
// Afterwards the disk is detached: it must still be a disk of the same size,
// and reading it with a fresh drive must end (no chain the bus made loops
// for ever).
#include <sys/stat.h>

#include "disk_seeds.h"
#include "machine/cpu6510.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/serial.h"

static FuzzBytes disk;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    disk = fuzz_disk_image(174848);
    return 0;
}

static void bus_attention(BYTE b)
{
    mem_store(0x95, b);
    serial_trap_attention();
}

static void bus_send(BYTE b)
{
    mem_store(0x95, b);
    serial_trap_send_byte();
}

static void run_script(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i < size;) {
        uint8_t op = data[i++];
        if (op < 0x40) {
            for (int n = 0; n <= op; n++)
                serial_trap_receive_byte();
        } else if (op == 0x40 && i < size) {
            bus_attention(data[i++]);
        } else if (op == 0x41 && i < size) {
            size_t n = data[i++];
            for (size_t k = 0; k < n && i < size; k++)
                bus_send(data[i++]);
        } else if (op == 0x42 && i < size) {
            uint8_t n = data[i++];
            for (int k = 0; k < n * 16; k++)
                bus_send(n);
        } else if (op == 0x43) {
            serial_reset();
        }
        // The Kernal clears the status before each operation it starts.
        mem_store(0x90, 0);
    }
}

struct Script {
    const uint8_t *data;
    size_t size;
};

static void run_script_action(void *p)
{
    const Script *script = static_cast<const Script *>(p);
    BYTE saved_p = maincpu_regs.p;
    BYTE saved_a = maincpu_regs.a;
    run_script(script->data, script->size);
    // UNLISTEN and UNTALK end whatever the script left half done.
    bus_attention(0x3f);
    bus_attention(0x5f);
    // The program the machine runs meanwhile goes on as it was.
    maincpu_regs.p = saved_p;
    maincpu_regs.a = saved_a;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write_file("bus.d64", disk.data(), disk.size());
    fuzz_log_begin();
    if (attach_disk(8, path.c_str()) != 0) {
        fprintf(stderr, "fuzz: the seed disk does not attach\n");
        abort();
    }
    // The traps run inside the running machine, between two instructions,
    // as the Kernal's calls reach them.
    Script script = {data, size};
    fuzz_machine_run(run_script_action, &script, 1);
    attach_detach_disk(8);

    struct stat st;
    if (stat(path.c_str(), &st) != 0 || (size_t)st.st_size != disk.size()) {
        fprintf(stderr, "fuzz: the bus changed the size of the disk image\n");
        abort();
    }
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 1);
    if (drive != nullptr) {
        fuzz_disk_read_to_end(drive, "$", 0);
        fuzz_disk_read_to_end(drive, "*", 0);
        vdrive_close_image_temporary(drive);
    }
    return 0;
}

// --- seeds -------------------------------------------------------------------

static void atn(FuzzBytes &s, BYTE b)
{
    s.push_back(0x40);
    s.push_back(b);
}

static void out(FuzzBytes &s, const std::string &text)
{
    s.push_back(0x41);
    s.push_back((uint8_t)text.size());
    s.insert(s.end(), text.begin(), text.end());
}

static void in(FuzzBytes &s, int count)
{
    for (; count > 0; count -= 64)
        s.push_back((uint8_t)((count > 64 ? 64 : count) - 1));
}

// OPEN sa,8,sa,"name" as the Kernal sends it.
static void open_file(FuzzBytes &s, int sa, const std::string &name)
{
    atn(s, 0x28);
    atn(s, (BYTE)(0xf0 | sa));
    out(s, name);
    atn(s, 0x3f);
}

static void close_file(FuzzBytes &s, int sa)
{
    atn(s, 0x28);
    atn(s, (BYTE)(0xe0 | sa));
    atn(s, 0x3f);
}

static void talk(FuzzBytes &s, int sa, int count)
{
    atn(s, 0x48);
    atn(s, (BYTE)(0x60 | sa));
    in(s, count);
    atn(s, 0x5f);
}

static void command(FuzzBytes &s, const std::string &text)
{
    atn(s, 0x28);
    atn(s, 0x6f);
    out(s, text);
    atn(s, 0x3f);
}

void fuzz_make_seeds(const std::string &dir)
{
    FuzzBytes load;
    open_file(load, 0, "HELLO");
    talk(load, 0, 400);
    close_file(load, 0);
    open_file(load, 0, "$");
    talk(load, 0, 200);
    close_file(load, 0);
    fuzz_save_seed(dir, "load", load);

    FuzzBytes save;
    open_file(save, 1, "NEW");
    atn(save, 0x28);
    atn(save, 0x61);
    out(save, std::string("\x01\x08") + "SAVED DATA");
    save.push_back(0x42);
    save.push_back(40);
    atn(save, 0x3f);
    close_file(save, 1);
    open_file(save, 1, "@0:HELLO");
    atn(save, 0x28);
    atn(save, 0x61);
    out(save, "\x01\x08X");
    atn(save, 0x3f);
    close_file(save, 1);
    fuzz_save_seed(dir, "save", save);

    FuzzBytes dos;
    open_file(dos, 15, "");
    open_file(dos, 2, "#");
    command(dos, "U1 2 0 18 0");
    talk(dos, 2, 3);
    command(dos, "B-P 2 144");
    talk(dos, 2, 16);
    talk(dos, 15, 40);
    command(dos, "S0:NOTES");
    command(dos, "R0:GREETING=HELLO");
    command(dos, "V");
    talk(dos, 15, 40);
    close_file(dos, 2);
    close_file(dos, 15);
    fuzz_save_seed(dir, "commands", dos);

    FuzzBytes seq;
    open_file(seq, 2, "NOTES,S,R");
    talk(seq, 2, 10);
    seq.push_back(0x43);  // reset in the middle of a read
    talk(seq, 2, 10);
    open_file(seq, 3, "LOG,S,W");
    atn(seq, 0x28);
    atn(seq, 0x63);
    out(seq, "LINE\r");
    // No UNLISTEN: the next OPEN comes while the channel is being written.
    open_file(seq, 3, "LOG2,S,W");
    atn(seq, 0x2d);  // a device that is not there
    out(seq, "NOBODY");
    fuzz_save_seed(dir, "open-and-reset", seq);
}
