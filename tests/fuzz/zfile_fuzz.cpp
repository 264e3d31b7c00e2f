// Fuzz target: the compressed-file layer. The first byte chooses the file's
// name (and so the unpackers that try it: none, gzip by its magic, zip,
// lha, tar, tar.gz, bzip2, a zipcode part name), the rest is the file. It is
// opened for reading with zfile_fopen, read to the end and closed; the
// user's file must be unchanged and no temporary may be left behind.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include "core/zfile.h"
#include "fuzz_support.h"

// Turns each input into a named file, pushes it through the zfile layer and checks the disk
// afterwards. The seed half builds one small disk image, wraps it in the different containers and
// puts the matching name index in front, so the order of the name table ties both halves together.
// Seeds that need an external packer are saved only when that packer exits with 0. The initializer
// has to run first, because the temporary count relies on the folder it sets.
extern char **environ;

// The seeds pass fixed indices into this table, so reordering it would pair them with the wrong
// names. The byte is taken modulo the table's length: with 8 names, 9 selects image.d64.gz. Adding
// a name changes what larger bytes select.
static const char *const file_names[] = {"image.d64", "image.d64.gz", "image.zip", "image.lha",
                                         "image.tar", "image.tgz",    "image.bz2", "1!image"};
static constexpr int NUM_NAMES = sizeof file_names / sizeof file_names[0];

static std::string tmp_dir;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The layer's own temporaries go to a folder we can count.
    tmp_dir = fuzz_private_tmpdir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *name = file_names[data[0] % NUM_NAMES];
    data++;
    size--;
    std::string path = fuzz_write_file(name, data, size);
    FILE *f = zfile_fopen(path.c_str(), "rb");
    // A refused file is a normal outcome; the checks below run either way.
    if (f != nullptr) {
        char buf[4096];
        while (fread(buf, 1, sizeof buf, f) > 0) {
        }
        zfile_fclose(f);
    }
    fuzz_check_unchanged(path, data, size);
    remove(path.c_str());
    fuzz_check_no_temporary(tmp_dir);
    return 0;
}

// --- seeds -------------------------------------------------------------------

static int run(const std::string &dir, std::vector<std::string> args)
{
    // Runs a packer from an argument vector inside dir (seeds only).
    std::vector<char *> argv;
    // The pointers refer to the strings in args, which is taken by value and so stays writable and
    // alive until the spawn.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string cwd = dir;
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char old[4096];
    // The child inherits the working directory, so the whole process moves into dir for the spawn
    // and back afterwards. This keeps the member names in the archives relative.
    if (getcwd(old, sizeof old) == nullptr || chdir(cwd.c_str()) != 0)
        return -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (chdir(old) != 0)
        rc = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

static FuzzBytes with_name(int index, const FuzzBytes &file)
{
    FuzzBytes b(1, (uint8_t)index);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

static FuzzBytes lha_level0(const std::string &name, const FuzzBytes &image)
{
    // Bitwise CRC-16, low bit first and starting from 0, as LHA uses for the unpacked data.
    auto crc16 = [](const FuzzBytes &d) {
        unsigned crc = 0;
        for (uint8_t b : d) {
            crc ^= b;
            for (int i = 0; i < 8; i++)
                crc = (crc & 1) ? (crc >> 1) ^ 0xa001 : crc >> 1;
        }
        return crc;
    };
    // Built without its first two bytes, since the size and checksum there are computed from the
    // rest. For "disk.d64" it comes to 20 + 8 + 2 = 30 bytes.
    FuzzBytes h;
    for (char c : std::string("-lh0-"))
        h.push_back((uint8_t)c);
    auto dword = [&h](uint32_t v) {
        for (int i = 0; i < 4; i++)
            h.push_back((uint8_t)(v >> (8 * i)));
    };
    // Packed and original size are equal because -lh0- stores the data uncompressed.
    dword((uint32_t)image.size());
    dword((uint32_t)image.size());
    dword(0x5a8e0000);
    h.push_back(0x20);
    h.push_back(0);
    h.push_back((uint8_t)name.size());
    for (char c : name)
        h.push_back((uint8_t)c);
    unsigned crc = crc16(image);
    h.push_back((uint8_t)crc);
    h.push_back((uint8_t)(crc >> 8));
    FuzzBytes arc;
    arc.push_back((uint8_t)h.size());
    unsigned sum = 0;
    for (uint8_t b : h)
        sum += b;
    arc.push_back((uint8_t)sum);
    arc.insert(arc.end(), h.begin(), h.end());
    arc.insert(arc.end(), image.begin(), image.end());
    // A header size of zero ends the archive.
    arc.push_back(0);
    return arc;
}

void fuzz_make_seeds(const std::string &dir)
{
    std::string work = fuzz_temp_dir() + "/seed";
    mkdir(work.c_str(), 0777);
    FuzzBytes image(700);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = (uint8_t)(i % 37 == 0 ? i : 0);
    fuzz_save_seed(work, "disk.d64", image);
    fuzz_save_seed(work, "notes.txt", FuzzBytes(10, 'x'));
    fuzz_save_seed(dir, "plain", with_name(0, image));

    std::string gz = work + "/disk.d64.gz";
    gzFile g = gzopen(gz.c_str(), "wb9");
    gzwrite(g, image.data(), (unsigned)image.size());
    gzclose(g);
    FuzzBytes gzip = fuzz_read_file(gz);
    fuzz_save_seed(dir, "gzip", with_name(1, gzip));
    // The gzip trailer is 8 bytes, so dropping 9 also cuts the last byte of the compressed stream.
    fuzz_save_seed(dir, "gzip-truncated", with_name(1, FuzzBytes(gzip.begin(), gzip.end() - 9)));

    // The text file goes in first, so the disk image is not the first member.
    if (run(work, {"zip", "-q", "disk.zip", "notes.txt", "disk.d64"}) == 0)
        fuzz_save_seed(dir, "zip", with_name(2, fuzz_read_file(work + "/disk.zip")));
    fuzz_save_seed(dir, "lha", with_name(3, lha_level0("disk.d64", image)));
    fuzz_save_seed(dir, "lha-zipcode", with_name(3, lha_level0("1!disk", image)));
    if (run(work, {"tar", "-cf", "disk.tar", "notes.txt", "disk.d64"}) == 0)
        fuzz_save_seed(dir, "tar", with_name(4, fuzz_read_file(work + "/disk.tar")));
    if (run(work, {"tar", "-czf", "disk.tgz", "disk.d64"}) == 0)
        fuzz_save_seed(dir, "tgz", with_name(5, fuzz_read_file(work + "/disk.tgz")));
    if (run(work, {"bzip2", "-k", "disk.d64"}) == 0)
        fuzz_save_seed(dir, "bzip2", with_name(6, fuzz_read_file(work + "/disk.d64.bz2")));

    // A zipcode first part: load address, then the 21 sectors of track 1 in
    // the three encodings (plain, filled, run-length).
    FuzzBytes zip1 = {0xfe, 0x03, 0x41, 0x41};
    for (int s = 0; s < 21; s++) {
        if (s % 3 == 0) {
            zip1.push_back(1);
            zip1.push_back((uint8_t)s);
            for (int i = 0; i < 256; i++)
                zip1.push_back((uint8_t)i);
        } else if (s % 3 == 1) {
            zip1.push_back(0x41);
            zip1.push_back((uint8_t)s);
            zip1.push_back(0xaa);
        } else {
            zip1.push_back(0x81);
            zip1.push_back((uint8_t)s);
            // The length counts the bytes after the marker. Here 0x01 is literal, 0xfe 254 0x00 is
            // a run and 0x02 is literal, giving 1 + 254 + 1 = 256 bytes, a full sector.
            zip1.push_back(5);     // length
            zip1.push_back(0xfe);  // marker
            zip1.push_back(0x01);
            zip1.push_back(0xfe);
            zip1.push_back(254);
            zip1.push_back(0x00);
            zip1.push_back(0x02);
        }
    }
    fuzz_save_seed(dir, "zipcode", with_name(7, zip1));
}
