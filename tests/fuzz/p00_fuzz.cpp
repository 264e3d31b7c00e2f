// Fuzz target: P00 containers. The first byte chooses the host name's
// extension (and so the file type the container claims, or none), the rest
// is the file. Its header is read as autostart reads it, then unit 8 serves
// the folder that holds it through the file-system device: the "$" listing
// (which reads every container's CBM name), a LOAD by the name the header
// holds and a LOAD by wildcard are read to their end. The file must be
// unchanged afterwards and nothing outside the folder may appear in it.
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/resources.h"
#include "fuzz_support.h"
#include "media/attach.h"
#include "media/p00.h"
#include "media/serial.h"

static const char *const file_names[] = {"game.p00", "GAME.S01", "game.u99", "game.r00", "game.d42", "game.prg"};
static constexpr int NUM_NAMES = sizeof file_names / sizeof file_names[0];
static std::string folder;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_machine_start();
    folder = fuzz_temp_dir() + "/p00";
    mkdir(folder.c_str(), 0777);
    return 0;
}

static void read_to_end(SerialDevice *d, Vdrive *drive, int sa)
{
    BYTE b;
    for (int i = 0; i < 200000 && d->get_byte(drive, &b, sa) == 0; i++) {
    }
}

static void load(SerialDevice *d, Vdrive *drive, const std::string &name, int sa)
{
    if (d->open_channel(drive, name.data(), (int)name.size(), sa) == 0)
        read_to_end(d, drive, sa);
    d->close_channel(drive, sa);
    read_to_end(d, drive, 15);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    std::string name = std::string("p00/") + file_names[data[0] % NUM_NAMES];
    data++;
    size--;
    std::string path = fuzz_write_file(name, data, size);
    fuzz_log_begin();

    char cbm_name[17] = {0};
    int record_length = 0;
    bool header = false;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        header = p00_read_header(f, cbm_name, &record_length) == 0;
        fclose(f);
    }
    if (header && strlen(cbm_name) > 16)
        abort();  // the name must end within its 16 bytes

    resources_set_value("FSDevice8Dir", folder.c_str());
    resources_set_value("FSDevice8ConvertP00", 1);
    attach_detach_disk(8);
    SerialDevice *d = serial_get_device(8);
    Vdrive *drive = attach_get_vdrive(8);
    load(d, drive, "$", 0);
    load(d, drive, "$:*", 0);
    if (header && cbm_name[0] != 0) {
        load(d, drive, cbm_name, 0);
        load(d, drive, std::string(cbm_name) + ",S,R", 2);
    }
    load(d, drive, "*", 0);

    fuzz_check_unchanged(path, data, size);
    unlink(path.c_str());
    return 0;
}

// --- seeds -------------------------------------------------------------------

static FuzzBytes p00_file(int extension, const char *cbm_name, const FuzzBytes &body, uint8_t record_length = 0)
{
    FuzzBytes f = {(uint8_t)extension, 'C', '6', '4', 'F', 'i', 'l', 'e', 0};
    FuzzBytes name(16, 0);
    memcpy(name.data(), cbm_name, strnlen(cbm_name, 16));
    f.insert(f.end(), name.begin(), name.end());
    f.push_back(0);
    f.push_back(record_length);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

void fuzz_make_seeds(const std::string &dir)
{
    FuzzBytes prg = {0x01, 0x08, 0x0b, 0x08, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};
    // Offsets below are in the file, one past the extension byte.
    std::vector<FuzzField> fields = {{1, 8}, {9, 16}, {25, 1}, {26, 1}};
    fuzz_save_variants(dir, "prg", p00_file(0, "HELLO", prg), fields);
    fuzz_save_variants(dir, "seq", p00_file(1, "NOTES", FuzzBytes(300, 'x')), fields);
    fuzz_save_variants(dir, "full-name", p00_file(0, "ABCDEFGHIJKLMNOP", prg), fields);
    FuzzBytes unended = p00_file(0, "ABCDEFGHIJKLMNOP", prg);
    unended[25] = 'Z';  // no zero after the name
    fuzz_save_seed(dir, "unended-name", unended);
    fuzz_save_seed(dir, "wildcards", p00_file(0, "*?,:=$", prg));
    fuzz_save_seed(dir, "rel", p00_file(3, "RECORDS", FuzzBytes(254, 1), 64));
    fuzz_save_seed(dir, "plain-name", p00_file(5, "HELLO", prg));
    fuzz_save_seed(dir, "empty", FuzzBytes{0});
}
