// Fuzz target: the DOS of the virtual drive on a fuzzed disk. The input is
//   2 bytes   length L of the command part (little-endian)
//   L bytes   lines ended by $0D; each line's first byte is the secondary
//             address (low four bits; bit 4 keeps a file channel open for
//             the lines after it) and the rest the name: on 15 a DOS
//             command, on the others a file name with its type and mode
//   1 byte    the disk: a formatted D64, D71 or D81 holding three files
//   the rest  changes to that disk, 4 bytes each: a 24-bit offset
//             (little-endian, taken modulo the image size) and a byte
// so small inputs reach every corner of a valid image. Each line is an
// OPEN as the Kernal sends it (name, then UNLISTEN); a command is then
// answered on the status channel and closed, a file channel is read for a
// while, written for a while and closed, and the status read. Finally the
// "$" listing is read and the disk detached.
#include <utility>

#include "disk_seeds.h"
#include "media/attach.h"

static const long disk_sizes[] = {174848, 349696, 819200};
static FuzzBytes disks[3];

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    for (int i = 0; i < 3; i++)
        disks[i] = fuzz_disk_image(disk_sizes[i]);
    return 0;
}

static void run_line(Vdrive *drive, const uint8_t *line, size_t length)
{
    if (length == 0)
        return;
    int sa = line[0] & 15;
    bool keep_open = (line[0] & 0x10) != 0;
    std::string name((const char *)line + 1, length - 1);
    // As the Kernal's OPEN: the name goes out, then UNLISTEN, which on the
    // command channel carries the command out.
    int st = vdrive_iec_open(drive, name.data(), (int)name.size(), sa);
    vdrive_iec_flush(drive, sa);
    if (sa == 15) {
        fuzz_disk_read_status(drive);
        vdrive_iec_close(drive, 15);
        return;
    }
    if (st == 0) {
        BYTE b;
        for (int i = 0; i < 70000 && vdrive_iec_read(drive, &b, sa) == 0; i++) {
        }
        for (int i = 0; i < 300; i++) {
            if (vdrive_iec_write(drive, (BYTE)(i * 7), sa) != 0)
                break;
        }
        vdrive_iec_flush(drive, sa);
        if (!keep_open)
            vdrive_iec_close(drive, sa);
    }
    fuzz_disk_read_status(drive);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t command_length = (size_t)(data[0] | data[1] << 8);
    if (command_length > size - 2)
        command_length = size - 2;
    const uint8_t *commands = data + 2;
    const uint8_t *rest = commands + command_length;
    size_t rest_length = size - 2 - command_length;
    FuzzBytes image = disks[rest_length > 0 ? rest[0] % 3 : 0];
    for (size_t i = 1; i + 4 <= rest_length; i += 4) {
        size_t offset = (size_t)(rest[i] | rest[i + 1] << 8 | rest[i + 2] << 16) % image.size();
        image[offset] = rest[i + 3];
    }
    std::string path = fuzz_write_file("dos.d64", image.data(), image.size());
    fuzz_log_begin();
    if (attach_disk(8, path.c_str()) == 0) {
        Vdrive *drive = attach_get_vdrive(8);
        if (drive != nullptr) {
            size_t start = 0;
            for (size_t i = 0; i <= command_length; i++) {
                if (i == command_length || commands[i] == 0x0d) {
                    run_line(drive, commands + start, i - start);
                    start = i + 1;
                }
            }
            run_line(drive, (const uint8_t *)"\x00$", 2);
            vdrive_close_all_channels(drive);
        }
    }
    attach_detach_disk(8);
    return 0;
}

using namespace std::string_literals;

// Command lines of each seed ("..."s keeps the zero bytes).
static const std::pair<const char *, std::string> command_sets[] = {
    {"status", "\x0fI\r\x0fUI\r\x0fUJ"s},
    {"files", "\x02HELLO,P,R\r\x02NOTES,S,R\r\x03NEW FILE,S,W\r\x02NOTES,S,A\r\x01@0:HELLO\r\x02$"s},
    {"scratch", "\x0fS0:HELLO\r\x0fS:LONG*,NOTES\r\x0fV\r\x00$"s},
    {"rename-copy", "\x0fR0:NEW=HELLO\r\x0f" "C0:BOTH=NEW,NOTES\r\x0f" "C:ONE=BOTH\r\x00$"s},
    {"new", "\x0fN0:FRESH,ID\r\x0fN:QUICK\r\x00$"s},
    {"blocks", "\x12#\r\x0fU1 2 0 18 0\r\x0f" "B-P 2 0\r\x0f" "B-A 0 1 0\r\x0f" "B-F 0 1 0\r\x0fU2 2 0 1 0\r\x0f"
               "B-R 2 0 18 1\r\x0f" "B-E 2 0 18 1"s},
    {"memory", "\x0fM-R\x00\x03\x10\r\x0fM-W\x00\x05\x03\x01\x02\x03\r\x0fM-E\x00\x05"s},
    {"relative", "\x12REL,L,\x14\r\x0fP\x62\x05\x00\x01\r\x12REL\r\x0fP\x62\xff\xff\x00\r\x0fP\x62\x02\x00\x15"s},
    {"bad", "\x0fX\r\x0f\r\x0f:::,,,===\r\x02\r\x02*,Q,Z\r\x0fU1 2 0 99 99\r\x0f" "B-P 9 300"s},
};

void fuzz_make_seeds(const std::string &dir)
{
    for (const auto &set : command_sets) {
        const std::string &commands = set.second;
        FuzzBytes input = {(uint8_t)commands.size(), (uint8_t)(commands.size() >> 8)};
        input.insert(input.end(), commands.begin(), commands.end());
        input.push_back(0);
        fuzz_save_seed(dir, set.first, input);
        input.back() = 2;
        fuzz_save_seed(dir, std::string(set.first) + "-d81", input);
    }
    // Commands on a disk whose BAM and first directory entry are broken
    // (track 18 sector 0 starts at 91392, sector 1 at 91648).
    const std::string commands = "\x0fV\r\x00$\r\x02HELLO,P,R\r\x0fS:LONG*"s;
    FuzzBytes input = {(uint8_t)commands.size(), 0};
    input.insert(input.end(), commands.begin(), commands.end());
    input.push_back(0);
    const uint32_t changes[][2] = {{91392, 18}, {91393, 250}, {91394, 0x41}, {91648 + 3, 99}, {91648 + 4, 77},
                                   {91648 + 1, 0x00}, {91648, 18}};
    for (const auto &c : changes) {
        input.push_back((uint8_t)c[0]);
        input.push_back((uint8_t)(c[0] >> 8));
        input.push_back((uint8_t)(c[0] >> 16));
        input.push_back((uint8_t)c[1]);
    }
    fuzz_save_seed(dir, "broken-bam", input);
}
